/*
 * Measures the gate, SNAP, ZERURIDI and ZOVEZ stages of an AmpChain one at a time, reaching them
 * through AmpChainTestAccess. A chain is first given its settings by prepare, then run feeds a
 * synthetic signal through one stage in blocks, overwriting the buffer in place. The result is
 * checked either sample by sample against a model recomputed in the test, or as the amplitude of a
 * sine that component extracts. That extraction is exact only over whole periods, so test
 * frequencies, sample rate and window lengths have to be changed together. Each test builds its
 * own chains, so no filter or envelope state passes between tests.
 */
#include "engine/EngineSettings.h"
#include "engine/chain/AmpChain.h"
#include "support/AmpChainTestAccess.h"
#include "engine/chain/FilterDesigns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
    using Stage = void (*) (AmpChain&, float*, int, const EngineSettings&);

    // The fixed rate turns the window lengths into whole sample counts: 0.1 s is 4800 samples,
    // which holds 10 periods of 100 Hz and 600 of 6 kHz.
    constexpr double fs = 48000.0;
    constexpr int block = 256;
    constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

    // Amplitude convention, 20 dB per factor of ten. Powers in the gate tests are squares of these
    // gains, so a sine of peak level L dB has a mean power 3 dB lower.
    float dbToGain (float dB) { return std::pow (10.0f, dB / 20.0f); }

    // Has to run before any stage is called: it sets rate, largest block and a single channel,
    // then applies the settings at the same rate.
    void prepare (AmpChain& chain, const EngineSettings& s)
    {
        chain.prepare ({ fs, (juce::uint32) block, 1 });
        chain.updateSettings (s, fs);
    }

    // The phase is computed from the sample index in double, not accumulated, so it does not drift
    // over long buffers.
    std::vector<float> sine (double hz, float amplitude, int numSamples, int offset = 0)
    {
        std::vector<float> v ((size_t) numSamples);
        for (int i = 0; i < numSamples; ++i)
            v[(size_t) i] = amplitude * (float) std::sin (twoPi * hz * (i + offset) / fs);
        return v;
    }

    // Processes x in place, so callers that need the input afterwards keep a copy. The last block
    // is cut to what remains: 24000 samples give 93 blocks of 256 and one of 192.
    void run (Stage stage, AmpChain& chain, std::vector<float>& x, const EngineSettings& s, int blockSize = block)
    {
        for (size_t start = 0; start < x.size(); start += (size_t) blockSize)
            stage (chain, x.data() + start, (int) std::min ((size_t) blockSize, x.size() - start), s);
    }

    /** Complex amplitude of harmonic h of f0 over the samples [from, end), a whole number of periods. */
    std::complex<double> component (const std::vector<float>& x, size_t from, double f0, int h)
    {
        // Correlates x with a rotating phasor. Over whole periods the other harmonics and any
        // constant offset sum to zero, and the factor 2/N turns the sum into the peak amplitude.
        // The phase counts from sample 0 of the buffer, not from the start of the window, which
        // shifts only the angle if two results share the same start.
        std::complex<double> sum;
        for (size_t i = from; i < x.size(); ++i)
            sum += (double) x[i] * std::polar (1.0, -twoPi * f0 * h * (double) i / fs);
        return sum * (2.0 / (double) (x.size() - from));
    }

    // Loads the design into the chain's own biquad type and reads the coefficients back, so the
    // expected curves contain the same rounding to stored precision as that type. The JUCE
    // constructor wants six values including a0, hence the 1.0f between the three numerator and
    // the two denominator coefficients.
    double magnitude (const BiquadDesign& d, double f)
    {
        vyxdsp::ChainBiquad filter;
        setBiquadCoefficients (filter, d);
        const auto& c = filter.c;
        return juce::dsp::IIR::Coefficients<float> (c[0], c[1], c[2], 1.0f, c[3], c[4]).getMagnitudeForFrequency (f, fs);
    }

    /** Small-signal gain of a stage at f: a -80 dB sine, settled, measured over its last 0.1 s. */
    double smallSignalGain (Stage stage, const EngineSettings& s, double f)
    {
        // A fresh chain for each frequency keeps the tail of one measurement out of the next.
        AmpChain chain;
        prepare (chain, s);
        // At 1e-4 a saturating curve such as tanh is practically linear, so the result can be
        // compared with a product of filter magnitudes.
        constexpr float amplitude = 1.0e-4f;
        auto x = sine (f, amplitude, (int) (fs * 0.5));
        run (stage, chain, x, s);
        return std::abs (component (x, x.size() - (size_t) (fs * 0.1), f, 1)) / amplitude;
    }

    // Ratio of the root-sum-square of harmonics 2 to 15 to the fundamental. The measured 0.2 s
    // hold 50 periods of 250 Hz, and the 15th harmonic, 3750 Hz, is far below half the sample
    // rate.
    double thd (Stage stage, const EngineSettings& s)
    {
        AmpChain chain;
        prepare (chain, s);
        constexpr double f0 = 250.0;
        auto x = sine (f0, 0.05f, (int) (fs * 0.4));
        run (stage, chain, x, s);
        const auto from = x.size() - (size_t) (fs * 0.2);
        double harmonics = 0.0;
        for (int h = 2; h <= 15; ++h)
            harmonics += std::norm (component (x, from, f0, h));
        return std::sqrt (harmonics) / std::abs (component (x, from, f0, 1));
    }

    EngineSettings gateSettings (float threshold)
    {
        EngineSettings s;
        s.gateThresholdDb = threshold;
        return s;
    }

    // Gives the gate the Stage signature: its accessor takes a bare threshold, so the value is
    // picked out of the settings here.
    void gateStage (AmpChain& c, float* x, int n, const EngineSettings& s)
    {
        AmpChainTestAccess::gate (c, x, n, s.gateThresholdDb);
    }
}

