// The amps tab in the built program: real clicks on the channel icon, the power switch and the "+"
// button change what the window shows. Screenshots land in <build>/snapshots/standalone.

// CTest: jack-and-x
#include "support/StandaloneTestSupport.h"
#include "support/UiTestSupport.h"

namespace
{
    using vyxtest::StandaloneProgram;

    // Window pixels: the editor sits under the banner, the amps tab starts 144 pixels into it.
    constexpr int viewTop = vyxtest::programBannerHeight + 144;

    bool isBright (juce::Colour c, int level) { return c.getRed() > level && c.getGreen() > level && c.getBlue() > level; }

    /** The crunch faceplate's red pinstripe runs across the control panel; the clean one has none. */
    bool showsCrunch (const juce::Image& shot)
    {
        const auto c = shot.getPixelAt (496, viewTop + 292);
        return c.getRed() > 90 && c.getGreen() < 60;
    }

    /** The pilot lamp of the shown channel's power switch is lit. */
    bool lampLit (const juce::Image& shot, bool crunch)
    {
        const auto lamp = crunch ? juce::Point<int> (782, viewTop + 340) : juce::Point<int> (868, viewTop + 334);
        return shot.getPixelAt (lamp.x, lamp.y).getRed() > 180;
    }

    /** The "+" button shows "+" (a vertical stroke above its middle), not "-". */
    bool showsPlus (const juce::Image& shot)
    {
        return isBright (shot.getPixelAt (67, viewTop + 536 - 3), 150);
    }
}

TEST_F (StandaloneProgram, AmpTabAnswersRealClicks)
{
    if (const auto missing = missingWindowTools(); missing.isNotEmpty())
        GTEST_SKIP() << missing;

    auto& display = vyxtest::VirtualDisplay::get();
    vyxtest::ChildProgram program;
    const auto window = startShownProgram (program);
    ASSERT_TRUE (window.isNotEmpty());
    const auto folder = vyxtest::snapshotFolder ("standalone", "VYX_STANDALONE_SNAPSHOT_DIR");

    juce::Image shot;
    const auto waitFor = [&] (const std::function<bool (const juce::Image&)>& condition, int timeoutMs)
    {
        return vyxtest::waitForWindowImage (display.getName(), window, condition, shot, timeoutMs);
    };
    const auto clickUntil = [&] (juce::Point<int> at, const std::function<bool (const juce::Image&)>& condition)
    {
        if (vyxtest::clickUntilShown (display.getName(), window, at, condition, shot))
            return true;

        if (shot.isValid())
            vyxtest::writePng (shot, folder.getChildFile ("standalone-amp-failed.png"));
        return false;
    };

    // A first start loads the factory default preset, which plays the crunch channel with the amp on.
    ASSERT_TRUE (waitFor ([] (const juce::Image& s) { return showsCrunch (s) && lampLit (s, true) && showsPlus (s); }, vyxtest::defaultPollTimeoutMs))
        << "the amps tab did not show the default preset's crunch channel";

    // The corner icon switches channel; the other faceplate comes with its lit switch.
    ASSERT_TRUE (clickUntil ({ 864 + 40, viewTop + 516 + 20 }, [] (const juce::Image& s) { return ! showsCrunch (s) && lampLit (s, false); }))
        << "the channel icon did not switch to the clean channel";
    EXPECT_TRUE (vyxtest::writePng (shot, folder.getChildFile ("standalone-amp-clean.png")));

    // The power switch bypasses the amp: the faceplate's own switch shows, off.
    const juce::Point<int> powerSwitch (832 + 36, viewTop + 304 + 90);
    ASSERT_TRUE (clickUntil (powerSwitch, [] (const juce::Image& s) { return ! lampLit (s, false); })) << "the power switch did not turn off";
    EXPECT_TRUE (vyxtest::writePng (shot, folder.getChildFile ("standalone-amp-bypassed.png")));
    ASSERT_TRUE (clickUntil (powerSwitch, [] (const juce::Image& s) { return lampLit (s, false); })) << "the power switch did not turn back on";

    // "+" opens the card and turns into "-".
    ASSERT_TRUE (clickUntil ({ 48 + 20, viewTop + 516 + 20 }, [] (const juce::Image& s) { return ! showsPlus (s); })) << "the + button did not open the card";
    EXPECT_TRUE (vyxtest::writePng (shot, folder.getChildFile ("standalone-amp-card.png")));

    terminateAndExpectCleanExit (program);
}
