#include <gtest/gtest.h>

#include "engine/DspHelpers.h"
#include "engine/chain/CabDelayLine.h"
#include "engine/chain/FilterDesigns.h"
#include "engine/chain/LaneMath.h"
#include "engine/chain/WaveshaperCurves.h"
#include "support/HostHarness.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace
{
    float floatFromBits (std::uint32_t bits)
    {
        float x;
        std::memcpy (&x, &bits, sizeof x);
        return x;
    }

    double dbfs (double v) { return v > 0.0 ? 20.0 * std::log10 (v) : -std::numeric_limits<double>::infinity(); }
}

// The worst errors against tanh in double, over every float (checked once exhaustively): absolute
// 2.987e-8 (at x = 0.8669), relative 5.961e-8 (at x = 0.1257), i.e. within about half a unit in the last
// place. This walks every 257th float of either sign, from 0 through the largest finite value.
TEST (FastTanh, MatchesTanhInDoubleOverTheWholeFloatRange)
{
    double worstAbsolute = 0.0, worstRelative = 0.0;
    float whereAbsolute = 0.0f, whereRelative = 0.0f;

    for (std::uint32_t bits = 0; bits < 0x7f800000u; bits += 257u)
    {
        const auto magnitude = floatFromBits (bits);

        for (const auto x : { magnitude, -magnitude })
        {
            const auto y = vyxdsp::fastTanh (x);
            const auto reference = std::tanh ((double) x);
            const auto absolute = std::abs ((double) y - reference);
            const auto relative = reference != 0.0 ? absolute / std::abs (reference) : absolute;

            if (absolute > worstAbsolute) { worstAbsolute = absolute; whereAbsolute = x; }
            if (relative > worstRelative) { worstRelative = relative; whereRelative = x; }
            ASSERT_LE (std::abs (y), 1.0f) << "at " << x;
        }
    }

    std::cout << "fastTanh: worst absolute error " << worstAbsolute << " at " << whereAbsolute
              << ", worst relative " << worstRelative << " at " << whereRelative << std::endl;
    EXPECT_LE (worstAbsolute, 3.0e-8);
    EXPECT_LE (worstRelative, 6.0e-8);
}

TEST (FastTanh, EdgesBehaveAsTheLibraryTanh)
{
    const auto inf = std::numeric_limits<float>::infinity();
    const float cases[] = { 0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::min(),
                            1.0e-30f, 9.1f, -9.2f, 20.0f, 88.8f, -1.0e10f, std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::lowest(), inf, -inf };

    for (const auto x : cases)
    {
        const auto expected = std::tanh (x);
        const auto y = vyxdsp::fastTanh (x);
        EXPECT_EQ (y, expected) << "at " << x;
        EXPECT_EQ (std::signbit (y), std::signbit (expected)) << "at " << x;
    }

    EXPECT_TRUE (std::isnan (vyxdsp::fastTanh (std::numeric_limits<float>::quiet_NaN())));
    EXPECT_TRUE (std::isnan (vyxdsp::fastTanh (-std::numeric_limits<float>::quiet_NaN())));
}

