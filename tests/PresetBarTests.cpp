// The preset bar and the preset list: layout, actions on mouse-down, the flash, the button fills,
// the list's rows, folding, the toggle, picking, deleting, and an owner that goes with the list open.
// Snapshots land in <build>/snapshots/dialogs as preset-bar-*.png and preset-list-*.png.

#include "support/DialogTestSupport.h"
#include "support/PresetTestSupport.h"
#include "support/StateTestSupport.h"
#include "support/TestSupport.h"

#include "state/FactoryPresetInstaller.h"
#include "UI/kit/Fonts.h"
#include "UI/presets/PresetBar.h"
#include "UI/presets/PresetController.h"
#include "UI/presets/PresetPopup.h"

static const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new vyxtest::GuiFrameworkEnvironment (true));

namespace
{
    using namespace Vyxalor::presets;

    /** A host with a controller and its bar at the editor's place, over a folder of fixture files. */
    struct BarFixture : ::testing::Test
    {
        // The list is a modal call-out box, which opens only in an editor on screen.
        void SetUp() override
        {
            // GoogleTest still runs TearDown after a skip. The bar and controller are null then,
            // so resetting them does nothing.
            if (! vyxtest::GuiFrameworkEnvironment::hasDisplay())
                GTEST_SKIP() << "needs the private display (package xvfb)";
        }

        // The files go to disk first because the controller's entries are expected to be filled as
        // soon as this returns. The recorder is attached before the bar exists, so dialogs raised
        // through the bar are caught as text.
        void make (const juce::StringArray& files)
        {
            vyxtest::putPresetFiles (root, files);
            controller = std::make_unique<Controller> (provider);
            dialogs = std::make_unique<vyxtest::DialogRecorder> (*controller);
            bar = std::make_unique<PresetBar> (*controller);
            host.addAndMakeVisible (*bar);
            bar->setBounds (272, 88, 448, 40);
        }

        // The bar was built on the controller, so it goes first. A dismissed call-out box is
        // deleted later by the message loop; waiting for the last modal component keeps it out of
        // the next test.
        void TearDown() override
        {
            bar.reset();
            controller.reset();
            vyxtest::runMessageLoopUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
        }

        // The list is the box's first child. Null means that no list is open, so tests that go on
        // to use the result need an open one.
        PresetPopup* popup() const
        {
            auto* box = bar->getPopupBox();
            return box != nullptr && box->getNumChildComponents() > 0 ? dynamic_cast<PresetPopup*> (box->getChildComponent (0)) : nullptr;
        }

        // Needs an open list. The current preset gets a leading star and headers get brackets. Row
        // types not named here also read as "Delete Current Preset", so this suits only lists
        // without the two hook rows.
        juce::StringArray rowTexts() const
        {
            juce::StringArray texts;
            for (const auto& row : popup()->getVisibleRows())
                texts.add (row.type == preset ? (row.isCurrent ? "* " : "") + row.text
                           : row.type == header ? "[" + row.text + "]"
                           : row.type == separator ? juce::String ("---")
                           : row.type == savePreset ? juce::String ("Save Preset") : juce::String ("Delete Current Preset"));
            return texts;
        }

        void press (juce::Button& b)
        {
            // Button declares mouseDown as protected while Component has it public, hence the
            // cast. The call is virtual and still reaches the button's own handler.
            static_cast<juce::Component&> (b).mouseDown (vyxtest::mouseAt (b, { 4.0f, 4.0f }, juce::ModifierKeys::leftButtonModifier));
        }

        // dismiss does not delete the box at once. The SafePointer turns null when the box is
        // really gone, which ends the wait; with no box open it is null from the start.
        void closePopup()
        {
            juce::Component::SafePointer<juce::CallOutBox> box (bar->getPopupBox());
            if (box != nullptr)
                box->dismiss();
            vyxtest::runMessageLoopUntil ([&] { return box == nullptr; });
        }

