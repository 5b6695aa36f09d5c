// The whole processor at 48 kHz, as a host drives it, with default and all-on (worst-case) settings, in
// stereo and mono, over host block sizes 16 to 2048. Counters: "ns_per_sample" (per sample frame)
// and "realtime" (processing time over the audio's duration; 1 would use a whole core).
// Also: prepareToPlay, and the message-thread build of one cabinet engine.
#include "BenchSettings.h"
#include "engine/cab/CabConvolverSlot.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace
{
    constexpr double sampleRate = 48000.0;

    void processAt48k (benchmark::State& state, const char* settings, int channels)
    {
        const int blockSize = (int) state.range (0);
        const juce::ScopedJuceInitialiser_GUI juce;
        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());

        if (! vyxbench::setChannels (*processor, channels) || ! vyxbench::applySettings (*processor, settings))
        {
            state.SkipWithError ("layout or settings refused");
            return;
        }

        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);

        const auto input = vyxbench::makePluckedInput (sampleRate, (int) (4 * sampleRate));
        juce::AudioBuffer<float> block (channels, blockSize);
        juce::MidiBuffer midi;
        int position = 0;

        const auto next = [&]
        {
            if (position + blockSize > input.getNumSamples())
                position = 0;
            for (int ch = 0; ch < channels; ++ch)
                block.copyFrom (ch, 0, input, ch, position, blockSize);
            position += blockSize;
        };

        // Past the cabinets' fade-in and the settings refresh of the first blocks.
        for (int i = 0; i < (int) (0.25 * sampleRate) / blockSize + 16; ++i)
        {
            next();
            processor->processBlock (block, midi);
        }

        double seconds = 0.0;
        for (auto _ : state)
        {
            next();
            const auto start = std::chrono::steady_clock::now();
            processor->processBlock (block, midi);
            const auto end = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize (block.getReadPointer (0));
            benchmark::ClobberMemory();

            const double elapsed = std::chrono::duration<double> (end - start).count();
            state.SetIterationTime (elapsed);
            seconds += elapsed;
        }

        const double frames = (double) state.iterations() * blockSize;
        if (frames > 0.0)
        {
            state.counters["ns_per_sample"] = 1.0e9 * seconds / frames;
            state.counters["realtime"] = seconds / (frames / sampleRate);
        }

        processor->releaseResources();
    }

    void applyBlockSizes (benchmark::internal::Benchmark* b)
    {
        for (int size = 16; size <= 2048; size *= 2)
            b->Arg (size);
        b->UseManualTime()->Unit (benchmark::kMicrosecond);
    }

    void prepareToPlayAt48k (benchmark::State& state, const char* settings)
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        vyxbench::applySettings (*processor, settings);
        processor->setRateAndBufferSizeDetails (sampleRate, 512);

        for (auto _ : state)
        {
            processor->prepareToPlay (sampleRate, 512);
            benchmark::ClobberMemory();
        }

        processor->releaseResources();
    }

    // What the message thread spends on one cabinet change: read, trim and resample the
    // impulse response, build the convolution and prime it.
    void cabinetEngineBuild (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        CabConvolverSlot slot;
        slot.prepare ({ sampleRate, 512, 1 });
        int number = 1;

        for (auto _ : state)
        {
            auto engine = slot.buildFactoryEngine (number);
            benchmark::DoNotOptimize (engine.get());
            number = number % 8 + 1;
        }
    }
}

BENCHMARK_CAPTURE (processAt48k, DefaultStereo, "default", 2)->Apply (applyBlockSizes);
BENCHMARK_CAPTURE (processAt48k, AllOnStereo, "all-on", 2)->Apply (applyBlockSizes);
BENCHMARK_CAPTURE (processAt48k, DefaultMono, "default", 1)->Apply (applyBlockSizes);
BENCHMARK_CAPTURE (processAt48k, AllOnMono, "all-on", 1)->Apply (applyBlockSizes);
BENCHMARK_CAPTURE (prepareToPlayAt48k, Default, "default")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (prepareToPlayAt48k, AllOn, "all-on")->Unit (benchmark::kMillisecond);
BENCHMARK (cabinetEngineBuild)->Unit (benchmark::kMillisecond);
