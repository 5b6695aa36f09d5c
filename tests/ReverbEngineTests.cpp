/*
 * Tests a stereo reverb engine and the building blocks it is made of, using GoogleTest and JUCE. A
 * Params record goes through settingsDiffer and applyParams and becomes coefficients. The tests
 * compare those with listed numbers, then run generated noise or impulses through the engine in
 * place and judge the samples. Most engine tests start from settledEngine, so the first sample is
 * free of ramps unless a test changes the record midway. The block tests at the end instead
 * compare two implementations sample for sample, keeping both in the same state. Tests share no
 * mutable state, and noise comes from fixed seeds, so a failure repeats.
 */
#include "engine/DspHelpers.h"
#include "engine/rack/RackReverbEngine.h"
#include "engine/rack/ReverbLineBlocks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

namespace
{
    using Params = RackReverbEngine::Params;

    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();

    /** An engine that has taken the record over and sits at its targets, as after the rack's prepare. */
    std::unique_ptr<RackReverbEngine> settledEngine (const Params& p, double rate = 44100.0)
    {
        // The record goes in before prepare, so prepare can settle the engine on it. A test that
        // measures a glide counts from its own later applyParams and would misread a ramp still
        // running from here.
        auto engine = std::make_unique<RackReverbEngine>();
        engine->applyParams (p);
        engine->prepare (rate);
        return engine;
    }

    // A fixed seed gives the same sequence on each call, which lets two renders within a test
    // start from identical input. Callers pass different seeds for left and right so that the
    // channels are not copies of each other.
    std::vector<float> noise (int n, unsigned seed, float level = 0.5f)
    {
        std::mt19937 gen (seed);
        std::uniform_real_distribution<float> dist (-level, level);
        std::vector<float> v ((size_t) n);
        for (auto& x : v)
            x = dist (gen);
        return v;
    }

    // Within one unit of the fourth significant digit of the expected value.
    ::testing::AssertionResult agreesTo4Digits (double actual, double expected)
    {
        // The exponent of the leading digit minus three gives the weight of the fourth digit:
        // 4.894 allows a difference of 0.001, 2513.7 allows 1 and 0.5191 allows 0.0001. An
        // expected value of zero would leave a unit of zero, so only an exact match would pass.
        const double unit = std::pow (10.0, std::floor (std::log10 (std::abs (expected))) - 3.0);
        // A NaN in actual makes this comparison false, so it ends as a failure and not as a silent
        // pass.
        if (std::abs (actual - expected) <= unit)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << actual << " differs from " << expected << " by more than " << unit;
    }

    /** RT60 from the backward-integrated energy of the impulse response, fitted between -5 and -25 dB. */
    double measureRt60 (RackReverbEngine& engine, double rate, double seconds)
    {
        // The response is cut off after this many samples. The caller must ask for enough seconds
        // that the energy missing beyond the end does not bend the curve inside the fitted range.
        const int n = (int) (seconds * rate);
        std::vector<float> left ((size_t) n, 0.0f), right ((size_t) n, 0.0f);
        left[0] = right[0] = 1.0f;

        // The buffers are processed in place in blocks of 512, and the last block takes whatever
        // remains, so n need not be a multiple of 512.
        for (int start = 0; start < n; start += 512)
            engine.processStereo (left.data() + start, right.data() + start, std::min (512, n - start));

        std::vector<double> energy ((size_t) n);
        double sum = 0.0;
        // Summing from the end makes energy[i] the energy still to come at sample i. That curve
        // never rises with i, unlike the raw squared response, so a straight line can be fitted to
        // it.
        for (int i = n - 1; i >= 0; --i)
        {
            sum += (double) left[(size_t) i] * left[(size_t) i] + (double) right[(size_t) i] * right[(size_t) i];
            energy[(size_t) i] = sum;
        }

        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        int count = 0;
        for (int i = 0; i < n; ++i)
        {
            // Levels are relative to the total energy, so the curve starts at 0 dB whatever the
            // output gain. Leaving out the part above -5 dB keeps the onset from influencing the
            // slope.
            const double db = 10.0 * std::log10 (energy[(size_t) i] / energy[0]);
            if (db > -5.0)
                continue;
            // Stopping at the first value below -25 dB is enough because the curve only falls from
            // there on.
            if (db < -25.0)
                break;
            const double t = i / rate;
            sx += t; sy += db; sxx += t * t; sxy += t * db; ++count;
        }

        // A line needs two points. Returning 0 makes the callers' lower bounds fail instead of
        // dividing by zero.
        if (count < 2)
            return 0.0;
        // Least-squares slope in dB per second, negative for a decay. The 20 dB range is
        // extrapolated to 60 dB: a slope of -20 dB/s gives -60 / -20 = 3 s.
        const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
        return -60.0 / slope;
    }
}

//==================================================================================================
// Sizes and stage lengths: the single-precision capacity rule and the rounding of stage times.

struct LayoutCase
{
    double rate;
    RackReverbEngine::Capacities capacities;
    // Stage lengths are whole samples, rounded to the nearest. The paired-stage test below uses
    // 0.00131 s for the second left stage: that is 57.8 samples at 44.1 kHz and 62.9 at 48 kHz,
    // hence 58 and 63 in the table.
    std::array<int, 3> chainLeft, chainRight;
    std::array<int, 4> diffuserLeft, diffuserRight;
    int randomPeriod;
};

// GoogleTest picks up PrintTo by argument-dependent lookup when it prints the parameter. Without
// it a failure would show the raw bytes of the struct.
[[maybe_unused]] static void PrintTo (const LayoutCase& c, std::ostream* os) { *os << c.rate << " Hz"; }

class ReverbEngineLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P (ReverbEngineLayout, CapacitiesAndStageLengthsFollowTheRate)
{
    const auto& expected = GetParam();
    RackReverbEngine engine;
    // Only the rate is set here, so the sizes checked below come from the rate and the default
    // record.
    engine.prepare (expected.rate);