        // The order of these members matters. The clock comes before the interface parts that read
        // time, the root is built from the temporary folder and the provider from the root. The
        // host precedes the bar, so it outlives it.
        vyxtest::FakeUiClock clock;
        vyxtest::TempFolder temp;
        juce::File root { temp.dir.getChildFile ("Presets") };
        vyxtest::FolderProvider provider { root };
        vyxtest::EditorSizedHost host;
        std::unique_ptr<Controller> controller;
        std::unique_ptr<vyxtest::DialogRecorder> dialogs;
        std::unique_ptr<PresetBar> bar;
    };

    // The separator expected between group and preset name when the same name exists in two
    // groups. It is spelled in UTF-8 bytes, so it does not depend on the encoding of the source.
    const juce::String dot (juce::CharPointer_UTF8 (" \xe2\x80\xa2 "));

    // Chosen for the awkward cases: "Clean" and "clean" differ only in case, and "Preset 10" comes
    // before "Preset 2" here although the list must reverse them. Unfolded this makes 13 rows:
    // three headers, seven presets, a separator and two commands.
    const juce::StringArray standardFiles { "Factory/Default.vyx", "Factory/Clean.vyx", "Factory/Preset 10.vyx",
                                            "Factory/Preset 2.vyx", "Tovik Marlo/Lead.vyx", "User/clean.vyx",
                                            "User/My Tone.vyx" };
}

//==================================================================================================
TEST_F (BarFixture, LayoutInUnitsOfAWidthOver28)
{
    make ({ "Factory/Default.vyx" });

    struct Case { int width; juce::Rectangle<int> add, display, previous, next; };
    // The unit is the width divided by 28, rounded down; the buttons take 2, 22, 2 and 2 units. A
    // width of 448 gives 16, and 450 gives 16 as well, leaving two pixels free at the right. A
    // width of 20 gives 0, so the buttons shrink to nothing without going negative.
    const Case cases[] = {
        { 448, { 0, 0, 32, 40 }, { 32, 0, 352, 40 }, { 384, 0, 32, 40 }, { 416, 0, 32, 40 } },
        { 450, { 0, 0, 32, 40 }, { 32, 0, 352, 40 }, { 384, 0, 32, 40 }, { 416, 0, 32, 40 } },
        { 20,  { 0, 0, 0, 40 },  { 0, 0, 0, 40 },    { 0, 0, 0, 40 },    { 0, 0, 0, 40 } },
    };

    for (const auto& c : cases)
    {
        bar->setSize (c.width, 40);
        EXPECT_EQ (bar->addButton.getBounds(), c.add) << c.width;
        EXPECT_EQ (bar->displayButton.getBounds(), c.display) << c.width;
        EXPECT_EQ (bar->previousButton.getBounds(), c.previous) << c.width;
        EXPECT_EQ (bar->nextButton.getBounds(), c.next) << c.width;
        EXPECT_EQ (bar->flashOverlay.getBounds(), c.display) << c.width;
    }

    for (auto* b : { &bar->addButton, &bar->displayButton, &bar->previousButton, &bar->nextButton })
    {
        EXPECT_TRUE (b->getTriggeredOnMouseDown());
        EXPECT_FALSE (b->getWantsKeyboardFocus());
    }
}

TEST_F (BarFixture, ButtonsActOnMouseDown)
{
    make ({ "Factory/Default.vyx", "Factory/Clean.vyx", "User/Lead.vyx" });
    ASSERT_EQ (controller->entries.size(), 3u);

    press (bar->nextButton);   // no mouse-up: the press alone acts
    // The provider logs each load by its key, group and name without the extension, so the log
    // shows both what was loaded and in what order.
    EXPECT_EQ (provider.loads, juce::StringArray ({ "Factory/Clean" }));
    EXPECT_EQ (bar->displayButton.getButtonText(), "Clean");
    EXPECT_EQ (bar->displayButton.getTooltip(), "Factory/Clean");

    press (bar->previousButton);
    press (bar->previousButton);   // wraps to the last
    EXPECT_EQ (provider.loads, juce::StringArray ({ "Factory/Clean", "Factory/Default", "User/Lead" }));

    press (bar->addButton);
    // The recorder joins a prompt as title, message, suggested text and button. The suggestion is
    // the name of the current preset, here Lead.
    EXPECT_EQ (dialogs->prompts, juce::StringArray ({ "Save Preset | Enter a name for the new preset | Lead | SAVE" }));

    press (bar->displayButton);
    EXPECT_TRUE (bar->isPopupOpen());
    closePopup();

    // A disabled bar does nothing.
    bar->setEnabled (false);
    // The handler is called directly, so JUCE's own filtering of clicks on disabled components
    // does not help. The button itself has to refuse, and the load count stays at 3.
    press (bar->nextButton);
    EXPECT_EQ (provider.loads.size(), 3);
}

