/*
 * Runs the whole effects rack offline and checks echo timing, idling, robustness to bad values,
 * click-free changes and allocation-free processing. A harness plays the host: it hands over the
 * settings before each block and lets the rack process only while it reports itself active, so an
 * idle rack leaves the buffer untouched. Tests change the harness settings, directly or in a
 * callback at block starts, and compare the processed buffer with a dry copy or with expected
 * times. State carries over from one run to the next within a harness, which several tests rely
 * on. Switch times are rounded to block starts because the callbacks see no other positions.
 */
#include "engine/DspHelpers.h"
#include "engine/rack/RackEffectsEngine.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 128;
    constexpr float qnan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr double sineHz = 220.0;

    // Milliseconds to the nearest sample at the fixed test rate: ms (10) is 480 and ms (23) is
    // 1104.
    int ms (double milliseconds) { return (int) std::lround (milliseconds * rate / 1000.0); }

    /** Drives the rack the way the processor's block routine does: settings every block, process
        only while the rack says it is needed. */
    struct Harness
    {
        // The rack is prepared before it first sees settings, and those are the defaults, so a
        // test that changes settings afterwards exercises a change on a prepared rack.
        explicit Harness (int maxBlock = blockSize)
            : spec { rate, (juce::uint32) maxBlock, 2 }
        {
            rack.prepare (spec);
            rack.updateSettings (settings, spec);
        }

        // Settings go in before the activity check, so a switch-on takes effect in the same block.
        // A block that finds the rack inactive is left as it is.
        void block (float* const* channels, int numChannels, int n)
        {
            rack.updateSettings (settings, spec);
            // The flag is a one-shot event: cleared here, it reaches the rack for one block unless
            // a test raises it again.
            settings.hostPlayStarted = false;

            if (rack.isActive())
            {
                juce::dsp::AudioBlock<float> b (channels, (size_t) numChannels, (size_t) n);
                rack.process (juce::dsp::ProcessContextReplacing<float> (b));
                ++processedBlocks;
            }
        }

        /** Runs the buffer in blocks; before() may change the settings at each block start. */
        void run (juce::AudioBuffer<float>& io, const std::function<void (int)>& before = {}, int n = blockSize)
        {
            // The last block may be shorter than n.
            for (int start = 0; start < io.getNumSamples(); start += n)
            {
                const auto len = std::min (n, io.getNumSamples() - start);
                if (before)
                    before (start);

                // A mono buffer has no second pointer; the channel count passed along keeps the
                // null one out of the audio block.
                float* channels[2] { io.getWritePointer (0) + start,
                                     io.getNumChannels() > 1 ? io.getWritePointer (1) + start : nullptr };
                block (channels, io.getNumChannels(), len);
            }
        }

        // Advances the rack by this many samples of silence and discards the output.
        void silence (int samples)
        {
            juce::AudioBuffer<float> quiet (2, samples);
            quiet.clear();
            run (quiet);
        }

        juce::dsp::ProcessSpec spec;
        EngineSettings settings;
        RackEffectsEngine rack;
        int processedBlocks = 0;
    };

    // Phase and onset restart at sample 0 on each call, so two calls with the same arguments give
    // identical buffers. The second channel runs 0.3 radians ahead, so the two do not cross zero
    // together.
    juce::AudioBuffer<float> sine (int samples, double hz = sineHz, float amplitude = 0.25f, int channels = 2)
    {
        juce::AudioBuffer<float> b (channels, samples);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
            {
                // A 10 ms raised-cosine onset, so that the start itself is no step for echoes to repeat.
                const auto onset = i < ms (10) ? 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * i / ms (10)) : 1.0;
                b.setSample (c, i, (float) (amplitude * onset * std::sin (juce::MathConstants<double>::twoPi * hz * i / rate + 0.3 * c)));
            }
        return b;
    }

    /** The largest jump of a signal made of 220 Hz sines: |x[i] - 2x[i-1] + x[i-2]| relative to
        what a steady sine of the local amplitude (peak within 3 ms) does. A steady sine scores 1,
        the delay's saturated repeats about 2, the corner where a linear fade starts up to about 4;
        a step of 0.01 at amplitude 0.25 scores about 50, a wet part cut mid-wave about 20. */
    float worstJump (const float* x, int from, int to)
    {
        const auto w = 2.0 * std::sin (juce::MathConstants<double>::pi * sineHz / rate);
        const auto smooth = (float) (w * w);
        const auto chunk = ms (1);
        // Peaks are gathered per millisecond from sample 0, not from the start of the checked
        // range, so the first checked samples also have their neighbourhood.
        std::vector<float> peaks ((size_t) (to / chunk + 1), 0.0f);
        for (int i = 0; i < to; ++i)
            peaks[(size_t) (i / chunk)] = std::max (peaks[(size_t) (i / chunk)], std::abs (x[i]));

        float worst = 0.0f;
        // The second difference needs two earlier samples, hence the lower bound of 2.
        for (int i = std::max (from, 2); i < to; ++i)
        {
            float amplitude = 0.0f;
            // Three chunks to each side hold at least one crest of a 220 Hz sine, whose crests of
            // either sign come about 2.3 ms apart. The amplitude is thus not underestimated at
            // zero crossings.
            for (int k = std::max (0, i / chunk - 3); k <= std::min ((int) peaks.size() - 1, i / chunk + 3); ++k)
                amplitude = std::max (amplitude, peaks[(size_t) k]);
            // The small constant keeps silence from dividing by zero: it scores 0.
            worst = std::max (worst, std::abs (x[i] - 2.0f * x[i - 1] + x[i - 2]) / (amplitude * smooth + 1.0e-6f));
        }
        return worst;
    }

    // Starting later than 0 lets a test skip the stretch in which it fed non-finite samples
    // itself.
    bool allFinite (const juce::AudioBuffer<float>& b, int from = 0)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = from; i < b.getNumSamples(); ++i)
                if (! std::isfinite (b.getSample (c, i)))
                    return false;
        return true;
    }

    // Full mix, no modulation, no stereo and 0 dB leave plain repeats, so time and level can be
    // read straight from the output.
    void quietDelay (EngineSettings& s, float timeMs, float feedback)
    {
        s.delayOn = true;
        s.delayTimeMs = timeMs;
        s.delayFeedback = feedback;
        s.delayMix = 1.0f;
        s.delayModDepth = 0.0f;
        s.delayStereo = false;
        s.delayLevelDb = 0.0f;
    }

    struct Echo
    {
        int first = -1;         // samples from the impulse to the first echo's onset
        float ratio = 0.0f;     // second echo over first, by their energy
    };

    /** Primes the delay's wet return with one impulse, waits for it to pass, then measures the
        echoes of a second impulse. warmUp runs one block with other settings first. */
    Echo measureEcho (const EngineSettings& settings, double expectedMs, const EngineSettings* warmUp = nullptr)
    {
        // A new rack for each measurement, so no earlier echo or remembered tempo leaks in, except
        // what warmUp puts there on purpose.
        Harness h;
        if (warmUp != nullptr)
        {
            h.settings = *warmUp;
            h.silence (blockSize);
        }
        h.settings = settings;

        const auto d = ms (expectedMs);
        juce::AudioBuffer<float> io (2, ms (300) + 3 * d + ms (400));
        io.clear();
        const auto primeAt = ms (300);
        // The test impulse follows 300 ms after the first one's echo is due. For a 100 ms delay
        // the two impulses sit at samples 14400 and 33600.
        const auto testAt = primeAt + d + ms (300);
        io.setSample (0, primeAt, 0.001f);
        io.setSample (0, testAt, 0.001f);
        io.setSize (2, testAt + 2 * d + ms (100), true);
        h.run (io);

        const auto* y = io.getReadPointer (0);
        // A quarter of the delay, held between 8 and 64 samples, so a search around one echo does
        // not reach the next. At 20 ms, d / 4 is 240 and the limit of 64 applies.
        const auto window = std::max (8, std::min (64, d / 4));
        // Finds the largest magnitude around the expected place. If all is silent it returns the
        // centre itself, and the energies then show that there was no echo.
        const auto peakNear = [&] (int centre)
        {
            int best = centre;
            for (int i = centre - window; i <= centre + window; ++i)
                if (std::abs (y[i]) > std::abs (y[best]))
                    best = i;
            return best;
        };
        // The tone filter spreads an echo over a few samples; its onset is the echo's time.
        const auto onsetBefore = [&] (int peak)
        {
            int i = peak;
            // Walks back while the previous sample is above 2 % of the peak, for at most one
            // window.
            while (i > peak - window && std::abs (y[i - 1]) > 0.02f * std::abs (y[peak]))
                --i;
            return i;
        };
        // Summing squares over the window measures an echo by all its samples, so a filter that
        // lowers and widens the peak distorts the ratio less than comparing peaks would.
        const auto energy = [&] (int centre)
        {
            double e = 0.0;
            for (int i = centre - window; i <= centre + window; ++i)
                e += (double) y[i] * y[i];
            return e;
        };

        Echo echo;
        const auto p1 = peakNear (testAt + d);
        echo.first = onsetBefore (p1) - testAt;
        // The second search starts from the peak that was found, so the filter's shift of the
        // first echo is not counted as an error.
        const auto p2 = peakNear (p1 + d);
        // Energy grows with the square of the gain, so the root brings it back: a gain of 0.49
        // gives 0.2401 and then 0.49. The floor avoids a division by zero when no echo came.
        echo.ratio = (float) std::sqrt (energy (p2) / std::max (1.0e-30, energy (p1)));
        return echo;
    }
}

