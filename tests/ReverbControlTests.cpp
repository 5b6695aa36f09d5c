/*
 * Tests the reverb at three levels: the static laws that map controls to engine times and gains,
 * the section and its output guard on their own, and the whole rack. Rack tests go through
 * Harness, which feeds a buffer in blocks and keeps its settings and rack state from one run to
 * the next, so a test can warm up, change a setting and then measure. Tests that drive the section
 * directly must prepare and reset it, then call both update methods before each process. Results
 * are judged by comparing buffers, finding onsets or fitting a decay.
 */
#include "engine/rack/RackEffectsEngine.h"
#include "engine/rack/VavReverbSection.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 128;
    constexpr float qnan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    // Converts to the nearest whole sample at the shared test rate: 10 ms is 480 samples and 120
    // ms is 5760. Tests that run at another device rate cannot use it.
    int ms (double milliseconds) { return (int) std::lround (milliseconds * rate / 1000.0); }

    /** Drives the rack as the processor's block routine does: settings every block, process only
        while the rack says it is needed. Only the reverb is switched. */
    struct Harness
    {
        // Zero predelay and an even mix are the starting point unless a test overrides them. The
        // rack is prepared before it receives its first settings.
        Harness()
        {
            settings.reverbPredelayMs = 0.0f;
            settings.reverbMix = 0.5f;
            rack.prepare (spec);
            rack.updateSettings (settings, spec);
        }

        // Processes the buffer in place. `before` gets the start sample of each block and may
        // change the settings, which take effect in that same block. While the rack is inactive
        // the samples are left untouched, so output equals input.
        void run (juce::AudioBuffer<float>& io, const std::function<void (int)>& before = {})
        {
            for (int start = 0; start < io.getNumSamples(); start += blockSize)
            {
                // The last block may be shorter: 480 samples run as 128, 128, 128 and 96.
                const auto len = std::min (blockSize, io.getNumSamples() - start);
                if (before)
                    before (start);

                rack.updateSettings (settings, spec);
                // Cleared once the rack has seen it, so a start set by a test lasts for a single
                // block.
                settings.hostPlayStarted = false;

                if (rack.isActive())
                {
                    // Mono leaves the second pointer null; the channel count passed to the block
                    // keeps it from being used, although the rack was prepared for two channels.
                    float* channels[2] { io.getWritePointer (0) + start,
                                         io.getNumChannels() > 1 ? io.getWritePointer (1) + start : nullptr };
                    juce::dsp::AudioBlock<float> b (channels, (size_t) io.getNumChannels(), (size_t) len);
                    rack.process (juce::dsp::ProcessContextReplacing<float> (b));
                }
            }
        }

        // Discards the output and only moves the rack's state forward, which lets ramps and
        // crossfades finish before a measurement.
        void silence (int samples, int channels = 2)
        {
            juce::AudioBuffer<float> quiet (channels, samples);
            quiet.clear();
            run (quiet);
        }

        juce::dsp::ProcessSpec spec { rate, (juce::uint32) blockSize, 2 };
        EngineSettings settings;
        RackEffectsEngine rack;
    };

    // The phase starts afresh on every call, so buffers run one after another do not join
    // smoothly. Each further channel is shifted by 0.4 rad, which keeps left and right from being
    // identical.
    juce::AudioBuffer<float> sine (int samples, int channels = 2, double hz = 330.0, float amplitude = 0.25f)
    {
        juce::AudioBuffer<float> b (channels, samples);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                b.setSample (c, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate + 0.4 * c));
        return b;
    }

    /** First sample at which the two buffers differ by more than the threshold on any channel, or -1. */
    int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, float threshold = 0.0f, int from = 0)
    {
        // Buffers of different shape count as differing from the start, so a test that expects -1
        // fails instead of comparing only the common part.
        if (a.getNumSamples() != b.getNumSamples() || a.getNumChannels() != b.getNumChannels())
            return 0;
        for (int i = from; i < a.getNumSamples(); ++i)
            for (int c = 0; c < a.getNumChannels(); ++c)
                if (! (std::abs (a.getSample (c, i) - b.getSample (c, i)) <= threshold))
                    return i;
        return -1;
    }

    // Asks the engine's own code for the decay time of a record, which gives the control laws
    // something independent to be compared with. The line factors must be computed first, from the
    // quantised seed, and the rate passed in is fixed whatever rate a test runs at.
    float engineDecayTime (const RackReverbEngine::Params& record)
    {
        const auto lines = RackReverbEngine::computeLineFactors (RackReverbEngine::quantiseSeed (record.seed));
        return RackReverbEngine::computeCoefficients (record, 44100.0f, lines).decayTime;
    }

    bool allFinite (const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (! std::isfinite (b.getSample (c, i)))
                    return false;
        return true;
    }

    /** RT60 from the Schroeder integral of the energy, fitted between -5 and -25 dB (T20). */
    double rt60 (const std::vector<double>& energy)
    {
        // Each slot holds the energy from that sample to the end, with one extra zero slot to
        // start the sum: energies 4, 2, 1 give 7, 3, 1, 0. The response must contain some energy,
        // because the first slot is the divisor for the levels.
        std::vector<double> backward (energy.size() + 1, 0.0);
        for (size_t i = energy.size(); i-- > 0;)
            backward[i] = backward[i + 1] + energy[i];

        const auto levelAt = [&] (size_t i) { return 10.0 * std::log10 (backward[i] / backward[0]); };
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        int count = 0;
        for (size_t i = 0; i < energy.size(); ++i)
        {
            const auto level = levelAt (i);
            // The backward sum never rises, so skipping above -5 dB and stopping below -25 dB
            // selects one unbroken stretch of samples.
            if (level > -5.0)
                continue;
            if (level < -25.0)
                break;
            const auto x = (double) i / rate;
            sx += x; sy += level; sxx += x * x; sxy += x * level;
            ++count;
        }
        // Least-squares slope of level against time, which needs at least two samples in the
        // window. A fall of 20 dB in 0.4 s gives -50 dB per second, hence an RT60 of 1.2 s.
        const auto slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);   // dB per second
        return -60.0 / slope;
    }
}

