// The cabinet convolution against a direct convolution in double precision with the response the
// engine itself plays: only the transform's rounding may separate them.
#include "engine/FactoryCabs.h"
#include "engine/cab/CabConvolverSlot.h"
#include "engine/cab/CabImpulseLoader.h"
#include "engine/cab/ConvolutionKernels.h"
#include "engine/cab/ZeroLatencyConvolver.h"
#include "support/RealtimeProbe.h"
#include "support/TestSupport.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{
    // Sample rate of the tests that use one fixed rate, and the time base of guitarLike whatever
    // rate its samples are played at.
    constexpr double fs = 48000.0;

    // Runs the input through the slot in blocks of blockSize, the last one shorter if the length
    // does not divide evenly. The slot is not reset here, so its history carries over from one
    // call to the next and callers flush it with silence where that matters.
    std::vector<float> play (CabConvolverSlot& slot, const std::vector<float>& input, int blockSize)
    {
        std::vector<float> out (input.size());
        juce::AudioBuffer<float> buffer (1, blockSize);

        for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
        {
            const auto n = std::min ((size_t) blockSize, input.size() - start);
            buffer.clear();
            buffer.copyFrom (0, 0, input.data() + start, (int) n);
            // The block covers n samples, not the whole buffer, so a short last block does not
            // push extra zeros into the slot's history.
            juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 1, n);
            slot.process (juce::dsp::ProcessContextReplacing<float> (block));
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.begin() + (long) start);
        }

        return out;
    }

    // Three decaying partials, plucked afresh every 24000 samples, which is half a second at 48
    // kHz. Their amplitudes add up to 1.0, so the signal stays within full scale.
    std::vector<float> guitarLike (int n)
    {
        std::vector<float> x ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            const auto t = (double) (i % 24000) / fs;
            x[(size_t) i] = (float) (std::exp (-4.0 * t) * (0.6 * std::sin (2.0 * juce::MathConstants<double>::pi * 82.41 * t)
                                                           + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 246.9 * t)
                                                           + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 1318.5 * t)));
        }
        return x;
    }

    // The fixed seed restarts on each call, so equal lengths give equal samples and a failure can
    // be reproduced.
    std::vector<float> noise (int n)
    {
        std::vector<float> x ((size_t) n);
        std::mt19937 random (5u);
        std::uniform_real_distribution<float> uniform (-0.9f, 0.9f);
        for (auto& v : x)
            v = uniform (random);
        return x;
    }
}

TEST (CabAccuracy, MatchesDirectConvolutionOnGuitarAndNoise)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    ASSERT_FALSE (getFactoryCabs().empty());

    // Block 16 plays the head of the response directly, block 128 through a transform.
    for (const auto& [cab, blockSize] : { std::pair { 1, 128 }, std::pair { 9, 128 }, std::pair { 1, 16 }, std::pair { 9, 16 } })
    {
        // A new slot for each pair keeps the previous cabinet's history and fade out of the
        // measurement.
        CabConvolverSlot slot;
        slot.prepare ({ fs, (juce::uint32) blockSize, 1 });
        slot.loadNow (cab);

        // Past the first engine's fade-in, then the response it plays, then silence to flush it.
        play (slot, std::vector<float> ((size_t) fs / 2, 0.0f), blockSize);
        // A unit sample at position 0 makes the output the response itself, with whatever
        // resampling and gain the slot applies already in it. Half a second is 24000 samples, so a
        // longer response would be cut off here.
        std::vector<float> impulse ((size_t) fs / 2, 0.0f);
        impulse[0] = 1.0f;
        auto h = play (slot, impulse, blockSize);
        play (slot, std::vector<float> ((size_t) fs / 2, 0.0f), blockSize);

        // Dropping the trailing exact zeros shortens the direct sum below without changing it. The
        // length check then catches a slot that played silence or passed the impulse straight
        // through.
        size_t length = h.size();
        while (length > 0 && h[length - 1] == 0.0f)
            --length;
        ASSERT_GT (length, 100u) << "cabinet " << cab;
        h.resize (length);

        for (const auto& [name, x] : { std::pair { "guitar", guitarLike ((int) fs) }, std::pair { "noise", noise ((int) fs) } })
        {
            const auto y = play (slot, x, blockSize);
            double worst = 0.0, peak = 0.0;

            for (size_t i = 0; i < x.size(); ++i)
            {
                double expected = 0.0;
                // Stopping at k = i treats the input before the start as silence, which holds
                // because the slot was flushed. For i = 2 the sum is h[0]x[2] + h[1]x[1] +
                // h[2]x[0].
                for (size_t k = 0; k < h.size() && k <= i; ++k)
                    expected += (double) h[k] * (double) x[i - k];
                worst = std::max (worst, std::abs ((double) y[i] - expected));
                peak = std::max (peak, std::abs (expected));
            }

            // Without a real signal level, two silent outputs would agree and the comparison would
            // pass while proving nothing.
            ASSERT_GT (peak, 1.0e-2) << name;
            // -120 dB is a largest absolute error of 1.0e-6 against full scale. The added 1.0e-30
            // keeps the logarithm finite when the outputs match exactly, giving -600 dB.
            EXPECT_LT (20.0 * std::log10 (worst + 1.0e-30), -120.0) << "cabinet " << cab << ", block " << blockSize << ", " << name;
            // The expected sum for the next signal starts from rest, so the tail of this one has
            // to leave the slot first.
            play (slot, std::vector<float> ((size_t) fs / 2, 0.0f), blockSize);
        }
    }
}

