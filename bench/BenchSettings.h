#pragma once

// The two settings the processor is measured with, shared by the benchmarks and the fixed-length
// driver for instruction counts (tools/vyx_callgrind_driver.cpp).
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace vyxbench
{
    /** The heaviest road: CRUNCH at master 10, every pedal, both cabinets, room, EQ, unmud,
        the limiter and all three rack effects. */
    inline void applyWorstCase (juce::AudioProcessor& processor)
    {
        const std::pair<const char*, float> settings[] = {
            { "channelSwitch", 1.0f }, { "ampCh2Gain", 8.0f }, { "ampCh2Master", 10.0f }, { "ampCh2SagOn", 1.0f },
            { "snapPedalOn", 1.0f }, { "zeruridiPedalOn", 1.0f }, { "zovezPedalOn", 1.0f },
            { "cab1On", 1.0f }, { "cab2On", 1.0f }, { "cabBlend", 0.5f }, { "shortRoomMix", 0.4f },
            { "cabEqBypass", 0.0f }, { "eq250", -3.0f }, { "eq2k", 2.0f },
            { "unmudOn", 1.0f }, { "safeMode", 1.0f }, { "monoStereoMode", 1.0f },
            { "delayRackOn", 1.0f }, { "reverbRackOn", 1.0f }, { "chorusRackOn", 1.0f },
        };

        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                for (const auto& [id, value] : settings)
                    if (ranged->getParameterID() == id)
                        ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));
    }

    /** "default" (the parameters' defaults) or "worst"; false for any other name. */
    inline bool applySettings (juce::AudioProcessor& processor, const juce::String& name)
    {
        if (name == "worst")
        {
            applyWorstCase (processor);
            return true;
        }

        return name == "default";
    }

    /** Plucked strings (Karplus-Strong), re-plucked on a short riff: input with attacks and decays. */
    inline juce::AudioBuffer<float> makePluckedInput (double sampleRate, int numSamples)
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

    /** Mono in and out, or the default stereo. */
    inline bool setChannels (juce::AudioProcessor& processor, int channels)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        return processor.setBusesLayout (layout);
    }
}
