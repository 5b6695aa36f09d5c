// The built program as a guitarist meets it: the keys work from the start without a click, again
// after a restart, and the impulse-response loader's message answers Return once the file chooser
// has closed. Screenshots land in <build>/snapshots/standalone.

// CTest: jack-and-x
#include "processor/PluginProcessor.h"
#include "standalone/VyxStandaloneApplication.h"
#include "support/ProcessorTestSupport.h"
#include "support/StandaloneTestSupport.h"
#include "support/UiTestSupport.h"
#include "UI/cab/UserIrLoader.h"

namespace
{
    constexpr int top = vyxtest::programBannerHeight;

    // The tab buttons, in window coordinates.
    const juce::Rectangle<int> ampsTab { 416, top + 40, 64, 32 }, cabsTab { 512, top + 40, 48, 32 }, sfxTab { 592, top + 40, 64, 32 };

    // Cab 1's selector in the cabs tab, in window coordinates.
    const juce::Rectangle<int> cab1Selector { 48, top + 144 + 392, 384, 40 };

    bool markerOver (const juce::Image& shot, juce::Rectangle<int> button)
    {
        if (! shot.isValid())
            return false;
        const auto c = shot.getPixelAt (button.getX() + button.getWidth() / 2, button.getY() - 12);
        return c.getRed() > 230 && c.getGreen() > 230 && c.getBlue() > 230;
    }

    /** Settings for a start on the private display past the recordings question, with the state `block`. */
    void saveStartSettings (const juce::MemoryBlock& block = {})
    {
        juce::PropertiesFile settings (juce::vyxqor_standalone::VyxStandaloneApplication::makeSettingsOptions());
        settings.setValue ("recordingsFolderPrompted", true);
        if (block.getSize() > 0)
            settings.setValue ("filterState", block.toBase64Encoding());
        EXPECT_TRUE (settings.save());
    }

    /** The bounding box of the pixels that changed clearly between two captures, outside `except`. */
    juce::Rectangle<int> changedArea (const juce::Image& before, const juce::Image& after, juce::Rectangle<int> except)
    {
        if (! before.isValid() || ! after.isValid() || before.getBounds() != after.getBounds())
            return {};

        const juce::Image::BitmapData a (before, juce::Image::BitmapData::readOnly), b (after, juce::Image::BitmapData::readOnly);
        int x0 = after.getWidth(), y0 = after.getHeight(), x1 = -1, y1 = -1;
        for (int y = 0; y < after.getHeight(); ++y)
            for (int x = 0; x < after.getWidth(); ++x)
            {
                const auto p = a.getPixelColour (x, y), q = b.getPixelColour (x, y);
                const int d = std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue());
                if (d > 90 && ! except.contains (x, y))
                {
                    x0 = std::min (x0, x); y0 = std::min (y0, y);
                    x1 = std::max (x1, x); y1 = std::max (y1, y);
                }
            }
        return x1 < 0 ? juce::Rectangle<int>() : juce::Rectangle<int> (x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    }

    /** Presses `key` (through the keyboard the system has, the window untouched) until `shown`. */
    bool pressUntil (const juce::String& display, const juce::String& key, const std::function<bool()>& shown)
    {
        return vyxtest::pollUntil ([&]
        {
            vyxtest::pressKey (display, key);
            return vyxtest::pollUntil (shown, 1500);
        });
    }
}

struct ProgramKeys : vyxtest::StandaloneProgram
{
    void SetUp() override
    {
        vyxtest::StandaloneProgram::SetUp();
        if (const auto missing = missingWindowTools(); missing.isNotEmpty())
            GTEST_SKIP() << missing;
    }

    juce::String start (vyxtest::ChildProgram& program)
    {
        return startWithWindow (program, vyxtest::displayEnvironment ({ "JACK_DEFAULT_SERVER=vyxtest-none-" + std::to_string (getpid()) }));
    }

    juce::Image capture() const { return vyxtest::captureWindow (display, window); }

    const juce::String display = vyxtest::VirtualDisplay::get().getName();
    juce::String window;
    const juce::File folder = vyxtest::snapshotFolder ("standalone", "VYX_STANDALONE_SNAPSHOT_DIR");
};

