/*
 * Draws the widgets of the settings panel and animates the highlight behind popup menu items. A
 * new menu window is handed to the hover state, which forgets the previous menu's fades. Drawing
 * an item first works out which corners are round, then draws the highlight, which starts a fade
 * when the item's highlighted state has changed. The timer advances the fades and repaints the
 * window, and those repaints show the next step. Button backgrounds and texts are passed on to a
 * separate button look.
 */
#include "SettingsLookAndFeel.h"

#include "UI/kit/Fonts.h"
#include "UI/kit/UiClock.h"

namespace vyxStandaloneUi
{
    namespace
    {
        constexpr double fadeMs = 250.0;

        // Converts a 0..1 mix to an alpha byte, cutting off values outside the range before the
        // cast so that they cannot wrap. For example 0.2 becomes 51.
        juce::uint8 alphaByte (float value)
        {
            return value <= 0.0f ? 0 : (value >= 1.0f ? 0xFF : (juce::uint8) juce::roundToInt (value * 255.0f));
        }
    }

    // As a member of the look, this object is destroyed before the look's base classes, so the
    // window lets go of the look while its LookAndFeel part still exists.
    PopupHoverState::~PopupHoverState()
    {
        stopTimer();

        // The window may outlive the look that draws it.
        if (auto* w = window.get())
            w->setLookAndFeel (nullptr);

        items.clear();
    }

    // Fades are keyed by item text, so entries left from an earlier menu would make an item with
    // the same text start partly lit. The window is made non-opaque because the rounded menu
    // background leaves its corners unpainted.
    void PopupHoverState::attach (juce::Component& popupWindow)
    {
        stopTimer();
        items.clear();
        window = &popupWindow;
        popupWindow.setOpaque (false);
    }

    // Smoothstep between from and to, with the time clamped so that late calls stay at the target.
    // Going from 0 to 1, 50 ms gives t = 0.2 and 0.04 * 2.6 = 0.104, and 125 ms gives 0.5.
    void PopupHoverState::update (Fade& f, double now)
    {
        const auto t = (float) juce::jlimit (0.0, 1.0, (now - f.startMs) / fadeMs);
        f.current = f.from + (f.to - f.from) * t * t * (3.0f - 2.0f * t);
    }

    // Called from painting, once per drawn item. An unknown text gets a new entry at 0, and items
    // with equal text share one entry. An item that has not been highlighted stays at 0 and starts
    // no timer.
    void PopupHoverState::drawHoverBackground (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& itemText,
                                               bool highlighted, bool roundTop, bool roundBottom)
    {
        const auto now = (double) Vyxalor::ui::uiNowMs();
        auto& f = items[itemText];
        // Must come before the target check: a reversal takes f.current as its new start, and that
        // has to be the value for this moment rather than for the last tick.
        update (f, now);

        const auto target = highlighted ? 1.0f : 0.0f;

        if (target != f.to)
        {
            f.from = f.current;
            f.to = target;
            f.startMs = now;
            startTimer (16);
        }

        // The paint that begins a fade from 0 ends here. The highlight first shows on a repaint
        // requested by the timer.
        if (f.current <= 0.0f)
            return;

        juce::Path shape;
        const auto r = area.toFloat();
        shape.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), 12.0f, 12.0f,
                                   roundTop, roundTop, roundBottom, roundBottom);
        g.setColour (juce::vyxqor_standalone::paletteButtonHover.withAlpha (alphaByte (f.current)));
        g.fillPath (shape);
    }

    // Advances the fades and asks for a repaint. If the menu window has been deleted, the entries
    // are dropped and the timer stops.
    void PopupHoverState::timerCallback()
    {
        auto* w = window.get();

        if (w == nullptr)
        {
            items.clear();
            stopTimer();
            return;
        }

        const auto now = (double) Vyxalor::ui::uiNowMs();
        bool moving = false;

        for (auto& [text, f] : items)
        {
            update (f, now);
            // A fade counts as moving until it reaches its target or its time is up. Finished
            // entries stay in the map, since a later change of highlight starts from their value.
            moving = moving || (f.current != f.to && now - f.startMs < fadeMs);
        }

        // Repaints before the stop below, so the tick that finishes the last fade still gets its
        // end value drawn.
        w->repaint();

        if (! moving)
            stopTimer();
    }
}

