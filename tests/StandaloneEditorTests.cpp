// The built program's window: it shows the editor, real clicks on the tab strip switch tabs, the
// preset bar steps to the next preset and saves a new one, and an edited preset keeps its modified
// mark through quit and restart. Screenshots land in
// <build>/snapshots/standalone.

// CTest: jack-and-x
#include "processor/PluginProcessor.h"
#include "standalone/VyxStandaloneApplication.h"
#include "state/FactoryPresetInstaller.h"
#include "state/PresetsFolder.h"
#include "UI/presets/PresetController.h"
#include "UI/presets/VyxQorPresetImpl.h"
#include "support/PresetTestSupport.h"
#include "support/SavedProgramState.h"
#include "support/StandaloneTestSupport.h"
#include "support/UiTestSupport.h"
#include "params/ParameterIds.h"
#include "UI/presets/PresetBar.h"

namespace
{

    // Window coordinates: the editor sits under the banner.
    constexpr int top = vyxtest::programBannerHeight;

    struct Tab { const char* name; int index; juce::Rectangle<int> button; };
    const Tab tabs[] = { { "pedals", 0, vyxtest::programTabButtons[0] }, { "amps", 1, vyxtest::programTabButtons[1] },
                         { "cabs", 2, vyxtest::programTabButtons[2] },   { "sfx", 3, vyxtest::programTabButtons[3] } };

    // The preset bar's buttons and display.
    const juce::Rectangle<int> presetBarArea { 272, top + 88, 448, 40 };
    const juce::Point<int> addButtonCentre { 288, top + 108 }, displayCentre { 496, top + 108 }, nextButtonCentre { 704, top + 108 };

    juce::Image areaOf (const juce::Image& shot, juce::Rectangle<int> area)
    {
        return shot.isValid() ? shot.getClippedImage (area).createCopy() : juce::Image();
    }

    bool sameImages (const juce::Image& a, const juce::Image& b)
    {
        if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
            return false;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }

}

/** The built program on the private display, driven by xdotool and captured by the test. */
struct ProgramWindow : vyxtest::StandaloneProgram
{
    void SetUp() override
    {
        vyxtest::StandaloneProgram::SetUp();
        if (const auto missing = missingWindowTools(); missing.isNotEmpty())
            GTEST_SKIP() << missing;

        window = startShownProgram (program);
        ASSERT_TRUE (window.isNotEmpty());
    }

    vyxtest::ChildProgram program;
    juce::String window;
    const juce::File folder = vyxtest::snapshotFolder ("standalone", "VYX_STANDALONE_SNAPSHOT_DIR");
};

TEST_F (ProgramWindow, ShowsTheEditorAndClickedTabsSwitchTheView)
{
    auto& display = vyxtest::VirtualDisplay::get();

    // The first start shows the amps tab.
    juce::Image shot;
    ASSERT_TRUE (vyxtest::pollUntil ([&]
    {
        shot = vyxtest::captureWindow (display.getName(), window);
        return vyxtest::shownProgramTab (shot) == tabs[1].index;
    })) << "no tab marker over the amps tab";
    EXPECT_GE (shot.getWidth(), 992);
    EXPECT_GE (shot.getHeight(), 720);

    for (const auto& tab : { tabs[0], tabs[2], tabs[3], tabs[1] })
    {
        const bool switched = vyxtest::clickUntilShown (display.getName(), window, tab.button.getCentre(),
                                                        [&] (const juce::Image& s) { return vyxtest::shownProgramTab (s) == tab.index; }, shot);
        EXPECT_TRUE (switched) << tab.name;
        EXPECT_TRUE (vyxtest::writePng (shot, folder.getChildFile (juce::String ("standalone-") + tab.name + ".png")));
    }

    terminateAndExpectCleanExit (program);
}

