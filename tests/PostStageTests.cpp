/*
 * Checks the cabinet equaliser and the unmud stage by feeding them signals and comparing the
 * results with numbers worked out independently. For the equaliser, a rig owns the atomic control
 * cells, runs silence until the designs have followed them, and then evaluates the designed
 * coefficients as a frequency response. Both stages must pass audio bit for bit while off, and
 * switching the equaliser on must lead to the full boost. The unmud tests cover its static curve,
 * the linking of two channels, the idle state and recovery from a NaN sample.
 */
#include <gtest/gtest.h>

#include "engine/post/CabEq.h"
#include "engine/post/UnmudProcessor.h"

#include <cmath>
#include <complex>

namespace
{
    // Evaluates a second-order section on the unit circle. The coefficients are ordered b0, b1,
    // b2, a1, a2 with a0 taken as 1, and z here stands for the one-sample delay, hence the
    // negative angle.
    double magnitudeDb (const std::array<float, 5>& c, double hz, double fs)
    {
        const std::complex<double> z = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * hz / fs);
        const auto num = (double) c[0] + (double) c[1] * z + (double) c[2] * z * z;
        const auto den = 1.0 + (double) c[3] * z + (double) c[4] * z * z;
        return 20.0 * std::log10 (std::abs (num / den));
    }

    // The cells hold pointers to the atomics of this same object, so a rig has to stay where it
    // was built. The atomics are declared before the equaliser and so outlive it.
    struct EqRig
    {
        std::atomic<float> hpf { 80.0f }, lpf { 9000.0f };
        std::array<std::atomic<float>, 8> bands;
        std::atomic<bool> changed { false };
        CabEq eq;
        CabEq::Cells cells;

        EqRig()
        {
            for (auto& b : bands)
                b = 0.0f;
            cells.hpf = &hpf;
            cells.lpf = &lpf;
            for (size_t i = 0; i < 8; ++i)
                cells.bands[i] = &bands[i];
        }

        void prepare (double fs, bool enabled) { eq.prepare (fs, cells, changed, enabled); }

        // Runs a little over 50 ms of silence so that the designs can catch up with the cells. At
        // 48000 Hz that is 37 + 2 = 39 blocks of 64 samples.
        void settle (double fs)
        {
            juce::AudioBuffer<float> b (2, 64);
            for (int i = 0; i < (int) (fs * 0.05 / 64) + 2; ++i)
            {
                b.clear();
                eq.processStereo (64, b);
            }
        }
    };
}

TEST (CabEq, DesignsMatchTheirFormulas)
{
    // The expected Q depends on both band and gain: band 4 has 0.78 at +12 dB but 0.925 at -6 dB.
    struct Case { int band; float gainDb; double fs; float expectedQ; };
    const Case cases[] = {
        { 4, 12.0f, 48000.0, 0.78f }, { 4, -6.0f, 48000.0, 0.925f }, { 0, 12.0f, 44100.0, 0.60f },
        { 0, -12.0f, 44100.0, 0.90f }, { 7, 6.0f, 96000.0, 0.65f }, { 2, 0.0f, 48000.0, 0.707f },
    };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (CabEq::bandQ (c.band, c.gainDb), c.expectedQ, 1e-4) << c.band << " " << c.gainDb;

        EqRig rig;
        rig.prepare (c.fs, true);
        // Written after prepare, so the running equaliser has to pick the new gain up from its
        // cell.
        rig.bands[(size_t) c.band] = c.gainDb;
        rig.settle (c.fs);
        // Slots 0 and 1 are the high-pass and the low-pass, so band 4 sits in slot 6.
        const auto& coeffs = rig.eq.getSlotCoefficients (c.band + 2);
        EXPECT_NEAR (magnitudeDb (coeffs, CabEq::bandCentres[(size_t) c.band], c.fs), c.gainDb, 0.03);
        EXPECT_FLOAT_EQ (rig.eq.getDesignedBandDb (c.band), c.gainDb);
    }
}