//==============================================================================
TEST (ReverbControlLaws, DecayControlGivesTheEnginesTimeAndTheMakeUpGain)
{
    struct Row { float control, seconds, gainDb; };
    const Row rows[] { { 0.0f, 0.025f, 12.0f }, { 0.5f, 4.0f, 3.63f }, { 1.0f, 10.0f, -1.47f } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.control);
        auto record = VavReverbSection::mainVoicing();
        VavReverbSection::applyMainDecayLaw (record, VavReverbSection::shapedDecay (row.control));

        // The time the make-up gain was chosen for is the one the engine itself computes.
        const auto engineTime = engineDecayTime (record);
        // The tolerance scales with the time: at 4 s it allows 0.4 ms.
        EXPECT_NEAR (engineTime, row.seconds, row.seconds * 1.0e-4f);
        EXPECT_NEAR (VavReverbSection::mainDecaySeconds (record.decayMinSec, record.decay), engineTime, engineTime * 1.0e-4f);
        EXPECT_NEAR (record.outputGainDb, row.gainDb, 1.0e-3f);
    }

    // Across the control, time only rises and the make-up gain only falls.
    float lastTime = 0.0f, lastGain = 100.0f;
    for (int i = 0; i <= 200; ++i)
    {
        auto record = VavReverbSection::mainVoicing();
        VavReverbSection::applyMainDecayLaw (record, VavReverbSection::shapedDecay ((float) i / 200.0f));
        const auto t = engineDecayTime (record);
        ASSERT_GE (t, lastTime) << i;
        ASSERT_LE (record.outputGainDb, lastGain) << i;
        lastTime = t;
        lastGain = record.outputGainDb;
    }
}