// The chain's tanh curves, fed a guitar-like signal and noise at the drives the chain gives them:
// against the library's tanhf (what they computed before) and against tanh in double, they stay
// far below -120 dBFS.
TEST (FastTanh, ChainCurvesStayFarBelowMinus120dBOfTheLibraryTanh)
{
    using Curve = std::function<float (float)>;
    using Reference = std::function<double (double)>;
    namespace curves = vyxdsp::WaveshaperCurves;

    struct Row { const char* name; Curve after; Curve before; Reference exact; };
    const Row rows[] = {
        { "tanhDrive2", tanhDrive2, [] (float x) { return std::tanh (2.0f * x); }, [] (double x) { return std::tanh (2.0 * x); } },
        { "tanhDrive15", tanhDrive15, [] (float x) { return std::tanh (1.5f * x); }, [] (double x) { return std::tanh (1.5 * x); } },
        { "tanhBiased", tanhBiased, [] (float x) { return std::tanh (0.9f * (x + 0.05f)) - std::tanh (0.9f * 0.05f); },
          [] (double x) { return std::tanh (0.9 * (x + 0.05)) - std::tanh (0.9 * 0.05); } },
        { "power amp, crunch", [] (float x) { return curves::biasedTanh (x, -0.1f, 2.0f); },
          [] (float x) { return std::tanh (2.0f * (x - 0.1f)) - std::tanh (2.0f * -0.1f); },
          [] (double x) { return std::tanh (2.0 * (x - 0.1)) - std::tanh (-0.2); } },
        { "snap output", [] (float x) { return vyxdsp::fastTanh (1.8f * x); }, [] (float x) { return std::tanh (1.8f * x); },
          [] (double x) { return std::tanh (1.8 * x); } },
    };

    constexpr int numSamples = 48000;
    const auto guitar = vyxhost::makeGuitarInput (48000.0, numSamples, 1);
    std::vector<float> noise ((size_t) numSamples);
    std::mt19937 rng (36);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    for (auto& v : noise)
        v = uniform (rng);

    double worst = 0.0;

    for (const auto& row : rows)
    {
        for (const float drive : { 1.0f, 4.0f, 30.0f })
        {
            for (const auto* signal : { guitar.getReadPointer (0), static_cast<const float*> (noise.data()) })
            {
                double againstBefore = 0.0, againstExact = 0.0;

                for (int i = 0; i < numSamples; ++i)
                {
                    const auto x = drive * signal[i];
                    const auto y = row.after (x);
                    againstBefore = std::max (againstBefore, std::abs ((double) y - (double) row.before (x)));
                    againstExact = std::max (againstExact, std::abs ((double) y - row.exact ((double) x)));
                }

                EXPECT_LT (dbfs (againstBefore), -130.0) << row.name << " at drive " << drive;
                EXPECT_LT (dbfs (againstExact), -130.0) << row.name << " at drive " << drive;
                worst = std::max (worst, againstBefore);
            }
        }
    }

    std::cout << "chain curves: largest difference to tanhf " << dbfs (worst) << " dBFS" << std::endl;
}

//==================================================================================================
// The chain's biquads run sample by sample through whole cascades, two channels in one vector
// register: the results must be the framework's IIR filter's to the bit.
namespace
{
    std::vector<BiquadDesign> someDesigns (double fs)
    {
        namespace designs = vyxdsp::FilterDesigns;
        return { designs::highPass (fs, 25.0f, 0.707f), designs::peak (fs, 105.0f, 2.0f, 6.0f),
                 designs::lowShelf (fs, 90.0f, 0.3f, 6.0f), designs::peak (fs, 2400.0f, 3.0f, -4.0f),
                 designs::highShelf (fs, 9000.0f, 0.7f, 10.0f), designs::lowPass (fs, 17000.0f, 0.707f),
                 designs::peak (fs, 4440.0f, 4.0f, -2.0f), designs::highPass (fs, 180.0f, 0.707f) };
    }

    /** Guitar-like notes, then noise, with exact zeros, a negative zero, tiny and huge values. */
    std::vector<float> testSignal (int numSamples, float gain)
    {
        const auto guitar = vyxhost::makeGuitarInput (48000.0, numSamples / 2, 1);
        std::vector<float> x ((size_t) numSamples);
        std::mt19937 rng (7);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);

        for (int i = 0; i < numSamples; ++i)
            x[(size_t) i] = gain * (i < numSamples / 2 ? guitar.getSample (0, i) : uniform (rng));

        for (int i = 100; i < 700; ++i)
            x[(size_t) i] = 0.0f;
        x[700] = -0.0f;
        x[701] = 1.0e-39f;
        x[702] = 3.0e4f;
        return x;
    }

    bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
    {
        // An empty vector's data() may be null, which memcmp must not be given.
        return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0);
    }
}