TEST_F (BarFixture, FlashRisesInThreeTicksAndFallsInEighteen)
{
    make ({ "Factory/Default.vyx", "Factory/Clean.vyx" });
    auto& flash = bar->flashOverlay;
    EXPECT_FALSE (flash.isVisible());
    bool clicks = true, childClicks = true;
    // Both flags start as true, so the check passes only if the overlay really reports false for
    // each. An overlay that took clicks would cover the display button.
    flash.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks || childClicks);

    controller->loadByName ("Factory/Clean");
    EXPECT_TRUE (flash.isVisible());
    EXPECT_TRUE (flash.isTimerRunning());
    EXPECT_EQ (flash.getAlpha(), 0.0f);
    EXPECT_EQ (flash.getBounds(), bar->displayButton.getBounds());

    std::vector<float> alphas;
    // The limit of 30 ends the loop even if the overlay stays visible; the size check below then
    // fails instead of the test hanging.
    for (int tick = 0; tick < 30 && flash.isVisible(); ++tick)
    {
        // The ticks are made by hand and the message loop does not run, so the real timer adds
        // none.
        flash.timerCallback();
        alphas.push_back (flash.getAlpha());
    }

    // Three rising and 18 falling ticks. The first reaches a third of the 0.4 peak and the third
    // the peak itself. Index 11 is nine ticks into the fall, so half is left, and the last is
    // exactly 0. The tolerances allow for JUCE storing alpha in 8 bits.
    ASSERT_EQ (alphas.size(), 21u);
    EXPECT_NEAR (alphas[0], 0.4f / 3.0f, 0.01f);
    EXPECT_NEAR (alphas[2], 0.4f, 0.005f);
    EXPECT_NEAR (alphas[11], 0.4f * 0.5f, 0.01f);
    EXPECT_EQ (alphas.back(), 0.0f);
    EXPECT_FALSE (flash.isTimerRunning());

    // A new flash mid-way starts again from nothing, rising.
    controller->loadByName ("Factory/Default");
    // Five ticks go past the peak and two steps into the fall, so a restart differs clearly from
    // carrying on.
    for (int tick = 0; tick < 5; ++tick)
        flash.timerCallback();
    controller->loadByName ("Factory/Clean");
    EXPECT_EQ (flash.getAlpha(), 0.0f);
    EXPECT_EQ (flash.phase, 0);

    // A failed load does not flash.
    flash.setVisible (false);
    // The overlay was hidden by hand first, because the flash before this one is still under way
    // and would pass for a new one.
    provider.failingLoads.add ("Factory/Default");
    controller->loadByName ("Factory/Default");
    EXPECT_FALSE (flash.isVisible());
}