    const auto c = engine.getCapacities();
    EXPECT_EQ (c.predelay, expected.capacities.predelay);
    EXPECT_EQ (c.early, expected.capacities.early);
    EXPECT_EQ (c.tank, expected.capacities.tank);
    EXPECT_EQ (c.tail, expected.capacities.tail);
    EXPECT_EQ (c.inputAllpass, expected.capacities.inputAllpass);
    EXPECT_EQ (c.crossAllpass, expected.capacities.crossAllpass);
    EXPECT_EQ (c.tankAllpass, expected.capacities.tankAllpass);
    EXPECT_EQ (c.tailAllpass, expected.capacities.tailAllpass);
    EXPECT_EQ (c.sideAllpass, expected.capacities.sideAllpass);

    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ (engine.getEarlyChain (0).getStageLength (k), expected.chainLeft[(size_t) k]) << "left stage " << k;
        EXPECT_EQ (engine.getEarlyChain (1).getStageLength (k), expected.chainRight[(size_t) k]) << "right stage " << k;
    }
    for (int k = 0; k < 4; ++k)
    {
        // Diffuser lengths are compared as floats. Whole numbers of this size are exact in single
        // precision, so plain equality is the right test.
        EXPECT_EQ (engine.getDiffuser (0).getStageLength (k), (float) expected.diffuserLeft[(size_t) k]) << "left stage " << k;
        EXPECT_EQ (engine.getDiffuser (1).getStageLength (k), (float) expected.diffuserRight[(size_t) k]) << "right stage " << k;
    }
    EXPECT_EQ (engine.getRandomPeriod(), expected.randomPeriod);
}

// The entries fit a time multiplied by the rate plus a constant: 0.26 x 44100 + 16 = 11482 and
// 0.26 x 48000 + 16 = 12496. The last entry, 0.11 s, gives 4851 and 5280. Fractions are rounded up
// in the capacities, so the arithmetic precision can move an entry by one. The name generator
// casts the rate to int because a test name may not contain the decimal point that to_string
// writes for a double.
INSTANTIATE_TEST_SUITE_P (
    Rates, ReverbEngineLayout,
    ::testing::Values (
        LayoutCase { 44100.0,
                     { 11482, 4426, 463066, 551266, { 1347, 1347, 1347 }, 818, { 8315, 10079, 11843 }, { 6198, 7963 }, { 1083, 1083, 554 } },
                     { 31, 58, 105 }, { 37, 50, 120 }, { 578, 1045, 1645, 2377 }, { 692, 1195, 1848, 2703 }, 4851 },
        LayoutCase { 48000.0,
                     { 12496, 4816, 504016, 600016, { 1464, 1464, 1464 }, 888, { 9048, 10968, 12888 }, { 6744, 8664 }, { 1176, 1176, 600 } },
                     { 34, 63, 115 }, { 40, 54, 130 }, { 629, 1138, 1790, 2587 }, { 754, 1301, 2011, 2942 }, 5280 }),
    [] (const auto& testInfo) { return "Rate" + std::to_string ((int) testInfo.param.rate); });

// This plain TEST can share its suite name with the parameterised fixture because the latter is
// registered under the Rates/ prefix. The engine is used without prepare, so the values come from
// its constructed state at 44.1 kHz.
TEST (ReverbEngineLayout, DiffuserSignsAndChainCoefficients)
{
    RackReverbEngine engine;
    const float leftSigns[] { 1, -1, 1, -1 };
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (engine.getDiffuser (0).getSign (k), leftSigns[k]);
        // The right bank carries the opposite sign at each stage, so the two sides diffuse the
        // same input differently.
        EXPECT_EQ (engine.getDiffuser (1).getSign (k), -leftSigns[k]);
    }
    EXPECT_FLOAT_EQ (engine.getEarlyChain (0).getCoefficient (1), -0.5f);
    EXPECT_FLOAT_EQ (engine.getEarlyChain (1).getCoefficient (1), 0.5f);
    // One-pole coefficient for a 9 kHz cutoff at 44.1 kHz: 2 pi x 9000 / 44100 = 1.282, and 1 -
    // exp(-1.282) is about 0.723.
    EXPECT_NEAR (engine.getEarlyChain (0).getLowpassCoefficient(), 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 9000.0 / 44100.0), 1e-6);
}

//==================================================================================================
// The seed and the record.

TEST (ReverbEngineRecord, DefaultSeedGivesTheListedFactorsAndSigns)
{
    RackReverbEngine engine;
    // The values are listed to six decimals, so the tolerance of 1.5e-6 covers the rounding of the
    // list plus that of single precision. A change in the generator or in the order of its draws
    // would show up here.
    const double factors[] { 0.953241, 0.969642, 0.995295, 1.010667, 0.981423, 1.034926, 0.944691,
                             1.075415, 0.945141, 0.980288, 1.010446, 0.982405, 1.043856 };
    const auto& lines = engine.getLineFactors();
    for (size_t k = 0; k < 13; ++k)
        EXPECT_NEAR (lines.factors[k], factors[k], 1.5e-6) << "factor " << k;

    EXPECT_EQ (lines.signs, (std::array<float, 4> { -1.0f, 1.0f, 1.0f, -1.0f }));
}

TEST (ReverbEngineRecord, SeedChangesFactorsOnlyWhenItsStepChanges)
{
    RackReverbEngine engine;
    // This has to be a copy: auto drops the reference, so the defaults survive the applyParams
    // calls that follow.
    const auto defaults = engine.getLineFactors();

    Params p;
    // The seed is a float but acts only through its integer step. 0.9996 falls on step 1023 and
    // must leave the factors bit-identical to the defaults, so a tiny movement of the control
    // cannot shift the line lengths.
    p.seed = 0.9996f;
    EXPECT_EQ (RackReverbEngine::quantiseSeed (p.seed), 1023);
    engine.applyParams (p);
    EXPECT_EQ (engine.getLineFactors().factors, defaults.factors);

    p.seed = 0.37f;
    engine.applyParams (p);
    EXPECT_NE (engine.getLineFactors().factors, defaults.factors);
    // Largest deviation from 1 permitted for each factor, in the order of the factor array. The
    // default first factor, 0.953241, deviates by 0.0468 and stays within its 0.05.
    const float depths[] { 0.05f, 0.05f, 0.06f, 0.06f, 0.09f, 0.09f, 0.09f, 0.09f, 0.09f, 0.08f, 0.08f, 0.045f, 0.045f };
    for (size_t k = 0; k < 13; ++k)
        EXPECT_NEAR (engine.getLineFactors().factors[k], 1.0f, depths[k] + 1e-6f) << "factor " << k;

    // Steps run from 0 to 1023, and values outside the range go to the nearest end. NaN has no
    // nearest end and is given step 0, so the result is a valid step for these inputs too.
    EXPECT_EQ (RackReverbEngine::quantiseSeed (kNaN), 0);
    EXPECT_EQ (RackReverbEngine::quantiseSeed (-3.0f), 0);
    EXPECT_EQ (RackReverbEngine::quantiseSeed (7.0f), 1023);
}