//==================================================================================================
// Noise gate

TEST (PedalInputGate, SettledGainByThresholdAndLevel)
{
    struct Row { float threshold, levelDb; bool open; };
    // The outcome is decided by power, not peak level. With a -40 dB threshold, a -50 dB sine has
    // a power of -53 dB and opens the gate, while a -70 dB sine at -73 dB lies under the close
    // level. In the row with a 3.5 dB sine the power is about 0.5 dB, just over the 0 dB needed.
    const Row rows[] = {
        { 0.0f, -120.0f, true },     // off
        { -0.1f, -120.0f, true },    // close power below the floor: never closes
        { -3.0f, -120.0f, true },
        { -40.0f, -50.0f, true },    // opens above -60 dB (power)
        { -40.0f, -70.0f, false },   // closes below -66 dB
        { -20.0f, -85.0f, false },
        { -100.0f, 3.5f, true },     // opens above 0 dB power
        { -100.0f, 0.0f, false },    // a full-scale sine (power -3 dB) never opens it
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.threshold << " dB threshold, " << row.levelDb << " dB sine");
        const auto s = gateSettings (row.threshold);
        AmpChain chain;
        prepare (chain, s);

        const auto amplitude = dbToGain (row.levelDb);
        auto x = sine (1000.0, amplitude, (int) (fs * 0.5));
        // The gate overwrites x, so the input is kept as the reference for the gain.
        const auto in = x;
        run (&gateStage, chain, x, s);

        // Only the last 0.1 s, 100 periods of 1 kHz, is measured, which leaves 0.4 s for the hold
        // and release to finish.
        const auto gain = std::abs (component (x, x.size() - 4800, 1000.0, 1)) / std::abs (component (in, in.size() - 4800, 1000.0, 1));
        if (row.open)
            EXPECT_NEAR (gain, 1.0, 1.0e-6);
        else
            EXPECT_LT (gain, 1.0e-3);
    }
}