TEST (ReverbControlLaws, TailAmountGivesTheTailEnginesTime)
{
    struct Row { float tail, seconds; };
    // The expected time is 1.2 s plus 4.8 s times the tail amount to the power 1.4. Half way that
    // is 1.2 + 4.8 * 0.379, about 3.02 s, and the ends give 1.2 and 6 s.
    const Row rows[] { { 0.0f, 1.2f }, { 0.5f, 1.2f + 4.8f * std::pow (0.5f, 1.4f) }, { 1.0f, 6.0f } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.tail);
        auto record = VavReverbSection::tailVoicing();
        VavReverbSection::applyTailLaw (record, row.tail);
        EXPECT_NEAR (engineDecayTime (record), row.seconds, row.seconds * 2.0e-4f);
    }
}

//==============================================================================
TEST (ReverbControlRack, MeasuredDecayRisesWithDecayAndFollowsItsTime)
{
    // Impulse responses through the rack, fully wet, the post filters wide open. The loop's low band
    // rings longer than T by design, so the broadband RT60 sits a little above T (about 5 % here;
    // up to a third at decay 1, where the high band's gain meets its ceiling).
    double lastRt = 0.0;
    for (const float control : { 0.2f, 0.5f })
    {
        SCOPED_TRACE (control);
        Harness h;
        h.settings.reverbOn = true;
        h.settings.reverbMix = 1.0f;
        h.settings.reverbDecay = control;
        h.settings.reverbHpfHz = 20.0f;
        h.settings.reverbLpfHz = 20000.0f;
        // Lets the switch-on and the setting ramps settle before the impulse, so that they do not
        // shape the measured decay.
        h.silence (ms (300));

        const auto expected = VavReverbSection::mainDecaySeconds (0.1f, VavReverbSection::shapedDecay (control));
        // The fit needs the level to fall by 25 dB, which takes about 0.42 T, so 0.7 T plus 400 ms
        // leaves room for it. With T at 4 s the recording lasts 3.2 s.
        juce::AudioBuffer<float> io (2, ms (1000.0 * 0.7 * expected + 400.0));
        io.clear();
        io.setSample (0, 0, 1.0f);
        io.setSample (1, 0, 1.0f);
        h.run (io);

        std::vector<double> energy ((size_t) io.getNumSamples());
        // Summing the energy of both channels per sample gives one decay curve for the pair.
        for (int i = 0; i < io.getNumSamples(); ++i)
            energy[(size_t) i] = (double) io.getSample (0, i) * io.getSample (0, i) + (double) io.getSample (1, i) * io.getSample (1, i);

        const auto measured = rt60 (energy);
        std::printf ("[ measured ] decay %.2f: T %.3f s, RT60 %.3f s\n", control, expected, measured);
        EXPECT_GT (measured, 0.9 * expected);
        EXPECT_LT (measured, 1.25 * expected);
        EXPECT_GT (measured, lastRt);
        lastRt = measured;
    }
}

