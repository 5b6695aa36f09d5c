// Every screen of the built program at 75, 100, 150 and 200 %, reached with real clicks and keys on
// the private display and saved as PNGs for review: the four tabs, the advanced amp card, the
// preset list, the name prompt and its OK dialog, the cabinet menu, the scale menu, the tuner with
// no note and in tune, and the audio settings panel. A JACK test client feeds silence, or a low E
// for the tuner. Captures land in <build>/snapshots/screens (or $VYX_SCREENS_DIR).

// CTest: jack-and-x
#include "standalone/VyxStandaloneApplication.h"
#include "state/PresetsFolder.h"
#include "state/UserConfigFolder.h"
#include "support/JackTestSupport.h"
#include "support/StandaloneTestSupport.h"
#include "support/UiTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
    // Window units at 100 %: the 64-unit banner, then the editor; the tab views start 144 units in.
    constexpr int top = vyxtest::programBannerHeight;
    constexpr int viewTop = top + 144;
    constexpr int windowWidth = 992, windowHeight = 720 + top;

    // Indices into vyxtest::programTabButtons; amps, shown first, last.
    struct Tab { const char* name; int index; };
    const Tab tabs[] = { { "pedals", 0 }, { "cabs", 2 }, { "sfx", 3 }, { "amps", 1 } };

    // Places the views are known to change when a popup opens over them, in window units.
    const juce::Rectangle<int> presetListArea { 272, top + 134, 448, 200 };
    const juce::Rectangle<int> dialogArea { 296, top + 220, 400, 280 };
    const juce::Rectangle<int> cabMenuArea { 448, top + 300, 300, 200 };
    const juce::Rectangle<int> scaleMenuArea { 880, top + 440, 96, 240 };
    const juce::Rectangle<int> tunerArea { 192, top + 160, 608, 400 };
    const juce::Rectangle<int> settingsArea { 200, top + 60, 592, 560 };
    const juce::Rectangle<int> advancedArea { 96, viewTop + 516, 416, 40 };

    /** Whether two captures agree on every pixel of `area`. */
    bool sameArea (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
            return false;

        area = area.getIntersection (a.getBounds());
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
        for (int y = area.getY(); y < area.getBottom(); ++y)
            if (std::memcmp (da.getPixelPointer (area.getX(), y), db.getPixelPointer (area.getX(), y), (size_t) (area.getWidth() * da.pixelStride)) != 0)
                return false;
        return true;
    }

    struct ProgramScreens : vyxtest::StandaloneProgram, ::testing::WithParamInterface<int>
    {
        static void SetUpTestSuite() { vyxtest::VirtualDisplay::screenSize() = { 2560, 1700 }; }

        float scale() const { return (float) GetParam() / 100.0f; }
        juce::Point<int> px (juce::Point<int> units) const { return (units.toFloat() * scale()).roundToInt(); }
        juce::Rectangle<int> px (juce::Rectangle<int> units) const { return (units.toFloat() * scale()).getSmallestIntegerContainer(); }

        juce::Image capture() const { return vyxtest::captureWindow (display, window); }

        /** The window once two captures in a row agree: fades and hover animations have ended. */
        juce::Image settled()
        {
            juce::Image shot, previous;
            vyxtest::pollUntil ([&]
            {
                shot = capture();
                const bool same = sameArea (shot, previous, shot.getBounds());
                previous = shot;
                return same;
            });
            return shot;
        }

        void save (const juce::Image& shot, const juce::String& name)
        {
            EXPECT_TRUE (vyxtest::writePng (shot, folder.getChildFile (name + "@" + juce::String (GetParam()) + ".png"))) << name;
        }

        /** Clicks `at` (window units) until the picture over `area` changes clearly, then saves the
            settled window as `name`. */
        bool clickAndSave (const juce::String& name, juce::Point<int> at, juce::Rectangle<int> area)
        {
            SCOPED_TRACE (name.toStdString());
            const auto before = settled();
            juce::Image shot;
            const bool shown = vyxtest::clickUntilShown (display, window, px (at),
                                                         [&] (const juce::Image& s) { return s.isValid() && vyxtest::meanPixelDifference (s, before, px (area)) > 12; },
                                                         shot);
            save (shown ? settled() : shot, shown ? name : name + "-failed");
            EXPECT_TRUE (shown) << name << " did not show";
            return shown;
        }

        /** Presses `key` until the picture over `area` is back to what `base` shows. A press is
            repeated only after a wait a loaded machine answers in: a late first one may close
            what the second then finds closed. */
        bool closeWith (const juce::String& key, const juce::Image& base, juce::Rectangle<int> area)
        {
            for (int attempt = 0; attempt < 3; ++attempt)
            {
                vyxtest::pressKeyInWindow (display, window, key);
                if (vyxtest::pollUntil ([&] { return vyxtest::meanPixelDifference (capture(), base, px (area)) < 3; }, 20000))
                    return true;
            }
            return false;
        }

        juce::String display;
        juce::String window;
        const juce::File folder = vyxtest::snapshotFolder ("screens", "VYX_SCREENS_DIR");
    };
}

