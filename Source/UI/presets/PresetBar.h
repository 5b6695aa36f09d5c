#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Vyxalor::presets { class Controller; }

/** The preset bar: "+" (new preset), "<" and ">" (step through the list) and the current preset's
    name. It shows the controller's display text and follows its changes. Message thread. */
class PresetBar : public juce::Component
{
public:
    explicit PresetBar (Vyxalor::presets::Controller& controller);
    ~PresetBar() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Takes the controller's display text and tooltip. */
    void updateDisplay();

    Vyxalor::presets::Controller& controller;
    juce::TextButton addButton { "+" }, previousButton { "<" }, nextButton { ">" }, displayButton;

    static inline const juce::Colour background { 0xff383838 };
    static constexpr float cornerRadius = 12.0f;
};