//==============================================================================
TEST (ReverbControlRack, SwitchOnHoldsTheDryInputForThePredelayOnlyFromSilence)
{
    struct Case { const char* name; float predelayMs; bool fromSilence; int heldAtLeast, heldAtMost; };
    const Case cases[] {
        // From silence the wet mix stays shut while the 100 ms predelay fills, then opens.
        { "from silence", 100.0f, true, ms (100), ms (100) + blockSize },
        // Back on while the old sound still fades: no flush and no hold.
        { "while fading", 100.0f, false, 0, 2 * blockSize },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Harness h;
        h.settings.reverbPredelayMs = c.predelayMs;
        h.settings.reverbDecay = 0.5f;

        if (c.fromSilence)
        {
            h.silence (ms (100));
        }
        else
        {
            // 400 ms of tone fills the reverb, then 10 ms switched off leaves it early in its 120
            // ms fade when it is switched on again below.
            h.settings.reverbOn = true;
            auto warm = sine (ms (400));
            h.run (warm);
            h.settings.reverbOn = false;
            auto fade = sine (ms (10), 2);
            h.run (fade);
        }

        auto io = sine (ms (400));
        // The run overwrites its buffer, so the dry input is copied first.
        const auto input = io;
        h.settings.reverbOn = true;
        h.run (io);

        // The held part is bit-exact; the wet sound follows within a few milliseconds.
        const auto first = firstDifference (io, input);
        EXPECT_GE (first, c.heldAtLeast);
        EXPECT_LE (first, c.heldAtMost);
        // The first comparison catches any change of a bit, this one a change above 0.01. If
        // nothing ever gets that loud the result is -1, which fails the check that it is not
        // before the first difference.
        const auto audible = firstDifference (io, input, 0.01f);
        EXPECT_GE (audible, first);
        EXPECT_LE (audible, first + ms (30));
    }
}

TEST (ReverbControlRack, PredelayPlacesTheWetOnsetAndMovesOnlyForRealChanges)
{
    // Fully wet impulse response after the predelay was set to `initial` and then moved to `changed`
    // (long enough ago for the 120 ms glide and a 60 ms line crossfade to be over).
    const auto response = [] (float initial, float changed)
    {
        Harness h;
        h.settings.reverbOn = true;
        h.settings.reverbMix = 1.0f;
        h.settings.reverbPredelayMs = initial;
        h.silence (ms (300));
        h.settings.reverbPredelayMs = changed;
        h.silence (ms (300));

        // The recording must outlast the longer predelay: 200 ms covers 150 ms, and 140 ms covers
        // the settings up to 100 ms.
        juce::AudioBuffer<float> io (2, ms (std::max (initial, changed) > 100.0f ? 200.0 : 140.0));
        io.clear();
        io.setSample (0, 0, 1.0f);
        io.setSample (1, 0, 1.0f);
        h.run (io);
        return io;
    };
    // Compares with silence, so the result is the first sample above 1e-4 in size on either
    // channel, or -1 if there is none.
    const auto onset = [] (const juce::AudioBuffer<float>& io)
    {
        juce::AudioBuffer<float> quiet (io.getNumChannels(), io.getNumSamples());
        quiet.clear();
        return firstDifference (io, quiet, 1.0e-4f);
    };

    for (const float predelay : { 0.0f, 50.0f, 150.0f })
    {
        SCOPED_TRACE (predelay);
        const auto at = onset (response (predelay, predelay));
        // For 50 ms the window runs from sample 2398 to 2640: two samples of slack before the
        // predelay and 5 ms after it.
        EXPECT_GE (at, ms (predelay) - 2);
        EXPECT_LE (at, ms (predelay) + ms (5));
    }

    // Milliseconds per sample, used to state the changes in samples: 50 ms is 2400 samples, so the
    // two moves below aim for 2403.5 and 2406.
    const auto sampleMs = 1000.0f / (float) rate;
    const auto steady = response (50.0f, 50.0f);
    const auto tiny = response (50.0f, 50.0f + 3.5f * sampleMs);
    const auto small = response (50.0f, 50.0f + 6.0f * sampleMs);
    EXPECT_EQ (firstDifference (tiny, steady), -1) << "a change of 4 samples or less moves nothing";
    // A larger one switches lines as soon as the glide has moved past 4 samples.
    EXPECT_GT (onset (small), onset (steady));
    EXPECT_LE (onset (small), onset (steady) + 6);
    // A large move must end at the same onset as a predelay that was set there from the start.
    EXPECT_EQ (onset (response (20.0f, 100.0f)), onset (response (100.0f, 100.0f)));
}

