/*
 * Draws a turning knob picture and a lamp picture whose lit part fades separately from the rest.
 * Both stretch the image to the given size and restore the graphics state afterwards, so
 * transforms and clips do not leak into later painting.
 */
#include "ImagePanelParts.h"

#include "PowerIndicatorFade.h"

StretchedKnobLook::StretchedKnobLook (juce::Image image) : knobImage (std::move (image)) {}

StretchedKnobLook::~StretchedKnobLook() = default;

void StretchedKnobLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float,
                                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    if (! knobImage.isValid())
        return;

    // The slider's own mapping (a subclass may remap the travel), not the raw value.
    const auto p = (float) slider.valueToProportionOfLength (slider.getValue());
    // With angles of -2.4 and 2.4, a proportion of 0.75 gives -2.4 + 0.75 * 4.8 = 1.2 radians.
    const float angle = rotaryStartAngle + p * (rotaryEndAngle - rotaryStartAngle);

    juce::Graphics::ScopedSaveState state (g);
    g.addTransform (juce::AffineTransform::rotation (angle, (float) x + (float) width * 0.5f, (float) y + (float) height * 0.5f));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (knobImage, juce::Rectangle<int> (x, y, width, height).toFloat(), juce::RectanglePlacement::stretchToFit);
}

juce::Rectangle<int> fadeAreaPixels (juce::Rectangle<float> fadeArea, juce::Point<int> size) noexcept
{
    // For a size of 200 x 100, a width of 0.333 gives 66.6 and becomes 67 pixels.
    return { juce::roundToInt (fadeArea.getX() * (float) size.x), juce::roundToInt (fadeArea.getY() * (float) size.y),
             juce::roundToInt (fadeArea.getWidth() * (float) size.x), juce::roundToInt (fadeArea.getHeight() * (float) size.y) };
}

void drawFadeAreaPicture (juce::Graphics& g, const juce::Image& picture, juce::Point<int> size,
                          juce::Rectangle<float> fadeArea, bool on, float level)
{
    juce::Graphics::ScopedSaveState outer (g);

    if (fadeArea.getWidth() > 0.0f && fadeArea.getHeight() > 0.0f)
    {
        const auto area = fadeAreaPixels (fadeArea, size);
        {
            // The inner state ends with this block and lifts the exclusion; otherwise the
            // reduction below would leave an empty clip. Both use the same whole-pixel area, so
            // the two drawings neither overlap nor leave a seam.
            juce::Graphics::ScopedSaveState inner (g);
            g.excludeClipRegion (area);
            if (on)
                PowerIndicatorFade::drawStretched (g, picture, size.x, size.y, 1.0f);
        }
        g.reduceClipRegion (area);
    }

    // Levels above 1 draw as 1; at 0 or below nothing is drawn here.
    if (level > 0.0f && ! g.isClipEmpty())
        PowerIndicatorFade::drawStretched (g, picture, size.x, size.y, juce::jmin (1.0f, level));
}
