// At full stereo mix the right output comes from the left chain and the right chain only follows
// its switches and fades. These tests hold that against Dual Mono with both inputs equal, where
// the right chain really runs on the same signal: with the room off the two must agree exactly.
#include "support/ProcessorTestSupport.h"
#include "support/RealtimeProbe.h"
#include "support/TestSupport.h"

#include <cmath>
#include <iostream>
#include <functional>
#include <random>
#include <utility>
#include <vector>

namespace
{
    constexpr double fs = 48000.0;
    constexpr int blockSize = 128;

    using Setter = std::function<void (VyxQorAmpAudioProcessor&, int block)>;

    std::vector<float> guitarLike (int numSamples)
    {
        std::vector<float> x ((size_t) numSamples);
        std::mt19937 random (11u);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = (double) (i % 12000) / fs;
            const auto decay = (float) std::exp (-6.0 * t);
            x[(size_t) i] = decay * (0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t)
                                     + 0.2f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t))
                          + 0.02f * noise (random);
        }

        return x;
    }

    struct Run
    {
        std::vector<float> left, right;
    };

    /** Both input channels carry the same signal; `perBlock` may change parameters before a block. */
    Run render (const std::vector<std::pair<const char*, float>>& settings, const Setter& perBlock, int blocks,
                bool probe = false, long long* probeCount = nullptr)
    {
        auto p = vyxtest::freshProcessor();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        EXPECT_TRUE (p->setBusesLayout (layout));
        p->factoryPresetsInstalled = true;
        p->defaultPresetHandled = true;

        for (const auto& [id, value] : settings)
            vyxtest::setPlain (*p, id, value);

        p->setRateAndBufferSizeDetails (fs, blockSize);
        p->prepareToPlay (fs, blockSize);

        const auto input = guitarLike (blocks * blockSize);
        Run run;
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        long long counted = 0;

        for (int b = 0; b < blocks; ++b)
        {
            if (perBlock)
                perBlock (*p, b);

            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, input.data() + b * blockSize, blockSize);

            if (probe && b > 8)
            {
                const vyxtest::RealtimeProbe counter;
                p->processBlock (buffer, midi);
                counted += counter.count();
            }
            else
            {
                p->processBlock (buffer, midi);
            }

            run.left.insert (run.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
            run.right.insert (run.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + blockSize);
        }

        p->releaseResources();
        if (probeCount != nullptr)
            *probeCount = counted;
        return run;
    }

    int firstDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
            if (! (a[i] == b[i]))
                return (int) i;
        return -1;
    }

    double peakOf (const std::vector<float>& x, size_t from, size_t to)
    {
        double peak = 0.0;
        for (size_t i = from; i < std::min (to, x.size()); ++i)
            peak = std::max (peak, (double) std::abs (x[i]));
        return peak;
    }

    // Switches moved mid-stream, so the followed fades and ramps are exercised too.
    void moveSwitches (VyxQorAmpAudioProcessor& p, int block)
    {
        switch (block)
        {
            case 40:  vyxtest::setPlain (p, "channelSwitch", 1.0f); break;
            case 80:  vyxtest::setPlain (p, "zovezPedalOn", 1.0f); break;
            case 110: vyxtest::setPlain (p, "cab2On", 1.0f); vyxtest::setPlain (p, "cabBlend", 0.7f); break;
            case 140: vyxtest::setPlain (p, "ampCh2Bass", 9.0f); vyxtest::setPlain (p, "snapPedalOn", 1.0f); break;
            case 170: vyxtest::setPlain (p, "cab1PhaseFlip", 1.0f); vyxtest::setPlain (p, "cab1Delay", 0.7f); break;
            case 200: vyxtest::setPlain (p, "channelSwitch", 0.0f); vyxtest::setPlain (p, "zeruridiPedalOn", 1.0f); break;
            default: break;
        }
    }
}

namespace
{
    constexpr int switchBlock = 150;

    /** The mode switched at switchBlock (from `from` to `to`), beside a run in `to` all along. */
    std::pair<Run, Run> switchedAndSteady (std::vector<std::pair<const char*, float>> settings, float from, float to,
                                           int blocks)
    {
        const auto switchMode = [to] (VyxQorAmpAudioProcessor& p, int block)
        {
            if (block == switchBlock)
                vyxtest::setPlain (p, "monoStereoMode", to);
        };

        auto steady = settings;
        steady.push_back ({ "monoStereoMode", to });
        settings.push_back ({ "monoStereoMode", from });
        return { render (settings, switchMode, blocks), render (steady, {}, blocks) };
    }
}

struct StereoFollow : ::testing::Test
{
    vyxtest::ScopedTempHome home;
    juce::ScopedJuceInitialiser_GUI juce;
};