TEST (ReverbControlRack, SwitchOffFadesThenFlushesAndPassesTheInput)
{
    Harness h;
    h.settings.reverbOn = true;
    h.settings.reverbTail = 0.6f;
    h.settings.reverbMix = 0.7f;
    auto warm = sine (ms (600));
    h.run (warm);

    h.settings.reverbOn = false;
    int activeBlocks = 0;
    // The limit of 100 blocks ends the loop if the rack stays active.
    for (int b = 0; b < 100 && h.rack.isActive(); ++b)
    {
        auto chunk = sine (blockSize);
        h.run (chunk);
        // The block in which the rack goes idle is not counted, which is why the lower bound below
        // gives up one block. The accepted range is 44 to 60 blocks.
        activeBlocks += h.rack.isActive() ? 1 : 0;
    }

    // The main engine fades for 120 ms before the flush; then the rack is idle.
    EXPECT_FALSE (h.rack.isActive());
    EXPECT_GE (activeBlocks * blockSize, ms (120) - blockSize);
    EXPECT_LE (activeBlocks * blockSize, ms (160));

    auto after = sine (ms (50));
    const auto reference = after;
    h.run (after);
    EXPECT_EQ (firstDifference (after, reference), -1);

    // The flushed section comes back from silence: nothing of the old tail is left.
    h.settings.reverbPredelayMs = 0.0f;
    h.settings.reverbOn = true;
    // With silent input and the reverb on, any non-zero output could only come from sound still
    // stored in the section, so the peak must be exactly zero.
    juce::AudioBuffer<float> quiet (2, ms (200));
    quiet.clear();
    h.run (quiet);
    EXPECT_EQ (quiet.getMagnitude (0, quiet.getNumSamples()), 0.0f);
}

//==============================================================================
TEST (ReverbControlRack, BurstsLeaveEveryLaterSampleFiniteAndBounded)
{
    struct Case { const char* name; float value; };
    const Case bursts[] { { "+1e6", 1.0e6f }, { "-1e6", -1.0e6f }, { "NaN", qnan }, { "Inf", inf }, { "-Inf", -inf } };

    for (const int channels : { 2, 1 })
        for (const auto& burst : bursts)
        {
            SCOPED_TRACE (std::string (burst.name) + (channels == 1 ? " mono" : " stereo"));
            Harness h;
            h.settings.reverbOn = true;
            h.settings.reverbTail = 1.0f;
            h.settings.reverbDecay = 1.0f;
            h.settings.reverbMix = 1.0f;
            auto warm = sine (ms (100), channels);
            h.run (warm);

            auto io = sine (ms (500), channels);
            // The burst fills 5 ms, samples 960 to 1199, and every third value has its sign
            // flipped, so the reverb is hit by jumps as well as by a constant level.
            for (int c = 0; c < channels; ++c)
                for (int i = ms (20); i < ms (25); ++i)
                    io.setSample (c, i, (i % 3 == 0) ? -burst.value : burst.value);
            h.run (io);

            for (int c = 0; c < channels; ++c)
                for (int i = ms (25); i < io.getNumSamples(); ++i)
                {
                    const auto x = io.getSample (c, i);
                    ASSERT_TRUE (std::isfinite (x)) << i;
                    // Each engine's output is held to ±96 before the sum and the mix.
                    ASSERT_LE (std::abs (x), 150.0f) << i;
                }

            // The reverb still works: a later tone is heard through it.
            auto later = sine (ms (200), channels);
            const auto reference = later;
            h.run (later);
            EXPECT_NE (firstDifference (later, reference, 1.0e-3f), -1);
            EXPECT_TRUE (allFinite (later));
            for (int c = 0; c < channels; ++c)
                EXPECT_LT (later.getMagnitude (c, 0, later.getNumSamples()), 150.0f);
        }
}