namespace juce::vyxqor_standalone
{

SettingsLookAndFeel::SettingsLookAndFeel()
{
    const auto clear = Colours::transparentBlack;

    // Button text is drawn by buttonLookAndFeel, which has its own colour table, so the text
    // colours are set on both looks. The casts give the list a single element type.
    for (auto* look : { static_cast<LookAndFeel*> (this), static_cast<LookAndFeel*> (&buttonLookAndFeel) })
    {
        look->setColour (TextButton::textColourOffId, Colours::white);
        look->setColour (TextButton::textColourOnId, Colours::white);
    }

    setColour (ResizableWindow::backgroundColourId, palettePanelBackground);
    setColour (Label::textColourId, paletteLabelText);
    setColour (Label::backgroundColourId, clear);
    setColour (ComboBox::backgroundColourId, paletteField);
    setColour (ComboBox::textColourId, Colours::white);
    setColour (ComboBox::outlineColourId, clear);
    setColour (ComboBox::focusedOutlineColourId, paletteAccent);
    setColour (ComboBox::arrowColourId, Colours::white);
    setColour (PopupMenu::backgroundColourId, paletteMenu);
    setColour (PopupMenu::textColourId, Colours::white);
    setColour (PopupMenu::highlightedTextColourId, Colours::white);
    setColour (PopupMenu::highlightedBackgroundColourId, paletteButtonHover);
    setColour (ListBox::backgroundColourId, palettePanelBackground);
    setColour (ListBox::outlineColourId, clear);
    setColour (ScrollBar::trackColourId, paletteButtonHover);
    setColour (ScrollBar::thumbColourId, paletteAccent.withAlpha ((uint8) 0xD9));
    setColour (ToggleButton::textColourId, paletteLabelText);
    setColour (ToggleButton::tickColourId, paletteAccent);
    setColour (ToggleButton::tickDisabledColourId, paletteTickDisabled);
}

void SettingsLookAndFeel::drawScrollbar (Graphics& g, ScrollBar&, int x, int y, int width, int height, bool vertical,
                                         int thumbStart, int thumbSize, bool, bool)
{
    if (thumbSize <= 0)
        return;

    // The thumb runs along the bar's long side and is then inset by 2 px on each edge: a 10 px
    // wide vertical bar shows a 6 px wide thumb. The jmax calls keep very short thumbs from
    // getting a negative size.
    auto thumb = vertical ? Rectangle<int> (x, thumbStart, width, thumbSize) : Rectangle<int> (thumbStart, y, thumbSize, height);
    thumb = Rectangle<int> (thumb.getX() + 2, thumb.getY() + 2, jmax (0, thumb.getWidth() - 4), jmax (0, thumb.getHeight() - 4));
    g.setColour (paletteAccent.withAlpha ((uint8) 0xD9));
    g.fillRoundedRectangle (thumb.toFloat(), 3.0f);
}

int SettingsLookAndFeel::getDefaultScrollbarWidth() { return 10; }

void SettingsLookAndFeel::drawButtonBackground (Graphics& g, Button& b, const Colour& c, bool highlighted, bool down)
{
    buttonLookAndFeel.drawButtonBackground (g, b, c, highlighted, down);
}

Font SettingsLookAndFeel::getTextButtonFont (TextButton&, int) { return makeMediumFont (15.0f); }

void SettingsLookAndFeel::drawButtonText (Graphics& g, TextButton& b, bool highlighted, bool down)
{
    buttonLookAndFeel.drawButtonText (g, b, highlighted, down);
}

// The box takes the left 24 px, or the whole width if the toggle is narrower, and the text takes
// the rest. A 100 x 24 toggle gets a 20 x 20 box at (2, 2) and 76 px for its text.
void SettingsLookAndFeel::drawToggleButton (Graphics& g, ToggleButton& toggle, bool, bool)
{
    const auto box = jmin (toggle.getWidth(), 24);
    drawTickBox (g, toggle, 2.0f, 2.0f, (float) jmax (0, box - 4), (float) jmax (0, toggle.getHeight() - 4),
                 toggle.getToggleState(), false, false, false);

    g.setColour (toggle.findColour (ToggleButton::textColourId));
    g.setFont (makeMediumFont (15.0f));
    g.drawText (toggle.getButtonText(), box, 0, toggle.getWidth() - box, toggle.getHeight(), Justification::centredLeft, false);
}

// Paints three nested layers: the field, a faint hover wash and the accent fill, inset by 0, 1 and
// 2 px with radii of 6, 5 and 4 so that the corners stay parallel.
void SettingsLookAndFeel::drawTickBox (Graphics& g, Component& c, float x, float y, float w, float h, bool ticked, bool, bool, bool)
{
    g.setColour (paletteField);
    g.fillRoundedRectangle (x, y, w, h, 6.0f);

    // A stored channel alpha takes precedence over the ticked flag, which lets a toggle be drawn
    // partly on during a fade. Without the property the box is simply on or off.
    const auto* stored = c.getProperties().getVarPointer (StandaloneProps::channelAlpha);
    const auto on = (float) jlimit (0.0, 1.0, stored != nullptr ? (double) *stored : (ticked ? 1.0 : 0.0));
    const auto hover = getHoverAlpha (c, c.isMouseOver (false));

    // The wash weakens as the accent fill comes in and is gone when the box is fully on. Off and
    // fully hovered gives 0.08, or alpha 20; half on gives 0.04, or alpha 10.
    const auto wash = (1.0f - on) * hover * 0.08f;
    g.setColour (Colours::white.withAlpha (wash <= 0.0f ? (uint8) 0 : (wash >= 1.0f ? (uint8) 0xFF : (uint8) roundToInt (wash * 255.0f))));
    g.fillRoundedRectangle (x + 1.0f, y + 1.0f, jmax (0.0f, w - 2.0f), jmax (0.0f, h - 2.0f), 5.0f);

    g.setColour (paletteAccent.withAlpha (on));
    g.fillRoundedRectangle (x + 2.0f, y + 2.0f, jmax (0.0f, w - 4.0f), jmax (0.0f, h - 4.0f), 4.0f);
}

void SettingsLookAndFeel::drawPopupMenuBackground (Graphics& g, int width, int height)
{
    g.setColour (paletteMenu);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 12.0f);
}