// Room off and unmud off: the stereo road then differs from Dual Mono only in who computes the
// right output, so equal inputs must give equal outputs, sample for sample.
TEST_F (StereoFollow, RightOutputIsExactlyWhatTheRightChainWouldGive)
{
    const std::vector<std::vector<std::pair<const char*, float>>> cases = {
        { { "shortRoomMix", 0.0f } },
        { { "shortRoomMix", 0.0f }, { "ampCh2Gain", 8.0f }, { "ampCh2Master", 10.0f }, { "ampCh2SagOn", 1.0f },
          { "cab1On", 1.0f }, { "cab2On", 1.0f }, { "cabEqBypass", 0.0f }, { "eq250", -3.0f }, { "safeMode", 1.0f },
          { "delayRackOn", 1.0f }, { "reverbRackOn", 1.0f }, { "chorusRackOn", 1.0f } },
    };

    for (size_t c = 0; c < cases.size(); ++c)
    {
        auto stereo = cases[c], dual = cases[c];
        stereo.push_back ({ "monoStereoMode", 1.0f });
        dual.push_back ({ "monoStereoMode", 0.0f });

        const auto a = render (stereo, moveSwitches, 260);
        const auto b = render (dual, moveSwitches, 260);

        ASSERT_GT (peakOf (a.right, 0, a.right.size()), 1.0e-3) << "case " << c;
        EXPECT_EQ (firstDifference (a.left, b.left), -1) << "case " << c;
        EXPECT_EQ (firstDifference (a.right, b.right), -1) << "case " << c;
    }
}

// Leaving full stereo hands the right chain back the work: it runs unheard until its histories have
// caught up, so the right output stays close to a right chain that ran all along and settles onto it.
TEST_F (StereoFollow, HandOverToTheRightChainStaysClose)
{
    const auto [a, b] = switchedAndSteady ({ { "shortRoomMix", 0.0f }, { "channelSwitch", 1.0f }, { "zovezPedalOn", 1.0f },
                                             { "cab2On", 1.0f } }, 1.0f, 0.0f, 700);

    const auto at = (size_t) (switchBlock * blockSize);
    const auto level = peakOf (b.right, at, b.right.size());
    ASSERT_GT (level, 1.0e-3);
    EXPECT_EQ (firstDifference (std::vector<float> (a.right.begin(), a.right.begin() + (long) at),
                                std::vector<float> (b.right.begin(), b.right.begin() + (long) at)), -1);

    std::vector<float> difference (a.right.size());
    for (size_t i = 0; i < difference.size(); ++i)
        difference[i] = a.right[i] - b.right[i];

    const auto ms = [] (double t) { return (size_t) (t * fs / 1000.0); };
    const auto handOver = 20.0 * std::log10 (peakOf (difference, at, at + ms (160)) / level + 1.0e-30);
    EXPECT_LT (handOver, -40.0) << "while the right chain catches up and through the crossfade";
    const auto after = 20.0 * std::log10 (peakOf (difference, at + ms (160), difference.size()) / level + 1.0e-30);
    EXPECT_LT (after, -20.0) << "afterwards";
}

TEST_F (StereoFollow, FollowingNeitherAllocatesNorLocks)
{
    long long counted = -1;
    render ({ { "monoStereoMode", 1.0f }, { "shortRoomMix", 0.4f }, { "cab2On", 1.0f } }, moveSwitches, 230, true, &counted);
    EXPECT_EQ (counted, 0);
}

// In Dual Mono the stereo room is not heard and does not run. Entering Stereo starts it empty under
// the rising stereo mix: no step, and once the room's memory has passed the output is what a
// processor that was in Stereo all along gives.
TEST_F (StereoFollow, StereoRoomStartsCleanWhenStereoIsEntered)
{
    const auto [a, c] = switchedAndSteady ({ { "shortRoomMix", 0.4f }, { "channelSwitch", 1.0f }, { "cab2On", 1.0f } },
                                           0.0f, 1.0f, 900);

    const auto at = (size_t) (switchBlock * blockSize);
    const auto level = peakOf (c.left, at, c.left.size());
    ASSERT_GT (level, 1.0e-3);

    const auto ms = [] (double t) { return (size_t) (t * fs / 1000.0); };
    for (const auto* side : { &a.left, &a.right })
    {
        const auto& x = *side;
        const auto& y = side == &a.left ? c.left : c.right;
        std::vector<float> difference (x.size());
        for (size_t i = 0; i < difference.size(); ++i)
            difference[i] = x[i] - y[i];

        double largestStep = 0.0;
        for (size_t i = at; i < at + ms (100); ++i)
            largestStep = std::max (largestStep, (double) std::abs (x[i] - x[i - 1]));
        double stepBefore = 0.0;
        for (size_t i = at - ms (200); i < at; ++i)
            stepBefore = std::max (stepBefore, (double) std::abs (x[i] - x[i - 1]));

        const auto settled = 20.0 * std::log10 (peakOf (difference, at + ms (1400), difference.size()) / level + 1.0e-30);
        std::cout << "step " << largestStep << " before " << stepBefore << " settled " << settled << " dB\n";
        EXPECT_LT (largestStep, 1.5 * stepBefore + 1.0e-3) << "no step where the stereo room comes in";
        EXPECT_LT (settled, -90.0) << "after the room's memory";
    }
}
