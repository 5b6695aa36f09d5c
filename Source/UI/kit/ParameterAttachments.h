#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** The parameter bindings every panel uses. Under an AAX host they also tag the control with the
    index of the parameter it edits, which the automation gesture shield reads. Message thread. */
std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>
    makeSliderAttachment (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, juce::Slider& slider);

std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>
    makeButtonAttachment (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, juce::Button& button);

/** Removes the automation tag from `control`, then sets it when the processor runs under AAX and
    the parameter exists and is automatable. */
void setAutomationParameterProperty (juce::Component& control, juce::AudioProcessorValueTreeState& state,
                                     const juce::String& parameterId);

/** Toggles a boolean parameter as one host gesture (to 0 from at least 0.5, else to 1); a missing
    or non-boolean parameter is left alone. */
void toggleBooleanParameter (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId);