TEST_F (ProgramKeys, ShortcutsWorkWithoutAClickOnTheFirstStartAndAfterARestart)
{
    saveStartSettings();

    for (const auto& [pass, key, tab] : { std::tuple { "first start", "s", sfxTab }, std::tuple { "restart", "a", ampsTab } })
    {
        SCOPED_TRACE (pass);
        vyxtest::ChildProgram program;
        window = start (program);
        ASSERT_TRUE (window.isNotEmpty());

        // The window is drawn with its last tab (amps first, then the sfx tab the key chose).
        const auto wantedTab = tab; // a lambda cannot capture a structured binding before C++20
        const auto shownTab = wantedTab == sfxTab ? ampsTab : sfxTab;
        ASSERT_TRUE (vyxtest::pollUntil ([&] { return markerOver (capture(), shownTab); }, 60000)) << "the window was not drawn";

        const bool switched = pressUntil (display, key, [&] { return markerOver (capture(), wantedTab); });
        if (! switched)
            vyxtest::writePng (capture(), folder.getChildFile (juce::String ("keys-failed-") + key + ".png"));
        EXPECT_TRUE (switched) << "the key went nowhere";

        terminateAndExpectCleanExit (program);
    }
}

TEST_F (ProgramKeys, TheLoaderMessageAfterTheChooserAnswersReturn)
{
    // The chooser opens in the program's working folder, which holds no audio file: Return there
    // chooses the folder, and the loader says so once the chooser has closed.
    const auto irFolder = home.getHome().getChildFile ("Moved IRs");
    ASSERT_TRUE (irFolder.createDirectory());
    ASSERT_TRUE (irFolder.getChildFile ("notes.txt").replaceWithText ("no impulse responses here"));
    const auto testFolder = juce::File::getCurrentWorkingDirectory();
    irFolder.setAsCurrentWorkingDirectory();

    {
        auto p = vyxtest::freshProcessor();
        p->uiLastTab.store (2);
        p->stateRestored = true;
        juce::MemoryBlock block;
        p->getStateInformation (block);
        saveStartSettings (block);
    }

    vyxtest::ChildProgram program;
    window = start (program);
    testFolder.setAsCurrentWorkingDirectory();
    ASSERT_TRUE (window.isNotEmpty());
    juce::Image shot;
    ASSERT_TRUE (vyxtest::pollUntil ([&] { return markerOver (capture(), cabsTab); }, 60000)) << "the window was not drawn";

    // The cabinet menu opens in a card of its own grey; its first row is "Select User IRs".
    const auto box = cab1Selector.getCentre();
    const auto before = capture();
    juce::Rectangle<int> menuCard;
    ASSERT_TRUE (vyxtest::clickUntilShown (display, window, box, [&] (const juce::Image& s)
    {
        menuCard = changedArea (before, s, cab1Selector.expanded (4));
        return menuCard.getHeight() > 100 && menuCard.getWidth() > 150;
    }, shot)) << "the cabinet menu did not open";
    EXPECT_TRUE (vyxtest::writePng (shot, folder.getChildFile ("user-irs-menu.png")));

    juce::String chooser;
    ASSERT_TRUE (vyxtest::clickInWindow (display, window, menuCard.getX() + 60, menuCard.getY() + 16));
    ASSERT_TRUE (vyxtest::pollUntil ([&]
    {
        chooser = vyxtest::findWindowId (display, Vyxalor::ui::UserIrLoader::chooserTitle);
        return chooser.isNotEmpty();
    })) << "the chooser did not open";

    ASSERT_TRUE (vyxtest::pressKey (display, "Return"));
    ASSERT_TRUE (vyxtest::pollUntil ([&] { return vyxtest::findWindowId (display, Vyxalor::ui::UserIrLoader::chooserTitle).isEmpty(); }))
        << "the chooser did not close";

    // The message card is up; Return answers it without a click.
    const juce::Rectangle<int> card { (992 - 480) / 2, top + (720 - 180) / 2, 480, 180 };
    juce::Image withCard;
    ASSERT_TRUE (vyxtest::pollUntil ([&]
    {
        withCard = capture();
        const auto c = withCard.isValid() ? withCard.getPixelAt (card.getCentreX(), card.getBottom() - 38) : juce::Colour();
        return c.getRed() < 0x60 && c.getGreen() < 0x60;   // the OK button's dark fill
    }));
    EXPECT_TRUE (vyxtest::writePng (withCard, folder.getChildFile ("user-irs-message.png")));

    const bool answered = pressUntil (display, "Return", [&]
    {
        const auto now = capture();
        return now.isValid() && vyxtest::meanPixelDifference (now, withCard, card) > 20;
    });
    if (! answered)
        vyxtest::writePng (capture(), folder.getChildFile ("user-irs-message-failed.png"));
    EXPECT_TRUE (answered) << "Return did not reach the message";

    terminateAndExpectCleanExit (program);
}