// Runs the gate one sample per call so that gain and open state can be recorded after each sample,
// then predicts the closing sample with a separate power envelope and checks hold, release and
// reopening relative to it.
TEST (PedalInputGate, HoldReleaseAndAttackTimes)
{
    struct Row { bool crunch; double releaseSeconds; };

    for (const auto row : { Row { false, 0.050 }, Row { true, 0.025 } })
    {
        SCOPED_TRACE (row.crunch ? "CRUNCH" : "CLEAN");
        const float threshold = -40.0f;
        const auto s = gateSettings (threshold);
        AmpChain chain;
        prepare (chain, s);
        AmpChainTestAccess::setActiveChannel (chain, row.crunch);

        // A loud tone, then a quiet one far below the close power, then loud again.
        const int loud = (int) (fs * 0.3), quiet = (int) (fs * 1.5);
        auto x = sine (1000.0, 0.1f, loud + quiet + loud);
        for (int i = loud; i < loud + quiet; ++i)
            x[(size_t) i] *= 1.0e-3f;

        std::vector<float> gain (x.size());
        std::vector<bool> open (x.size());
        for (size_t i = 0; i < x.size(); ++i)
        {
            AmpChainTestAccess::gate (chain, &x[i], 1, threshold);
            gain[i] = AmpChainTestAccess::gateGain (chain);
            open[i] = AmpChainTestAccess::gateOpen (chain);
        }

        // Where the 10 ms power envelope of the input falls under the close power (-66 dB).
        const auto envCoeff = (float) std::exp (-1.0 / (0.01 * fs));
        // The close level is an amplitude squared to get a power: -66 dB gives about 2.5e-7.
        const auto closePower = std::pow (10.0f, -66.0f / 20.0f) * std::pow (10.0f, -66.0f / 20.0f);
        // The gate has already overwritten x, so the input is generated again, with the same
        // thousandfold drop in the quiet part applied below.
        const auto input = sine (1000.0, 0.1f, (int) x.size());
        float env = 0.0f;
        size_t below = 0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto v = (i >= (size_t) loud && i < (size_t) (loud + quiet)) ? input[i] * 1.0e-3f : input[i];
            // One-pole average of the squared input. The loud tone settles at 0.1 squared over 2,
            // or 0.005, and needs about 9.9 time constants to reach 2.5e-7, so the crossing comes
            // roughly 99 ms after the level drops.
            env = (1.0f - envCoeff) * v * v + envCoeff * env;
            // Zero stands for not found yet, so only the first crossing is kept; the assertion
            // after the loop stops the test if there was none.
            if (i > (size_t) loud && below == 0 && env < closePower)
                below = i;
        }
        ASSERT_GT (below, (size_t) loud);

        // 20 ms of hold at full gain, then the gate closes and the gain falls with the release.
        const auto hold = (size_t) std::lround (0.02 * fs);
        for (size_t i = (size_t) loud; i < below + hold; ++i)
            ASSERT_NEAR (gain[i], 1.0f, 1.0e-6f) << i;
        // The sample exactly at the end of the hold is not checked, which leaves one sample of
        // tolerance either side between the model and the gate.
        EXPECT_FALSE (open[below + hold + 1]);
        EXPECT_TRUE (open[below + hold - 1]);

        // One release time constant, 2400 samples for CLEAN and 1200 for CRUNCH, after which an
        // exponential fall from 1 has reached about 0.368.
        const auto tau = (size_t) (row.releaseSeconds * fs);
        EXPECT_NEAR (gain[below + hold + tau], std::exp (-1.0), 0.01);

        // A closed gate gives exact zeros, not a denormal tail.
        for (size_t i = (size_t) (loud + quiet) - 4800; i < (size_t) (loud + quiet); ++i)
            ASSERT_EQ (x[i], 0.0f) << i;

        // Reopening: full gain within half a millisecond of the envelope crossing -60 dB.
        size_t reopened = 0;
        for (size_t i = (size_t) (loud + quiet); i < x.size() && reopened == 0; ++i)
            if (open[i])
                reopened = i;
        // Guards the index used next, since zero would mean that the gate never opened again.
        ASSERT_GT (reopened, 0u);
        EXPECT_GT (gain[reopened + (size_t) (0.0005 * fs)], 0.99f);
    }
}

//==================================================================================================
// SNAP