// The chain's other inline maths against the library in double: powers over the ranges they are
// used at (the compressor's gain, the preamp's curves), tanh near zero (the preamp's bias offsets).
TEST (FastMaths, PowerAndSmallTanhStayWithinAUnitInTheLastPlace)
{
    struct Row { const char* name; float p; float from; float to; };
    const Row rows[] = { { "level^-5/6", -0.8333333f, 1.0f, 1.0e6f }, { "envelope^0.55", 0.55f, 1.0e-30f, 1.0f },
                         { "|x|^1.08", 1.08f, 1.0e-30f, 100.0f } };

    for (const auto& row : rows)
    {
        double worst = 0.0;
        const auto step = std::pow ((double) row.to / row.from, 1.0 / 200000.0);
        for (double x = row.from; x <= row.to; x *= step)
        {
            const auto xf = (float) x;
            const auto reference = std::pow ((double) xf, (double) row.p);
            worst = std::max (worst, std::abs ((double) vyxdsp::fastPow (xf, row.p) - reference) / reference);
        }
        std::cout << row.name << ": worst relative error " << worst << std::endl;
        EXPECT_LE (worst, 6.0e-8) << row.name;
    }

    EXPECT_EQ (vyxdsp::fastPow (0.0f, 0.55f), 0.0f);
    EXPECT_TRUE (std::isnan (vyxdsp::fastPow (std::numeric_limits<float>::quiet_NaN(), 1.08f)));
    EXPECT_EQ (vyxdsp::fastPow (std::numeric_limits<float>::infinity(), 1.08f), std::numeric_limits<float>::infinity());

    double worstTanh = 0.0;
    for (int i = -200000; i <= 200000; ++i)
    {
        const auto z = 0.2f * (float) i / 200000.0f;
        const auto reference = std::tanh ((double) z);
        const auto error = std::abs ((double) vyxdsp::tanhNearZero (z) - reference);
        worstTanh = std::max (worstTanh, z != 0.0f ? error / std::abs (reference) : error);
    }
    std::cout << "tanhNearZero: worst relative error " << worstTanh << std::endl;
    EXPECT_LE (worstTanh, 6.0e-8);
}

#if VYX_LANES_SSE
// The stereo pair's lanes must give each lane exactly the one-value function's result: every 997th
// float of either sign for tanh, and the powers over the normal floats, a different value per lane.
TEST (FastMaths, LanesMatchTheOneValueFunctionsBitForBit)
{
    namespace lanes = vyxdsp::lanes;
    const auto same = [] (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; };
    int tanhDiffer = 0, powDiffer = 0;

    for (std::uint32_t bits = 0; bits < 0x7f800000u; bits += 997)
    {
        const auto x = floatFromBits (bits), y = -floatFromBits (0x7f7fffffu - bits);
        const auto t = lanes::fastTanh (lanes::pair (x, y));
        tanhDiffer += same (lanes::lane0 (t), vyxdsp::fastTanh (x)) && same (lanes::lane1 (t), vyxdsp::fastTanh (y)) ? 0 : 1;

        if (bits >= 0x00800000u)
        {
            const auto z = floatFromBits (0x7f7fffffu - (bits - 0x00800000u));
            for (const auto p : { -0.8333333f, 0.55f, 1.08f })
            {
                const auto v = lanes::fastPow (lanes::pair (x, z), p);
                powDiffer += same (lanes::lane0 (v), vyxdsp::fastPow (x, p)) && same (lanes::lane1 (v), vyxdsp::fastPow (z, p)) ? 0 : 1;
            }
        }
    }

    EXPECT_EQ (tanhDiffer, 0);
    EXPECT_EQ (powDiffer, 0);
}
#endif

// The clean preamp's saturators run a block at a time: each sample must be the one-value curve's,
// over every 997th float of either sign and the non-finite ones, with a tail past the last four.
TEST (FastMaths, SaturatorBlocksMatchTheOneValueCurvesBitForBit)
{
    std::vector<float> input { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), -0.0f };
    for (std::uint32_t bits = 0; bits < 0x7f800000u; bits += 997)
        for (const auto x : { floatFromBits (bits), -floatFromBits (bits) })
            input.push_back (x);
    if (input.size() % 4 == 0)
        input.push_back (0.5f);

    using Block = void (*) (float*, int) noexcept;
    using One = float (*) (float) noexcept;
    const std::pair<Block, One> curves[] = { { vyxdsp::WaveshaperCurves::padeSaturatorSoft, vyxdsp::WaveshaperCurves::padeSaturatorSoft },
                                             { vyxdsp::WaveshaperCurves::padeSaturatorHard, vyxdsp::WaveshaperCurves::padeSaturatorHard } };
    for (const auto& [block, one] : curves)
    {
        auto actual = input, expected = input;
        block (actual.data(), (int) actual.size());
        for (auto& x : expected)
            x = one (x);
        EXPECT_TRUE (sameBits (actual, expected));
    }
}