// Finds out what the plain item drawing cannot know, namely whether the item is at the top or
// bottom of the menu, and then hands over to drawPopupMenuItem.
void SettingsLookAndFeel::drawPopupMenuItemWithOptions (Graphics& g, const Rectangle<int>& area, bool highlighted,
                                                        const PopupMenu::Item& item, const PopupMenu::Options& options)
{
    // These ids apply when the menu does not belong to a filled combo box. Otherwise the ids of
    // the box's first and last entries decide, and a box with a single entry gets both ends
    // rounded.
    bool first = item.itemID == 1, last = item.itemID == 3;

    if (auto* box = dynamic_cast<ComboBox*> (options.getTargetComponent()); box != nullptr && box->getNumItems() > 0)
    {
        first = item.itemID == box->getItemId (0);
        last = item.itemID == box->getItemId (box->getNumItems() - 1);
    }

    // The flags reach drawPopupMenuItem through members because its signature has no room for
    // them. The setters restore the old values on return, so the rounding does not leak into other
    // items.
    const ScopedValueSetter<bool> roundTop (roundFirstItem, first), roundBottom (roundLastItem, last);

    bool activeSubMenu = false;

    if (item.subMenu != nullptr)
    {
        // A submenu with item id 0 counts as active at once. With another id it needs at least one
        // entry that is not a separator, and the loop stops at the first one found.
        activeSubMenu = item.itemID == 0;

        for (PopupMenu::MenuItemIterator it (*item.subMenu); ! activeSubMenu && it.next();)
            activeSubMenu = ! it.getItem().isSeparator;
    }

    drawPopupMenuItem (g, area, item.isSeparator, item.isEnabled, highlighted, item.isTicked, activeSubMenu,
                       item.text, item.shortcutKeyDescription, item.image.get(),
                       item.colour.isTransparent() ? nullptr : &item.colour);
}

