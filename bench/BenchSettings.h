#pragma once

// The two settings the processor is measured with, shared by the benchmarks and the fixed-length
// driver for instruction counts (tools/vyx_callgrind_driver.cpp).
#include <juce_audio_processors/juce_audio_processors.h>

#include <juce_core/juce_core.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace vyxbench
{
    /** The heaviest road, everything on together: CRUNCH at master 10 with the tight switch and
        the gate, every pedal (ZOVEZ in its second mode), both cabinets with their delays, room, EQ,
        unmud, the limiter, all three rack effects (modulated delay, the reverb's tail engine at its
        longest), each channel on its own amp (dual mono). */
    inline void applyWorstCase (juce::AudioProcessor& processor)
    {
        const std::pair<const char*, float> settings[] = {
            { "channelSwitch", 1.0f }, { "ampCh2Gain", 8.0f }, { "ampCh2Master", 10.0f }, { "ampCh2SagOn", 1.0f },
            { "ampCh2Djent", 1.0f }, { "gateThreshold", -60.0f },
            { "snapPedalOn", 1.0f }, { "zeruridiPedalOn", 1.0f }, { "zovezPedalOn", 1.0f }, { "zovezPedalType", 1.0f },
            { "cab1On", 1.0f }, { "cab2On", 1.0f }, { "cabBlend", 0.5f }, { "shortRoomMix", 0.4f },
            { "cab1Delay", 1.3f }, { "cab2Delay", 0.7f },
            { "cabEqBypass", 0.0f }, { "eq250", -3.0f }, { "eq2k", 2.0f },
            { "unmudOn", 1.0f }, { "safeMode", 1.0f }, { "monoStereoMode", 0.0f },
            { "delayRackOn", 1.0f }, { "delayRackModMode", 1.0f }, { "delayRackModDepth", 1.0f },
            { "reverbRackOn", 1.0f }, { "reverbRackTail", 1.0f }, { "reverbRackDecay", 1.0f }, { "reverbRackPredelay", 200.0f },
            { "chorusRackOn", 1.0f },
        };

        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                for (const auto& [id, value] : settings)
                    if (ranged->getParameterID() == id)
                        ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));
    }

    /** A factory preset text ("id = value" lines in plain units, # comments); false when the file
        cannot be read or names a parameter the processor lacks. */
    inline bool applyPresetFile (juce::AudioProcessor& processor, const juce::File& file)
    {
        if (! file.existsAsFile())
            return false;

        juce::StringArray lines;
        file.readLines (lines);

        for (auto line : lines)
        {
            line = line.upToFirstOccurrenceOf ("#", false, false).trim();
            if (! line.contains ("="))
                continue;

            const auto id = line.upToFirstOccurrenceOf ("=", false, false).trim();
            const auto value = line.fromFirstOccurrenceOf ("=", false, false).trim().getFloatValue();
            bool found = false;

            for (auto* parameter : processor.getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                    if (ranged->getParameterID() == id)
                    {
                        ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));
                        found = true;
                    }

            if (! found)
                return false;
        }

        return true;
    }

    /** "default" (the parameters' defaults), "all-on" (the worst case), or the path of a preset text; false for
        anything else. */
    inline bool applySettings (juce::AudioProcessor& processor, const juce::String& name)
    {
        if (name == "all-on")
        {
            applyWorstCase (processor);
            return true;
        }

        if (name == "default")
            return true;

        return name.endsWith (".txt") && applyPresetFile (processor, juce::File::getCurrentWorkingDirectory().getChildFile (name));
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

    /** Mono in and out, or the default stereo; monoInStereoOut gives a mono input into a stereo
        output, as the standalone program plays. */
    inline bool setChannels (juce::AudioProcessor& processor, int channels, bool monoInStereoOut = false)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (monoInStereoOut ? juce::AudioChannelSet::mono() : set);
        layout.outputBuses.add (monoInStereoOut ? juce::AudioChannelSet::stereo() : set);
        return processor.setBusesLayout (layout);
    }
}