TEST_F (BarFixture, ButtonFillsAndFittedText)
{
    make ({ "Factory/Default.vyx" });
    auto& b = bar->previousButton;

    // Sets the hover level and the button state by hand, paints, and reads the fill near the top
    // edge. No mouse or running fade is involved, so each fill can be checked alone.
    const auto fillAt = [&] (double hover, bool down)
    {
        b.getProperties().set ("hoverAlpha", hover);
        b.setState (down ? juce::Button::buttonDown : juce::Button::buttonNormal);
        return vyxtest::renderComponent (b).getPixelAt (16, 3);
    };

    EXPECT_EQ (fillAt (0.0, false), juce::Colour (0xFF383838));
    EXPECT_EQ (fillAt (1.0, false), juce::Colour (0xFF4C4C4C));
    EXPECT_EQ (fillAt (0.0, true), juce::Colour (0xFF545454));

    // While a list is open a repainted button latches and its fader eases up to full.
    presetPopupOpen.store (true);
    // The shared flag alone stands in for an open list. The hover level is set back to 0 before
    // the second paint, so reaching 1 afterwards is the fader's doing.
    fillAt (0.0, false);
    b.getProperties().set ("hoverAlpha", 0.0);
    vyxtest::renderComponent (b);
    EXPECT_TRUE (b.latched);
    EXPECT_TRUE (vyxtest::runMessageLoopUntil ([&] { return (double) b.getProperties()["hoverAlpha"] >= 1.0; }));

    // Once the list has gone, the next paint lets it ease back.
    presetPopupOpen.store (false);
    // The latch is let go in painting, so without this render the button would have no occasion to
    // notice that the flag has changed.
    vyxtest::renderComponent (b);
    EXPECT_TRUE (vyxtest::runMessageLoopUntil ([&] { return (double) b.getProperties()["hoverAlpha"] <= 0.0; }));
    EXPECT_FALSE (b.latched);

    // A disabled button never shows the press.
    bar->setEnabled (false);
    EXPECT_EQ (fillAt (0.0, true), juce::Colour (0xFF383838));

    const auto font = makeMediumFont (21.0f);
    EXPECT_EQ (PresetButton::fitText (font, "Clean", 352.0f), "Clean");
    const auto cut = PresetButton::fitText (font, "A preset name far too long for the display button of the bar", 352.0f);
    EXPECT_TRUE (cut.endsWith ("...")) << cut;
    // The full text has 60 characters, so the result must be shorter even with its three dots
    // counted.
    EXPECT_LT (cut.length(), 60);
    // Four pixels hold hardly anything, yet the dots are still returned instead of an empty text.
    EXPECT_EQ (PresetButton::fitText (font, "Lead", 4.0f), "...");
}

//==================================================================================================
TEST_F (BarFixture, ListRowsGroupsAndTexts)
{
    make (standardFiles);
    controller->loadByName ("User/My Tone");

    const auto rows = buildPresetPopupRows (*controller);
    juce::StringArray texts;
    // The row type is printed as its number, so this also pins the order of the enum: header 0,
    // preset 1, separator 2, save 3, delete 4.
    for (const auto& r : rows)
        texts.add (juce::String ((int) r.type) + " " + r.key + " | " + r.text + (r.isCurrent ? " *" : ""));

    // Default leads its group, and Preset 2 comes before Preset 10 because numbers are compared by
    // value. Clean and clean count as the same name, so each one shows its group in front.
    EXPECT_EQ (texts, juce::StringArray (std::initializer_list<juce::String> {
        "0 Factory | FACTORY",
        "1 Factory/Default | Default",
        "1 Factory/Clean | Factory" + dot + "Clean",
        "1 Factory/Preset 2 | Preset 2",
        "1 Factory/Preset 10 | Preset 10",
        "0 Tovik Marlo | TOVIK MARLO",
        "1 Tovik Marlo/Lead | Lead",
        "0 User | USER",
        "1 User/My Tone | My Tone *",
        "1 User/clean | User" + dot + "clean",
        "2  | ", "3  | ", "4  | " }));

    // The hooks do nothing. Their being set is what adds the two extra rows at the end.
    controller->selectUserIrsHook = [] {};
    controller->reloadDefaultIrsHook = [] {};
    const auto withHooks = buildPresetPopupRows (*controller);
    EXPECT_EQ (withHooks[withHooks.size() - 2].type, selectUserIrs);
    EXPECT_EQ (withHooks.back().type, reloadDefaultIrs);
}

TEST_F (BarFixture, NoPresetFilesGiveSixRows)
{
    make ({});
    bar->showPopup();
    ASSERT_NE (popup(), nullptr);
    // Factory/Default is listed and current even with no file behind it, and both groups keep
    // their headers while empty.
    EXPECT_EQ (rowTexts(), juce::StringArray ({ "[FACTORY]", "* Default", "[USER]", "---", "Save Preset", "Delete Current Preset" }));
    // Each row is 28 high, and the 8 is a margin of 4 above and 4 below the list.
    EXPECT_EQ (popup()->getHeight(), 6 * 28 + 8);

    // The read-only current preset: the delete row only closes the list.
    popup()->activateRow (5);
    closePopup();
    EXPECT_TRUE (dialogs->questions.isEmpty());
    EXPECT_TRUE (dialogs->messages.isEmpty());
}

