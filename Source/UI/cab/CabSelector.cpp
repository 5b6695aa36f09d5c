/*
 * Runs one cabinet slot's selector: a name box between two arrows, a menu, and the loading of user
 * responses. sourceMode decides which path a choice takes. In mode 0 the box's selected id reaches
 * the index parameter through its attachment; in mode 1 userIndex goes to the processor and the
 * box merely shows a text set by hand. Arrows, menu choices and finished loads all lead into one
 * of these paths. Ids and user indices count from 1, while the name lists count from 0.
 */
#include "CabSelector.h"

#include "engine/FactoryCabs.h"
#include "params/ParameterIds.h"
#include "processor/PluginProcessor.h"
#include "UI/kit/AnimationRegistries.h"
#include "UI/kit/Fonts.h"
#include "UI/kit/Palette.h"
#include "UI/kit/ParameterAttachments.h"
#include "UI/kit/UiClock.h"
#include "UI/menu/SharedMenu.h"

#include <cwctype>

using Vyxalor::ui::uiNowMs;

// Drops white space at both ends and turns each inner run into one plain space, so two spaces, A,
// a tab, B and a space come out as "A B".
juce::String collapseWhitespace (const juce::String& text)
{
    if (text.isEmpty())
        return text;

    auto isSpace = [] (juce::juce_wchar c)
    {
        // The three no-break spaces are listed by hand because iswspace need not count them as
        // spaces.
        return std::iswspace ((wint_t) c) != 0 || c == 0x00A0 || c == 0x2007 || c == 0x202F;
    };

    juce::String out;
    bool pendingSpace = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (isSpace (c))
        {
            // A space is only noted here and written when the next visible character arrives.
            // Leading space is never noted because out is still empty, and trailing space is never
            // written.
            pendingSpace = out.isNotEmpty();
            continue;
        }
        if (pendingSpace)
            out << ' ';
        pendingSpace = false;
        out << juce::String::charToString (c);
    }
    return out;
}

//==================================================================================================
namespace
{
    constexpr const char* hoverInstalledProperty = "Vyxalor_hoverFaderInstalled";

    void ensureHoverEntry (juce::Component& c)
    {
        // Drawing happens many times, so a property on the component marks that its hover entry
        // was already registered.
        if (c.getProperties().contains (hoverInstalledProperty))
            return;
        registerHoverTarget (c, false);
        c.getProperties().set (hoverInstalledProperty, true);
    }

    juce::Colour fillFor (const juce::Component& c, bool hoverCondition, bool pressed)
    {
        // Pressed wins over hover and is not faded; otherwise the fill blends by the hover mix,
        // with the plain condition as its fallback.
        if (pressed)
            return CabSelector::CabSelectorLookAndFeel::pressedFill();
        const float t = hoverMixOr (c, hoverCondition ? 1.0f : 0.0f);
        return controlFill.interpolatedWith (controlHoverFill, t);
    }
}

CabSelector::CabSelectorLookAndFeel::CabSelectorLookAndFeel (juce::String t, CabSelector* o)
    : title (std::move (t)), owner (o)
{
}

CabSelector::CabSelectorLookAndFeel::~CabSelectorLookAndFeel() = default;

juce::Colour CabSelector::CabSelectorLookAndFeel::pressedFill()
{
    // Shrinks each channel's distance to 255 by a factor of 1.05: 100 becomes 255 - 155 / 1.05 =
    // 107.4, cut to 107. Alpha is kept as it is.
    auto brighten = [] (juce::uint8 c) { return (juce::uint8) (int) (255.0 - (255 - c) / 1.05); };
    const auto h = controlHoverFill;
    return juce::Colour (brighten (h.getRed()), brighten (h.getGreen()), brighten (h.getBlue()), h.getAlpha());
}

