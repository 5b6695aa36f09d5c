#pragma once

#include "PresetUiStyle.h"
#include "UI/dialogs/ShadowedCard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace Vyxalor::presets
{
    /** One row of a shared menu. */
    struct SharedMenuItem
    {
        juce::String label;             // empty for a separator
        bool current = false;           // filled background and a check mark
        bool separator = false;         // a divider line; cannot be clicked
        bool enabled = true;            // disabled rows are dimmed and cannot be clicked
        std::function<void()> action;   // run when the row is clicked; may be empty
    };

    /** One menu. The preset list and the cabinet selector both describe their menus with this:
        the card, current-row, hover and separator colours, the row height and the visible-row
        limit come from `style`. */
    struct SharedMenuSpec
    {
        juce::Component* parent = nullptr;      // the call-out box is placed in this component
        juce::Rectangle<int> targetArea;        // in parent coordinates; its width is the requested menu width
        PresetUiStyle style;
        std::vector<SharedMenuItem> items;
        int rowHeightOverride = 0;              // used instead of style.rowHeight when at least 1
        int scrollRow = 0;                      // row brought into view on opening; 0 or below = none
        int minWidth = 220;                     // the menu is never narrower
        std::function<void()> onDismissed;      // run when the menu goes, whatever closed it; may be empty
    };

    /** The card of a menu or list in the base colour `base`: two shadows, a gradient body from `base`
        brightened to darkened, a faint outline, corner radius 12. */
    CardStyle menuCardStyle (juce::Colour base);

    /** Row height the menu uses: the override when at least 1, else the style's, never below 1. */
    int sharedMenuRowHeight (const SharedMenuSpec& spec);

    /** The popup's size: max(target width, minWidth) wide; rows up to the visible limit, plus 8. */
    juce::Rectangle<int> sharedMenuSize (const SharedMenuSpec& spec);

    /** Opens the menu in a frameless call-out box, closing any other shared menu first. Message thread. */
    void showSharedMenu (SharedMenuSpec spec);

    /** Closes the open shared menu, if any. Callable from any thread; off the message thread the
        close happens shortly after on it, and only if no newer menu has opened meanwhile. */
    void dismissActiveSharedMenu();

    /** Closes that box, if it still exists, and clears the reference. Callable from any thread. */
    void dismissCalloutSafely (juce::Component::SafePointer<juce::CallOutBox>& box);

    /** The call-out box of the open shared menu, or null. Message thread. */
    juce::CallOutBox* getActiveSharedMenu();

    /** Strokes the check mark in the bw x bh box whose top-left corner is (12, 6). */
    void drawCheckMark (juce::Graphics& g, float bw, float bh);

    /** The call-out look that draws no frame, so the content paints the whole card. One per process. */
    juce::LookAndFeel& transparentCalloutLookAndFeel();

    /** A list box that knows which row is under the mouse. */
    class HoverListBox : public juce::ListBox
    {
    public:
        HoverListBox (const juce::String& name, juce::ListBoxModel* model);
        ~HoverListBox() override;

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void resized() override;

        /** The row under the mouse, or -1. */
        int getHoveredRow() const noexcept { return hoveredRow; }

    private:
        void trackRowAt (juce::Point<int> positionInList);
        void repaintRowStrip (int row);

        int hoveredRow = -1;
        bool listeningToRows = false;
        juce::Component::SafePointer<juce::Component> rowHolder;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HoverListBox)
    };
}