TEST_F (ProgramWindow, ThePresetBarStepsToTheNextPresetAndSavesANewOne)
{
    auto& display = vyxtest::VirtualDisplay::get();
    const auto capture = [&] { return vyxtest::captureWindow (display.getName(), window); };

    // The first start installs the factory presets and loads the default.
    const auto root = vyxstate::getPresetsRoot();
    ASSERT_TRUE (vyxtest::pollUntil ([&]
    {
        return root.getChildFile (vyxstate::shippedPresetsMarkerName).existsAsFile()
            && vyxstate::getDefaultPresetFile (root).existsAsFile();
    })) << root.getFullPathName();

    vyxtest::FolderProvider listing (root);
    Vyxalor::presets::Controller browser (listing);
    const auto nextKey = browser.stepTargetKey (1);
    ASSERT_TRUE (nextKey.startsWith ("Factory/")) << nextKey;
    browser.currentKey = nextKey;
    const auto keyAfterNext = browser.stepTargetKey (1);

    // A click on a bar button, once its hover fill shows that the pointer's moves arrive. On a
    // loaded machine a click on the private display is now and then lost (the tab test sees it
    // too), so one that shows no effect is repeated where a repeat does no harm.
    const auto clickUntil = [&] (juce::Point<int> at, bool onBarButton, const std::function<bool()>& effect, int attempts = 3)
    {
        for (int attempt = 0; attempt < attempts; ++attempt)
        {
            if (onBarButton)
                vyxtest::pollUntil ([&]
                {
                    vyxtest::movePointerInWindow (display.getName(), window, at.x, top + 20);
                    vyxtest::movePointerInWindow (display.getName(), window, at.x, at.y);
                    return vyxtest::pollUntil ([&]
                    {
                        const auto shot = capture();
                        return shot.isValid() && shot.getPixelAt (at.x - 12, at.y - 14).getRed() >= 0x48;
                    }, 2000);
                }, 20000);

            if (attempt > 0)
                vyxtest::clickInWindow (display.getName(), window, 4, 4);   // see vyxtest::clickUntilShown

            if (vyxtest::clickInWindow (display.getName(), window, at.x, at.y) && vyxtest::pollUntil (effect, attempts > 1 ? 8000 : vyxtest::defaultPollTimeoutMs))
                return true;
        }
        return false;
    };

    // An area has settled once two captures a moment apart agree (no fade or flash running).
    const auto settledArea = [&] (juce::Rectangle<int> area, juce::Image& shown)
    {
        juce::Image previous;
        return vyxtest::pollUntil ([&]
        {
            shown = areaOf (capture(), area);
            const bool same = sameImages (shown, previous);
            previous = shown;
            return same;
        });
    };
    juce::Image bar;
    const auto settledBar = [&] { return settledArea (presetBarArea, bar); };
    ASSERT_TRUE (settledBar());
    const juce::Rectangle<int> displayArea { 304, top + 88, 352, 40 };
    const auto defaultDisplay = areaOf (capture(), displayArea);
    EXPECT_TRUE (vyxtest::writePng (bar, folder.getChildFile ("standalone-preset-bar-default.png")));

    // ">" loads the next preset. A click that shows no effect is sent again; should the first one
    // only have been late, the bar steps twice, so the sound checked at the end may be the next
    // preset or the one after it.
    const bool stepped = clickUntil (nextButtonCentre, true, [&] { return ! sameImages (areaOf (capture(), displayArea), defaultDisplay); }, 2);
    if (! stepped)
        vyxtest::writePng (capture(), folder.getChildFile ("standalone-preset-failed-step.png"));
    ASSERT_TRUE (stepped);
    ASSERT_TRUE (settledBar());
    EXPECT_TRUE (vyxtest::writePng (bar, folder.getChildFile ("standalone-preset-bar-next.png")));

    // The list opens below the bar, and a click outside closes it.
    const juce::Point<int> currentRowPoint { 272 + 200, top + 134 + 4 + 28 + 14 };   // the second line of the list
    const auto closed = capture();
    juce::Image shot;
    const bool opened = clickUntil (displayCentre, true, [&]
    {
        shot = capture();
        if (! shot.isValid() || ! closed.isValid())
            return false;
        const auto c = shot.getPixelAt (currentRowPoint.x, currentRowPoint.y);
        return c != closed.getPixelAt (currentRowPoint.x, currentRowPoint.y) && c.getRed() < 40 && c.getGreen() < 40 && c.getBlue() < 40;
    });
    if (! opened)
        vyxtest::writePng (shot, folder.getChildFile ("standalone-preset-failed-list.png"));
    ASSERT_TRUE (opened) << "the list did not open with the current row second";
    juce::Image list;
    EXPECT_TRUE (settledArea (capture().getBounds(), list)) << "the list kept changing";   // past the fade-in
    EXPECT_TRUE (vyxtest::writePng (list, folder.getChildFile ("standalone-preset-list.png")));
    ASSERT_TRUE (clickUntil ({ 900, 600 }, false, [&]
    {
        const auto now = capture();
        return now.isValid() && now.getPixelAt (currentRowPoint.x, currentRowPoint.y) == closed.getPixelAt (currentRowPoint.x, currentRowPoint.y);
    })) << "the list did not close";
    ASSERT_TRUE (settledBar());

    // "+", a name, Return: the preset is saved into "User", loaded and shown without the mark.
    const auto before = capture();
    const juce::Rectangle<int> promptArea { 346, top + 260, 300, 200 };
    ASSERT_TRUE (clickUntil (addButtonCentre, true, [&] { return ! sameImages (areaOf (capture(), promptArea), areaOf (before, promptArea)); }))
        << "no name prompt";
    // The prompt takes the focus, its text selected, through a message posted as it opens, ahead
    // of its first paint; the typing waits until its fade-in has ended.
    juce::Image prompt;
    ASSERT_TRUE (settledArea (promptArea, prompt)) << "the name prompt kept changing";
    ASSERT_TRUE (vyxtest::typeText (display.getName(), "My Lead"));
    ASSERT_TRUE (vyxtest::pressKey (display.getName(), "Return"));

    const auto saved = root.getChildFile ("User/My Lead.vyx");
    ASSERT_TRUE (vyxtest::pollUntil ([&] { return saved.existsAsFile(); })) << "nothing saved";
    ASSERT_TRUE (settledBar());
    EXPECT_TRUE (vyxtest::writePng (bar, folder.getChildFile ("standalone-preset-bar-saved.png")));
    EXPECT_TRUE (vyxtest::writePng (capture(), folder.getChildFile ("standalone-preset-saved.png")));

    terminateAndExpectCleanExit (program);

    // What the program played: the next preset's values, now stored as the clean "User/My Lead".
    auto played = vyxtest::processorFromSavedState();
    ASSERT_NE (played, nullptr);
    {
        const juce::ScopedLock lock (played->presetLock);
        EXPECT_EQ (played->currentPresetPath, "User/My Lead");
    }
    EXPECT_FALSE (played->presetModified.load());

    const auto playsPreset = [&] (const juce::String& key)
    {
        const auto differing = vyxtest::parametersDifferingFromPreset (*played, key);
        if (differing.isEmpty())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << differing.joinIntoString (", ") << " differ from " << key;
    };
    const auto next = playsPreset (nextKey);
    EXPECT_TRUE (next || playsPreset (keyAfterNext)) << next.message();
}

