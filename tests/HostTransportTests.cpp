// The host's transport and tempo through the host's calls: a start restarts the rack once, in its
// own block, whatever else refreshes the settings; the synced delay's tempo glides and starts
// where the host is.
#include "support/HostHarness.h"

#include "processor/PluginProcessor.h"

using namespace vyxhost;

using HostTransport = HostConditions;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;

    struct TestPlayHead : juce::AudioPlayHead
    {
        bool playing = false;
        double bpm = 120.0;

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (playing);
            info.setBpm (bpm);
            return info;
        }
    };

    /** A processor fed block by block with a plain, dry road: amp and cabinets out. */
    struct Rig
    {
        explicit Rig (std::initializer_list<std::pair<const char*, float>> settings, TestPlayHead* head)
        {
            p = makePlugin();
            p->setPlayHead (head);
            setPlain (*p, "tabBypassAmp", 1.0f);
            setPlain (*p, "tabBypassCab", 1.0f);
            for (const auto& [id, value] : settings)
                setPlain (*p, id, value);
            prepare (*p, rate, blockSize);
        }

        VyxQorAmpAudioProcessor& processor() { return dynamic_cast<VyxQorAmpAudioProcessor&> (*p); }

        /** Runs `seconds` of input (silence, or the given signal from its start) and returns the output. */
        juce::AudioBuffer<float> run (double seconds, const juce::AudioBuffer<float>* input = nullptr,
                                      const std::function<void (int block)>& beforeBlock = {})
        {
            const int total = (int) std::lround (seconds * rate);
            juce::AudioBuffer<float> silence (2, total);
            silence.clear();
            return render (*p, input != nullptr ? *input : silence, [] { return blockSize; }, beforeBlock);
        }

        Plugin p;
    };

    juce::AudioBuffer<float> burst (double seconds)
    {
        juce::AudioBuffer<float> b (2, (int) std::lround (seconds * rate));
        b.clear();
        for (int i = 0; i < (int) (0.001 * rate); ++i)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (ch, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate));
        return b;
    }

    double energy (const juce::AudioBuffer<float>& b, double fromSeconds, double toSeconds)
    {
        double sum = 0.0;
        const int end = juce::jmin (b.getNumSamples(), (int) (toSeconds * rate));
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = (int) (fromSeconds * rate); i < end; ++i)
                sum += (double) b.getSample (ch, i) * b.getSample (ch, i);
        return sum;
    }
}

//==================================================================================================
// Transport start

TEST_F (HostTransport, EffectsStillSoundAfterAStartAndOneOtherParameterChange)
{
    struct Case
    {
        const char* effect;
        std::initializer_list<std::pair<const char*, float>> settings;
        double wetFrom, wetTo;   // seconds after the burst: its own effect, the dry burst over
    };

    const Case cases[] = {
        { "delay", { { "delayRackOn", 1.0f }, { "delayRackTime", 250.0f }, { "delayRackMix", 0.5f } }, 0.05, 1.0 },
        { "reverb", { { "reverbRackOn", 1.0f }, { "reverbRackMix", 0.5f } }, 0.05, 1.0 },
        { "chorus", { { "chorusRackOn", 1.0f }, { "chorusRackMix", 0.5f } }, 0.002, 0.08 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.effect);

        // The same road and the same parameter change, once under a transport that starts and
        // once without a play head at all.
        TestPlayHead head;
        Rig playing (c.settings, &head), reference (c.settings, nullptr);
        for (auto* rig : { &playing, &reference })
            rig->run (0.5);

        head.playing = true;
        for (auto* rig : { &playing, &reference })
        {
            rig->run (0.1);
            setPlain (*rig->p, "outputGain", -0.5f);
            rig->run (1.0);
        }

        const auto input = burst (1.2);
        const auto heard = playing.run (1.2, &input);
        const auto expected = reference.run (1.2, &input);

        const double wet = energy (heard, c.wetFrom, c.wetTo);
        const double wetExpected = energy (expected, c.wetFrom, c.wetTo);
        ASSERT_GT (wetExpected, 1.0e-3);
        EXPECT_GT (wet, 0.5 * wetExpected) << "energy " << wet << " instead of " << wetExpected;
    }
}

TEST_F (HostTransport, AStartAloneRestartsTheDelayInItsOwnBlockAndOnce)
{
    const std::initializer_list<std::pair<const char*, float>> settings {
        { "delayRackOn", 1.0f }, { "delayRackTime", 120.0f }, { "delayRackMix", 0.5f }
    };

    TestPlayHead head, stopped;
    Rig rig (settings, &head), reference (settings, &stopped);

    // Well past the settings refreshes that follow a prepare; no parameter changes after that.
    const int startBlock = 200;
    const auto input = makeGuitarInput (rate, blockSize * 300);
    std::vector<int> blocksThatSawAStart;

    const auto heard = rig.run (input.getNumSamples() / rate, &input, [&] (int block)
    {
        if (block == startBlock)
            head.playing = true;
        if (block > 0 && rig.processor().engineSettings.hostPlayStarted)
            blocksThatSawAStart.push_back (block - 1);
    });
    const auto expected = reference.run (input.getNumSamples() / rate, &input);

    EXPECT_EQ (blocksThatSawAStart, std::vector<int> { startBlock });

    // Bit for bit the same until the start; the hold is heard from that block on.
    const int startSample = startBlock * blockSize;
    EXPECT_EQ (maxDifference (heard, expected, 0, startSample), 0.0f);
    EXPECT_GT (maxDifference (heard, expected, startSample, startSample + blockSize), 1.0e-3f);
}

//==================================================================================================
// Host tempo

TEST_F (HostTransport, SyncedDelayTempoStartsAtTheHostsAndGlidesToChanges)
{
    const std::initializer_list<std::pair<const char*, float>> settings {
        { "delayRackOn", 1.0f }, { "delayRackSync", 1.0f }
    };

    struct Case
    {
        const char* name;
        double firstBpm, laterBpm;
    };

    for (const auto& c : { Case { "120 then 60", 120.0, 60.0 }, Case { "90 throughout", 90.0, 90.0 } })
    {
        SCOPED_TRACE (c.name);

        TestPlayHead head;
        head.playing = true;
        head.bpm = c.firstBpm;
        Rig rig (settings, &head);

        const int changeBlock = (int) (0.5 * rate / blockSize);
        std::vector<float> recorded;   // the tempo the rack was last given, block by block
        rig.run (1.2, nullptr, [&] (int block)
        {
            if (block > 0)
                recorded.push_back (rig.processor().engineSettings.hostBpm);
            if (block == changeBlock)
                head.bpm = c.laterBpm;
        });

        for (int block = 0; block < changeBlock; ++block)
            ASSERT_EQ (recorded[(size_t) block], (float) c.firstBpm) << "block " << block;

        // A change glides linearly over 0.3 s of audio, block by block, and then holds.
        const double glideBlocks = 0.3 * rate / blockSize;
        for (int k = 0; changeBlock + k < (int) recorded.size(); ++k)
        {
            const double progress = juce::jmin (1.0, (k * blockSize + 1.0) / (0.3 * rate));
            const double expected = c.firstBpm + (c.laterBpm - c.firstBpm) * progress;
            EXPECT_NEAR (recorded[(size_t) (changeBlock + k)], expected, 0.01) << "block " << k << " of " << glideBlocks;
        }
    }
}
