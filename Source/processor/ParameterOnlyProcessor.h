/*
 * Implements the pure virtual methods of juce::AudioProcessor with empty or constant answers, so
 * that the class can be instantiated and handed to a parameter tree. It processes no audio and
 * keeps no state.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vyxparams
{
    /** Just enough processor to own a parameter tree, for tools and tests that need the layout
        without the engine, its timers or its first-run work. */
    class ParameterOnlyProcessor : public juce::AudioProcessor
    {
    public:
        /* A single stereo output and no input bus. */
        ParameterOnlyProcessor() : juce::AudioProcessor (BusesProperties().withOutput ("Out", juce::AudioChannelSet::stereo())) {}

        const juce::String getName() const override                    { return "parameters"; }
        void prepareToPlay (double, int) override                      {}
        void releaseResources() override                               {}
        using juce::AudioProcessor::processBlock;
        /* Leaves the buffer as it came in; it is not cleared. */
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override                   { return 0.0; }
        bool acceptsMidi() const override                              { return false; }
        bool producesMidi() const override                             { return false; }
        /* Agrees with hasEditor() returning false; the two have to change together. */
        juce::AudioProcessorEditor* createEditor() override            { return nullptr; }
        bool hasEditor() const override                                { return false; }
        /* One rather than zero, since some hosts cope badly with a plug-in that reports no
           programs. */
        int getNumPrograms() override                                  { return 1; }
        int getCurrentProgram() override                               { return 0; }
        void setCurrentProgram (int) override                          {}
        const juce::String getProgramName (int) override               { return {}; }
        void changeProgramName (int, const juce::String&) override     {}
        /* Writes nothing, so parameter values have to be saved through the tree itself. */
        void getStateInformation (juce::MemoryBlock&) override         {}
        void setStateInformation (const void*, int) override           {}
    };
}