//==============================================================================
TEST (RackHelpers, SmootherTargetWithinToleranceChangesNothing)
{
    juce::SmoothedValue<float> s;
    s.reset (100);
    s.setCurrentAndTargetValue (0.3f);

    // The next float above 0.3 must count as the same target; otherwise rounding noise in a
    // setting would start a ramp at each block.
    EXPECT_FALSE (vyxdsp::setTarget (s, std::nextafter (0.3f, 1.0f)));
    EXPECT_FALSE (s.isSmoothing());
    EXPECT_FALSE (vyxdsp::setTarget (s, qnan));
    EXPECT_FALSE (vyxdsp::setTarget (s, inf));
    EXPECT_FLOAT_EQ (s.getTargetValue(), 0.3f);

    // A real move must be accepted, which shows that the refusals above are not simply a constant
    // answer.
    EXPECT_TRUE (vyxdsp::setTarget (s, 0.31f));
    EXPECT_TRUE (s.isSmoothing());
}

TEST (RackHelpers, DelayLineHoldsItsMaximumPlusTwo)
{
    // Written first and read just under the maximum, a 3rd-order Lagrange read spans four slots
    // up to maximum + 1 back. A line one slot short would return the sample just written.
    for (int maximum : { 5, 64, 1000 })
    {
        SCOPED_TRACE (maximum);
        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> line;
        const auto size = vyxdsp::prepareDelayLine (line, maximum, { rate, 64, 1 });
        EXPECT_EQ (size.maximumDelay, maximum);
        EXPECT_EQ (size.totalSize, maximum + 2);

        // The four Lagrange weights add up to 1, so the outputs of a single impulse sum to 1 only
        // if all four taps passed over it.
        double sum = 0.0;
        for (int i = 0; i < 2 * maximum + 8; ++i)
        {
            line.pushSample (0, i == 0 ? 1.0f : 0.0f);
            // For a maximum of 64 this reads 63.5 back, from the slots 62 to 65. The impulse may
            // therefore appear from sample 62 on and not before, which is the bound checked below.
            const auto y = line.popSample (0, (float) maximum - 0.5f);
            if (i < maximum - 2)
            {
                ASSERT_EQ (y, 0.0f) << "sample " << i;
            }
            sum += y;
        }
        EXPECT_NEAR (sum, 1.0, 1.0e-6);
    }

    EXPECT_EQ (vyxdsp::finiteOr (qnan, 2.0f), 2.0f);
    EXPECT_EQ (vyxdsp::finiteOr (-inf, 2.0f), 2.0f);
    EXPECT_EQ (vyxdsp::finiteOr (0.5f, 2.0f), 0.5f);
}

