/*
 * Builds the preset menu from the controller's entries, shows it in a call-out box pinned under
 * the preset bar, and answers clicks and keys. The full row list is turned into a shorter visible
 * list by leaving out the presets of folded groups; painting, sizing and activation work on that
 * visible list. Fold states live in the controller, so they outlast a single popup. Picks and
 * actions leave through callbacks that hold the controller weakly, and the box is dismissed around
 * them.
 */
#include "PresetPopup.h"

#include "PresetBar.h"
#include "PresetController.h"
#include "state/FactoryPresetInstaller.h"
#include "UI/kit/Fonts.h"

#include <algorithm>
#include <map>
#include <optional>

namespace Vyxalor::presets
{
namespace
{
    const juce::String bullet (juce::CharPointer_UTF8 (" \xe2\x80\xa2 "));

    // "Factory/Bass/Lead" gives "Lead"; a key without a slash is returned whole.
    juce::String lastPart (const juce::String& key)
    {
        return key.contains ("/") ? key.fromLastOccurrenceOf ("/", false, false) : key;
    }

    // Works out the text shown for an entry and orders entries by that text. The counts must be
    // complete before the first call, since both comparisons depend on them.
    struct RowTexts
    {
        std::map<juce::String, int> nameUseCounts;

        juce::String of (const PresetEntry& e) const
        {
            const auto name = lastPart (e.key);
            const auto found = nameUseCounts.find (name.toLowerCase());

            // A name used once stands alone. "Factory/Lead" and "User/lead" are both counted under
            // "lead", so with a count of 2 they show their folder and a bullet before the name.
            if (found == nameUseCounts.end() || found->second <= 1)
                return name;

            auto folder = e.key.upToFirstOccurrenceOf ("/", false, false);
            // With no slash there is no folder to show, and with a leading slash the folder would
            // be empty, so the read-only flag picks the label.
            if (! e.key.contains ("/") || e.key.startsWith ("/"))
                folder = e.readOnly ? "Factory" : "User";

            return folder + bullet + name;
        }

        // Compares the displayed text, so a duplicated name sorts under its folder label. The
        // natural order puts "Lead 2" before "Lead 10".
        bool byText (const PresetEntry& a, const PresetEntry& b) const
        {
            return of (a).toLowerCase().compareNatural (of (b).toLowerCase()) < 0;
        }

        // The default key wins only when exactly one side has it; otherwise the text decides,
        // which keeps the ordering consistent for the sort.
        bool defaultFirst (const PresetEntry& a, const PresetEntry& b) const
        {
            const bool aDefault = a.key.equalsIgnoreCase (keys::defaultKey), bDefault = b.key.equalsIgnoreCase (keys::defaultKey);
            return aDefault != bDefault ? aDefault : byText (a, b);
        }
    };

    // The result points into the controller's own groups, so it is good only until those change;
    // null means that no group has this name in either case.
    const std::vector<PresetEntry>* findGroup (const Controller& c, const juce::String& wanted)
    {
        for (const auto& [name, list] : c.folderGroups)
            if (name.equalsIgnoreCase (wanted))
                return &list;
        return nullptr;
    }

