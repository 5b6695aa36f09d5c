/*
 * Works out how the standalone buttons look from their state and properties, and where popup menus
 * open. bodyColour mixes the warning colour in first and the hover colour second;
 * drawButtonBackground then sets the alpha for the enabled state. Nothing is cached, so a changed
 * property shows at the next repaint.
 */
#include "StandaloneLooks.h"

#include "UI/kit/Fonts.h"

namespace juce::vyxqor_standalone
{

float getHoverAlpha (const Component& component, bool fallback)
{
    if (! component.isEnabled())
        return 0.0f;

    const auto* value = component.getProperties().getVarPointer (StandaloneProps::hoverAlpha);
    // A property that is set wins over the fallback, even at 0.
    const auto mix = value != nullptr ? (double) *value : (fallback ? 1.0 : 0.0);
    return (float) jlimit (0.0, 1.0, mix);
}

Component* findPopupParent (Component* component)
{
    if (component == nullptr)
        return nullptr;

    // The search starts at the component itself and takes the nearest marked layer. Without one it
    // falls back to the window's content, then the parent, then the component, so the result is
    // null only for a null argument.
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (c->getProperties().contains (StandaloneProps::scaledChrome))
            return c;

    if (auto* window = dynamic_cast<DocumentWindow*> (component->getTopLevelComponent()))
        if (auto* content = window->getContentComponent())
            return content;

    if (auto* parent = component->getParentComponent())
        return parent;

    return component;
}

uint8 standaloneBodyAlpha (const Component& component) { return component.isEnabled() ? 0xFF : 0x73; }
uint8 standaloneTextAlpha (const Component& component) { return component.isEnabled() ? 0xFF : 0x66; }

Colour ButtonLookAndFeel::bodyColour (const Button& button, bool highlighted, bool down)
{
    const auto& props = button.getProperties();
    const bool on = button.getToggleState();
    const bool danger = ((bool) props.getWithDefault (StandaloneProps::dangerWhenOn, false) && on)
                        || ((bool) props.getWithDefault (StandaloneProps::dangerWhenOff, false) && ! on);

    auto base = paletteButton;
    auto hover = paletteButtonHover;

    if (danger)
    {
        // Without the property the warning colour is at full strength. Both ends of the hover mix
        // move together, so 0.5 stays halfway to red whether or not the mouse is over the button.
        const auto a = (float) jlimit (0.0, 1.0, (double) props.getWithDefault (StandaloneProps::dangerAlpha, 1.0));
        base = base.interpolatedWith (paletteDanger, a);
        hover = hover.interpolatedWith (paletteDangerHover, a);
    }

    // Being pressed counts as hover only for buttons without a hover property.
    auto c = base.interpolatedWith (hover, getHoverAlpha (button, highlighted || down));

    if (down)
        c = c.brighter (0.04f);

    return c;
}

void ButtonLookAndFeel::drawButtonBackground (Graphics& g, Button& button, const Colour&, bool highlighted, bool down)
{
    g.setColour (bodyColour (button, highlighted, down).withAlpha (standaloneBodyAlpha (button)));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight(), 12.0f);
}

Font ButtonLookAndFeel::getTextButtonFont (TextButton&, int)
{
    return makeMediumFont (15.0f);
}

void ButtonLookAndFeel::drawButtonText (Graphics& g, TextButton& button, bool, bool)
{
    g.setColour (Colours::white.withAlpha (standaloneTextAlpha (button)));
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.drawText (button.getButtonText(), 0, 0, button.getWidth(), button.getHeight(), Justification::centred, false);
}

} // namespace juce::vyxqor_standalone