namespace
{
    // Plays x through an engine in calls whose lengths cycle through `sizes`.
    template <typename Engine>
    std::vector<float> playInCalls (Engine& engine, const std::vector<float>& x, const std::vector<int>& sizes,
                                    long long* realtimeViolations = nullptr)
    {
        // The copy is processed in place, so y holds input ahead of start and finished output
        // behind it.
        std::vector<float> y (x);
        size_t call = 0;

        for (size_t start = 0; start < y.size(); ++call)
        {
            // Sizes { 100, 37, 1, 64 } give calls of 100, 37, 1, 64, 100 and so on, the last one
            // cut to what remains. The list must not be empty and its entries must be positive, or
            // the modulo fails or start stops advancing.
            const auto n = std::min ((size_t) sizes[call % sizes.size()], y.size() - start);
            float* channels[] = { y.data() + start };
            juce::dsp::AudioBlock<float> block (channels, 1, n);
            {
                // The probe lives just around process and is read before the scope closes, so the
                // vector allocations of this helper are not counted against the engine.
                vyxtest::RealtimeProbe probe;
                engine.process (juce::dsp::ProcessContextReplacing<float> (block));
                if (realtimeViolations != nullptr)
                    *realtimeViolations += probe.count();
            }
            start += n;
        }

        return y;
    }
}

namespace
{
    // A response as a user might load one: a second or two of decaying noise at its own rate.
    juce::AudioBuffer<float> decayingNoise (double seconds, double rate)
    {
        // The envelope falls from 1 to about e^-6, or -52 dB, over the buffer whatever its length.
        // At 1.5 s and 44100 Hz that is 66150 samples.
        juce::AudioBuffer<float> h (1, (int) (seconds * rate));
        std::mt19937 random (11u);
        std::normal_distribution<float> gaussian;
        for (int i = 0; i < h.getNumSamples(); ++i)
            h.setSample (0, i, gaussian (random) * (float) std::exp (-6.0 * i / (double) h.getNumSamples()));
        return h;
    }
}

