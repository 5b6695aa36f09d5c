/*
 * Pairs the look of the settings panel with the small piece of state its popup menus need. Looks
 * are normally asked to paint and keep nothing between calls, so the highlight fades live in a
 * separate timer object that the look owns. The look tells it about each new menu window and calls
 * it while painting items; it repaints that window until the fades have settled.
 */
#pragma once

#include "StandaloneLooks.h"

#include <map>

namespace vyxStandaloneUi
{
    /** The animated hover highlight of popup-menu items: one 250 ms eased fade per item text,
        cleared for every new menu window. */
    class PopupHoverState : public juce::Timer
    {
    public:
        ~PopupHoverState() override;

        // Call this for a new menu window before its items are drawn. It discards running fades
        // and makes this the window that the timer repaints.
        void attach (juce::Component& popupWindow);
        void drawHoverBackground (juce::Graphics&, juce::Rectangle<int> area, const juce::String& itemText,
                                  bool highlighted, bool roundTop, bool roundBottom);
        void timerCallback() override;

        // Progress of one item's highlight. The zero defaults describe an item at rest, for which
        // the start time has no influence on the result.
        struct Fade
        {
            float current = 0.0f, from = 0.0f, to = 0.0f;
            double startMs = 0.0;
        };

        const std::map<juce::String, Fade>& getItems() const noexcept { return items; }

    private:
        static void update (Fade&, double now);

        // Weak because the menu window is not owned here and may be deleted while a fade is
        // running.
        juce::WeakReference<juce::Component> window;
        std::map<juce::String, Fade> items;
    };
}

namespace juce::vyxqor_standalone
{

/** Everything in the audio settings panel: buttons, channel toggles, combo boxes and their menus,
    labels, the scroll bar and the input level meter. */
class SettingsLookAndFeel : public Vyxalor::presets::VyxGlobalLNF
{
public:
    SettingsLookAndFeel();

    void drawScrollbar (Graphics&, ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override;
    void drawButtonBackground (Graphics&, Button&, const Colour&, bool, bool) override;
    Font getTextButtonFont (TextButton&, int) override;
    void drawButtonText (Graphics&, TextButton&, bool, bool) override;
    void drawToggleButton (Graphics&, ToggleButton&, bool, bool) override;
    void drawTickBox (Graphics&, Component&, float x, float y, float w, float h, bool ticked, bool, bool, bool) override;
    void drawPopupMenuBackground (Graphics&, int width, int height) override;
    void drawPopupMenuItem (Graphics&, const Rectangle<int>& area, bool isSeparator, bool isActive, bool isHighlighted,
                            bool isTicked, bool hasSubMenu, const String& text, const String& shortcutKeyText,
                            const Drawable* icon, const Colour* textColour) override;
    void drawPopupMenuItemWithOptions (Graphics&, const Rectangle<int>& area, bool isHighlighted,
                                       const PopupMenu::Item&, const PopupMenu::Options&) override;
    Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    void preparePopupMenuWindow (Component& newWindow) override;
    Component* getParentComponentForMenuOptions (const PopupMenu::Options&) override;
    int getPopupMenuBorderSize() override;
    void drawComboBox (Graphics&, int width, int height, bool isButtonDown, int, int, int, int, ComboBox&) override;
    Font getComboBoxFont (ComboBox&) override;
    void positionComboBoxText (ComboBox&, Label&) override;
    PopupMenu::Options getOptionsForComboBoxPopupMenu (ComboBox&, Label&) override;
    void drawLabel (Graphics&, Label&) override;
    Font getLabelFont (Label&) override;
    void drawLevelMeter (Graphics&, int width, int height, float level) override;

    // Draws the buttons on behalf of this look. It has its own colours, so a button text colour
    // set on the outer look alone does not reach it.
    ButtonLookAndFeel buttonLookAndFeel;
    vyxStandaloneUi::PopupHoverState popupHoverState;

private:
    // Corner flags for the item being drawn, set for the duration of drawPopupMenuItemWithOptions.
    // A direct call to drawPopupMenuItem finds them false and gets square corners.
    bool roundFirstItem = false, roundLastItem = false;
};

} // namespace juce::vyxqor_standalone
