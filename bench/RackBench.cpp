// Rack cost per sample at 48 kHz in 128-sample stereo blocks, driven the way the processor's block
// routine drives it: settings every block, process only while the rack is active.
#include "engine/rack/RackEffectsEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 128;

    // setUp, when given, adjusts the settings once; perBlock changes them before every block.
    void runRack (benchmark::State& state, bool delayOn, bool chorusOn, bool reverbOn,
                  const std::function<void (EngineSettings&)>& setUp = {},
                  const std::function<void (EngineSettings&)>& perBlock = {})
    {
        const juce::dsp::ProcessSpec spec { rate, (juce::uint32) blockSize, 2 };
        RackEffectsEngine rack;
        rack.prepare (spec);

        EngineSettings settings;
        settings.delayOn = delayOn;
        settings.chorusOn = chorusOn;
        settings.reverbOn = reverbOn;
        settings.delayModDepth = 0.5f;
        settings.delayStereo = true;
        if (setUp)
            setUp (settings);

        juce::AudioBuffer<float> source (2, (int) rate);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < source.getNumSamples(); ++i)
                source.setSample (c, i, 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 196.0 * i / rate + c));

        juce::AudioBuffer<float> io (2, blockSize);
        int position = 0;

        const auto oneBlock = [&]
        {
            for (int c = 0; c < 2; ++c)
                io.copyFrom (c, 0, source, c, position, blockSize);
            position = (position + blockSize) % (source.getNumSamples() - blockSize);

            if (perBlock)
                perBlock (settings);
            rack.updateSettings (settings, spec);
            if (rack.isActive())
            {
                juce::dsp::AudioBlock<float> block (io);
                rack.process (juce::dsp::ProcessContextReplacing<float> (block));
            }
            benchmark::DoNotOptimize (io.getReadPointer (0)[0]);
        };

        // Past the switch-on hold, priming and fades.
        for (int i = 0; i < (int) rate / blockSize; ++i)
            oneBlock();

        for (auto _ : state)
            oneBlock();

        // Seconds per sample, printed with its SI prefix (n = ns).
        state.counters["per_sample"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void RackDelayOnly (benchmark::State& state)   { runRack (state, true, false, false); }
    void RackChorusOnly (benchmark::State& state)  { runRack (state, false, true, false); }
    void RackAllOn (benchmark::State& state)       { runRack (state, true, true, true); }
    void RackIdle (benchmark::State& state)        { runRack (state, false, false, false); }

    void reverbWithTail (EngineSettings& s)
    {
        s.reverbDecay = 0.8f;
        s.reverbTail = 0.7f;
        s.reverbMix = 0.3f;
    }

    void RackReverbOnly (benchmark::State& state)  { runRack (state, false, false, true, reverbWithTail); }

    // "Decay" moves every block: the decay law, the engine's coefficients and the post-filter
    // cutoffs follow each block.
    void RackReverbDecayMoving (benchmark::State& state)
    {
        float phase = 0.0f;
        runRack (state, false, false, true, reverbWithTail, [&phase] (EngineSettings& s)
        {
            phase += 0.01f;
            if (phase >= 1.0f)
                phase -= 1.0f;
            s.reverbDecay = 0.2f + 0.7f * std::abs (2.0f * phase - 1.0f);
        });
    }
}

BENCHMARK (RackDelayOnly);
BENCHMARK (RackChorusOnly);
BENCHMARK (RackAllOn);
BENCHMARK (RackIdle);
BENCHMARK (RackReverbOnly);
BENCHMARK (RackReverbDecayMoving);