TEST (CabAccuracy, MatchesTheFrameworkConvolutionAtEveryRateAndBlockLength)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto& cabs = getFactoryCabs();
    ASSERT_FALSE (cabs.empty());

    // maximumBlock goes to prepare and calls are the lengths then played, none above that maximum.
    // The uneven lists make the calls drift across the engine's internal block boundaries.
    struct Case { int maximumBlock; std::vector<int> calls; };
    const std::vector<Case> cases { { 16, { 16 } }, { 128, { 128 } }, { 512, { 512 } }, { 2048, { 2048 } },
                                    { 100, { 100, 37, 1, 64 } }, { 300, { 299, 300, 7 } }, { 33, { 33, 17 } },
                                    { 16, { 16, 5, 1, 11, 15 } }, { 8, { 8, 3 } } };

    // Two factory cabinets, then long responses loaded as user responses are: normalised at their
    // own rate, played at another. Short blocks split all of them into a head and delayed stages,
    // and the shortest sum the head directly.
    struct Response { std::string name; int cab; double seconds, rate; };
    // A cab above 0 picks a factory cabinet, counted from 1, so cabs.size() is the last one. With
    // cab 0, seconds and rate describe the generated noise; the factory entries leave both at 0.
    const std::vector<Response> responses { { "cabinet 1", 1, 0.0, 0.0 },
                                            { "cabinet " + std::to_string (cabs.size()), (int) cabs.size(), 0.0, 0.0 },
                                            { "1.5 s of noise", 0, 1.5, 44100.0 },
                                            { "0.3 s of noise", 0, 0.3, 48000.0 } };
    double largest = 0.0;
    // Count the engine layouts met along the way, so the end of the test can tell whether each
    // kind was exercised.
    int singleStage = 0, twoStage = 0, directHead = 0;

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& c : cases)
        {
            for (const auto& r : responses)
            {
                const juce::dsp::ProcessSpec spec { rate, (juce::uint32) c.maximumBlock, 1 };
                const auto where = r.name + " at " + std::to_string ((int) rate) + " Hz, block " + std::to_string (c.maximumBlock);

                juce::AudioBuffer<float> impulse;
                double impulseRate = r.rate;
                ZeroLatencyConvolver ours;

                if (r.cab > 0)
                {
                    ASSERT_TRUE (loadFactoryIrIntoConvolution (ours, r.cab));
                    // The reference needs the same samples that the engine's own loader used, so
                    // the cabinet is read separately and given the same normalisation by hand.
                    ASSERT_TRUE (vyxdsp::cab::readFactoryCab (cabs, r.cab, impulse, impulseRate));
                    vyxdsp::cab::normaliseAtOwnRate (impulse);
                }
                else
                {
                    impulse = decayingNoise (r.seconds, r.rate);
                    vyxdsp::cab::normaliseAtOwnRate (impulse);
                    // Passes a copy, because impulse is still needed for the reference, which
                    // takes it by move.
                    ours.loadImpulseResponse (juce::AudioBuffer<float> (impulse), impulseRate);
                }

                // The layout depends on the block size, so the tail and head lengths are read
                // after prepare.
                ours.prepare (spec);
                (ours.getTailBlockSize() > 0 ? twoStage : singleStage)++;
                directHead += ours.getDirectHeadLength() > 0 ? 1 : 0;

                if (r.cab == 0 && c.maximumBlock <= 128)
                {
                    EXPECT_GT (ours.getTailBlockSize(), c.maximumBlock) << where << ": a long response wants a tail stage";
                }

                juce::dsp::Convolution reference;
                // Normalise::no, because the gain was already set at the response's own rate;
                // scaling again would move the two outputs apart in level.
                reference.loadImpulseResponse (std::move (impulse), impulseRate, juce::dsp::Convolution::Stereo::no,
                                               juce::dsp::Convolution::Trim::yes, juce::dsp::Convolution::Normalise::no);
                reference.prepare (spec);

                // Its loader thread may deliver the response after prepare: play silence until it
                // plays the same length, past its crossfade, then start both from rest.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (vyxtest::defaultPollTimeoutMs);
                const std::vector<float> silence ((size_t) c.maximumBlock, 0.0f);
                // Ends when the lengths agree or the deadline passes, so a response that does not
                // arrive fails the assertion below instead of hanging the test.
                while (reference.getCurrentIRSize() != ours.getCurrentIRSize() && std::chrono::steady_clock::now() < deadline)
                {
                    playInCalls (reference, silence, { c.maximumBlock });
                    juce::Thread::yield();
                }
                ASSERT_EQ (reference.getCurrentIRSize(), ours.getCurrentIRSize()) << where;
                playInCalls (reference, std::vector<float> ((size_t) (0.1 * rate), 0.0f), { c.maximumBlock });
                // Just the reference needs this: ours has not processed a sample since prepare.
                reference.reset();

                // Long enough for the tail stage's ring of past spectra to wrap around.
                const auto length = (int) (0.4 * rate);
                long long violations = 0;

                // Neither engine is reset between the two signals, so the noise begins over the
                // guitar's ringing tail. Both carry the same history, and the comparison still
                // holds.
                for (const auto& [name, x] : { std::pair { "guitar", guitarLike (length) }, std::pair { "noise", noise (length) } })
                {
                    const auto expected = playInCalls (reference, x, c.calls);
                    // Our engine alone is watched by the probe; violations from both signals add
                    // up and are checked once after the loop.
                    const auto actual = playInCalls (ours, x, c.calls, &violations);
                    double worst = 0.0, peak = 0.0;

                    for (size_t i = 0; i < x.size(); ++i)
                    {
                        worst = std::max (worst, std::abs ((double) actual[i] - (double) expected[i]));
                        peak = std::max (peak, std::abs ((double) expected[i]));
                    }

                    ASSERT_GT (peak, 1.0e-2) << where << ", " << name;
                    EXPECT_LT (20.0 * std::log10 (worst + 1.0e-30), -120.0) << where << ", " << name;
                    largest = std::max (largest, worst);
                }

                EXPECT_EQ (violations, 0) << where << ": the audio thread allocated, freed or locked";
            }
        }
    }

    // If the choice of stages changed so that one layout no longer occurred, the comparisons above
    // would still pass; these counts make that visible.
    EXPECT_GT (singleStage, 0);
    EXPECT_GT (twoStage, 0);
    EXPECT_GT (directHead, 0);
    std::printf ("largest difference from the framework's convolution: %.1f dBFS (%d single-stage, %d multi-stage, %d with a direct head)\n",
                 20.0 * std::log10 (largest + 1.0e-30), singleStage, twoStage, directHead);
}

