// The shared call-out menu: sizing, the initial row, one menu at a time, row clicks, hover
// tracking, and closing safely from another thread or when the owner goes.

#include "support/DialogTestSupport.h"

#include "UI/menu/SharedMenu.h"

#include <thread>

// Opens the shared call-out menu over a test host component and checks its size, rows, clicks,
// hover and closing. Each test builds a spec with menuOf, and all but the sizing test show it and
// reach the live list through the active box, popupOf and listOf. Closing completes on the message
// loop, so tests keep SafePointers to boxes and pump messages until those turn null. The active
// menu is shared by the whole process, so each test has to leave none open for the next. The
// environment is registered during static initialisation, before the tests run; GoogleTest takes
// ownership of it.
static const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new vyxtest::GuiFrameworkEnvironment (true));

namespace
{
    using namespace Vyxalor::presets;

    using Owner = vyxtest::EditorSizedHost;

    // The parent may be null when the spec is only measured, as in Sizing. Each row is enabled,
    // neither current nor a separator, and has no action; tests that need other rows replace the
    // items.
    SharedMenuSpec menuOf (juce::Component* parent, int rows, int targetWidth = 180)
    {
        SharedMenuSpec spec;
        spec.parent = parent;
        spec.targetArea = { 300, 100, targetWidth, 30 };
        for (int i = 0; i < rows; ++i)
            spec.items.push_back ({ "Cabinet " + juce::String (i + 1), false, false, true, {} });
        return spec;
    }

    // The box's content is its first child. Returns null for a null box or one without content, so
    // listOf can pass on whatever it was given.
    juce::Component* popupOf (juce::CallOutBox* box)
    {
        return box != nullptr && box->getNumChildComponents() > 0 ? box->getChildComponent (0) : nullptr;
    }

    // Finds the list by component name and then by type, so a renamed list gives null just as a
    // closed menu does.
    HoverListBox* listOf (juce::CallOutBox* box)
    {
        if (auto* popup = popupOf (box))
            for (auto* c : popup->getChildren())
                if (c->getName() == "SharedMenuList")
                    return dynamic_cast<HoverListBox*> (c);
        return nullptr;
    }

    // The point is in c's own coordinates, because c is both the event component and the
    // originator. No button or modifier is held, and it counts as a single click without a drag.
    juce::MouseEvent eventAt (juce::Component& c, juce::Point<float> p)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 &c, &c, now, p, now, 1, false };
    }

    // Calls the list's model directly instead of going through mouse handling, so a test can pass
    // rows no pointer could hit, such as -1 or one past the end. The menu must be open: the list
    // is used without a null check.
    void clickRow (juce::CallOutBox* box, int row)
    {
        auto* list = listOf (box);
        list->getModel()->listBoxItemClicked (row, eventAt (*list, { 10.0f, 10.0f }));
    }

    // Dismissing only starts the close. The wait for the modal count to reach zero lets the box
    // and its callbacks finish before the next case or the end of the test, while the owner and
    // captured counters still exist.
    void closeEverything()
    {
        dismissActiveSharedMenu();
        vyxtest::runMessageLoopUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
    }
}

TEST (SharedMenu, Sizing)
{
    struct Case { const char* name; int rows, targetWidth, rowOverride, minWidth; int width, height; };
    // Width is the larger of the target's width and the minimum. Height is 28 a row for at most 15
    // rows, plus 8 for the margins: 4 rows give 120, while 15 and 40 both give 428. An override of
    // 20 gives 88, but -3 falls back to 28.
    const Case cases[] = {
        { "four rows", 4, 180, 0, 220, 220, 4 * 28 + 8 },
        { "forty rows scroll", 40, 180, 0, 220, 220, 15 * 28 + 8 },
        { "fifteen rows", 15, 180, 0, 220, 220, 15 * 28 + 8 },
        { "wide target", 4, 300, 0, 220, 300, 120 },
        { "row height override", 4, 180, 20, 220, 220, 4 * 20 + 8 },
        { "override below 1", 4, 180, -3, 220, 220, 120 },
        { "larger minimum width", 4, 180, 0, 260, 260, 120 },
        { "empty", 0, 180, 0, 220, 220, 8 },
    };

    for (const auto& c : cases)
    {
        auto spec = menuOf (nullptr, c.rows, c.targetWidth);
        spec.rowHeightOverride = c.rowOverride;
        spec.minWidth = c.minWidth;
        EXPECT_EQ (sharedMenuSize (spec), juce::Rectangle<int> (0, 0, c.width, c.height)) << c.name;
    }
}

