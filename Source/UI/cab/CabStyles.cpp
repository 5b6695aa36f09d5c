/*
 * Supplies the cabinet tab's fonts, draws its horizontal bars and turns parameter values into
 * short texts. XYSliderLookAndFeel keeps no state: drawLinearSlider reads the slider's enabled
 * state, properties and hover mix at each paint, and thumbDiameter turns that mix into a size. The
 * level and delay texts read the parameter's raw value at the moment of the call, so a caller must
 * call again to follow a change; roomText works from the number it is given.
 */
#include "CabStyles.h"

#include "UI/kit/AnimationRegistries.h"
#include "UI/kit/Fonts.h"
#include "UI/kit/Palette.h"

namespace Vyxalor::ui::cab
{
juce::Font CabViewLNF::getTextButtonFont (juce::TextButton&, int) { return makeMediumFont (18.0f); }
juce::Font CabViewLNF::getPopupMenuFont()                         { return makeLightFont (18.0f); }
juce::Font CabViewLNF::getComboBoxFont (juce::ComboBox&)          { return makeMediumFont (18.0f); }

juce::Font CabViewLNF::getLabelFont (juce::Label& label)
{
    return Vyxalor::ui::props::isSet (label, Vyxalor::ui::props::vyxKeepFont) ? label.getFont() : makeMediumFont (18.0f);
}

//==================================================================================================
float XYSliderLookAndFeel::thumbDiameter (float m) noexcept
{
    // Past 1 the cubic turns back down, so an unclamped mix of 2 would give a diameter of -16.
    // Within the range, 0.25 gives 17.25 px and 0.5 gives 20 px.
    m = juce::jlimit (0.0f, 1.0f, m);
    return 16.0f + 8.0f * (m * m * (3.0f - 2.0f * m));
}

void XYSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float p,
                                            float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    const float fx = (float) x, fw = (float) width;
    const float cy = (float) y + (float) height * 0.5f;
    const float th = juce::jmin (4.0f, (float) height);

    g.setColour (juce::Colour (0xFF2D2D2D));
    g.fillRoundedRectangle (fx, cy - th / 2.0f, fw, juce::jmax (th, 0.0f), 3.0f);

    const bool enabled = isEnabledInTree (slider);
    if (enabled && ! Vyxalor::ui::props::isSet (slider, Vyxalor::ui::props::vyxHideProgressFill))
    {
        g.setColour (juce::Colours::white);
        g.fillRoundedRectangle (fx, cy - th / 2.0f, juce::jmax (p - fx, 0.0f), th, 3.0f);
    }

    // A disabled bar keeps the 16 px thumb even under the mouse. p is the thumb's centre.
    const float d = thumbDiameter (enabled ? hoverMixOr (slider, 0.0f) : 0.0f);
    const float tl = p - d / 2.0f, tt = cy - d / 2.0f;

    struct Shadow { float width, left; juce::uint8 alpha; bool fromRight; };
    // With d = 16 the first shadow is 15.2 px wide and starts 10.9 px left of the thumb, so 72
    // percent of it shows and the rest lies underneath. The thumb must therefore be painted after
    // the shadows.
    const Shadow shadows[] = {
        { 0.95f * d, tl - 0.72f * 0.95f * d,    0x38, true },
        { 0.95f * d, tl + d - 0.28f * 0.95f * d, 0x1F, false },
        { 0.7f * d,  tl - 0.72f * 0.7f * d,     0x52, true },
        { 0.7f * d,  tl + d - 0.28f * 0.7f * d,  0x2E, false },
    };
    const float sh = 0.9f * d;
    for (const auto& s : shadows)
    {
        const auto dark = juce::Colours::black.withAlpha (s.alpha);
        const float inner = s.fromRight ? s.left + s.width : s.left;
        const float outer = s.fromRight ? s.left : s.left + s.width;
        g.setGradientFill (juce::ColourGradient (dark, inner, cy, juce::Colours::transparentBlack, outer, cy, false));
        g.fillEllipse (s.left, cy - sh / 2.0f, s.width, sh);
    }

    g.setColour (juce::Colours::white);
    g.fillEllipse (tl, tt, d, d);
}

//==================================================================================================
bool CabToggleButton::hitTest (int x, int y)
{
    // The area is in the button's own coordinates; while it is empty it contains no point and the
    // whole button takes clicks.
    if (excludedArea.contains (x, y))
        return false;
    return juce::TextButton::hitTest (x, y);
}

//==================================================================================================
float rawValueOr (juce::AudioProcessorValueTreeState& state, const juce::String& id, float fallback)
{
    const auto* raw = state.getRawParameterValue (id);
    return raw != nullptr ? raw->load() : fallback;
}

namespace
{
    juce::String rawValueText (juce::AudioProcessorValueTreeState& state, const juce::String& id, int decimals, const char* unit)
    {
        const auto* raw = state.getRawParameterValue (id);
        return raw == nullptr ? juce::String() : juce::String (raw->load(), decimals) + unit;
    }
}

juce::String levelText (juce::AudioProcessorValueTreeState& state, const juce::String& id) { return rawValueText (state, id, 1, "dB"); }
juce::String delayText (juce::AudioProcessorValueTreeState& state, const juce::String& id) { return rawValueText (state, id, 3, "ms"); }

juce::String roomText (double v)
{
    // 0.374 gives "37%", 1.2 gives "100%".
    const float c = v < 0.0 ? 0.0f : (float) juce::jmin (1.0, v);
    return juce::String (juce::roundToInt (c * 100.0f)) + "%";
}
}
