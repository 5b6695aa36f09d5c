#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce::vyxqor_standalone
{

/** Fades a component's hover mix between 0 and 1 over 250 ms as the mouse enters and leaves it (or
    any of its children) and keeps it in a component property for the looks to read. It draws
    nothing. The component's properties own it, so it lives exactly as long as they do. */
class HoverAnimator : public ReferenceCountedObject,
                      public MouseListener,
                      private Timer
{
public:
    enum class Easing { linear, smoothstep };

    static constexpr int fadeMs = 250;

    HoverAnimator (Component& target, Identifier alphaProperty, Easing easing);
    ~HoverAnimator() override;

    void mouseEnter (const MouseEvent&) override;
    void mouseExit (const MouseEvent&) override;

    float getAlpha() const noexcept { return alpha; }
    bool isFading() const noexcept { return isTimerRunning(); }

    /** One 16 ms step (public for tests driving a fake clock). */
    void timerCallback() override;

private:
    void fadeTowards (float target);

    WeakReference<Component> component;
    Identifier property;
    Easing easing;
    float alpha = 0.0f, fromAlpha = 0.0f, toAlpha = 0.0f;
    uint32 startMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HoverAnimator)
};

/** Owner of the animator inside the component's properties. */
class HoverAnimatorHolder : public DynamicObject
{
public:
    explicit HoverAnimatorHolder (HoverAnimator* a) : animator (a) {}
    ReferenceCountedObjectPtr<HoverAnimator> animator;
};

/** Gives `c` a linear hover fade in "vyx_hover_alpha", once; a second call changes nothing. */
void attachHoverAnimator (Component& c);

/** The animator attached to `c`, or null. */
HoverAnimator* findHoverAnimator (const Component& c);

} // namespace juce::vyxqor_standalone

namespace vyxStandaloneStartup
{
    /** The dialog button's hover: an eased fade in "vyx_startup_hover_alpha", once per component. */
    void attachStartupHoverAnimator (juce::Component& c);
}