TEST (PedalSnap, StaticCompressionCurve)
{
    struct Row { float sensitivity, snap, levelDb, outputDb, reductionDb; };
    // The rows fit a threshold of -10 dB minus 3 dB per unit of sensitivity, lowered by up to 6 dB
    // more as snap goes from 50 to 100. Sensitivity 5 with snap 75 gives -10 - 15 - 3 = -28 dB.
    // Above it the ratio is 6:1, so 5/6 of the excess is removed: 6 dB over costs 5 dB.
    const Row rows[] = {
        { 0.0f, 50.0f, -20.0f, 0.0f, 0.0f },     // below -10 dB: untouched
        { 0.0f, 50.0f, 2.0f, 0.0f, -10.0f },     // 12 dB over: 10 dB less
        { 10.0f, 100.0f, -34.0f, 0.0f, -10.0f }, // threshold -46 dB
        { 5.0f, 50.0f, -13.0f, 3.0f, -10.0f },   // threshold -25 dB
        { 5.0f, 75.0f, -40.0f, -6.0f, 0.0f },    // threshold -28 dB
        { 5.0f, 50.0f, -19.0f, 0.0f, -5.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "S " << row.sensitivity << " snap " << row.snap << " level " << row.levelDb);
        EngineSettings s;
        s.snapSensitivity = row.sensitivity;
        s.snapSnap = row.snap;
        s.snapOutputDb = row.outputDb;

        AmpChain chain;
        prepare (chain, s);
        const auto level = dbToGain (row.levelDb);
        // A constant input lets a peak envelope settle on the level itself, without ripple, so the
        // last sample shows the static curve.
        std::vector<float> x ((size_t) (fs * 1.5), level);
        run (&AmpChainTestAccess::snap, chain, x, s);

        const auto makeupDb = 9.0f * row.sensitivity / 10.0f + 3.0f;
        // For the 2 dB row the gain is -10 + 3 + 0 - 2 = -9 dB, which puts the level at -7 dB or
        // 0.447; times 1.8 and through tanh that is about 0.67. The tolerance is relative, 0.1
        // percent of this value.
        const auto expected = std::tanh (1.8f * level * dbToGain (row.reductionDb + makeupDb + row.outputDb - 2.0f));
        EXPECT_NEAR (x.back(), expected, 1.0e-3f * expected);
    }
}

// Steps the input from 1e-4 to 0.5 and back, 1.5 s each, and compares the output with a
// double-precision envelope model at one point after each edge.
TEST (PedalSnap, AttackAndReleaseFollowTheSnapKnob)
{
    struct Row { float snap, attackMs, releaseMs; };

    for (const auto row : { Row { 0.0f, 1.0f, 30.0f }, Row { 50.0f, 3.0f, 180.0f }, Row { 100.0f, 40.0f, 500.0f } })
    {
        SCOPED_TRACE (row.snap);
        EngineSettings s;
        s.snapSensitivity = 10.0f;   // threshold -40 dB, or lower above snap 50
        s.snapSnap = row.snap;
        AmpChain chain;
        prepare (chain, s);

        const int stepLength = (int) (fs * 1.5);
        std::vector<float> x ((size_t) (3 * stepLength), 1.0e-4f);
        for (int i = stepLength; i < 2 * stepLength; ++i)
            x[(size_t) i] = 0.5f;
        auto out = x;
        run (&AmpChainTestAccess::snap, chain, out, s);

        // Peak envelope with the ballistics coefficients, and the 6:1 gain it gives.
        auto threshold = -40.0f - (row.snap > 50.0f ? 6.0f * (row.snap - 50.0f) / 50.0f : 0.0f);
        // With this coefficient the nominal time is not one time constant but 2 pi of them. At 1
        // ms the factor is exp(-0.131) per sample, and after 48 samples only about 0.2 percent of
        // the step remains.
        const auto attack = std::exp (-twoPi * 1000.0 / (fs * row.attackMs));
        const auto release = std::exp (-twoPi * 1000.0 / (fs * row.releaseMs));
        // Sensitivity 10 gives 9 + 3 - 2 = 10 dB. No output term is added, so this counts on the
        // default snapOutputDb being 0 dB.
        const auto makeup = dbToGain (9.0f + 3.0f - 2.0f);

        double env = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double v = x[i];
            // Attack applies while the input is above the envelope and release otherwise, so the
            // model must run over every sample even though only two are compared.
            env = v + (v > env ? attack : release) * (env - v);

            // The probes sit one nominal attack time after the rise and one nominal release time
            // after the fall. At the second the envelope is down to about 0.001, or -60 dB, which
            // is under the threshold, so the expected gain is back at 1.
            const bool probe = i == (size_t) stepLength + (size_t) (row.attackMs * 1.0e-3 * fs)
                            || i == (size_t) (2 * stepLength) + (size_t) (row.releaseMs * 1.0e-3 * fs);
            if (! probe)
                continue;

            const auto over = 20.0 * std::log10 (env + 1.0e-9) - threshold;
            // The exponent factor is 1/6 - 1, the 6:1 slope. At snap 0 the first probe is about 34
            // dB over, which gives some 28 dB of reduction.
            const auto g = over > 0.0 ? std::pow (10.0, -0.8333333 * over / 20.0) : 1.0;
            const auto expected = std::tanh (1.8 * v * g * makeup);
            EXPECT_NEAR (out[i], expected, 2.0e-3 * std::abs (expected)) << i;
        }
    }
}

