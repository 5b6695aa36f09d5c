// processBlock at 48 kHz stereo over a range of host block sizes; "per_sample" is the time per
// sample frame (printed with an SI prefix, so "25n" means 25 ns).
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

namespace
{
    constexpr double sampleRate = 48000.0;

    /** Karplus-Strong strings, re-plucked on a short riff, for input with attacks and decays. */
    juce::AudioBuffer<float> makePluckedInput (int numSamples)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        std::mt19937 random (20240607u);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

        const float notesHz[] = { 82.41f, 110.0f, 146.83f, 196.0f, 123.47f, 164.81f };
        const int pluckEvery = (int) (0.35 * sampleRate);
        std::vector<float> line;
        size_t linePos = 0;

        for (int i = 0; i < numSamples; ++i)
        {
            if (i % pluckEvery == 0)
            {
                const auto note = notesHz[(size_t) (i / pluckEvery) % std::size (notesHz)];
                line.assign ((size_t) std::lround (sampleRate / note), 0.0f);
                for (auto& s : line)
                    s = 0.6f * noise (random);
                linePos = 0;
            }

            const size_t next = (linePos + 1) % line.size();
            const float out = line[linePos];
            line[linePos] = 0.996f * 0.5f * (line[linePos] + line[next]);
            linePos = next;

            buffer.setSample (0, i, out);
            buffer.setSample (1, i, 0.97f * out);
        }

        return buffer;
    }

    void processBlockAt48k (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        const juce::ScopedJuceInitialiser_GUI juce;
        auto processor = std::make_unique<VyxQorAmpAudioProcessor>();
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);

        const auto input = makePluckedInput ((int) (4 * sampleRate));
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        int position = 0;

        for (auto _ : state)
        {
            if (position + blockSize > input.getNumSamples())
                position = 0;

            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, position, blockSize);

            processor->processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
            benchmark::ClobberMemory();
            position += blockSize;
        }

        state.counters["per_sample"] = benchmark::Counter ((double) blockSize,
                                                           benchmark::Counter::kIsIterationInvariantRate
                                                               | benchmark::Counter::kInvert);
        processor->releaseResources();
    }
}

BENCHMARK (processBlockAt48k)->Arg (16)->Arg (64)->Arg (128)->Arg (512)->Arg (2048);