TEST (ReverbEngineRecord, SettingsDifferSeesEveryFieldAndComparesExactly)
{
    const Params base;
    EXPECT_FALSE (RackReverbEngine::settingsDiffer (base, base));

    // The loop follows the paramFields table of member pointers, so a field is covered here once
    // it is listed in that table.
    for (size_t k = 0; k < RackReverbEngine::paramFields.size(); ++k)
    {
        Params changed = base;
        auto& field = changed.*RackReverbEngine::paramFields[k];
        // The next representable float is the smallest possible change, so a comparison with any
        // tolerance would fail this test.
        field = std::nextafter (field, kInf);
        EXPECT_TRUE (RackReverbEngine::settingsDiffer (base, changed)) << "field " << k;
    }

    Params withNan = base;
    // NaN is unequal to itself, so a record holding one counts as changed even against its own
    // copy. A caller that polls with settingsDiffer will therefore apply such a record each time.
    withNan.tailTone = kNaN;
    EXPECT_TRUE (RackReverbEngine::settingsDiffer (withNan, withNan));

    Params negativeZero = base;
    // Negative and positive zero compare equal, so this expectation also depends on dryLevel being
    // zero in the default record. A bytewise comparison would report a difference.
    negativeZero.dryLevel = -0.0f;
    EXPECT_FALSE (RackReverbEngine::settingsDiffer (base, negativeZero));
}

//==================================================================================================
// The coefficient mapping of the default record at 44.1 kHz.

TEST (ReverbEngineCoefficients, DefaultRecordAt44k)
{
    RackReverbEngine engine;
    const auto& c = engine.getCoefficients();

    // Several rows depend on each other through the 60 dB decay law, gain = 10^(-3 x loop time /
    // decay time). High band: 10^(-3 x 0.1965 / 4.894) = 0.7578. Low band: the same loop time with
    // 7.770 s gives 0.8397. Tail feedback: 10^(-3 x 0.388 / 2.936) = 0.4014. Changing a time
    // therefore means recomputing the gains built on it.
    const struct { const char* name; float actual; double expected; } rows[] = {
        { "decay shape b", c.decayShape, 0.5191 },       { "decay shape target", c.decayShapeTarget, 0.4861 },
        { "gamma", c.decayGamma, 0.4372 },               { "T", c.decayTime, 4.894 },
        { "loop tap", c.loopTap, 2513.7 },               { "loop time", c.loopTime, 0.1965 },
        { "injection", c.injectionTarget, 0.7578 },      { "high band", c.highBandTarget, 0.7578 },
        { "bass multiplier", c.bassMultiplier, 1.4670 }, { "Tlow", c.lowDecayTime, 7.770 },
        { "low band", c.lowBandTarget, 0.8397 },
        { "tank tap 1", c.tankTap[0], 2396.2 },          { "tank tap 2", c.tankTap[1], 5430.7 },
        { "tank tap 3", c.tankTap[2], 3862.5 },          { "tank tap 4", c.tankTap[3], 6730.1 },
        { "tank tap 5", c.tankTap[4], 1253.7 },          { "tank tap 6", c.tankTap[5], 2116.6 },
        { "tank tap 7", c.tankTap[6], 1029.8 },          { "tank tap 8", c.tankTap[7], 1573.2 },
        { "early tap 1", c.earlyTap[0], 75.74 },         { "early tap 2", c.earlyTap[1], 180.28 },
        { "early tap 3", c.earlyTap[2], 266.63 },        { "early tap 4", c.earlyTap[3], 422.09 },
        { "early tap 5", c.earlyTap[4], 516.84 },
        { "tail tap 1", c.tailTap[0], 10143 },           { "tail tap 2", c.tailTap[1], 6288.66 },
        { "tail tap 3", c.tailTap[2], 8520.12 },         { "tail loop", c.tailLoopTime, 0.388 },
        { "tail decay R", c.tailDecay, 2.936 },          { "tail feedback", c.tailFeedbackTarget, 0.4014 },
        { "tail send", c.tailSendTarget, 0.7745 },       { "tail level", c.tailLevelTarget, 0.2955 },
        { "tail lowpass", c.tailLowpass, 0.1268 },
        { "side lowpass Hz", c.sideLowpassHz, 7540.6 },  { "output lowpass Hz", c.outLowpassHz, 11866.4 },
        { "high-pass Hz", c.highPassHz, 5500 },
    };
    for (const auto& row : rows)
        EXPECT_TRUE (agreesTo4Digits (row.actual, row.expected)) << row.name;

    const double diffuserTaps[] { 0.5399, 0.4557, 0.3783, 0.3005 };
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_TRUE (agreesTo4Digits (engine.getDiffuser (0).getTapGain (k), diffuserTaps[k])) << "diffuser tap " << k;
        // The magnitude is the same 0.55 at each stage and only the sign varies, which the next
        // check ties to getSign.
        EXPECT_FLOAT_EQ (std::abs (engine.getDiffuser (0).getCoefficient (k)), 0.55f) << "diffuser coefficient " << k;
        EXPECT_FLOAT_EQ (engine.getDiffuser (0).getCoefficient (k), 0.55f * engine.getDiffuser (0).getSign (k));
    }
    // With the default record the tank allpass limits stay at 1; the edge-value test shows one
    // dropping when its coefficient is extreme.
    for (float limit : c.tankApLimit)
        EXPECT_FLOAT_EQ (limit, 1.0f);
}

TEST (ReverbEngineCoefficients, DecayTimeHitsItsThreeAnchors)
{
    // The two ends and the middle of the control are pinned at 0.1, 3 and 10 s. Any curve put in
    // place of the present one has to pass through these points.
    for (const auto& [decay, expected] : { std::pair { 0.0f, 0.1 }, std::pair { 0.5f, 3.0 }, std::pair { 1.0f, 10.0 } })
    {
        Params p;
        p.decay = decay;
        const auto c = RackReverbEngine::computeCoefficients (p, 44100.0f, RackReverbEngine::computeLineFactors (1023));
        EXPECT_TRUE (agreesTo4Digits (c.decayTime, expected)) << "decay " << decay;
    }

    Params p;
    p.decay = 0.5f;
    // Only the shape is examined, so an empty set of line factors will do. Half travel of the
    // control must map to a shape of 0.5.
    EXPECT_NEAR (RackReverbEngine::computeCoefficients (p, 44100.0f, {}).decayShape, 0.5, 1e-4);
}