// Draws a separator line, or the highlight, tick dot and centred text of an item. The shortcut
// text and icon are not drawn.
void SettingsLookAndFeel::drawPopupMenuItem (Graphics& g, const Rectangle<int>& area, bool isSeparator, bool isActive,
                                             bool isHighlighted, bool isTicked, bool hasSubMenu, const String& text,
                                             const String&, const Drawable*, const Colour* textColour)
{
    if (isSeparator)
    {
        g.setColour (paletteButtonHover);
        g.fillRect (area.getX() + 10, area.getY() + area.getHeight() / 2, jmax (0, area.getWidth() - 20), 1);
        return;
    }

    // A disabled item is passed as not highlighted, so it does not light up under the mouse.
    popupHoverState.drawHoverBackground (g, area, text, isActive && isHighlighted, roundFirstItem, roundLastItem);

    auto colour = textColour != nullptr ? *textColour : Colours::white;

    // Replaces the alpha of a custom text colour as well, giving disabled items 40% opacity.
    if (! isActive)
        colour = colour.withAlpha ((uint8) 0x66);

    g.setColour (colour);
    g.setFont (makeMediumFont (15.0f));

    auto x = area.getX() + 18, y = area.getY() + 2;
    auto w = jmax (0, area.getWidth() - 36), h = jmax (0, area.getHeight() - 4);

    if (isTicked)
    {
        const auto d = jmin (w, 18);
        g.fillEllipse ((float) x + (float) d / 2.0f - 4.0f, (float) y + (float) h / 2.0f - 4.0f, 8.0f, 8.0f);
        x += d;
        w -= d;
        // Takes the dot's 18 px off the right side too, which keeps the text centred in the item.
        // In a 200 px item the text then spans 36 to 164, with its middle at 100.
        w -= jmin (w, 18);
    }

    if (hasSubMenu)
        w -= jmin (w, 16);

    g.drawText (text, x, y, w, h, Justification::centred, true);
}

Font SettingsLookAndFeel::getPopupMenuFont() { return makeMediumFont (15.0f); }

// The base call fills in idealWidth, so the extra 42 px must be added afterwards. The base height
// is replaced by fixed row heights.
void SettingsLookAndFeel::getIdealPopupMenuItemSize (const String& text, bool isSeparator, int standardHeight,
                                                     int& idealWidth, int& idealHeight)
{
    LookAndFeel_V4::getIdealPopupMenuItemSize (text, isSeparator, standardHeight, idealWidth, idealHeight);
    idealHeight = isSeparator ? 10 : 30;

    if (! isSeparator)
        idealWidth += 42;
}

void SettingsLookAndFeel::preparePopupMenuWindow (Component& newWindow)
{
    popupHoverState.attach (newWindow);
}

// A parent found from the target component wins over the one set in the options, which serves as
// the fallback.
Component* SettingsLookAndFeel::getParentComponentForMenuOptions (const PopupMenu::Options& options)
{
    if (auto* parent = findPopupParent (options.getTargetComponent()))
        return parent;

    return options.getParentComponent();
}

int SettingsLookAndFeel::getPopupMenuBorderSize() { return 0; }