// Shows the status for 1.2 seconds with one more arrow every 400 ms: one at 0, two at 400, three
// at 800. From 1200 on, or with no status, the plain name returns.
juce::String CabSelector::CabSelectorLookAndFeel::statusDisplayText (const juce::String& status, juce::uint32 elapsed,
                                                                     const juce::String& plain)
{
    if (status.isEmpty() || elapsed >= 1200)
        return plain;

    auto text = status;
    for (juce::uint32 i = 0; i < elapsed / 400 + 1; ++i)
        text << " >";
    return text;
}

void CabSelector::CabSelectorLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                                         bool vertical, int thumbStart, int thumbSize, bool, bool)
{
    g.setColour (controlFill);
    g.fillRoundedRectangle (juce::Rectangle<int> (x, y, width, height).toFloat(), 3.0f);

    if (thumbSize <= 0)
        return;

    auto thumb = vertical ? juce::Rectangle<int> (x, thumbStart, width, thumbSize)
                          : juce::Rectangle<int> (thumbStart, y, thumbSize, height);
    // Insets the thumb by 2 pixels on each side; the floor of 0 keeps a thumb under 4 pixels from
    // getting a negative size.
    thumb = { thumb.getX() + 2, thumb.getY() + 2, juce::jmax (0, thumb.getWidth() - 4), juce::jmax (0, thumb.getHeight() - 4) };
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x80));
    g.fillRoundedRectangle (thumb.toFloat(), 3.0f);
}

void CabSelector::CabSelectorLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                                bool highlighted, bool down)
{
    ensureHoverEntry (button);
    // While the menu is open both arrows and the box count as hovered, so the whole selector stays
    // lit.
    const bool menuShowing = owner != nullptr && owner->menuOpen;
    g.setColour (fillFor (button, highlighted || down || menuShowing, down));

    const auto text = button.getButtonText();
    // The button's text picks the rounded corners: "<" rounds its left side and ">" its right. The
    // box between them is a plain rectangle, so the three join into one bar. A changed arrow text
    // would lose its rounding.
    const bool left = text == "<", right = text == ">";
    juce::Path shape;
    shape.addRoundedRectangle (0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight(), 12.0f, 12.0f,
                               left, right, left, right);
    g.fillPath (shape);
}

juce::Font CabSelector::CabSelectorLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return makeMediumFont (21.0f);
}

void CabSelector::CabSelectorLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (juce::Colours::white);
    g.setFont (makeMediumFont (21.0f));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

void CabSelector::CabSelectorLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    ensureHoverEntry (button);
    g.setColour (fillFor (button, highlighted || down, down));
    g.fillRoundedRectangle (button.getLocalBounds().toFloat(), 12.0f);

    const bool on = button.getToggleState();
    g.setColour (on ? juce::Colours::white : juce::Colour (0xFFD90429));
    g.setFont (makeMediumFont (21.0f));
    g.drawText (on ? "ON" : "OFF", button.getLocalBounds(), juce::Justification::centred, true);
}

juce::Font CabSelector::CabSelectorLookAndFeel::getPopupMenuFont()
{
    return makeMediumFont (18.0f);
}

void CabSelector::CabSelectorLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                                        juce::ComboBox& box)
{
    ensureHoverEntry (box);
    const bool over = box.isMouseOver (true);
    const bool menuShowing = owner != nullptr && owner->menuOpen;
    // CabComboBox::mouseDown does not call the base class, so JUCE's own button-down argument
    // cannot be relied on; the press is worked out from the pointer and the mouse buttons.
    const bool pressed = over && juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
    g.setColour (fillFor (box, over || box.isPopupActive() || menuShowing, pressed));
    g.fillRect (0, 0, width, height);

    auto text = box.getText();
    // An empty box falls back to the name of its selected item, if it has one.
    if (text.isEmpty())
        text = box.getItemText (box.indexOfItemId (box.getSelectedId()));

    if (owner != nullptr)
        text = statusDisplayText (owner->statusText, uiNowMs() - owner->statusStartMs, text);

    g.setColour (juce::Colours::white);
    g.setFont (makeMediumFont (18.0f));
    g.drawText (text, juce::Rectangle<int> (10, 10, juce::jmax (0, width - 20), juce::jmax (0, height - 20)),
                juce::Justification::centredLeft, true);
}

