#pragma once

#include "PowerIndicatorFade.h"

#include <functional>

/** One picture button of the tab strip. A press selects (onClick); a right-click or a press with
    Ctrl (the Command of other platforms) runs onSecondaryClick instead; a double click runs
    onDoubleClick after the press has run onClick. The pictures cross-fade through powerFade. */
class TabButton : public juce::Component
{
public:
    explicit TabButton (const juce::String& name);
    ~TabButton() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Whether this is the shown tab (the editor marks it above the strip). */
    void setSelected (bool shouldBeSelected) noexcept { selected = shouldBeSelected; }
    bool isSelected() const noexcept { return selected; }

    std::function<void()> onClick, onDoubleClick, onSecondaryClick;
    PowerIndicatorFade powerFade { this };
    const juce::String name;
    juce::Image offImage, onImage;

private:
    bool selected = false;

    JUCE_DECLARE_NON_COPYABLE (TabButton)
};

/** Base of the tab panels: paints an embedded background picture stretched over the view, or black
    without one. */
class TabView : public juce::Component
{
public:
    TabView (const void* imageData, int imageSize);
    /** The background is the embedded picture of that name (see findUiResource). */
    explicit TabView (const char* backgroundResourceName);
    ~TabView() override;

    void paint (juce::Graphics&) override;

    juce::Image background;

private:
    JUCE_DECLARE_NON_COPYABLE (TabView)
};
