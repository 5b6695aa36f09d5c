// The cabinet mix of AmpChain: two user impulse responses played through a prepared chain's
// cabinet stage, with delay, level, polarity, enable, blend and bypass.
#include "engine/cab/UserIRBank.h"
#include "engine/chain/AmpChain.h"
#include "support/AmpChainTestAccess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

// Runs the cabinet stage alone, so its input is exactly what the test feeds.
namespace
{
    constexpr double fs = 48000.0;
    constexpr int blockSize = 256;
    constexpr int warmUp = 4800;                 // 100 ms: the slots' first fade-in and every 23 ms ramp are over
    constexpr float bypassGain = 0.2818383f;     // -11 dB

    using Signal = std::vector<float>;

    // Two distinct impulse responses; neither starts or ends below the engine's trim threshold.
    const Signal ir1 { 1.0f, 0.0f, 0.0f, -0.4f, 0.0f, 0.2f };
    const Signal ir2 { 0.6f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -0.3f };

    AmpCore::UserIRBank::IR makeRecord (const Signal& h, const char* name)
    {
        AmpCore::UserIRBank::IR ir;
        ir.buffer.setSize (1, (int) h.size());
        for (size_t i = 0; i < h.size(); ++i)
            ir.buffer.setSample (0, (int) i, h[i]);
        ir.sampleRate = fs;
        ir.name = name;
        ir.path = juce::String ("/irs/") + name + ".wav";
        return ir;
    }

    float dbToGain (float dB) { return std::pow (10.0f, dB / 20.0f); }

    EngineSettings cabSettings()
    {
        EngineSettings s;
        s.cab1On = s.cab2On = true;
        s.cabBlend = 0.0f;
        return s;
    }

    /** A prepared chain whose cab 1 plays ir1 (record 1 of bank 1) and cab 2 record cab2Record of
        bank 2 (1: ir2, 2: ir1). */
    struct Rig
    {
        explicit Rig (const EngineSettings& s, int cab2Record = 1) : chain (std::make_unique<AmpChain>()), settings (s)
        {
            {
                std::vector<AmpCore::UserIRBank::IR> records;
                records.push_back (makeRecord (ir1, "one"));
                bank1.set (std::move (records));
            }
            {
                std::vector<AmpCore::UserIRBank::IR> records;
                records.push_back (makeRecord (ir2, "two"));
                records.push_back (makeRecord (ir1, "one again"));
                bank2.set (std::move (records));
            }

            chain->getCab1().setBank (&bank1);
            chain->getCab2().setBank (&bank2);
            chain->prepare ({ fs, (juce::uint32) blockSize, 1 });
            loadResponses (cab2Record);
            chain->updateSettings (settings, fs);
        }

        void loadResponses (int cab2Record = 1)
        {
            chain->getCab1().selectUserIR (1);
            chain->getCab1().loadNow (1);
            chain->getCab2().selectUserIR (cab2Record);
            chain->getCab2().loadNow (1);
        }

        void set (const EngineSettings& s)
        {
            settings = s;
            chain->updateSettings (settings, fs);
        }

        void process (float* x, int n)
        {
            for (int start = 0; start < n; start += blockSize)
                AmpChainTestAccess::cabinetMix (*chain, x + start, std::min (blockSize, n - start), settings);
        }

        Signal run (Signal x)
        {
            process (x.data(), (int) x.size());
            return x;
        }

        /** Settles every ramp on silence, then returns the response to a unit impulse. */
        Signal impulseResponse (int length = blockSize)
        {
            run (Signal ((size_t) warmUp, 0.0f));
            Signal x ((size_t) length, 0.0f);
            x[0] = 1.0f;
            return run (x);
        }

        AmpCore::UserIRBank bank1, bank2;
        std::unique_ptr<AmpChain> chain;
        EngineSettings settings;
    };

    /** r delayed by d samples with linear interpolation between neighbours. */
    /** r read d samples late through the delay line's third-order interpolation: a cubic through
        the four stored samples around d (from d - 1 on, or from 0 below one sample). */
    double delayed (const Signal& r, int n, double d)
    {
        const auto first = std::max (0, (int) std::floor (d) - 1);
        auto at = [&r] (int i) { return i >= 0 && i < (int) r.size() ? (double) r[(size_t) i] : 0.0; };

        double value = 0.0;
        for (int k = 0; k < 4; ++k)
        {
            double weight = 1.0;
            for (int j = 0; j < 4; ++j)
                if (j != k)
                    weight *= (d - (first + j)) / (double) (k - j);
            value += weight * at (n - first - k);
        }
        return value;
    }

