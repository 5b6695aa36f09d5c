/*
 * Checks how the on/off setting for UI shortcuts is kept in step between a two-byte file, the
 * uiShortcutsEnabled property of a processor's state and an integer flag word in the processor.
 * Bit 0 of the word is the setting and bit 1 marks it as settled by a valid file or a toggle, so 2
 * is settled off and 3 settled on. loadShortcutPreference fills word and property and registers a
 * Subscription, through which toggleUiShortcuts on one processor reaches others of its format. The
 * fixture gives each test its own temporary home, so no file carries over.
 */
#include "support/ProcessorTestSupport.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include "UI/kit/ShortcutPreference.h"

#include <cstdlib>
#include <optional>

// Registered during static initialisation because GoogleTest needs its environments before
// RUN_ALL_TESTS; it takes ownership, so the pointer is never deleted here.
static const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new vyxtest::GuiFrameworkEnvironment);

namespace
{
    using namespace vyxUiShortcuts;

    const juce::Identifier property ("uiShortcutsEnabled");

    std::unique_ptr<VyxQorAmpAudioProcessor> processorOfType (juce::AudioProcessor::WrapperType type)
    {
        // The AudioProcessor constructor takes its wrapperType from this setting, so it has to be
        // set before the processor is built and cannot be changed on it afterwards.
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
        auto processor = vyxtest::freshProcessor();
        // Put back, or the next processor built without a type of its own would inherit this one.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return processor;
    }

    juce::File preferenceFile() { return getShortcutsPreferenceFile(); }

    juce::String fileContent()
    {
        juce::MemoryBlock bytes;
        preferenceFile().loadFileAsData (bytes);
        return bytes.toString();
    }

    // Takes a length instead of a terminated string, so that zero bytes gives an empty file rather
    // than none.
    void writeRaw (const char* bytes, size_t size)
    {
        preferenceFile().getParentDirectory().createDirectory();
        // A FileOutputStream on an existing file appends: without the delete, writing two bytes
        // over an older two-byte file would leave four.
        preferenceFile().deleteFile();
        juce::FileOutputStream out (preferenceFile());
        out.write (bytes, size);
    }

    class ShortcutPreference : public ::testing::Test
    {
    protected:
        vyxtest::ScopedTempHome home;
    };
}

TEST_F (ShortcutPreference, FileLiesInTheConfigurationFolder)
{
    EXPECT_EQ (preferenceFile(), home.getHome().getChildFile (".config/Vyxalor/Rescale-vyxQOR-Shortcuts.pref"));
    EXPECT_TRUE (getManualPageAddress().endsWith ("/manuals/"));
}