TEST_P (ProgramScreens, EveryScreenAtThisScale)
{
    if (const auto missing = missingWindowTools(); missing.isNotEmpty())
        GTEST_SKIP() << missing;
    if (! vyxtest::JackServer::isInstalled())
        GTEST_SKIP() << "jackd is not installed (package jackd2)";

    display = vyxtest::VirtualDisplay::get().getName();
    vyxtest::JackServer server;
    vyxtest::JackSignalClient source;
    source.toneHz.store (82.41);
    source.toneLevel.store (0.0f);
    ASSERT_TRUE (server.start()) << "jackd on the dummy driver did not start:\n" << server.getLog();
    ASSERT_TRUE (source.open()) << "JACK status " << source.lastStatus << "\n" << server.getLog();
    ASSERT_TRUE (saveLiveSettings (vyxtest::jackAudioSetupXml (vyxtest::JackSignalClient::clientName)));
    {
        juce::PropertiesFile scaleFile (vyxstate::makeVyxalorSettingsOptions ("Rescale-vyxQOR-Standalone", "settings"));
        scaleFile.setValue ("percent", GetParam());
        ASSERT_TRUE (scaleFile.save());
    }

    vyxtest::ChildProgram program;
    window = startWithWindow (program, vyxtest::displayEnvironment());
    ASSERT_TRUE (window.isNotEmpty());

    // The first start installs the factory presets and loads the default, then the window settles.
    const auto root = vyxstate::getPresetsRoot();
    ASSERT_TRUE (vyxtest::pollUntil ([&] { return vyxstate::getDefaultPresetFile (root).existsAsFile(); }));
    const auto ampsShot = settled();
    ASSERT_TRUE (ampsShot.isValid());
    EXPECT_EQ (ampsShot.getWidth(), juce::roundToInt (windowWidth * scale()));
    EXPECT_NEAR (ampsShot.getHeight(), windowHeight * scale(), 1.0);
    EXPECT_EQ (vyxtest::shownProgramTab (ampsShot, scale()), 1) << "the first start shows the amps tab";
    save (ampsShot, "amps");

    // The advanced card opens under "+" and closes again.
    const juce::Point<int> plusButton { 68, viewTop + 536 };
    juce::Image shot;
    if (clickAndSave ("amps-advanced", plusButton, advancedArea))
    {
        EXPECT_TRUE (vyxtest::clickUntilShown (display, window, px (plusButton),
                                               [&] (const juce::Image& s) { return vyxtest::meanPixelDifference (s, ampsShot, px (advancedArea)) < 3; }, shot))
            << "the card did not close";
    }

    // The preset list, then the name prompt and the OK dialog an empty name brings up.
    auto base = settled();
    if (clickAndSave ("preset-list", { 496, top + 108 }, presetListArea))
    {
        EXPECT_TRUE (closeWith ("Escape", base, presetListArea)) << "the preset list did not close";
    }

    base = settled();
    if (clickAndSave ("preset-name-prompt", { 288, top + 108 }, dialogArea))
    {
        vyxtest::pressKey (display, "ctrl+a");
        vyxtest::pressKey (display, "BackSpace");
        const auto prompt = settled();
        vyxtest::pressKey (display, "Return");
        const bool ok = vyxtest::pollUntil ([&] { return vyxtest::meanPixelDifference (capture(), prompt, px (dialogArea)) > 12; });
        save (settled(), ok ? "ok-dialog" : "ok-dialog-failed");
        EXPECT_TRUE (ok) << "an empty name did not bring up the OK dialog";
        EXPECT_TRUE (closeWith ("Escape", base, dialogArea)) << "the dialogs did not close";
    }

    // The scale menu over the editor's bottom-right corner.
    base = settled();
    if (clickAndSave ("scale-menu", { windowWidth - 22, windowHeight - 20 }, scaleMenuArea))
    {
        EXPECT_TRUE (closeWith ("Escape", base, scaleMenuArea)) << "the scale menu did not close";
    }

    // The tuner: no note while the input is silent, then a low E in tune.
    base = settled();
    const auto quietSpot = px (juce::Point<int> (500, top + 690));
    ASSERT_TRUE (vyxtest::clickInWindow (display, window, quietSpot.x, quietSpot.y));
    // T toggles the tuner: a press is repeated only after a wait a loaded machine answers in, lest
    // a late first press and the repeat close it again.
    const bool tunerOpen = vyxtest::pollUntil ([&]
    {
        vyxtest::pressKeyInWindow (display, window, "t");
        return vyxtest::pollUntil ([&] { return vyxtest::meanPixelDifference (capture(), base, px (tunerArea)) > 12; }, 20000);
    }, 3 * 20000);
    EXPECT_TRUE (tunerOpen) << "T did not open the tuner";
    if (tunerOpen)
    {
        const auto noNote = settled();
        save (noNote, "tuner-no-note");
        source.toneLevel.store (0.3f);
        const bool noted = vyxtest::pollUntil ([&] { return vyxtest::meanPixelDifference (capture(), noNote, px (tunerArea)) > 6; });
        // The needle glides onto the in-tune mark: the panel has shown the same for most of a second.
        juce::Image tuned, previous;
        auto stillSince = juce::Time::getMillisecondCounter();
        vyxtest::pollUntil ([&]
        {
            tuned = capture();
            if (! sameArea (tuned, previous, px (tunerArea)))
                stillSince = juce::Time::getMillisecondCounter();
            previous = tuned;
            return juce::Time::getMillisecondCounter() - stillSince >= 800;
        }, 15000);
        save (tuned, noted ? "tuner-in-tune" : "tuner-in-tune-failed");
        EXPECT_TRUE (noted) << "the tuner showed no note";
        source.toneLevel.store (0.0f);
        EXPECT_TRUE (closeWith ("t", base, tunerArea)) << "T did not close the tuner";
    }

    // The tabs, each saved once the program marks it as the one shown, and the cabinet menu on the
    // cabs tab.
    for (const auto& tab : tabs)
    {
        SCOPED_TRACE (tab.name);
        const bool shown = vyxtest::clickUntilShown (display, window, px (vyxtest::programTabButtons[tab.index].getCentre()),
                                                     [&] (const juce::Image& s) { return vyxtest::shownProgramTab (s, scale()) == tab.index; }, shot);
        if (juce::String (tab.name) == "amps")
        {
            EXPECT_TRUE (shown) << "the amps tab did not come back";
            continue;
        }

        save (shown ? settled() : shot, shown ? juce::String (tab.name) : juce::String (tab.name) + "-failed");
        EXPECT_TRUE (shown) << tab.name << " did not show";
        if (! shown)
            continue;

        if (juce::String (tab.name) == "cabs")
        {
            base = settled();
            if (clickAndSave ("cabs-menu", { 240, viewTop + 412 }, cabMenuArea))
            {
                EXPECT_TRUE (closeWith ("Escape", base, cabMenuArea)) << "the cabinet menu did not close";
            }
        }
    }

    // The audio settings panel from the banner.
    base = settled();
    if (clickAndSave ("audio-settings", { windowWidth - 72, 32 }, settingsArea))
    {
        EXPECT_TRUE (closeWith ("Escape", base, settingsArea)) << "the settings panel did not close";
    }

    terminateAndExpectCleanExit (program);
}

INSTANTIATE_TEST_SUITE_P (Scales, ProgramScreens, ::testing::Values (75, 100, 150, 200),
                          [] (const ::testing::TestParamInfo<int>& tested) { return "At" + std::to_string (tested.param); });