TEST (SharedMenu, OpensWithItsListSizedAndTheInitialRowInView)
{
    Owner owner;

    // expectedTopAtLeast works as a flag: 1 means the list must have scrolled, 0 means row 0 must
    // still be at the top. Row 99 of 40 is held to row 39; fully scrolled, the 15 visible rows are
    // 25 to 39. The short menu shows all its rows, so asking for row 3 moves nothing.
    struct Case { const char* name; int rows, scrollRow; int expectedTopAtLeast, expectedVisibleRow; };
    const Case cases[] = {
        { "row 30 of 40", 40, 30, 1, 30 },
        { "beyond the last row", 40, 99, 1, 39 },
        { "row 0 leaves the top", 40, 0, 0, 0 },
        { "negative", 40, -4, 0, 0 },
        { "short menu", 4, 3, 0, 3 },
    };

    for (const auto& c : cases)
    {
        auto spec = menuOf (&owner, c.rows);
        spec.scrollRow = c.scrollRow;
        showSharedMenu (spec);

        auto* box = getActiveSharedMenu();
        ASSERT_NE (box, nullptr) << c.name;
        EXPECT_EQ (box->getParentComponent(), &owner) << c.name;
        auto* popup = popupOf (box);
        ASSERT_NE (popup, nullptr);
        EXPECT_EQ (popup->getLocalBounds(), sharedMenuSize (spec)) << c.name;

        auto* list = listOf (box);
        ASSERT_NE (list, nullptr);
        // The 4 pixels on each side are the 8 that sharedMenuSize adds to the rows' height, so the
        // list holds a whole number of rows.
        EXPECT_EQ (list->getBounds(), popup->getLocalBounds().reduced (4)) << c.name;
        EXPECT_EQ (list->getRowHeight(), 28);
        EXPECT_EQ (list->findColour (juce::ListBox::backgroundColourId), juce::Colours::transparentBlack);

        const int firstVisible = list->getRowContainingPosition (10, 1);
        // Two pixels above the bottom edge still falls inside the last visible row: with 4 rows
        // the list is 112 high, and y 110 is row 3.
        const int lastVisible = list->getRowContainingPosition (10, list->getHeight() - 2);
        EXPECT_GE (firstVisible, c.expectedTopAtLeast > 0 ? 1 : 0) << c.name;
        if (c.expectedTopAtLeast == 0)
        {
            EXPECT_EQ (firstVisible, 0) << c.name;
        }
        EXPECT_TRUE (firstVisible <= c.expectedVisibleRow && c.expectedVisibleRow <= lastVisible) << c.name << ": " << firstVisible << ".." << lastVisible;

        closeEverything();
        EXPECT_EQ (getActiveSharedMenu(), nullptr);
    }
}

TEST (SharedMenu, OneMenuAtATime)
{
    Owner owner;
    int firstDismissed = 0, secondDismissed = 0;

    auto first = menuOf (&owner, 3);
    first.onDismissed = [&] { ++firstDismissed; };
    showSharedMenu (first);
    // A SafePointer turns null when the box is deleted, so the test can wait for the first box to
    // go without touching freed memory.
    juce::Component::SafePointer<juce::CallOutBox> firstBox (getActiveSharedMenu());

    auto second = menuOf (&owner, 5);
    second.onDismissed = [&] { ++secondDismissed; };
    showSharedMenu (second);
    auto* secondBox = getActiveSharedMenu();
    EXPECT_NE (secondBox, firstBox.getComponent());

    vyxtest::runMessageLoopUntil ([&] { return firstBox == nullptr; });
    EXPECT_EQ (firstBox, nullptr);
    EXPECT_EQ (firstDismissed, 1);
    EXPECT_EQ (secondDismissed, 0);
    // The first box finishes closing after the second has opened, and that late cleanup must not
    // clear the record of the active menu.
    EXPECT_EQ (getActiveSharedMenu(), secondBox);

    closeEverything();
    EXPECT_EQ (secondDismissed, 1);

    // Nothing open: nothing happens.
    dismissActiveSharedMenu();
    EXPECT_EQ (getActiveSharedMenu(), nullptr);
}