juce::Font CabSelector::CabSelectorLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return makeMediumFont (18.0f);
}

//==================================================================================================
void CabSelector::CabComboBox::mouseDown (const juce::MouseEvent&)
{
    // The base class is not called, so a click opens the shared menu and not JUCE's own popup.
    owner.showMenu_();
}

// Clamps n into the list, so with ten cabinets 12 gives the tenth name; an empty list gives a
// fixed name instead of an invalid access.
juce::String CabSelector::factoryCabName_ (int n)
{
    const auto& cabs = getFactoryCabs();
    if (cabs.empty())
        return "Vyx Cab 1";
    return cabs[(size_t) juce::jlimit (1, (int) cabs.size(), n) - 1].name;
}

CabSelector::CabSelector (VyxQorAmpAudioProcessor& p, const juce::String& indexId, const juce::String&, const juce::String& titleText)
    : processor (p), indexParamID (indexId), title (titleText), slot (indexId == vyxparams::id::cab2Index ? 2 : 1)
{
    lookAndFeel = std::make_unique<CabSelectorLookAndFeel> (title, this);

    const int count = getFactoryCabCount();
    // Each item's id is its cabinet number, which the rest of the class relies on when it reads
    // the selected id.
    for (int n = 1; n <= count; ++n)
        comboBox.addItem (factoryCabName_ (n), n);

    // drawComboBox paints the name itself, so the box's built-in label is made invisible;
    // otherwise the text would appear twice.
    comboBox.setColour (juce::ComboBox::textColourId, juce::Colours::transparentBlack);
    comboBox.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    comboBox.setWantsKeyboardFocus (false);
    comboBox.setLookAndFeel (lookAndFeel.get());
    addAndMakeVisible (comboBox);
    registerHoverTarget (comboBox, true);

    if (processor.apvts.getParameter (indexParamID) != nullptr)
    {
        // The items must already be in the box, because JUCE's attachment maps the parameter's
        // range onto the number of items.
        indexAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (processor.apvts, indexParamID, comboBox);
        setAutomationParameterProperty (comboBox, processor.apvts, indexParamID);
    }

    for (auto* b : { &prevButton, &nextButton })
    {
        b->setLookAndFeel (lookAndFeel.get());
        registerHoverTarget (*b, false);
        addAndMakeVisible (*b);
    }
    prevButton.setButtonText ("<");
    nextButton.setButtonText (">");

    const int u = slot == 2 ? processor.cab2UserIrIndex() : processor.cab1UserIrIndex();
    const auto names = processor.getUserIrNames (slot);
    // A user index is taken up only if the slot's list still holds it: with three names, index 4
    // goes to the factory branch. The index came from the processor, so only the display is set
    // here and nothing is selected again.
    if (u >= 1 && u <= names.size())
    {
        sourceMode = 1;
        userIndex = u;
        comboBox.setText (collapseWhitespace ("User: " + names[u - 1]), juce::dontSendNotification);
    }
    else
    {
        const auto* raw = processor.apvts.getRawParameterValue (indexParamID);
        const int r = raw != nullptr ? juce::roundToInt (raw->load()) : 0;
        // A parameter outside 1..count falls back to cabinet 7 on slot 2 and cabinet 1 on slot 1,
        // capped by the next line: with five cabinets slot 2 starts on 5.
        int id = (r >= 1 && r <= count) ? r : (slot == 2 ? 7 : 1);
        id = juce::jmin (id, count);
        // Emptying the text also drops the box's selection, so the next call counts as a change
        // and notifies even when the id is the one it already had.
        comboBox.setText ({}, juce::dontSendNotification);
        comboBox.setSelectedId (id, juce::sendNotification);
    }

    // The loader's callbacks hold a bare this, so the loader must not outlive the selector; the
    // destructor cancels and deletes it.
    loader = std::make_unique<Vyxalor::ui::UserIrLoader> (processor, slot);
    loader->onLoadingChanged = [this] (bool isLoading)
    {
        loading = isLoading;
        comboBox.repaint();
    };
    loader->onLoaded = [this] (int index)
    {
        // The index is stored first because setSourceMode_ reads it, clamps it to the list and
        // selects that response.
        userIndex = index;
        setSourceMode_ (1);
    };
    loader->onMessage = [this] (const juce::String& t, const juce::String& text)
    {
        if (onMessage)
            onMessage (t, text);
    };

    prevButton.onClick = [this] { step_ (-1); };
    nextButton.onClick = [this] { step_ (1); };
}