    // Outlines a folder in a square of at most 20 pixels near the right end of a row. For a row of
    // 300 by 36, inner is 24 and s is 20, so the square starts at x 270 and y 8 and ends 10 pixels
    // before the row's edge.
    juce::Path folderGlyph (int w, int h)
    {
        const float inner = (float) std::max (0, h - 12);
        const float s = std::min (inner, 20.0f);
        const float x0 = (float) (std::max (0, w - 20) - 10) + (20.0f - s) / 2.0f;
        const float y0 = 6.0f + (inner - s) / 2.0f;
        const float r = std::min (0.18f * s, 3.0f);
        const float tabY = y0 + 0.33f * s;

        juce::Path p;
        // Runs clockwise from the upper left, raising the tab above tabY, and comes back to its
        // starting point, so the stroke has no gap.
        p.startNewSubPath (x0 + r, tabY);
        p.lineTo (x0 + 0.1f * s, tabY);
        p.lineTo (x0 + 0.2f * s, y0 + 0.18f * s);
        p.lineTo (x0 + 0.65f * s, y0 + 0.18f * s);
        p.lineTo (x0 + 0.75f * s, tabY);
        p.lineTo (x0 + s - r, tabY);
        p.quadraticTo (x0 + s, tabY, x0 + s, tabY + r);
        p.lineTo (x0 + s, y0 + s - r);
        p.quadraticTo (x0 + s, y0 + s, x0 + s - r, y0 + s);
        p.lineTo (x0 + r, y0 + s);
        p.quadraticTo (x0, y0 + s, x0, y0 + s - r);
        p.lineTo (x0, tabY + r);
        p.quadraticTo (x0, tabY, x0 + r, tabY);
        return p;
    }
}

//==================================================================================================
std::vector<PopupRow> buildPresetPopupRows (const Controller& c)
{
    // Names are counted over the whole entry list, not per group, because duplicates usually sit
    // in different folders. This comes before the sorts, whose comparisons read the counts.
    RowTexts texts;
    for (const auto& e : c.entries)
        ++texts.nameUseCounts[lastPart (e.key).toLowerCase()];

    // Entries outside a folder still need a heading: read-only ones go under Factory, writable
    // ones under the user folder.
    std::vector<PresetEntry> readOnlyLoose, writableLoose;
    for (const auto& e : c.looseEntries)
        (e.readOnly ? readOnlyLoose : writableLoose).push_back (e);

    const auto byText = [&texts] (const PresetEntry& a, const PresetEntry& b) { return texts.byText (a, b); };
    const auto defaultFirst = [&texts] (const PresetEntry& a, const PresetEntry& b) { return texts.defaultFirst (a, b); };
    std::stable_sort (readOnlyLoose.begin(), readOnlyLoose.end(), defaultFirst);
    std::stable_sort (writableLoose.begin(), writableLoose.end(), byText);

    juce::StringArray others;
    // Factory and the user folder have fixed places, first and last, so they are kept out of the
    // sorted middle groups whatever their case.
    for (const auto& [name, list] : c.folderGroups)
        if (! name.equalsIgnoreCase ("Factory") && ! name.equalsIgnoreCase (keys::userFolder))
            others.add (name);

    std::stable_sort (others.begin(), others.end(), [] (const juce::String& a, const juce::String& b)
                      { return a.toLowerCase().compareNatural (b.toLowerCase()) < 0; });

    std::vector<PopupRow> rows;
    // The list is taken by value, so sorting it leaves the controller's group in its own order.
    const auto addPresets = [&] (std::vector<PresetEntry> list, bool sortDefaultFirst, bool sortIt)
    {
        if (sortIt)
        {
            if (sortDefaultFirst)
                std::stable_sort (list.begin(), list.end(), defaultFirst);
            else
                std::stable_sort (list.begin(), list.end(), byText);
        }

        for (const auto& e : list)
            rows.push_back ({ preset, e.key, texts.of (e), e.key.equalsIgnoreCase (c.currentKey), e.readOnly });
    };

    const auto* factory = findGroup (c, "Factory");

    // The Factory heading appears only when there is something to put under it, unlike the user
    // heading, which is added even when empty.
    if (factory != nullptr || ! readOnlyLoose.empty())
    {
        rows.push_back ({ header, "Factory", "FACTORY" });
        // These are sorted already and stay ahead of the folder's presets instead of being merged
        // with them.
        addPresets (readOnlyLoose, false, false);
        if (factory != nullptr)
            addPresets (*factory, true, true);
    }

    for (const auto& folder : others)
    {
        rows.push_back ({ header, folder, folder.toUpperCase() });
        if (const auto* group = findGroup (c, folder))
            addPresets (*group, false, true);
    }

    rows.push_back ({ header, keys::userFolder, juce::String (keys::userFolder).toUpperCase() });
    if (const auto* user = findGroup (c, keys::userFolder))
        addPresets (*user, false, true);
    addPresets (writableLoose, false, false);

    // These rows carry no key or text; their captions are chosen by type when they are painted.
    rows.push_back ({ separator, {}, {} });
    rows.push_back ({ savePreset, {}, {} });
    rows.push_back ({ deleteCurrent, {}, {} });
    // The hooks are tested when the rows are built, so one set while the popup is open adds no row
    // until the next opening.
    if (c.selectUserIrsHook)
        rows.push_back ({ selectUserIrs, {}, {} });
    if (c.reloadDefaultIrsHook)
        rows.push_back ({ reloadDefaultIrs, {}, {} });

    return rows;
}

//==================================================================================================
PresetPopup::PresetPopup (Controller& c, const PresetUiStyle& s, std::vector<PopupRow> allRows, bool canDelete)
    : controller (&c), style (s), list ("PresetList", this), rows (std::move (allRows)), canDeleteCurrent (canDelete)
{
    // The flag stays true for the life of the popup and is cleared in the destructor, however the
    // box was closed.
    presetPopupOpen.exchange (true);
    setOpaque (false);
    setWantsKeyboardFocus (true);

    // Added hidden; resized decides whether the warning is shown.
    addChildComponent (warning);
    addAndMakeVisible (list);
    // The same lower limit of 1 is used wherever heights are worked out, so the list and the popup
    // agree on the row height.
    list.setRowHeight (std::max (1, style.rowHeight));
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    list.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);

