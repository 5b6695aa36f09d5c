// Real clicks on the built program's window, sent with xdotool on a private X display: knob drags
// move their parameter as far as the drag law says, footswitch clicks and right-clicks on the tabs
// toggle their parameters, the resize menu scales the window, and our close button keeps the tab,
// the scale and the preset for the next start. Parameters are read from the state the program saved
// when it quit. Screenshots land in <build>/snapshots/standalone-clicks.

// CTest: jack-and-x
#include "state/FactoryPresetInstaller.h"
#include "state/PresetsFolder.h"
#include "UI/presets/PresetController.h"
#include "support/PresetTestSupport.h"
#include "support/SavedProgramState.h"
#include "support/StandaloneTestSupport.h"
#include "support/UiTestSupport.h"

#include <map>

namespace
{
    using namespace juce::vyxqor_standalone;

    // Editor coordinates; the tab views start 144 pixels down.
    constexpr int viewTop = 144;
    const juce::Rectangle<int> pedalsTab { 336, 40, 48, 32 }, ampsTab { 416, 40, 64, 32 }, cabsTab { 512, 40, 48, 32 },
                               sfxTab { 592, 40, 64, 32 };
    const juce::Point<int> nextPresetButton { 704, 108 }, resizeButton { 992 - 36 + 14, 720 - 34 + 14 };
    const juce::Rectangle<int> presetDisplay { 304, 88, 352, 40 };

    /** Where an editor point lands in the window at a scale: the banner scales with the editor. */
    juce::Point<int> inWindow (juce::Point<int> editorPoint, int percent = 100)
    {
        return { editorPoint.x * percent / 100, (editorPoint.y + vyxtest::programBannerHeight) * percent / 100 };
    }

    juce::Rectangle<int> inWindow (juce::Rectangle<int> editorArea, int percent = 100)
    {
        return { inWindow (editorArea.getPosition(), percent), inWindow (editorArea.getBottomRight(), percent) };
    }

    /** The window's size at a scale: the editor's 992 x 720 under the banner. */
    juce::Rectangle<int> windowBounds (int percent) { return inWindow (juce::Rectangle<int> (0, -vyxtest::programBannerHeight, 992, 784), percent); }

    /** The white marker above the selected tab. */
    bool markerOver (const juce::Image& shot, juce::Rectangle<int> tab, int percent = 100)
    {
        const auto at = inWindow (juce::Point<int> (tab.getCentreX(), tab.getY() - 12), percent);
        const auto c = shot.isValid() && shot.getBounds().contains (at) ? shot.getPixelAt (at.x, at.y) : juce::Colours::black;
        return c.getRed() > 230 && c.getGreen() > 230 && c.getBlue() > 230;
    }
}

/** The built program on this suite's display, started as a user would, in a private home. */
struct ProgramClicks : vyxtest::StandaloneProgram
{
    // Larger than the shared screen: the resize menu offers 150 % only where a 1488 x 1176 window
    // fits with a margin.
    static void SetUpTestSuite() { vyxtest::VirtualDisplay::screenSize() = { 1600, 1280 }; }

    const juce::String display = vyxtest::VirtualDisplay::get().getName();
    const juce::File folder = vyxtest::snapshotFolder ("standalone-clicks", "VYX_STANDALONE_CLICKS_SNAPSHOT_DIR");
    juce::String window;
    juce::Image shot;

    void SetUp() override
    {
        vyxtest::StandaloneProgram::SetUp();
        if (! vyxtest::VirtualDisplay::get().isRunning())
            GTEST_SKIP() << "Xvfb is not installed: the window tests need it (package xvfb)";
        if (! vyxtest::programExists ("xdotool"))
            GTEST_SKIP() << "xdotool is needed (package xdotool)";
    }

