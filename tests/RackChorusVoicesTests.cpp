/*
 * Checks the two-voice chorus core at three levels. It is first run beside two mono framework
 * choruses on identical input and compared sample by sample; then a ramp input turns its output
 * into a direct reading of the swept delay; last, the stage around it is moved mid-sine and
 * searched for steps. All signals are computed from the sample index, so block boundaries leave
 * the input unchanged. In the first two tests the settings go in before the reset, and the reset
 * comes before any audio.
 */
#include "engine/rack/RackChorusStage.h"
#include "engine/rack/RackChorusStageVoices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
    struct VoiceSettings
    {
        float rate, depth, centreMs, feedback;
    };

    void apply (RackChorusStageVoices& voices, int k, const VoiceSettings& v)
    {
        voices.setRate (k, v.rate);
        voices.setDepth (k, v.depth);
        voices.setCentreDelay (k, v.centreMs);
        voices.setFeedback (k, v.feedback);
    }

    void apply (juce::dsp::Chorus<float>& chorus, const VoiceSettings& v)
    {
        chorus.setRate (v.rate);
        chorus.setDepth (v.depth);
        chorus.setCentreDelay (v.centreMs);
        chorus.setFeedback (v.feedback);
    }

    // A guitar-like test signal: two detuned partials with a slow swell, different per channel.
    float signal (int channel, int i, double sampleRate)
    {
        // Time comes from the absolute sample index, so the signal is the same however the run is
        // cut into blocks.
        const auto t = i / sampleRate;
        // The channels differ in pitch (196 and 199 Hz) and in the phase of the upper partial, so
        // swapped or shared voices would not match the reference.
        return (float) ((0.3 + 0.2 * std::sin (0.7 * t)) * std::sin (juce::MathConstants<double>::twoPi * (196.0 + 3.0 * channel) * t)
                        + 0.1 * std::sin (juce::MathConstants<double>::twoPi * 1244.0 * t + channel));
    }
}