TEST_F (ShortcutPreference, FileAndStatePropertySettleTheFlagWord)
{
    // An unset file means that none exists, which differs from an empty string, a file of zero
    // bytes; an unset state leaves the property untouched.
    struct Case { const char* name; std::optional<std::string> file; std::optional<bool> state; std::int32_t word; };

    // A file counts only if it is exactly a 0 or 1 and a line feed. With "1\r\n" and the state
    // off, the three bytes are rejected, the state decides and bit 1 stays clear, giving 0; with
    // "0\n" and the state on, the file wins and gives 2.
    const Case cases[] = {
        { "first run",            {},                 {},    1 },
        { "state off, no file",   {},                 false, 0 },
        { "file on",              std::string ("1\n"),   false, 3 },
        { "file off",             std::string ("0\n"),   true,  2 },
        { "no line feed",         std::string ("1"),     false, 0 },
        { "carriage return",      std::string ("1\r\n"), false, 0 },
        { "other digit",          std::string ("2\n"),   true,  1 },
        { "three bytes",          std::string ("0\n\n"), true,  1 },
        { "empty file",           std::string(),         true,  1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        preferenceFile().deleteFile();

        if (c.file)
            writeRaw (c.file->data(), c.file->size());

        // A new processor for each row, since a settled word would carry over into the next.
        auto processor = processorOfType (juce::AudioProcessor::wrapperType_VST3);

        if (c.state)
            processor->apvts.state.setProperty (property, *c.state, nullptr);

        Subscription subscription;
        loadShortcutPreference (*processor, subscription, {});

        EXPECT_EQ (processor->uiShortcutsEnabled.load(), c.word);
        // The property has to follow the word: in the first-run row it must read true though the
        // row never set it.
        EXPECT_EQ ((bool) processor->apvts.state.getProperty (property), (c.word & 1) != 0);
        EXPECT_EQ (shortcutsEnabled (*processor), (c.word & 1) != 0);

        // Loading never writes the file.
        EXPECT_EQ (preferenceFile().existsAsFile(), c.file.has_value());
    }
}

TEST_F (ShortcutPreference, SettledValueIgnoresTheStateButNotTheFile)
{
    auto processor = processorOfType (juce::AudioProcessor::wrapperType_VST3);
    toggleUiShortcuts (*processor);                       // off, settled
    ASSERT_EQ (processor->uiShortcutsEnabled.load(), 2);

    // A state that disagrees, as a restored session could bring; the load below must overwrite the
    // property rather than follow it.
    processor->apvts.state.setProperty (property, true, nullptr);
    {
        Subscription again;
        loadShortcutPreference (*processor, again, {});
    }
    EXPECT_EQ (processor->uiShortcutsEnabled.load(), 2);
    EXPECT_FALSE ((bool) processor->apvts.state.getProperty (property));

    // A file changed from outside still beats the settled word, so 2 becomes 3.
    writeRaw ("1\n", 2);
    Subscription third;
    loadShortcutPreference (*processor, third, {});
    EXPECT_EQ (processor->uiShortcutsEnabled.load(), 3);
}

TEST_F (ShortcutPreference, TogglesWriteExactBytesThroughATemporaryFile)
{
    auto processor = processorOfType (juce::AudioProcessor::wrapperType_VST3);
    Subscription subscription;
    loadShortcutPreference (*processor, subscription, {});

    toggleUiShortcuts (*processor);
    EXPECT_EQ (fileContent(), "0\n");
    EXPECT_EQ (processor->uiShortcutsEnabled.load(), 2);
    EXPECT_FALSE ((bool) processor->apvts.state.getProperty (property));

    toggleUiShortcuts (*processor);
    EXPECT_EQ (fileContent(), "1\n");
    EXPECT_EQ (preferenceFile().getSize(), 2);
    EXPECT_EQ (processor->uiShortcutsEnabled.load(), 3);
    EXPECT_TRUE ((bool) processor->apvts.state.getProperty (property));

    // No temporary file is left beside it.
    EXPECT_EQ (preferenceFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories
                                                                              | juce::File::ignoreHiddenFiles), 1);

    // A later processor, as a later run would, starts from the file.
    auto later = processorOfType (juce::AudioProcessor::wrapperType_VST3);
    Subscription laterSubscription;
    loadShortcutPreference (*later, laterSubscription, {});
    // 3 rather than 1 shows that the value came from the file: the default also reads as on but
    // leaves bit 1 clear.
    EXPECT_EQ (later->uiShortcutsEnabled.load(), 3);
}

TEST_F (ShortcutPreference, UnwritableFolderStillFlipsTheFlag)
{
    // A regular file where the folder belongs: no user, not even root, can create the folder.
    const auto folder = preferenceFile().getParentDirectory();
    folder.getParentDirectory().createDirectory();
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    auto processor = processorOfType (juce::AudioProcessor::wrapperType_VST3);
    Subscription subscription;
    loadShortcutPreference (*processor, subscription, {});

    toggleUiShortcuts (*processor);
    EXPECT_EQ (processor->uiShortcutsEnabled.load(), 2);
    EXPECT_FALSE ((bool) processor->apvts.state.getProperty (property));
    EXPECT_EQ (folder.loadFileAsString(), "not a folder");

    // Nothing could be saved, so this second flip has just the word in memory to start from.
    toggleUiShortcuts (*processor);
    EXPECT_EQ (processor->uiShortcutsEnabled.load(), 3);
}

TEST_F (ShortcutPreference, ToggleNotifiesOtherInstancesOfTheSameFormatOnly)
{
    auto first = processorOfType (juce::AudioProcessor::wrapperType_VST3);
    auto second = processorOfType (juce::AudioProcessor::wrapperType_VST3);
    auto otherFormat = processorOfType (juce::AudioProcessor::wrapperType_LV2);

    int calls[4] {};
    // Declared after the processors and the counters, so they are destroyed first and no callback
    // outlives what it refers to.
    Subscription a, aTwin, b, c;
    loadShortcutPreference (*first, a, [&] { ++calls[0]; });
    loadShortcutPreference (*first, aTwin, [&] { ++calls[1]; });   // a second editor of the same processor
    loadShortcutPreference (*second, b, [&] { ++calls[2]; });
    loadShortcutPreference (*otherFormat, c, [&] { ++calls[3]; });

    // Reaches second through b, word and callback alike. Both subscriptions of first stay silent,
    // because the toggling processor is skipped as a whole; the LV2 processor keeps its 1.
    toggleUiShortcuts (*first);

    EXPECT_EQ (first->uiShortcutsEnabled.load(), 2);
    EXPECT_EQ (second->uiShortcutsEnabled.load(), 2);
    EXPECT_EQ (otherFormat->uiShortcutsEnabled.load(), 1);
    EXPECT_EQ (calls[0], 0);
    EXPECT_EQ (calls[1], 0);
    EXPECT_EQ (calls[2], 1);
    EXPECT_EQ (calls[3], 0);

    // An editor that went away is no longer called.
    b.unsubscribe();
    toggleUiShortcuts (*first);
    // The toggle took first to 3, but second stays at 2: its word was updated through the
    // subscription, so removing that stops more than the callback.
    EXPECT_EQ (second->uiShortcutsEnabled.load(), 2);
    EXPECT_EQ (calls[2], 1);
}