    for (auto* bar : { &list.getVerticalScrollBar(), &list.getHorizontalScrollBar() })
    {
        bar->setColour (juce::ScrollBar::trackColourId, juce::Colour (0xFF383838));
        bar->setColour (juce::ScrollBar::thumbColourId, juce::Colours::white.withAlpha ((juce::uint8) 0xCC));
    }
}

PresetPopup::~PresetPopup()
{
    presetPopupOpen.exchange (false);
}

// The order matters: rescan, build the rows, fill the visible list, set the size and selection,
// and only then launch the box, which takes its first size from its content. The box deletes
// itself once dismissed, so a caller that keeps the returned pointer must allow for that.
juce::CallOutBox* PresetPopup::open (Controller& c, juce::Component& host, juce::Rectangle<int> barBounds, const PresetUiStyle& style)
{
    // The rescan may find the current preset gone: the bar shows that at once, and there is no
    // file left to delete.
    c.scanPresets_();
    c.updateDisplay_();

    // Fixed for the life of this popup: the current preset must be in the list and be writable for
    // the delete row to work.
    const bool canDelete = c.isCurrentListed() && ! c.isKeyReadOnly (c.currentKey);
    auto popup = std::make_unique<PresetPopup> (c, style, buildPresetPopupRows (c), canDelete);

    // The callbacks hold the controller weakly, so a pick made after it has gone does nothing.
    juce::WeakReference<Controller> weak (&c);
    popup->onPick = [weak] (const juce::String& key) { if (auto* ctl = weak.get()) ctl->loadByName (key); };
    popup->onSave = [weak] { if (auto* ctl = weak.get()) ctl->addNew(); };
    popup->onDeleteCurrent = [weak] { if (auto* ctl = weak.get()) ctl->deleteCurrent(); };
    popup->onSelectUserIrs = [weak] { if (auto* ctl = weak.get()) if (ctl->selectUserIrsHook) ctl->selectUserIrsHook(); };
    popup->onReloadDefaultIrs = [weak] { if (auto* ctl = weak.get()) if (ctl->reloadDefaultIrsHook) ctl->reloadDefaultIrsHook(); };

    // A group seen for the first time starts unfolded; one the user has folded before keeps its
    // state.
    for (const auto& row : popup->rows)
        if (row.type == header && c.groupExpanded.count (row.key) == 0)
            c.groupExpanded[row.key] = true;

    // There is no box around the popup yet, so this only sets a height; the width follows below.
    popup->rebuildVisibleRows (false);

    // The current preset is selected and shown as the second line from the top.
    const int rowH = std::max (1, style.rowHeight);
    const int visibleCount = (int) popup->visibleRows.size();
    // With rows of 32 pixels, a limit of 10 and 25 visible rows, the height is 320 + 8 = 328. The
    // 8 are the 4 pixel margins above and below the list.
    popup->setSize (barBounds.getWidth(), std::min (rowH * style.visibleRowLimit, rowH * visibleCount) + 8);

    // When the current preset's group is folded, its row isn't in the visible list and nothing is
    // selected.
    for (int r = 0; r < visibleCount; ++r)
    {
        if (popup->visibleRows[(size_t) r].type == preset && popup->visibleRows[(size_t) r].isCurrent)
        {
            popup->list.selectRow (r, true, true);
            // For row 5 at 32 pixels the view starts at 128, where row 4 begins; row 0 has no line
            // above it and stays at 0.
            popup->list.getViewport()->setViewPosition (0, std::max (0, r - 1) * rowH);
            popup->list.scrollToEnsureRowIsOnscreen (r);
            break;
        }
    }

    // Taken before the move, because the box owns the popup from the next line on.
    auto* raw = popup.get();
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (popup), barBounds, &host);
    box.setLookAndFeel (&transparentCalloutLookAndFeel());
    box.setArrowSize (0.0f);

    // Left edges line up, and the popup starts 6 pixels under the bar, in place of the position
    // the box chose from its target area.
    const juce::Point<int> topLeft (barBounds.getX(), barBounds.getBottom() + 6);
    box.setSize (raw->getWidth(), raw->getHeight());
    box.setTopLeftPosition (topLeft);
    juce::Component::SafePointer<juce::CallOutBox> safeBox (&box);
    // After the box has placed itself (it does so asynchronously too); a posted message, unlike a
    // one-shot timer, is released with the queue when the program ends first.
    juce::MessageManager::callAsync ([safeBox, topLeft] { if (safeBox != nullptr) safeBox->setTopLeftPosition (topLeft); });

    box.setAlpha (0.0f);
    // A click outside closes the box without also reaching the control under the mouse.
    box.setDismissalMouseClicksAreAlwaysConsumed (true);
    juce::Desktop::getInstance().getAnimator().fadeIn (&box, 250);

    // Kept so that folding a group, which changes the height, can put the box back at this corner.
    raw->pinnedTopLeft = topLeft;
    raw->pinned = true;

    // JUCE gives keyboard focus only to a component that is on screen.
    if (raw->list.isShowing())
        raw->list.grabKeyboardFocus();

    return &box;
}