//==================================================================================================
namespace
{
    /** The columns of `display` holding the text's light colour, as "first..one past the last". */
    juce::String textColumns (const juce::Image& display)
    {
        int first = -1, last = -1;
        for (int x = 0; x < display.getWidth(); ++x)
            for (int y = 0; y < display.getHeight(); ++y)
                if (const auto c = display.getPixelAt (x, y); c.getRed() > 0xB0 && c.getGreen() > 0xB0 && c.getBlue() > 0xB0)
                {
                    first = first < 0 ? x : first;
                    last = x;
                    break;
                }
        return first < 0 ? juce::String() : juce::String (first) + ".." + juce::String (last + 1);
    }

    /** The text columns of the display as the bar draws `key` over the presets in `root`. */
    juce::String drawnTextColumns (const juce::File& root, const juce::String& key, bool modified)
    {
        vyxtest::FolderProvider listing (root);
        Vyxalor::presets::Controller browser (listing);
        browser.currentKey = key;
        browser.modified = modified;
        browser.updateDisplay_();
        PresetBar bar (browser);
        bar.setBounds (0, 0, presetBarArea.getWidth(), presetBarArea.getHeight());
        return textColumns (vyxtest::renderComponent (bar).getClippedImage (bar.displayButton.getBounds()));
    }
}