void SettingsLookAndFeel::drawComboBox (Graphics& g, int width, int height, bool isButtonDown, int, int, int, int, ComboBox& box)
{
    // Children are included because the text label covers most of the box, and the mouse over the
    // label should still count as hovering.
    const auto hovered = isButtonDown || box.isMouseOver (true);
    const auto c = paletteField.interpolatedWith (paletteButtonHover, getHoverAlpha (box, hovered))
                       .withAlpha (standaloneBodyAlpha (box));
    g.setColour (c);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 12.0f);

    if (box.hasKeyboardFocus (false))
    {
        g.setColour (paletteAccent);
        g.drawRoundedRectangle (0.5f, 0.5f, jmax (0.0f, (float) width - 1.0f), jmax (0.0f, (float) height - 1.0f), 12.0f, 1.4f);
    }

    const auto cx = (float) width - 18.0f, cy = (float) height / 2.0f;
    Path arrow;
    arrow.startNewSubPath (cx - 5.0f, cy - 2.5f);
    arrow.lineTo (cx, cy + 3.0f);
    arrow.lineTo (cx + 5.0f, cy - 2.5f);
    g.setColour (Colours::white.withAlpha (box.isEnabled() ? (uint8) 0xF2 : (uint8) 0x59));
    g.strokePath (arrow, PathStrokeType (1.8f, PathStrokeType::curved, PathStrokeType::rounded));
}

Font SettingsLookAndFeel::getComboBoxFont (ComboBox&) { return makeMediumFont (15.0f); }

// Keeps the label clear of the arrow. In a 200 px wide box the label spans 8 to 172, while the
// arrow from drawComboBox spans 177 to 187.
void SettingsLookAndFeel::positionComboBoxText (ComboBox& box, Label& label)
{
    label.setBounds (8, 1, box.getWidth() - 36, box.getHeight() - 2);
    label.setFont (makeMediumFont (15.0f));
    label.setColour (Label::textColourId, Colours::white);
    label.setJustificationType (Justification::centred);
}

// Builds on the standard options and replaces the parent only when one is found, so otherwise the
// menu opens as the base class set it up.
PopupMenu::Options SettingsLookAndFeel::getOptionsForComboBoxPopupMenu (ComboBox& box, Label& label)
{
    auto options = LookAndFeel_V2::getOptionsForComboBoxPopupMenu (box, label);

    if (auto* parent = findPopupParent (&box))
        options = options.withParentComponent (parent);

    return options;
}

// Draws just the text, over the full bounds. The label's own font, border size and background
// colour have no effect here.
void SettingsLookAndFeel::drawLabel (Graphics& g, Label& label)
{
    g.setColour (label.findColour (Label::textColourId));
    g.setFont (makeMediumFont (15.0f));
    g.drawText (label.getText(), label.getLocalBounds(), label.getJustificationType(), false);
}

Font SettingsLookAndFeel::getLabelFont (Label&) { return makeMediumFont (15.0f); }

void SettingsLookAndFeel::drawLevelMeter (Graphics& g, int width, int height, float level)
{
    // Seven segments with six gaps of 5 px, inside a 1 px margin: a width of 172 gives (170 - 30)
    // / 7 = 20 px per segment.
    const auto bw = (float) (jmax (0, width - 2) - 30) / 7.0f;
    const auto bh = (float) jmax (0, height - 2);
    const auto corner = jmin (bh * 0.4f, bw * 0.45f);
    // Rounds to the nearest segment count, so 0.6 gives 4.2 and lights 4. The last segment, in the
    // peak colour, needs a level of about 0.93.
    const auto lit = roundToInt (jlimit (0.0f, 1.0f, level) * 7.0f);

    for (int i = 0; i < 7; ++i)
    {
        g.setColour (i >= lit ? paletteField : (i == 6 ? paletteMeterPeak : paletteMeterLit));
        g.fillRoundedRectangle (1.0f + (float) i * (bw + 5.0f), 1.0f, bw, bh, corner);
    }
}

} // namespace juce::vyxqor_standalone
