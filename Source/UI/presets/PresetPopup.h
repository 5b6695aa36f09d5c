#pragma once

#include "UI/dialogs/ModalMessageLabel.h"
#include "UI/menu/PresetUiStyle.h"
#include "UI/menu/SharedMenu.h"

#include <functional>
#include <vector>

namespace Vyxalor::presets
{
    class Controller;

    enum PopupRowType
    {
        header = 0,          // a folder's upper-case name and its folder glyph; folds the group
        preset = 1,
        separator = 2,
        savePreset = 3,
        deleteCurrent = 4,
        selectUserIrs = 5,
        reloadDefaultIrs = 6
    };

    /** One row of the preset list. */
    struct PopupRow
    {
        PopupRowType type = separator;
        juce::String key;     // header: the group key; preset: the preset key
        juce::String text;    // header: the name in upper case; preset: its row text
        bool isCurrent = false;
        bool readOnly = false;
    };

    /** Every row of the list for the controller's current lists: the factory group, the other
        folders, the user group (always), then the divider and the action rows. Names used more
        than once (ignoring case) show their folder. */
    std::vector<PopupRow> buildPresetPopupRows (const Controller& controller);

    /** The preset list shown in a frameless call-out box below the preset bar: groups under
        headers that fold, the presets with the current one ticked, "Save Preset" and "Delete
        Current Preset". Message thread. */
    class PresetPopup : public juce::Component,
                        public juce::ListBoxModel
    {
    public:
        PresetPopup (Controller& controller, const PresetUiStyle& style, std::vector<PopupRow> rows, bool canDeleteCurrent);
        ~PresetPopup() override;

        /** Rescans (the bar shows the result at once), builds the list and launches it in `host`
            right below `barBounds`, as wide as the bar; returns its call-out box. A current preset
            that is no longer listed cannot be deleted. */
        static juce::CallOutBox* open (Controller& controller, juce::Component& host, juce::Rectangle<int> barBounds,
                                       const PresetUiStyle& style);

        void paint (juce::Graphics&) override;
        bool keyPressed (const juce::KeyPress&) override;
        void resized() override;
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent&) override;
        void returnKeyPressed (int lastRowSelected) override;

        /** The visible rows: all rows less the presets of folded groups. */
        void rebuildVisibleRows (bool keepScrollPosition);

        /** Fits the popup and its box to the visible rows, keeping the box's top-left corner. */
        void applyHeightToMatchRows();

        void activateRow (int visibleRow);

        const std::vector<PopupRow>& getVisibleRows() const noexcept { return visibleRows; }
        HoverListBox& getList() noexcept { return list; }

        std::function<void (const juce::String&)> onPick;
        std::function<void()> onSave, onDeleteCurrent, onSelectUserIrs, onReloadDefaultIrs;

        juce::Point<int> pinnedTopLeft;
        bool pinned = false;

    private:
        void closeBox_();

        juce::WeakReference<Controller> controller;
        PresetUiStyle style;
        Vyxalor::ui::ModalMessageLabel warning;
        HoverListBox list;
        std::vector<PopupRow> rows, visibleRows;
        bool canDeleteCurrent = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPopup)
    };
}