TEST_F (ShortcutPreference, SubscriptionRemovedDuringANotificationIsSkipped)
{
    auto first = processorOfType (juce::AudioProcessor::wrapperType_VST3);
    auto second = processorOfType (juce::AudioProcessor::wrapperType_VST3);
    auto third = processorOfType (juce::AudioProcessor::wrapperType_VST3);

    // On the heap so that its own callback can destroy it while the notification is still running.
    auto doomed = std::make_unique<Subscription>();
    Subscription survivor, self;
    int survivorCalls = 0;
    loadShortcutPreference (*first, self, {});
    loadShortcutPreference (*third, survivor, [&] { ++survivorCalls; });
    // Closing one editor from another's callback.
    loadShortcutPreference (*second, *doomed, [&] { doomed.reset(); });

    toggleUiShortcuts (*first);
    toggleUiShortcuts (*first);
    EXPECT_EQ (doomed, nullptr);
    // One call per toggle: removing doomed in the middle of the first must not make survivor miss
    // its turn.
    EXPECT_EQ (survivorCalls, 2);
}

TEST_F (ShortcutPreference, StandaloneNeitherSubscribesNorNotifies)
{
    auto standalone = processorOfType (juce::AudioProcessor::wrapperType_Standalone);
    // Also standalone, so that a rule of same format alone would link the two.
    auto plugin = processorOfType (juce::AudioProcessor::wrapperType_Standalone);
    auto vst3 = processorOfType (juce::AudioProcessor::wrapperType_VST3);

    int calls = 0;
    Subscription s1, s2, s3;
    loadShortcutPreference (*standalone, s1, [&] { ++calls; });
    loadShortcutPreference (*plugin, s2, [&] { ++calls; });
    loadShortcutPreference (*vst3, s3, [&] { ++calls; });
    EXPECT_EQ (s1.flag, nullptr);

    toggleUiShortcuts (*standalone);
    EXPECT_EQ (standalone->uiShortcutsEnabled.load(), 2);
    EXPECT_EQ (plugin->uiShortcutsEnabled.load(), 1);
    EXPECT_EQ (vst3->uiShortcutsEnabled.load(), 1);
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (fileContent(), "0\n");
}

TEST_F (ShortcutPreference, ManualOpensThroughTheDesktopOpenerWithoutAShell)
{
    const auto bin = home.getHome().getChildFile ("bin");
    const auto seen = home.getHome().getChildFile ("seen.txt");
    const auto partial = home.getHome().getChildFile ("seen.part");
    bin.createDirectory();
    const auto opener = bin.getChildFile ("xdg-open");
    // Stands in for the desktop's opener and records the argument count and the first argument. It
    // writes one file and renames it to another, so the polling below cannot read a half-written
    // result. The explicit line feed matters: JUCE's default of CR LF would leave a carriage
    // return in the interpreter's path.
    opener.replaceWithText ("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + partial.getFullPathName()
                            + "'\nmv '" + partial.getFullPathName() + "' '" + seen.getFullPathName() + "'\n",
                            false, false, "\n");
    opener.setExecutePermission (true);

    // The fake's folder goes in front of the old path instead of replacing it, because its script
    // still needs mv. The variable belongs to the whole process, so the last line restores it.
    const auto oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
    ::setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    openManualPage();

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) vyxtest::defaultPollTimeoutMs;
    while (! seen.existsAsFile() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::yield();

    // A count of 1 means the address arrived unsplit. After a timeout the file is missing, reads
    // as empty and fails here.
    EXPECT_EQ (seen.loadFileAsString(), "1|" + getManualPageAddress());

    // Without any opener nothing happens and nothing is reported.
    ::setenv ("PATH", home.getHome().getChildFile ("empty").getFullPathName().toRawUTF8(), 1);
    openManualPage();
    ::setenv ("PATH", oldPath.toRawUTF8(), 1);
}