TEST (ReverbEngineCoefficients, EdgeValuesAreClamped)
{
    const auto lines = RackReverbEngine::computeLineFactors (1023);
    // The mapping is called directly with a record, a rate and the line factors, so each case
    // below tests the clamps without an engine or its ramps. The lambda refers to lines, which
    // must outlive it.
    const auto map = [&lines] (const Params& p) { return RackReverbEngine::computeCoefficients (p, 44100.0f, lines); };

    {   // a maximum at or below the minimum is lifted to minimum + 0.05 s
        // The minimum is 2 s and the maximum 1 s, so the maximum is treated as 2.05 s. The whole
        // travel of the control then stays within that 0.05 s span and never runs backwards.
        for (float decay : { 0.0f, 0.3f, 1.0f })
        {
            Params p;
            p.decayMinSec = 2.0f;
            p.decayMaxSec = 1.0f;
            p.decay = decay;
            const float T = map (p).decayTime;
            EXPECT_GE (T, 2.0f - 1e-5f);
            EXPECT_LE (T, 2.05f + 1e-5f);
        }
        Params p;
        p.decayMinSec = 2.0f;
        p.decayMaxSec = 2.0f;
        p.decay = 1.0f;
        EXPECT_NEAR (map (p).decayTime, 2.05f, 1e-4f);
    }
    {   // a decay time below 25 ms is raised
        Params p;
        p.decay = 0.0f;
        // The record asks for 1 ms at the bottom of the travel, and the result is held at 0.025 s.
        // The loop gains depend on the decay time, which must not approach zero.
        p.decayMinSec = 0.001f;
        EXPECT_NEAR (map (p).decayTime, 0.025f, 1e-6f);
    }
    {   // a ceiling below floor + 0.01 becomes floor + 0.01
        Params p;
        p.feedbackFloor = 0.5f;
        p.feedbackCeiling = 0.2f;
        // The default high band gain is 0.7578. The ceiling of 0.2 lies under the floor of 0.5, so
        // it is replaced by 0.51, and that caps the gain.
        EXPECT_NEAR (map (p).highBandTarget, 0.51f, 1e-6f);
    }
    {   // the two short tap gains share a joint limit
        Params p;
        // Each gain alone is 0.9 and together they make 1.8. They are brought down to a sum of
        // 0.95, shared equally here because they were equal: 0.475 each.
        p.shortTapGain1 = p.shortTapGain2 = 0.9f;
        const auto c = map (p);
        EXPECT_NEAR (c.shortTapGain[0], 0.475f, 1e-6f);
        EXPECT_NEAR (c.shortTapGain[1], 0.475f, 1e-6f);
    }
    {   // field ranges at their ends
        Params p;
        p.predelayMs = 1000.0f;
        p.outputGainDb = 100.0f;
        p.loopTapMs = 5.0f;
        p.tapMs1 = 0.1f;
        p.tailLengthMs = 1000.0f;
        p.inputToneScale = 0.0f;
        p.tankApCoef1 = -2.0f;
        p.width = 9.0f;
        p.inputGain = 0.0f;
        p.tailDecaySec = 100.0f;
        const auto c = map (p);
        // 1000 ms is held at 250 ms, which is 11025 samples at 44.1 kHz. That fits within the
        // predelay capacity of 11482 in the layout table, so raising the limit means enlarging the
        // line too.
        EXPECT_FLOAT_EQ (c.predelayTarget, 250.0f * 44.1f);
        EXPECT_NEAR (c.outputGainTarget, std::pow (10.0f, 24.0f / 20.0f), 1e-4f);
        // Lower bounds on taps matter as much as upper ones: 5 ms becomes 20 ms, or 882 samples,
        // and the 0.1 ms tank tap below becomes 1 ms, or 44.1 samples.
        EXPECT_FLOAT_EQ (c.loopTap, 0.02f * 44100.0f);
        EXPECT_FLOAT_EQ (c.tankTap[0], 44.1f);
        EXPECT_FLOAT_EQ (c.tailTap[0], 480.0f * 44.1f);
        EXPECT_FLOAT_EQ (c.inputToneScale, 0.22f);
        // The limit checked next uses the 60 dB law again: 6.907755 is ln 1000, so the exponential
        // is the gain left after 0.0365 s of a decay lasting decayTimeHalf.
        EXPECT_FLOAT_EQ (c.tankApCoef[0], -0.95f);
        // the limit is formed from the unclamped coefficient: the ringing gain over |-2|
        EXPECT_NEAR (c.tankApLimit[0], std::exp (-6.907755f * 0.0365f / c.decayTimeHalf) / 2.0f, 1e-5f);
        EXPECT_FLOAT_EQ (c.widthTarget, 2.0f);
        EXPECT_FLOAT_EQ (c.inputGainTarget, 0.5f);
        // A request for 100 s is held to 0.6 of the main decay time, so the tail line cannot
        // outlast the tank. The default record sits on the same limit: 0.6 x 4.894 = 2.936.
        EXPECT_NEAR (c.tailDecay, 0.6f * c.decayTime, 1e-5f);
    }
}

//==================================================================================================
// Sample processing.

TEST (ReverbEngineProcess, SilenceAfterResetStaysExactlyZero)
{
    // A reset clears the lines only when something was processed since the last clear: whichever
    // path processed, and a second reset in a row, must leave the engine silent.
    for (const bool monoBefore : { false, true })
    {
        SCOPED_TRACE (monoBefore ? "mono before the reset" : "stereo before the reset");
        auto engine = settledEngine (Params {});
        engine->reset();
        auto in = noise (4096, 1);
        auto inR = noise (4096, 2);
        if (monoBefore)
            engine->processMono (in.data(), 4096);
        else
            engine->processStereo (in.data(), inR.data(), 4096);
        engine->reset();
        engine->reset();

        // The denormal mode belongs to the calling thread, not to the engine. Processing may
        // change it while it runs but must restore what the host had set, including after the call
        // with zero samples.
        const bool denormalsWereDisabled = juce::FloatVectorOperations::areDenormalsDisabled();
        std::vector<float> left (8192, 0.0f), right (8192, 0.0f), mono (8192, 0.0f);
        engine->processStereo (left.data(), right.data(), 8192);
        engine->processMono (mono.data(), 8192);
        engine->processStereo (left.data(), right.data(), 0);
        EXPECT_EQ (juce::FloatVectorOperations::areDenormalsDisabled(), denormalsWereDisabled);

        for (size_t i = 0; i < left.size(); ++i)
        {
            // The comparison is with exact zero, not a small tolerance, because the smallest
            // residue left in a delay line would recirculate. ASSERT stops at the first bad sample
            // and so avoids thousands of messages.
            ASSERT_EQ (left[i], 0.0f) << i;
            ASSERT_EQ (right[i], 0.0f) << i;
            ASSERT_EQ (mono[i], 0.0f) << i;
        }
    }
}

