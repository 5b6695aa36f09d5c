/*
 * Pins the numeric results of sample clamping, input guarding, limiting, muting and peak metering
 * on small float buffers. The functions work in place, so a buffer has to be refilled before a
 * fresh signal goes through it. The limiter and the mute also carry state between calls: prepare
 * sets the sample rate and the starting state, and later process calls continue a fade or a gain
 * recovery from there.
 */
#include <gtest/gtest.h>

#include "engine/post/OutputStage.h"

#include <cmath>
#include <limits>

using namespace vyxdsp::out;

TEST (OutputStage, ClampTable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Finite values up to and including 32 in magnitude are limited to 4, while larger ones,
    // infinities and NaN become 0: 32 gives 4, but 40 gives silence. The tiny last value must pass
    // unchanged.
    const std::pair<float, float> cases[] = {
        { 0.5f, 0.5f }, { -0.5f, -0.5f }, { 10.0f, 4.0f }, { -10.0f, -4.0f }, { 32.0f, 4.0f }, { 40.0f, 0.0f },
        { -33.0f, 0.0f }, { nan, 0.0f }, { inf, 0.0f }, { -inf, 0.0f }, { 1.0e-30f, 1.0e-30f },
    };
    juce::AudioBuffer<float> b (2, (int) std::size (cases));
    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        b.setSample (0, i, cases[i].first);
        b.setSample (1, i, cases[i].first);
    }
    clampBlock (b, 2, b.getNumSamples());
    for (int i = 0; i < (int) std::size (cases); ++i)
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (b.getSample (ch, i), cases[i].second) << i;
}

TEST (OutputStage, InputGuardTableAndItsPeak)
{
    // Eleven samples: the four-wide runs and the single tail both see every kind of value.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float big = std::numeric_limits<float>::max();
    // Unlike clampBlock, the guard holds a large finite sample at 32, even the largest float; NaN
    // and the infinities become 0.
    const std::pair<float, float> cases[] = {
        { 0.5f, 0.5f }, { -0.0f, -0.0f }, { 40.0f, 32.0f }, { -40.0f, -32.0f }, { big, 32.0f }, { -big, -32.0f },
        { nan, 0.0f }, { inf, 0.0f }, { -inf, 0.0f }, { 1.0e-40f, 1.0e-40f }, { -31.5f, -31.5f },
    };
    const int n = (int) std::size (cases);

    for (const int start : { 0, n - 1 })   // the loudest sample inside a run, then in the tail
    {
        juce::AudioBuffer<float> b (2, n);
        for (int i = 0; i < n; ++i)
        {
            // The offset rotates the table so that rows land on other sample positions: with start
            // 10, sample 0 takes row 10 and sample 1 takes row 0.
            b.setSample (0, i, cases[(size_t) ((i + start) % n)].first);
            b.setSample (1, i, 0.25f * (float) i);
        }
        const float peak = clampInput (b, 1, n);
        EXPECT_EQ (peak, 32.0f);
        for (int i = 0; i < n; ++i)
        {
            const auto expected = cases[(size_t) ((i + start) % n)].second;
            EXPECT_EQ (b.getSample (0, i), expected) << i;
            // Negative zero compares equal to zero, so the sign needs its own check.
            EXPECT_EQ (std::signbit (b.getSample (0, i)), std::signbit (expected)) << i;
            EXPECT_EQ (b.getSample (1, i), 0.25f * (float) i) << "a channel past the guarded ones is left alone";
        }
    }

    // The NaN must neither become the peak nor discard the 0.7 found before it.
    const float withNan[] = { 0.1f, -0.7f, nan, 0.3f, 0.2f, -0.6f };
    EXPECT_EQ (peakMagnitude (withNan, 6), 0.7f);
    EXPECT_EQ (peakMagnitude (withNan, 0), 0.0f);
}

