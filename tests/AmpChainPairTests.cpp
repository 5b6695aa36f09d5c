// In Dual Mono the stereo pair runs both chains' pedals, amp sections and short rooms side by side
// in one register. Each channel must still come out exactly as a chain alone makes it from that channel's
// input: a lane taken from the wrong chain, or state written back to the wrong one, shows here
// because the two inputs differ.
#include "engine/EngineSettings.h"
#include "engine/chain/AmpChain.h"
#include "engine/chain/ShortRoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace
{
    constexpr double fs = 48000.0;
    constexpr int maxBlock = 512;

    std::vector<float> inputFor (int channel, int numSamples)
    {
        std::vector<float> x ((size_t) numSamples);
        std::mt19937 random (channel == 0 ? 3u : 17u);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        const auto hz = channel == 0 ? 110.0 : 167.0;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = (double) i / fs;
            x[(size_t) i] = (channel == 0 ? 0.6f : 0.25f) * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * t)
                          + (channel == 0 ? 0.01f : 0.2f) * noise (random);
        }

        // A silent stretch on one channel only: its gate closes and its envelopes fall alone.
        if (channel == 1)
            std::fill (x.begin() + numSamples / 2, x.begin() + numSamples / 2 + 4000, 0.0f);

        return x;
    }

    struct Case
    {
        const char* name;
        bool crunch;
        int blockSize;
        bool toneMoves;   // a tone knob moves mid-run: the tone designs glide in sub-blocks
    };
}