    /** Starts the program without a JACK server and past the first start's question for a
        recordings folder, and waits until its window shows the editor with a tab selected. */
    void start (vyxtest::ChildProgram& program, int percent = 100)
    {
        {
            juce::PropertiesFile settings (VyxStandaloneApplication::makeSettingsOptions());
            settings.setValue ("recordingsFolderPrompted", true);
            ASSERT_TRUE (settings.save());
        }

        const auto asanOptions = juce::SystemStats::getEnvironmentVariable ("ASAN_OPTIONS", {});
        startProgram (program, { "DISPLAY=" + display.toStdString(), "JACK_DEFAULT_SERVER=vyxtest-none-" + std::to_string (getpid()),
                                 "ASAN_OPTIONS=" + (asanOptions.isEmpty() ? juce::String() : asanOptions + ":").toStdString() + "detect_leaks=0" });
        ASSERT_FALSE (HasFatalFailure());

        ASSERT_TRUE (vyxtest::pollUntil ([&]
        {
            window = vyxtest::findWindowId (display, "vyxQOR");
            return window.isNotEmpty() || ! program.isRunning();
        }) && program.isRunning()) << "the window did not appear";

        const bool shown = waitFor ([&] (const juce::Image& s)
        {
            return s.getBounds() == windowBounds (percent)
                && (markerOver (s, pedalsTab, percent) || markerOver (s, ampsTab, percent)
                    || markerOver (s, cabsTab, percent) || markerOver (s, sfxTab, percent));
        }, 60000);
        if (! shown)
            save ("failed-start");
        ASSERT_TRUE (shown) << "no editor with a selected tab at " << percent << " %";
    }

    bool waitFor (const std::function<bool (const juce::Image&)>& condition, int timeoutMs = vyxtest::defaultPollTimeoutMs)
    {
        return vyxtest::waitForWindowImage (display, window, condition, shot, timeoutMs);
    }

    /** Waits until two captures a moment apart agree: no fade or flash running. */
    bool settle()
    {
        juce::Image previous;
        return waitFor ([&] (const juce::Image& s)
        {
            const bool same = previous.isValid() && vyxtest::meanPixelDifference (s, previous, s.getBounds()) == 0;
            previous = s.createCopy();
            return same;
        });
    }

    void save (const juce::String& name)
    {
        if (shot.isValid())
            vyxtest::writePng (shot, folder.getChildFile ("clicks-" + name + ".png"));
    }

    /** A left click at a window point, sent again where its effect does not show (see
        vyxtest::clickUntilShown); the shot is written as "failed-<what>" when it never shows. */
    bool clickUntil (const juce::String& what, juce::Point<int> at, const std::function<bool (const juce::Image&)>& condition)
    {
        if (vyxtest::clickUntilShown (display, window, at, condition, shot))
            return true;
        save ("failed-" + what);
        return false;
    }

    /** A left click at a window point, sent once the control's hover highlight over `hoverArea`
        shows that the pointer's moves arrive. Without `repeatWhile` it is sent once only; with it,
        a click whose effect has not shown after 10 s is sent again while `repeatWhile` holds for
        the window as it is then (see vyxtest::clickUntilShown). */
    bool hoverThenClick (const juce::String& what, juce::Point<int> at, juce::Rectangle<int> hoverArea,
                         const std::function<bool (const juce::Image&)>& effect,
                         const std::function<bool (const juce::Image&)>& repeatWhile = {})
    {
        for (int attempt = 0; attempt < (repeatWhile ? 3 : 1); ++attempt)
        {
            vyxtest::movePointerInWindow (display, window, at.x, at.y - 80);
            if (! settle())
                break;

            // A click that was only late has landed by now.
            if (attempt > 0 && ! repeatWhile (shot))
            {
                if (waitFor (effect))
                    return true;
                break;
            }

            const auto away = shot.createCopy();
            const bool hovered = vyxtest::pollUntil ([&]
            {
                vyxtest::movePointerInWindow (display, window, at.x, at.y - 80);
                vyxtest::movePointerInWindow (display, window, at.x, at.y);
                return waitFor ([&] (const juce::Image& s)
                {
                    return s.getBounds() == away.getBounds() && vyxtest::meanPixelDifference (s, away, hoverArea) > 10;
                }, 2000);
            });

            if (hovered && vyxtest::clickInWindow (display, window, at.x, at.y) && waitFor (effect, repeatWhile ? 10000 : vyxtest::defaultPollTimeoutMs))
                return true;
        }

        save ("failed-" + what);
        return false;
    }

