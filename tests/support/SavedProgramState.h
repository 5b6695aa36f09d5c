#pragma once

// What the built program saved when it quit, read back from its settings file in the test's HOME,
// and compared with a preset as the program would have loaded it.

#include "processor/PluginProcessor.h"
#include "standalone/VyxStandaloneApplication.h"
#include "UI/presets/VyxQorPresetImpl.h"

#include <memory>

namespace vyxtest
{
    /** The processor's state as the program saved it when it quit; null when there is none. */
    inline std::unique_ptr<VyxQorAmpAudioProcessor> processorFromSavedState()
    {
        juce::PropertiesFile settings (juce::vyxqor_standalone::VyxStandaloneApplication::makeSettingsOptions());
        juce::MemoryBlock block;
        if (! block.fromBase64Encoding (settings.getValue ("filterState")) || block.getSize() == 0)
            return {};

        auto processor = std::make_unique<VyxQorAmpAudioProcessor>();
        processor->setStateInformation (block.getData(), (int) block.getSize());
        return processor;
    }

    /** The ids of the parameters whose value in `played` differs from the preset `key` (from the
        presets folder in HOME); {"<key> does not load"} when it does not load. */
    inline juce::StringArray parametersDifferingFromPreset (VyxQorAmpAudioProcessor& played, const juce::String& key)
    {
        VyxQorAmpAudioProcessor reference;
        VyxQorPresetImpl storage (reference);
        if (! storage.loadPreset (key))
            return { key + " does not load" };

        juce::StringArray differing;
        for (auto* parameter : reference.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
                if (std::abs (played.apvts.getParameter (withId->paramID)->getValue() - parameter->getValue()) > 1.0e-4f)
                    differing.add (withId->paramID);

        return differing;
    }
}
