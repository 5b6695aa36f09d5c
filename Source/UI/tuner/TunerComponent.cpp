#include "TunerComponent.h"

#include "UI/dialogs/DialogHost.h"
#include "UI/kit/Fonts.h"

TunerComponent::TunerComponent (VyxQorAmpAudioProcessor& p) : processor (p)
{
    setSize (608, 400);
}

TunerComponent::~TunerComponent() = default;

void TunerComponent::paint (juce::Graphics& g)
{
    drawShadowedCard (g, dialogCardStyle(), getLocalBounds().toFloat());
    g.setColour (juce::Colours::white);
    g.setFont (makeBoldFont (24.0f));
    g.drawText ("TUNER", getLocalBounds().removeFromTop (80), juce::Justification::centred);
}