//==================================================================================================
void PresetPopup::rebuildVisibleRows (bool keepScrollPosition)
{
    // Read before the content is updated, which may move the view.
    const int scrollY = list.getViewport()->getViewPositionY();
    visibleRows.clear();

    // Without a controller the map stays empty and the groups count as unfolded.
    std::map<juce::String, bool> folds;
    if (auto* c = controller.get())
        folds = c->groupExpanded;

    bool unfolded = true;
    for (const auto& row : rows)
    {
        if (row.type == header)
        {
            // A header is kept even when folded, so that it can be opened again, and its state
            // applies to the presets up to the next header. This relies on presets following their
            // header in the full list.
            const auto found = folds.find (row.key);
            unfolded = found == folds.end() || found->second;
            visibleRows.push_back (row);
        }
        else if (row.type != preset || unfolded)
        {
            // Separator and action rows come after the last group and stay visible even when that
            // group is folded.
            visibleRows.push_back (row);
        }
    }

    list.updateContent();

    if (keepScrollPosition)
        list.getViewport()->setViewPosition (0, scrollY);

    applyHeightToMatchRows();
    repaint();
}

// Sets the height for the visible rows up to the row limit, while the top left corner stays put.
void PresetPopup::applyHeightToMatchRows()
{
    const int rowH = std::max (1, style.rowHeight);
    const int h = std::min (rowH * style.visibleRowLimit, rowH * (int) visibleRows.size()) + 8;

    // Common when a long list stays above the row limit after a fold: the height is the limit
    // either way.
    if (h == getHeight())
        return;

    auto* box = findParentComponentOfClass<juce::CallOutBox>();

    // This is the case while open is still preparing the popup.
    if (box == nullptr)
    {
        setSize (getWidth(), h);
        return;
    }

    if (! pinned)
    {
        pinnedTopLeft = box->getPosition();
        pinned = true;
    }

    // The box re-centres itself on its target when its content changes size; put it back.
    setSize (getWidth(), h);
    box->setSize (getWidth(), h);
    box->setTopLeftPosition (pinnedTopLeft);

    juce::Component::SafePointer<juce::CallOutBox> safeBox (box);
    juce::MessageManager::callAsync ([safeBox, at = pinnedTopLeft] { if (safeBox != nullptr) safeBox->setTopLeftPosition (at); });
}