// The amp's envelope followers are the framework's peak ballistics filter, inlined: to the bit.
TEST (FastMaths, PeakFollowerMatchesTheFrameworkBallisticsFilterBitForBit)
{
    const auto input = testSignal (24000, 1.0f);

    for (const auto& [attack, release] : { std::pair { 1.0f, 80.0f }, std::pair { 10.0f, 200.0f }, std::pair { 0.0f, 5.0f } })
    {
        juce::dsp::BallisticsFilter<float> reference;
        reference.setLevelCalculationType (juce::dsp::BallisticsFilterLevelCalculationType::peak);
        reference.setAttackTime (attack);
        reference.setReleaseTime (release);
        reference.prepare ({ 44100.0, 512, 1 });
        vyxdsp::PeakFollower follower;
        follower.setTimes (44100.0, attack, release);

        std::vector<float> expected, actual;
        for (const auto x : input)
        {
            expected.push_back (reference.processSample (0, x));
            actual.push_back (follower.processSample (x));
        }
        EXPECT_TRUE (sameBits (actual, expected)) << attack << " / " << release << " ms";
    }
}

TEST (BiquadCascade, CascadesAndPairsMatchTheFrameworkFilterBitForBit)
{
    constexpr double fs = 48000.0;
    constexpr int numSamples = 24000;
    const auto designs = someDesigns (fs);
    constexpr size_t n = 8;

    for (const float gain : { 1.0f, 1.0e-6f })
    {
        const auto input = testSignal (numSamples, gain);

        // The framework's filters, one after another, block by block.
        std::vector<juce::dsp::IIR::Filter<float>> reference (n);
        std::array<vyxdsp::ChainBiquad, n> cascade, pairLeft, pairRight;

        for (size_t k = 0; k < n; ++k)
        {
            const auto c = vyxdsp::FilterDesigns::normalise (designs[k]);
            reference[k].coefficients = new juce::dsp::IIR::Coefficients<float> (c[0], c[1], c[2], 1.0f, c[3], c[4]);
            reference[k].reset();
            for (auto* f : { &cascade[k], &pairLeft[k] })
                setBiquadCoefficients (*f, designs[k]);
            setBiquadCoefficients (pairRight[k], designs[n - 1 - k]);   // the right channel runs other designs
        }

        auto expected = input, viaCascade = input, left = input, right = input;
        std::vector<float> rightExpected = input;
        std::array<vyxdsp::ChainBiquad, n> rightAlone = pairRight;

        for (int start = 0, block = 1; start < numSamples; start += block, block = block % 200 + 37)
        {
            const auto length = std::min (block, numSamples - start);
            float* channel[] = { expected.data() + start };
            juce::dsp::AudioBlock<float> audio (channel, 1, (size_t) length);

            for (auto& f : reference)
            {
                f.process (juce::dsp::ProcessContextReplacing<float> (audio));
                f.snapToZero();
            }

            vyxdsp::FilterDesigns::processCascade (cascade, viaCascade.data() + start, length);
            vyxdsp::FilterDesigns::processCascadePair (pairLeft, pairRight, left.data() + start, right.data() + start, length);
            vyxdsp::FilterDesigns::processCascade (rightAlone, rightExpected.data() + start, length);
        }

        EXPECT_TRUE (sameBits (viaCascade, expected)) << "gain " << gain;
        EXPECT_TRUE (sameBits (left, expected)) << "gain " << gain;
        EXPECT_TRUE (sameBits (right, rightExpected)) << "gain " << gain;
    }
}

