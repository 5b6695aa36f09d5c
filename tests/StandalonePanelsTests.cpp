// The pedals and sfx tabs in the built program: real clicks on a footswitch, the ZOVEZ lamp and
// the rack's power switches change what the window shows. Screenshots land in <build>/snapshots/standalone.

// CTest: jack-and-x
#include "support/StandaloneTestSupport.h"
#include "support/UiTestSupport.h"

namespace
{
    using vyxtest::StandaloneProgram;

    // Window pixels: the editor sits under the banner, the tabs start 144 pixels into it.
    constexpr int editorTop = vyxtest::programBannerHeight;
    constexpr int viewTop = editorTop + 144;
}

TEST_F (StandaloneProgram, PedalAndRackTabsAnswerRealClicks)
{
    if (const auto missing = missingWindowTools(); missing.isNotEmpty())
        GTEST_SKIP() << missing;

    auto& display = vyxtest::VirtualDisplay::get();
    vyxtest::ChildProgram program;
    const auto window = startShownProgram (program);
    ASSERT_TRUE (window.isNotEmpty());
    const auto folder = vyxtest::snapshotFolder ("standalone", "VYX_STANDALONE_SNAPSHOT_DIR");

    juce::Image shot;
    const auto capture = [&]
    {
        return vyxtest::waitForWindowImage (display.getName(), window, [] (const juce::Image& s) { return s.isValid(); }, shot, vyxtest::defaultPollTimeoutMs);
    };

    /** Clicks the middle of `clickArea` and waits until the picture over `viewArea` changes clearly,
        then clicks it back. */
    const auto togglesVisibly = [&] (const char* what, juce::Rectangle<int> viewArea, juce::Rectangle<int> clickArea = {})
    {
        SCOPED_TRACE (what);
        if (! capture())
            return false;

        const auto area = viewArea.translated (0, viewTop);
        const auto target = (clickArea.isEmpty() ? viewArea : clickArea).getCentre().translated (0, viewTop);
        const auto before = shot.createCopy();
        const auto changed = [&] (const juce::Image& s) { return vyxtest::meanPixelDifference (s, before, area) > 20; };
        if (! vyxtest::clickUntilShown (display.getName(), window, target, changed, shot))
        {
            if (shot.isValid())
                vyxtest::writePng (shot, folder.getChildFile (juce::String ("standalone-panels-failed-") + what + ".png"));
            return false;
        }

        vyxtest::writePng (shot, folder.getChildFile (juce::String ("standalone-panels-") + what + ".png"));
        return vyxtest::clickUntilShown (display.getName(), window, target,
                                         [&] (const juce::Image& s) { return vyxtest::meanPixelDifference (s, before, area) < 4; }, shot);
    };

    // Let the first start settle on the default preset before anything is clicked.
    ASSERT_TRUE (capture());

    ASSERT_TRUE (vyxtest::clickUntilShown (display.getName(), window, vyxtest::programTabButtons[0].getCentre(),
                                           [] (const juce::Image& s) { return vyxtest::shownProgramTab (s) == 0; }, shot))
        << "the pedals tab did not open";

    // A footswitch click shows on its LED.
    EXPECT_TRUE (togglesVisibly ("snap-footswitch", { 136, 272, 64, 64 }, { 144, 344, 48, 48 }));
    EXPECT_TRUE (togglesVisibly ("zovez-led", { 784, 272, 80, 80 }));

    ASSERT_TRUE (vyxtest::clickUntilShown (display.getName(), window, vyxtest::programTabButtons[3].getCentre(),
                                           [] (const juce::Image& s) { return vyxtest::shownProgramTab (s) == 3; }, shot))
        << "the sfx tab did not open";

    EXPECT_TRUE (togglesVisibly ("delay-power", { 888, 96, 64, 64 }));
    EXPECT_TRUE (togglesVisibly ("sync", { 312, 87, 80, 80 }));
    EXPECT_TRUE (togglesVisibly ("reverb-power", { 848, 225, 96, 112 }));
    EXPECT_TRUE (togglesVisibly ("chorus-pre-post", { 704, 416, 64, 64 }));

    terminateAndExpectCleanExit (program);
}
