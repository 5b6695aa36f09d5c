#pragma once

#include "UI/kit/VyxGlobalLNF.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce::vyxqor_standalone
{

// The standalone program's own colours; repeated values keep their separate roles.
inline const Colour paletteText             = Colour::fromString ("#FFE6E7E8");
inline const Colour palettePanelBackground  = Colour::fromString ("#FF1A1A1A");
inline const Colour paletteDivider          = Colour::fromString ("#FF2A2A2A");
inline const Colour paletteButton           = Colour::fromString ("#FF2D2D2D");
inline const Colour paletteButtonHover      = Colour::fromString ("#FF4C4C4C");
inline const Colour paletteField            = Colour::fromString ("#FF282828");
inline const Colour paletteAccent           = Colour::fromString ("#FFD366AC");
inline const Colour paletteDanger           = Colour::fromString ("#FF952020");
inline const Colour paletteDangerHover      = Colour::fromString ("#FFB03030");
inline const Colour paletteMeterLit         = Colour::fromString ("#FFE6E7E8");
inline const Colour paletteMeterPeak        = Colour::fromString ("#FF952020");
inline const Colour paletteLabelText        = Colour::fromString ("#FFE6E7E8");
inline const Colour paletteTickDisabled     = Colour::fromString ("#FF8A8A8A");
inline const Colour paletteMenu             = Colour::fromString ("#FF383838");

/** Behind the banner: an X11 window without a compositor has no backdrop of its own. */
inline const Colour paletteWindowBackdrop   = Colour::fromString ("#FF141414");

namespace StandaloneProps
{
    inline const Identifier dangerWhenOn   { "dangerWhenOn" };
    inline const Identifier dangerWhenOff  { "dangerWhenOff" };
    inline const Identifier dangerAlpha    { "vyx_danger_alpha" };
    inline const Identifier hoverAlpha     { "vyx_hover_alpha" };
    inline const Identifier channelAlpha   { "vyx_channel_alpha" };
    inline const Identifier scaledChrome   { "vyxStandaloneScaledChrome" };
}

/** The control's hover mix (0..1): 0 when it or a parent is disabled, else its "vyx_hover_alpha",
    or `fallback` as 0/1 when it has no animator. */
float getHoverAlpha (const Component& component, bool fallback);

/** Where a popup menu of `component` opens: inside the window content's scaled layer when there is
    one, so the menu takes the UI scale. */
Component* findPopupParent (Component* component);

/** Alpha byte of a standalone control's body or text: full when it and its parents are enabled. */
uint8 standaloneBodyAlpha (const Component& component);
uint8 standaloneTextAlpha (const Component& component);

/** Flat rounded buttons that can turn into warning buttons through their properties. */
class ButtonLookAndFeel : public Vyxalor::presets::VyxGlobalLNF
{
public:
    void drawButtonBackground (Graphics&, Button&, const Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    Font getTextButtonFont (TextButton&, int buttonHeight) override;
    void drawButtonText (Graphics&, TextButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** The body colour for a button's state, before its alpha byte is set. */
    static Colour bodyColour (const Button& button, bool highlighted, bool down);
};

} // namespace juce::vyxqor_standalone
