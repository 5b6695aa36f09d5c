/*
 * Creates a plug-in, sets its parameters and bus layout, feeds it audio block by block and
 * measures or compares what comes out. A test usually makes the plug-in, lets its first ticks run,
 * chooses settings and layout, calls prepare() and then render(), since the processor has to know
 * its rate and block size before audio arrives. The rendered buffers go to scan(), maxDifference()
 * or bitIdentical(), while saved states are compared as raw bytes. The helpers keep no state
 * between calls; it all lives in the processor passed in.
 */
#pragma once

// Driving the processor as a host does: made by createPluginFilter() and reached only through
// juce::AudioProcessor (its own class only tells when its first ticks have run). Shared by the
// host-conditions suites.
//
// Run time scales with VYX_HOST_TEST_SCALE (default 1, a quarter under the sanitizers).
#include "TestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Sanitizers.h"
#include "processor/PluginProcessor.h"

namespace vyxhost
{
    inline double testScale()
    {
        if (const char* text = std::getenv ("VYX_HOST_TEST_SCALE"))
        {
            // atof gives 0 for text that is not a number, so such text, zero and negative values
            // all fall through to the default.
            const double value = std::atof (text);
            if (value > 0.0)
                return value;
        }

        return VYX_SANITIZED ? 0.25 : 1.0;
    }

    inline int scaled (int count, int minimum = 1)
    {
        // Rounds to nearest and then applies the floor. At scale 0.25 a count of 10 becomes 2.5
        // and so 3, while a count of 1 becomes 0 and is raised to the minimum of 1.
        return juce::jmax (minimum, (int) std::lround (count * testScale()));
    }

    //==============================================================================================
    using Plugin = std::unique_ptr<juce::AudioProcessor>;

    inline Plugin makePlugin()
    {
        // createPluginFilter() returns a raw pointer that the caller owns; the unique_ptr takes it
        // over at once.
        return Plugin (createPluginFilter());
    }

    inline juce::RangedAudioParameter* findParameter (juce::AudioProcessor& p, const juce::String& id)
    {
        for (auto* parameter : p.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                if (ranged->getParameterID() == id)
                    return ranged;

        // Reached when no ranged parameter has this ID, so callers must check for null.
        return nullptr;
    }

    inline void setPlain (juce::AudioProcessor& p, const char* id, float plainValue)
    {
        auto* parameter = findParameter (p, id);
        // A failed ASSERT returns from this function only. The test is marked as failed, but the
        // caller carries on with its next setting.
        ASSERT_NE (parameter, nullptr) << id;
        // Hosts speak in 0 to 1, so the plain value is first mapped through the parameter's own
        // range.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    inline void setAllToDefaults (juce::AudioProcessor& p)
    {
        // getDefaultValue() is already in the 0 to 1 form, so no conversion is needed here.
        for (auto* parameter : p.getParameters())
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
    }

    /** Everything on at once: the heaviest road through the processor. */
    inline void setEverythingOn (juce::AudioProcessor& p)
    {
        const std::pair<const char*, float> settings[] = {
            { "channelSwitch", 1.0f }, { "ampCh2Gain", 8.0f }, { "ampCh2Master", 10.0f }, { "ampCh2SagOn", 1.0f },
            { "gateThreshold", -70.0f },
            { "snapPedalOn", 1.0f }, { "zeruridiPedalOn", 1.0f }, { "zovezPedalOn", 1.0f },
            { "cab1On", 1.0f }, { "cab2On", 1.0f }, { "cabBlend", 0.5f }, { "shortRoomMix", 0.4f },
            { "cabEqBypass", 0.0f }, { "eq250", -4.0f }, { "eq2k", 3.0f },
            { "unmudOn", 1.0f }, { "unmudThresh", -24.0f }, { "safeMode", 1.0f }, { "monoStereoMode", 1.0f },
            { "delayRackOn", 1.0f }, { "delayRackFeedback", 0.7f },
            { "reverbRackOn", 1.0f }, { "chorusRackOn", 1.0f },
        };

        // Parameters missing from the table keep the values they have, so the result also depends
        // on what was set before.
        for (const auto& [id, value] : settings)
            setPlain (p, id, value);
    }

    inline void setLayout (juce::AudioProcessor& p, int ins, int outs)
    {
        // Every count other than 1 becomes stereo, so pass only 1 or 2.
        const auto set = [] (int n) { return n == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo(); };
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set (ins));
        layout.outputBuses.add (set (outs));
        ASSERT_TRUE (p.setBusesLayout (layout)) << ins << " in, " << outs << " out";
    }

    inline void prepare (juce::AudioProcessor& p, double sampleRate, int blockSize)
    {
        // prepareToPlay() does not store these itself. Setting them first lets getSampleRate() and
        // getBlockSize() give the new values while the processor prepares.
        p.setRateAndBufferSizeDetails (sampleRate, blockSize);
        p.prepareToPlay (sampleRate, blockSize);
    }

    inline void pumpMessages (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    /** Runs the message loop until the plug-in's first timer ticks have installed the factory
        presets and loaded the default one, as they would in a host before any settings are made. */
    inline bool pumpUntilFirstTicksRan (juce::AudioProcessor& p)
    {
        auto* ours = dynamic_cast<VyxQorAmpAudioProcessor*> (&p);
        // A processor of another class has no flags to wait for and counts as ready at once.
        const auto ran = [ours] { return ours == nullptr || (ours->factoryPresetsInstalled.load() && ours->defaultPresetHandled.load()); };
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) vyxtest::defaultPollTimeoutMs;

        while (! ran() && juce::Time::getMillisecondCounter() < end)
            pumpMessages (5);

        // Asks once more after the loop, so running out of time gives false and ticks that
        // finished in the last pump still give true.
        return ran();
    }

    /** Plucked-string-like notes with harmonics; channel 1 slightly quieter than channel 0. */
    inline juce::AudioBuffer<float> makeGuitarInput (double sampleRate, int numSamples, int numChannels = 2)
    {
        static const double notesHz[] = { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63 };
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int i = 0; i < numSamples; ++i)
        {
            const double t = i / sampleRate;
            const auto note = (int) (t / 0.4);
            // Each note lasts 0.4 s and restarts its own clock. At t = 1.0 the note index is 2,
            // local is 0.2 s and the pitch 146.83 Hz; after six notes, 2.4 s, the pattern repeats.
            const double local = t - note * 0.4;
            const double f = notesHz[note % 6];
            double s = 0.0;

            for (int h = 1; h <= 6; ++h)
                s += std::sin (juce::MathConstants<double>::twoPi * f * h * local) / h;

            // The harmonic weights 1 + 1/2 + ... + 1/6 add up to 2.45, so the value stays below
            // 0.35 * 2.45, about 0.86. The decay leaves about a fifth of the level when the next
            // note starts.
            const auto value = (float) (0.35 * std::exp (-4.0 * local) * s);

            for (int ch = 0; ch < numChannels; ++ch)
                buffer.setSample (ch, i, ch == 0 ? value : 0.9f * value);
        }

        return buffer;
    }