TEST (AmpChainPair, DualMonoPairGivesEachChannelWhatAChainAloneGives)
{
    const Case cases[] = {
        { "crunch, block 128", true, 128, false },
        { "crunch, block 16", true, 16, false },
        { "crunch, block 500, tone moving", true, 500, true },
        { "clean, block 100", false, 100, false },
        { "clean, block 512, tone moving", false, 512, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        EngineSettings s;
        s.channelSwitch = c.crunch;
        s.snapOn = s.zeruridiOn = s.zovezOn = true;
        s.zovezDrive = 6.0f;
        s.gateThresholdDb = -50.0f;
        s.shortRoomMix = 0.4f;
        s.master = 8.0f;
        s.sagDepth = 5.25f;
        s.bright = s.djent = s.powerAmp6L6 = true;
        s.preampGain1 = 8.0f;
        s.cab1On = s.cab2On = false;   // no impulse loaded here: the cabinets would be silent

        AmpChain left, right, aloneL, aloneR;
        for (auto* chain : { &left, &right, &aloneL, &aloneR })
        {
            chain->prepare ({ fs, (juce::uint32) maxBlock, 1 });
            chain->updateSettings (s, fs);
        }

        constexpr int total = 24000;
        auto l = inputFor (0, total), r = inputFor (1, total);
        auto expectL = l, expectR = r;
        const std::vector<float> dualMono ((size_t) maxBlock, 0.0f);

        for (int start = 0, block = 0; start < total; start += c.blockSize, ++block)
        {
            const auto n = (size_t) std::min (c.blockSize, total - start);

            if (c.toneMoves && block == 3)
            {
                s.bass = 9.0f;
                s.treble = 2.0f;
                for (auto* chain : { &left, &right, &aloneL, &aloneR })
                    chain->updateSettings (s, fs);
            }

            float* pl[] = { l.data() + start };
            float* pr[] = { r.data() + start };
            juce::dsp::AudioBlock<float> lb (pl, 1, n), rb (pr, 1, n);
            left.processStereoPair (lb, rb, s, right, dualMono.data());

            for (auto [chain, data] : { std::pair { &aloneL, expectL.data() }, std::pair { &aloneR, expectR.data() } })
            {
                float* p[] = { data + start };
                juce::dsp::AudioBlock<float> b (p, 1, n);
                chain->processMono (juce::dsp::ProcessContextReplacing<float> (b), s);
            }
        }

        int differentL = 0, differentR = 0;
        for (size_t i = 0; i < (size_t) total; ++i)
        {
            differentL += l[i] != expectL[i] ? 1 : 0;
            differentR += r[i] != expectR[i] ? 1 : 0;
        }

        EXPECT_EQ (differentL, 0);
        EXPECT_EQ (differentR, 0);
        EXPECT_NE (l, r);
    }
}

namespace
{
    struct PedalCase
    {
        const char* name;
        int blockSize;
        std::function<void (EngineSettings&)> rightAloneBefore;   // the right chain's settings while it runs alone first
        std::function<void (EngineSettings&, int block)> during;   // changes while the pair runs
        int leftSilenceAt = -1;   // a silent stretch on the left too, overlapping the right one's
    };

    int bitsDiffer (const std::vector<float>& a, const std::vector<float>& b)
    {
        int different = 0;
        for (size_t i = 0; i < a.size(); ++i)
            different += std::memcmp (&a[i], &b[i], sizeof (float)) != 0 ? 1 : 0;
        return different;
    }
}

// The pedals run in lanes only while both chains' pedals are in step; the chains may come to the pair
// with different pedal states (one ran alone with other settings first), and pedals switch on, off
// and between modes while the pair runs.
TEST (AmpChainPair, DualMonoPedalsGiveEachChannelWhatAChainAloneGives)
{
    const auto none = [] (EngineSettings&) {};
    const auto steady = [] (EngineSettings&, int) {};
    const auto closeEarly = [] (EngineSettings& s, int) { s.gateThresholdDb = -80.0f; };

    const PedalCase cases[] = {
        { "ZOVEZ mode true, block 128", 128, none, steady },
        { "ZOVEZ mode false, block 16", 16, [] (EngineSettings& s) { s.zovezDrive = 2.0f; },
          [] (EngineSettings& s, int block) { if (block == 0) s.zovezType = false; } },
        { "one chain's ZOVEZ fades in alone, block 100", 100, [] (EngineSettings& s) { s.zovezType = false; }, steady },
        { "both ZOVEZ fade, and turn back mid-fade, block 64", 64, none,
          [] (EngineSettings& s, int block) { if (block == 10) s.zovezType = false; if (block == 12) s.zovezType = true;
                                              if (block == 80) s.zovezType = false; } },
        { "drives glide from different places, block 500", 500, [] (EngineSettings& s) { s.zovezDrive = 1.0f; s.zeruridiDrive = 9.0f; },
          [] (EngineSettings& s, int block) { if (block == 4) { s.zovezDrive = 9.5f; s.zeruridiDrive = 1.0f; s.snapOutputDb = -6.0f; } } },
        { "one chain's ZOVEZ drive glides to where the other's rests, block 64", 64, [] (EngineSettings& s) { s.zovezDrive = 2.0f; },
          [] (EngineSettings& s, int block) { if (block == 0) s.zovezDrive = 2.0f; } },
        { "one chain's pedals ramp on, block 128", 128,
          [] (EngineSettings& s) { s.snapOn = s.zeruridiOn = s.zovezOn = false; }, steady },
        { "pedals switch off and on mid-run, block 37", 37, none,
          [] (EngineSettings& s, int block) { if (block == 20) s.snapOn = s.zovezOn = false; if (block == 22) s.zeruridiOn = false;
                                              if (block == 60) s.snapOn = s.zovezOn = s.zeruridiOn = true; } },
        { "hard compression, snap and sensitivity moving, block 128", 128, [] (EngineSettings& s) { s.snapSnap = 5.0f; },
          [] (EngineSettings& s, int block) { s.snapSensitivity = 10.0f; s.snapSnap = block < 30 ? 90.0f : 20.0f; s.inputGainDb = 12.0f; } },
        { "both gates close, their holds overlapping, block 64", 64, none, closeEarly, 7450 },
        { "both gates close after one chain left the crunch channel, block 128", 128,
          [] (EngineSettings& s) { s.channelSwitch = true; }, closeEarly, 7300 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        EngineSettings s;
        s.snapOn = s.zeruridiOn = s.zovezOn = true;
        s.zovezType = true;
        s.zovezDrive = 6.0f;
        s.gateThresholdDb = -50.0f;
        s.cab1On = s.cab2On = false;   // no impulse loaded here: the cabinets would be silent

        AmpChain left, right, aloneL, aloneR;
        for (auto* chain : { &left, &right, &aloneL, &aloneR })
        {
            chain->prepare ({ fs, (juce::uint32) maxBlock, 1 });
            chain->updateSettings (s, fs);
        }

        // Each chain first runs alone, the right one with its own settings.
        auto rightSettings = s;
        c.rightAloneBefore (rightSettings);
        for (auto* chain : { &right, &aloneR })
            chain->updateSettings (rightSettings, fs);

        const auto runAlone = [] (AmpChain& chain, float* data, int n, const EngineSettings& settings)
        {
            float* p[] = { data };
            juce::dsp::AudioBlock<float> b (p, 1, (size_t) n);
            chain.processMono (juce::dsp::ProcessContextReplacing<float> (b), settings);
        };

        constexpr int warmUp = 9000;   // inputFor needs at least 8000
        for (auto [chain, channel, settings] : { std::tuple { &left, 0, &s }, std::tuple { &aloneL, 0, &s },
                                                 std::tuple { &right, 1, &rightSettings }, std::tuple { &aloneR, 1, &rightSettings } })
        {
            auto x = inputFor (channel, warmUp);
            for (int start = 0; start < warmUp; start += 100)
                runAlone (*chain, x.data() + start, 100, *settings);
        }

        for (auto* chain : { &right, &aloneR })
            chain->updateSettings (s, fs);

        constexpr int total = 16000;
        auto l = inputFor (0, total), r = inputFor (1, total);
        // A burst on one channel: the compressor's level climbs more than 120 dB over its threshold.
        std::fill (r.begin() + 5000, r.begin() + 5300, 1.0e4f);
        if (c.leftSilenceAt >= 0)
            std::fill (l.begin() + c.leftSilenceAt, l.begin() + c.leftSilenceAt + 5000, 0.0f);
        auto expectL = l, expectR = r;
        const std::vector<float> dualMono ((size_t) maxBlock, 0.0f);

        for (int start = 0, block = 0; start < total; start += c.blockSize, ++block)
        {
            const auto n = std::min (c.blockSize, total - start);

            c.during (s, block);
            for (auto* chain : { &left, &right, &aloneL, &aloneR })
                chain->updateSettings (s, fs);

            float* pl[] = { l.data() + start };
            float* pr[] = { r.data() + start };
            juce::dsp::AudioBlock<float> lb (pl, 1, (size_t) n), rb (pr, 1, (size_t) n);
            left.processStereoPair (lb, rb, s, right, dualMono.data());

            runAlone (aloneL, expectL.data() + start, n, s);
            runAlone (aloneR, expectR.data() + start, n, s);
        }

        EXPECT_EQ (bitsDiffer (l, expectL), 0);
        EXPECT_EQ (bitsDiffer (r, expectR), 0);
        EXPECT_NE (l, r);
    }
}

// The short room is an own loop of the framework's mono reverb: alone and in pairs, through
// parameter ramps, a clear and odd block lengths, it must give the framework's samples.
TEST (AmpChainPair, ShortRoomGivesTheFrameworkReverbsSamples)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);

        ShortRoom a, b;
        juce::dsp::Reverb refA, refB;
        a.prepare (rate);
        b.prepare (rate);
        refA.prepare ({ rate, 512, 1 });
        refB.prepare ({ rate, 512, 1 });

        constexpr int total = 30000;
        auto x = inputFor (0, total), y = inputFor (1, total);
        auto expectX = x, expectY = y;
        const int lengths[] = { 1, 37, 128, 500, 16 };
        int differentX = 0, differentY = 0;

        for (int start = 0, block = 0; start < total; ++block)
        {
            const auto n = std::min (lengths[block % 5], total - start);

            if (block % 40 == 0)
            {
                juce::Reverb::Parameters p;
                p.roomSize = 0.08f + 0.01f * (float) (block % 7);
                p.damping = 0.5f;
                p.wetLevel = 1.0f;
                p.dryLevel = block % 80 == 0 ? 0.0f : 0.3f;
                for (auto* r : { &a, &b })
                    r->setParameters (p);
                for (auto* r : { &refA, &refB })
                    r->setParameters (p);
            }
            if (block == 150)
            {
                for (auto* r : { &a, &b })
                    r->reset();
                for (auto* r : { &refA, &refB })
                    r->reset();
            }

            // Now and then the second room skips a block: their delay positions part, and the pair
            // runs each alone until a clear brings them together again.
            const bool bRuns = ! (block % 100 < 20 && block % 2 == 1);
            if (block % 100 < 20)
            {
                a.process (x.data() + start, n);
                if (bRuns)
                    b.process (y.data() + start, n);
            }
            else
            {
                ShortRoom::processPair (a, b, x.data() + start, y.data() + start, n);
            }

            for (auto [ref, data] : { std::pair { &refA, expectX.data() }, std::pair { &refB, expectY.data() } })
            {
                if (ref == &refB && ! bRuns)
                    continue;
                float* p[] = { data + start };
                juce::dsp::AudioBlock<float> blockView (p, 1, (size_t) n);
                ref->process (juce::dsp::ProcessContextReplacing<float> (blockView));
            }

            start += n;
        }

        for (size_t i = 0; i < (size_t) total; ++i)
        {
            differentX += x[i] != expectX[i] ? 1 : 0;
            differentY += y[i] != expectY[i] ? 1 : 0;
        }

        EXPECT_EQ (differentX, 0);
        EXPECT_EQ (differentY, 0);
    }
}