    bool selectTab (const juce::String& what, juce::Rectangle<int> tab, int percent = 100)
    {
        return clickUntil (what, inWindow (tab.getCentre(), percent), [&] (const juce::Image& s) { return markerOver (s, tab, percent); });
    }
};

//==================================================================================================
TEST_F (ProgramClicks, KnobDragsMoveTheirParameterAsFarAsTheDragLawSays)
{
    vyxtest::ChildProgram program;
    ASSERT_NO_FATAL_FAILURE (start (program));

    // The default preset plays the crunch channel: its knobs sit at (176 + 64 i, 320) in the amps
    // view, 48 pixels wide. Knobs take 500 pixels of vertical drag for their whole range; the
    // cabinets' DELAY knobs 2200.
    struct Drag
    {
        const char* parameterId;
        juce::Rectangle<int> tab;
        juce::Point<int> knobCentre;
        int pixelsUp, pixelsForWholeRange;
        juce::Rectangle<int> showsChange;   // the knob, or the caption that shows its value
    };
    const auto ampKnob = [] (int slot) { return juce::Rectangle<int> (176 + 64 * slot, viewTop + 320, 48, 48); };
    const Drag drags[] = {
        { "ampCh2Gain",   ampsTab, ampKnob (0).getCentre(), 100, 500, ampKnob (0) },
        { "ampCh2Treble", ampsTab, ampKnob (4).getCentre(), -150, 500, ampKnob (4) },
        { "ampCh2Bass",   ampsTab, ampKnob (2).getCentre(), 300, 500, ampKnob (2) },   // past the top: stops at 10
        { "cab1Delay",    cabsTab, { 328, viewTop + 480 }, 110, 2200, { 280, viewTop + 512, 96, 16 } },
    };

    std::map<juce::String, int> attempts;
    for (const auto& drag : drags)
    {
        SCOPED_TRACE (drag.parameterId);
        if (! markerOver (shot, drag.tab))
        {
            ASSERT_TRUE (selectTab ("tab", drag.tab));
        }
        // The knob as it looks with the pointer elsewhere: its hover highlight alone changes it too.
        ASSERT_TRUE (vyxtest::movePointerInWindow (display, window, 4, 4));
        ASSERT_TRUE (settle());

        // A drag whose effect never shows was lost on its way to the window: it is sent once more.
        // Its effect is what stays once the window has settled with the pointer gone from the knob,
        // so a highlight from a drag whose press was lost does not count.
        const auto before = shot.createCopy();
        const auto area = inWindow (drag.showsChange);
        const auto changed = [&] (const juce::Image& s) { return vyxtest::meanPixelDifference (s, before, area) > 0; };
        bool shown = false;
        for (auto& count = attempts[drag.parameterId]; count < 2 && ! shown; ++count)
        {
            if (count > 0)
                vyxtest::clickInWindow (display, window, 4, 4);   // see vyxtest::clickUntilShown

            ASSERT_TRUE (vyxtest::dragInWindow (display, window, inWindow (drag.knobCentre), { 0, -drag.pixelsUp }));
            shown = waitFor (changed, 10000) && settle() && changed (shot);
        }
        if (! shown)
            save (juce::String ("failed-drag-") + drag.parameterId);
        ASSERT_TRUE (settle());
        save (juce::String ("dragged-") + drag.parameterId);
    }

    terminateAndExpectCleanExit (program);

    auto played = vyxtest::processorFromSavedState();
    ASSERT_NE (played, nullptr);
    juce::String presetKey;
    {
        const juce::ScopedLock lock (played->presetLock);
        presetKey = played->currentPresetPath;
    }
    EXPECT_EQ (presetKey, "Factory/Default");
    EXPECT_TRUE (played->presetModified.load());

    VyxQorAmpAudioProcessor reference;
    VyxQorPresetImpl storage (reference);
    ASSERT_TRUE (storage.loadPreset (presetKey));

    juce::StringArray dragged;
    for (const auto& drag : drags)
    {
        SCOPED_TRACE (drag.parameterId);
        dragged.add (drag.parameterId);
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (played->apvts.getParameter (drag.parameterId));
        ASSERT_NE (parameter, nullptr);

        // The slider's position is the parameter's normalised value; a drag moves it by the pixels
        // over the whole range's pixels, and it stops at either end.
        const auto start = reference.apvts.getParameter (drag.parameterId)->getValue();
        const auto moved = [&] (int times)
        {
            return parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, start + (float) (times * drag.pixelsUp) / (float) drag.pixelsForWholeRange));
        };
        const auto value = parameter->convertFrom0to1 (parameter->getValue());
        const auto tolerance = 1.0e-3f * (parameter->getNormalisableRange().end - parameter->getNormalisableRange().start);

        // A drag sent twice (the first only late, not lost) moves it twice as far.
        if (attempts[drag.parameterId] > 1 && std::abs (value - moved (2)) <= tolerance)
            continue;
        EXPECT_NEAR (value, moved (1), tolerance) << "from " << parameter->convertFrom0to1 (start) << " by " << drag.pixelsUp << " px";
    }

    dragged.sort (false);
    auto differing = vyxtest::parametersDifferingFromPreset (*played, presetKey);
    differing.sort (false);
    EXPECT_EQ (differing.joinIntoString (" "), dragged.joinIntoString (" ")) << "the drags moved their own parameter and nothing else";
}