TEST (CabEq, FilterCornersAndClamps)
{
    struct Case { double fs; float lpf; double expectedCorner; float hpf; };
    // The expected low-pass corners fit the lesser of 18000 Hz and 0.45 fs. At 44100 Hz the second
    // would be 19845, so 18000 wins; at 32000 Hz it is 14400.
    const Case cases[] = {
        { 44100.0, 20000.0f, 18000.0, 80.0f }, { 32000.0, 20000.0f, 14400.0, 200.0f },
        { 48000.0, 9000.0f, 9000.0, 20.0f }, { 48000.0, 1000.0f, 1000.0, 400.0f },
    };

    for (const auto& c : cases)
    {
        EqRig rig;
        rig.hpf = c.hpf;
        rig.lpf = c.lpf;
        rig.prepare (c.fs, true);
        rig.settle (c.fs);
        // A Butterworth-like section with Q 0.707 is about 3 dB down at its corner.
        EXPECT_NEAR (magnitudeDb (rig.eq.getSlotCoefficients (1), c.expectedCorner, c.fs), -3.01, 0.05) << c.fs << " " << c.lpf;
        EXPECT_NEAR (magnitudeDb (rig.eq.getSlotCoefficients (0), c.hpf, c.fs), -3.01, 0.05) << c.hpf;
        // This reports the requested frequency, not the limited corner: 20000 in the first row,
        // where the corner is 18000.
        EXPECT_FLOAT_EQ (rig.eq.getDesignedLowPass(), c.lpf);
    }
}

TEST (CabEq, OffIsBitExactAndSwitchingOnCrossfades)
{
    const double fs = 48000.0;
    EqRig rig;
    // A strong boost is set although the stage is off, so any processing that leaked through would
    // change the samples.
    rig.bands[3] = 12.0f;
    rig.prepare (fs, false);

    juce::AudioBuffer<float> buffer (2, 130), scratch (2, 130);
    juce::Random rng (7);
    for (int block = 0; block < 20; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 130; ++i)
                buffer.setSample (ch, i, rng.nextFloat() - 0.5f);
        juce::AudioBuffer<float> copy (buffer);
        rig.eq.processStage (buffer, 130, 2, scratch);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 130; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), copy.getSample (ch, i));
    }

    // On: the wet share rises linearly over floor(0.023 fs) samples.
    rig.eq.setEnabled (true);
    // About 1104 samples at 48000 Hz. The loop below stops at 1430, the first multiple of 130 that
    // reaches the ramp plus 200.
    const int rampLength = (int) std::floor (0.023 * fs);
    int processed = 0;
    while (processed < rampLength + 200)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.clear (ch, 0, 130);
        rig.eq.processStage (buffer, 130, 2, scratch);
        processed += 130;
    }
    // A steady band boost is now fully heard: a sine at the band centre comes out louder.
    const float hz = CabEq::bandCentres[3];
    float peak = 0.0f;
    for (int block = 0; block < 40; ++block)
    {
        for (int i = 0; i < 130; ++i)
        {
            // The phase counts on from the samples already processed, so the sine has no jump
            // between blocks that would disturb the peak.
            const float s = 0.1f * std::sin (2.0f * juce::MathConstants<float>::pi * hz * (float) (processed + i) / (float) fs);
            buffer.setSample (0, i, s);
            buffer.setSample (1, i, s);
        }
        processed += 130;
        rig.eq.processStage (buffer, 130, 2, scratch);
        // The first 31 blocks, 4030 samples, let the filter ring in. Only the last nine are
        // measured.
        if (block > 30)
            peak = std::max (peak, buffer.getMagnitude (0, 0, 130));
    }
    EXPECT_NEAR (juce::Decibels::gainToDecibels (peak / 0.1f), 12.0f, 0.5f);
}

TEST (Unmud, StaticLaw)
{
    struct Case { float aboveDb; float depth; float expected; };
    // With t the level above threshold, the rows fit a cut of 0.75 t with a soft knee 6 dB wide,
    // limited to the depth. 12 gives 9, and 32 gives exactly 24, where the limit begins. Inside
    // the knee the cut is 0.75 (t + 3)^2 / 12, so 0 gives 0.5625 and -3 gives 0.
    const Case cases[] = {
        { 12.0f, 24.0f, 9.0f }, { 30.0f, 24.0f, 22.5f }, { 32.0f, 24.0f, 24.0f }, { 40.0f, 24.0f, 24.0f },
        { 0.0f, 24.0f, 0.5625f }, { -3.0f, 24.0f, 0.0f }, { -10.0f, 24.0f, 0.0f }, { 12.0f, 6.0f, 6.0f }, { 12.0f, 0.0f, 0.0f },
    };
    const float threshold = -20.0f;
    for (const auto& c : cases)
    {
        const float level = juce::Decibels::decibelsToGain (threshold + c.aboveDb);
        EXPECT_NEAR (UnmudProcessor::targetReductionDb (level, threshold, 6.0f, c.depth), c.expected, 1e-3) << c.aboveDb;
    }
    // Silence has no finite level in decibels, so it must still come out as exactly no cut.
    EXPECT_EQ (UnmudProcessor::targetReductionDb (0.0f, threshold, 6.0f, 24.0f), 0.0f);
}