TEST (OutputStage, LimiterHoldsTheThreshold)
{
    const double fs = 48000.0;
    juce::AudioBuffer<float> scratch (2, 512);

    // Constant 10 clamps to 4, which the limiter brings to exactly the threshold.
    {
        SafeModeLimiter lim;
        // Passing true starts the limiter already switched on, so no crossfade delays it and the
        // check can begin at sample 0.
        lim.prepare (fs, 2, true);
        juce::AudioBuffer<float> b (2, 512);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), 10.0f, 512);
        clampBlock (b, 2, 512);
        lim.process (b, 2, 512, true, scratch);
        for (int i = 0; i < 512; ++i)
            ASSERT_FLOAT_EQ (b.getSample (0, i), SafeModeLimiter::threshold);
    }

    // A full-scale sine never passes the threshold, and the gain recovers towards 1 between peaks.
    {
        SafeModeLimiter lim;
        lim.prepare (fs, 2, true);
        juce::AudioBuffer<float> b (2, 512);
        float worst = 0.0f;
        for (int blk = 0; blk < 100; ++blk)
        {
            for (int i = 0; i < 512; ++i)
            {
                const float s = 1.3f * std::sin (2.0f * juce::MathConstants<float>::pi * 110.0f * (float) (blk * 512 + i) / (float) fs);
                b.setSample (0, i, s);
                b.setSample (1, i, -s);
            }
            lim.process (b, 2, 512, true, scratch);
            worst = std::max (worst, b.getMagnitude (0, 512));
        }
        EXPECT_LE (worst, std::nextafter (SafeModeLimiter::threshold, 2.0f));   // T / a * a may round up one step
        EXPECT_GT (worst, 0.99f);

        // Quiet signal afterwards: the release follows a 150 ms time constant.
        for (int blk = 0; blk < 14; ++blk)   // 7168 samples = 149 ms
        {
            b.clear();
            lim.process (b, 2, 512, true, scratch);
        }
        // The sine stops about 117.33 cycles in, a twelfth of a cycle past a peak, so the gain
        // starts close to g0. The exponent is 7168 / 7200, which leaves about 37 % of the missing
        // gain still to recover.
        const float g0 = SafeModeLimiter::threshold / 1.3f;
        const float expected = 1.0f - (1.0f - g0) * std::exp (-7168.0f / (0.15f * (float) fs));
        EXPECT_NEAR (lim.getChannelGain (0), expected, 0.02f);
    }
}

TEST (OutputStage, LimiterSwitchCrossfadesLinearly)
{
    const double fs = 48000.0;
    const int ramp = (int) std::floor (0.023 * fs);
    SafeModeLimiter lim;
    lim.prepare (fs, 2, false);
    juce::AudioBuffer<float> scratch (2, ramp + 10), b (2, ramp + 10);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), 2.0f, ramp + 10);
    lim.process (b, 2, ramp + 10, true, scratch);

    // Dry 2.0, limited T: the output walks linearly between them.
    const float limited = SafeModeLimiter::threshold;
    for (int i : { 0, ramp / 4, ramp / 2, ramp - 1 })
    {
        // The weight is stepped before it is used: with a ramp of 1104 samples, sample 0 already
        // has 1/1104 and sample 1103 has exactly 1.
        const float g = (float) (i + 1) / (float) ramp;
        EXPECT_NEAR (b.getSample (0, i), 2.0f + (limited - 2.0f) * g, 1e-4f) << i;
    }
    EXPECT_FLOAT_EQ (b.getSample (1, ramp + 5), limited);
}

TEST (OutputStage, TunerMuteFadesToExactSilenceAndBack)
{
    const double fs = 48000.0;
    const int ramp = (int) std::floor (0.03 * fs);
    TunerMute mute;
    mute.prepare (fs, false);

    juce::AudioBuffer<float> b (1, 2 * ramp);
    auto fillOnes = [&] { juce::FloatVectorOperations::fill (b.getWritePointer (0), 0.5f, 2 * ramp); };

    fillOnes();
    mute.process (b, 2 * ramp, false);
    for (int i = 0; i < 2 * ramp; ++i)
        ASSERT_EQ (b.getSample (0, i), 0.5f);

    fillOnes();
    // The fade lasts 1440 samples. Halfway, 0.5 has dropped to about 0.25, and from sample 1440 on
    // the output must be exactly 0, so no tolerance is given.
    mute.process (b, 2 * ramp, true);
    EXPECT_NEAR (b.getSample (0, ramp / 2), 0.25f, 0.01f);
    for (int i = ramp; i < 2 * ramp; ++i)
        ASSERT_EQ (b.getSample (0, i), 0.0f);

    fillOnes();
    mute.process (b, 2 * ramp, false);
    EXPECT_EQ (b.getSample (0, 2 * ramp - 1), 0.5f);
}

TEST (OutputStage, MeterBallistics)
{
    float held = 0.0f;
    EXPECT_NEAR (updatePeakMeter (held, 1.0f, 480, 48000.0), 1.0f, 1e-6f);
    // The held value is still 1.0 from the call above. Over 4800 samples, or 100 ms, it decays to
    // about 0.368, which is -8.7 dB and reads about 0.855 on the scale from -60 to 0 dB.
    EXPECT_NEAR (updatePeakMeter (held, 0.0f, 4800, 48000.0), (20.0f * std::log10 (std::exp (-1.0f)) + 60.0f) / 60.0f, 1e-4f);
    float quiet = 0.0f;
    EXPECT_EQ (updatePeakMeter (quiet, 0.0005f, 64, 48000.0), 0.0f);   // below -60 dB
    float gained = 0.0f;
    // 0.1 is -20 dB, and the last argument adds 20 dB, which gives a full reading.
    EXPECT_NEAR (updatePeakMeter (gained, 0.1f, 64, 48000.0, 20.0f), 1.0f, 1e-4f);
}