    float maxJump (const Signal& x, size_t from, size_t to)
    {
        float m = 0.0f;
        for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
            m = std::max (m, std::abs (x[i] - x[i - 1]));
        return m;
    }

    /** Responses of each cabinet alone: cab 1 at blend 0, cab 2 (playing ir2) at blend 1. */
    struct References
    {
        Signal cab1, cab2;

        References()
        {
            auto s = cabSettings();
            cab1 = Rig (s).impulseResponse();
            s.cabBlend = 1.0f;
            cab2 = Rig (s).impulseResponse();
        }
    };

    const References& references()
    {
        static const References r;
        return r;
    }
}

//==================================================================================================
TEST (CabMix, EachCabinetPlaysItsOwnImpulseResponse)
{
    // The engine normalises each impulse response; its shape and sign must come through untouched.
    for (const auto* pair : { &ir1, &ir2 })
    {
        const auto& h = *pair;
        const auto& r = pair == &ir1 ? references().cab1 : references().cab2;
        const auto scale = r[0] / h[0];

        EXPECT_GT (scale, 0.01f);
        for (size_t n = 0; n < r.size(); ++n)
            EXPECT_NEAR (r[n], n < h.size() ? scale * h[n] : 0.0f, 1.0e-5f) << "sample " << n;
    }
}

struct MixRow
{
    const char* name;
    float blend;
    bool on1, on2;
    float level1Db, level2Db;
    bool flip1, flip2;
    float delay1Ms, delay2Ms;
    bool bypass;
    int cab2Record;               // 1: ir2, 2: the same ir1 as cab 1
    double shift1, shift2;        // expected delays in samples
    double e1, e2, dry;           // expected weights of cab 1's response, cab 2's response and the input
};

TEST (CabMix, ImpulseResponseOfThePairFollowsBlendLevelPolarityAndDelay)
{
    const auto m6 = (double) dbToGain (-6.0f), p3 = (double) dbToGain (3.0f);

    const MixRow rows[] = {
        { "both on, blend 0: cab 1 alone",          0.0f,  true,  true,    0.0f,    0.0f, false, false, 0.0f,  0.0f, false, 1, 0.0,   0.0,   1.0,  0.0,  0.0 },
        { "both on, blend 1: cab 2 alone",          1.0f,  true,  true,    0.0f,    0.0f, false, false, 0.0f,  0.0f, false, 1, 0.0,   0.0,   0.0,  1.0,  0.0 },
        { "both on, blend 0.5: the average",        0.5f,  true,  true,    0.0f,    0.0f, false, false, 0.0f,  0.0f, false, 1, 0.0,   0.0,   0.5,  0.5,  0.0 },
        { "blend 0.25, -6/+3 dB, cab 2 flipped",    0.25f, true,  true,   -6.0f,    3.0f, false, true,  0.0f,  0.0f, false, 1, 0.0,   0.0,   0.75 * m6, -0.25 * p3, 0.0 },
        { "only cab 2 on, blend 0",                 0.0f,  false, true,    0.0f,    0.0f, false, false, 0.0f,  0.0f, false, 1, 0.0,   0.0,   0.0,  1.0,  0.0 },
        { "only cab 1 on, blend 0.8",               0.8f,  true,  false,   0.0f,    0.0f, false, false, 0.0f,  0.0f, false, 1, 0.0,   0.0,   1.0,  0.0,  0.0 },
        { "both off: the input passes",             0.5f,  false, false,   0.0f,    0.0f, false, false, 0.0f,  0.0f, false, 1, 0.0,   0.0,   0.0,  0.0,  1.0 },
        { "bypass: the input at -11 dB",            0.5f,  true,  true,    0.0f,    0.0f, false, false, 0.0f,  0.0f, true,  1, 0.0,   0.0,   0.0,  0.0,  bypassGain },
        { "cab 1 delayed 2 ms",                     0.0f,  true,  true,    0.0f,    0.0f, false, false, 2.0f,  0.0f, false, 1, 96.0,  0.0,   1.0,  0.0,  0.0 },
        { "fractional delays, blend 0.5",           0.5f,  true,  true,    0.0f,    0.0f, false, false, 1.01f, 0.5f, false, 1, 48.48, 24.0,  0.5,  0.5,  0.0 },
        { "delays held to 0..2 ms",                 0.5f,  true,  true,    0.0f,    0.0f, false, false, 5.0f, -1.0f, false, 1, 96.0,  0.0,   0.5,  0.5,  0.0 },
        { "cab 1 at -60 dB",                        0.0f,  true,  true,  -60.0f,    0.0f, false, false, 0.0f,  0.0f, false, 1, 0.0,   0.0,   0.001, 0.0, 0.0 },
        { "cab 2 at -100 dB is silent",             1.0f,  true,  true,    0.0f, -100.0f, false, false, 0.0f,  0.0f, false, 1, 0.0,   0.0,   0.0,  0.0,  0.0 },
        { "cab 1 flipped",                          0.0f,  true,  true,    0.0f,    0.0f, true,  false, 0.0f,  0.0f, false, 1, 0.0,   0.0,  -1.0,  0.0,  0.0 },
        { "blend held to 0..1",                     1.7f,  true,  true,    0.0f,    0.0f, false, false, 0.0f,  0.0f, false, 1, 0.0,   0.0,   0.0,  1.0,  0.0 },
        { "identical cabinets, one flipped: cancel", 0.5f, true,  true,    0.0f,    0.0f, false, true,  0.0f,  0.0f, false, 2, 0.0,   0.0,   0.5, -0.5,  0.0 },
    };

    const auto& refs = references();

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);

        auto s = cabSettings();
        s.cabBlend = row.blend;
        s.cab1On = row.on1;
        s.cab2On = row.on2;
        s.cab1LevelDb = row.level1Db;
        s.cab2LevelDb = row.level2Db;
        s.cab1PhaseFlip = row.flip1;
        s.cab2PhaseFlip = row.flip2;
        s.cab1DelayMs = row.delay1Ms;
        s.cab2DelayMs = row.delay2Ms;
        s.cabBypass = row.bypass;

        Rig rig (s, row.cab2Record);
        const auto out = rig.impulseResponse();
        const auto& r2 = row.cab2Record == 2 ? refs.cab1 : refs.cab2;

        for (int n = 0; n < blockSize; ++n)
        {
            const auto expected = row.e1 * delayed (refs.cab1, n, row.shift1) + row.e2 * delayed (r2, n, row.shift2)
                                + (n == 0 ? row.dry : 0.0);
            ASSERT_NEAR (out[(size_t) n], expected, 2.0e-5) << "sample " << n;
        }
    }
}