TEST_F (BarFixture, OpensBelowTheBarAndToggles)
{
    make (standardFiles);
    int opened = 0, closed = 0;
    controller->popupOpenedHook = [&] { ++opened; };
    controller->popupClosedHook = [&] { ++closed; };

    clock.set (0x90000000u);   // the counter's upper half, where the reopen guard once held the list shut
    bar->showPopup();
    auto* box = bar->getPopupBox();
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (presetPopupOpen.load());
    EXPECT_EQ (opened, 1);
    EXPECT_EQ (box->getParentComponent(), &host);
    // The bar ends at 88 + 40 = 128 and the list starts 6 below it, as wide as the bar. Thirteen
    // rows make 13 * 28 + 8 = 372.
    EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (272, 134, 448, 13 * 28 + 8));
    // Work queued while the box opened could still move it, so the position is checked again once
    // the queue is empty.
    vyxtest::drainMessages();
    EXPECT_EQ (box->getPosition(), juce::Point<int> (272, 134));
    EXPECT_EQ (popup()->getList().getSelectedRow(), 1);   // the current preset

    // The toggle closes it; within the reopen delay a further toggle does nothing.
    juce::Component::SafePointer<juce::CallOutBox> safe (box);
    bar->showPopup();
    // The hook has already run when the toggle returns, although the box itself is deleted only
    // later.
    EXPECT_EQ (closed, 1);
    vyxtest::runMessageLoopUntil ([&] { return safe == nullptr; });
    EXPECT_FALSE (presetPopupOpen.load());

    // The reopen delay is 220: after 219 a toggle is still ignored, and one more lets it through.
    // The fake clock does not move while the message loop runs, so the limit can be hit exactly.
    clock.advance (219);
    bar->showPopup();
    EXPECT_FALSE (bar->isPopupOpen());
    clock.advance (1);
    bar->showPopup();
    EXPECT_TRUE (bar->isPopupOpen());
    EXPECT_EQ (opened, 2);

    // Closed any other way, the bar's timer notices and runs the hook once.
    closePopup();
    EXPECT_TRUE (vyxtest::runMessageLoopUntil ([&] { return closed == 2; }));
    // Further messages are let through to show that the timer does not report the same closing
    // twice.
    vyxtest::drainMessages();
    EXPECT_EQ (closed, 2);
}

TEST_F (BarFixture, FoldingKeepsTheCornerAndSurvivesReopening)
{
    make (standardFiles);
    bar->showPopup();
    auto* box = bar->getPopupBox();
    vyxtest::drainMessages();
    const auto corner = box->getPosition();

    popup()->activateRow (0);   // the factory header
    EXPECT_EQ (rowTexts(), juce::StringArray (std::initializer_list<juce::String> { "[FACTORY]", "[TOVIK MARLO]", "Lead", "[USER]", "My Tone",
                                                "User" + dot + "clean", "---", "Save Preset", "Delete Current Preset" }));
    // Folding hides the four factory presets, which leaves 9 of 13 rows and a height of 260.
    EXPECT_EQ (popup()->getHeight(), 9 * 28 + 8);
    EXPECT_EQ (box->getHeight(), 9 * 28 + 8);
    EXPECT_EQ (box->getPosition(), corner);
    vyxtest::drainMessages();
    EXPECT_EQ (box->getPosition(), corner);
    // The current preset is Factory/Default, now inside the folded group, so there is no row left
    // to select.
    EXPECT_EQ (popup()->getList().getNumSelectedRows(), 0);
    // The fold state belongs to the controller, not the list, which is why it is still there when
    // a new list opens below.
    EXPECT_FALSE (controller->groupExpanded["Factory"]);
    EXPECT_TRUE (box->isCurrentlyModal());

    closePopup();
    // Well past the reopen delay of 220, so the next call opens the list.
    clock.advance (1000);
    bar->showPopup();
    EXPECT_EQ (rowTexts()[0], "[FACTORY]");
    EXPECT_EQ (rowTexts()[1], "[TOVIK MARLO]");
    EXPECT_EQ (popup()->getList().getNumSelectedRows(), 0);   // the current preset is folded away

    popup()->activateRow (0);
    EXPECT_EQ (popup()->getVisibleRows().size(), 13u);
}

