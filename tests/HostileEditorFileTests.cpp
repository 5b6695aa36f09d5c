// The editor as a plug-in host opens it, with hostile preference files in the user's
// configuration folder: it opens, at its default scale and with shortcuts on.
#include "processor/PluginProcessor.h"
#include "UI/kit/ShortcutPreference.h"
#include "UI/rescale/RescaleSurface.h"
#include "state/UserConfigFolder.h"
#include "support/HostileFileSupport.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <gtest/gtest.h>

// Plants hostile files at the names of the scale and shortcut preferences and checks what the
// editor and the scale reader make of them. Both tests take their cases from hostileUserFiles()
// and write them with putHostileFile() under a temporary home, which is set up before the file
// paths are worked out. The first test goes through an editor made by the processor, the second
// calls readStoredPercent() and writeStoredPercent() directly. The environment here is registered
// during static initialisation, so googletest sets it up before the first test runs.
static const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new vyxtest::GuiFrameworkEnvironment (true));

TEST (HostileUserFiles, AHostedEditorOpensWithEachHostileScaleOrShortcutFile)
{
    vyxtest::ScopedTempHome home;
    const auto scaleFile = vyxstate::makeVyxalorSettingsOptions ("Rescale-vyxQOR", "settings").getDefaultFile();
    const auto shortcutFile = vyxUiShortcuts::getShortcutsPreferenceFile();

    for (const auto& hostile : vyxtest::hostileUserFiles())
    {
        for (const auto& target : { scaleFile, shortcutFile })
        {
            SCOPED_TRACE (juce::String (hostile.what) + " as " + target.getFileName());
            // Both files go, so a case meets one hostile file and nothing an earlier editor may
            // have left.
            scaleFile.deleteFile();
            shortcutFile.deleteFile();
            ASSERT_TRUE (vyxtest::putHostileFile (hostile, target));

            VyxQorAmpAudioProcessor processor;
            ASSERT_NE (processor.wrapperType, juce::AudioProcessor::wrapperType_Standalone);
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
            ASSERT_NE (editor, nullptr);

            // The default scale, and the shortcuts as the state says.
            EXPECT_EQ (editor->getWidth(), 992);
            EXPECT_EQ (editor->getHeight(), 720);
            // The mask compares the enabled bit alone, since the value may carry other bits.
            EXPECT_EQ (processor.uiShortcutsEnabled.load() & vyxUiShortcuts::enabledBit, vyxUiShortcuts::enabledBit);

            // The editor has to go before the processor that created it.
            editor.reset();
            ::unlink (target.getFullPathName().toRawUTF8());
        }
    }
}

TEST (HostileUserFiles, TheScaleFileIsWrittenOverWhateverStandsAtItsName)
{
    vyxtest::ScopedTempHome home;
    const auto options = vyxstate::makeVyxalorSettingsOptions ("Rescale-vyxQOR", "settings");
    const auto file = options.getDefaultFile();

    for (const auto& hostile : vyxtest::hostileUserFiles())
    {
        SCOPED_TRACE (hostile.what);
        ASSERT_TRUE (vyxtest::putHostileFile (hostile, file));
        EXPECT_EQ (vyxRescale::readStoredPercent (options), 100);
        ASSERT_TRUE (vyxRescale::writeStoredPercent (options, 150));
        // A write that followed a link would leave the link standing and change its target
        // instead.
        EXPECT_FALSE (file.isSymbolicLink());
        EXPECT_EQ (vyxRescale::readStoredPercent (options), 150);

        // Still the framework's own settings document.
        juce::PropertiesFile settings (options);
        EXPECT_EQ (settings.getIntValue ("percent"), 150);
    }
}
