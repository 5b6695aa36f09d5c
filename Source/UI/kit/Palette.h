#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The user interface's shared constants. Inline variables: one definition for the whole program,
    initialised once whichever unit is initialised first. */

/** Int property: the index of the processor parameter a control edits (set only under AAX). */
inline const juce::Identifier vyxAaxAutomationParameter { "vyxAaxAutomationParameter" };

inline const juce::Colour paletteControl      = juce::Colour::fromString ("#FF383838");
inline const juce::Colour paletteControlHover = juce::Colour::fromString ("#FF4C4C4C");
inline const juce::Colour paletteMidGrey      = juce::Colour::fromString ("#FF7A7A7A");
inline const juce::Colour paletteDarkGrey     = juce::Colour::fromString ("#FF2D2D2D");
inline const juce::Colour paletteNearBlack    = juce::Colour::fromString ("#FF161616");
inline const juce::Colour paletteLightGrey    = juce::Colour::fromString ("#FFE3E3E3");
inline const juce::Colour paletteTrack        = juce::Colour::fromString ("#FF2D2D2D");
inline const juce::Colour paletteRed          = juce::Colour::fromString ("#FFD90429");
inline const juce::Colour paletteGreen        = juce::Colour::fromString ("#FF15C060");

// The editor's own names for the fills it shares with the panels.
inline const juce::Colour controlFill      = paletteControl;
inline const juce::Colour controlHoverFill = paletteControlHover;
inline const juce::Colour scrollTrackFill  = paletteControl;
inline const juce::Colour sliderTrackFill  = paletteTrack;

// Boolean component properties read by the shared looks; a missing property reads as false.
namespace Vyxalor::ui::props
{
    inline const juce::Identifier forceWhiteOffText     { "forceWhiteOffText" };
    inline const juce::Identifier roundTL               { "roundTL" };
    inline const juce::Identifier roundTR               { "roundTR" };
    inline const juce::Identifier roundBL               { "roundBL" };
    inline const juce::Identifier roundBR               { "roundBR" };
    inline const juce::Identifier suppressToggleOverlay { "suppressToggleOverlay" };
    inline const juce::Identifier vyxKeepFont           { "vyxKeepFont" };
    inline const juce::Identifier vyxHideProgressFill   { "vyxHideProgressFill" };

    inline bool isSet (const juce::Component& c, const juce::Identifier& key)
    {
        return static_cast<bool> (c.getProperties().getWithDefault (key, false));
    }
}

/** The single process-wide instance of a shared look, built on first use. JUCE 7 cannot build a
    LookAndFeel during static initialisation, so the looks are never plain globals; the object lives
    until exit and is shared by every editor of the process. Message thread only. */
template <typename LookType>
LookType& sharedLook()
{
    JUCE_ASSERT_MESSAGE_THREAD
    static LookType look;
    return look;
}
