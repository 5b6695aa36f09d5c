#include "PresetBar.h"

#include "PresetController.h"

PresetBar::PresetBar (Vyxalor::presets::Controller& c) : controller (c)
{
    for (auto* b : { &addButton, &previousButton, &nextButton, &displayButton })
    {
        b->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        b->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        b->setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (*b);
    }

    addButton.setTooltip ("New preset");
    addButton.onClick = [this] { controller.addNew(); };
    previousButton.onClick = [this] { controller.step (-1); };
    nextButton.onClick = [this] { controller.step (1); };
    updateDisplay();
}

PresetBar::~PresetBar() = default;

void PresetBar::updateDisplay()
{
    displayButton.setButtonText (controller.displayText);
    displayButton.setTooltip (controller.displayTooltip);
}

void PresetBar::paint (juce::Graphics& g)
{
    g.setColour (background);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), cornerRadius);
}

void PresetBar::resized()
{
    auto area = getLocalBounds();
    const int square = area.getHeight();
    addButton.setBounds (area.removeFromLeft (square));
    nextButton.setBounds (area.removeFromRight (square));
    previousButton.setBounds (area.removeFromRight (square));
    displayButton.setBounds (area);
}