//==================================================================================================
// ZERURIDI and ZOVEZ

TEST (PedalDrive, SmallSignalToneResponse)
{
    // Pairs a set of knob positions with the linear response they should give. The lambdas capture
    // nothing, which is what allows them to be stored as plain function pointers.
    struct Row
    {
        const char* name;
        Stage stage;
        void (*configure) (EngineSettings&);
        double (*expected) (double f);
    };

    const Row rows[] = {
        { "ZERURIDI tone 0, bite 0", &AmpChainTestAccess::zeruridi,
          [] (EngineSettings& s) { s.zeruridiDrive = 0.0f; s.zeruridiTone = 0.0f; s.zeruridiBite = 0.0f; },
          [] (double f) {
              // The constants make 5 + 6 - 10 = about +1 dB of flat gain, multiplied by the
              // magnitudes of the filters in series. The level knob is left at its default here,
              // which this product takes as 0 dB.
              return dbToGain (5.0f) * 2.0 * dbToGain (-10.0f) * magnitude (vyxdsp::FilterDesigns::highPass (fs, 250.0f, 0.7f), f)
                   * magnitude (vyxdsp::FilterDesigns::peak (fs, 1200.0f, 0.8f, 1.5f), f) * magnitude (vyxdsp::FilterDesigns::lowPass (fs, 4000.0f, 0.7f), f)
                   * magnitude (vyxdsp::FilterDesigns::lowPass (fs, 400.0f, 0.7f), f);
          } },
        { "ZERURIDI tone 10, bite 10, level +6", &AmpChainTestAccess::zeruridi,
          [] (EngineSettings& s) { s.zeruridiDrive = 0.0f; s.zeruridiTone = 10.0f; s.zeruridiBite = 10.0f; s.zeruridiLevelDb = 6.0f; },
          [] (double f) {
              // The -4 dB is the -10 dB of the previous row raised by the +6 dB level. Full tone
              // moves the last low pass from 400 to 4000 Hz, and full bite adds a peak at 2300 Hz.
              return dbToGain (5.0f) * 2.0 * dbToGain (-4.0f) * magnitude (vyxdsp::FilterDesigns::highPass (fs, 250.0f, 0.7f), f)
                   * magnitude (vyxdsp::FilterDesigns::peak (fs, 1200.0f, 0.8f, 1.5f), f) * magnitude (vyxdsp::FilterDesigns::lowPass (fs, 4000.0f, 0.7f), f)
                   * magnitude (vyxdsp::FilterDesigns::lowPass (fs, 4000.0f, 1.2f), f) * magnitude (vyxdsp::FilterDesigns::peak (fs, 2300.0f, 0.7f, 12.0f), f);
          } },
        { "ZOVEZ mode false, drive 0", &AmpChainTestAccess::zovez,
          [] (EngineSettings& s) { s.zovezDrive = 0.0f; s.zovezType = false; },
          [] (double f) {
              // The leading constant equals -5 dB.
              return 0.5623413 * magnitude (vyxdsp::FilterDesigns::highPass (fs, 15.0f, 1.0f), f)
                   * magnitude (vyxdsp::FilterDesigns::peak (fs, 45.0f, 0.1f, 5.0f), f);
          } },
        { "ZOVEZ mode true, drive 0, level -3", &AmpChainTestAccess::zovez,
          [] (EngineSettings& s) { s.zovezDrive = 0.0f; s.zovezType = true; s.zovezLevelDb = -3.0f; },
          [] (double f) {
              // The leading constant equals +0.5 dB, with the -3 dB level multiplied on top.
              return 1.0592537 * dbToGain (-3.0f) * magnitude (vyxdsp::FilterDesigns::peak (fs, 1500.0f, 0.707f, 2.0f), f)
                   * magnitude (vyxdsp::FilterDesigns::peak (fs, 5000.0f, 0.707f, 2.0f), f);
          } },
    };

    for (const auto& row : rows)
    {
        EngineSettings s;
        row.configure (s);

        for (double f : { 100.0, 500.0, 1500.0, 3000.0, 6000.0 })
        {
            const auto expected = row.expected (f);
            // Comparing in decibels makes the tolerance relative: 0.05 dB is about 0.6 percent at
            // any gain.
            EXPECT_NEAR (20.0 * std::log10 (smallSignalGain (row.stage, s, f)), 20.0 * std::log10 (expected), 0.05)
                << row.name << " at " << f << " Hz";
        }
    }
}