TEST (CabMix, ACabinetTheBlendLeavesUnheardComesBackWithItsSettings)
{
    // At blend 0 cab 2 waits, and at blend 1 cab 1, while the other's level, delay and polarity
    // change; once the blend is back and every ramp is over, the pair plays as if it never waited.
    struct Case { const char* name; float unheardAt; };
    for (const auto& c : { Case { "cab 2 at blend 0", 0.0f }, Case { "cab 1 at blend 1", 1.0f } })
    {
        auto changed = cabSettings();
        changed.cabBlend = 0.5f;
        changed.cab1LevelDb = changed.cab2LevelDb = -6.0f;
        changed.cab1DelayMs = changed.cab2DelayMs = 0.5f;
        changed.cab1PhaseFlip = changed.cab2PhaseFlip = true;

        auto waiting = cabSettings();
        waiting.cabBlend = c.unheardAt;
        Rig rig (waiting);
        Rig reference (changed);

        Signal x ((size_t) (4 * warmUp));
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = 0.3f * (float) std::sin (0.031 * (double) i) + 0.2f * (float) std::sin (0.47 * (double) i);

        auto played = x;
        rig.process (played.data(), warmUp);
        auto unheardChanged = changed;
        unheardChanged.cabBlend = c.unheardAt;
        rig.set (unheardChanged);
        rig.process (played.data() + warmUp, warmUp);
        rig.set (changed);
        rig.process (played.data() + 2 * warmUp, 2 * warmUp);

        // The waiting cabinet's slot fades in its first response only once it plays.
        const auto expected = reference.run (x);
        for (size_t i = (size_t) (3 * warmUp); i < x.size(); ++i)
            ASSERT_NEAR (played[i], expected[i], 1.0e-5f) << c.name << ", sample " << i;
    }
}

TEST (CabMix, AResetChainTakesItsSettingsAgain)
{
    // A reset puts the cabinets' delays, enables and blend back to rest: the next block must set
    // them from the settings again, even though those have not changed since before the reset.
    auto s = cabSettings();
    s.cabBlend = 0.3f;
    s.cab1DelayMs = 0.5f;
    s.cab2DelayMs = 1.25f;

    Rig played (s), fresh (s);
    played.run (Signal ((size_t) warmUp, 0.25f));
    for (auto* rig : { &played, &fresh })
    {
        rig->chain->reset();
        rig->loadResponses();
    }

    Signal x ((size_t) warmUp);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.3f * (float) std::sin (0.031 * (double) i) + 0.2f * (float) std::sin (0.47 * (double) i);

    const auto expected = fresh.run (x);
    const auto actual = played.run (x);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (actual[i], expected[i]) << "sample " << i;
}

