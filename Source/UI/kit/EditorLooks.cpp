/*
 * Paints two kinds of text button from their state at the moment of painting. The toggle look
 * draws text alone, taking a running click fade first and otherwise a resting colour mixed from
 * toggle state, hover and a component property. The preset look fills a rounded shape, lays faint
 * white films over it for toggled and pressed, then draws the text. No method here keeps state
 * between paints: whatever varies is read from the button, its properties or the helpers called.
 */
#include "EditorLooks.h"

#include "AnimationRegistries.h"
#include "Fonts.h"
#include "Palette.h"
#include "UiClock.h"

NoDrawLookAndFeel& noDrawLook()                             { return sharedLook<NoDrawLookAndFeel>(); }
PresetSelectorButtonLookAndFeel& presetSelectorButtonLook() { return sharedLook<PresetSelectorButtonLookAndFeel>(); }
AdvancedAmpToggleButtonLookAndFeel& advancedToggleLook()    { return sharedLook<AdvancedAmpToggleButtonLookAndFeel>(); }

NoDrawLookAndFeel::~NoDrawLookAndFeel() = default;

//==================================================================================================
AdvancedAmpToggleButtonLookAndFeel::~AdvancedAmpToggleButtonLookAndFeel() = default;

// Left empty on purpose: the base class would otherwise paint its own button box behind the text.
void AdvancedAmpToggleButtonLookAndFeel::drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) {}

juce::Font AdvancedAmpToggleButtonLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return makeMediumFont (18.0f);
}

juce::Colour AdvancedAmpToggleButtonLookAndFeel::restingTextColour (const juce::Button& button, bool toggledOn)
{
    // On wins outright: neither the property nor hover is looked at.
    if (toggledOn)
        return juce::Colours::white;

    const auto off = Vyxalor::ui::props::isSet (button, Vyxalor::ui::props::forceWhiteOffText) ? juce::Colours::white
                                                                            : juce::Colour (0xFF6C6E6F);
    const float h = hoverMixOr (button, button.isMouseOver (true) ? 1.0f : 0.0f);
    // A mix of 0 leaves the off colour and 1 gives the light grey, so text forced to white darkens
    // under the pointer while grey text brightens.
    return off.interpolatedWith (juce::Colour (0xFFB6B7B7), h);
}

void AdvancedAmpToggleButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // A running fade takes precedence; the resting colour shows only when the helper has no fade
    // colour to give.
    const auto colour = getTextFadeColour (button, Vyxalor::ui::uiNowMs())
                            .value_or (restingTextColour (button, button.getToggleState()));
    g.setColour (colour);
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, false);
}

//==================================================================================================
PresetSelectorButtonLookAndFeel::~PresetSelectorButtonLookAndFeel() = default;

void PresetSelectorButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                            bool highlighted, bool down)
{
    using namespace Vyxalor::ui::props;
    const auto bounds = button.getLocalBounds().toFloat();
    juce::Path shape;
    shape.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), 12.0f, 12.0f,
                               isSet (button, roundTL), isSet (button, roundTR),
                               isSet (button, roundBL), isSet (button, roundBR));

    const bool enabled = isEnabledInTree (button);
    // A disabled button offers 0 here even while highlighted or pressed.
    const float h = hoverMixOr (button, ((highlighted || down) && enabled) ? 1.0f : 0.0f);
    auto fill = controlFill.interpolatedWith (controlHoverFill, h);
    // Replaces the alpha with 178 of 255, about 70 %, so what lies behind shows through.
    if (! enabled)
        fill = fill.withAlpha ((juce::uint8) 0xB2);

    g.setColour (fill);
    g.fillPath (shape);

    // The toggled film (about 8 % white) and the pressed film below (about 6 %) are separate
    // passes, so a pressed button that is also on gets both.
    if (button.getToggleState() && enabled && ! isSet (button, suppressToggleOverlay))
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
        g.fillPath (shape);
    }

    if (enabled && down)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0F));
        g.fillPath (shape);
    }
}

juce::Font PresetSelectorButtonLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return makeMediumFont (21.0f);
}

void PresetSelectorButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    if (button.getButtonText().isEmpty())
        return;

    // Disabled text drops to 89 of 255, about 35 %.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (isEnabledInTree (button) ? 0xFF : 0x59)));
    g.setFont (makeMediumFont (21.0f));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}