void PresetPopup::paint (juce::Graphics& g)
{
    drawShadowedCard (g, menuCardStyle (style.menuColour), getLocalBounds().toFloat());
}

void PresetPopup::resized()
{
    // Leaves a margin of 4 pixels on each side; the lower limit of 0 covers a popup that has no
    // size yet.
    const int iw = std::max (0, getWidth() - 8), ih = std::max (0, getHeight() - 8);

    if (vyxstate::factoryPresetInstallFailed.load())
    {
        warning.setFont (juce::Font (14.0f));
        warning.setColour (juce::Label::textColourId, juce::Colours::white);
        warning.setText ("Some factory presets couldn't be updated. If this continues, contact support.", juce::dontSendNotification);
        warning.setVisible (true);
        // The warning gets at most half the height: with 200 pixels inside and a text of 150, it
        // gets 100 and the list the other 100.
        const int lh = std::min (measureDialogTextHeight (warning, iw), ih / 2);
        warning.setBounds (4, 4, iw, lh);
        list.setBounds (4, 4 + lh, iw, ih - lh);
        return;
    }

    warning.setVisible (false);
    list.setBounds (4, 4, iw, ih);
}

int PresetPopup::getNumRows()
{
    return (int) visibleRows.size();
}

void PresetPopup::paintListBoxItem (int r, juce::Graphics& g, int w, int h, bool selected)
{
    // A JUCE list box may ask for rows past the end of the list to be painted.
    if (r < 0 || r >= (int) visibleRows.size())
        return;

    const auto& row = visibleRows[(size_t) r];
    const bool hovered = r == list.getHoveredRow();
    const auto hoverFill = style.hoverColour.withAlpha ((juce::uint8) 0xD9);
    std::optional<juce::Colour> fill;

    // For presets the fill marks the current one rather than the selected one. Action rows show
    // the selection, except a disabled delete row, which reacts to hovering only.
    switch (row.type)
    {
        case preset:
            if (row.isCurrent)   fill = style.currentRowColour;
            else if (hovered)    fill = hoverFill;
            break;
        case savePreset:
        case selectUserIrs:
        case reloadDefaultIrs:
            if (selected)        fill = style.currentRowColour;
            else if (hovered)    fill = hoverFill;
            break;
        case deleteCurrent:
            if (selected && canDeleteCurrent) fill = style.currentRowColour;
            else if (hovered)                 fill = hoverFill;
            break;
        case header:
        case separator:
            break;
    }

    if (fill)
    {
        g.setColour (*fill);
        g.fillRoundedRectangle (4.0f, 2.0f, (float) std::max (0, w - 8), (float) std::max (0, h - 4), 12.0f);
    }

    // Text has 10 pixels free on either side. In a row 300 wide, t is 280 and a header's text gets
    // 254, ending at 264, just before the folder glyph at 270.
    const int t = std::max (0, w - 20), bh = std::max (0, h);
    g.setFont (makeMediumFont (18.0f));
    g.setColour (juce::Colours::white);
    const auto text = [&] (const juce::String& s, int x, int width)
    {
        g.drawText (s, x, 0, width, bh, juce::Justification::centredLeft, true);
    };

    switch (row.type)
    {
        case header:
        {
            g.setFont (makeBoldFont (18.0f));
            text (row.text, 10, std::max (0, t - 26));
            // The fold state is read from the controller at paint time, and a group it doesn't
            // know counts as unfolded, as in rebuildVisibleRows. A folded group has a fainter
            // glyph.
            bool unfolded = true;
            if (auto* c = controller.get())
                if (const auto found = c->groupExpanded.find (row.key); found != c->groupExpanded.end())
                    unfolded = found->second;
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (unfolded ? 0xE6 : 0x73)));
            g.strokePath (folderGlyph (w, h), juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            break;
        }
        case preset:
            if (row.isCurrent)
            {
                // k is the room for the check mark, normally 16: the text then starts at 26 and is
                // 16 narrower, so its right end stays where it is in other rows.
                const int k = std::min (t, 16);
                drawCheckMark (g, k < 5 ? 0.0f : (float) (k - 4), (float) std::max (0, h - 12));
                // Set again because drawing the mark may leave another colour in place.
                g.setColour (juce::Colours::white);
                text ("  " + row.text, 10 + k, t - k);
            }
            else
            {
                text ("       " + row.text, 10, t);
            }
            break;
        case separator:
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1F));
            g.drawLine (14.0f, (float) h / 2.0f, (float) (w - 14), (float) h / 2.0f, 1.0f);
            break;
        case savePreset:       text ("Save Preset", 10, t); break;
        case selectUserIrs:    text ("Select User IRs", 10, t); break;
        case reloadDefaultIrs: text ("Reload Default IRs", 10, t); break;
        case deleteCurrent:
            g.setColour (canDeleteCurrent ? juce::Colours::white : juce::Colour (0xFF1C1C1C));
            text ("Delete Current Preset", 10, t);
            break;
    }
}