    /** Feeds `input` through the processor in host blocks of nextSize() samples and returns what
        came out. Channels the input lacks are fed with its last channel. */
    template <typename NextSize>
    juce::AudioBuffer<float> render (juce::AudioProcessor& p, const juce::AudioBuffer<float>& input, NextSize&& nextSize,
                                     const std::function<void (int blockIndex)>& beforeBlock = {})
    {
        const int ins = p.getTotalNumInputChannels();
        const int outs = p.getTotalNumOutputChannels();
        // processBlock() works in place, so one buffer must have room for the inputs and the
        // outputs, whichever are more.
        const int channels = juce::jmax (ins, outs);
        const int total = input.getNumSamples();

        juce::AudioBuffer<float> output (outs, total);
        juce::AudioBuffer<float> block (channels, 4096);
        juce::MidiBuffer midi;

        for (int position = 0, index = 0; position < total; ++index)
        {
            // Sizes below 1 are raised to 1 so the loop always moves on, and the last block is cut
            // to what is left: 1000 samples in blocks of 512 run as 512 and 488.
            const int n = juce::jmin (juce::jmax (1, (int) nextSize()), total - position);
            // Keeps the memory already allocated when it is large enough, and neither preserves
            // nor clears the contents. The loop below must therefore fill every channel.
            block.setSize (channels, n, false, false, true);

            for (int ch = 0; ch < channels; ++ch)
            {
                if (ch < ins)
                    block.copyFrom (ch, 0, input, juce::jmin (ch, input.getNumChannels() - 1), position, n);
                else
                    block.clear (ch, 0, n);
            }

            // Runs after the input is copied and just before processing, so a parameter changed
            // here applies to this block. The index counts blocks, not samples.
            if (beforeBlock)
                beforeBlock (index);

            p.processBlock (block, midi);

            for (int ch = 0; ch < outs; ++ch)
                output.copyFrom (ch, position, block, ch, 0, n);

            position += n;
        }

        return output;
    }

    inline juce::AudioBuffer<float> renderFixed (juce::AudioProcessor& p, const juce::AudioBuffer<float>& input, int blockSize)
    {
        return render (p, input, [blockSize] { return blockSize; });
    }

    struct Scan
    {
        bool finite = true;
        float peak = 0.0f;
        double rms = 0.0;
        long long subnormals = 0;
        int firstBadSample = -1;
    };

