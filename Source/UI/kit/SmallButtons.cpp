/*
 * Paints small rounded buttons from code: a shared background that follows the hover mix, then a
 * text label or a vector icon. The text buttons read the parameter on each paint instead of their
 * own toggle state, so the label shows the parameter's value. The icon button has no on/off look
 * and instead lays a short white flash over itself, sampled from a start time whenever it is
 * painted.
 */
#include "SmallButtons.h"

#include "AnimationRegistries.h"
#include "Fonts.h"
#include "Palette.h"
#include "UiClock.h"

namespace
{
    constexpr float cornerSize = 12.0f;

    const juce::Path& randoIconPath()
    {
        static const juce::Path path = juce::Drawable::parseSVGPath (
            "M65.57,77.07l-6.89.07-11.94-27.21,11.88-27.06h6.95v11.55l27.17-17.12L65.57.18v11.55h-14.23l-10.68,24.34-10.68-24.34H7.25"
            "c-3.08,0-5.57,2.49-5.57,5.57s2.49,5.57,5.57,5.57h15.46l11.88,27.06-11.94,27.21-15.33-.15s-.04,0-.06,0c-3.05,0-5.54,2.46-5.57,"
            "5.51-.03,3.08,2.44,5.59,5.51,5.62l22.69.22,10.78-24.56,10.78,24.56,14.13-.14v11.61l27.17-17.12-27.17-17.12v11.49Z");
        return path;
    }
}

void drawSmallButtonBackground (juce::Graphics& g, juce::Button& button, bool highlighted, bool down)
{
    const float mix = hoverMixOr (button, (highlighted || down) ? 1.0f : 0.0f);
    // A pressed button ignores the hover mix and goes straight to a shade just above the full
    // hover colour.
    const auto colour = down ? controlHoverFill.brighter (0.05f)
                             : controlFill.interpolatedWith (controlHoverFill, mix);
    g.setColour (colour);
    g.fillRoundedRectangle (button.getLocalBounds().toFloat(), cornerSize);
}

//==================================================================================================
ParameterTextButton::ParameterTextButton (juce::AudioProcessorValueTreeState& s, const juce::String& id)
    : state (s), parameterID (id)
{
    setClickingTogglesState (true);
    registerHoverTarget (*this, false);
}

ParameterTextButton::~ParameterTextButton() = default;

bool ParameterTextButton::parameterIsOn() const
{
    const auto* raw = state.getRawParameterValue (parameterID);
    // An unknown parameter ID reads as off, and so does exactly 0.5.
    return raw != nullptr && raw->load() > 0.5f;
}

void ParameterTextButton::paintStateText (juce::Graphics& g, bool highlighted, bool down, const juce::String& label, juce::Colour colour)
{
    drawSmallButtonBackground (g, *this, highlighted, down);
    g.setFont (makeMediumFont (18.0f));
    g.setColour (colour);
    g.drawText (label, getLocalBounds(), juce::Justification::centred, true);
}

void OnOffButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool on = parameterIsOn();
    paintStateText (g, highlighted, down, on ? "ON" : "OFF", on ? juce::Colours::white : paletteRed);
}

void PhaseFlipButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // Colours run opposite to OnOffButton: here red marks the on state.
    paintStateText (g, highlighted, down, "PH", parameterIsOn() ? paletteRed : juce::Colours::white);
}

//==================================================================================================
CabIconButton::CabIconButton (int iconKind)
    : juce::Button (iconKind == 0 ? "RANDO" : "ALIGN"), kind (iconKind)
{
    // A click acts as a trigger and leaves the toggle state alone.
    setClickingTogglesState (false);
    setWantsKeyboardFocus (false);
    registerHoverTarget (*this, false);
}

CabIconButton::~CabIconButton() = default;

// Rises over 60 ms and falls over the next 260: 30 ms gives 0.5, 60 gives 1, 190 gives 0.5 and 320
// gives 0. A stamp of 0 means no flash, and a finished one is reset to 0 through the reference.
float CabIconButton::flashAmount (juce::uint32& stampMs, juce::uint32 now)
{
    if (stampMs == 0)
        return 0.0f;

    const int e = Vyxalor::ui::elapsedMs (now, stampMs);
    float t;
    if (e < 60)
        t = (float) e / 60.0f;
    else
        t = 1.0f - (float) (e - 60) / 260.0f;

    if (e >= 320)
        stampMs = 0;

    return juce::jlimit (0.0f, 1.0f, t);
}

void CabIconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    drawSmallButtonBackground (g, *this, highlighted, down);

    // Top-left corner of a centred 20 x 20 icon box; a 60 x 30 button gives (20, 5).
    const float ox = (float) (getWidth() - 20) / 2.0f;
    const float oy = (float) (getHeight() - 20) / 2.0f;
    g.setColour (juce::Colours::white);

    if (kind != 0)
    {
        juce::Path line;
        line.startNewSubPath (ox + 10.0f, oy + 1.2f);
        line.lineTo (ox + 10.0f, oy + 18.8f);
        g.strokePath (line, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        juce::Path arrows;
        arrows.addTriangle (ox + 1.2f, oy + 6.4f, ox + 1.2f, oy + 13.6f, ox + 7.2f, oy + 10.0f);
        arrows.addTriangle (ox + 18.8f, oy + 6.4f, ox + 18.8f, oy + 13.6f, ox + 12.8f, oy + 10.0f);
        g.fillPath (arrows);
    }
    else
    {
        const auto& path = randoIconPath();
        const auto bounds = path.getBounds();
        // An empty path would make the scale below divide by zero.
        if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
        {
            // Scales the icon to a height of 19.4. The pivot is moved to the origin first, so
            // scaling happens around it, and then to the middle of the box.
            const float k = 19.4f / bounds.getHeight();
            g.fillPath (path, juce::AffineTransform::translation (-40.66f, -bounds.getCentreY())
                                  .scaled (k)
                                  .translated (ox + 10.0f, oy + 10.0f));
        }
    }

    const float t = flashAmount (clickFlashStartMs, Vyxalor::ui::uiNowMs());
    if (t > 0.0f)
    {
        // Peaks at an alpha of 102 out of 255, so the icon's surroundings stay visible beneath.
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) juce::roundToInt (0.4f * t * 255.0f)));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), cornerSize);
    }
}