void PresetPopup::listBoxItemClicked (int r, const juce::MouseEvent&)
{
    if (r >= 0 && r < (int) visibleRows.size())
        activateRow (r);
}

// Uses the list's first selected row, not the row passed in; with no selection nothing happens.
void PresetPopup::returnKeyPressed (int)
{
    if (list.getNumSelectedRows() > 0)
        activateRow (list.getSelectedRow (0));
}

// JUCE's dismiss only posts a message, so the popup still exists when this returns. Outside a box
// it does nothing.
void PresetPopup::closeBox_()
{
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

void PresetPopup::activateRow (int r)
{
    if (r < 0 || r >= (int) visibleRows.size())
        return;

    // A copy, because rebuilding clears the visible list and a callback may delete the popup while
    // the row is still needed.
    const auto row = visibleRows[(size_t) r];

    switch (row.type)
    {
        case header:
            if (auto* c = controller.get())
            {
                // A group without an entry counts as unfolded, so its first toggle stores false
                // and folds it.
                auto found = c->groupExpanded.find (row.key);
                c->groupExpanded[row.key] = ! (found == c->groupExpanded.end() || found->second);
            }
            rebuildVisibleRows (true);
            repaint();
            // Rows below the header have moved, so an old selection could now stand for a
            // different row.
            list.deselectAllRows();
            break;

        case preset:
        {
            list.selectRow (r, true, true);
            // Loading a preset may take the popup down with it, so the box is closed only if the
            // popup is still there.
            juce::Component::SafePointer<PresetPopup> self (this);
            if (onPick)
                onPick (row.key);
            if (self != nullptr)
                closeBox_();
            break;
        }

        case separator:
            list.deselectAllRows();
            break;

        case savePreset:
        case deleteCurrent:
        case selectUserIrs:
        case reloadDefaultIrs:
        {
            // The box closes first; the action may open a dialog or another list.
            const auto action = row.type == savePreset       ? onSave
                              : row.type == deleteCurrent    ? (canDeleteCurrent ? onDeleteCurrent : nullptr)
                              : row.type == selectUserIrs    ? onSelectUserIrs
                                                             : onReloadDefaultIrs;
            // The action was copied to a local above, so calling it doesn't depend on the popup's
            // members. It is empty for a disabled delete row, which therefore just closes the box.
            closeBox_();
            if (action)
                action();
            break;
        }
    }
}

// Handles Escape, Return and Space only without modifiers; other keys, such as the arrows, go on
// to the list.
bool PresetPopup::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool plain = ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown());

    if (plain && key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        closeBox_();
        return true;
    }

    if (plain && (key.getKeyCode() == juce::KeyPress::returnKey || key.getKeyCode() == juce::KeyPress::spaceKey))
    {
        if (list.getNumSelectedRows() > 0)
            activateRow (list.getSelectedRow (0));
        // Counted as handled even with nothing selected, so the key doesn't travel on to parent
        // components.
        return true;
    }

    return list.keyPressed (key);
}
}