//==================================================================================================
TEST_F (ProgramClicks, FootswitchClicksToggleTheirPedalAndRightClicksOnATabBypassItsSection)
{
    vyxtest::ChildProgram program;
    ASSERT_NO_FATAL_FAILURE (start (program));

    // Each footswitch shows its new state on its LED.
    struct Footswitch { const char* parameterId; juce::Rectangle<int> button, led; };
    const Footswitch footswitches[] = {
        { "snapPedalOn",     { 144, 344, 48, 48 }, { 136, 272, 64, 64 } },
        { "zeruridiPedalOn", { 472, 400, 48, 48 }, { 464, 336, 64, 64 } },
        { "zovezPedalOn",    { 800, 336, 48, 48 }, { 784, 272, 80, 80 } },
    };

    ASSERT_TRUE (selectTab ("pedals-tab", pedalsTab));
    ASSERT_TRUE (settle());
    for (const auto& footswitch : footswitches)
    {
        SCOPED_TRACE (footswitch.parameterId);
        const auto before = shot.createCopy();
        const auto led = inWindow (footswitch.led.translated (0, viewTop));
        EXPECT_TRUE (clickUntil (footswitch.parameterId, inWindow (footswitch.button.translated (0, viewTop).getCentre()),
                                 [&] (const juce::Image& s) { return vyxtest::meanPixelDifference (s, before, led) > 20; }));
        ASSERT_TRUE (settle());
    }
    save ("footswitches");

    // A right-click on a tab toggles the section's bypass and leaves the shown tab as it is. The
    // pointer moves off the tab after the click, so its hover highlight fades from the picture.
    ASSERT_TRUE (selectTab ("amps-tab", ampsTab));
    const juce::Point<int> bannerBlank { 600, 6 };
    const auto rightClick = [&] (const juce::String& what, juce::Point<int> at, juce::Rectangle<int> changes)
    {
        vyxtest::movePointerInWindow (display, window, bannerBlank.x, bannerBlank.y);
        if (! settle())
            return false;

        const auto before = shot.createCopy();
        const auto changed = [&] (const juce::Image& s) { return vyxtest::meanPixelDifference (s, before, changes) > 20; };
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            if (attempt > 0)
                vyxtest::clickInWindow (display, window, 4, 4);   // see vyxtest::clickUntilShown

            vyxtest::clickInWindow (display, window, at.x, at.y, 3);
            vyxtest::movePointerInWindow (display, window, bannerBlank.x, bannerBlank.y);
            // A right-click toggles: it is sent again only after a wait a loaded machine answers
            // in, lest a late first one and the repeat cancel out.
            if (waitFor (changed, 20000))
                return true;
        }
        save ("failed-" + what);
        return false;
    };

    // On the amp's own power switch a right-click does nothing; whatever it did would be done by
    // the time the next click shows.
    const auto ampPowerSwitch = inWindow (juce::Point<int> (752 + 56, viewTop + 304 + 36));
    vyxtest::clickInWindow (display, window, ampPowerSwitch.x, ampPowerSwitch.y, 3);
    EXPECT_TRUE (rightClick ("pedals-bypass", inWindow (pedalsTab.getCentre()), inWindow (pedalsTab)));
    EXPECT_TRUE (rightClick ("cabs-bypass", inWindow (cabsTab.getCentre()), inWindow (cabsTab)));
    ASSERT_TRUE (settle());
    save ("tabs-bypassed");
    EXPECT_TRUE (markerOver (shot, ampsTab)) << "a right-click does not select the tab";

    terminateAndExpectCleanExit (program);

    auto played = vyxtest::processorFromSavedState();
    ASSERT_NE (played, nullptr);
    EXPECT_EQ (played->uiLastTab.load(), 1) << "the amps tab stayed selected";

    auto differing = vyxtest::parametersDifferingFromPreset (*played, "Factory/Default");
    differing.sort (false);
    EXPECT_EQ (differing.joinIntoString (" "), "snapPedalOn tabBypassCab tabBypassPedals zeruridiPedalOn zovezPedalOn")
        << "each click toggled its own parameter and nothing else";

    VyxQorAmpAudioProcessor reference;
    VyxQorPresetImpl storage (reference);
    ASSERT_TRUE (storage.loadPreset ("Factory/Default"));
    for (auto* id : { "snapPedalOn", "zeruridiPedalOn", "zovezPedalOn", "tabBypassPedals", "tabBypassCab" })
        EXPECT_EQ (played->apvts.getParameter (id)->getValue(), 1.0f - reference.apvts.getParameter (id)->getValue()) << id;
}

