#pragma once

#include "RescaleSurface.h"

#include <vector>

namespace vyxRescale
{
    // The menu's and the resize button's fades.
    inline constexpr int fadeMs = 250;
    inline constexpr int fadePeriodMs = 16;

    /** One scale of the menu ("150%"), with a hover fade and a mark on the current scale. */
    class Surface::Row : public juce::Button,
                         private juce::Timer
    {
    public:
        Row (int percent, const juce::Font& font);
        ~Row() override;

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

        const int percent;
        bool isCurrent = false, isFirst = false, isLast = false;
        juce::Font font;
        float hoverLevel = 0.0f;
        float fadeFrom = 0.0f, fadeTo = 0.0f;
        juce::uint32 fadeStartMs = 0;

    private:
        void fadeTowards (float target);
        void timerCallback() override;
    };

    /** The rounded panel holding the rows. */
    class Surface::Menu : public juce::Component
    {
    public:
        Menu() = default;
        ~Menu() override;

        void paint (juce::Graphics&) override;

        std::vector<Row*> rows;   // owned, in list order

        JUCE_DECLARE_NON_COPYABLE (Menu)
    };

    /** The call-out box around the menu, drawn inside the wrapped editor so it scales with it. A
        click outside it or Escape closes the menu with its fade. */
    class Surface::MenuBox : public juce::CallOutBox
    {
    public:
        MenuBox (Surface& owner, Menu& menu, juce::Rectangle<int> pointAt, juce::Component* parent);

        bool keyPressed (const juce::KeyPress&) override;
        void inputAttemptWhenModal() override;

        Surface& owner;
    };
}
