/*
 * Binds sliders and buttons to processor parameters and flips boolean ones. Both factories first
 * tag the control, then hand the caller an owning attachment, which must be destroyed before the
 * control it listens to.
 */
#include "ParameterAttachments.h"

#include "Palette.h"

void setAutomationParameterProperty (juce::Component& control, juce::AudioProcessorValueTreeState& state,
                                     const juce::String& parameterId)
{
    // Cleared before any early return, so a control rebound to another parameter can't keep the
    // old index.
    control.getProperties().remove (vyxAaxAutomationParameter);

    if (state.processor.wrapperType != juce::AudioProcessor::wrapperType_AAX)
        return;

    if (auto* parameter = state.getParameter (parameterId); parameter != nullptr && parameter->isAutomatable())
        control.getProperties().set (vyxAaxAutomationParameter, parameter->getParameterIndex());
}

std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>
    makeSliderAttachment (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, juce::Slider& slider)
{
    setAutomationParameterProperty (slider, state, parameterId);
    return std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterId, slider);
}

std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>
    makeButtonAttachment (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, juce::Button& button)
{
    setAutomationParameterProperty (button, state, parameterId);
    return std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, parameterId, button);
}

void toggleBooleanParameter (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId)
{
    auto* parameter = dynamic_cast<juce::AudioParameterBool*> (state.getParameter (parameterId));
    if (parameter == nullptr)
        return;

    // AudioParameterBool makes getValue private, so the call goes through the base class.
    const bool wasOn = static_cast<juce::AudioProcessorParameter*> (parameter)->getValue() >= 0.5f;
    // The begin and end calls bracket the change so that the host can treat it as one automation
    // gesture.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (wasOn ? 0.0f : 1.0f);
    parameter->endChangeGesture();
}