// The menu goes first, while its dismissal callback can still reach a whole object. The looks are
// then detached before lookAndFeel is destroyed, and the loader is cancelled before it is deleted.
CabSelector::~CabSelector()
{
    Vyxalor::presets::dismissActiveSharedMenu();
    menuOpen = false;
    prevButton.onClick = nullptr;
    nextButton.onClick = nullptr;
    for (juce::Component* c : { (juce::Component*) &comboBox, (juce::Component*) &prevButton, (juce::Component*) &nextButton })
        c->setLookAndFeel (nullptr);
    cancelLoading_();
    loader.reset();
    indexAttachment.reset();
}

void CabSelector::step_ (int direction)
{
    // The flash starts before the early return, so a click shows even when the user list is empty.
    clickFlashStartMs = uiNowMs();
    repaint();

    if (sourceMode == 1)
    {
        const int count = processor.getUserIrNames (slot).size();
        if (count == 0)
            return;
        // Wraps at both ends: with three files, forward from 3 gives 1 and back from 1 gives 3.
        if (direction > 0)
            userIndex = userIndex < count ? userIndex + 1 : 1;
        else
            userIndex = userIndex < 2 ? count : userIndex - 1;
        selectUserIr (userIndex);
        return;
    }

    const int n = getFactoryCabCount();
    const int id = comboBox.getSelectedId();
    // Factory cabinets wrap the same way. With nothing selected the id is 0, so forward gives 1
    // and back gives -1, which the clamp below raises to 1.
    const int next = direction > 0 ? (id == n ? 1 : id + 1) : (id == 1 ? n : id - 1);
    comboBox.setSelectedId (juce::jlimit (1, n, next), juce::sendNotification);
}

void CabSelector::selectUserIr (int n)
{
    sourceMode = 1;
    // Only the lower end is corrected here; callers that need an upper bound clamp first, as
    // setSourceMode_ does.
    userIndex = n < 1 ? 1 : n;
    processor.selectUserCab (slot, userIndex);

    const auto names = processor.getUserIrNames (slot);
    // An index past the list shows a general text, since names[userIndex - 1] would have no entry.
    const auto text = userIndex > names.size() ? juce::String ("User cabs") : "User: " + names[userIndex - 1];
    // No notification is sent, so the attachment does not hear of this text and it leaves the
    // index parameter alone.
    comboBox.setText (collapseWhitespace (text), juce::dontSendNotification);
}

void CabSelector::setSourceMode_ (int mode)
{
    const int count = processor.getUserIrNames (slot).size();
    // User mode needs at least one file; asked for with an empty list, it falls through to factory
    // mode. An index beyond the list is pulled in, so 5 of 3 selects the third.
    if (mode == 1 && count > 0)
    {
        sourceMode = 1;
        selectUserIr (juce::jlimit (1, count, userIndex));
        return;
    }

    sourceMode = 0;
    processor.useFactoryCab (slot);
    comboBox.setText ({}, juce::dontSendNotification);
    int id = comboBox.getSelectedId();
    if (id < 1 || id > getFactoryCabCount())
        id = 1;
    comboBox.setSelectedId (id, juce::sendNotification);
}

void CabSelector::cancelLoading_()
{
    // The loader hands a running thread to the processor; the flag and repaint follow its callback.
    if (loader != nullptr)
        loader->cancel();
    loading = false;
    comboBox.repaint();
}

