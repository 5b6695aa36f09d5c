/*
 * Draws a rotary knob from vector shapes and supplies fixed-size fonts for a second look. The
 * geometry is worked out afresh from the bounds on each paint, so nothing is cached and the knob
 * scales with its component. The paint routine then layers the parts from back to front: track
 * arc, value arc, body, rings and pointer dot.
 */
#include "MasterKnobLook.h"

#include "AnimationRegistries.h"
#include "Fonts.h"
#include "Palette.h"

// Each size derives from earlier ones, so the order matters: radius, stroke, body, then rings and
// dot. Bounds of 100 x 100 give R = 48, an arc radius of 45.12, a stroke of 3, a body radius of
// 35.4 and a dot of 6.5 placed 27.5 from the centre.
MasterKnobGeometry MasterKnobGeometry::forBounds (int x, int y, int width, int height)
{
    MasterKnobGeometry m;
    const float w = (float) juce::jmax (width - 4, 0);
    const float h = (float) juce::jmax (height - 4, 0);
    m.cx = (float) x + 2.0f + w / 2.0f;
    m.cy = (float) y + 2.0f + h / 2.0f;

    const float R = juce::jmin (w, h) * 0.5f;
    m.outerRadius = R;
    m.arcRadius = R - juce::jmax (0.06f * R, 1.0f);

    const float t = 0.18f * R;
    // Continuous at the threshold: t = 2 also gives 1, and the cap holds the stroke at 3 from t =
    // 6 up.
    m.stroke = t < 2.0f ? 1.0f : juce::jmin (t, 6.0f) * 0.5f;

    const float k = R - juce::jmax (0.2f * R, 1.0f) - m.stroke;
    m.bodyRadius = k;
    m.outerRing = juce::jmax (0.06f * k, 1.0f);
    m.innerRing = juce::jmax (0.02f * k, 1.0f);

    const float z = 0.2f * k;
    m.dotDiameter = z < 2.5f ? 2.5f : juce::jmin (z, 6.5f);
    // Measured to the dot's centre; leaves 4 pixels plus a tenth of the dot's diameter between its
    // edge and the body's.
    m.dotDistance = k - 0.6f * m.dotDiameter - 4.0f;
    return m;
}

//==================================================================================================
MasterKnobLookAndFeel::~MasterKnobLookAndFeel() = default;

void MasterKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float,
                                              float startAngle, float endAngle, juce::Slider& slider)
{
    const auto m = MasterKnobGeometry::forBounds (x, y, width, height);
    // The position argument is ignored; the slider's virtual mapping is asked instead, so a slider
    // that overrides it is drawn with its own curve.
    const float p = (float) slider.valueToProportionOfLength (slider.getValue());
    const float angle = startAngle + p * (endAngle - startAngle);

    const bool enabled = isEnabledInTree (slider);
    const float a = enabled ? 1.0f : 0.35f;
    const float v = enabled ? 1.0f : 0.5f;
    const juce::PathStrokeType stroke (m.stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (m.cx, m.cy, m.arcRadius, m.arcRadius, 0.0f, startAngle, endAngle, true);
    g.setColour (juce::Colour (0xFF5A5A5A).withAlpha (a));
    g.strokePath (track, stroke);

    juce::Path value;
    value.addCentredArc (m.cx, m.cy, m.arcRadius, m.arcRadius, 0.0f, startAngle, angle, true);
    g.setColour (juce::Colours::white.withAlpha (v));
    g.strokePath (value, stroke);

    const float mix = hoverMixOr (slider, (enabled && slider.isMouseOver (true)) ? 1.0f : 0.0f);
    const float k = m.bodyRadius;
    g.setColour (controlFill.interpolatedWith (controlHoverFill, mix));
    g.fillEllipse (m.cx - k, m.cy - k, 2.0f * k, 2.0f * k);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x8C));
    g.drawEllipse (m.cx - k, m.cy - k, 2.0f * k, 2.0f * k, m.outerRing);

    const float s = juce::jmax (2.0f * k - 2.0f, 0.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
    g.drawEllipse (m.cx - k + 1.0f, m.cy - k + 1.0f, s, s, m.innerRing);

    // Toward the value arc's end point; no direction when that point is the centre.
    juce::Point<float> u;
    // Angles run clockwise from twelve o'clock, hence sine for x and negated cosine for y: 0
    // points up, pi/2 points right.
    if (m.arcRadius != 0.0f)
        u = { std::sin (angle), -std::cos (angle) };

    const float d = m.dotDiameter;
    const auto dot = juce::Point<float> (m.cx, m.cy) + u * m.dotDistance;
    g.setColour (juce::Colours::white.withAlpha (v));
    g.fillEllipse (dot.x - d * 0.5f, dot.y - d * 0.5f, d, d);
}

//==================================================================================================
PresetBarLNF::~PresetBarLNF() = default;

juce::Font PresetBarLNF::getTextButtonFont (juce::TextButton&, int) { return makeMediumFont (18.0f); }
juce::Font PresetBarLNF::getPopupMenuFont()                        { return makeLightFont (18.0f); }
juce::Font PresetBarLNF::getLabelFont (juce::Label&)               { return makeJostBlackFont (18.0f); }