TEST (Unmud, OffIdlesBitExactAndLinkingCutsBothChannels)
{
    const double fs = 48000.0;
    // Feeds a 120 Hz sine at separate left and right amplitudes. The phase runs on across the
    // blocks of one call; 200 blocks are a little over a second.
    auto run = [&] (UnmudProcessor& u, float leftAmp, float rightAmp, int blocks, juce::AudioBuffer<float>* last)
    {
        juce::AudioBuffer<float> b (2, 256);
        for (int blk = 0; blk < blocks; ++blk)
        {
            for (int i = 0; i < 256; ++i)
            {
                const float s = std::sin (2.0f * juce::MathConstants<float>::pi * 120.0f * (float) (blk * 256 + i) / (float) fs);
                b.setSample (0, i, leftAmp * s);
                b.setSample (1, i, rightAmp * s);
            }
            u.process (b);
        }
        if (last != nullptr)
            *last = b;
    };

    UnmudProcessor linked;
    linked.prepare (2, fs);
    linked.params.thresholdDb = -30.0f;
    linked.params.stereoLink = 1.0f;
    linked.setParameters();
    run (linked, 0.5f, 0.001f, 200, nullptr);
    EXPECT_GT (linked.getCurrentCutDb (0), 10.0f);
    // The right channel is at about -60 dB, far below the -30 dB threshold, so its cut can only
    // come from the left one through the link.
    EXPECT_NEAR (linked.getCurrentCutDb (1), linked.getCurrentCutDb (0), 0.01f);
    EXPECT_LT (linked.reductionMeterDb, -10.0f);

    UnmudProcessor independent;
    independent.prepare (2, fs);
    independent.params.thresholdDb = -30.0f;
    independent.params.stereoLink = 0.0f;
    independent.setParameters();
    run (independent, 0.5f, 0.001f, 200, nullptr);
    EXPECT_GT (independent.getCurrentCutDb (0), 10.0f);
    EXPECT_LT (independent.getCurrentCutDb (1), 0.01f);

    // Switched off, the depth ramps away and the instance goes idle: audio passes untouched.
    linked.params.enabled = 0.0f;
    // setParameters is not called after the switch, so process alone has to notice it. The 50
    // blocks give it about 0.27 s to reach idle.
    run (linked, 0.5f, 0.001f, 50, nullptr);
    EXPECT_FALSE (linked.isActive());
    juce::AudioBuffer<float> in (2, 256);
    for (int i = 0; i < 256; ++i)
    {
        in.setSample (0, i, 0.3f * std::sin ((float) i));
        in.setSample (1, i, -0.2f * std::cos ((float) i));
    }
    juce::AudioBuffer<float> out (in);
    linked.process (out);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i));
    // The meter's idle reading, which replaces the negative cut shown while working.
    EXPECT_EQ (linked.reductionMeterDb, -1000.0f);
}

TEST (Unmud, RecoversFromNonFiniteInput)
{
    UnmudProcessor u;
    u.prepare (1, 48000.0);
    u.setParameters();
    juce::AudioBuffer<float> b (1, 64);
    b.clear();
    // One NaN is enough: in a recursive filter or envelope it would feed back into the state and
    // spoil later output.
    b.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
    u.process (b);
    for (int blk = 0; blk < 20; ++blk)
    {
        for (int i = 0; i < 64; ++i)
            b.setSample (0, i, 0.1f * std::sin (0.05f * (float) (blk * 64 + i)));
        u.process (b);
    }
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE (std::isfinite (b.getSample (0, i)));
}