TEST_F (BarFixture, ALongListScrollsWithTheCurrentPresetSecond)
{
    juce::StringArray files { "Factory/Default.vyx" };
    for (int i = 1; i <= 38; ++i)
        files.add ("User/Preset " + juce::String (i) + ".vyx");
    make (files);
    controller->loadByName ("User/Preset 20");

    bar->showPopup();
    ASSERT_NE (popup(), nullptr);
    // All 44 rows, two headers, 39 presets and three more at the end, would need 1240 pixels. The
    // list stops at 15 rows, 428 high, and scrolls.
    EXPECT_EQ (popup()->getHeight(), 15 * 28 + 8);
    auto& list = popup()->getList();
    const int current = 3 + 19;   // two headers and Default come first
    EXPECT_EQ (list.getSelectedRow(), current);
    // The point at y = 33 falls in the second visible row, which covers 28 to 55. With the current
    // preset there, at row 22, row 21 is the topmost and gives a line of context above.
    EXPECT_EQ (list.getRowContainingPosition (10, 28 + 5), current);
}

TEST_F (BarFixture, PickKeysAndDelete)
{
    make (standardFiles);

    // A click on a preset loads it and closes the list.
    bar->showPopup();
    juce::Component::SafePointer<juce::CallOutBox> box (bar->getPopupBox());
    auto* list = &popup()->getList();
    // Row 3 is Preset 2: the header, Default and Clean come before it. Calling the model directly
    // spares the test from aiming at a pixel.
    list->getModel()->listBoxItemClicked (3, vyxtest::mouseAt (*list, { 10.0f, 10.0f }, 0));
    EXPECT_EQ (provider.loads.joinIntoString (","), "Factory/Preset 2");
    vyxtest::runMessageLoopUntil ([&] { return box == nullptr; });
    EXPECT_EQ (box, nullptr);

    // Keys: the arrows move the selection, Return loads it, Escape closes; Shift+Escape goes to the list.
    clock.advance (1000);
    bar->showPopup();
    box = bar->getPopupBox();
    EXPECT_EQ (popup()->getList().getSelectedRow(), 3);
    // The selection starts on the current preset at row 3, so one step down leads to row 4, Preset
    // 10.
    EXPECT_TRUE (popup()->keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_TRUE (popup()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (provider.loads[1], "Factory/Preset 10");
    vyxtest::runMessageLoopUntil ([&] { return box == nullptr; });

    bar->showPopup();
    box = bar->getPopupBox();
    popup()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0));
    // Closing would happen through the message queue, so the queue is emptied before checking that
    // the box is still there.
    vyxtest::drainMessages();
    EXPECT_NE (box, nullptr);
    popup()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    vyxtest::runMessageLoopUntil ([&] { return box == nullptr; });
    EXPECT_EQ (box, nullptr);

    // "Delete Current Preset" on a user preset asks, deletes and falls back to the default.
    controller->loadByName ("User/My Tone");
    clock.advance (1000);
    bar->showPopup();
    box = bar->getPopupBox();
    // A reference into the list's own data. It is used only before the row is activated, because
    // the list is deleted afterwards.
    const auto& rows = popup()->getVisibleRows();
    const int deleteRow = (int) rows.size() - 1;
    ASSERT_EQ (rows[(size_t) deleteRow].type, deleteCurrent);
    popup()->activateRow (deleteRow);
    vyxtest::runMessageLoopUntil ([&] { return box == nullptr; });
    ASSERT_EQ (dialogs->questions.size(), 1);
    EXPECT_EQ (dialogs->questions[0], "Delete Preset | Are you sure you want to permanently delete\n\"My Tone\"? | DELETE | CANCEL");
    // Up to this point the question has only been recorded and the file is untouched. The
    // confirmation carries out the deletion and the fallback to the default.
    dialogs->confirm();
    EXPECT_FALSE (root.getChildFile ("User/My Tone.vyx").exists());
    EXPECT_EQ (controller->currentKey, "Factory/Default");
    EXPECT_EQ (provider.loads[provider.loads.size() - 1], "Factory/Default");

    // "Save Preset" starts the new-preset flow.
    bar->showPopup();
    box = bar->getPopupBox();
    // With no hooks set the last two rows are save and delete, so size - 2 is "Save Preset".
    popup()->activateRow ((int) popup()->getVisibleRows().size() - 2);
    EXPECT_EQ (dialogs->prompts.size(), 1);
    vyxtest::runMessageLoopUntil ([&] { return box == nullptr; });
}