TEST (ReverbControlSection, PostFiltersStayStableAtLowDeviceRates)
{
    // The filter controls reach 20 kHz, above Nyquist at 22.05 and 32 kHz.
    for (const double lowRate : { 22050.0, 32000.0 })
    {
        SCOPED_TRACE (lowRate);
        VavReverbSection section;
        section.prepare (lowRate, blockSize);
        section.reset();

        EngineSettings s;
        s.reverbOn = true;
        s.reverbMix = 1.0f;
        s.reverbHpfHz = 20000.0f;
        s.reverbLpfHz = 20000.0f;
        // A fixed seed repeats the same noise, within ±0.25, on every run.
        juce::Random random (7);
        juce::AudioBuffer<float> io (2, blockSize);
        float peak = 0.0f;

        // About half a second: 86 blocks at 22.05 kHz and 125 at 32 kHz.
        for (int b = 0; b < (int) lowRate / 2 / blockSize; ++b)
        {
            // The second argument says whether the reverb was on in the block before. It is false
            // for the first block only, so the section sees one switch-on.
            section.updateSwitchAndTargets (s, b > 0);
            section.updateFadesAndTransport (s, b > 0);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    io.setSample (c, i, 0.5f * (random.nextFloat() - 0.5f));
            juce::dsp::AudioBlock<float> block (io);
            section.process (block);
            ASSERT_TRUE (allFinite (io)) << b;
            peak = std::max (peak, io.getMagnitude (0, blockSize));
        }
        EXPECT_LT (peak, 10.0f);
    }
}

TEST (ReverbControlGuard, NonFiniteOutputResetsOncePerCooldownAndFadesBackIn)
{
    VavReverbSection::OutputGuard guard;
    guard.prepare (rate);

    int resets = 0;
    float lastBlockPeak = 0.0f;
    // Runs one block of constant 0.5 through the guard: count down the cooldown, read the enable
    // ramp for the block, then apply it. A true result from apply() is counted as a reset.
    const auto block = [&] (bool burst)
    {
        float l[blockSize], r[blockSize];
        for (int i = 0; i < blockSize; ++i)
            l[i] = r[i] = 0.5f;
        // One bad sample per channel, at different places, must mute the whole block on both
        // sides, including the samples before it.
        if (burst)
            l[blockSize / 2] = qnan, r[3] = -inf;

        guard.countDown (blockSize);
        const auto ramp = BlockRamp::read (guard.enable, blockSize);
        resets += guard.apply (l, r, blockSize, ramp) ? 1 : 0;

        lastBlockPeak = 0.0f;
        for (int i = 0; i < blockSize; ++i)
        {
            EXPECT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i]));
            lastBlockPeak = std::max ({ lastBlockPeak, std::abs (l[i]), std::abs (r[i]) });
        }
    };
    block (false);
    EXPECT_EQ (lastBlockPeak, 0.5f);

    block (true);                                   // first burst: muted, one reset
    EXPECT_EQ (resets, 1);
    EXPECT_EQ (lastBlockPeak, 0.0f);

    // The reset engine stays muted through the 0.9 s cooldown; a second burst within it mutes
    // its block again but resets nothing.
    int blocksSinceFirst = 1;
    for (; blocksSinceFirst < ms (400) / blockSize; ++blocksSinceFirst)
    {
        block (false);
        ASSERT_EQ (lastBlockPeak, 0.0f);
    }
    block (true);
    ++blocksSinceFirst;
    EXPECT_EQ (resets, 1);
    EXPECT_EQ (lastBlockPeak, 0.0f);

    // Then it fades back in over 120 ms.
    int firstAudible = -1;
    // Runs until the level is back at its full 0.5, with 1000 blocks as the limit if it never gets
    // there.
    for (; blocksSinceFirst < 1000 && lastBlockPeak < 0.5f; ++blocksSinceFirst)
    {
        block (false);
        if (firstAudible < 0 && lastBlockPeak > 0.0f)
            firstAudible = blocksSinceFirst;
    }
    EXPECT_EQ (resets, 1);
    // Both times are measured from the first burst, so this also shows that the second one did not
    // restart the cooldown. 900 ms is sample 43200, and two blocks of slack allow for the block
    // grid.
    EXPECT_NEAR (firstAudible * blockSize, ms (900), 2 * blockSize);
    EXPECT_NEAR (blocksSinceFirst * blockSize, ms (1020), 2 * blockSize);

    block (true);                                   // a burst after the cooldown resets again
    EXPECT_EQ (resets, 2);

    // Finite output beyond the ceiling is clamped, not reset.
    float l[4] { 1.0e6f, -1.0e6f, 97.0f, 1.0f }, r[4] { 0, 0, 0, 0 };
    VavReverbSection::OutputGuard fresh;
    fresh.prepare (rate);
    // A ramp from 1 to 1 applies no fade, so the values below show the clamp alone: 97 comes out
    // as 96.
    EXPECT_FALSE (fresh.apply (l, r, 4, BlockRamp { 1.0f, 1.0f }));
    EXPECT_EQ (l[0], 96.0f);
    EXPECT_EQ (l[1], -96.0f);
    EXPECT_EQ (l[2], 96.0f);
}

