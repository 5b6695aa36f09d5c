#include "BlendValueLabel.h"

#include <cmath>

juce::String BlendValueLabel::textForBlend (double v)
{
    if (! (v > 0.0 && v < 1.0))
        return "100%";

    // The pad's value comes through a float parameter, so a blend such as 0.34 arrives up to a few
    // millionths of a percent off; the tolerance keeps it on its own side of the percent boundary.
    // Cabinet 2's share is rounded up, which is cabinet 1's truncated.
    const auto right = juce::jlimit (1, 99, static_cast<int> (std::ceil (v * 100.0 - 1.0e-4)));
    return juce::String (100 - right) + "% | " + juce::String (right) + "%";
}

void BlendValueLabel::showBlend (double v)
{
    showLeftArrow = v < 1.0;
    showRightArrow = v > 0.0;
    setText (textForBlend (v), juce::dontSendNotification);
    repaint();
}

void BlendValueLabel::paint (juce::Graphics& g)
{
    const auto text = getText();
    const auto labelFont = getFont();
    const auto height = (float) getHeight();

    const auto spaceWidth = labelFont.getStringWidthFloat (" ");
    const auto tw = std::ceil (labelFont.getStringWidthFloat (text));
    const auto slot = arrowWidth + spaceWidth + 4.0f;
    const auto leftSlot = showLeftArrow ? slot : 0.0f;
    const auto rightSlot = showRightArrow ? slot : 0.0f;
    const auto margin = ((float) getWidth() - tw - leftSlot - rightSlot) * 0.5f;
    const auto textX = leftSlot + margin;

    juce::GlyphArrangement glyphs;
    glyphs.addCurtailedLineOfText (labelFont, text, 0.0f, 0.0f, tw, false);
    glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), textX, 0.0f, tw, height, juce::Justification::centred);

    // The arrows line up with the drawn glyphs, not with the font's line box.
    juce::Path outline;
    glyphs.createPath (outline);
    const auto midY = outline.isEmpty() ? height * 0.5f : outline.getBounds().getCentreY();
    const auto cy = midY - 1.0f;

    g.setColour (findColour (juce::Label::textColourId, false));
    glyphs.draw (g);

    if (showLeftArrow)
    {
        juce::Path arrow;
        arrow.addTriangle (margin, cy, margin + arrowWidth, cy - arrowHalfHeight, margin + arrowWidth, cy + arrowHalfHeight);
        g.fillPath (arrow);
    }

    if (showRightArrow)
    {
        const auto xr = textX + tw + spaceWidth + 4.0f;
        juce::Path arrow;
        arrow.addTriangle (xr + arrowWidth, cy, xr, cy - arrowHalfHeight, xr, cy + arrowHalfHeight);
        g.fillPath (arrow);
    }
}
