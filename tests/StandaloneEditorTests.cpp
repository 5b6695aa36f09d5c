// The built program's window: it shows the editor, and real clicks on the tab strip switch tabs.
// Screenshots of each tab land in <build>/snapshots/standalone.

#include "standalone/VyxStandaloneApplication.h"
#include "support/StandaloneTestSupport.h"
#include "support/UiTestSupport.h"

namespace
{
    using vyxtest::StandaloneProgram;

    struct Tab { const char* name; juce::Rectangle<int> button; };
    const Tab tabs[] = { { "pedals", { 336, 40, 48, 32 } }, { "amps", { 416, 40, 64, 32 } },
                         { "cabs", { 512, 40, 48, 32 } },   { "sfx", { 592, 40, 64, 32 } } };

    bool markerOver (const juce::Image& shot, juce::Rectangle<int> button)
    {
        const auto c = shot.getPixelAt (button.getX() + button.getWidth() / 2, button.getY() - 12);
        return c.getRed() > 230 && c.getGreen() > 230 && c.getBlue() > 230;
    }
}

TEST_F (StandaloneProgram, ShowsTheEditorAndClickedTabsSwitchTheView)
{
    if (const auto missing = vyxtest::missingWindowTools(); missing.isNotEmpty())
        GTEST_SKIP() << missing;
    auto& display = vyxtest::VirtualDisplay::get();

    const auto env = vyxtest::displayEnvironment ({ "JACK_DEFAULT_SERVER=vyxtest-none-" + std::to_string (getpid()) });
    {
        // Past the first start's question for a recordings folder, which would hold the clicks.
        juce::PropertiesFile settings (juce::vyxqor_standalone::VyxStandaloneApplication::makeSettingsOptions());
        settings.setValue ("recordingsFolderPrompted", true);
        ASSERT_TRUE (settings.save());
    }

    vyxtest::ChildProgram program;
    const auto window = startWithWindow (program, env);
    ASSERT_TRUE (window.isNotEmpty());
    const auto folder = vyxtest::snapshotFolder ("standalone", "VYX_STANDALONE_SNAPSHOT_DIR");

    // The first start shows the amps tab.
    juce::Image shot;
    ASSERT_TRUE (vyxtest::pollUntil ([&]
    {
        shot = vyxtest::captureWindow (display.getName(), window);
        return shot.isValid() && markerOver (shot, tabs[1].button);
    }, 30000)) << "no tab marker over the amps tab";
    EXPECT_GE (shot.getWidth(), 992);
    EXPECT_GE (shot.getHeight(), 720);

    for (const auto& tab : { tabs[0], tabs[2], tabs[3], tabs[1] })
    {
        const auto centre = tab.button.getCentre();
        ASSERT_TRUE (vyxtest::clickInWindow (display.getName(), window, centre.x, centre.y));

        const bool switched = vyxtest::pollUntil ([&]
        {
            shot = vyxtest::captureWindow (display.getName(), window);
            return shot.isValid() && markerOver (shot, tab.button);
        }, 30000);
        EXPECT_TRUE (switched) << tab.name;
        EXPECT_TRUE (vyxtest::writePng (shot, folder.getChildFile (juce::String ("standalone-") + tab.name + ".png")));
    }

    terminateAndExpectCleanExit (program);
}