TEST_F (BarFixture, AVanishedCurrentPresetShowsModifiedAndCannotBeDeleted)
{
    make ({ "Factory/Default.vyx", "User/Probe One.vyx", "User/Other.vyx" });
    controller->loadByName ("User/Probe One");
    ASSERT_EQ (bar->displayButton.getButtonText(), "Probe One");

    // The file goes behind the program's back; opening the list rescans.
    ASSERT_TRUE (root.getChildFile ("User/Probe One.vyx").deleteFile());
    bar->showPopup();
    ASSERT_NE (popup(), nullptr);
    // The star after the name marks the preset as modified: its settings are still loaded, but no
    // file matches them any more.
    EXPECT_EQ (bar->displayButton.getButtonText(), "Probe One *");
    // In rowTexts a star before the name marks the current row, so finding none means that no
    // listed preset is taken for the lost one.
    EXPECT_FALSE (rowTexts().joinIntoString ("|").contains ("* ")) << "no row is ticked";

    const int deleteRow = (int) popup()->getVisibleRows().size() - 1;
    ASSERT_EQ (popup()->getVisibleRows()[(size_t) deleteRow].type, deleteCurrent);
    juce::Component::SafePointer<juce::CallOutBox> box (bar->getPopupBox());
    popup()->activateRow (deleteRow);
    vyxtest::runMessageLoopUntil ([&] { return box == nullptr; });
    EXPECT_EQ (box, nullptr);
    EXPECT_TRUE (dialogs->questions.isEmpty()) << "nothing to delete";
    EXPECT_TRUE (dialogs->messages.isEmpty());

    // A listed user preset can be deleted again.
    controller->loadByName ("User/Other");
    // The clock has stood still since the list closed, so it is moved past the reopen delay before
    // the next opening.
    clock.advance (1000);
    bar->showPopup();
    ASSERT_NE (popup(), nullptr);
    popup()->activateRow ((int) popup()->getVisibleRows().size() - 1);
    EXPECT_EQ (dialogs->questions.size(), 1);
}

TEST_F (BarFixture, TheWarningTakesAtMostHalfTheList)
{
    make (standardFiles);
    // Set before the list opens, so the list is built with the warning in it.
    vyxstate::factoryPresetInstallFailed.store (true);
    bar->showPopup();
    auto* p = popup();
    ASSERT_NE (p, nullptr);
    // The total stays at 372, the height without a warning. The warning takes its room from the
    // list, which starts lower and scrolls; at most half of the inner 364 pixels, 182, may go to
    // it.
    EXPECT_EQ (p->getHeight(), 13 * 28 + 8);
    const auto& list = p->getList();
    EXPECT_GT (list.getY(), 4);
    EXPECT_LE (list.getY() - 4, (p->getHeight() - 8) / 2);
    EXPECT_EQ (list.getBottom(), p->getHeight() - 4);
    // The flag is global to the process, so it is put back for the tests that follow.
    vyxstate::factoryPresetInstallFailed.store (false);
}

TEST_F (BarFixture, TheBarGoingWithTheListOpenClosesIt)
{
    make (standardFiles);
    bar->showPopup();
    juce::Component::SafePointer<juce::CallOutBox> box (bar->getPopupBox());
    auto* p = popup();
    bool picked = false;
    // Replaces the bar's own handler, so a pick wrongly triggered by the closing would show up in
    // the local flag.
    p->onPick = [&picked] (const juce::String&) { picked = true; };

    // The box still exists while the bar and then the controller are destroyed, and goes only when
    // the message loop runs. Its closing must therefore not reach back into either of them.
    bar.reset();
    controller.reset();
    vyxtest::runMessageLoopUntil ([&] { return box == nullptr; });
    EXPECT_EQ (box, nullptr);
    EXPECT_FALSE (picked);
    EXPECT_FALSE (presetPopupOpen.load());
}