TEST (PedalDrive, HarmonicsRiseWithDrive)
{
    struct Row { const char* name; Stage stage; void (*drive) (EngineSettings&, float); };
    const Row rows[] = {
        { "ZERURIDI", &AmpChainTestAccess::zeruridi, [] (EngineSettings& s, float d) { s.zeruridiDrive = d; } },
        { "ZOVEZ false", &AmpChainTestAccess::zovez, [] (EngineSettings& s, float d) { s.zovezDrive = d; s.zovezType = false; } },
        { "ZOVEZ true", &AmpChainTestAccess::zovez, [] (EngineSettings& s, float d) { s.zovezDrive = d; s.zovezType = true; } },
    };

    for (const auto& row : rows)
    {
        // A negative start lets the first drive setting pass whatever its distortion; from then on
        // each step must exceed the one before by a fifth.
        double previous = -1.0;
        for (float drive : { 0.0f, 2.0f, 5.0f, 10.0f })
        {
            EngineSettings s;
            row.drive (s, drive);
            const auto distortion = thd (row.stage, s);
            EXPECT_GT (distortion, previous * 1.2) << row.name << " drive " << drive;
            previous = distortion;
        }
        // Also requires more than 5 percent at full drive, so a rise among tiny values is not
        // enough.
        EXPECT_GT (previous, 0.05) << row.name;
    }
}