void CabSelector::setHoverLatch_ (juce::Component& c, bool on)
{
    if (findHoverEntry (c) == nullptr)
        registerHoverTarget (c, true);
    // Looked up again because the entry may have been created just above. The latch is set when
    // the menu opens and cleared when it is dismissed.
    if (auto* entry = findHoverEntry (c))
        entry->latched = on;
    c.repaint();
}

// Three fixed rows come before the list, so cabinet k is on row k + 2. Returning k + 1 leaves one
// neighbour visible above the current row: factory cabinet 12 is on row 14 and the menu scrolls to
// 13. Factory cabinets 1 to 10 need no scrolling, since row 12 still fits in the 15 visible rows.
// User entries 1 and 2 both give row 3, the first of the list.
int CabSelector::menuInitialRow_() const
{
    if (sourceMode == 1)
    {
        const int count = processor.getUserIrNames (slot).size();
        return userIndex < 1 ? 3 : juce::jmax (juce::jmin (count, userIndex), 2) + 1;
    }

    const int g = juce::jlimit (1, getFactoryCabCount(), comboBox.getSelectedId());
    return g < 11 ? 0 : g + 1;
}

void CabSelector::selectFactoryFromMenu_ (int id)
{
    processor.useFactoryCab (slot);
    sourceMode = 0;
    // Cleared first so that picking the cabinet already selected still notifies the attachment;
    // this matters on the way back from a user response.
    comboBox.setText ({}, juce::dontSendNotification);
    comboBox.setSelectedId (id, juce::sendNotification);
    clickFlashStartMs = uiNowMs();
    repaint();
}

std::vector<Vyxalor::presets::SharedMenuItem> CabSelector::menuItems_()
{
    using Item = Vyxalor::presets::SharedMenuItem;
    // The actions may run after the selector is gone, so each one holds a safe pointer and tests
    // it before use.
    juce::Component::SafePointer<CabSelector> safe (this);
    std::vector<Item> rows;

    // The first three rows are counted on by menuInitialRow_; adding or removing one here means
    // changing its offsets too.
    rows.push_back ({ "Select User IRs", false, false, true, [safe] { if (safe != nullptr) safe->openUserCabFiles_(); } });
    rows.push_back ({ "Reload Factory IRs", false, false, sourceMode == 1, [safe]
    {
        if (safe == nullptr)
            return;
        safe->loading = false;
        safe->comboBox.repaint();
        safe->setSourceMode_ (0);
    } });
    rows.push_back ({ {}, false, true, true, {} });

    if (sourceMode == 1)
    {
        const auto names = processor.getUserIrNames (slot);
        // The inner jmax keeps the upper limit at 1 or more when the list is empty, as jlimit
        // needs a range that is not reversed.
        const int current = juce::jlimit (1, juce::jmax (1, names.size()), userIndex);
        for (int k = 0; k < names.size(); ++k)
            rows.push_back ({ names[k], k + 1 == current, false, true, [safe, k]
            {
                if (safe == nullptr)
                    return;
                // k counts from 0 and selectUserIr from 1.
                safe->selectUserIr (k + 1);
                safe->clickFlashStartMs = uiNowMs();
                safe->repaint();
            } });
    }
    else
    {
        const int n = getFactoryCabCount();
        const int g = juce::jlimit (1, n, comboBox.getSelectedId());
        for (int i = 1; i <= n; ++i)
            rows.push_back ({ factoryCabName_ (i), i == g, false, true, [safe, i]
            {
                if (safe != nullptr)
                    safe->selectFactoryFromMenu_ (i);
            } });
    }
    return rows;
}

