// CTest: jack-and-x
// The built program with hostile preference files in its configuration folder: it starts, shows
// its window and ends on SIGTERM.
#include "UI/kit/ShortcutPreference.h"
#include "state/UserConfigFolder.h"
#include "support/HostileFileSupport.h"
#include "support/StandaloneTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    using vyxtest::StandaloneProgram;

    // Plants the same hostile kind at both names, so that one start meets the two together. The
    // scale file ends in -Standalone here, unlike the one for a hosted editor.
    TEST_F (StandaloneProgram, HostileScaleAndShortcutFilesNeitherCrashNorHangTheStart)
    {
        if (const auto missing = missingWindowTools(); missing.isNotEmpty())
            GTEST_SKIP() << missing;

        const auto scaleFile = vyxstate::makeVyxalorSettingsOptions ("Rescale-vyxQOR-Standalone", "settings").getDefaultFile();
        const auto shortcutFile = vyxUiShortcuts::getShortcutsPreferenceFile();

        for (const auto& hostile : vyxtest::hostileUserFiles())
        {
            SCOPED_TRACE (hostile.what);
            ASSERT_TRUE (vyxtest::putHostileFile (hostile, scaleFile));
            ASSERT_TRUE (vyxtest::putHostileFile (hostile, shortcutFile));

            // A new child for each case, gone at the end of the turn before the next files are
            // planted.
            vyxtest::ChildProgram program;
            startShownProgram (program);
            // A fatal failure in a helper ends that helper alone, so the test has to ask before it
            // goes on.
            ASSERT_FALSE (HasFatalFailure());
            terminateAndExpectCleanExit (program);
            ASSERT_FALSE (HasFatalFailure());
        }
    }
}
