#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Fades a component between an "off" and an "on" picture over 250 ms, blending the two per pixel at
    the component's size. A panel that is built or hidden never animates: the first target, and any
    target set while the owner is not showing, is shown at once. Message thread. */
class PowerIndicatorFade : public juce::Timer
{
public:
    PowerIndicatorFade() = default;
    explicit PowerIndicatorFade (juce::Component* ownerToRepaint) : owner (ownerToRepaint) {}
    ~PowerIndicatorFade() override;

    void setTarget (bool on);

    /** 0 = off picture, 1 = on picture. */
    float getLevel() const noexcept;

    void drawBlendedImage (juce::Graphics& g, juce::Point<int> size, const juce::Image& off, const juce::Image& on);

    void timerCallback() override;

    /** Draws the whole picture scaled to width x height at `opacity`, high quality; nothing when invalid. */
    static void drawStretched (juce::Graphics& g, const juce::Image& image, int width, int height, float opacity);

    static constexpr int fadeMs = 250;

    juce::Component* owner = nullptr;

private:
    bool ownerShowing() const { return owner != nullptr && owner->isShowing(); }
    void rebuildScaledCopies (int width, int height, const juce::Image& off, const juce::Image& on);

    juce::uint32 startMs = 0;
    float from = 0.0f, to = 0.0f;
    bool initialised = false;

    juce::Image cachedOffSource, cachedOnSource, scaledOff, scaledOn, blendImage;

    JUCE_DECLARE_NON_COPYABLE (PowerIndicatorFade)
};