#if VYX_LANES_SSE
// The pedals' lane filters pack two double-state filters' designs into registers and snap their
// states there: each lane must be its own filter run alone and snapped, to the bit, with other
// designs per lane and states on either side of the snap's bounds.
TEST (BiquadCascade, DoubleLanesMatchEachFilterAloneAndItsSnap)
{
    const auto designs = someDesigns (48000.0);
    const auto input = testSignal (4000, 1.0f);
    const auto below = (double) 1.0e-8f;
    const double starts[] = { 0.0, below, std::nextafter (below, 1.0), -std::nextafter (below, 1.0), -below,
                              0.25, std::numeric_limits<double>::quiet_NaN() };

    for (size_t k = 0; k < designs.size(); ++k)
        for (const auto start : starts)
        {
            vyxdsp::ChainBiquadDouble left, right, leftAlone, rightAlone;
            setBiquadCoefficients (left, designs[k]);
            setBiquadCoefficients (right, designs[designs.size() - 1 - k]);
            left.s1 = right.s2 = start;
            left.s2 = right.s1 = -start;
            leftAlone = left;
            rightAlone = right;

            // A short block keeps the starting states' own size in the snap.
            for (const int length : { 0, 1, 37 })
            {
                std::vector<float> l (input.begin(), input.begin() + length), r (input.rbegin(), input.rbegin() + length);
                auto lExpected = l, rExpected = r;

                vyxdsp::lanes::DoubleBiquad lanes (left, right);
                for (int i = 0; i < length; ++i)
                    vyxdsp::lanes::store (l.data(), r.data(), i, lanes.process (vyxdsp::lanes::load (l.data(), r.data(), i)));
                lanes.storeSnappedStates (left, right);

                for (auto [f, x] : { std::pair { &leftAlone, &lExpected }, std::pair { &rightAlone, &rExpected } })
                {
                    for (auto& v : *x)
                        v = f->processSample (v);
                    f->snapToZero();
                }

                EXPECT_TRUE (sameBits (l, lExpected) && sameBits (r, rExpected)) << k << " from " << start << ", " << length;
                for (auto [a, b] : { std::pair { &left, &leftAlone }, std::pair { &right, &rightAlone } })
                {
                    EXPECT_EQ (std::memcmp (&a->s1, &b->s1, sizeof (double)), 0) << k << " from " << start << ", " << length;
                    EXPECT_EQ (std::memcmp (&a->s2, &b->s2, sizeof (double)), 0) << k << " from " << start << ", " << length;
                }
            }
        }
}
#endif

// A double pair run from other buffers gives what copying them and running in place gives, its
// states included, and leaves its inputs alone.
TEST (BiquadCascade, DoublePairIntoOtherBuffersMatchesRunningInPlace)
{
    const auto designs = someDesigns (48000.0);
    const auto input = testSignal (1000, 1.0f);

    for (size_t k = 0; k + 1 < designs.size(); ++k)
        for (const int length : { 0, 1, 7, 1000 })
        {
            std::array<vyxdsp::ChainBiquadDouble, 2> left, right;
            setBiquadCoefficients (left[0], designs[k]);
            setBiquadCoefficients (left[1], designs[k + 1]);
            setBiquadCoefficients (right[0], designs[designs.size() - 1 - k]);
            setBiquadCoefficients (right[1], designs[k]);
            auto leftInPlace = left, rightInPlace = right;

            const std::vector<float> inL (input.begin(), input.begin() + length), inR (input.rbegin(), input.rbegin() + length);
            std::vector<float> l ((size_t) length, 9.0f), r ((size_t) length, 9.0f);
            auto lExpected = inL, rExpected = inR;

            vyxdsp::FilterDesigns::runDoublePair<2> ({ &left[0], &left[1] }, { &right[0], &right[1] }, inL.data(), inR.data(),
                                                     l.data(), r.data(), length);
            vyxdsp::FilterDesigns::runDoublePair<2> ({ &leftInPlace[0], &leftInPlace[1] }, { &rightInPlace[0], &rightInPlace[1] },
                                                     lExpected.data(), rExpected.data(), length);

            EXPECT_TRUE (sameBits (l, lExpected) && sameBits (r, rExpected)) << k << ", " << length;
            EXPECT_TRUE (sameBits (inL, std::vector<float> (input.begin(), input.begin() + length))) << k << ", " << length;
            for (size_t j = 0; j < 2; ++j)
                for (auto [a, b] : { std::pair { &left[j], &leftInPlace[j] }, std::pair { &right[j], &rightInPlace[j] } })
                {
                    EXPECT_EQ (std::memcmp (&a->s1, &b->s1, sizeof (double)), 0) << k << ", " << length;
                    EXPECT_EQ (std::memcmp (&a->s2, &b->s2, sizeof (double)), 0) << k << ", " << length;
                }
        }
}