/** The built program started on a state the test saved for it. */
struct RestartedProgram : vyxtest::StandaloneProgram {};

TEST_F (RestartedProgram, AnEditedPresetKeepsItsMarkThroughQuitAndRestart)
{
    if (const auto missing = missingWindowTools(); missing.isNotEmpty())
        GTEST_SKIP() << missing;

    // The state a player left: a factory preset with the delay switched on.
    const juce::String key ("Factory/Boosted JayCeeEm 800");
    const auto root = vyxstate::getPresetsRoot();
    {
        VyxQorAmpAudioProcessor player;
        player.stopTimer();
        player.timerCallback();
        VyxQorPresetImpl storage (player);
        ASSERT_TRUE (storage.loadPreset (key));
        auto* delay = player.apvts.getParameter (vyxparams::id::delayRackOn);
        delay->setValueNotifyingHost (1.0f);
        ASSERT_TRUE (player.presetModified.load());

        juce::MemoryBlock block;
        player.getStateInformation (block);
        juce::PropertiesFile settings (juce::vyxqor_standalone::VyxStandaloneApplication::makeSettingsOptions());
        settings.setValue ("filterState", block.toBase64Encoding());
        ASSERT_TRUE (settings.save());
    }

    const auto marked = drawnTextColumns (root, key, true), clean = drawnTextColumns (root, key, false);
    ASSERT_TRUE (marked.isNotEmpty());
    ASSERT_NE (marked, clean) << "the mark widens the text";

    auto& display = vyxtest::VirtualDisplay::get();
    const juce::Rectangle<int> displayArea { presetBarArea.getX() + 32, presetBarArea.getY(), 352, presetBarArea.getHeight() };
    const auto folder = vyxtest::snapshotFolder ("standalone", "VYX_STANDALONE_SNAPSHOT_DIR");

    for (int start = 1; start <= 2; ++start)
    {
        SCOPED_TRACE ("start " + juce::String (start));
        vyxtest::ChildProgram program;
        const auto window = startShownProgram (program);
        ASSERT_TRUE (window.isNotEmpty());

        // The editor's first ticks rescan the presets; the bar has settled once two captures agree.
        juce::Image shown, previous;
        ASSERT_TRUE (vyxtest::pollUntil ([&]
        {
            shown = areaOf (vyxtest::captureWindow (display.getName(), window), displayArea);
            const bool same = textColumns (shown) == textColumns (previous) && textColumns (shown).isNotEmpty();
            previous = shown;
            return same;
        }));
        EXPECT_TRUE (vyxtest::writePng (shown, folder.getChildFile ("standalone-preset-restored-" + juce::String (start) + ".png")));
        EXPECT_EQ (textColumns (shown), marked) << "without the mark the text spans " << clean;

        terminateAndExpectCleanExit (program);

        auto saved = vyxtest::processorFromSavedState();
        ASSERT_NE (saved, nullptr);
        EXPECT_TRUE (saved->presetModified.load()) << "the next start restores the edit";
    }
}
