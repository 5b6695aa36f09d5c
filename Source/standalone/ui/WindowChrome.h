#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace juce::vyxqor_standalone
{

/** The window's own title-bar controls, for a window without a native title bar: close and
    minimise drawn inside the banner's left end, a drag of the window by the banner's background,
    and the controls' dimming while an overlay is shown. Owned by the window; its buttons live in
    the content's scaled layer, so they take the UI scale. */
class WindowChrome : private MouseListener
{
public:
    static constexpr float leftMargin = 16.0f, buttonSize = 16.0f, buttonGap = 8.0f;

    explicit WindowChrome (DocumentWindow& window);
    ~WindowChrome() override;

    /** Puts the buttons into `layer` above `banner` and follows drags that start on the banner. */
    void attach (Component& layer, Component& banner);
    void detach();

    /** Places the buttons in a banner `bannerHeight` units high; returns the width they take at
        its left, in banner units. */
    float layout (int bannerHeight);

    /** Hidden below 0.01; clicks go through to what lies below until fully back (0.999). */
    void setControlsAlpha (float alpha);
    float getControlsAlpha() const noexcept { return controlsAlpha; }

    /** Disabled while an overlay or a modal component covers the window. */
    void setBlocked (bool shouldBeBlocked);

    /** Called on a press on the banner's background: the following drag moves the window. */
    void beginWindowDrag();

    class ControlButton : public Button
    {
    public:
        enum class Kind { close, minimise };
        explicit ControlButton (Kind);
        void paintButton (Graphics&, bool highlighted, bool down) override;
        const Kind kind;
    };

    ControlButton closeButton { ControlButton::Kind::close };
    ControlButton minimiseButton { ControlButton::Kind::minimise };

private:
    void mouseDown (const MouseEvent&) override;
    void mouseDrag (const MouseEvent&) override;
    void mouseUp (const MouseEvent&) override;

    DocumentWindow& window;
    Component::SafePointer<Component> dragSource;
    ComponentDragger dragger;
    bool dragArmed = false, dragging = false, blocked = false;
    float controlsAlpha = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowChrome)
};

} // namespace juce::vyxqor_standalone