TEST (SharedMenu, RowClicks)
{
    Owner owner;
    std::vector<int> ran;
    int dismissed = 0;

    auto spec = menuOf (&owner, 0);
    spec.items = {
        { "Factory", true, false, true, [&] { ran.push_back (0); } },
        { {}, false, true, true, [&] { ran.push_back (1); } },
        { "Disabled", false, false, false, [&] { ran.push_back (2); } },
        { "User IR", false, false, true, [&] { ran.push_back (3); } },
        { "No action", false, false, true, {} },
    };
    spec.onDismissed = [&] { ++dismissed; };
    showSharedMenu (spec);
    juce::Component::SafePointer<juce::CallOutBox> box (getActiveSharedMenu());

    // A separator, a disabled row, and the indices just outside the five items: none may run an
    // action or close the menu.
    for (int row : { 1, 2, -1, 5 })
        clickRow (box, row);

    EXPECT_TRUE (ran.empty());
    EXPECT_TRUE (box->isCurrentlyModal());

    clickRow (box, 3);
    // Checked before any messages are pumped, so the action must run within the click itself; only
    // the box's removal comes later.
    EXPECT_EQ (ran, std::vector<int> { 3 });
    vyxtest::runMessageLoopUntil ([&] { return box == nullptr; });
    EXPECT_EQ (box, nullptr);
    EXPECT_EQ (dismissed, 1);

    // An action that replaces the menu with another one.
    auto replacing = menuOf (&owner, 2);
    // The new menu opens while the old one is still handling its click. The old menu's own close
    // must then not take the new one with it; the count of 6 rows tells it from the old 2.
    replacing.items[0].action = [&owner] { showSharedMenu (menuOf (&owner, 6)); };
    showSharedMenu (replacing);
    juce::Component::SafePointer<juce::CallOutBox> replaced (getActiveSharedMenu());
    clickRow (replaced, 0);
    vyxtest::runMessageLoopUntil ([&] { return replaced == nullptr; });
    ASSERT_NE (getActiveSharedMenu(), nullptr);
    EXPECT_EQ (listOf (getActiveSharedMenu())->getModel()->getNumRows(), 6);
    closeEverything();
}

TEST (SharedMenu, HoverFollowsTheMouse)
{
    Owner owner;
    showSharedMenu (menuOf (&owner, 20));
    auto* list = listOf (getActiveSharedMenu());
    ASSERT_NE (list, nullptr);

    struct Step { float x, y; int hovered; };
    // Rows are 28 high, so y 113 and y 139 are the first and last whole pixels inside row 4's
    // edges, and both must give 4. An x left of the list gives -1 even at a valid height.
    const Step steps[] = {
        { 20.0f, 3 * 28 + 5.0f, 3 },
        { 20.0f, 4 * 28 + 1.0f, 4 },
        { 20.0f, 4 * 28 + 27.0f, 4 },
        { -2.0f, 4 * 28 + 5.0f, -1 },
        { 20.0f, 0.0f, 0 },
    };

    for (const auto& s : steps)
    {
        list->mouseMove (eventAt (*list, { s.x, s.y }));
        EXPECT_EQ (list->getHoveredRow(), s.hovered) << s.x << ", " << s.y;
    }

    // 20 rows are 560 high in a list of 420, so 140 is the furthest the view can scroll. The mouse
    // at y 10 is then at 150 in the content, which is row 5; ignoring the scroll would give row 0.
    list->getViewport()->setViewPosition (0, 5 * 28);
    list->mouseMove (eventAt (*list, { 20.0f, 10.0f }));
    EXPECT_EQ (list->getHoveredRow(), 5);

    list->mouseExit (eventAt (*list, { 20.0f, -10.0f }));
    EXPECT_EQ (list->getHoveredRow(), -1);
    closeEverything();
}

TEST (SharedMenu, ClosesFromAWorkerThread)
{
    Owner owner;
    int dismissed = 0;
    auto spec = menuOf (&owner, 4);
    spec.onDismissed = [&] { ++dismissed; };
    showSharedMenu (spec);
    juce::Component::SafePointer<juce::CallOutBox> box (getActiveSharedMenu());

    std::thread worker ([] { dismissActiveSharedMenu(); });
    // Joining first ensures the worker's request has been made before the box is checked, and no
    // messages have been pumped that could have carried it out.
    worker.join();
    EXPECT_NE (box, nullptr);   // not closed from the worker itself

    vyxtest::runMessageLoopUntil ([&] { return box == nullptr; });
    EXPECT_EQ (box, nullptr);
    EXPECT_EQ (dismissed, 1);

    // A request from before a newer menu opened leaves the newer one alone.
    showSharedMenu (menuOf (&owner, 2));
    juce::Component::SafePointer<juce::CallOutBox> older (getActiveSharedMenu());
    std::thread late ([] { dismissActiveSharedMenu(); });
    late.join();
    // No messages run between the worker's request and this call, so the request is still pending
    // when the newer menu replaces the older one.
    showSharedMenu (menuOf (&owner, 3));
    juce::Component::SafePointer<juce::CallOutBox> newer (getActiveSharedMenu());
    vyxtest::runMessageLoopUntil ([&] { return older == nullptr; });
    EXPECT_EQ (older, nullptr);
    EXPECT_EQ (getActiveSharedMenu(), newer.getComponent());

    // dismissCalloutSafely clears the pointer it is given at once, though the box goes later. The
    // separate copy leaves newer able to show when the box is really deleted.
    juce::Component::SafePointer<juce::CallOutBox> held (newer);
    dismissCalloutSafely (held);
    EXPECT_EQ (held, nullptr);
    vyxtest::runMessageLoopUntil ([&] { return newer == nullptr; });
    EXPECT_EQ (newer, nullptr);
    dismissCalloutSafely (held);   // already empty: nothing
}