//==============================================================================
TEST (RackIdle, AllOffPassesTheInputBitExact)
{
    Harness h;
    auto io = sine (ms (200));
    const auto reference = io;
    h.run (io);

    // The chorus mix ramps from its prepared value for 23 ms; the rack may run meanwhile, but
    // only as an exact pass-through, and is idle after it.
    EXPECT_FALSE (h.rack.isActive());
    // With the rounding to whole blocks this allows 1232 samples, or nine blocks.
    EXPECT_LE (h.processedBlocks * blockSize, ms (23) + blockSize);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < io.getNumSamples(); ++i)
            ASSERT_EQ (io.getSample (c, i), reference.getSample (c, i));
}

TEST (RackIdle, SwitchingOffStaysActiveThroughTheFadeThenPassesExactly)
{
    // set switches one effect, so the same steps serve both; minFadeMs is the least time the rack
    // must stay active after the switch-off.
    struct Case { const char* name; std::function<void (EngineSettings&, bool)> set; double minFadeMs; };
    const Case cases[] {
        { "delay", [] (EngineSettings& s, bool on) { s.delayOn = on; }, 20.0 },
        { "chorus", [] (EngineSettings& s, bool on) { s.chorusOn = on; }, 20.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Harness h;
        c.set (h.settings, true);
        auto io = sine (ms (400));
        // Long enough for the effect to open, so that there is a wet part to fade out.
        h.run (io);
        EXPECT_TRUE (h.rack.isActive());

        c.set (h.settings, false);
        int activeBlocks = 0;
        // The cap of 200 blocks, about 533 ms, turns a rack that stays active into a failed check
        // instead of an endless loop.
        for (int b = 0; b < 200 && h.rack.isActive(); ++b)
        {
            auto chunk = sine (blockSize);
            h.run (chunk);
            // Only blocks that leave the rack active are counted. A 20 ms fade is 960 samples and
            // so needs at least eight of them; the upper limit of 150 ms allows 56.
            if (h.rack.isActive())
                ++activeBlocks;
        }
        EXPECT_FALSE (h.rack.isActive());
        EXPECT_GE (activeBlocks * blockSize, ms (c.minFadeMs));
        EXPECT_LE (activeBlocks * blockSize, ms (150));

        auto after = sine (ms (50));
        const auto reference = after;
        h.run (after);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < after.getNumSamples(); ++i)
                ASSERT_EQ (after.getSample (ch, i), reference.getSample (ch, i));
    }
}