// The voices replace two fully wet juce::dsp::Chorus units; over a long run, across ramps of every
// setting, resets and ragged blocks, they must give the same samples (a drifting LFO phase, a
// wrong ramp or a misread line shows as the first differing sample).
TEST (RackChorusVoices, MatchTheFrameworkChorusToTheBit)
{
    // One move of both voices' settings during a run. With reset set, both sides also clear their
    // state, after the new settings are in.
    struct Change
    {
        double atSeconds;
        VoiceSettings left, right;
        bool reset;
    };
    struct Case
    {
        const char* name;
        double sampleRate;
        std::vector<int> blocks;   // block sizes, used in turn
        double seconds;
        std::vector<Change> changes;
    };

    const VoiceSettings slowL { 0.165f, 0.3375f, 25.0f, 0.25f }, slowR { 0.20078f, 0.39825f, 25.9f, 0.3f };
    const VoiceSettings fastL { 9.5f, 1.0f, 25.0f, 0.25f }, fastR { 9.86f, 1.0f, 25.9f, 0.3f };
    const std::vector<Case> cases {
        { "a slow sweep for a minute", 48000.0, { 128 }, 60.0, {} },
        { "ragged blocks, moves, a reset", 44100.0, { 16, 1, 100, 512, 7 }, 12.0,
          { { 2.0, fastL, fastR, false }, { 2.02, slowL, slowR, false }, { 5.0, fastL, slowR, true },
            { 8.0, { 0.02f, 0.0f, 1.0f, 0.0f }, { 10.0f, 1.0f, 99.0f, 0.9f }, false } } },
        { "a high sample rate", 192000.0, { 64 }, 6.0, { { 1.0, fastL, fastR, false } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The reference is prepared for the largest block in the list, 512 in the ragged case, and
        // no later block exceeds it.
        const auto maxBlock = *std::max_element (c.blocks.begin(), c.blocks.end());

        RackChorusStageVoices voices;
        voices.prepare (c.sampleRate);
        juce::dsp::Chorus<float> reference[2];
        for (int k = 0; k < 2; ++k)
        {
            reference[k].prepare ({ c.sampleRate, (juce::uint32) maxBlock, 1 });
            // The voices give the wet signal alone, so the reference must add no dry part.
            reference[k].setMix (1.0f);
            apply (reference[k], k == 0 ? slowL : slowR);
            reference[k].reset();
            apply (voices, k, k == 0 ? slowL : slowR);
        }
        // One reset covers both voices, so it waits until the loop has set the second one.
        voices.reset();

        const auto total = (int) (c.seconds * c.sampleRate);
        std::vector<float> ours[2], theirs[2];
        for (int k = 0; k < 2; ++k)
        {
            ours[k].resize ((size_t) maxBlock);
            theirs[k].resize ((size_t) maxBlock);
        }

        size_t nextChange = 0, nextBlock = 0;
        // The step is the block length, which varies, so start advances at the end of the body.
        for (int start = 0; start < total;)
        {
            // A change lands on the first block that starts at or after its time, one change per
            // block at most. In the ragged case 2.0 s is sample 88200, inside a 512 block, so the
            // change is applied at 88397. Both sides get it at the same sample, which is what the
            // comparison needs.
            if (nextChange < c.changes.size() && start >= (int) (c.changes[nextChange].atSeconds * c.sampleRate))
            {
                const auto& change = c.changes[nextChange++];
                for (int k = 0; k < 2; ++k)
                {
                    const auto& v = k == 0 ? change.left : change.right;
                    apply (reference[k], v);
                    apply (voices, k, v);
                    if (change.reset)
                        reference[k].reset();
                }
                if (change.reset)
                    voices.reset();
            }

            // The list is walked round and round, and the last block is cut to end exactly at
            // total.
            const auto n = std::min (c.blocks[nextBlock++ % c.blocks.size()], total - start);
            for (int k = 0; k < 2; ++k)
                for (int i = 0; i < n; ++i)
                    ours[k][(size_t) i] = theirs[k][(size_t) i] = signal (k, start + i, c.sampleRate);

            voices.process (ours[0].data(), ours[1].data(), n);
            for (int k = 0; k < 2; ++k)
            {
                float* channel[] = { theirs[k].data() };
                juce::dsp::AudioBlock<float> block (channel, 1, (size_t) n);
                reference[k].process (juce::dsp::ProcessContextReplacing<float> (block));
            }

            // Exact equality is intended: a tolerance would hide a slow drift until it grew large.
            // Checking after each block stops the run near the first difference.
            for (int k = 0; k < 2; ++k)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (ours[k][(size_t) i], theirs[k][(size_t) i]) << "voice " << k << " sample " << start + i;
            start += n;
        }
    }
}

// Without feedback a voice's output is its input read through the swept delay. A ramp input reads
// the delay itself back: it must sweep centre +- depth * 10 ms at the rate.
TEST (RackChorusVoices, SweepTheDelayAtTheRateAroundTheCentre)
{
    constexpr double sampleRate = 48000.0;
    struct Case
    {
        float rate, depth, centreMs;
    };

    // The expected sweeps are 20 to 30 ms, 15.9 to 35.9 ms and 11 to 13 ms.
    for (const auto& c : { Case { 2.0f, 0.5f, 25.0f }, Case { 0.5f, 1.0f, 25.9f }, Case { 7.0f, 0.1f, 12.0f } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, depth " << c.depth << ", centre " << c.centreMs << " ms");
        RackChorusStageVoices voices;
        voices.prepare (sampleRate);
        for (int k = 0; k < 2; ++k)
        {
            voices.setRate (k, c.rate);
            voices.setDepth (k, c.depth);
            voices.setCentreDelay (k, c.centreMs);
            voices.setFeedback (k, 0.0f);
        }
        voices.reset();

        // Whole periods after the line has filled.
        const auto settle = (int) (0.2 * sampleRate);
        // Kept as a fraction: 7 Hz gives about 6857.14 samples, and rounding here would bias the
        // comparison at the end.
        const auto period = sampleRate / c.rate;
        const auto total = settle + (int) std::ceil (4.0 * period);
        std::vector<float> left ((size_t) total), right ((size_t) total);
        // Each sample holds its own index. The longest run is 393600 samples, below 2^24, so a
        // float still holds every index exactly.
        for (int i = 0; i < total; ++i)
            left[(size_t) i] = right[(size_t) i] = (float) i;
        for (int start = 0; start < total; start += 128)
            voices.process (left.data() + start, right.data() + start, std::min (128, total - start));

        // Upward crossings of the centre, each after the sweep went well below it (float rounding
        // of the ramp makes the read delay jitter by a few hundredths of a sample).
        const auto swing = 10.0 * c.depth;
        std::vector<double> delayMs;
        std::vector<int> rises;
        // Set once the delay has gone below the lower half-swing, cleared by a counted crossing.
        // Without it, jitter around the centre would count one rise several times.
        bool armed = false;
        for (int i = settle; i < total; ++i)
        {
            // Input index minus output value is the delay in samples: an output of i - 1200 means
            // 25 ms.
            delayMs.push_back (((double) i - (double) left[(size_t) i]) * 1000.0 / sampleRate);
            armed = armed || delayMs.back() < c.centreMs - 0.5 * swing;
            if (armed && delayMs.back() >= c.centreMs)
            {
                rises.push_back (i);
                armed = false;
            }
        }

        const auto [lo, hi] = std::minmax_element (delayMs.begin(), delayMs.end());
        EXPECT_NEAR (*lo, c.centreMs - swing, 0.02 + 0.001 * swing);
        EXPECT_NEAR (*hi, c.centreMs + swing, 0.02 + 0.001 * swing);
        // Three rises give two full periods to average, and the check also keeps front() and
        // back() off an empty vector.
        ASSERT_GE (rises.size(), 3u);
        // First to last rise divided by the number of gaps is the mean period. At 2 Hz it must be
        // 24000 samples within 48.
        EXPECT_NEAR ((double) (rises.back() - rises.front()) / (double) (rises.size() - 1), period, 0.002 * period);
    }
}

// Moving the rate, the depth or the mix while the chorus plays ramps: no step in the output.
TEST (RackChorusStage, SettingMovesDoNotClick)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 128;
    struct Case
    {
        const char* name;
        // The suffix 0 marks the values before the move, 1 those after it.
        float rate0, depth0, mix0, rate1, depth1, mix1;
    };
    const Case cases[] {
        { "rate up", 0.2f, 0.5f, 0.5f, 8.0f, 0.5f, 0.5f },
        { "rate down", 8.0f, 0.5f, 0.5f, 0.1f, 0.5f, 0.5f },
        { "depth up", 1.0f, 0.0f, 0.5f, 1.0f, 1.0f, 0.5f },
        { "mix up", 1.0f, 0.6f, 0.0f, 1.0f, 0.6f, 1.0f },
        { "all down", 6.0f, 1.0f, 1.0f, 0.2f, 0.1f, 0.2f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RackChorusStage stage;
        stage.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
        stage.reset();

        // The move is rounded down to a block start: 24000 becomes 187 * 128 = 23936. The total of
        // 48000 is exactly 375 blocks, so the fixed-size blocks below stay inside the buffer.
        const auto total = (int) sampleRate, moveAt = total / 2 / blockSize * blockSize;
        juce::AudioBuffer<float> io (2, total);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < total; ++i)
                io.setSample (ch, i, 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / sampleRate + ch));

        // False for the first block alone, so the stage sees one switch-on and then a steady on
        // state.
        bool wasOn = false;
        for (int start = 0; start < total; start += blockSize)
        {
            const bool moved = start >= moveAt;
            const auto mix = moved ? c.mix1 : c.mix0;
            // Targets, switch and position, transitions and the pending move are all handled
            // before the audio of the same block, and repeated for each block even when nothing
            // changed.
            stage.setTargets (moved ? c.rate1 : c.rate0, moved ? c.depth1 : c.depth0, mix);
            stage.updateSwitchAndPosition (true, false);
            stage.updateTransitions (true, wasOn, false, mix);
            wasOn = true;
            stage.applyPendingMove();
            float* channels[] = { io.getWritePointer (0) + start, io.getWritePointer (1) + start };
            stage.process (juce::dsp::AudioBlock<float> (channels, 2, (size_t) blockSize));
        }

        // The steepest second difference after the move against the input sine's: dry and wet add
        // up to about 1.9 times it, a step of a hundredth would be fifty times it.
        const auto w = 2.0 * std::sin (juce::MathConstants<double>::pi * 220.0 / sampleRate);
        // For a sine of amplitude A the second difference peaks at A * w * w, here about 0.000207.
        const auto sineSteepest = (float) (0.25 * w * w);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* x = io.getReadPointer (ch);
            float steepest = 0.0f;
            // The first differences reach back two samples before the move, so a step exactly at
            // the block edge is caught too.
            for (int i = moveAt; i < moveAt + (int) (0.2 * sampleRate); ++i)
                steepest = std::max (steepest, std::abs (x[i] - 2.0f * x[i - 1] + x[i - 2]));
            EXPECT_LE (steepest, 3.0f * sineSteepest) << "channel " << ch;
        }
    }
}