TEST (ReverbEngineProcess, SoftClipKnee)
{
    // Up to 1.5 the clipper passes its input unchanged. Beyond that the listed points fit 1.5 + e
    // / (1 + 0.35 e), where e is the excess over 1.5: for 6.0, e = 4.5 gives 1.7476 and so 3.2476.
    // The row for 1e9 gives the same result, so the output is flat from 6 upwards. Non-finite
    // input becomes 0 and not the clip level, which stops it from circulating.
    const struct { float in, out; } rows[] = {
        { 0.7f, 0.7f }, { 1.5f, 1.5f }, { -1.5f, -1.5f }, { 6.0f, 3.2475728f }, { 1e9f, 3.2475728f },
        { -6.0f, -3.2475728f }, { -kInf, 0.0f }, { kInf, 0.0f }, { kNaN, 0.0f }, { 2.5f, 1.5f + 1.0f / 1.35f },
    };
    for (const auto& row : rows)
        EXPECT_NEAR (vyxdsp::reverb::softClip (row.in), row.out, 1e-6f) << row.in;
}

struct BurstCase
{
    // The name becomes part of the test name, so it may hold only characters that GoogleTest
    // accepts there: letters, digits and underscores.
    const char* name;
    float value;
    bool stereo;
};

[[maybe_unused]] static void PrintTo (const BurstCase& c, std::ostream* os) { *os << c.name; }

class ReverbEngineBurst : public ::testing::TestWithParam<BurstCase> {};

TEST_P (ReverbEngineBurst, EveryLaterSampleIsFiniteAndBounded)
{
    const auto& burst = GetParam();

    // Loudest legal output settings, so the bound is as wide as it can be: |out| <= gain + dry * |in|.
    Params p;
    p.dryLevel = 1.0f;
    p.outputGainDb = 24.0f;
    auto engine = settledEngine (p);
    // 24 dB is a gain of about 15.85, and the factor 1.0001 leaves room for single-precision
    // rounding.
    const float bound = std::pow (10.0f, 24.0f / 20.0f) * 1.0001f;

    constexpr int blocks = 60, blockSize = 256;
    auto left = noise (blocks * blockSize, 3);
    auto right = noise (blocks * blockSize, 4);

    // A burst every few blocks, of growing length, on one or both channels.
    std::vector<bool> burstAt (left.size(), false);
    // Bursts start in blocks 4, 13, 22 and so on up to 58, and hit every third sample, so bad and
    // ordinary input alternate. The last one has 464 hits and runs past the end of the buffer: its
    // final index, 14848 + 1389, wraps to 877, which is why the modulo is needed.
    for (int b = 4; b < blocks; b += 9)
        for (int i = 0; i < 8 * b; ++i)
        {
            const size_t at = (size_t) (b * blockSize + i * 3) % left.size();
            burstAt[at] = true;
            left[at] = burst.value;
            if (i % 2 == 0)
                right[at] = -burst.value;
        }

    // Processing overwrites its input, so the dry signal is copied first; the bound for each
    // sample needs the value that went in.
    const auto dryIn = left;
    const auto dryInR = right;
    for (int b = 0; b < blocks; ++b)
    {
        const auto offset = (size_t) (b * blockSize);
        if (burst.stereo)
            engine->processStereo (left.data() + offset, right.data() + offset, blockSize);
        else
            engine->processMono (left.data() + offset, blockSize);
    }

    int checked = 0;
    for (size_t i = 0; i < left.size(); ++i)
    {
        if (burstAt[i])
            continue;   // dry x input is formed from the raw sample, as for a dry path
        ASSERT_TRUE (std::isfinite (left[i])) << "sample " << i;
        ASSERT_LE (std::abs (left[i]), bound + std::abs (dryIn[i])) << "sample " << i;
        if (burst.stereo)
        {
            ASSERT_TRUE (std::isfinite (right[i])) << "sample " << i;
            ASSERT_LE (std::abs (right[i]), bound + std::abs (dryInR[i])) << "sample " << i;
        }
        ++checked;
    }
    // Guards against a mask that skips nearly everything. The bursts mark 1736 of the 15360
    // samples, which leaves 13624 checked against the required 7680.
    EXPECT_GT (checked, blocks * blockSize / 2);

    // The network still works afterwards: an impulse comes back as a finite, audible tail.
    std::vector<float> l (16384, 0.0f), r (16384, 0.0f);
    l[0] = r[0] = 1.0f;
    engine->processStereo (l.data(), r.data(), (int) l.size());
    float peak = 0.0f;
    // The search starts at sample 100 because the dry level is 1: the impulse itself appears at
    // sample 0 and would pass for a tail even if the network had gone silent.
    for (size_t i = 100; i < l.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i]));
        peak = std::max (peak, std::abs (l[i]));
    }
    EXPECT_GT (peak, 1e-3f);
}