//==============================================================================
TEST (RackDelay, EchoArrivesAtTheSetTimeWithTheLoopRatio)
{
    struct Case { float timeMs; float feedback; };
    for (const auto& c : { Case { 100.0f, 0.5f }, Case { 333.0f, 0.3f }, Case { 1000.0f, 0.9f }, Case { 20.0f, 0.7f } })
    {
        SCOPED_TRACE (testing::Message() << c.timeMs << " ms, feedback " << c.feedback);
        EngineSettings s;
        quietDelay (s, c.timeMs, c.feedback);
        const auto echo = measureEcho (s, c.timeMs);
        EXPECT_NEAR (echo.first, c.timeMs * rate / 1000.0, 1.0);
        // The loop multiplies by 0.98 on top of the feedback: at 0.5 the second echo is 0.49 of
        // the first, within 0.01.
        EXPECT_NEAR (echo.ratio, 0.98f * c.feedback, 0.02f * c.feedback);
    }
}

TEST (RackDelay, SyncedAndFallbackTimes)
{
    struct Case { const char* name; bool sync; float bpm; int division; float timeMs; float warmBpm; double expectedMs; };
    // Expected times follow from the beat: at 300 bpm a quarter lasts 200 ms and a 1/32 is an
    // eighth of it, 25 ms. At 30 bpm a whole note would be 8000 ms and is held to 2000. Division
    // 99 gives 62.5 ms, the time of division 13 at 120 bpm.
    const Case cases[] {
        { "300 bpm 1/32", true, 300.0f, 13, 250.0f, 0.0f, 25.0 },
        { "30 bpm 1/1 clamps", true, 30.0f, 0, 250.0f, 0.0f, 2000.0 },
        { "120 bpm 1/8D", true, 120.0f, 7, 250.0f, 0.0f, 375.0 },
        { "tempo 0 falls back to 120", true, 0.0f, 5, 250.0f, 0.0f, 500.0 },
        { "tempo NaN keeps the last good", true, qnan, 5, 250.0f, 150.0f, 400.0 },
        { "tempo 0 keeps the last good", true, 0.0f, 2, 250.0f, 100.0f, 1200.0 },
        { "division out of range clamps", true, 120.0f, 99, 250.0f, 0.0f, 62.5 },
        { "free NaN time", false, 120.0f, 5, qnan, 0.0f, 250.0 },
        { "free infinite time", false, 120.0f, 5, inf, 0.0f, 250.0 },
        { "free time below range", false, 120.0f, 5, 1.0f, 0.0f, 20.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineSettings s;
        quietDelay (s, c.timeMs, 0.3f);
        s.delaySync = c.sync;
        s.hostBpm = c.bpm;
        s.delayDivision = c.division;

        // The warm-up differs in tempo alone, so a kept value can come only from the tempo seen
        // there. At 150 bpm a quarter is 400 ms, while the fallback of 120 would give 500.
        EngineSettings warm = s;
        warm.hostBpm = c.warmBpm;
        const auto echo = measureEcho (s, c.expectedMs, c.warmBpm > 0.0f ? &warm : nullptr);
        EXPECT_NEAR (echo.first, c.expectedMs * rate / 1000.0, 1.0);
    }

}

TEST (RackDelay, FullFeedbackWithHugeInputStaysBounded)
{
    Harness h;
    quietDelay (h.settings, 60.0f, 1.5f);
    h.settings.delayMix = 0.5f;
    h.settings.delayModDepth = 1.0f;
    h.settings.delayStereo = true;

    juce::AudioBuffer<float> io (2, ms (3000));
    // The fixed seed makes the noise the same on each run.
    juce::Random random (7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < io.getNumSamples(); ++i)
            io.setSample (c, i, i < ms (1000) ? 1000.0f * (random.nextFloat() * 2.0f - 1.0f) : 0.0f);
    h.run (io);

    ASSERT_TRUE (allFinite (io));
    // The window starts where the noise ends and lasts two seconds, so what it measures comes from
    // the delay and not from the input.
    const auto peakAfter = std::max (io.getMagnitude (0, ms (1000), ms (2000)), io.getMagnitude (1, ms (1000), ms (2000)));
    EXPECT_LE (peakAfter, 1.0f);     // the wet limiter's ceiling, with the input silent
    EXPECT_GT (peakAfter, 0.1f);     // and the repeats go on at full feedback
}

TEST (RackDelay, NonFiniteInputAndSettingsDoNotPoisonTheLines)
{
    Harness h;
    h.settings.delayOn = h.settings.chorusOn = true;
    h.settings.delayFeedback = 0.9f;
    h.settings.delayMix = 0.5f;

    auto io = sine (ms (500));
    // The three bad samples fall on both channels and a few milliseconds apart, so the rack has to
    // recover more than once. The output is checked from 1 ms after the last one.
    io.setSample (0, ms (200), qnan);
    io.setSample (1, ms (200) + 5, inf);
    io.setSample (0, ms (210), -inf);
    h.run (io);
    EXPECT_TRUE (allFinite (io, ms (211)));

    // Every rack setting not finite: the rack falls back to defaults and keeps running.
    for (auto* f : { &h.settings.delayTimeMs, &h.settings.delayFeedback, &h.settings.delayLevelDb,
                     &h.settings.delayMix, &h.settings.delayModDepth, &h.settings.chorusRateHz,
                     &h.settings.chorusDepth, &h.settings.chorusMix, &h.settings.hostBpm })
        *f = qnan;
    // With sync on, the tempo decides the delay time, so the NaN in hostBpm is really used.
    h.settings.delaySync = true;
    auto more = sine (ms (500));
    h.run (more);
    EXPECT_TRUE (allFinite (more));
    // A silent output would be finite too; this shows that the signal still gets through.
    EXPECT_GT (more.getMagnitude (0, ms (400), ms (100)), 0.05f);
}

TEST (RackDelay, MonoBlocksLeaveNoRightHandStateBehind)
{
    Harness h;
    quietDelay (h.settings, 100.0f, 0.8f);
    h.settings.delayStereo = true;
    h.settings.delayModDepth = 0.5f;

    // Only the right input carries signal, so only the right-hand path fills.
    auto io = sine (ms (500));
    io.clear (0, 0, io.getNumSamples());
    h.run (io);
    // Establishes that the right-hand path holds echoes before the mono blocks; without that, the
    // silence at the end would prove nothing.
    ASSERT_GT (io.getMagnitude (1, ms (400), ms (100)), 0.01f);

    // 50 ms is shorter than the 100 ms delay, so the old right-hand echoes would not have run out
    // by themselves when stereo returns.
    juce::AudioBuffer<float> mono (1, ms (50));
    mono.clear();
    h.run (mono);

    juce::AudioBuffer<float> quiet (2, ms (300));
    quiet.clear();
    h.run (quiet);
    // Exactly zero over 300 ms, three times the delay, so even a faint remainder fails.
    EXPECT_EQ (quiet.getMagnitude (1, 0, quiet.getNumSamples()), 0.0f);
}

//==============================================================================
namespace
{
    struct ClickRun
    {
        juce::AudioBuffer<float> out;
        juce::AudioBuffer<float> dry;
    };

    /** A steady sine through the rack; change() may alter the settings at any block start. */
    ClickRun runSine (Harness& h, int samples, const std::function<void (int, EngineSettings&)>& change)
    {
        // Both buffers start equal; out is then processed in place and dry stays as the reference.
        ClickRun r { sine (samples), sine (samples) };
        h.run (r.out, [&] (int start) { change (start, h.settings); });
        return r;
    }

    void expectNoClick (const ClickRun& r, int from, int to)
    {
        // The limit of 5 lies above the score of about 4 for the corner of a linear fade and well
        // below the 20 or so of a wet part cut mid-wave.
        for (int c = 0; c < 2; ++c)
            EXPECT_LE (worstJump (r.out.getReadPointer (c), from, to), 5.0f) << "channel " << c;
    }
}

TEST (RackDelayClicks, SwitchingOnAndOff)
{
    for (float levelDb : { 0.0f, 6.0f, -12.0f })
    {
        SCOPED_TRACE (testing::Message() << "level " << levelDb << " dB");
        Harness h;
        h.settings.delayTimeMs = 180.0f;
        h.settings.delayFeedback = 0.5f;
        h.settings.delayMix = 0.5f;
        h.settings.delayLevelDb = levelDb;

        // Rounded down to a block start, 4800 to 4736, because the callback compares with == and
        // would miss a position inside a block.
        const auto onAt = ms (100) / blockSize * blockSize;
        const auto offAt = ms (1500) / blockSize * blockSize;
        const auto r = runSine (h, ms (2000), [&] (int start, EngineSettings& s) {
            if (start == onAt) s.delayOn = true;
            if (start == offAt) s.delayOn = false;
        });

        // The first 20 ms after switch-on are the dry input, sample for sample.
        for (int c = 0; c < 2; ++c)
            for (int i = onAt; i < onAt + ms (20); ++i)
                ASSERT_EQ (r.out.getSample (c, i), r.dry.getSample (c, i)) << "sample " << i;

        expectNoClick (r, 2, r.out.getNumSamples());
    }
}

TEST (RackDelayClicks, TimeAndModeChanges)
{
    struct Case { const char* name; std::function<void (EngineSettings&)> start; std::function<void (int, EngineSettings&)> change; };
    // Rounds to a block start for the == comparisons below. 800 ms is sample 38400 and 820 ms
    // becomes 39296, so the second division change comes seven blocks after the first.
    const auto at = [] (double t) { return ms (t) / blockSize * blockSize; };
    const Case cases[] {
        { "two division changes within 56 ms",
          [] (EngineSettings& s) { s.delaySync = true; s.delayDivision = 5; },
          [at] (int i, EngineSettings& s) { if (i == at (800)) s.delayDivision = 8; if (i == at (820)) s.delayDivision = 7; } },
        { "one division change at full depth",
          [] (EngineSettings& s) { s.delaySync = true; s.delayDivision = 2; s.delayModDepth = 1.0f; },
          [at] (int i, EngineSettings& s) { if (i == at (800)) s.delayDivision = 11; } },
        { "modulation type",
          [] (EngineSettings& s) { s.delayModDepth = 1.0f; },
          [at] (int i, EngineSettings& s) { if (i == at (800)) s.delayModMode = true; if (i == at (1100)) s.delayModMode = false; } },
        { "stereo to mono after a long stereo run",
          [] (EngineSettings& s) { s.delayModDepth = 1.0f; s.delayStereo = true; },
          [at] (int i, EngineSettings& s) { if (i == at (2500)) s.delayStereo = false; } },
        { "mono to stereo",
          [] (EngineSettings& s) { s.delayModDepth = 1.0f; s.delayStereo = false; },
          [at] (int i, EngineSettings& s) { if (i == at (800)) s.delayStereo = true; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Harness h;
        h.settings.delayOn = true;
        h.settings.delayTimeMs = 250.0f;
        h.settings.hostBpm = 120.0f;
        h.settings.delayFeedback = 0.5f;
        h.settings.delayMix = 0.5f;
        // Runs after the common settings, so a case can override them, and before any audio, so
        // its starting state is not itself a change.
        c.start (h.settings);

        // The latest change, at 2500 ms, still has 700 ms in which a click could show.
        const auto r = runSine (h, ms (3200), c.change);
        // Checked first because the jump measure cannot see a NaN: std::max keeps its first
        // argument when the comparison with NaN is false.
        ASSERT_TRUE (allFinite (r.out));
        // From when the delay is fully open: the on fade itself is covered elsewhere.
        expectNoClick (r, ms (400), r.out.getNumSamples());
    }
}

//==============================================================================
TEST (RackChorus, PrimesWithTheDryInputThenFadesIn)
{
    Harness h;
    h.settings.chorusOn = true;
    h.settings.chorusMix = 1.0f;
    h.settings.chorusDepth = 1.0f;

    auto io = sine (ms (200));
    const auto dry = io;
    h.run (io);

    // (25 + 14) ms of priming, whole blocks, then the on fade of 20 ms.
    const auto priming = (ms (39) + blockSize - 1) / blockSize * blockSize;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < priming; ++i)
            ASSERT_EQ (io.getSample (c, i), dry.getSample (c, i)) << "sample " << i;

    const auto differenceIn = [&] (int from, int len)
    {
        float m = 0.0f;
        for (int i = from; i < from + len; ++i)
            m = std::max (m, std::abs (io.getSample (0, i) - dry.getSample (0, i)));
        return m;
    };
    // Early covers the first 3 ms of the 20 ms fade, late a stretch that begins 20 ms after the
    // fade has ended. A wet part switched in at once would make them similar; the limit of a
    // quarter requires a gradual start.
    const auto early = differenceIn (priming, ms (3));
    const auto late = differenceIn (priming + ms (40), ms (40));
    EXPECT_GT (early, 0.0f);
    EXPECT_LT (early, 0.25f * late);
    // Makes sure that the wet part is really there, so the ratio above does not compare two tiny
    // numbers.
    EXPECT_GT (late, 0.05f);
}

TEST (RackChorus, PrePostMoveLeavesAQuietGapWithoutAClick)
{
    Harness h;
    h.settings.chorusOn = true;
    h.settings.chorusMix = 0.5f;
    h.settings.chorusPost = true;

    const auto moveAt = ms (500) / blockSize * blockSize;
    const auto r = runSine (h, ms (900), [&] (int start, EngineSettings& s) {
        if (start == moveAt) s.chorusPost = false;
    });

    // The longest run of samples where the output is exactly the dry input: the wet gap.
    int longest = 0, run = 0, gapEnd = 0;
    for (int i = moveAt; i < r.out.getNumSamples(); ++i)
    {
        // Both channels must match the dry input at the same sample, so a chance equality in one
        // of them is not taken for the gap.
        const bool dryOnly = r.out.getSample (0, i) == r.dry.getSample (0, i)
                             && r.out.getSample (1, i) == r.dry.getSample (1, i);
        run = dryOnly ? run + 1 : 0;
        if (run > longest)
        {
            longest = run;
            // One past the last dry sample, so gapEnd - longest is the first sample of the gap.
            gapEnd = i + 1;
        }
    }
    // The gap is 49 ms, 2352 samples, allowed to be off by one block.
    EXPECT_NEAR (longest, ms (25 + 24), blockSize);
    // The wet part first fades out over 35 ms.
    EXPECT_NEAR (gapEnd - longest - moveAt, ms (35), blockSize);
    expectNoClick (r, 2, r.out.getNumSamples());
}

TEST (RackChorus, SwitchingOnAfterTheMixMovedWhileOffStartsFromClearedLines)
{
    // A mix move while off runs the lines through its ramp; what they keep is an old part of the
    // input that the switch-on must not play against the new one.
    Harness h;
    h.settings.chorusMix = 0.5f;
    h.settings.chorusDepth = 1.0f;

    const auto moveAt = ms (100) / blockSize * blockSize;
    // The switch-on comes 677 ms after the mix move, when its ramp is long over and the lines hold
    // input from another part of the sine.
    const auto onAt = ms (777) / blockSize * blockSize;
    const auto r = runSine (h, ms (1200), [&] (int start, EngineSettings& s) {
        if (start == moveAt) s.chorusMix = 1.0f;
        if (start == onAt) s.chorusOn = true;
    });

    expectNoClick (r, onAt, r.out.getNumSamples());
}

TEST (RackChorus, PositionChangeWhilePrimingTakesEffectAtOnce)
{
    // Moved while priming, the stage takes the new position without the fade-out, wait and
    // fade-in of a move: the wet part comes in right after priming.
    Harness h;
    h.settings.chorusOn = true;
    h.settings.chorusMix = 1.0f;
    h.settings.chorusDepth = 1.0f;
    h.settings.chorusPost = true;

    auto io = sine (ms (150));
    const auto dry = io;
    // The position is post for the blocks starting at 0 to 384 and changes at sample 512, well
    // inside the 1920 samples of priming.
    h.run (io, [&h] (int start) { h.settings.chorusPost = start < ms (10); });

    float difference = 0.0f;
    // Priming and the fade end at about 60 ms, so the wet part is fully in by 70 ms. An ordinary
    // move begun at sample 512 would need 35 ms of fade and 49 ms of gap and stay dry until about
    // 95 ms, past this window.
    for (int i = ms (70); i < ms (90); ++i)
        difference = std::max (difference, std::abs (io.getSample (0, i) - dry.getSample (0, i)));
    EXPECT_GT (difference, 0.05f);
}

//==============================================================================
TEST (RackRealtime, ProcessAllocatesNothingAfterPrepare)
{
    Harness h;
    // The harness and the buffer are built before the probe, so their allocations are not counted.
    auto io = sine (ms (1500));
    // Starts at a value that fails the check, so zero has to come from the probe.
    long long allocations = -1;
    {
        vyxtest::RealtimeProbe counter;
        // The callback captures a single reference, which common standard libraries store inside
        // std::function. A larger capture could allocate there and be counted against the rack.
        h.run (io, [&h] (int start) {
            auto& s = h.settings;
            // The schedule takes the rack through its switches, a division change, stereo to mono,
            // the modulation type and a position move in one run, so each of these transitions is
            // under the probe.
            s.delayOn = start >= ms (10);
            s.chorusOn = start >= ms (20) && start < ms (1200);
            s.reverbOn = start >= ms (30);
            s.delaySync = true;
            s.delayDivision = start < ms (600) ? 5 : 8;
            s.delayStereo = start < ms (700);
            s.delayModMode = start >= ms (800);
            s.chorusPost = start < ms (900);
            // 1000 ms is sample 48000, exactly block 375, so the start of play is signalled in one
            // block.
            s.hostPlayStarted = start == ms (1000) / blockSize * blockSize;
        });
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (allFinite (io));
}
