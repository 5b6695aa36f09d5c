/*
 * These tests drive the preset controller through scanning, display text, loading, stepping,
 * naming, saving and deleting, and check the results in its public fields. The first half runs the
 * controller on a provider that records the keys it is asked to load and can be told to refuse
 * some. The second half uses the real storage and a real processor, so saved files and the
 * processor's current preset path are checked as well. Dialogs never appear: a recorder keeps
 * their texts and hands the pending callbacks to the test, which answers them or leaves them open.
 * A controller scans when it is built, so the files a test needs have to exist before that or be
 * followed by a refresh.
 */
#include "processor/PluginProcessor.h"
#include "state/FactoryPresetInstaller.h"
#include "state/PresetsFolder.h"
#include "UI/presets/PresetController.h"
#include "UI/presets/PresetNames.h"
#include "UI/presets/VyxQorPresetImpl.h"
#include "support/PresetTestSupport.h"
#include "support/ProcessorTestSupport.h"
#include "support/StateTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
    using Vyxalor::presets::Controller;
    using Vyxalor::presets::PresetEntry;

    using vyxtest::FolderProvider;

    using vyxtest::DialogRecorder;

    void put (const juce::File& root, const juce::StringArray& paths) { vyxtest::putPresetFiles (root, paths); }

    // Keeps the list's own order, so comparing the result with an expected array checks the
    // sorting as well as the contents.
    juce::StringArray keysOf (const std::vector<PresetEntry>& list)
    {
        juce::StringArray keys;
        for (const auto& e : list)
            keys.add (e.key);
        return keys;
    }

    // Gives each test its own temporary root and recording provider. The members initialise in
    // declaration order: root is derived from temp, and provider from root, so they cannot be
    // swapped. The Presets folder itself is not created here, which lets a test start with no
    // folder at all.
    class PresetBrowser : public ::testing::Test
    {
    protected:
        vyxtest::TempFolder temp;
        juce::File root { temp.dir.getChildFile ("Presets") };
        FolderProvider provider { root };
    };

    //==============================================================================================
    // Keys

    TEST (PresetKeySplit, FolderAndName)
    {
        // The folder is the text before the first slash and the name the text after the last, so
        // "Author/Live/Lead" gives "Author" and "Lead" and the middle part is dropped. A slash at
        // either end does not count as a split: "/Lead" and "Lead/" come back whole as the name,
        // with hasFolder false.
        struct Case { const char* key; const char* folder; const char* name; bool hasFolder; };
        const Case cases[] = {
            { "Factory/Default",  "Factory", "Default", true },
            { "Author/Live/Lead", "Author",  "Lead",    true },
            { "Lead",             "",        "Lead",    false },
            { "/Lead",            "",        "/Lead",   false },
            { "Lead/",            "",        "Lead/",   false },
            { "",                 "",        "",        false },
        };

        for (const auto& c : cases)
        {
            const auto parts = Vyxalor::presets::splitPresetKey (c.key, "/");
            EXPECT_EQ (parts.folder, c.folder) << c.key;
            EXPECT_EQ (parts.name, c.name) << c.key;
            EXPECT_EQ (parts.hasFolder, c.hasFolder) << c.key;
        }
    }

    //==============================================================================================
    // Scan

    TEST_F (PresetBrowser, ScanGroupsAndOrdersTheFolders)
    {
        // The names are chosen to upset a plain sort: mixed case, numbers of different lengths, an
        // upper-case extension and a name that begins with a dot. The lower-case factory and user
        // folders are expected to add nothing, as the list below holds no Shadow key.
        put (root, { "Factory/Default.vyx", "Factory/Clean 10.vyx", "Factory/Clean 2.vyx", "Factory/aardvark.vyx",
                     "Tovik Marlo/Lead.vyx", "b author/Zed.vyx", "A Author/one.vyx", "A Author/Two.vyx",
                     "User/alpha.vyx", "User/Beta.VYX", "User/.Hidden.vyx", "User/Preset 10.vyx", "User/Preset 2.vyx",
                     "factory/Shadow.vyx", "user/Shadow.vyx",
                     // never listed: files beside the folders, deeper files, other extensions, temporary files
                     "Root.vyx", "User/Sub/Deep.vyx", "User/notes.txt", "Empty/readme.md" });

        // What a save interrupted half-way leaves behind.
        const auto temporary = vyxstate::temporarySiblingFor (root.getChildFile ("User/alpha.vyx"));
        ASSERT_TRUE (temporary.replaceWithText ("<VyxQorAmpParameters/>"));

        Controller controller (provider);

        // Factory comes first and User last, with the other folders between them sorted without
        // regard to case. Inside Factory, Default leads although "aardvark" would sort before it.
        // Numbers compare by value, so "Clean 2" precedes "Clean 10". Keys drop the extension in
        // whatever case it was written, so "Beta.VYX" becomes "User/Beta".
        EXPECT_EQ (keysOf (controller.entries),
                   juce::StringArray ({ "Factory/Default", "Factory/aardvark", "Factory/Clean 2", "Factory/Clean 10",
                                        "A Author/one", "A Author/Two", "b author/Zed", "Tovik Marlo/Lead",
                                        "User/.Hidden", "User/alpha", "User/Beta", "User/Preset 2", "User/Preset 10" }));

        // A folder that holds no preset file must not leave an empty group behind; this one
        // contains just a readme.
        EXPECT_EQ (controller.folderGroups.count ("Empty"), 0u);
        // Write access depends on the folder alone: author folders are read-only just like
        // Factory.
        for (const auto& e : controller.entries)
            EXPECT_EQ (e.readOnly, ! e.key.startsWith ("User/")) << e.key;

        // Index 9 is the second User entry, after eight entries from the other folders and
        // ".Hidden".
        EXPECT_EQ (controller.entries[9].name, "alpha");
        EXPECT_EQ (controller.currentKey, "Factory/Default");
        EXPECT_EQ (controller.displayText, "Default");
    }

    TEST_F (PresetBrowser, NoPresetsGiveTheSingleDefaultEntry)
    {
        // The order matters because both passes share one root: the first needs it absent, and the
        // second then creates it with an empty User folder.
        for (bool folderExists : { false, true })
        {
            SCOPED_TRACE (folderExists ? "empty folder" : "no folder");

            if (folderExists)
            {
                ASSERT_TRUE (root.getChildFile ("User").createDirectory().wasOk());
            }

            Controller controller (provider);
            // The controller supplies this entry itself, since no file backs it. The list is
            // therefore not empty after a scan, and the current key has something to match.
            ASSERT_EQ (controller.entries.size(), 1u);
            EXPECT_EQ (controller.entries[0].key, "Factory/Default");
            EXPECT_EQ (controller.entries[0].name, "Default");
            EXPECT_TRUE (controller.entries[0].readOnly);
            EXPECT_EQ (controller.currentKey, "Factory/Default");
            EXPECT_EQ (controller.displayText, "Default");
            EXPECT_EQ (controller.displayTooltip, "Factory/Default");
        }
    }

    TEST_F (PresetBrowser, DisplayTextNamesTheFolderOnlyWhenNamesClash)
    {
        // Names clash without regard to case, so "Clean" and "CLEAN" both need their folder. The
        // folder and name are joined by a bullet, written as its three UTF-8 bytes; the space
        // after it also ends the hex escape. In the last row the current key is not listed, yet
        // another folder has a Lead, so the text gets both the folder and the star.
        struct Case { juce::StringArray files; const char* current; bool modified; const char* text; };
        const Case cases[] = {
            { { "User/Lead.vyx", "Tovik Marlo/Lead.vyx" }, "User/Lead",        false, "User \xe2\x80\xa2 Lead" },
            { { "User/Lead.vyx", "Tovik Marlo/Lead.vyx" }, "User/Lead",        true,  "User \xe2\x80\xa2 Lead *" },
            { { "User/Lead.vyx", "Tovik Marlo/Lead.vyx" }, "Tovik Marlo/Lead", false, "Tovik Marlo \xe2\x80\xa2 Lead" },
            { { "User/Lead.vyx" },                         "User/Lead",        false, "Lead" },
            { { "User/Lead.vyx" },                         "User/Lead",        true,  "Lead *" },
            { { "Factory/Clean.vyx", "User/CLEAN.vyx" },   "Factory/Clean",    false, "Factory \xe2\x80\xa2 Clean" },
            // a current key the list no longer holds stays shown, marked modified
            { { "User/Other.vyx" },                        "User/Gone",        false, "Gone *" },
            { { "Tovik Marlo/Lead.vyx" },                  "User/Lead",        false, "User \xe2\x80\xa2 Lead *" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.current);
            // Files left from an earlier row would create false clashes: with "Tovik Marlo/Lead"
            // still there, the fourth row would show the folder instead of plain "Lead".
            root.deleteRecursively();
            put (root, c.files);

            Controller controller (provider);
            // The fields are set directly, without a load, so that a key missing from the list can
            // be made current.
            controller.currentKey = c.current;
            controller.modified = c.modified;
            int repaints = 0;
            // Attached after construction, so the count covers just the one explicit update below.
            controller.onDisplayChanged = [&] { ++repaints; };
            controller.updateDisplay_();

            EXPECT_EQ (controller.displayText, juce::CharPointer_UTF8 (c.text));
            // The tooltip carries the full key without a star, even where the text is shortened or
            // marked.
            EXPECT_EQ (controller.displayTooltip, c.current);
            EXPECT_EQ (repaints, 1);
        }
    }

    TEST_F (PresetBrowser, ARescanKeepsAnUnlistedCurrentKeyAndMarksItModified)
    {
        put (root, { "Factory/Default.vyx", "User/Mine.vyx", "User/Other.vyx" });
        Controller controller (provider);
        controller.loadByName ("User/Mine");
        ASSERT_EQ (controller.displayText, "Mine");

        ASSERT_TRUE (root.getChildFile ("User/Mine.vyx").deleteFile());
        // The current key has to survive a rescan that no longer finds its file. Falling back to
        // the default here would change the selection without the user asking for it.
        controller.refresh();

        EXPECT_EQ (controller.currentKey, "User/Mine");
        EXPECT_TRUE (controller.modified);
        EXPECT_EQ (controller.displayText, "Mine *");
        // The single entry is the explicit load above, so neither construction nor a rescan asks
        // the provider for a preset.
        EXPECT_EQ (provider.loads, juce::StringArray ("User/Mine")) << "the rescan loads nothing";

        // Once it is back, a rescan clears the mark.
        put (root, { "User/Mine.vyx" });
        controller.refresh();
        EXPECT_FALSE (controller.modified);
        EXPECT_EQ (controller.displayText, "Mine");
    }

    //==============================================================================================
    // Loading

    TEST_F (PresetBrowser, LoadSuccessMakesTheKeyCurrentAndCleanFailureChangesNothing)
    {
        put (root, { "Factory/Default.vyx", "User/Good.vyx", "User/Refused.vyx", "User/Deleted.vyx" });
        // The file exists and is listed, so this load passes the controller's own checks and fails
        // in the provider.
        provider.failingLoads.add ("User/Refused");

        Controller controller (provider);
        DialogRecorder dialogs (controller);
        juce::StringArray hooks;
        controller.beforeLoadHook = [&] (const juce::String& k) { hooks.add ("before " + k); };
        controller.afterLoadHook = [&] (const juce::String& k) { hooks.add ("after " + k); };

        // Set beforehand so that the check below proves the load cleared it. The padded key that
        // follows must also be trimmed before it becomes the current one.
        controller.modified = true;
        controller.loadByName ("  User/Good ");
        EXPECT_EQ (controller.currentKey, "User/Good");
        EXPECT_FALSE (controller.modified);
        EXPECT_EQ (controller.displayText, "Good");
        EXPECT_EQ (hooks, juce::StringArray ({ "before User/Good", "after User/Good" }));

        // Removed after the scan, so the entry is still listed while its file is gone.
        ASSERT_TRUE (root.getChildFile ("User/Deleted.vyx").deleteFile());
        controller.modified = true;
        // Writing the field alone does not renew the text, so the star has to be brought up to
        // date before the failures are compared with it.
        controller.updateDisplay_();

        // The hooks show how far each load got. A missing file or a key with ".." stops before any
        // hook, while a refusal by the provider comes after the first hook and suppresses the
        // second.
        struct Case { const char* key; const char* hooksAfter; };
        const Case cases[] = {
            { "User/Deleted", "" },                  // the file went after the scan: no hook runs
            { "User/Refused", "before User/Refused" }, // the provider failed: only the hook before it ran
            { "User/../Good", "" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.key);
            hooks.clear();
            dialogs.messages.clear();
            controller.loadByName (c.key);

            EXPECT_EQ (dialogs.messages, juce::StringArray ("Preset not loaded | We couldn't load this preset. Please try again. | OK"));
            EXPECT_EQ (hooks.joinIntoString (","), c.hooksAfter);
            // After a failure the earlier preset stays current and keeps its unsaved mark, because
            // nothing has replaced the settings it stands for.
            EXPECT_EQ (controller.currentKey, "User/Good");
            EXPECT_TRUE (controller.modified);
            EXPECT_EQ (controller.displayText, "Good *");
        }

        dialogs.messages.clear();
        controller.loadByName ("   ");
        EXPECT_TRUE (dialogs.messages.isEmpty()) << "a blank key does nothing";
        // A refused load is recorded too, as the provider was asked. The deleted file, the key
        // with ".." and the blank key never reached it.
        EXPECT_EQ (provider.loads, juce::StringArray ({ "User/Good", "User/Refused" }));
    }

    TEST_F (PresetBrowser, StepTargetsWrapAndFindTheCurrentKey)
    {
        Controller controller (provider);
        // Builds entries from bare keys, so lists can be tried that need no files, including keys
        // that differ only in case.
        const auto list = [] (std::initializer_list<const char*> keys)
        {
            std::vector<PresetEntry> entries;
            for (auto* k : keys)
                entries.push_back ({ k, Vyxalor::presets::splitPresetKey (k, "/").name, false });
            return entries;
        };

        // An exact match wins over one that ignores case: "U/lead" is found at index 1, giving
        // "U/Lead" and "U/Solo" as neighbours. Without an exact match, case is ignored, so "f/b"
        // finds "F/B". An unlisted key counts as the first entry, so stepping back wraps to "F/C"
        // and forward gives "F/B". A single entry is its own neighbour, and an empty list gives an
        // empty key.
        struct Case { std::vector<PresetEntry> entries; const char* current; const char* previous; const char* next; };
        const Case cases[] = {
            { list ({ "F/A", "F/B", "F/C" }),                 "F/A",         "F/C",       "F/B" },
            { list ({ "F/A", "F/B", "F/C" }),                 "F/B",         "F/A",       "F/C" },
            { list ({ "F/A", "F/B", "F/C" }),                 "F/C",         "F/B",       "F/A" },
            { list ({ "F/A", "F/B", "F/C" }),                 "X/Unlisted",  "F/C",       "F/B" },
            { list ({ "F/A", "F/B", "F/C" }),                 "f/b",         "F/A",       "F/C" },
            { list ({ "F/A" }),                               "F/A",         "F/A",       "F/A" },
            { list ({ "F/A" }),                               "X/Unlisted",  "F/A",       "F/A" },
            { list ({ "U/Lead", "U/lead", "U/Solo" }),        "U/lead",      "U/Lead",    "U/Solo" },
            { list ({ "U/Lead", "U/lead", "U/Solo" }),        "U/Lead",      "U/Solo",    "U/lead" },
            { list ({ "U/Lead", "U/lead", "U/Solo" }),        "U/LEAD",      "U/Solo",    "U/lead" },
            { list ({}),                                      "F/A",         "",          "" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.current);
            controller.entries = c.entries;
            controller.currentKey = c.current;
            EXPECT_EQ (controller.stepTargetKey (-1), c.previous);
            EXPECT_EQ (controller.stepTargetKey (+1), c.next);
        }

        // An empty list: the arrows do nothing at all.
        DialogRecorder dialogs (controller);
        // The last row of the table left entries empty, and these calls depend on it; a new row
        // has to go above that one.
        controller.step (+1);
        controller.step (-1);
        EXPECT_TRUE (provider.loads.isEmpty());
        EXPECT_TRUE (dialogs.messages.isEmpty());
    }

    TEST_F (PresetBrowser, StepLoadsTheNeighbour)
    {
        put (root, { "Factory/Default.vyx", "Factory/Crunch.vyx", "User/Mine.vyx" });
        Controller controller (provider);

        // The list is Default, Crunch, Mine, and the start is Default. Three steps forward reach
        // Crunch, Mine and, by wrapping, Default; the step back wraps to Mine. Each step starts
        // from the key the previous load made current.
        controller.step (+1);
        controller.step (+1);
        controller.step (+1);
        controller.step (-1);
        EXPECT_EQ (provider.loads, juce::StringArray ({ "Factory/Crunch", "User/Mine", "Factory/Default", "User/Mine" }));
        EXPECT_EQ (controller.currentKey, "User/Mine");
    }

    //==============================================================================================
    // Names

    TEST (PresetNames, SanitiseTable)
    {
        // Eight letters repeated eight times fill the character limit exactly, so one more
        // character must be cut.
        const juce::String sixtyFour = juce::String::repeatedString ("abcdefgh", 8);
        const juce::String guitar = juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb8");   // four bytes in UTF-8
        const juce::String eAcute = juce::CharPointer_UTF8 ("\xc3\xa9");          // two bytes

        // Forbidden and control characters and Unicode spaces become spaces, runs of spaces shrink
        // to one, and a trailing extension goes. Dots and spaces at the end are dropped before the
        // check for "..", so "Solo..." gives "Solo" while "a..b" gives nothing. Windows device
        // names are refused in any case and also before a dot, as in "Con.old", but "COM10" and
        // "Console" are ordinary names. An empty result means the name cannot be used.
        struct Case { juce::String text; juce::String expected; };
        // A name may hold 64 characters and 200 UTF-8 bytes, and the cut falls between whole
        // characters. Fifty guitars of four bytes fill the 200. With a leading "a", 49 guitars
        // make 197 bytes and one more would make 201. In the last row 49 guitars and a space also
        // make 197, the next guitar does not fit, and the space then left at the end is removed,
        // unlike a dot left there by the cut.
        const Case cases[] = {
            { "  Crunch.vyx  ",                   "Crunch" },
            { "Crunch.VYX",                       "Crunch" },
            { "Lead/Rhythm",                      "Lead Rhythm" },
            { "Lead : Rhythm",                    "Lead Rhythm" },
            { "Solo?",                            "Solo" },
            { "Lead\tTone",                       "Lead Tone" },
            { "x<y>z|w*\"v\\u",                   "x y z w v u" },
            { "Solo...",                          "Solo" },
            { "Solo. . .",                        "Solo" },
            { "...",                              "" },
            { "   ",                              "" },
            { ".",                                "" },
            { "..",                               "" },
            { "?*:",                              "" },
            { "con",                              "" },
            { "Con.old",                          "" },
            { "lpt9",                             "" },
            { "COM10",                            "COM10" },
            { "Console",                          "Console" },
            { "a..b",                             "" },      // no key may hold ".."
            { "../escape",                        "" },
            { "Default",                          "Default" },
            { sixtyFour + "123456",               sixtyFour },
            { sixtyFour.substring (0, 63) + ".x", sixtyFour.substring (0, 63) + "." },   // the cut keeps a last dot
            { "A" + juce::String::charToString (0x7f) + "B",                      "A B" },
            { "A" + juce::String::charToString (0x85) + "B",                      "A B" },
            { "A" + juce::String::charToString (0x9f) + juce::String::charToString (0x80) + "B", "A B" },
            { "A" + juce::String::charToString (0x00a0) + "B",                    "A B" },
            { "Lead " + juce::String::charToString (0x2003) + " Tone",            "Lead Tone" },
            { "A" + juce::String::charToString (0x01) + "B",                      "A B" },
            { juce::String::repeatedString (eAcute, 70),                          juce::String::repeatedString (eAcute, 64) },
            { juce::String::repeatedString (guitar, 64),                          juce::String::repeatedString (guitar, 50) },
            { "a" + juce::String::repeatedString (guitar, 63),                    "a" + juce::String::repeatedString (guitar, 49) },
            { juce::String::repeatedString (guitar, 49) + "  xyz",                juce::String::repeatedString (guitar, 49) + " xyz" },
            { juce::String::repeatedString (guitar, 49) + "   " + guitar,         juce::String::repeatedString (guitar, 49) },
        };

        for (const auto& c : cases)
        {
            const auto result = Vyxalor::presets::sanitisePresetName (c.text);
            EXPECT_EQ (result, c.expected) << c.text;
            // Both limits are checked for every row, apart from the expected text, so a wrong
            // table entry cannot hide a result that is too long.
            EXPECT_LE (result.length(), 64) << c.text;
            EXPECT_LE ((int) result.getNumBytesAsUTF8(), 200) << c.text;
        }
    }

    //==============================================================================================
    // The new-preset and delete flows, against the real storage

    class PresetFlows : public ::testing::Test
    {
    protected:
        // Builds the chain from the processor up to the dialog recorder, each object made from the
        // one before it. A failed assertion here leaves the later pointers null; GoogleTest then
        // skips the test body but still runs TearDown.
        void SetUp() override
        {
            processor = vyxtest::freshProcessor();
            ASSERT_NE (processor, nullptr);
            provider = std::make_unique<VyxQorPresetImpl> (*processor);
            // The seed is saved here and then moved to Factory/Default, so User ends up empty. The
            // tests that count the files in User rely on that.
            user = vyxstate::getPresetsRoot().getChildFile ("User");
            // A real default preset, so that falling back to it loads.
            ASSERT_TRUE (provider->savePreset ("User/Seed", false));
            const auto factory = vyxstate::getPresetsRoot().getChildFile ("Factory");
            ASSERT_TRUE (factory.createDirectory().wasOk());
            ASSERT_TRUE (user.getChildFile ("Seed.vyx").moveFileTo (factory.getChildFile ("Default.vyx")));
            // Built after the move, so that its first scan finds the default preset under Factory.
            controller = std::make_unique<Controller> (*provider);
            dialogs = std::make_unique<DialogRecorder> (*controller);
        }

        void TearDown() override
        {
            // Taken down in the reverse order of construction, because each object was given a
            // reference to the next one reset here.
            dialogs.reset();
            controller.reset();
            provider.reset();
            processor.reset();
        }

        // Changes one stored parameter, so that a later save writes a file that differs from the
        // one before it.
        void setHpf (float hz) { vyxtest::setPlain (*processor, "hpfInputNew", hz); }

        // Opens the name prompt and answers it with the given text. The callback is taken out of
        // the recorder before it runs, so a later call cannot pass by reusing an old one. A failed
        // assertion here leaves this helper only, not the test that called it.
        void typeName (const juce::String& text)
        {
            controller->addNew();
            ASSERT_TRUE (dialogs->submit != nullptr);
            auto submit = std::exchange (dialogs->submit, nullptr);
            submit (text);
        }

        // Declared first so that it is in place before JUCE and the processor start, and is
        // destroyed after them.
        vyxtest::ScopedTempHome home;
        juce::ScopedJuceInitialiser_GUI juce;
        std::unique_ptr<VyxQorAmpAudioProcessor> processor;
        std::unique_ptr<VyxQorPresetImpl> provider;
        std::unique_ptr<Controller> controller;
        std::unique_ptr<DialogRecorder> dialogs;
        juce::File user;
    };

    TEST_F (PresetFlows, PromptOffersTheCurrentName)
    {
        // The prompt offers the name part of the current key, trimmed. The default preset, spelled
        // in any case, and an empty key give "My Preset" instead, so that the default's own name
        // is not suggested for a copy.
        struct Case { const char* current; const char* offered; };
        const Case cases[] = {
            { "Factory/Default", "My Preset" }, { "factory/DEFAULT", "My Preset" }, { "", "My Preset" },
            { "User/Lead Tone", "Lead Tone" },  { "  Solo ", "Solo" },             { "Tovik Marlo/QJ Lead", "QJ Lead" },
        };

        for (const auto& c : cases)
        {
            controller->currentKey = c.current;
            dialogs->prompts.clear();
            controller->addNew();
            EXPECT_EQ (dialogs->prompts, juce::StringArray (juce::String ("Save Preset | Enter a name for the new preset | ")
                                                                + c.offered + " | SAVE")) << c.current;
        }
    }

    TEST_F (PresetFlows, ANewNameIsSavedListedAndLoaded)
    {
        setHpf (222.0f);
        // Goes through the whole flow: the typed text is cleaned to "Crunch", saved in User, found
        // by a rescan and loaded, which also sets the processor's path.
        typeName ("  Crunch.vyx ");

        EXPECT_TRUE (dialogs->questions.isEmpty());
        EXPECT_TRUE (dialogs->messages.isEmpty());
        EXPECT_TRUE (user.getChildFile ("Crunch.vyx").existsAsFile());
        EXPECT_TRUE (keysOf (controller->entries).contains ("User/Crunch"));
        EXPECT_EQ (controller->currentKey, "User/Crunch");
        EXPECT_FALSE (controller->modified);
        EXPECT_EQ (controller->displayText, "Crunch");
        EXPECT_EQ (processor->currentPresetPath, "User/Crunch");

        // A factory name is free in the user folder.
        typeName ("Default");
        EXPECT_TRUE (dialogs->questions.isEmpty());
        EXPECT_TRUE (user.getChildFile ("Default.vyx").existsAsFile());
        // The overwrite check looks in User alone, so no question was asked. The two presets named
        // Default now clash in the list, which is why the folder appears.
        EXPECT_EQ (controller->displayText, juce::CharPointer_UTF8 ("User \xe2\x80\xa2 Default"));
    }

    TEST_F (PresetFlows, AnExistingNameAsksBeforeOverwriting)
    {
        setHpf (222.0f);
        typeName ("Crunch");
        const auto file = user.getChildFile ("Crunch.vyx");
        const auto before = file.loadFileAsString();
        // Set after the first save, so the file holds 222 and the live value is 333. An unanswered
        // question must not load the preset, or the value would return to 222 before the confirmed
        // save in the last row.
        setHpf (333.0f);

        struct Case { const char* typed; bool confirm; };
        // The first two rows leave the question open and must write nothing. The third confirms
        // under a different spelling and must replace Crunch.vyx itself instead of adding
        // CRUNCH.vyx.
        const Case cases[] = { { "Crunch", false }, { "crunch", false }, { "CRUNCH", true } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.typed);
            dialogs->questions.clear();
            typeName (c.typed);

            // The question names the preset that would be replaced, in its own spelling.
            EXPECT_EQ (dialogs->questions, juce::StringArray ("Overwrite Preset | A preset called \"Crunch\" already exists. Overwrite it? | OVERWRITE | CANCEL"));

            if (c.confirm)
                std::exchange (dialogs->confirm, nullptr)();
        }

        EXPECT_NE (file.loadFileAsString(), before);
        EXPECT_TRUE (file.loadFileAsString().contains ("value=\"333\""));
        EXPECT_EQ (user.findChildFiles (juce::File::findFiles, false, "*").size(), 1) << "no second spelling appears";
        EXPECT_EQ (controller->currentKey, "User/Crunch");
        EXPECT_EQ (controller->displayText, "Crunch");
        EXPECT_TRUE (dialogs->messages.isEmpty());
    }

    TEST_F (PresetFlows, CancelAndDestroyedControllerChangeNothing)
    {
        typeName ("Crunch");
        const auto file = user.getChildFile ("Crunch.vyx");
        const auto before = file.loadFileAsString();
        // With the live value changed, any stray save would show up as a difference in the file.
        setHpf (444.0f);

        typeName ("Crunch");   // cancelled: the question is never answered
        EXPECT_EQ (file.loadFileAsString(), before);

        typeName ("Crunch");
        // Both callbacks are taken out first, since they have to outlive the recorder and the
        // controller destroyed below. The provider and processor stay alive, so a save that still
        // went through would reach the disk and be seen.
        auto confirm = std::exchange (dialogs->confirm, nullptr);
        controller->addNew();
        auto submit = std::exchange (dialogs->submit, nullptr);

        dialogs.reset();
        controller.reset();
        // A dialog can be answered after its controller has gone. The callbacks have to notice
        // this and do nothing, without touching the destroyed object.
        confirm();
        submit ("Another");

        EXPECT_EQ (file.loadFileAsString(), before);
        EXPECT_FALSE (user.getChildFile ("Another.vyx").exists());
    }

    TEST_F (PresetFlows, UnusableNamesAndRefusedSavesAreReported)
    {
        // Each of these names is cleaned to an empty string, for different reasons: forbidden
        // characters, dots and spaces alone, a device name, or "..". The user sees the same
        // message for all of them.
        struct Case { const char* typed; const char* message; };
        const Case cases[] = {
            { "???",  "Invalid Name | Enter a preset name to continue. | OK" },
            { " . ",  "Invalid Name | Enter a preset name to continue. | OK" },
            { "nul",  "Invalid Name | Enter a preset name to continue. | OK" },
            { "a..b", "Invalid Name | Enter a preset name to continue. | OK" },
            { "../escape", "Invalid Name | Enter a preset name to continue. | OK" },
            { "..",   "Invalid Name | Enter a preset name to continue. | OK" },
        };

        const auto current = controller->currentKey;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.typed);
            dialogs->messages.clear();
            typeName (c.typed);
            EXPECT_EQ (dialogs->messages, juce::StringArray (c.message));
            EXPECT_EQ (controller->currentKey, current);
        }

        // Zero is the right count because SetUp moved its seed out of User.
        EXPECT_EQ (user.getNumberOfChildFiles (juce::File::findFiles), 0);
    }

    TEST_F (PresetFlows, DeleteCurrentAsksDeletesAndFallsBackToTheDefault)
    {
        typeName ("My Tone");
        ASSERT_EQ (controller->currentKey, "User/My Tone");

        controller->deleteCurrent();
        ASSERT_EQ (dialogs->questions, juce::StringArray ("Delete Preset | Are you sure you want to permanently delete\n\"My Tone\"? | DELETE | CANCEL"));
        EXPECT_TRUE (user.getChildFile ("My Tone.vyx").existsAsFile()) << "nothing goes before the answer";

        // Confirming removes the file, rescans and loads the default, so the processor's path
        // changes along with the controller's key.
        std::exchange (dialogs->confirm, nullptr)();
        EXPECT_FALSE (user.getChildFile ("My Tone.vyx").exists());
        EXPECT_FALSE (keysOf (controller->entries).contains ("User/My Tone"));
        EXPECT_EQ (controller->currentKey, "Factory/Default");
        EXPECT_EQ (processor->currentPresetPath, "Factory/Default");

        // Factory presets are refused at once.
        dialogs->questions.clear();
        // The fallback has just made Factory/Default current, so this call tries to delete a
        // factory preset. It must be refused without a question that could be confirmed.
        controller->deleteCurrent();
        EXPECT_TRUE (dialogs->questions.isEmpty());
        EXPECT_EQ (dialogs->messages, juce::StringArray ("Delete Preset | Factory presets cannot be deleted. | DONE"));

        // A file that went in the meantime.
        typeName ("Short Lived");
        controller->deleteCurrent();
        // The file goes while the question is open, so the confirmed delete finds nothing to
        // remove. The failure is reported and the key stays current, with no fallback to the
        // default.
        ASSERT_TRUE (user.getChildFile ("Short Lived.vyx").deleteFile());
        dialogs->messages.clear();
        std::exchange (dialogs->confirm, nullptr)();
        EXPECT_EQ (dialogs->messages, juce::StringArray ("Delete Failed | We couldn't delete this preset. Please try again. | OK"));
        EXPECT_EQ (controller->currentKey, "User/Short Lived");
    }
}
