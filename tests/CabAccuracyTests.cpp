// The cabinet convolution against a direct convolution in double precision with the response the
// engine itself plays: only the transform's rounding may separate them.
#include "engine/FactoryCabs.h"
#include "engine/cab/CabConvolverSlot.h"
#include "support/TestSupport.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
    constexpr double fs = 48000.0;
    constexpr int blockSize = 128;

    std::vector<float> play (CabConvolverSlot& slot, const std::vector<float>& input)
    {
        std::vector<float> out (input.size());
        juce::AudioBuffer<float> buffer (1, blockSize);

        for (size_t start = 0; start < input.size(); start += blockSize)
        {
            const auto n = std::min ((size_t) blockSize, input.size() - start);
            buffer.clear();
            buffer.copyFrom (0, 0, input.data() + start, (int) n);
            juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 1, n);
            slot.process (juce::dsp::ProcessContextReplacing<float> (block));
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.begin() + (long) start);
        }

        return out;
    }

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

    for (const int cab : { 1, 9 })
    {
        CabConvolverSlot slot;
        slot.prepare ({ fs, (juce::uint32) blockSize, 1 });
        slot.loadNow (cab);

        // Past the first engine's fade-in, then the response it plays, then silence to flush it.
        play (slot, std::vector<float> ((size_t) fs / 2, 0.0f));
        std::vector<float> impulse ((size_t) fs / 2, 0.0f);
        impulse[0] = 1.0f;
        auto h = play (slot, impulse);
        play (slot, std::vector<float> ((size_t) fs / 2, 0.0f));

        size_t length = h.size();
        while (length > 0 && h[length - 1] == 0.0f)
            --length;
        ASSERT_GT (length, 100u) << "cabinet " << cab;
        h.resize (length);

        for (const auto& [name, x] : { std::pair { "guitar", guitarLike ((int) fs) }, std::pair { "noise", noise ((int) fs) } })
        {
            const auto y = play (slot, x);
            double worst = 0.0, peak = 0.0;

            for (size_t i = 0; i < x.size(); ++i)
            {
                double expected = 0.0;
                for (size_t k = 0; k < h.size() && k <= i; ++k)
                    expected += (double) h[k] * (double) x[i - k];
                worst = std::max (worst, std::abs ((double) y[i] - expected));
                peak = std::max (peak, std::abs (expected));
            }

            ASSERT_GT (peak, 1.0e-2) << name;
            EXPECT_LT (20.0 * std::log10 (worst + 1.0e-30), -120.0) << "cabinet " << cab << ", " << name;
            play (slot, std::vector<float> ((size_t) fs / 2, 0.0f));
        }
    }
}