//==================================================================================================
TEST_F (ProgramClicks, TheResizeMenuScalesTheWindowAndOurCloseButtonKeepsTabScaleAndPresetForTheNextStart)
{
    // The resize menu lists the scales whose window fits on this screen: 75, 100 and 150 %. Its
    // rows are 32 pixels high, above the resize button.
    const auto menuRow = [] (int index) { return juce::Point<int> (872 + 40, 608 + 4 + 32 * index + 16); };
    const auto rescaleSettings = [this]
    {
        return home.getHome().getChildFile (".config/Vyxalor/Rescale-vyxQOR-Standalone.settings");
    };
    const auto storedPercent = [&]
    {
        const auto xml = juce::parseXML (rescaleSettings());
        if (xml == nullptr)
            return 0;
        for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == "percent")
                return value->getIntAttribute ("val");
        return 0;
    };
    const auto pickScale = [&] (int from, int row, int to)
    {
        SCOPED_TRACE (juce::String (from) + " to " + juce::String (to) + " %");
        const auto closed = shot.createCopy();
        const auto menuArea = inWindow (juce::Rectangle<int> (872, 608, 80, 104), from);
        if (! clickUntil ("menu-" + juce::String (from), inWindow (resizeButton, from),
                          [&] (const juce::Image& s) { return vyxtest::meanPixelDifference (s, closed, menuArea) > 20; }))
            return false;
        if (! settle())
            return false;
        save ("menu-" + juce::String (from));

        // The window takes its new size whole, on the screen (a capture holds only what is on it).
        const auto rowCentre = menuRow (row);
        const auto rowStart = juce::Rectangle<int> (rowCentre.x - 36, rowCentre.y - 12, 16, 8);
        return hoverThenClick ("scale-" + juce::String (to), inWindow (rowCentre, from), inWindow (rowStart, from),
                               [&] (const juce::Image& s) { return s.getBounds() == windowBounds (to); },
                               [&] (const juce::Image& s) { return s.getBounds() == windowBounds (from)
                                                                 && vyxtest::meanPixelDifference (s, closed, menuArea) > 20; })
            && vyxtest::pollUntil ([&] { return storedPercent() == to; });
    };

    juce::String nextKey, keyAfterNext, savedKey;
    juce::Image shownPreset;

    {
        vyxtest::ChildProgram program;
        ASSERT_NO_FATAL_FAILURE (start (program));

        // The first start installs the factory presets and loads the default; ">" steps to the
        // next one in the list.
        const auto root = vyxstate::getPresetsRoot();
        ASSERT_TRUE (vyxtest::pollUntil ([&] { return root.getChildFile (vyxstate::shippedPresetsMarkerName).existsAsFile(); }));
        vyxtest::FolderProvider listing (root);
        Vyxalor::presets::Controller browser (listing);
        nextKey = browser.stepTargetKey (1);
        ASSERT_TRUE (nextKey.startsWith ("Factory/")) << nextKey;
        browser.currentKey = nextKey;
        keyAfterNext = browser.stepTargetKey (1);

        ASSERT_TRUE (selectTab ("sfx-tab", sfxTab));
        ASSERT_TRUE (settle());

        // ">" is sent again only while the bar still shows the default; should the first click
        // only have been late, the bar steps twice, to the preset after the next.
        const auto before = shot.createCopy();
        const auto displayArea = inWindow (presetDisplay);
        const auto stepped = [&] (const juce::Image& s) { return vyxtest::meanPixelDifference (s, before, displayArea) > 0; };
        ASSERT_TRUE (hoverThenClick ("next", inWindow (nextPresetButton), inWindow (juce::Rectangle<int> (nextPresetButton.x - 14, nextPresetButton.y - 16, 6, 6)),
                                     stepped, [&] (const juce::Image& s) { return ! stepped (s); })) << "> did not step";

        ASSERT_TRUE (pickScale (100, 2, 150));
        const auto position = vyxtest::windowPosition (display, window);
        EXPECT_TRUE (juce::Rectangle<int> (1600, 1280).contains (windowBounds (150) + position)) << "the window at " << position.toString();
        vyxtest::movePointerInWindow (display, window, 600, 6);
        ASSERT_TRUE (settle());
        save ("150-before-close");
        EXPECT_TRUE (markerOver (shot, sfxTab, 150)) << "the sfx tab is shown at 150 %";
        shownPreset = shot.getClippedImage (inWindow (presetDisplay, 150)).createCopy();

        // Our close button, scaled with the banner. A click that does not end the program is sent again.
        const auto close = inWindow (juce::Point<int> (24, 32 - vyxtest::programBannerHeight), 150);
        ASSERT_TRUE (vyxtest::pollUntil ([&]
        {
            vyxtest::clickInWindow (display, window, close.x, close.y);
            return program.wait (10000);
        })) << "the close button did not quit the program";
        EXPECT_EQ (program.getExitStatus(), 0);
    }

    {
        auto played = vyxtest::processorFromSavedState();
        ASSERT_NE (played, nullptr);
        const juce::ScopedLock lock (played->presetLock);
        savedKey = played->currentPresetPath;
        EXPECT_TRUE (savedKey == nextKey || savedKey == keyAfterNext) << savedKey;
        EXPECT_EQ (played->uiLastTab.load(), 3);
    }

    // The next start comes back at 150 % on the sfx tab, showing the same preset.
    vyxtest::ChildProgram program;
    ASSERT_NO_FATAL_FAILURE (start (program, 150));
    ASSERT_TRUE (settle());
    save ("150-restarted");
    EXPECT_TRUE (markerOver (shot, sfxTab, 150)) << "the sfx tab is shown again";
    EXPECT_EQ (vyxtest::meanPixelDifference (shot.getClippedImage (inWindow (presetDisplay, 150)).createCopy(), shownPreset,
                           shownPreset.getBounds()), 0) << "the preset bar shows what it showed before closing";

    // Back to 100 % from the menu, which now opens at 150 %.
    ASSERT_TRUE (pickScale (150, 1, 100));
    ASSERT_TRUE (settle());
    save ("100-again");
    EXPECT_TRUE (markerOver (shot, sfxTab));

    terminateAndExpectCleanExit (program);
    auto played = vyxtest::processorFromSavedState();
    ASSERT_NE (played, nullptr);
    const juce::ScopedLock lock (played->presetLock);
    EXPECT_EQ (played->currentPresetPath, savedKey);
}
