#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The framework's parameter classes with host input made safe. A host's setValue stores what it
    is given: NaN reads back as "nan dB", and a switch keeps 2, -1 or 1e30. Here a non-finite value
    keeps the current one and anything else is limited to 0..1; a typed text that reads as no
    number ("nan") gives the current value too (only the float reader can yield one), and a typed
    value past either end of the range reads as that end. Everything else is the framework's own
    behaviour.
*/
namespace vyxparams
{
    class SanitisedFloat : public juce::AudioParameterFloat
    {
    public:
        using juce::AudioParameterFloat::AudioParameterFloat;

    private:
        void setValue (float newValue) override;
        float getValueForText (const juce::String& text) const override;
    };

    class SanitisedBool : public juce::AudioParameterBool
    {
    public:
        using juce::AudioParameterBool::AudioParameterBool;

    private:
        void setValue (float newValue) override;
    };

    class SanitisedChoice : public juce::AudioParameterChoice
    {
    public:
        using juce::AudioParameterChoice::AudioParameterChoice;

    private:
        void setValue (float newValue) override;
    };

    class SanitisedInt : public juce::AudioParameterInt
    {
    public:
        using juce::AudioParameterInt::AudioParameterInt;

    private:
        void setValue (float newValue) override;
    };
}