TEST (CabMix, AWaitingCabinetTakesANewResponseAndPlaysItWhenHeard)
{
    // A cabinet that is off or unheard still takes the engine offered to it: an offer left
    // standing keeps the message thread polling for as long as the cabinet waits.
    struct Case { const char* name; bool cab2On; float blend; };
    for (const auto& c : { Case { "unheard at blend 0", true, 0.0f }, Case { "switched off", false, 0.5f } })
    {
        auto waiting = cabSettings();
        waiting.cab2On = c.cab2On;
        waiting.cabBlend = c.blend;
        Rig rig (waiting);
        rig.run (Signal ((size_t) warmUp, 0.0f));

        auto& cab2 = rig.chain->getCab2();
        cab2.selectUserIR (2);
        cab2.serviceRequests();
        rig.run (Signal ((size_t) blockSize, 0.0f));
        cab2.serviceRequests();
        EXPECT_FALSE (cab2.hasPendingWork()) << c.name;

        auto heard = cabSettings();
        heard.cabBlend = 1.0f;
        rig.set (heard);
        Rig reference (heard, 2);
        const auto expected = reference.impulseResponse();
        const auto played = rig.impulseResponse();
        for (size_t i = 0; i < played.size(); ++i)
            ASSERT_NEAR (played[i], expected[i], 1.0e-6f) << c.name << ", sample " << i;
    }
}

TEST (CabMix, BothCabinetsOffPassTheInputBitExact)
{
    auto s = cabSettings();
    s.cab1On = s.cab2On = false;
    Rig rig (s);

    Signal x (4096);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.8f * (float) std::sin (0.01 * (double) i) + 1.0e-3f * (float) (i % 7);

    const auto out = rig.run (x);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (out[i], x[i]) << "sample " << i;
}

TEST (CabMix, FinalClampZeroesWhatIsNotFiniteOrAbove32)
{
    auto s = cabSettings();
    s.cab1On = s.cab2On = false;
    Rig rig (s);

    const auto inf = std::numeric_limits<float>::infinity();
    const Signal x { 0.5f, std::nanf (""), -31.5f, 32.5f, inf, -inf, -0.25f };
    const Signal expected { 0.5f, 0.0f, -31.5f, 0.0f, 0.0f, 0.0f, -0.25f };

    EXPECT_EQ (rig.run (x), expected);
}

TEST (CabMix, DelayChangeGlidesEverySample)
{
    // A ramp input stays a ramp through the impulse response and through the interpolated delay, so the lag against an undelayed twin reads out the delay in use at every sample.
    auto s = cabSettings();
    Rig moving (s), fixed (s);
    moving.run (Signal ((size_t) warmUp, 0.0f));
    fixed.run (Signal ((size_t) warmUp, 0.0f));

    const double slope = 1.0e-4;
    const int lead = 512, glide = 2048;
    Signal ramp ((size_t) (lead + glide));
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) (slope * (double) i);

    double gain = 0.0;
    for (auto v : references().cab1)
        gain += v;

    auto a = ramp, b = ramp;
    moving.process (a.data(), lead);
    fixed.process (b.data(), lead);

    s.cab1DelayMs = 2.0f;
    moving.set (s);
    moving.process (a.data() + lead, glide);
    fixed.process (b.data() + lead, glide);

    std::vector<double> lag ((size_t) glide);
    for (int i = 0; i < glide; ++i)
        lag[(size_t) i] = ((double) b[(size_t) (lead + i)] - (double) a[(size_t) (lead + i)]) / (slope * gain);

    EXPECT_LT (lag[0], 0.5);
    int reached = -1;
    for (int i = 1; i < glide; ++i)
    {
        // No steps: a stepped glide would hold still and then jump several samples at once.
        ASSERT_LT (std::abs (lag[(size_t) i] - lag[(size_t) (i - 1)]), 0.1) << "the delay jumped at " << i;

        if (reached < 0 && std::abs (lag[(size_t) i] - 96.0) < 0.02)
            reached = i;
    }

    // A straight glide over 23 ms (1104 samples), one step a sample, landing on 2 ms.
    for (int i = 0; i < 1104; i += 16)
        EXPECT_NEAR (lag[(size_t) i], 96.0 * (i + 1) / 1104.0, 0.05) << i;
    EXPECT_NEAR (reached, 1103, 1);
    for (int i = 1103; i < glide; ++i)
        ASSERT_NEAR (lag[(size_t) i], 96.0, 0.02) << i;
}