void CabSelector::showMenu_()
{
    clickFlashStartMs = uiNowMs();
    repaint();

    // A click while the menu is open gives the flash but no second menu.
    if (menuOpen)
        return;

    // Inside the editor rather than its window, so the menu takes the editor's scale.
    juce::Component* top = findParentComponentOfClass<juce::AudioProcessorEditor>();
    if (top == nullptr)
        top = getTopLevelComponent();
    // The box's origin in the coordinates of the component that will hold the menu.
    const auto pos = top->getLocalPoint (&comboBox, juce::Point<int>());
    const int w = comboBox.getWidth(), h = comboBox.getHeight();
    // Shifts the target towards the middle, depending on which half holds the box's centre: in a
    // parent 1000 wide, a box at 100 with width 320 has its centre at 260, so the target starts at
    // 122.
    const auto target = pos.x + w / 2 < top->getWidth() / 2 ? juce::Rectangle<int> (pos.x + 22, pos.y, w, h)
                                                            : juce::Rectangle<int> (pos.x - 24, pos.y, w, h);

    Vyxalor::presets::SharedMenuSpec spec;
    spec.parent = top;
    spec.targetArea = target;
    spec.style.menuColour = juce::Colour (0xFF4C4C4C);
    spec.style.currentRowColour = juce::Colour (0xFF1C1C1C);
    spec.style.hoverColour = juce::Colour (0xFF8E8E8E);
    spec.style.separatorColour = juce::Colour (0xFF000000);
    spec.style.rowHeight = 28;
    spec.style.visibleRowLimit = 15;
    spec.minWidth = 220;
    // The scroll row and the items both depend on sourceMode and are built together, so they
    // describe the same list.
    spec.scrollRow = menuInitialRow_();
    spec.items = menuItems_();

    juce::Component::SafePointer<CabSelector> safe (this);
    spec.onDismissed = [safe]
    {
        if (auto* self = safe.getComponent())
        {
            self->menuOpen = false;
            for (juce::Component* c : { (juce::Component*) &self->comboBox, (juce::Component*) &self->prevButton,
                                        (juce::Component*) &self->nextButton })
                self->setHoverLatch_ (*c, false);
            self->repaint();
        }
    };

    // An earlier menu is dismissed before the flag and latches are set, so a callback run by that
    // call cannot undo them.
    Vyxalor::presets::dismissActiveSharedMenu();
    menuOpen = true;
    for (juce::Component* c : { (juce::Component*) &comboBox, (juce::Component*) &prevButton, (juce::Component*) &nextButton })
        setHoverLatch_ (*c, true);
    repaint();

    Vyxalor::presets::showSharedMenu (std::move (spec));
}

void CabSelector::openUserCabFiles_()
{
    // A load still in progress is cancelled before the user is asked for new files.
    cancelLoading_();
    if (loader != nullptr)
        loader->openChooser();
}

void CabSelector::loadChosenFiles_ (const juce::Array<juce::File>& chosen)
{
    if (loader != nullptr)
        loader->loadChosen (chosen);
}

void CabSelector::paintOverChildren (juce::Graphics& g)
{
    // A start time of 0 means no flash is running; it is set back to 0 once 350 ms have passed.
    if (clickFlashStartMs == 0)
        return;

    const auto d = uiNowMs() - clickFlashStartMs;
    if (d >= 350)
    {
        clickFlashStartMs = 0;
        return;
    }

    // Rises for 50 ms, then falls for 300. The peak alpha is 0.4 x 255 = 102, and at 200 ms e is
    // 0.5, which gives 51. Nothing here asks for the next frame, so the fade advances only as the
    // selector is repainted.
    const float e = d < 50 ? (float) d / 50.0f : 1.0f - (float) (d - 50) / 300.0f;
    const float alpha = juce::jlimit (0.0f, 1.0f, e) * 0.4f;
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) juce::roundToInt (alpha * 255.0f)));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 12.0f);
}

void CabSelector::resized()
{
    const int h = getHeight();
    // The widths are fixed at 32 + 320 + 32 = 384 and only the height follows the component, so
    // the selector should be given that width.
    prevButton.setBounds (0, 0, 32, h);
    comboBox.setBounds (32, 0, 320, h);
    nextButton.setBounds (352, 0, 32, h);
}
