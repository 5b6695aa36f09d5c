#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

/** Process-wide animation state that components do not keep themselves: hover mixes and button
    text-colour fades. The editor timer advances both; looks read them while painting. Entries hold
    their components weakly, so a component may go at any time. Message thread only. */

struct HoverEntry
{
    juce::WeakReference<juce::Component> target;
    bool includeChildren = false;
    bool latched = false;    // held on by the owner (a menu open, say); the timer never changes it
    bool dragHold = false;   // held on while dragged; the timer clears it once no button is held
    float mix = 0.0f;
};

struct TextFadeEntry
{
    juce::WeakReference<juce::Component> target;
    juce::uint32 startMs = 0;   // 0 = no fade
    int durationMs = 250;
    juce::Colour fromColour, toColour;
};

std::vector<HoverEntry>& hoverRegistry();
std::vector<TextFadeEntry>& textFadeRegistry();

/** Adds an entry once; a second call changes nothing (its includeChildren is ignored). */
void registerHoverTarget (juce::Component& component, bool includeChildren);

/** The first entry of the component, or null. */
HoverEntry* findHoverEntry (const juce::Component& component);

/** Whether the component has an entry, with its raw mix in `mix` (left alone without one). */
bool getHoverMix (const juce::Component& component, float& mix);

/** The entry's mix clamped to 0..1, or `fallbackWithoutEntry` for a component without one. */
float hoverMixOr (const juce::Component& component, float fallbackWithoutEntry);

/** Holds the highlight on or releases it; adds the entry (children included) when missing. */
void setHoverLatched (juce::Component& component, bool latched);

/** Drag start / end: changes an existing entry only. */
void setHoverDragHold (juce::Component& component, bool held);

/** One timer tick for the components inside `editor` (the editor included); `step` is the mix change
    allowed this tick. Entries of deleted components are dropped whoever's editor ticks. */
void stepHoverRegistry (juce::Component& editor, float step);

/** Starts (or restarts) the 250 ms text-colour fade of `button`, stamped with the UI clock. */
void startTextFade (juce::Component& button, juce::Colour from, juce::Colour to);

/** The colour of the button's running fade at `now`, or nothing when no fade runs. */
std::optional<juce::Colour> getTextFadeColour (const juce::Component& button, juce::uint32 now);

/** Repaints buttons with a running fade and drops finished or orphaned entries. */
void stepTextFadeRegistry (juce::uint32 now);

/** Removes every entry whose component is gone, is `root` or lies inside it (editor teardown). */
void purgeRegistriesUnder (juce::Component& root);

/** The component and all its parents are enabled. */
bool isEnabledInTree (const juce::Component& component);
