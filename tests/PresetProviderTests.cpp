/*
 * Drives the preset provider against real files under a temporary home folder and checks both what
 * lands on disk and what changes in the processor. The fixture gives a test a new processor, a
 * provider bound to it and a preset root with User and Factory folders; sample presets are written
 * through the provider itself, damaged or foreign files directly. Tests of refusals first take a
 * snapshot of the parameter values or the file tree, make the calls, then compare. A guard that
 * drops root's permission overrides lets failing writes be produced for real. The tests rely on
 * Linux: capabilities, sticky folders and named pipes.
 */
#include "processor/PluginProcessor.h"
#include "state/PresetsFolder.h"
#include "UI/presets/VyxQorPresetImpl.h"
#include "support/ProcessorTestSupport.h"
#include "support/FileSizeLimit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
    using Processor = VyxQorAmpAudioProcessor;
    using vyxtest::freshProcessor;
    using vyxtest::plainValue;
    using vyxtest::setPlain;

    // Takes the normalised values (0 to 1) in the processor's own parameter order, so two
    // snapshots are equal only when no parameter has moved. They are not in the plain units that
    // setPlain takes.
    std::vector<float> parameterValues (Processor& p)
    {
        std::vector<float> values;
        for (auto* parameter : p.getParameters())
            values.push_back (parameter->getValue());
        return values;
    }

    // Lists files and folders at every depth, as paths relative to the given folder. A folder is
    // an entry of its own, so Live/Set 1/Solo.vyx gives three entries, and a stray folder shows up
    // as clearly as a stray file.
    juce::StringArray filesBelow (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            names.add (f.getRelativePathFrom (folder));
        // The file system returns entries in no fixed order; sorting makes two listings
        // comparable. With false the sort is case-sensitive, so names differing only in case keep
        // a fixed order too.
        names.sort (false);
        return names;
    }

    /** Makes file permissions bind this thread even for the superuser, by dropping its
        permission-override capabilities until destroyed. Does nothing for other users. */
    class ScopedFilePermissions
    {
    public:
        ScopedFilePermissions()
        {
            // For an ordinary user the first test ends the condition before capget runs. Either
            // way out leaves `dropped` false, which keeps the destructor from writing back a
            // zeroed `saved`.
            if (::geteuid() != 0 || ::syscall (SYS_capget, &header, saved) != 0)
                return;

            // This version of the capability interface passes 64 bits as two 32-bit halves, hence
            // the array of two. The capabilities cleared below all have numbers under 32, so they
            // sit in the first half.
            __user_cap_data_struct reduced[2] = { saved[0], saved[1] };
            // Only the effective set is cut. The permitted set stays whole, and that is what
            // allows the destructor to raise the same capabilities again. CAP_FOWNER belongs here
            // because it would let root replace another user's file in a sticky folder.
            reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
            dropped = ::syscall (SYS_capset, &header, reduced) == 0;
        }

        ~ScopedFilePermissions()
        {
            if (dropped)
                ::syscall (SYS_capset, &header, saved);
        }

        // False means root still overrides file modes, and a test waiting for a refused write
        // would see it succeed. Tests assert this right after making the guard, before the save.
        bool binds() const { return dropped || ::geteuid() != 0; }

    private:
        // Pid 0 addresses the calling thread, so other threads keep their capabilities. The same
        // header serves the read, the reduction and the restoring call.
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        __user_cap_data_struct saved[2] {};
        bool dropped = false;
    };

    //==============================================================================================
    class PresetProvider : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            processor = freshProcessor();
            provider = std::make_unique<VyxQorPresetImpl> (*processor);
            root = vyxstate::getPresetsRoot();
            user = root.getChildFile ("User");
            // Several tests write straight into User before the provider has saved anything, so
            // the folder has to exist from the start.
            ASSERT_TRUE (user.createDirectory().wasOk());
            ASSERT_TRUE (root.getChildFile ("Factory").createDirectory().wasOk());
        }

        void TearDown() override
        {
            // The provider was built on a reference to the processor, so it has to go first. Both
            // are gone before the fixture's JUCE runtime and temporary home are destroyed.
            provider.reset();
            processor.reset();
        }

        /** A preset file written by the provider itself, with hpfInputNew at `hpf`. */
        juce::File savedPreset (const juce::String& key, float hpf)
        {
            // Leaves its mark on the processor as well: hpfInputNew stays at `hpf`. Tests move the
            // parameter again before loading, otherwise a load that did nothing would pass. The
            // check below is an EXPECT because an ASSERT cannot be used in a function that returns
            // a value.
            setPlain (*processor, "hpfInputNew", hpf);
            EXPECT_TRUE (provider->savePreset (key, true)) << key;
            return provider->getFileForKey (key);
        }

        // Members are built in this order and destroyed in reverse, so the temporary home and the
        // JUCE runtime are in place for the whole life of the processor and provider.
        vyxtest::ScopedTempHome home;
        juce::ScopedJuceInitialiser_GUI juce;
        std::unique_ptr<Processor> processor;
        std::unique_ptr<VyxQorPresetImpl> provider;
        juce::File root, user;
    };

    //==============================================================================================
    // Keys

    TEST_F (PresetProvider, KeysResolveInsideTheirFolderOrAreRefused)
    {
        struct Case { const char* key; const char* file; bool readOnly; };   // file "" = refused

        // The rows pin down these rules. Backslashes count as slashes, outer spaces go, and one
        // .vyx ending in either case is taken off before one is added, so a.vyx.vyx keeps both. A
        // key without a slash belongs to User. Read-only depends on the first part alone, even for
        // refused keys: "/Lead" has an empty first part and is read-only, while "User/../x" starts
        // with User and ".." has no slash, so neither is.
        const Case cases[] = {
            { "Factory/Default",        "Factory/Default.vyx",       true },
            { "My Tone",                "User/My Tone.vyx",          false },
            { "  User\\Lead.VYX  ",     "User/Lead.vyx",             false },
            { "User//Lead",             "User/Lead.vyx",             false },
            { "User/Sub/X",             "User/Sub/X.vyx",            false },
            { "user/x",                 "user/x.vyx",                false },
            { "a.vyx.vyx",              "User/a.vyx.vyx",            false },
            { "Tovik Marlo/QJ Lead",    "Tovik Marlo/QJ Lead.vyx",   true },
            { "Factory/Clean 2",        "Factory/Clean 2.vyx",       true },
            { "",                       "",                          false },
            { "   ",                    "",                          false },
            { ".vyx",                   "",                          false },
            { "/Lead",                  "",                          true },
            { "Lead/",                  "",                          true },
            { "User/../x",              "",                          false },
            { "../x",                   "",                          true },
            { "..",                     "",                          false },
            { "User/a..b",              "",                          false },
            { "C:Lead",                 "",                          false },
            { "User/C:Lead",            "",                          false },
            { "~/x",                    "",                          true },
            { "~x",                     "",                          false },
            { "~",                      "",                          false },
            { "/etc/passwd",            "",                          true },
            { "\\\\server\\share\\x",   "",                          true },
            { "./User/x",               "",                          true },
            { "User/./x",               "",                          false },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.key);
            const auto file = provider->getFileForKey (c.key);

            // A refused key resolves to a default-constructed File, so refusal is compared with
            // that and not with a path below the root.
            if (juce::String (c.file).isEmpty())
                EXPECT_EQ (file, juce::File());
            else
                EXPECT_EQ (file, root.getChildFile (c.file));

            EXPECT_EQ (provider->isReadOnly (c.key), c.readOnly);
        }
    }

    TEST_F (PresetProvider, RefusedAndReadOnlyKeysNeitherLoadNorSaveNorDelete)
    {
        // Presets where each refused key would land if the framework resolved it.
        const auto victim = savedPreset ("Victim", 500.0f);
        // The bait is a valid preset holding 500, while the processor is set to 700 further down.
        // A load that reached one of these places would move the parameter, and a save would
        // change the bytes.
        const auto bait = victim.loadFileAsString();
        const juce::File places[] = { root.getChildFile ("x.vyx"), home.getHome().getChildFile ("x.vyx"),
                                      user.getChildFile ("x.vyx"), root.getChildFile ("Factory/Default.vyx"),
                                      root.getChildFile ("Factory/Clean.vyx"), root.getChildFile ("Tovik Marlo/QJ Lead.vyx") };
        // create() also makes missing parent folders, which the last place needs since SetUp makes
        // only User and Factory. The extra arguments write plain UTF-8 with no header bytes and
        // "\n" line ends, so the text read back later can equal the bait.
        for (const auto& place : places)
            ASSERT_TRUE (place.create().wasOk() && place.replaceWithText (bait, false, false, "\n"));

        setPlain (*processor, "hpfInputNew", 700.0f);
        processor->setCurrentPreset ("User/Before");
        // Both snapshots are taken after the last set-up step, so a difference found later comes
        // from the calls in the loop.
        const auto before = filesBelow (home.getHome());
        const auto values = parameterValues (*processor);

        for (const char* key : { "", ".vyx", "/Lead", "Lead/", "User/../x", "../x", "C:Lead", "~/x", "~x",
                                 "./User/x", "User/./x", "/etc/passwd", "Factory/Default", "Factory/Clean",
                                 "Tovik Marlo/QJ Lead", "..", "User/a..b" })
        {
            SCOPED_TRACE (key);
            const bool isFactoryKey = juce::String (key).startsWith ("Factory") || juce::String (key).startsWith ("Tovik");

            // These keys name real read-only presets, which may be loaded; only saving and
            // deleting must be refused. Loading one here would apply the bait's 500 and spoil the
            // comparison of values below.
            if (! isFactoryKey)
            {
                EXPECT_FALSE (provider->loadPreset (key));
            }

            // Overwriting is allowed, so the refusal has to come from the key and not from a file
            // already being there.
            EXPECT_FALSE (provider->savePreset (key, true));
            EXPECT_FALSE (provider->deletePreset (key));
        }

        EXPECT_EQ (filesBelow (home.getHome()), before);
        for (const auto& place : places)
            EXPECT_EQ (place.loadFileAsString(), bait) << place.getFullPathName();

        EXPECT_EQ (parameterValues (*processor), values);
        EXPECT_EQ (processor->currentPresetPath, "User/Before");
    }

    //==============================================================================================
    // Save

    TEST_F (PresetProvider, SavedFileHasTheDocumentShapeAndBecomesTheCleanCurrentPreset)
    {
        setPlain (*processor, "hpfInputNew", 12.0f);
        setPlain (*processor, "cab1Delay", 0.5f);
        setPlain (*processor, "cab1Index", 3.0f);
        // Interface state gets values that can be recognised later: it must be absent from the
        // file yet intact in the processor. The last check reads the shortcut property with true
        // as its fallback, so a removed property fails as surely as a changed one.
        processor->uiLastTab.store (3);
        processor->apvts.state.setProperty ("uiShortcutsEnabled", false, nullptr);

        // The ampersand in the second path has to be escaped in the XML; the check through
        // getStringAttribute below expects it back unescaped.
        vyxtest::fillBank (processor->userIrBanks[0], { "/irs/one.wav", "/irs/two & more.wav" });

        // Slot 1 answers with user entry 2, slot 2 with a non-user choice at index 4. The file
        // must then hold index 2 with the path of the bank's second entry, so user entries count
        // from one, and index 0 for slot 2, so the 4 is not written as a user index.
        provider->readCabSelector = [] (int slot) { return VyxQorPresetImpl::CabSelection { slot == 1, slot == 1 ? 2 : 4 }; };

        ASSERT_TRUE (provider->savePreset ("User/Shape", false));
        const auto file = user.getChildFile ("Shape.vyx");
        ASSERT_TRUE (file.existsAsFile());

        // Read as raw bytes because loading the file as a string would consume a byte-order mark,
        // and the test for its first byte could no longer fail.
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto text = juce::String::fromUTF8 ((const char*) bytes.getData(), (int) bytes.getSize());

        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n"
                                      "<VyxQorAmpParameters presetSchemaVersion=\"2\" productVersion=\"1.5.5\">\n"))
            << text.substring (0, 200);
        EXPECT_NE ((unsigned char) bytes[0], 0xef) << "no byte-order mark";
        EXPECT_FALSE (text.containsChar ('\r'));
        for (const char* absent : { "advancedPanelVisible", "pedalsPanelVisible", "uiLastTab", "uiShortcutsEnabled" })
            EXPECT_FALSE (text.contains (absent)) << absent;

        // Whole numbers are written without a decimal point: 12.0f becomes "12" and 3.0f becomes
        // "3", while 0.5f stays "0.5".
        EXPECT_TRUE (text.contains ("<PARAM id=\"hpfInputNew\" value=\"12\"/>"));
        EXPECT_TRUE (text.contains ("<PARAM id=\"cab1Delay\" value=\"0.5\"/>"));
        EXPECT_TRUE (text.contains ("<PARAM id=\"cab1Index\" value=\"3\"/>"));

        const auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr);
        auto* last = xml->getChildElement (xml->getNumChildElements() - 1);
        ASSERT_NE (last, nullptr);
        EXPECT_EQ (last->getTagName(), "vyxQORUserIRState");
        // getChildByName returns the first match. When that is also the last child, there can be
        // no second element of that name.
        EXPECT_EQ (xml->getChildByName ("vyxQORUserIRState"), last) << "exactly one, the last child";
        EXPECT_EQ (last->getStringAttribute ("cab1UseUser"), "1");
        EXPECT_EQ (last->getStringAttribute ("cab1UserIndex"), "2");
        EXPECT_EQ (last->getStringAttribute ("cab1UserPath"), "/irs/two & more.wav");
        EXPECT_EQ (last->getStringAttribute ("cab2UseUser"), "0");
        EXPECT_EQ (last->getStringAttribute ("cab2UserIndex"), "0");
        ASSERT_NE (last->getChildElement (0), nullptr);
        // The bank is stored whole: both entries filled in above are there, not just the selected
        // one.
        EXPECT_EQ (last->getChildElement (0)->getNumChildElements(), 2);

        EXPECT_EQ (processor->currentPresetPath, "User/Shape");
        EXPECT_FALSE (processor->presetModified.load());
        EXPECT_EQ (filesBelow (user), juce::StringArray ("Shape.vyx")) << "no temporary file is left behind";
        EXPECT_EQ (processor->uiLastTab.load(), 3) << "a save changes nothing in the processor";
        EXPECT_FALSE ((bool) processor->apvts.state.getProperty ("uiShortcutsEnabled", true));
    }

    TEST_F (PresetProvider, OverwriteOnlyWhenAskedAndOntoTheExistingSpelling)
    {
        const auto lead = user.getChildFile ("Lead.vyx");
        ASSERT_TRUE (lead.replaceWithText ("original"));

        EXPECT_FALSE (provider->savePreset ("User/Lead", false));
        // On a case-sensitive file system lead.vyx could exist beside Lead.vyx, so the provider
        // has to look for a match that ignores case by itself.
        EXPECT_FALSE (provider->savePreset ("User/lead", false)) << "a name differing in case is the same preset";
        EXPECT_EQ (lead.loadFileAsString(), "original");

        setPlain (*processor, "hpfInputNew", 321.0f);
        EXPECT_TRUE (provider->savePreset ("User/lead", true));
        EXPECT_TRUE (lead.loadFileAsString().contains ("value=\"321\""));
        // Had the save used the key's own spelling, lead.vyx would be listed here as a second
        // file.
        EXPECT_EQ (filesBelow (user), juce::StringArray ("Lead.vyx"));

        // A deeper key creates its folders.
        EXPECT_TRUE (provider->savePreset ("User/Live/Set 1/Solo", false));
        EXPECT_TRUE (user.getChildFile ("Live/Set 1/Solo.vyx").existsAsFile());

        // A folder in the file's place is never saved over.
        ASSERT_TRUE (user.getChildFile ("Dir.vyx").createDirectory().wasOk());
        // Overwriting is asked for, so what stops this save is the folder itself.
        EXPECT_FALSE (provider->savePreset ("User/Dir", true));
        EXPECT_TRUE (user.getChildFile ("Dir.vyx").isDirectory());
    }

    TEST_F (PresetProvider, FailedWritesReportFailureAndKeepTheOldFile)
    {
        const auto old = user.getChildFile ("Old.vyx");
        ASSERT_TRUE (old.replaceWithText ("old bytes"));

        {
            SCOPED_TRACE ("full disk");
            // The limit is far below the size of a preset document, so the write fails after it
            // has begun and not when the file is opened.
            vyxtest::ScopedFileSizeLimit limit (1024);
            // One target exists and the other does not: the first must keep its old bytes, the
            // second must leave no partial file behind.
            EXPECT_FALSE (provider->savePreset ("User/Old", true));
            EXPECT_FALSE (provider->savePreset ("User/New", false));
        }
        EXPECT_EQ (old.loadFileAsString(), "old bytes");
        EXPECT_EQ (filesBelow (user), juce::StringArray ("Old.vyx"));

        {
            SCOPED_TRACE ("read-only folder");
            // Without write permission on the folder no entry can be created, renamed or removed
            // in it, although Old.vyx itself stays writable.
            ASSERT_EQ (::chmod (user.getFullPathName().toRawUTF8(), 0555), 0);
            {
                // The inner block keeps the reduced permissions to the two saves; the folder's
                // mode is put back after the guard has restored them.
                ScopedFilePermissions permissions;
                ASSERT_TRUE (permissions.binds());
                EXPECT_FALSE (provider->savePreset ("User/Old", true));
                EXPECT_FALSE (provider->savePreset ("User/New", false));
            }
            ::chmod (user.getFullPathName().toRawUTF8(), 0755);
        }
        EXPECT_EQ (old.loadFileAsString(), "old bytes");
        EXPECT_EQ (filesBelow (user), juce::StringArray ("Old.vyx"));
        EXPECT_EQ (processor->currentPresetPath, "Factory/Default") << "a failed save makes nothing current";
    }

    TEST_F (PresetProvider, AFailedReplaceFailsTheSaveAndKeepsTheOldFile)
    {
        // Giving a file to another user takes root, so the set-up cannot be made by anyone else.
        // The guard then takes away the overrides that would let root's save through.
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs a file of another user in a shared folder";

        // In a sticky folder only a file's owner may replace it; the temporary file can still be
        // written there, so the save gets as far as the replace.
        const auto old = user.getChildFile ("Theirs.vyx");
        ASSERT_TRUE (old.replaceWithText ("their bytes"));
        // File and folder both go to a uid other than the test's own. The sticky rule lets the
        // owner of either one replace the file, so leaving the folder with the test's user would
        // let the save succeed.
        ASSERT_EQ (::chown (old.getFullPathName().toRawUTF8(), 65534, 65534), 0);
        // The file stays writable for everybody, so its own mode is not what makes the save fail.
        ASSERT_EQ (::chmod (old.getFullPathName().toRawUTF8(), 0666), 0);
        ASSERT_EQ (::chown (user.getFullPathName().toRawUTF8(), 65534, 65534), 0);
        ASSERT_EQ (::chmod (user.getFullPathName().toRawUTF8(), 01777), 0);

        // Declared outside the block so the result outlives the guard, and the checks on the
        // folder run with full permissions again.
        bool saved = true;
        {
            ScopedFilePermissions permissions;
            ASSERT_TRUE (permissions.binds());
            saved = provider->savePreset ("User/Theirs", true);
        }

        EXPECT_FALSE (saved);
        EXPECT_EQ (old.loadFileAsString(), "their bytes");
        EXPECT_EQ (filesBelow (user), juce::StringArray ("Theirs.vyx")) << "the temporary file is removed";
        EXPECT_EQ (processor->currentPresetPath, "Factory/Default");
    }

    //==============================================================================================
    // Load

    TEST_F (PresetProvider, LoadAppliesThePresetButKeepsTabAndShortcutSetting)
    {
        const auto file = savedPreset ("User/Warm", 456.0f);
        // The file holds 456 and was written before these two changes, so the load has something
        // to bring back.
        setPlain (*processor, "hpfInputNew", 800.0f);
        setPlain (*processor, "cab2Index", 5.0f);

        struct Case { int tab; int expectedTab; juce::var shortcuts; };
        // Tabs come out limited to 0 to 3: 7 ends as 3 and -2 as 0. An empty `shortcuts` means the
        // property is removed before the load and must still be absent afterwards, not filled in
        // with a default.
        const Case cases[] = { { 0, 0, false }, { 3, 3, true }, { 7, 3, {} }, { -2, 0, {} } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.tab);
            processor->uiLastTab.store (c.tab);

            if (c.shortcuts.isVoid())
                processor->apvts.state.removeProperty ("uiShortcutsEnabled", nullptr);
            else
                processor->apvts.state.setProperty ("uiShortcutsEnabled", c.shortcuts, nullptr);

            // Both hooks write into one list, so the comparison below checks their order as well
            // as their arguments: slot 1, slot 2, then the applied call.
            std::vector<juce::String> calls;
            provider->syncCabSelector = [&] (int slot, bool useUser, int index)
            { calls.push_back (juce::String (slot) + (useUser ? " user " : " factory ") + juce::String (index)); };
            provider->onPresetApplied = [&]
            {
                calls.push_back ("applied");
                EXPECT_NE (processor->currentPresetPath, "User/Warm") << "the preset becomes current afterwards";
            };
            // Cleared in each round, so finding it set afterwards shows that this load raised it.
            processor->cabEqChanged.store (false);

            ASSERT_TRUE (provider->loadPreset ("User/Warm"));

            EXPECT_FLOAT_EQ (plainValue (*processor, "hpfInputNew"), 456.0f);
            EXPECT_EQ (processor->uiLastTab.load(), c.expectedTab);
            EXPECT_EQ (processor->apvts.state.hasProperty ("uiShortcutsEnabled"), ! c.shortcuts.isVoid());
            if (! c.shortcuts.isVoid())
            {
                EXPECT_EQ ((bool) processor->apvts.state["uiShortcutsEnabled"], (bool) c.shortcuts);
            }

            // Read after the load: the hooks must have been given the indices now in force, not
            // the 5 set on cab2Index before the first round.
            const auto cab1 = juce::roundToInt (plainValue (*processor, "cab1Index"));
            const auto cab2 = juce::roundToInt (plainValue (*processor, "cab2Index"));
            EXPECT_EQ (calls, (std::vector<juce::String> { "1 factory " + juce::String (cab1), "2 factory " + juce::String (cab2), "applied" }));
            EXPECT_EQ (processor->currentPresetPath, "User/Warm");
            EXPECT_FALSE (processor->presetModified.load());
            EXPECT_TRUE (processor->cabEqChanged.load());

            // Moves the value away again; without this the next round would find 456 even if its
            // load did nothing.
            setPlain (*processor, "hpfInputNew", 800.0f);
        }
        EXPECT_TRUE (file.existsAsFile());
    }

    // In the LV2 plug-in the wrapper passes on to the host only what the processor's listeners
    // hear, and replacing the values tells them only of those that changed: a preset loaded in
    // the editor reports every value.
    TEST_F (PresetProvider, LoadInsideTheLv2PlugInReportsEveryValue)
    {
        // The type applies to processors built after the call. It is put back straight after
        // construction, so only `lv2` counts as an LV2 instance.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
        Processor lv2;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        lv2.defaultPresetHandled = true;
        VyxQorPresetImpl presets (lv2);

        setPlain (lv2, "hpfInputNew", 300.0f);
        ASSERT_TRUE (presets.savePreset ("User/Bright", true));
        // Only this parameter now differs from the file. The others already have their saved
        // values, and they are the ones that a report of changes alone would leave out.
        setPlain (lv2, "hpfInputNew", 140.0f);

        struct Reports : juce::AudioProcessorListener
        {
            // A set, so a parameter reported twice counts once, and a size of 102 means 102
            // different parameters.
            std::set<int> indices;
            void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { indices.insert (index); }
            void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        } reports;

        // Added only now, so the changes made while preparing the preset are not counted.
        lv2.addListener (&reports);
        ASSERT_TRUE (presets.loadPreset ("User/Bright"));
        // The count may be reached after loadPreset has returned, so the message loop runs in
        // turns of 5 ms while the test waits.
        EXPECT_TRUE (vyxtest::pollUntil ([&] { return reports.indices.size() == 102u; },
                                         [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (5); }))
            << reports.indices.size() << " of 102 values reported";
        EXPECT_FLOAT_EQ (plainValue (lv2, "hpfInputNew"), 300.0f);
        // `reports` is destroyed before `lv2`, being declared later, so the processor must not be
        // left holding a pointer to it.
        lv2.removeListener (&reports);
    }

    TEST_F (PresetProvider, LoadRefusesWhatIsNoPresetFileAndChangesNothing)
    {
        const auto good = savedPreset ("User/Good", 300.0f);
        const auto goodText = good.loadFileAsString();

        ASSERT_TRUE (user.getChildFile ("Empty.vyx").create().wasOk());
        ASSERT_TRUE (user.getChildFile ("Broken.vyx").replaceWithText ("<VyxQorAmpParameters><PARAM id="));
        ASSERT_TRUE (user.getChildFile ("Other.vyx").replaceWithText ("<SomethingElse/>"));
        ASSERT_TRUE (user.getChildFile ("Folder.vyx").createDirectory().wasOk());
        // Opening a pipe for reading waits until somebody writes to it. The provider has to tell
        // what kind of file this is before opening it, or the test would hang here.
        ASSERT_EQ (::mkfifo (user.getChildFile ("Pipe.vyx").getFullPathName().toRawUTF8(), 0644), 0);

        // A valid document made larger than any preset by white space before its root.
        auto huge = goodText.replaceFirstOccurrenceOf ("?>", "?>" + juce::String::repeatedString (" ", 1024 * 1024));
        // The spaces follow the XML declaration, so the document stays well formed and its size,
        // over 1 MiB, is the only ground for refusing it.
        ASSERT_TRUE (user.getChildFile ("Huge.vyx").replaceWithText (huge));

        setPlain (*processor, "hpfInputNew", 900.0f);
        processor->setCurrentPreset ("User/Before");

        // Neither hook may run for a refused file, so the provider has to find the failure before
        // it starts to apply anything.
        int hookCalls = 0;
        provider->syncCabSelector = [&] (int, bool, int) { ++hookCalls; };
        provider->onPresetApplied = [&] { ++hookCalls; };
        const auto values = parameterValues (*processor);

        for (const char* key : { "User/Missing", "User/Empty", "User/Broken", "User/Other", "User/Folder", "User/Pipe", "User/Huge" })
        {
            SCOPED_TRACE (key);
            EXPECT_FALSE (provider->loadPreset (key));
        }

        EXPECT_EQ (hookCalls, 0);
        EXPECT_EQ (parameterValues (*processor), values);
        EXPECT_EQ (processor->currentPresetPath, "User/Before");

        // A file whose extension differs in case is found under its key.
        ASSERT_TRUE (good.moveFileTo (user.getChildFile ("Good.VYX")));
        // The same content that was just moved loads here and takes the parameter from 900 to 300,
        // so the refusals above were due to the files and not to the provider's state.
        EXPECT_TRUE (provider->loadPreset ("User/Good"));
        EXPECT_FLOAT_EQ (plainValue (*processor, "hpfInputNew"), 300.0f);
    }

    //==============================================================================================
    // Delete

    TEST_F (PresetProvider, DeleteRemovesOnlyRegularFilesInsideUser)
    {
        // `path` is the file put in place before the call, or null for none. `deleted` is both the
        // expected return value and whether that file must be gone afterwards.
        struct Case { const char* key; const char* path; bool deleted; };
        const Case cases[] = {
            { "User/Gone",       "User/Gone.vyx",           true },
            { "Loose",           "User/Loose.vyx",          true },
            { "User/Sub/Deep",   "User/Sub/Deep.vyx",       true },
            { "user/lower",      "User/lower.vyx",          false },   // the folder part is taken as written
            { "Factory/Default", "Factory/Default.vyx",     false },
            { "Tovik Marlo/A",   "Tovik Marlo/A.vyx",       false },
            { "User/Missing",    nullptr,                   false },
        };

        for (const auto& c : cases)
            if (c.path != nullptr)
            {
                // create() makes the missing parent folders, such as User/Sub, before the text is
                // written.
                ASSERT_TRUE (root.getChildFile (c.path).create().wasOk() && root.getChildFile (c.path).replaceWithText ("x"));
            }

        ASSERT_TRUE (user.getChildFile ("Folder.vyx").createDirectory().wasOk());
        ASSERT_EQ (::mkfifo (user.getChildFile ("Pipe.vyx").getFullPathName().toRawUTF8(), 0644), 0);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.key);
            EXPECT_EQ (provider->deletePreset (c.key), c.deleted);
            if (c.path != nullptr)
            {
                // Checked for refused keys as well: a call that returns false must also have left
                // the file where it was.
                EXPECT_EQ (root.getChildFile (c.path).exists(), ! c.deleted);
            }
        }

        // Both keys resolve to something that exists inside User under the right name, so only its
        // kind, a folder or a pipe, can be the reason for refusing.
        EXPECT_FALSE (provider->deletePreset ("User/Folder"));
        EXPECT_FALSE (provider->deletePreset ("User/Pipe"));
        EXPECT_TRUE (user.getChildFile ("Folder.vyx").isDirectory());
        EXPECT_TRUE (user.getChildFile ("Pipe.vyx").exists());
    }
}
