/*
 * Steps hover highlights and text-colour fades for components that have an entry in one of two
 * shared lists. A hover entry is added once, its mix is moved by stepHoverRegistry() on each tick,
 * and getHoverMix() or hoverMixOr() reads it back. A text fade stores just its timing and colours;
 * getTextFadeColour() computes the colour from the time, and stepTextFadeRegistry() asks for
 * repaints until the entry expires.
 */
#include "AnimationRegistries.h"

#include "UiClock.h"

std::vector<HoverEntry>& hoverRegistry()
{
    static std::vector<HoverEntry> entries;
    return entries;
}

std::vector<TextFadeEntry>& textFadeRegistry()
{
    static std::vector<TextFadeEntry> entries;
    return entries;
}

bool isEnabledInTree (const juce::Component& component)
{
    // Component::isEnabled already answers false when any parent is disabled.
    return component.isEnabled();
}

void registerHoverTarget (juce::Component& component, bool includeChildren)
{
    // One entry per component: lookups return the first match, so a duplicate would never be
    // found.
    if (findHoverEntry (component) != nullptr)
        return;

    HoverEntry entry;
    entry.target = &component;
    entry.includeChildren = includeChildren;
    hoverRegistry().push_back (entry);
}

// The pointer goes into the vector, so it is valid only until an entry is added or removed.
HoverEntry* findHoverEntry (const juce::Component& component)
{
    for (auto& e : hoverRegistry())
        if (e.target.get() == &component)
            return &e;

    return nullptr;
}

bool getHoverMix (const juce::Component& component, float& mix)
{
    if (const auto* e = findHoverEntry (component))
    {
        mix = e->mix;
        return true;
    }

    return false;
}

float hoverMixOr (const juce::Component& component, float fallbackWithoutEntry)
{
    float mix = 0.0f;
    return getHoverMix (component, mix) ? juce::jlimit (0.0f, 1.0f, mix) : fallbackWithoutEntry;
}

void setHoverLatched (juce::Component& component, bool latched)
{
    registerHoverTarget (component, true);
    if (auto* e = findHoverEntry (component))
        e->latched = latched;

    component.repaint();
}

void setHoverDragHold (juce::Component& component, bool held)
{
    if (auto* e = findHoverEntry (component))
        e->dragHold = held;
}

void stepHoverRegistry (juce::Component& editor, float step)
{
    auto& entries = hoverRegistry();

    // Runs backwards so that erasing an entry does not shift those still to be visited.
    for (auto i = (int) entries.size(); --i >= 0;)
    {
        auto& e = entries[(size_t) i];
        auto* c = e.target.get();

        if (c == nullptr)
        {
            entries.erase (entries.begin() + i);
            continue;
        }

        // Entries of other open editors are left to their own timers; otherwise two windows would
        // advance each mix twice as fast.
        if (c != &editor && ! editor.isParentOf (c))
            continue;

        const bool enabled = isEnabledInTree (*c);
        const bool showing = c->isShowing();

        // Cleared before `over` is worked out, so releasing the button takes effect in the same
        // tick.
        if (! (enabled && showing && c->isMouseButtonDown (false)
                 && juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown()))
            e.dragHold = false;

        const bool over = e.latched || e.dragHold || c->isMouseOver (e.includeChildren);
        // Being disabled or hidden wins over a latch.
        const float target = (enabled && showing && over) ? 1.0f : 0.0f;

        const float before = e.mix;
        // Stops exactly at the target: 0.95 with step 0.064 gives 1, not 1.014.
        e.mix = target > e.mix ? juce::jmin (e.mix + step, target)
                               : juce::jmax (e.mix - step, target);

        if (std::abs (e.mix - before) > 0.001f)
            c->repaint();
    }
}

void startTextFade (juce::Component& button, juce::Colour from, juce::Colour to)
{
    auto& entries = textFadeRegistry();
    auto it = std::find_if (entries.begin(), entries.end(), [&] (const TextFadeEntry& e) { return e.target.get() == &button; });

    if (it == entries.end())
    {
        entries.push_back ({});
        // push_back() can move the storage, which makes the old iterator invalid.
        it = std::prev (entries.end());
        it->target = &button;
    }

    it->startMs = Vyxalor::ui::uiNowMs();
    it->durationMs = 250;
    it->fromColour = from;
    it->toColour = to;
    button.repaint();
}

std::optional<juce::Colour> getTextFadeColour (const juce::Component& button, juce::uint32 now)
{
    for (const auto& e : textFadeRegistry())
    {
        if (e.target.get() != &button)
            continue;

        const auto elapsed = Vyxalor::ui::elapsedMs (now, e.startMs);
        // With a duration of 250, elapsed 125 passes and gives t = 0.5 below, while 250 already
        // counts as finished. A duration of 0 also ends here, before the division.
        if (e.startMs == 0 || elapsed < 0 || elapsed >= e.durationMs)
            return std::nullopt;

        const auto t = juce::jmin (1.0f, (float) elapsed / (float) e.durationMs);
        return e.fromColour.interpolatedWith (e.toColour, t);
    }

    return std::nullopt;
}

void stepTextFadeRegistry (juce::uint32 now)
{
    auto& entries = textFadeRegistry();

    for (auto i = (int) entries.size(); --i >= 0;)
    {
        auto& e = entries[(size_t) i];
        if (auto* c = e.target.get(); c != nullptr && Vyxalor::ui::elapsedMs (now, e.startMs) < e.durationMs)
            c->repaint();
        else
            entries.erase (entries.begin() + i);
    }
}

void purgeRegistriesUnder (juce::Component& root)
{
    // isParentOf() follows the parent links, so the children must still be attached to root when
    // this runs.
    const auto doomed = [&root] (const auto& e)
    {
        auto* c = e.target.get();
        return c == nullptr || c == &root || root.isParentOf (c);
    };

    auto& hover = hoverRegistry();
    hover.erase (std::remove_if (hover.begin(), hover.end(), doomed), hover.end());

    auto& fades = textFadeRegistry();
    fades.erase (std::remove_if (fades.begin(), fades.end(), doomed), fades.end());
}