// Rebuilds the crossfade from two reference pedals and compares the switching pedal with that mix
// sample by sample, then checks that the switch adds no jump.
TEST (PedalZovez, ModeChangeCrossfadesOver30Milliseconds)
{
    // 1440 samples at this rate.
    const int fadeSteps = (int) std::floor (0.030 * fs);
    EngineSettings modeFalse;
    modeFalse.zovezDrive = 3.0f;
    auto modeTrue = modeFalse;
    modeTrue.zovezType = true;

    const int before = (int) (fs * 0.2), after = (int) (fs * 0.1);
    const auto input = sine (200.0, 0.3f, before + after);

    // The switching pedal, one that stays in mode false, and one that enters mode true at the
    // switch with cleared state (as the switching one does).
    AmpChain switching, stays, enters;
    prepare (switching, modeFalse);
    prepare (stays, modeFalse);
    prepare (enters, modeTrue);

    // Silence gives any mode change of this pedal time to finish before the signal arrives, and
    // the exact zeros show that no residue is left in its output.
    std::vector<float> warm ((size_t) (fs * 0.1), 0.0f);
    run (&AmpChainTestAccess::zovez, enters, warm, modeTrue);
    for (auto v : warm)
        ASSERT_EQ (v, 0.0f);

    std::vector<float> head (input.begin(), input.begin() + before);
    auto headStays = head;
    run (&AmpChainTestAccess::zovez, switching, head, modeFalse);
    run (&AmpChainTestAccess::zovez, stays, headStays, modeFalse);

    std::vector<float> a (input.begin() + before, input.end());
    auto b = a, c = a;
    run (&AmpChainTestAccess::zovez, switching, a, modeTrue);
    run (&AmpChainTestAccess::zovez, stays, b, modeFalse);
    run (&AmpChainTestAccess::zovez, enters, c, modeTrue);

    // The 0.1 s after the switch is longer than the 30 ms fade, so the fade must have ended by
    // now.
    EXPECT_FALSE (AmpChainTestAccess::zovezFading (switching));

    float maxStep = 0.0f, refStep = 0.0f;
    for (size_t k = 0; k < a.size(); ++k)
    {
        // The fade is linear and already moves on the first sample after the switch: f is 1/1440
        // at k = 0, one half at k = 719, and exactly 1 from k = 1439 on.
        const auto f = k < (size_t) fadeSteps ? (float) (k + 1) / (float) fadeSteps : 1.0f;
        ASSERT_NEAR (a[k], b[k] + f * (c[k] - b[k]), 1.0e-5f) << k;

        if (k > 0)
        {
            maxStep = std::max (maxStep, std::abs (a[k] - a[k - 1]));
            refStep = std::max ({ refStep, std::abs (b[k] - b[k - 1]), std::abs (c[k] - c[k - 1]) });
        }
    }
    // A click would show as a sample-to-sample step larger than either steady mode makes, so only
    // 5 percent above the larger of the two is allowed.
    EXPECT_LE (maxStep, refStep * 1.05f);
    // Before the switch both pedals had identical settings and input, so their outputs must match
    // bit for bit; otherwise the stay-behind pedal would be no valid reference for the fade.
    EXPECT_EQ (head, headStays);
}

//==================================================================================================
// Rounding: a pedal whose low filters kept float states turned the rounding of those states into
// noise at about -53 dB under a guitar signal. A one-unit nudge of every input sample shows it: the
// output moves by no more than the nudge, amplified by the pedal's own gain.
TEST (PedalRounding, AOneUnitNudgeOfTheInputBarelyMovesTheOutput)
{
    struct Row { const char* name; Stage stage; bool zovezType; };
    const Row rows[] = { { "ZERURIDI", &AmpChainTestAccess::zeruridi, false },
                         { "ZOVEZ mode false", &AmpChainTestAccess::zovez, false },
                         { "ZOVEZ mode true", &AmpChainTestAccess::zovez, true } };

    const int numSamples = (int) fs;
    std::vector<float> input ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = (double) (i % 12000) / fs;   // a plucked chord every quarter second
        // The peaks add up to at most 0.3 * 2.1 = 0.63, so every sample stays below 1 and the
        // nudge towards 1.0f always goes upwards. Near 0.3 one unit is about 3e-8.
        input[(size_t) i] = (float) (0.3 * std::exp (-6.0 * t)
                                     * (std::sin (twoPi * 82.41 * t) + 0.7 * std::sin (twoPi * 123.5 * t)
                                        + 0.4 * std::sin (twoPi * 329.6 * t)));
    }
    auto nudged = input;
    for (auto& v : nudged)
        v = std::nextafter (v, 1.0f);

    for (const auto& row : rows)
    {
        EngineSettings s;
        s.zeruridiDrive = 6.0f;
        s.zovezDrive = 6.0f;
        s.zovezType = row.zovezType;

        // Two chains with equal settings, so the nudge is the only difference between the runs.
        AmpChain a, b;
        prepare (a, s);
        prepare (b, s);
        auto x = input, y = nudged;
        run (row.stage, a, x, s);
        run (row.stage, b, y, s);

        double signal = 0.0, difference = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            signal += (double) x[i] * x[i];
            // Summed in double, since the differences are near the resolution of float.
            difference += ((double) x[i] - y[i]) * ((double) x[i] - y[i]);
        }
        // An energy ratio, hence the factor 10: -100 dB means the difference is 1e-5 of the signal
        // in RMS terms. Identical outputs give minus infinity, which also passes.
        const auto db = 10.0 * std::log10 (difference / signal);
        std::cout << row.name << ": output moved by " << db << " dB" << std::endl;
        EXPECT_LT (db, -100.0) << row.name;
    }
}
