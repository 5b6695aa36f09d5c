// The reverb section runs its main and tail engines side by side, a value of each in one lane of a
// register. Each engine must still give exactly the samples it gives alone: a lane taken from the
// other engine, a constant packed in the wrong lane or state written back to the wrong engine shows
// here, because the two engines have different records and are fed different inputs.
#include "engine/rack/RackReverbPair.h"
#include "engine/rack/RackRamp.h"
#include "engine/rack/VavReverbSection.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
    using Params = RackReverbEngine::Params;

    std::vector<float> noiseFor (int channel, int numSamples)
    {
        std::mt19937 random (11u + 7u * (unsigned) channel);
        std::uniform_real_distribution<float> noise (-0.4f, 0.4f);
        std::vector<float> x ((size_t) numSamples);
        for (int i = 0; i < numSamples; ++i)
            x[(size_t) i] = noise (random) * (channel % 2 == 0 ? 1.0f : 0.3f);

        // Loud bursts, past the soft clips and the guards' bounds, at different places on each channel.
        for (int i = 3000 + 500 * channel; i < numSamples; i += 9000)
            std::fill (x.begin() + i, x.begin() + std::min (numSamples, i + 200), channel < 2 ? 30.0f : -12.0f);
        return x;
    }

    int bitsDiffer (const std::vector<float>& a, const std::vector<float>& b)
    {
        int different = 0;
        for (size_t i = 0; i < a.size(); ++i)
            different += std::memcmp (&a[i], &b[i], sizeof (float)) != 0 ? 1 : 0;
        return different;
    }

    Params mainRecord (float decay)
    {
        auto p = VavReverbSection::mainVoicing();
        VavReverbSection::applyMainDecayLaw (p, decay);
        return p;
    }

    Params tailRecord (float amount)
    {
        auto p = VavReverbSection::tailVoicing();
        VavReverbSection::applyTailLaw (p, amount);
        return p;
    }

    /** The two engines run as a pair and the same two run alone, given the same calls. */
    struct Engines
    {
        RackReverbEngine pair[2], alone[2];
        RackReverbPair runner;

        template <typename Fn>
        void onBoth (int engine, Fn&& fn)
        {
            fn (pair[engine]);
            fn (alone[engine]);
        }
    };

    struct Case
    {
        const char* name;
        double rates[2];
        std::vector<int> blockSizes;   // used in turn
        std::function<void (Engines&, int block)> during;
        std::function<void (std::vector<float>* inputs, int total)> shapeInput = [] (std::vector<float>*, int) {};
    };
}