// The cab EQ's shared pair flushes its states in the registers: the scalar rule |s| <= 1e-8 -> +0,
// on either side of the bound, for -0 and NaN too (an empty run leaves the states to the flush).
TEST (BiquadCascade, SharedPairFlushesTinyStatesAsTheScalarRule)
{
    const auto bound = 1.0e-8f;
    const float starts[] = { 0.0f, -0.0f, bound, -bound, std::nextafter (bound, 1.0f), -std::nextafter (bound, 1.0f),
                             0.25f, std::numeric_limits<float>::quiet_NaN() };
    std::array<vyxdsp::biquad::SharedPairCoefficients, 2> c;
    c.fill (vyxdsp::biquad::sharedPair ({ 1.0f, 0.0f, 0.0f, 0.0f, 0.0f }));

    for (const auto start : starts)
    {
        std::array<vyxdsp::biquad::PairStates, 2> states;
        for (auto& section : states)
            for (auto& v : section.s)
                v = start;
        auto expected = states;
        for (auto& section : expected)
            for (auto& v : section.s)
                if (std::abs (v) <= bound)
                    v = 0.0f;

        float l = 0.5f, r = -0.5f;
        vyxdsp::biquad::runSharedPair<true> (c, states, &l, &r, 0);
        EXPECT_EQ (std::memcmp (&states, &expected, sizeof (states)), 0) << start;
    }
}

TEST (BiquadCascade, ANonFiniteSampleLeavesNoStateBehind)
{
    std::array<vyxdsp::ChainBiquad, 2> left, right;
    for (auto* bank : { &left, &right })
        for (auto& f : *bank)
            setBiquadCoefficients (f, vyxdsp::FilterDesigns::peak (48000.0, 1000.0f, 0.7f, 6.0f));

    std::vector<float> l (64, 0.0f), r (64, 0.0f);
    l[3] = std::numeric_limits<float>::quiet_NaN();
    r[5] = std::numeric_limits<float>::infinity();
    vyxdsp::FilterDesigns::processCascadePair (left, right, l.data(), r.data(), 64);

    // The framework's snap turns a NaN state into zero at the end of the block; an infinity
    // multiplied through the cascade becomes NaN too.
    for (auto* bank : { &left, &right })
        for (const auto& f : *bank)
        {
            EXPECT_EQ (f.s1, 0.0f);
            EXPECT_EQ (f.s2, 0.0f);
        }
}

//==================================================================================================
// The cabinet paths' delay line gives the framework's Lagrange delay line's samples to the bit, at
// whole, fractional, clamped and gliding delays.
TEST (CabDelayLine, MatchesTheFrameworkLagrangeDelayBitForBit)
{
    constexpr int maximum = 1440;
    const juce::dsp::ProcessSpec spec { 48000.0, 512, 1 };
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> reference;
    vyxdsp::CabDelayLine line;
    vyxdsp::prepareDelayLine (reference, maximum, spec);
    vyxdsp::prepareDelayLine (line, maximum, spec);
    ASSERT_EQ (line.getMaximumDelayInSamples(), reference.getMaximumDelayInSamples());

    const auto input = testSignal (24000, 1.0f);
    std::vector<float> expected = input, actual = input;
    int position = 0;

    // Half of each steady stretch in one call, half in calls of changing lengths, which stop at
    // every place relative to the buffer's end.
    auto steady = [&] (float delay, int length)
    {
        reference.setDelay (delay);
        line.setDelay (delay);
        for (int i = position; i < position + length; ++i)
        {
            reference.pushSample (0, expected[(size_t) i]);
            expected[(size_t) i] = reference.popSample (0);
        }

        line.process (actual.data() + position, length / 2);
        static constexpr int calls[] = { 1, 5, 16, 97, 128, 3, 600, 2, 31, 64, 17, 511 };
        for (int done = length / 2, k = 0; done < length; ++k)
        {
            const auto n = std::min (calls[(size_t) k % std::size (calls)], length - done);
            line.process (actual.data() + position + done, n);
            done += n;
        }
        position += length;
    };

    for (const float delay : { 0.0f, 1.0f, 2.5f, 7.25f, 0.3f, 1439.0f, 1441.0f, 12.0f, 96.0f, 1.3f })
        steady (delay, 1500);

    for (int i = 0; i < 4000; ++i, ++position)
    {
        const auto delay = 3.0f + 200.0f * (float) i / 4000.0f;
        reference.setDelay (delay);
        line.setDelay (delay);
        reference.pushSample (0, expected[(size_t) position]);
        expected[(size_t) position] = reference.popSample (0);
        line.pushSample (0, actual[(size_t) position]);
        actual[(size_t) position] = line.popSample (0);
    }

    expected.resize ((size_t) position);
    actual.resize ((size_t) position);
    EXPECT_TRUE (sameBits (actual, expected));
}