//==================================================================================================
TEST_F (BarFixture, Snapshots)
{
    make (standardFiles);
    controller->loadByName ("Factory/Clean");
    // The flag is set directly, without changing a sound setting, so the display has to be told to
    // refresh its text.
    controller->modified = true;
    controller->updateDisplay_();

    for (float scale : { 1.0f, 2.0f })
    {
        const auto image = vyxtest::renderComponentOver (*bar, juce::Colour (0xFF2A2A30), scale);
        EXPECT_TRUE (vyxtest::writePng (image, vyxtest::dialogSnapshotFile ("preset-bar", scale)));
        // The point (200, 4) lies in the display button above the text, so it shows the plain
        // fill.
        EXPECT_TRUE (vyxtest::pixelIs (image, juce::roundToInt (200 * scale), juce::roundToInt (4 * scale), juce::Colour (0xFF383838)));
        // The display text in its light colour somewhere in the middle of the display.
        EXPECT_TRUE (vyxtest::areaContains (image, (juce::Rectangle<float> (120, 10, 200, 20) * scale).toNearestInt(), juce::Colour (0xFFF2F0E9), 40));
    }

    bar->showPopup();
    auto* p = popup();
    ASSERT_NE (p, nullptr);
    auto& list = p->getList();
    // Row 3 covers y 84 to 111 in the list, so y = 94 hovers it. The current preset Clean is row
    // 2, which puts the two highlights on neighbouring rows.
    list.mouseMove (vyxtest::mouseAt (list, { 30.0f, 3 * 28 + 10.0f }, 0));

    for (float scale : { 1.0f, 2.0f })
    {
        const auto image = vyxtest::renderComponentOver (*p, juce::Colour (0xFF2A2A30), scale);
        EXPECT_TRUE (vyxtest::writePng (image, vyxtest::dialogSnapshotFile ("preset-list", scale)));
        // The current row's dark fill and the hovered row's light one.
        EXPECT_TRUE (vyxtest::areaContains (image, (juce::Rectangle<float> (60, 4 + 2 * 28 + 8, 100, 12) * scale).toNearestInt(), juce::Colour (0xFF1C1C1C), 3));
        EXPECT_TRUE (vyxtest::areaContains (image, (juce::Rectangle<float> (200, 4 + 3 * 28 + 8, 100, 12) * scale).toNearestInt(),
                                            juce::Colour (0xFF8E8E8E).withAlpha ((juce::uint8) 0xD9), 40));
    }
}

// The name literal is split after some escapes because a hex escape swallows every hex digit that
// follows: the b of "berdrive" and the a of "and" would otherwise become part of the byte before
// them. The pictures are only written here, not probed, so missing glyphs have to be spotted by
// eye.
TEST_F (BarFixture, NamesInScriptsTheEmbeddedFontsLackSnapshots)
{
    // The CJK characters and the note come from a system font; the snapshots show whether they do.
    const juce::String name (juce::CharPointer_UTF8 ("\xc3\x9c" "berdrive \xc3\x91" "and\xc3\xba \xe6\x97\xa5\xe6\x9c\xac \xe2\x99\xab"));
    make ({ "Factory/Default.vyx", "User/" + name + ".vyx" });
    controller->loadByName ("User/" + name);
    // The name has passed through a file name on disk and back. Unless it returned unchanged, the
    // pictures would show some other preset.
    ASSERT_EQ (controller->currentKey, "User/" + name);

    for (float scale : { 1.0f, 2.0f })
        EXPECT_TRUE (vyxtest::writePng (vyxtest::renderComponentOver (*bar, juce::Colour (0xFF2A2A30), scale),
                                        vyxtest::dialogSnapshotFile ("preset-bar-cjk", scale)));

    bar->showPopup();
    auto* p = popup();
    ASSERT_NE (p, nullptr);
    for (float scale : { 1.0f, 2.0f })
        EXPECT_TRUE (vyxtest::writePng (vyxtest::renderComponentOver (*p, juce::Colour (0xFF2A2A30), scale),
                                        vyxtest::dialogSnapshotFile ("preset-list-cjk", scale)));
}
