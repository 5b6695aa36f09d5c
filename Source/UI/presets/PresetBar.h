#pragma once

#include "UI/menu/PresetUiStyle.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace Vyxalor::presets
{
    class Controller;

    /** True while a preset list popup exists; the bar's buttons show their hover fill meanwhile. */
    extern std::atomic<bool> presetPopupOpen;

    /** One of the bar's buttons. It fires on mouse-down, takes no keyboard focus and paints itself:
        a rounded fill easing from the base to the hover colour, and its label centred on its ink. */
    class PresetButton : public juce::Button
    {
    public:
        PresetButton (const juce::String& label, float topLeft, float topRight, float bottomLeft, float bottomRight);
        ~PresetButton() override;

        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

        /** The label as drawn in `width` pixels: cut at a character boundary and ended with "..."
            when it does not fit. */
        static juce::String fitText (const juce::Font& font, const juce::String& text, float width);

        const PresetUiStyle* style = nullptr;
        bool latched = false;

    private:
        const float corners[4];
    };

    /** Fades over the display button after a load: up to the peak in the rise time, down in the fall
        time, counting each timer tick as 1/60 s. Never takes clicks. */
    class FlashOverlay : public juce::Component,
                         public juce::Timer
    {
    public:
        FlashOverlay();
        ~FlashOverlay() override;

        void start (int riseMs, int fallMs, float peakAlpha);
        void paint (juce::Graphics&) override;
        void visibilityChanged() override;
        void timerCallback() override;

        int riseMs = 50, fallMs = 300;
        int phase = 0;               // 0 rising, 1 falling
        float elapsedSeconds = 0.0f;
        float peak = 0.4f;
    };
}

/** The preset bar: "+" (new preset), the display of the current preset (opens the preset list),
    "<" and ">" (step through the list), and the flash over the display after a load. It owns the
    open list's call-out box. Message thread. */
class PresetBar : public juce::Component,
                  private juce::Timer
{
public:
    explicit PresetBar (Vyxalor::presets::Controller& controller);
    ~PresetBar() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Takes the controller's display text and tooltip. */
    void updateDisplay();

    /** Fades the flash overlay over the display button. */
    void startFlash();

    /** Opens the preset list below the bar, or closes it when it is open. Within the reopen delay
        after such a close it does nothing. */
    void showPopup();

    bool isPopupOpen() const { return popupCallout != nullptr; }
    juce::CallOutBox* getPopupBox() const { return popupCallout.getComponent(); }

    Vyxalor::presets::Controller& controller;
    Vyxalor::presets::PresetUiStyle style;
    Vyxalor::presets::PresetButton addButton, displayButton, previousButton, nextButton;
    Vyxalor::presets::FlashOverlay flashOverlay;

private:
    void timerCallback() override;

    juce::WeakReference<Vyxalor::presets::Controller> controllerRef;
    juce::Component::SafePointer<juce::CallOutBox> popupCallout;
    juce::uint32 closedByToggleAtMs = 0;   // the list cannot reopen for the reopen delay after this
    bool reopenGuarded = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