    inline Scan scan (const juce::AudioBuffer<float>& buffer, int start = 0, int end = -1)
    {
        Scan result;
        // A negative end means the whole buffer from start on.
        end = end < 0 ? buffer.getNumSamples() : end;
        double sum = 0.0;

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            for (int i = start; i < end; ++i)
            {
                const float x = buffer.getSample (ch, i);

                if (! std::isfinite (x))
                {
                    result.finite = false;
                    // Channels are scanned one after another, so this is the first bad sample
                    // found, not always the earliest in time: a fault at 900 in channel 0 hides
                    // one at 10 in channel 1.
                    if (result.firstBadSample < 0)
                        result.firstBadSample = i;
                    // One NaN would spoil the sum, so bad samples are left out of peak and rms.
                    continue;
                }

                if (std::fpclassify (x) == FP_SUBNORMAL)
                    ++result.subnormals;

                result.peak = juce::jmax (result.peak, std::abs (x));
                sum += (double) x * x;
            }
        }

        // Skipped samples still count here, so they act as silence in the rms. The floor of 1
        // avoids dividing by zero for an empty range.
        const auto count = (double) juce::jmax (1, (end - start) * buffer.getNumChannels());
        result.rms = std::sqrt (sum / count);
        return result;
    }

    inline float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int start, int end)
    {
        float worst = 0.0f;
        // Only channels present in both buffers are compared, and start to end must lie inside
        // both.
        for (int ch = 0; ch < juce::jmin (a.getNumChannels(), b.getNumChannels()); ++ch)
            for (int i = start; i < end; ++i)
                worst = juce::jmax (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        return worst;
    }

    inline bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;

        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;

        return true;
    }

    inline juce::MemoryBlock saveState (juce::AudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    /** Where two saved states part, with some text around it, for failure messages. */
    inline std::string firstDifference (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
    {
        const auto* x = static_cast<const char*> (a.getData());
        const auto* y = static_cast<const char*> (b.getData());
        const size_t common = juce::jmin (a.getSize(), b.getSize());
        size_t i = 0;
        while (i < common && x[i] == y[i])
            ++i;

        // When one state is merely the start of the other, i stops at the shorter size and the
        // lengths differ, so this is still reported as a difference.
        if (i == common && a.getSize() == b.getSize())
            return "identical";

        // Shows up to 60 bytes on either side: a difference at byte 100 prints bytes 40 to 159.
        // Each excerpt is clipped to its own block, whose size is never below from.
        const size_t from = i > 60 ? i - 60 : 0;
        const auto excerpt = [&] (const char* data, size_t size)
        {
            return std::string (data + from, juce::jmin (size, i + 60) - from);
        };
        return "byte " + std::to_string (i) + ":\n  " + excerpt (x, a.getSize()) + "\n  " + excerpt (y, b.getSize());
    }

    /** True when the first `cut` bytes end after the "</" of a closing tag and before its ">". */
    inline bool endsInsideAClosingTag (const juce::MemoryBlock& block, int cut)
    {
        const auto* bytes = static_cast<const char*> (block.getData());
        // Walks back from the cut, so the nearest bracket decides. A prefix ending in "</A" gives
        // true and one ending in "</A>" gives false. The first eight bytes are never tested, and
        // cut must not exceed the block's size.
        for (int i = cut - 1; i >= 8; --i)
        {
            if (bytes[i] == '>')
                return false;
            // The slash must also lie before the cut, so a prefix that ends right after "<" does
            // not count.
            if (i + 1 < cut && bytes[i] == '<' && bytes[i + 1] == '/')
                return true;
        }
        return false;
    }

    inline void randomiseParameters (juce::AudioProcessor& p, std::mt19937& random)
    {
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        // Draws one value per parameter in list order, already in 0 to 1 form. The generator is
        // passed by reference and moves on, so a second call gives a different set, and the same
        // seed repeats the whole series.
        for (auto* parameter : p.getParameters())
            parameter->setValueNotifyingHost (unit (random));
    }

    inline constexpr float outputLimit = 4.0f;

    // Two renders of the same input that may differ only by rounding (the cabinet convolution
    // partitions the blocks differently) and by controls that update once per host block; a
    // lost, doubled or stale sample or a state left from earlier differs by far more.
    inline constexpr float sameSoundTolerance = 5.0e-3f;
    // No size exceeds the 4096 samples that render() allocates at the start, so its block buffer
    // never has to grow for these.
    inline constexpr int listedBlockSizes[] = { 1, 2, 3, 17, 64, 128, 255, 256, 511, 512, 1024, 4096 };

    //==============================================================================================
    struct HostConditions : ::testing::Test
    {
        // Members are built in this order and destroyed in reverse, so home exists before JUCE
        // starts and outlives its shutdown.
        vyxtest::ScopedTempHome home;
        juce::ScopedJuceInitialiser_GUI juce;

        /** Lets the first message-thread tick (factory presets, default preset) run, as it would
            in a host before any settings are made. */
        Plugin makeSettledPlugin()
        {
            auto p = makePlugin();
            // ASSERT cannot be used in a function that returns a value, so a timeout marks the
            // test as failed and still hands back the plug-in.
            EXPECT_TRUE (pumpUntilFirstTicksRan (*p)) << "the first message-thread ticks did not run";
            return p;
        }
    };
}