TEST (CabMix, BypassCrossfadesWithoutAStep)
{
    auto s = cabSettings();
    s.cabBlend = 0.5f;
    Rig rig (s);

    const int segment = 9600, rampSamples = 1104;
    Signal x ((size_t) (3 * segment));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (double) i / fs);

    auto y = x;
    rig.process (y.data(), segment);
    s.cabBypass = true;
    rig.set (s);
    rig.process (y.data() + segment, segment);
    s.cabBypass = false;
    rig.set (s);
    rig.process (y.data() + 2 * segment, segment);

    // Settled bypass: the input at -11 dB, reached after the 23 ms ramp and not before.
    for (int i = segment + rampSamples; i < 2 * segment; ++i)
        ASSERT_NEAR (y[(size_t) i], bypassGain * x[(size_t) i], 1.0e-6f) << i;

    float midRampDeviation = 0.0f;
    for (int i = segment + 400; i < segment + 700; ++i)
        midRampDeviation = std::max (midRampDeviation, std::abs (y[(size_t) i] - bypassGain * x[(size_t) i]));
    EXPECT_GT (midRampDeviation, 0.01f);

    // Neither switch adds a step: no sample-to-sample move beyond the settled signals' own.
    const auto settledJump = std::max (maxJump (y, (size_t) segment / 2, (size_t) segment),
                                       maxJump (y, (size_t) (segment + rampSamples), (size_t) (2 * segment)));
    EXPECT_LE (maxJump (y, (size_t) segment - 64, (size_t) (segment + rampSamples + 64)), 1.1f * settledJump);
    EXPECT_LE (maxJump (y, (size_t) (2 * segment - 64), (size_t) (2 * segment + rampSamples + 64)), 1.1f * settledJump);

    // Back on, the cabinets play as a twin that was never bypassed.
    Rig twin (rig.settings);
    const auto reference = twin.run (x);
    for (int i = 2 * segment + rampSamples; i < 3 * segment; ++i)
        ASSERT_NEAR (y[(size_t) i], reference[(size_t) i], 1.0e-6f) << i;
}

TEST (CabMix, ChainRunsTheMixAfterTheAmpSection)
{
    // Same chain, same input; only the cabinet bypass differs, and with both cabinets off the
    // bypass is a plain -11 dB on the amp section's output.
    auto s = cabSettings();
    s.cab1On = s.cab2On = false;
    auto bypassed = s;
    bypassed.cabBypass = true;

    Rig plain (s), cut (bypassed);

    Signal x (4096);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * (double) i / fs);

    auto a = x, b = x;
    for (int start = 0; start < (int) x.size(); start += blockSize)
    {
        for (auto* rig : { &plain, &cut })
        {
            auto& v = rig == &plain ? a : b;
            float* channels[] = { v.data() + start };
            juce::dsp::AudioBlock<float> block (channels, 1, (size_t) blockSize);
            rig->chain->processChain (juce::dsp::ProcessContextReplacing<float> (block), rig->settings);
            ASSERT_TRUE (rig->chain->wasAmpProcessed());
        }
    }

    float peak = 0.0f;
    for (size_t i = 0; i < x.size(); ++i)
    {
        peak = std::max (peak, std::abs (a[i]));
        ASSERT_NEAR (b[i], bypassGain * a[i], 1.0e-6f * std::max (1.0f, std::abs (a[i]))) << i;
    }
    EXPECT_GT (peak, 1.0e-3f);
}

TEST (CabMix, AudioThreadAllocatesNothing)
{
    auto s = cabSettings();
    s.cabBlend = 0.3f;
    Rig rig (s);

    Signal x ((size_t) blockSize);
    long long allocations = 0;
    {
        const vyxtest::RealtimeProbe counter;

        for (int blockIndex = 0; blockIndex < 200; ++blockIndex)
        {
            switch (blockIndex)
            {
                case 20:  s.cab1DelayMs = 1.3f; s.cab2DelayMs = 0.7f; break;
                case 40:  s.cab2PhaseFlip = true; s.cabBlend = 0.9f; break;
                case 60:  s.cab1LevelDb = -12.0f; s.cab2On = false; break;
                case 80:  s.cabBypass = true; break;
                case 100: s.cabBypass = false; s.cab2On = true; break;
                case 120: s.cab1On = false; s.cabBlend = 0.1f; break;
                default:  break;
            }

            rig.set (s);
            for (int i = 0; i < blockSize; ++i)
                x[(size_t) i] = 0.2f * (float) std::sin (0.05 * (double) (blockIndex * blockSize + i));
            rig.process (x.data(), blockSize);
        }

        allocations = counter.count();
    }

    EXPECT_EQ (allocations, 0);
}