TEST (ReverbControlSection, TailEngineRunsOnlyWhileTailIsAboveSilence)
{
    VavReverbSection section;
    section.prepare (rate, blockSize);
    section.reset();

    EngineSettings s;
    s.reverbOn = true;
    bool wasOn = false;
    juce::AudioBuffer<float> io (2, blockSize);

    // Each block carries a fresh impulse, so the engines have input throughout. `wasOn` is updated
    // only after both calls have used it, so it still describes the previous block there.
    const auto blocks = [&] (int count)
    {
        for (int b = 0; b < count; ++b)
        {
            section.updateSwitchAndTargets (s, wasOn);
            section.updateFadesAndTransport (s, wasOn);
            wasOn = s.reverbOn;
            io.clear();
            io.setSample (0, 0, 0.5f);
            juce::dsp::AudioBlock<float> block (io);
            section.process (block);
        }
    };

    blocks (20);
    EXPECT_FALSE (section.isTailRunning());

    s.reverbTail = 0.3f;
    blocks (2);
    EXPECT_TRUE (section.isTailRunning());

    s.reverbTail = 0.0f;
    // 80 ms is 30 blocks; two more let the section notice that the gains have reached zero.
    blocks (ms (80) / blockSize + 2);               // the tail gains ramp down over 80 ms
    EXPECT_FALSE (section.isTailRunning());
}

//==============================================================================
TEST (ReverbControlRealtime, ProcessAllocatesNothingAfterPrepare)
{
    Harness h;
    // Both buffers are built before the probe exists, so their memory is not counted.
    auto stereo = sine (ms (1500));
    auto mono = sine (ms (300), 1);
    long long allocations = -1;
    {
        vyxtest::RealtimeProbe counter;
        h.run (stereo, [&h] (int start) {
            auto& s = h.settings;
            // Off from 900 to 1100 ms, longer than the 120 ms fade, so the run covers fading out,
            // flushing and switching on again.
            s.reverbOn = start >= ms (10) && ! (start >= ms (900) && start < ms (1100));
            s.reverbDecay = (float) start / (float) ms (1500);
            s.reverbTail = start < ms (600) ? 0.8f : 0.0f;
            s.reverbPredelayMs = start < ms (300) ? 20.0f : 120.0f;
            s.reverbHpfHz = start < ms (400) ? 100.0f : 400.0f;
            s.reverbLpfHz = start < ms (500) ? 6000.0f : 2000.0f;
            // Block starts are multiples of 128, so 700 ms (33600) is rounded down to 33536;
            // otherwise the comparison would never be true.
            s.hostPlayStarted = start == ms (700) / blockSize * blockSize;
        });
        // Mono follows on the same rack without a new prepare, so the change of channel count is
        // covered as well.
        h.run (mono);
        // Read inside the probe's scope, before the checks below run.
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (allFinite (stereo));
    EXPECT_TRUE (allFinite (mono));
}