// The largest float is finite, so a test for infinity or NaN lets it through, yet scaling or
// adding to it can overflow. It therefore exercises a different route from the Inf cases.
INSTANTIATE_TEST_SUITE_P (
    Bursts, ReverbEngineBurst,
    ::testing::Values (BurstCase { "Huge", 1e6f, true }, BurstCase { "HugeMono", -1e6f, false },
                       BurstCase { "NaN", kNaN, true }, BurstCase { "NaNMono", kNaN, false },
                       BurstCase { "Inf", kInf, true }, BurstCase { "InfMono", -kInf, false },
                       BurstCase { "MaxFloat", std::numeric_limits<float>::max(), true }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (ReverbEngineProcess, BrokenRecordStillGivesBoundedOutput)
{
    // A record whose every field is NaN, then +kInf, then -kInf: clamps settle each on a bound.
    for (float bad : { kNaN, kInf, -kInf })
    {
        Params p;
        for (auto field : RackReverbEngine::paramFields)
            p.*field = bad;

        // The engine settles on a good record first and gets the broken one afterwards, so the
        // controls also have to travel from sound values to the clamped ones while audio runs.
        auto engine = settledEngine (Params {});
        engine->applyParams (p);
        auto left = noise (44100, 5);
        auto right = noise (44100, 6);
        engine->processStereo (left.data(), right.data(), 22050);
        engine->processMono (left.data() + 22050, 22050);

        for (size_t i = 0; i < left.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (left[i])) << bad << " sample " << i;
            // The output gain is limited to 24 dB, about 15.85, and the input adds at most 0.5 at
            // a dry level of 1, so 17 leaves some margin.
            ASSERT_LE (std::abs (left[i]), 16.0f + 1.0f) << bad << " sample " << i;
        }
        // Only the first half is checked on the right, because the second half went through the
        // mono path and left this buffer untouched.
        for (size_t i = 0; i < 22050; ++i)
            ASSERT_TRUE (std::isfinite (right[i])) << bad << " sample " << i;
    }
}

TEST (ReverbEngineProcess, WidthZeroGivesIdenticalChannels)
{
    // The second width is a control: the same inputs must give differing channels at 1.8, which
    // shows that the equality at 0 comes from the width setting and not from the test signals.
    for (float width : { 0.0f, 1.8f })
    {
        Params p;
        p.width = width;
        auto engine = settledEngine (p);

        auto left = noise (44100, 7);
        auto right = noise (44100, 8, 0.2f);
        for (int start = 0; start < 44100; start += 441)
            engine->processStereo (left.data() + start, right.data() + start, 441);

        int differing = 0;
        double energy = 0.0;
        for (size_t i = 0; i < left.size(); ++i)
        {
            differing += left[i] != right[i] ? 1 : 0;
            energy += (double) left[i] * left[i];
        }
        // Two silent channels would be identical as well, so the output must carry real energy for
        // the comparison to mean anything.
        EXPECT_GT (energy, 1.0) << "width " << width;
        if (width == 0.0f)
            EXPECT_EQ (differing, 0);
        else
            EXPECT_GT (differing, 40000);
    }
}

// Controls are read once per stretch where none is ramping and stepped per sample otherwise: how the
// host splits the blocks must not show in the output, before, during or after a ramp.
TEST (ReverbEngineProcess, OutputDoesNotDependOnBlockSizeAcrossARamp)
{
    Params changed;
    changed.decay = 0.9f;
    changed.wetLevel = 0.6f;
    changed.dryLevel = 0.3f;
    changed.predelayMs = 40.0f;
    changed.width = 0.7f;
    changed.shape = 0.1f;
    changed.tailLevel = 0.5f;
    changed.outputGainDb = -3.0f;
    changed.tailLengthMs = 180.0f;
    changed.earlyTapMs3 = 5.0f;

    // 3001 is not a multiple of any of the larger block sizes used, so the change always falls
    // inside one of their blocks and the block has to be split there.
    const int n = 12000, changeAt = 3001;
    const auto render = [&] (bool stereo, int block)
    {
        auto engine = settledEngine (Params {});
        auto left = noise (n, 21);
        auto right = noise (n, 22, 0.3f);
        for (int start = 0; start < n; start += block)
        {
            const int count = std::min (block, n - start);
            if (start <= changeAt && changeAt < start + count)
            {
                // The change lands at changeAt whatever the block size.
                const int head = changeAt - start;
                // With a block size of 1 the change falls on the block start, so head is 0 and
                // this is an empty call, which must have no effect.
                if (stereo) engine->processStereo (left.data() + start, right.data() + start, head);
                else        engine->processMono (left.data() + start, head);
                engine->applyParams (changed);
                if (stereo) engine->processStereo (left.data() + changeAt, right.data() + changeAt, count - head);
                else        engine->processMono (left.data() + changeAt, count - head);
            }
            else if (stereo) engine->processStereo (left.data() + start, right.data() + start, count);
            else             engine->processMono (left.data() + start, count);
        }
        // The right channel is appended so that one comparison covers both; a reported index of
        // 12000 or more lies in the right half. In mono that half is unprocessed noise and matches
        // trivially.
        left.insert (left.end(), right.begin(), right.end());
        return left;
    };

    for (bool stereo : { true, false })
    {
        // One sample per call is the reference, since no stretch can then be longer than a sample.
        // The others must equal it exactly, so the stretch and per-sample paths must do the same
        // arithmetic in the same order.
        const auto reference = render (stereo, 1);
        for (int block : { 7, 64, 100, 511, 4096 })
        {
            const auto out = render (stereo, block);
            size_t firstDiff = out.size();
            for (size_t i = 0; i < out.size() && firstDiff == out.size(); ++i)
                if (out[i] != reference[i])
                    firstDiff = i;
            EXPECT_EQ (firstDiff, out.size()) << (stereo ? "stereo" : "mono") << ", block " << block;
        }
    }
}

// With the wet path muted the output is the dry level times the input: a change of level must glide
// over 20 ms, sample by sample, whatever the block size.
TEST (ReverbEngineProcess, DryLevelGlidesOverTwentyMsWhateverTheBlockSize)
{
    Params from;
    from.wetLevel = 0.0f;
    from.dryLevel = 0.0f;
    Params to = from;
    to.dryLevel = 1.0f;

    const double rate = 44100.0;
    // 0.02 x 44100 gives a ramp of 882 steps.
    const int steps = (int) std::floor (0.02 * rate), changeAt = 1000, n = 4000;

    for (bool stereo : { true, false })
        for (int block : { 1, 16, 64, 100, 4096 })
        {
            auto engine = settledEngine (from, rate);
            const auto input = noise (n, 31);
            auto left = input, right = input;
            for (int start = 0; start < n; start += block)
            {
                if (start <= changeAt && changeAt < start + block)
                    engine->applyParams (to);   // lands at the block start, at or before changeAt
                const int count = std::min (block, n - start);
                if (stereo) engine->processStereo (left.data() + start, right.data() + start, count);
                else        engine->processMono (left.data() + start, count);
            }

            // The first sample of the block that contains changeAt. For blocks of 64 that is 1000
            // - 40 = 960; for 4096 it is 0.
            const int rampStart = changeAt - changeAt % block;
            int wrong = 0;
            for (int i = 0; i < n; ++i)
            {
                // The first sample after the change already takes one step, so k starts at 1 and
                // not 0: the gain there is 1/882, and full level is reached at k = 882. Starting
                // the ramp a sample later would fail for most of its length.
                const int k = i - rampStart + 1;
                const double expected = k <= 0 ? 0.0 : std::min (1.0, (double) k / steps);
                if (std::abs ((double) left[(size_t) i] - expected * input[(size_t) i]) > 1.0e-5)
                    ++wrong;
            }
            EXPECT_EQ (wrong, 0) << (stereo ? "stereo" : "mono") << ", block " << block;
        }
}

TEST (ReverbEngineProcess, Rt60FollowsTheDecayTime)
{
    // Flat voicing: the low band decays with T (bassMultiplier 1), the loop gain is not capped
    // below what T asks for (ceiling 0.992) and the tail line, which has its own decay, is muted.
    // Below decay 0.25 (T < 1.2 s) the first 0.3 s of build-up fills the fitted range, so the
    // measure says little there.
    const struct { float decay; double flatRatioLow, flatRatioHigh; } rows[] = {
        { 0.25f, 0.9, 1.1 }, { 0.5f, 0.9, 1.1 }, { 0.75f, 0.9, 1.1 }, { 1.0f, 0.9, 1.1 },
    };

    double previousFlat = 0.0, previousDefault = 0.0;
    for (const auto& row : rows)
    {
        Params flat;
        flat.decay = row.decay;
        flat.bassMultiplier = 1.0f;
        flat.feedbackCeiling = 0.992f;
        flat.tailLevel = 0.0f;
        auto engine = settledEngine (flat);
        const double T = engine->getCoefficients().decayTime;
        // The fit ends at -25 dB, about 0.42 T into the decay. Rendering 1.2 T plus 0.4 s leaves
        // enough signal beyond it for the backward sum: with T = 3 s that is 4 s.
        const double rt60 = measureRt60 (*engine, 44100.0, 1.2 * T + 0.4);

        EXPECT_GE (rt60 / T, row.flatRatioLow) << "decay " << row.decay << ", T " << T << " s, RT60 " << rt60 << " s";
        EXPECT_LE (rt60 / T, row.flatRatioHigh) << "decay " << row.decay << ", T " << T << " s, RT60 " << rt60 << " s";
        // Besides matching T, each row must exceed the one before by 30 percent. The first row
        // compares with 0 and so only has to be positive.
        EXPECT_GT (rt60, previousFlat * 1.3) << "decay " << row.decay;
        previousFlat = rt60;

        // The default record (longer bass, capped loop gain, tail on) still rises with decay.
        Params defaults;
        defaults.decay = row.decay;
        auto defaultEngine = settledEngine (defaults);
        // The low band of the default record rings longer than T (7.770 s against 4.894 s, a
        // factor of about 1.59), so the render is stretched to 1.6 T.
        const double defaultRt60 = measureRt60 (*defaultEngine, 44100.0, 1.6 * T + 0.4);
        EXPECT_GT (defaultRt60, previousDefault * 1.3) << "decay " << row.decay;
        previousDefault = defaultRt60;
    }
}

//==================================================================================================
// The section's predelay line and post filters stand in for the framework's: same samples, bit for bit.

// Bounds are checked where a delay changes, not per read: the read must give what a read that
// checks everything gives, at the ends of the range and where w - d + size rounds up to size.
TEST (ReverbBlocks, BoundedReadMatchesAFullyCheckedRead)
{
    const auto checkedRead = [] (const float* data, int size, int w, float delay)
    {
        // Delays are held between 1 and size - 3 samples. With the smallest size tested, 4, the
        // two ends meet and the only delay left is 1.
        const float d = delay < 1.0f ? 1.0f : std::min (delay, (float) (size - 3));
        float pos = (float) w - d;
        if (! std::isfinite (pos))
            pos = 0.0f;
        else if (pos < 0.0f)
            pos += (float) size;
        // The clamp is needed because of rounding. At a size of 504016 floats are 0.03125 apart,
        // so -0.01 + 504016 becomes exactly 504016, one past the end. The index is then held at
        // size - 1 and the fraction at 1, which returns data[0], the sample the true position is
        // closest to.
        const int i = std::clamp ((int) pos, 0, size - 1);
        const int j = i + 1 >= size ? 0 : i + 1;
        const float frac = std::clamp (pos - (float) i, 0.0f, 1.0f);
        return vyxdsp::reverb::guardSample (data[i] + (data[j] - data[i]) * frac);
    };

    std::mt19937 gen (43);
    int mismatches = 0, cases = 0;
    for (int size : { 4, 17, 1234, 504016 })
    {
        auto data = noise (size, (unsigned) size, 8.0f);
        // Opposite extremes on either side of the wrap make a read that picks the wrong neighbour
        // there stand out.
        data[0] = 8.0f;
        data[(size_t) size - 1] = -8.0f;
        std::uniform_int_distribution<int> position (0, size - 1);
        std::uniform_real_distribution<float> delay (-4.0f, (float) size + 4.0f);

        for (int n = 0; n < 20000; ++n)
        {
            const int w = n < 8 ? n : position (gen);
            float d = delay (gen);
            // Random delays seldom hit the awkward places, so some are forced. Multiples of 5 aim
            // just below zero; the remaining multiples of 7 alternate between the ends of the
            // range, size - 3 at n = 7 and 1 at n = 14.
            if (n % 5 == 0)
                d = std::nextafter ((float) w, 1.0e9f);   // w - d just below zero
            else if (n % 7 == 0)
                d = n % 2 == 0 ? 1.0f : (float) (size - 3);

            const float expected = checkedRead (data.data(), size, w, d);
            // readBounded relies on a delay that has already been through boundDelay, so the two
            // are tested together, in the order the caller has to keep.
            const float actual = vyxdsp::reverb::readBounded (data.data(), size, w, vyxdsp::reverb::boundDelay (d, size));
            mismatches += actual != expected ? 1 : 0;
            ++cases;
        }
    }
    EXPECT_EQ (mismatches, 0) << "of " << cases;
}

// The left and right early chains and diffuser banks run side by side: each side must get exactly
// what its own call gives, with inputs that reach the guards' slow paths as well.
TEST (ReverbBlocks, PairedStagesGiveEachSidesOwnSamples)
{
    // Comparing bytes lets two NaNs with the same bits count as equal, which == would not, and
    // tells 0 from -0.
    const auto same = [] (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; };
    auto input = noise (6000, 44, 3.0f);
    // Every 97th sample is replaced, cycling through 40, NaN and minus infinity, because 97 leaves
    // remainder 1 on division by 3.
    for (size_t i = 0; i < input.size(); i += 97)
        input[i] = i % 3 == 0 ? 40.0f : (i % 3 == 1 ? kNaN : -kInf);

    ReverbAllpassChain chains[2], chainsAlone[2];
    chains[0].setup ({ 0.00071f, 0.00131f, 0.00239f }, { 0.5f, -0.5f, 0.5f }, 0.7f, 48000.0);
    chains[1].setup ({ 0.00083f, 0.00113f, 0.00271f }, { -0.5f, 0.5f, -0.9f }, 0.3f, 48000.0);
    ReverbDiffuserBank banks[2], banksAlone[2];
    for (int side = 0; side < 2; ++side)
    {
        RackReverbEngine::setupDiffusers (banks[side], side, 48000.0);
        // The copies are taken after setup and before any processing, so the paired and single
        // versions start from the same state. From then on each keeps its own history, and an
        // early difference would carry forward.
        chainsAlone[side] = chains[side];
        banksAlone[side] = banks[side];
    }
    float lowpass[2] {}, lowpassAlone[2] {};

    int mismatches = 0;
    for (size_t i = 0; i < input.size(); ++i)
    {
        // The second input is read from another place in the buffer and scaled, so swapping the
        // two sides would change the result.
        const float x = input[i], other = -0.7f * input[(i * 7) % input.size()];
        // A chain's lowpass keeps a non-finite input for good (the engine never feeds it one).
        const float cx = std::isfinite (x) ? x : 40.0f, cOther = std::isfinite (other) ? other : -40.0f;
        float y[2], d[2];
        ReverbAllpassChain::processPair (chains[0], chains[1], cx, cOther, y[0], y[1]);
        ReverbDiffuserBank::processPair (banks[0], banks[1], x, d[0], d[1]);
        mismatches += same (y[0], chainsAlone[0].process (cx)) && same (y[1], chainsAlone[1].process (cOther)) ? 0 : 1;
        mismatches += same (d[0], banksAlone[0].process (x)) && same (d[1], banksAlone[1].process (x)) ? 0 : 1;

       #if VYX_REVERB_SSE
        // The vector filter takes one side per lane and keeps its state in the two-element array.
        // The outputs and the stored state are both compared, since a wrong state would show in
        // the sound only a sample later.
        const __m128 l = vyxdsp::reverb::guardedLowpassPair (lowpass, vyxdsp::reverb::lanePair (x, other), 0.37f);
        const float first = vyxdsp::reverb::guardedLowpass (lowpassAlone[0], x, 0.37f);
        const float second = vyxdsp::reverb::guardedLowpass (lowpassAlone[1], other, 0.37f);
        mismatches += same (_mm_cvtss_f32 (l), first) && same (vyxdsp::reverb::secondLane (l), second)
                      && same (lowpass[0], lowpassAlone[0]) && same (lowpass[1], lowpassAlone[1]) ? 0 : 1;
       #endif
    }
    EXPECT_EQ (mismatches, 0);
}

TEST (ReverbBlocks, LagrangeLineGivesTheFrameworkLinesSamples)
{
    constexpr int maximumDelay = 300, n = 3000;
    const juce::dsp::ProcessSpec spec { 48000.0, 512, 2 };
    const auto input = noise (n, 41);

    // The delays cover whole and fractional values, the minimum of 1 and the region close to the
    // maximum of 300.
    for (float delay : { 1.0f, 1.25f, 2.0f, 7.5f, 123.456f, 297.0f, 298.99f })
    {
        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> reference;
        const auto size = vyxdsp::prepareDelayLine (reference, maximumDelay, spec);
        reference.setDelay (delay);

        ReverbLagrangeLine line;
        // The line gets the total size reported for the JUCE line, so both wrap over the same
        // length.
        line.allocate (size.totalSize);
        const auto tap = ReverbLagrangeLine::tapAt (delay);

        int mismatches = 0;
        for (int i = 0; i < n; ++i)
        {
            for (int c = 0; c < 2; ++c)
            {
                const float x = c == 0 ? input[(size_t) i] : -0.5f * input[(size_t) i];
                // Both lines are read before they are written, so a delay of 1 returns the
                // previous sample. The argument -1 tells JUCE to keep the delay set earlier, and
                // true makes it advance its read position.
                const float expected = reference.popSample (c, -1.0f, true);
                const float actual = line.read (c, tap);
                reference.pushSample (c, x);
                line.write (c, x);
                mismatches += actual != expected ? 1 : 0;
            }
            // advance comes once per sample frame, after both channels are written; calling it
            // inside the channel loop would put the two channels at different positions.
            line.advance();
        }
        EXPECT_EQ (mismatches, 0) << "delay " << delay;
    }
}

TEST (ReverbBlocks, TptFilterGivesTheFrameworkFiltersSamples)
{
    const auto input = noise (4000, 42);

    for (double rate : { 22050.0, 48000.0, 96000.0 })
        for (bool highPass : { false, true })
        {
            juce::dsp::StateVariableTPTFilter<float> reference;
            reference.setType (highPass ? juce::dsp::StateVariableTPTFilterType::highpass
                                        : juce::dsp::StateVariableTPTFilterType::lowpass);
            reference.prepare ({ rate, 512, 1 });
            reference.setResonance (0.707f);

            ReverbTptFilter filter;
            filter.setHighPass (highPass);
            filter.prepare (rate);
            filter.setResonance (0.707f);

            int mismatches = 0;
            for (size_t i = 0; i < input.size(); ++i)
            {
                // The cutoff changes every 1000 samples without clearing the filters, so the
                // stored state has to carry over identically. At 48 kHz the steps are 20, 4820,
                // 9620 and 14420 Hz, which stay below half the rate.
                if (i % 1000 == 0)
                {
                    const auto hz = (float) (20.0 + 0.4 * rate * (double) i / (double) input.size());
                    reference.setCutoffFrequency (hz);
                    filter.setCutoffFrequency (hz);
                }
                // Equality is exact, so the filter has to perform its operations in the same order
                // as JUCE's; an algebraically equal rearrangement could round differently.
                mismatches += filter.process (input[i]) != reference.processSample (0, input[i]) ? 1 : 0;
            }
            EXPECT_EQ (mismatches, 0) << rate << " Hz, " << (highPass ? "high-pass" : "low-pass");
        }
}

//==================================================================================================
// Real-time safety.

TEST (ReverbEngineRealtime, AudioThreadCallsDoNotAllocate)
{
    // The engine and the buffers are created before the probe starts, so their allocations are not
    // counted.
    RackReverbEngine engine;
    auto left = noise (2048, 9);
    auto right = noise (2048, 10);
    auto mono = noise (2048, 11);

    Params changed;
    changed.seed = 0.2f;
    changed.decay = 0.95f;
    changed.predelayMs = 80.0f;

    long long allocations = 0;
    {
        // The probe lives only inside these braces. The count is copied out before it ends, and
        // the assertion comes afterwards because GoogleTest may allocate itself.
        vyxtest::RealtimeProbe counter;
        for (int round = 0; round < 4; ++round)
        {
            if (RackReverbEngine::settingsDiffer (engine.getParams(), changed))
                engine.applyParams (changed);
            engine.processStereo (left.data(), right.data(), 2048);
            engine.processMono (mono.data(), 2048);
            engine.updateCoefficients();
            engine.reset();
            // The seed alternates between 0.2 and 0.8, so the record differs in each round and
            // applyParams, with its new line factors, runs each time instead of just once.
            changed.seed = 1.0f - changed.seed;
        }
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0);
}