TEST (CabAccuracy, WideKernelsGiveTheNarrowKernelsBits)
{
    // The wide paths need AVX instructions, so on a processor without them the whole test is
    // skipped, the narrow checks included.
    if (! vyxdsp::convolution::processorHasAvx())
        GTEST_SKIP() << "no AVX on this processor";

    // Magnitudes spread up to 2^30 in both directions make a changed order of additions show up in
    // the last bits. Products stay below 2^60, far from float overflow.
    std::mt19937 random (23u);
    std::uniform_real_distribution<float> mantissa (-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent (-30, 30);
    const auto values = [&] (std::size_t n)
    {
        std::vector<float> v (n);
        for (auto& x : v)
            x = std::ldexp (mantissa (random), exponent (random));
        return v;
    };
    // Stricter than comparing floats: 0.0 and -0.0 count as different, and identical NaN patterns
    // as equal. Sizes are compared first, so memcmp stays inside both buffers.
    const auto sameBits = [] (const std::vector<float>& a, const std::vector<float>& b)
    {
        return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
    };

    // Bin counts around the eight-lane groups and those of the transforms in use.
    for (std::size_t numBins = 1; numBins <= 1100; numBins += numBins < 40 ? 1 : 61)
    {
        for (const bool keep : { false, true })
        {
            // xy is interleaved, real then imaginary for each bin. sum and h are split, with
            // numBins real parts followed by numBins imaginary parts.
            const auto xy = values (2 * numBins), sum = values (2 * numBins), h = values (2 * numBins);
            std::vector<float> wide = xy, narrow = xy, wideKeep (2 * numBins, 0.0f), narrowKeep = wideKeep;

            // The first argument is both input and result, hence the separate copies. A null real
            // pointer means nothing is to be kept; both kept buffers started as zeros, so a write
            // by one width alone would show.
            vyxdsp::convolution::multiplyInterleaved (wide.data(), sum.data(), sum.data() + numBins, h.data(), h.data() + numBins,
                                                      keep ? wideKeep.data() : nullptr, wideKeep.data() + numBins, numBins, true);
            vyxdsp::convolution::multiplyInterleaved (narrow.data(), sum.data(), sum.data() + numBins, h.data(), h.data() + numBins,
                                                      keep ? narrowKeep.data() : nullptr, narrowKeep.data() + numBins, numBins, false);
            EXPECT_TRUE (sameBits (wide, narrow)) << numBins << " bins";
            EXPECT_TRUE (sameBits (wideKeep, narrowKeep)) << numBins << " bins, the kept spectrum";

            if (keep)
            {
                // Bin k of the interleaved input sits at 2k and 2k + 1; in the kept spectrum its
                // parts sit at k and numBins + k.
                std::vector<float> split (2 * numBins);
                for (std::size_t k = 0; k < numBins; ++k)
                {
                    split[k] = xy[2 * k];
                    split[numBins + k] = xy[2 * k + 1];
                }
                EXPECT_TRUE (sameBits (wideKeep, split)) << numBins << " bins: the kept spectrum is the input, split";
            }
        }
    }

    // The older partitions' products, one or two to a pass: each bin's sum gains its products in
    // partition order, as one plain sum per bin would.
    for (std::size_t bins = 4; bins <= 1100; bins += bins < 40 ? 4 : 64)
    {
        // h holds two partitions back to back, the second starting at 2 * bins. The bin counts
        // tried here are all multiples of four, and start is nonzero so that the existing sum
        // takes part in the rounding.
        const auto x = values (2 * bins), y = values (2 * bins), h = values (4 * bins), start = values (2 * bins);
        std::vector<float> expected = start;
        for (std::size_t k = 0; k < bins; ++k)
            for (const auto& [a, g] : { std::pair { x.data(), h.data() }, std::pair { y.data(), h.data() + 2 * bins } })
            {
                // A complex product added to split parts: (1 + 2i)(3 + 4i) adds 3 - 8 = -5 to the
                // real part and 4 + 6 = 10 to the imaginary part.
                expected[k] += a[k] * g[k] - a[bins + k] * g[bins + k];
                expected[bins + k] += a[k] * g[bins + k] + a[bins + k] * g[k];
            }

        for (const bool avx : { true, false })
        {
            // One pass over two partitions and two passes over one each must both equal the plain
            // sum, so a caller may group partitions either way without changing the output.
            auto pair = start, twoSingles = start;
            vyxdsp::convolution::multiplyAddTwo (pair.data(), x.data(), y.data(), h.data(), bins, avx);
            vyxdsp::convolution::multiplyAdd (twoSingles.data(), x.data(), h.data(), bins, avx);
            vyxdsp::convolution::multiplyAdd (twoSingles.data(), y.data(), h.data() + 2 * bins, bins, avx);
            EXPECT_TRUE (sameBits (pair, expected)) << bins << " bins, a pair" << (avx ? " on eight lanes" : "");
            EXPECT_TRUE (sameBits (twoSingles, expected)) << bins << " bins, two singles" << (avx ? " on eight lanes" : "");
        }
    }

    // The direct head's sums: taps and outputs around the groups of four and sixteen.
    for (std::size_t length = 1; length <= 70; length += length < 20 ? 1 : 7)
    {
        for (std::size_t numSamples = 1; numSamples <= 70; numSamples += numSamples < 40 ? 1 : 9)
        {
            // Producing numSamples outputs from length taps spans numSamples + length - 1 inputs;
            // the rest is room beyond that.
            const auto x = values (numSamples + length + 16);
            std::vector<float> taps (4 * length);
            // Each tap is stored four times in a row, so two taps become a a a a b b b b. The
            // value is computed once per tap, which makes the four copies identical.
            for (std::size_t m = 0; m < length; ++m)
                std::fill_n (taps.begin() + (long) (4 * m), 4, x[m] * 0.5f + mantissa (random));

            std::vector<float> wide (numSamples), narrow (numSamples);
            vyxdsp::convolution::directSums (x.data(), taps.data(), length, wide.data(), numSamples, true);
            vyxdsp::convolution::directSums (x.data(), taps.data(), length, narrow.data(), numSamples, false);
            EXPECT_TRUE (sameBits (wide, narrow)) << length << " taps, " << numSamples << " samples";

            // A share added as the sums are stored: the sum first, then the share.
            const auto share = values (numSamples);
            auto expected = narrow;
            for (std::size_t i = 0; i < numSamples; ++i)
                expected[i] += share[i];
            for (const bool avx : { true, false })
            {
                std::vector<float> shared (numSamples);
                vyxdsp::convolution::directSums (x.data(), taps.data(), length, shared.data(), numSamples, avx, share.data());
                EXPECT_TRUE (sameBits (shared, expected)) << length << " taps, " << numSamples << " samples, with a share";
            }
        }
    }
}

TEST (CabAccuracy, DirectHeadsGiveThePlainSumsWhateverTheCalls)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    std::mt19937 random (31u);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    const auto x = noise (6000);
    int directOnly = 0, withStages = 0;

    // Responses around the direct head's lengths and the delayed stages' blocks; no quiet ends,
    // so the engine plays them untrimmed.
    for (const int length : { 1, 2, 3, 15, 16, 17, 31, 33, 64, 65, 100, 127, 128, 129, 200, 257, 601, 724, 1500 })
    {
        juce::AudioBuffer<float> h (1, length);
        // Each tap has a random sign and a magnitude between 0.05 and 0.55, so the first and last
        // are never near zero.
        for (int i = 0; i < length; ++i)
            h.setSample (0, i, (uniform (random) > 0.0f ? 1.0f : -1.0f) * (0.05f + 0.5f * std::abs (uniform (random))));

        for (const int maximumBlock : { 1, 2, 3, 5, 8, 13, 16, 17, 31, 32, 48, 64, 100, 600 })
        {
            ZeroLatencyConvolver engine;
            // Loaded at the same rate as prepare uses, so the taps need no resampling and can be
            // compared bit for bit.
            engine.loadImpulseResponse (juce::AudioBuffer<float> (h), fs);
            engine.prepare ({ fs, (juce::uint32) maximumBlock, 1 });
            // Layouts without a direct head are outside this test; the counts at the end guard
            // against skipping too many.
            if (engine.getDirectHeadLength() == 0)
                continue;

            const auto where = std::to_string (length) + " taps, block " + std::to_string (maximumBlock);
            // Full-length calls on a fresh engine give the output that the other call patterns
            // must reproduce.
            const auto whole = playInCalls (engine, x, { maximumBlock });

            if (engine.getTailBlockSize() == 0)
            {
                // The head alone: each output is the sum over the reversed taps, in that order.
                ++directOnly;
                for (size_t i = 0; i < x.size(); ++i)
                {
                    auto sum = 0.0f;
                    for (int m = 0; m < length; ++m)
                    {
                        // Signed, because the first outputs reach back before the input. With 3
                        // taps and i = 1 the positions are -1, 0 and 1, giving h[2] * 0 + h[1] *
                        // x[0] + h[0] * x[1], summed from the oldest input to the newest.
                        const auto at = (long) i - (length - 1) + m;
                        sum += h.getSample (0, length - 1 - m) * (at >= 0 ? x[(size_t) at] : 0.0f);
                    }
                    ASSERT_EQ (std::memcmp (&sum, &whole[i], sizeof (float)), 0) << where << ", sample " << i;
                }
            }
            else
            {
                // With delayed stages the transforms round differently from a plain sum, so these
                // layouts are checked for independence from the call lengths alone.
                ++withStages;
            }

            // Calls of every length up to the block, changing from call to call, give the same bits.
            std::vector<int> sizes (97);
            // playInCalls cycles through these lengths until the input is used up; with a maximum
            // of 1 they are all 1.
            std::uniform_int_distribution<int> size (1, maximumBlock);
            for (auto& s : sizes)
                s = size (random);

            // Single samples, then a full block followed by one sample, which shifts the alignment
            // by one each round, then the random lengths.
            for (const auto& calls : { std::vector<int> { 1 }, std::vector<int> { maximumBlock, 1 }, sizes })
            {
                // Clears the history of the previous run while keeping the loaded response, since
                // x starts again from its first sample.
                engine.reset();
                const auto split = playInCalls (engine, x, calls);
                ASSERT_EQ (std::memcmp (split.data(), whole.data(), whole.size() * sizeof (float)), 0) << where;
            }
        }
    }

    EXPECT_GT (directOnly, 10);
    EXPECT_GT (withStages, 10);
}