TEST (ReverbPair, EachEngineGivesWhatItGivesAlone)
{
    const auto steady = [] (Engines&, int) {};
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();

    const Case cases[] = {
        { "settled, block 128", { 48000.0, 48000.0 }, { 128 }, steady },
        { "blocks of 1, 16 and 37 across many wraps", { 44100.0, 44100.0 }, { 16, 1, 37, 16 }, steady },
        { "engines at different rates, block 500", { 48000.0, 32000.0 }, { 500 }, steady },
        { "the main record moves, then the tail's, while the other is settled, block 64", { 48000.0, 48000.0 }, { 64 },
          [] (Engines& e, int block)
          {
              if (block == 30) e.onBoth (0, [] (RackReverbEngine& r) { r.applyParams (mainRecord (0.2f)); });
              if (block == 31) e.onBoth (0, [] (RackReverbEngine& r) { r.applyParams (mainRecord (0.25f)); });
              if (block == 90) e.onBoth (1, [] (RackReverbEngine& r) { r.applyParams (tailRecord (0.9f)); });
          } },
        { "both records move together, block 100", { 48000.0, 48000.0 }, { 100 },
          [] (Engines& e, int block)
          {
              if (block != 40)
                  return;
              e.onBoth (0, [] (RackReverbEngine& r) { r.applyParams (mainRecord (1.0f)); });
              e.onBoth (1, [] (RackReverbEngine& r) { r.applyParams (tailRecord (0.1f)); });
          } },
        { "the tail engine stops and starts again, block 128", { 48000.0, 48000.0 }, { 128 },
          [] (Engines& e, int block)
          {
              if (block == 50 || block == 120)
                  e.onBoth (1, [] (RackReverbEngine& r) { r.reset(); });
          },
          [] (std::vector<float>* in, int total)
          {
              // Silence to the tail engine while it is stopped, as the section sends it.
              for (int c : { 2, 3 })
                  std::fill (in[c].begin() + 50 * 128, in[c].begin() + std::min (total, 120 * 128), 0.0f);
          } },
        { "non-finite input, and the guard's reset of that engine, block 256", { 48000.0, 48000.0 }, { 256 },
          [] (Engines& e, int block)
          {
              if (block == 21)
                  e.onBoth (1, [] (RackReverbEngine& r) { r.reset(); });
          },
          [nan] (std::vector<float>* in, int)
          {
              in[2][20 * 256 + 17] = nan;
              in[3][20 * 256 + 90] = std::numeric_limits<float>::infinity();
              in[0][35 * 256 + 3] = -std::numeric_limits<float>::infinity();
          } },
        { "one engine came from the mono path, block 128", { 48000.0, 48000.0 }, { 128 },
          [] (Engines& e, int block)
          {
              if (block != 0)
                  return;
              std::vector<float> x (300, 0.1f);
              e.onBoth (0, [&x] (RackReverbEngine& r) { auto y = x; r.processMono (y.data(), (int) y.size()); });
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        Engines e;
        for (int k = 0; k < 2; ++k)
            e.onBoth (k, [&] (RackReverbEngine& r)
            {
                r.applyParams (k == 0 ? mainRecord (0.7f) : tailRecord (0.5f));
                r.prepare (c.rates[k]);
            });

        constexpr int total = 96000;   // past the end of every line and stage at these rates
        std::array<std::vector<float>, 4> in;
        for (int ch = 0; ch < 4; ++ch)
            in[(size_t) ch] = noiseFor (ch, total);
        c.shapeInput (in.data(), total);
        auto out = in;   // main left, main right, tail left, tail right: the pair's
        auto expected = in;

        int together = 0, blocks = 0;
        for (int start = 0; start < total; ++blocks)
        {
            const int n = std::min (c.blockSizes[(size_t) blocks % c.blockSizes.size()], total - start);
            c.during (e, blocks);

            together += RackReverbPair::runsTogether (e.pair[0], e.pair[1]) ? 1 : 0;
            e.runner.processStereo (e.pair[0], out[0].data() + start, out[1].data() + start,
                                    e.pair[1], out[2].data() + start, out[3].data() + start, n);
            e.alone[0].processStereo (expected[0].data() + start, expected[1].data() + start, n);
            e.alone[1].processStereo (expected[2].data() + start, expected[3].data() + start, n);
            start += n;
        }

        for (int ch = 0; ch < 4; ++ch)
            EXPECT_EQ (bitsDiffer (out[(size_t) ch], expected[(size_t) ch]), 0) << "channel " << ch;
        EXPECT_NE (out[0], in[0]);
        EXPECT_NE (out[0], out[2]);
        EXPECT_GT (together, blocks * 3 / 4);   // the pair's own path did the work
        EXPECT_LT (together, blocks);           // the first block always goes alone: it settles the controls
    }
}

// The section's post filters run both channels in one register: each channel must come out as its
// own filters make it alone, from states that differ between the channels.
TEST (ReverbPair, PostFilterPairGivesEachChannelsOwnSamples)
{
    ReverbTptFilter highPass[2], lowPass[2], aloneHigh[2], aloneLow[2];
    for (auto* f : { &highPass[0], &highPass[1], &aloneHigh[0], &aloneHigh[1] })
        f->setHighPass (true);
    for (int c = 0; c < 2; ++c)
        for (auto* f : { &highPass[c], &lowPass[c], &aloneHigh[c], &aloneLow[c] })
        {
            f->prepare (48000.0);
            f->setCutoffFrequency (c == 0 ? 180.0f : 240.0f);   // the pair takes each filter's own coefficients
        }

    auto left = noiseFor (0, 4000), right = noiseFor (3, 4000);
    auto expectL = left, expectR = right;
    for (int start = 0; start < 4000; start += 250)
    {
        if (start == 2000)
            for (int c = 0; c < 2; ++c)
                for (auto* f : { &lowPass[c], &aloneLow[c] })
                    f->setCutoffFrequency (c == 0 ? 9000.0f : 7000.0f);

        ReverbTptFilter::processChainPair (highPass, lowPass, left.data() + start, right.data() + start, 250);
        for (int i = start; i < start + 250; ++i)
        {
            expectL[(size_t) i] = aloneLow[0].process (aloneHigh[0].process (expectL[(size_t) i]));
            expectR[(size_t) i] = aloneLow[1].process (aloneHigh[1].process (expectR[(size_t) i]));
        }
    }

    EXPECT_EQ (bitsDiffer (left, expectL), 0);
    EXPECT_EQ (bitsDiffer (right, expectR), 0);
}

// An engine's output guard takes four samples at a time while its enable is steady: every block
// length and every place of a non-finite sample must give what the one-at-a-time rule gives.
TEST (ReverbPair, OutputGuardGivesTheOneAtATimeResultForEveryLengthAndPlace)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    for (int n : { 1, 3, 4, 5, 8, 13 })
        for (int bad = -1; bad < n; ++bad)
            for (const float badValue : { nan, -inf })
                for (const float gain : { 1.0f, 0.37f })
                {
                    SCOPED_TRACE (testing::Message() << n << " samples, non-finite at " << bad << ", gain " << gain);

                    VavReverbSection::OutputGuard guard;
                    guard.prepare (48000.0);
                    guard.lastGood[0] = 0.25f;

                    std::vector<float> l ((size_t) n), r ((size_t) n);
                    for (int i = 0; i < n; ++i)
                    {
                        l[(size_t) i] = (float) (i - 5) * 30.0f + 0.1f;   // past +-96 at both ends
                        r[(size_t) i] = 0.01f * (float) i;
                    }
                    if (bad >= 0)
                        l[(size_t) bad] = badValue;

                    // The rule: a finite sample is clamped to +-96 and scaled, and is the last good one;
                    // a block holding a non-finite sample comes out silent and resets the engine.
                    std::vector<float> expectL ((size_t) n, 0.0f), expectR ((size_t) n, 0.0f);
                    float lastGoodL = 0.25f;
                    for (int i = 0; i < n; ++i)
                        if (i != bad)
                            lastGoodL = juce::jlimit (-96.0f, 96.0f, l[(size_t) i]) * gain;
                    if (bad < 0)
                        for (int i = 0; i < n; ++i)
                        {
                            expectL[(size_t) i] = juce::jlimit (-96.0f, 96.0f, l[(size_t) i]) * gain;
                            expectR[(size_t) i] = r[(size_t) i] * gain;
                        }

                    const bool reset = guard.apply (l.data(), r.data(), n, BlockRamp { gain, gain });
                    EXPECT_EQ (reset, bad >= 0);
                    EXPECT_EQ (bitsDiffer (l, expectL), 0);
                    EXPECT_EQ (bitsDiffer (r, expectR), 0);
                    if (bad < 0)
                    {
                        EXPECT_EQ (guard.lastGood[0], lastGoodL);
                    }
                }
}