TEST (SharedMenu, OwnerDestroyedWithTheMenuOpen)
{
    int dismissed = 0, reachedOwner = 0;
    // Declared outside the owner's scope so that it can still be watched after the owner has gone.
    juce::Component::SafePointer<juce::CallOutBox> box;

    {
        auto owner = std::make_unique<Owner>();
        auto spec = menuOf (owner.get(), 6);
        spec.items[2].action = [safe = juce::Component::SafePointer<Owner> (owner.get()), &reachedOwner]
        {
            if (safe != nullptr)
                ++reachedOwner;
        };
        // The callback must still run once although the owner is destroyed. It holds the owner
        // weakly, so reachedOwner staying 0 shows the owner was already out of reach by then; the
        // counters are captured by reference and outlive the menu.
        spec.onDismissed = [safe = juce::Component::SafePointer<Owner> (owner.get()), &dismissed, &reachedOwner]
        {
            ++dismissed;
            if (safe != nullptr)
                ++reachedOwner;
        };
        showSharedMenu (spec);
        box = getActiveSharedMenu();
        owner.reset();
    }

    vyxtest::runMessageLoopUntil ([&] { return box == nullptr; });
    EXPECT_EQ (box, nullptr);
    EXPECT_EQ (dismissed, 1);
    EXPECT_EQ (reachedOwner, 0);
    EXPECT_EQ (getActiveSharedMenu(), nullptr);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST (SharedMenuSnapshots, CabinetStyleMenu)
{
    Owner owner;
    auto spec = menuOf (&owner, 0, 240);
    spec.items = {
        { "Factory", false, false, true, {} },
        { "1x12 Blue Alnico", true, false, true, {} },
        { "2x12 Open Back", false, false, true, {} },
        { "4x12 Greenback", false, false, true, {} },
        { {}, false, true, true, {} },
        { "Select User IRs", false, false, true, {} },
        { "User IRs (none loaded)", false, false, false, {} },
        { "A very long impulse response file name that does not fit.wav", false, false, true, {} },
    };
    showSharedMenu (spec);
    auto* box = getActiveSharedMenu();
    auto* popup = popupOf (box);
    auto* list = listOf (box);
    // List coordinates: y 66 is in row 2, next to the current row 1, so one image shows both
    // fills.
    list->mouseMove (eventAt (*list, { 30.0f, 2 * 28 + 10.0f }));

    for (float scale : { 1.0f, 2.0f })
    {
        const auto image = vyxtest::renderComponentOver (*popup, juce::Colour (0xFF2A2A30), scale);
        // Popup coordinates, so the list's margin of 4 is added: row 1 spans y 32 to 60 and the
        // sampled strip 40 to 52. The strip is scaled with the image to cover the same part of the
        // row at both sizes.
        EXPECT_TRUE (vyxtest::writePng (image, vyxtest::dialogSnapshotFile ("shared-menu", scale)));
        // The current row's dark fill and the hovered row's light one.
        EXPECT_TRUE (vyxtest::areaContains (image, (juce::Rectangle<float> (40, 4 + 28 + 8, 100, 12) * scale).toNearestInt(), juce::Colour (0xFF1C1C1C), 3));
        EXPECT_TRUE (vyxtest::areaContains (image, (juce::Rectangle<float> (40, 4 + 56 + 8, 100, 12) * scale).toNearestInt(),
                                            juce::Colour (0xFF8E8E8E).withAlpha ((juce::uint8) 0xD9), 40));
    }

    closeEverything();
}
