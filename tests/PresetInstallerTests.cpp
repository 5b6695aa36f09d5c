/*
 * Checks how the presets embedded in the plugin reach the user's presets folder, how the default
 * one is loaded on the first timer tick, and whether the shipped ones render sensibly. The
 * installer tests lay out a disk state under a temporary home, run the installer and compare
 * files, result and the process-wide failure flag afterwards. A marker file in the presets root
 * carries state from one run to the next: it lists installed paths with fingerprints, and these
 * decide what a later run may delete. The first-run tests call the processor's timer callback by
 * hand, so installing must come before loading. The render tests bypass the disk and put parsed
 * embedded documents straight into the processor.
 */
#include "resources/EmbeddedResources.h"
#include "processor/PluginProcessor.h"
#include "state/FactoryPresetInstaller.h"
#include "state/PresetDocument.h"
#include "state/PresetFileText.h"
#include "state/PresetsFolder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using Processor = VyxQorAmpAudioProcessor;
    // Root tag a preset document must carry to be installed. The targets test shows that the
    // comparison ignores case and that a document with another root is left out.
    const juce::String stateType ("VyxQorAmpParameters");

    // A missing file gives an empty block, so comparing it with expected content fails as a plain
    // mismatch and needs no separate existence check.
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    // Copies the embedded bytes into a block, so that comparing with a file covers both length and
    // content.
    juce::MemoryBlock bytesOf (const vyxstate::EmbeddedPreset& preset)
    {
        return { preset.data, (size_t) preset.size };
    }

    // Members are built in declaration order and destroyed in reverse. The temporary home
    // therefore has to come first: root is worked out from it, and it must outlive everything that
    // touches the disk.
    struct PresetInstaller : ::testing::Test
    {
        vyxtest::ScopedTempHome home;
        juce::ScopedJuceInitialiser_GUI juce;
        // The same list feeds the installer and the expectations, so these tests check placement
        // and bytes against what is embedded, not against a second copy.
        const std::vector<vyxstate::EmbeddedPreset> shipped = vyxstate::collectEmbeddedPresets (".vyx");
        const juce::File root = vyxstate::getPresetsRoot();

        // Runs the installer once, synchronously. Besides the returned result it updates the
        // global factoryPresetInstallFailed, which is why tests set that flag beforehand when they
        // want to see it change.
        vyxstate::FactoryInstallResult install() const
        {
            return vyxstate::installFactoryPresets (root, stateType, shipped);
        }

        // Looks a preset up by its exact file name. The function returns a value, so a fatal
        // assertion cannot be used here: an unknown name records a failure and the test goes on
        // with an empty block.
        juce::MemoryBlock shippedBytes (const juce::String& fileName) const
        {
            for (const auto& preset : shipped)
                if (preset.sourceFileName == fileName)
                    return bytesOf (preset);

            ADD_FAILURE() << "no shipped preset " << fileName;
            return {};
        }

        // States the expected folder independently of the installer. It is stricter than the
        // installer's own rule, which also sends a lower-case "qj crunch.vyx" to the author
        // folder.
        static juce::String folderOf (const juce::String& fileName)
        {
            return fileName.startsWith ("QJ ") ? "Tovik Marlo" : "Factory";
        }

        // Every shipped preset in its folder with the shipped bytes.
        void expectShippedTree() const
        {
            // Files beyond the shipped ones go unnoticed here, so a case that expects something to
            // be gone has to check that itself.
            for (const auto& preset : shipped)
            {
                const auto file = root.getChildFile (folderOf (preset.sourceFileName)).getChildFile (preset.sourceFileName);
                EXPECT_TRUE (bytesOf (file) == bytesOf (preset)) << file.getFullPathName();
            }
        }

        // The paths the marker lists, without the fingerprints beside them.
        juce::StringArray markerLines() const
        {
            // The text ends with a line break, which addLines turns into one last empty string.
            // Without removing it the count would be 36 instead of 35.
            juce::StringArray lines;
            lines.addLines (root.getChildFile (vyxstate::shippedPresetsMarkerName).loadFileAsString());
            lines.removeEmptyStrings (false);

            // A line without a tab comes through whole, so lines with no fingerprint work here
            // too.
            for (auto& line : lines)
                line = line.upToFirstOccurrenceOf ("\t", false, false);

            return lines;
        }

        // A marker line as an install run writes it for these bytes.
        static juce::String recorded (const char* path, const juce::MemoryBlock& bytes)
        {
            // The format is path, tab, fingerprint, line feed. Cases that pass bytes differing
            // from the file on disk use this to stage a file that was changed after it was
            // installed.
            return juce::String (path) + "\t" + vyxstate::presetFingerprint (bytes.getData(), bytes.getSize()) + "\n";
        }

        // Reads as an empty string when there is no marker.
        juce::String markerText() const
        {
            return root.getChildFile (vyxstate::shippedPresetsMarkerName).loadFileAsString();
        }

        // Creates missing parent folders, so a case can name a deep path directly. A failed
        // assertion returns from this helper only, and the calling test carries on.
        static void put (const juce::File& file, const juce::MemoryBlock& bytes)
        {
            ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        }

        // Writes the UTF-8 bytes without terminator or line-ending conversion, so marker texts
        // with "\n" or "\r\n" reach the disk exactly as spelled.
        static void put (const juce::File& file, const juce::String& text)
        {
            put (file, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        }
    };
}

//==================================================================================================
TEST_F (PresetInstaller, EmptyHomeGetsEveryShippedPresetInItsFolderAndANaturalOrderMarker)
{
    // The 35 are the 24 files in Factory plus the 11 in the author folder counted below. Adding or
    // dropping a shipped preset means changing all these numbers together.
    ASSERT_EQ (shipped.size(), 35u);
    EXPECT_EQ (root, home.getHome().getChildFile (".config/Vyxalor/vyxQOR/Presets"));
    EXPECT_FALSE (root.exists()) << "forming the path creates nothing";

    // Starts from true so that the check below proves a successful run clears the flag, not merely
    // that nothing set it.
    vyxstate::factoryPresetInstallFailed = true;

    // The second run starts from the finished tree and must come to the same result, which shows
    // that installing is repeatable.
    for (int run = 0; run < 2; ++run)
    {
        const auto result = install();
        EXPECT_FALSE (result.failed()) << "run " << run;
        EXPECT_FALSE (vyxstate::factoryPresetInstallFailed.load());

        expectShippedTree();
        // Hidden entries are left out here and included further down. Both counts being 24 means
        // no hidden leftovers in Factory, and the three entries in the root are the two folders
        // and the marker.
        EXPECT_EQ (root.getChildFile ("Factory").getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 24);
        EXPECT_EQ (root.getChildFile ("Tovik Marlo").getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 11);
        // The installer makes only the folders it fills, so the user's own folder must not appear
        // as a side effect.
        EXPECT_FALSE (root.getChildFile ("User").exists());

        // Nothing else is left behind, temporary files included.
        EXPECT_EQ (root.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 3);
        EXPECT_EQ (root.getChildFile ("Factory").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 24);

        const auto text = markerText();
        const auto lines = markerLines();
        // Fatal, because the fixed indices below would otherwise read past the end of a shorter
        // list. Entries 0 to 23 are Factory, 24 to 34 the author folder.
        ASSERT_EQ (lines.size(), 35);
        EXPECT_EQ (lines[0], "Factory/80s Banger.vyx");
        EXPECT_EQ (lines[1], "Factory/Big Delay Boy.vyx");
        EXPECT_EQ (lines[23], "Factory/Whole Lotta Beans.vyx");
        // The longer name comes first here: natural order places "QJ Bethel Riff.vyx" before "QJ
        // Bethel.vyx".
        EXPECT_EQ (lines[24], "Tovik Marlo/QJ Bethel Riff.vyx");
        EXPECT_EQ (lines[25], "Tovik Marlo/QJ Bethel.vyx");
        EXPECT_EQ (lines[34], "Tovik Marlo/QJ Solo 80s.vyx");
        // The installer writes plain line feeds, although it also accepts a marker with "\r\n", as
        // the table below shows.
        EXPECT_FALSE (text.containsChar ('\r'));
        EXPECT_TRUE (text.startsWith (recorded ("Factory/80s Banger.vyx", shippedBytes ("80s Banger.vyx"))));
        EXPECT_TRUE (text.endsWith (recorded ("Tovik Marlo/QJ Solo 80s.vyx", shippedBytes ("QJ Solo 80s.vyx"))));

        // Strictly less, so this rules out duplicate lines as well as wrong order.
        for (int i = 1; i < lines.size(); ++i)
            EXPECT_LT (lines[i - 1].compareNatural (lines[i]), 0) << lines[i];
    }
}

// Each case prepares a disk state, runs the installer once and checks its own outcome. The loop
// then adds what must hold after any of these runs: no failure, the full shipped tree and a fresh
// marker.
TEST_F (PresetInstaller, DiskStatesTable)
{
    const auto rockBeast = shippedBytes ("Rock Beast.vyx");
    const auto defaultBytes = shippedBytes ("Default.vyx");
    const auto qjCrunch = shippedBytes ("QJ Crunch.vyx");
    // Exactly 22 bytes, the length of the text without its terminator. The block copies them
    // before the temporary string goes away. It stands for content that differs from the shipped
    // files.
    const juce::MemoryBlock edited (juce::String ("<VyxQorAmpParameters/>").toRawUTF8(), 22);
    // Lies in the temporary home but not below the presets root, so it can show whether a marker
    // line reaches out of the root.
    const auto outside = home.getHome().getChildFile ("outside");

    // The functions capture the locals above by reference, so the table must not outlive this test
    // body.
    struct Case
    {
        const char* what;
        std::function<void()> setUp;
        std::function<void()> check;
    };

    const auto f = [this] (const char* path) { return root.getChildFile (path); };

    // Two questions decide what happens to a stray file: is it in a place the installer manages,
    // and do its bytes equal a shipped preset or the fingerprint recorded for that path. When
    // either answer is no, the file stays.
    const std::vector<Case> cases {
        { "an edited factory file gets the shipped content back",
          [&] { put (f ("Factory/Rock Beast.vyx"), edited); },
          [&] { EXPECT_TRUE (bytesOf (f ("Factory/Rock Beast.vyx")) == rockBeast); } },

        { "an exact copy in the root moves into Factory when Factory has none",
          [&] { put (f ("Default.vyx"), defaultBytes); },
          [&] { EXPECT_FALSE (f ("Default.vyx").exists()); } },

        { "an exact copy in the root goes when Factory has the file",
          [&] { put (f ("Factory/Default.vyx"), defaultBytes); put (f ("Default.vyx"), defaultBytes); },
          [&] { EXPECT_FALSE (f ("Default.vyx").exists()); } },

        { "a root file of a shipped name with other content stays",
          [&] { put (f ("Rock Beast.vyx"), edited); },
          [&] { EXPECT_TRUE (bytesOf (f ("Rock Beast.vyx")) == edited); } },

        { "an exact QJ copy in Factory moves to the author folder",
          [&] { put (f ("Factory/QJ Crunch.vyx"), qjCrunch); },
          [&] { EXPECT_FALSE (f ("Factory/QJ Crunch.vyx").exists()); } },

        { "an exact QJ copy in Factory goes when the author folder has it",
          [&] { put (f ("Tovik Marlo/QJ Crunch.vyx"), qjCrunch); put (f ("Factory/QJ Crunch.vyx"), qjCrunch); },
          [&] { EXPECT_FALSE (f ("Factory/QJ Crunch.vyx").exists()); } },

        { "an unrecorded QJ file with other content in Factory stays",
          [&] { put (f ("Factory/QJ Crunch.vyx"), edited); },
          [&] { EXPECT_TRUE (bytesOf (f ("Factory/QJ Crunch.vyx")) == edited); } },

        { "a QJ file in Factory that an earlier run recorded with these bytes goes",
          [&] { put (f ("Factory/QJ Crunch.vyx"), edited); put (f (vyxstate::shippedPresetsMarkerName), recorded ("Factory/QJ Crunch.vyx", edited)); },
          [&] { EXPECT_FALSE (f ("Factory/QJ Crunch.vyx").exists()); } },

        { "a QJ file in Factory recorded with other bytes, or without a fingerprint, stays",
          [&] { put (f ("Factory/QJ Crunch.vyx"), edited); put (f ("Factory/QJ Hands.vyx"), edited);
                // The first line carries the fingerprint of the shipped bytes while the file holds
                // the edited ones, and the second has no fingerprint at all. Neither proves that
                // the installer wrote what is there now.
                put (f (vyxstate::shippedPresetsMarkerName), recorded ("Factory/QJ Crunch.vyx", qjCrunch) + "Factory/QJ Hands.vyx\n"); },
          [&] { EXPECT_TRUE (bytesOf (f ("Factory/QJ Crunch.vyx")) == edited);
                EXPECT_TRUE (bytesOf (f ("Factory/QJ Hands.vyx")) == edited); } },

        { "the same name in User and in a folder of the user's is never touched",
          [&]
          {
              // This file equals the shipped preset byte for byte, and the copy under My Stuff
              // does too. They still stay, because no marker names these folders: matching content
              // alone is not enough.
              put (f ("User/Rock Beast.vyx"), rockBeast);
              put (f ("User/Default.vyx"), edited);
              put (f ("My Stuff/Rock Beast.vyx"), rockBeast);
              put (f ("My Stuff/Default.vyx"), edited);
          },
          [&]
          {
              EXPECT_TRUE (bytesOf (f ("User/Rock Beast.vyx")) == rockBeast);
              EXPECT_TRUE (bytesOf (f ("User/Default.vyx")) == edited);
              EXPECT_TRUE (bytesOf (f ("My Stuff/Rock Beast.vyx")) == rockBeast);
              EXPECT_TRUE (bytesOf (f ("My Stuff/Default.vyx")) == edited);
          } },

        { "a folder an earlier run recorded gives up its exact copies, its other files stay",
          [&]
          {
              // The recorded line for Retired.vyx is what makes Old Author a folder the installer
              // looks through. Default.vyx has no line there and goes as an exact shipped copy,
              // while Rock Beast.vyx matches neither a shipped file nor a record.
              put (f ("Old Author/Retired.vyx"), edited);
              put (f ("Old Author/Default.vyx"), defaultBytes);
              put (f ("Old Author/Rock Beast.vyx"), edited);
              // The "\r\n" endings check that the carriage return is not taken as part of a
              // fingerprint. If it were, Retired.vyx would not match its record and would stay.
              put (f (vyxstate::shippedPresetsMarkerName), "Factory/Default.vyx\r\n" + recorded ("Old Author/Retired.vyx", edited).replace ("\n", "\r\n"));
          },
          [&]
          {
              EXPECT_FALSE (f ("Old Author/Retired.vyx").exists());
              EXPECT_FALSE (f ("Old Author/Default.vyx").exists());
              EXPECT_TRUE (bytesOf (f ("Old Author/Rock Beast.vyx")) == edited);
          } },

        { "a dropped preset goes only while it holds the bytes installed",
          [&]
          {
              put (f ("Factory/Old Preset.vyx"), edited);
              put (f ("Factory/Saved Over.vyx"), edited);
              put (f ("My Songs/Lead.vyx"), edited);
              // Three kinds of record: a fingerprint that matches the file, one for other bytes,
              // and a bare path. Only the first allows deletion.
              put (f (vyxstate::shippedPresetsMarkerName), recorded ("Factory/Old Preset.vyx", edited)
                                                           + recorded ("Factory/Saved Over.vyx", rockBeast)
                                                           + "My Songs/Lead.vyx\n");
          },
          [&]
          {
              EXPECT_FALSE (f ("Factory/Old Preset.vyx").exists());
              EXPECT_TRUE (bytesOf (f ("Factory/Saved Over.vyx")) == edited) << "saved over in place";
              EXPECT_TRUE (bytesOf (f ("My Songs/Lead.vyx")) == edited) << "an earlier marker's line proves nothing";
          } },

        { "recorded lines of a dropped preset delete it, unsafe lines delete nothing",
          [&]
          {
              put (f ("Factory/Old Preset.vyx"), edited);
              put (f ("User/Mine.vyx"), edited);
              put (f ("User/Mine2.vyx"), edited);
              // On this platform "C:" is an ordinary folder name, so the file really exists below
              // the root and a line naming it has something to hit.
              put (f ("C:/x.vyx"), edited);
              put (f ("Loose.vyx"), edited);
              // The place "../x.vyx" resolves to when seen from the presets root.
              put (root.getSiblingFile ("x.vyx"), edited);
              put (outside.getChildFile ("y.vyx"), edited);
              // Every line of this marker is given the fingerprint of the bytes on disk. The
              // content check would therefore permit each deletion, and only the path rules keep
              // the other files in place.
              juce::String marker = recorded ("Factory/Old Preset.vyx", edited);

              // Between them these try the user folder directly, in lower case and by way of dot
              // segments, then a parent folder, a drive-like prefix and a file with no folder.
              for (auto* line : { "User/Mine.vyx", "../x.vyx", "C:/x.vyx", "Loose.vyx", "./User/Mine2.vyx",
                                  "user/Mine.vyx", "Factory/../User/Mine.vyx" })
                  marker << recorded (line, edited);

              // Adds an absolute path. JUCE's getChildFile returns an absolute path as it is,
              // ignoring the parent, so such a line has to be turned down before it is resolved.
              put (f (vyxstate::shippedPresetsMarkerName), marker + recorded (outside.getChildFile ("y.vyx").getFullPathName().toRawUTF8(), edited));
          },
          [&]
          {
              EXPECT_FALSE (f ("Factory/Old Preset.vyx").exists());
              EXPECT_TRUE (f ("User/Mine.vyx").existsAsFile());
              EXPECT_TRUE (f ("User/Mine2.vyx").existsAsFile());
              EXPECT_TRUE (f ("C:/x.vyx").existsAsFile());
              EXPECT_TRUE (f ("Loose.vyx").existsAsFile());
              EXPECT_TRUE (root.getSiblingFile ("x.vyx").existsAsFile());
              EXPECT_TRUE (outside.getChildFile ("y.vyx").existsAsFile());
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Deletes the parent and not just the root, because one case puts x.vyx beside the root.
        // The outside folder is in neither and needs its own removal.
        root.getParentDirectory().deleteRecursively();
        outside.deleteRecursively();
        c.setUp();

        EXPECT_FALSE (install().failed());
        EXPECT_FALSE (vyxstate::factoryPresetInstallFailed.load());
        c.check();
        expectShippedTree();

        // The marker is rewritten from the current shipped set, so the count is 35 whatever the
        // old one held, and dropped presets are no longer recorded.
        const auto lines = markerLines();
        EXPECT_EQ (lines.size(), 35);
        EXPECT_FALSE (lines.contains ("Factory/Old Preset.vyx"));
        EXPECT_FALSE (lines.contains ("Old Author/Retired.vyx"));
    }
}

// When a preset cannot be put in place, the run must report it, leave old files alone and keep the
// previous marker, so that a later run still has the earlier records to work from.
TEST_F (PresetInstaller, FailuresSetTheFlagAndNeitherRemoveNorRewriteTheMarker)
{
    const juce::String oldMarker ("Factory/Old Preset.vyx\n");

    struct Case
    {
        const char* what;
        std::function<void()> block;
    };

    // The first obstacle blocks a whole folder of presets, the second a single one. The folder in
    // the second case has a file inside, so it is not empty.
    const std::vector<Case> cases {
        { "the author folder is a file", [&] { put (root.getChildFile ("Tovik Marlo"), juce::String ("in the way")); } },
        { "one preset's place is a folder", [&] { put (root.getChildFile ("Factory/Default.vyx/keep.txt"), juce::String ("x")); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        root.getParentDirectory().deleteRecursively();
        put (root.getChildFile ("Factory/Old Preset.vyx"), juce::String ("<VyxQorAmpParameters/>"));
        put (root.getChildFile (vyxstate::shippedPresetsMarkerName), oldMarker);
        // Comes last, after the tree has been wiped and the old preset and marker written, so the
        // obstacle is in place when the installer starts.
        c.block();

        // Reset to false so that the check below can only pass if this run sets it.
        vyxstate::factoryPresetInstallFailed = false;
        const auto result = install();

        EXPECT_GT (result.failedInstalls, 0);
        EXPECT_FALSE (result.markerWritten);
        EXPECT_TRUE (vyxstate::factoryPresetInstallFailed.load());
        EXPECT_TRUE (root.getChildFile ("Factory/Old Preset.vyx").existsAsFile());
        EXPECT_EQ (markerText(), oldMarker);
        // One obstacle does not stop the run: presets whose place is free are still installed.
        EXPECT_TRUE (bytesOf (root.getChildFile ("Factory/Rock Beast.vyx")) == shippedBytes ("Rock Beast.vyx"));
    }
}

// Follows the wait for the default preset through a failed and then a successful installation. The
// wait is over when the file exists, or when the second argument is true as in the failed state
// here.
TEST_F (PresetInstaller, APresetsFolderThatCannotBeMadeSetsTheFlagAndEndsTheDefaultPresetWait)
{
    // Puts a regular file at the root's own path, so the folder cannot be created. The helper
    // makes the parent folders first.
    put (root, juce::String ("a file where the folder belongs"));
    EXPECT_FALSE (vyxstate::isDefaultPresetWaitOver (root, false));

    vyxstate::factoryPresetInstallFailed = false;
    const auto result = install();

    EXPECT_TRUE (result.rootUnavailable);
    EXPECT_TRUE (vyxstate::factoryPresetInstallFailed.load());
    // The installer must not delete what is in its way to make room.
    EXPECT_TRUE (root.existsAsFile());
    EXPECT_TRUE (vyxstate::isDefaultPresetWaitOver (root, true));

    // With a usable folder the wait ends as soon as the file is there.
    root.deleteFile();
    // The failure flag is still set from the run above, yet with a false second argument the wait
    // goes on until the file exists.
    EXPECT_FALSE (vyxstate::isDefaultPresetWaitOver (root, false));
    EXPECT_FALSE (install().failed());
    EXPECT_TRUE (vyxstate::isDefaultPresetWaitOver (root, false));
}

// The marker is read on the timer callback, so odd content must neither stall that callback nor
// make the installation fail. Afterwards an ordinary marker has to stand in its place.
TEST_F (PresetInstaller, WhateverStandsAtTheMarkerNameIsNeitherBlockingNorCostlyAndIsReplaced)
{
    const auto marker = root.getChildFile (vyxstate::shippedPresetsMarkerName);

    // Builds lines such as "f12/p12.vyx". With distinct folders, 6,000 lines come to 93,780 bytes
    // as built here and 40,000 lines to 697,780.
    const auto lines = [] (int count, bool distinctFolders)
    {
        juce::MemoryOutputStream text;
        for (int i = 0; i < count; ++i)
            text << (distinctFolders ? "f" + juce::String (i) : juce::String ("Factory")) << "/p" << i << ".vyx\n";
        return text.toString();
    };

    struct Case
    {
        const char* what;
        std::function<void()> make;
    };

    // Opening a FIFO to read waits for a writer, /dev/zero never ends, and the sparse file reports
    // 2 GiB while using almost no disk. The comma expression creates that file first, since
    // truncate needs an existing one. The last case is 19 bytes and ends on an incomplete UTF-8
    // sequence.
    const std::vector<Case> cases {
        { "a FIFO", [&] { ASSERT_EQ (::mkfifo (marker.getFullPathName().toRawUTF8(), 0600), 0); } },
        { "a link to /dev/zero", [&] { ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (marker, true)); } },
        { "a 2 GB sparse file", [&] { ASSERT_EQ (::truncate ((marker.create(), marker.getFullPathName().toRawUTF8()), 2147483648LL), 0); } },
        { "40,000 folder lines", [&] { marker.replaceWithText (lines (40000, true)); } },
        { "as many distinct folders as fit the size limit", [&] { marker.replaceWithText (lines (6000, true)); } },
        { "bytes that are not UTF-8", [&] { ASSERT_TRUE (marker.replaceWithData ("Factory/\xe9t\xe9.vyx\n\xff\xfe\xc3", 19)); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        root.deleteRecursively();
        ASSERT_TRUE (root.createDirectory().wasOk());
        c.make();

        // The whole first tick: the installer and the default preset after it.
        Processor p;
        const auto start = std::chrono::steady_clock::now();
        // Called directly instead of waiting for the timer, so the measured time covers exactly
        // one tick on this thread.
        p.timerCallback();
        const auto elapsed = std::chrono::steady_clock::now() - start;

        // Catches slow handling. A read that blocks for good would not fail here but hang the
        // test.
        EXPECT_LT (elapsed, vyxtest::costBound (std::chrono::seconds (1)));
        EXPECT_TRUE (p.defaultPresetHandled.load());
        EXPECT_FALSE (vyxstate::factoryPresetInstallFailed.load());
        // The link itself must be replaced. Writing through it would send the marker text to the
        // device and leave the link in place.
        EXPECT_FALSE (marker.isSymbolicLink());
        ASSERT_TRUE (marker.existsAsFile());
        // Shows that oversized content was replaced by the normal short list, which the next run
        // can read within its limit.
        EXPECT_LT (marker.getSize(), vyxstate::maxMarkerBytes);
    }
}

// Starts from a complete installation, gives the installer something to restore and a marker to
// rewrite, then takes write permission from the folders. The edited file, the old preset and the
// marker must all come through unchanged.
TEST_F (PresetInstaller, ReadOnlyPresetsFolderSetsTheFlagAndChangesNothing)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";

    ASSERT_FALSE (install().failed());
    const auto edited = juce::String ("<VyxQorAmpParameters/>");
    put (root.getChildFile ("Factory/Rock Beast.vyx"), edited);
    put (root.getChildFile ("Factory/Old Preset.vyx"), edited);
    const auto marker = markerText() + "Factory/Old Preset.vyx\n";
    put (root.getChildFile (vyxstate::shippedPresetsMarkerName), marker);

    // Not recursive: creating, replacing and deleting files depends on the permissions of the
    // containing folder, so the three folders are enough.
    for (const auto& folder : { root, root.getChildFile ("Factory"), root.getChildFile ("Tovik Marlo") })
        ASSERT_TRUE (folder.setReadOnly (true, false));

    const auto result = install();

    // Permissions come back before any check runs, because the files below these folders cannot be
    // removed while the folders are read-only.
    for (const auto& folder : { root, root.getChildFile ("Factory"), root.getChildFile ("Tovik Marlo") })
        folder.setReadOnly (false, false);

    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (vyxstate::factoryPresetInstallFailed.load());
    EXPECT_EQ (root.getChildFile ("Factory/Rock Beast.vyx").loadFileAsString(), edited);
    EXPECT_TRUE (root.getChildFile ("Factory/Old Preset.vyx").existsAsFile());
    EXPECT_EQ (markerText(), marker);
}

//==================================================================================================
TEST (PresetInstallerPaths, RelativePathRules)
{
    // The result is the first non-empty path component with surrounding spaces removed: "a/b/c"
    // gives "a", and input made only of separators gives an empty string.
    struct Folder { const char* in; const char* out; };

    for (const auto& c : std::initializer_list<Folder> {
             { "Factory", "Factory" }, { " \\ / Tovik Marlo / ", "Tovik Marlo" }, { "a/b/c", "a" },
             { "//", "" }, { "", "" }, { " Sub \\ Deep", "Sub" } })
        EXPECT_EQ (vyxstate::sanitiseRelativeFolder (c.in), juce::String (c.out)) << c.in;

    // Normalising trims spaces, turns backslashes into slashes, merges runs of them and drops a
    // leading one. It does not resolve "." or "..", so such segments remain visible and make the
    // path unsafe.
    struct Path { const char* in; const char* normalised; bool safe; };

    for (const auto& c : std::initializer_list<Path> {
             { "Factory/Default.vyx", "Factory/Default.vyx", true },
             { " \\\\Factory\\\\\\Default.vyx ", "Factory/Default.vyx", true },
             { "Tovik Marlo/QJ Hands.vyx", "Tovik Marlo/QJ Hands.vyx", true },
             { "Loose.vyx", "Loose.vyx", false },
             { "Factory/", "Factory/", false },
             { "User/Mine.vyx", "User/Mine.vyx", false },
             { "user/Mine.vyx", "user/Mine.vyx", false },
             { "/User/Mine.vyx", "User/Mine.vyx", false },
             { "../x.vyx", "../x.vyx", false },
             { "Factory/../User/x.vyx", "Factory/../User/x.vyx", false },
             { "C:/x.vyx", "C:/x.vyx", false },
             { "./User/Mine.vyx", "./User/Mine.vyx", false },
             { "Factory/./x.vyx", "Factory/./x.vyx", false },
             { "", "", false } })
    {
        EXPECT_EQ (vyxstate::normaliseRelativePath (c.in), juce::String (c.normalised)) << c.in;
        // Receives the raw input, not the normalised form, so the check has to cope with
        // backslashes and stray spaces itself.
        EXPECT_EQ (vyxstate::isSafeRelativePath (c.in), c.safe) << c.in;
    }
}

TEST (PresetInstallerTargets, FoldersOrderAndDuplicates)
{
    // The root tag is lower case on purpose and must still match the state type.
    const juce::String doc ("<?xml version=\"1.0\"?><vyxqorampparameters/>");
    const juce::String other ("<SomethingElse/>");

    // The returned preset points into the string's own storage and copies nothing. That is why the
    // two documents are named locals that outlive the list, and not temporaries.
    const auto preset = [] (const char* fileName, const juce::String& text)
    {
        return vyxstate::EmbeddedPreset { "r", fileName, text.toRawUTF8(), (int) text.getNumBytesAsUTF8() };
    };

    // Nine inputs give six targets. Broken.vyx has the wrong root, "Folder/" has no file name, and
    // "preset 9.vyx" repeats "Preset 9.vyx" apart from case, where the first one wins. A preset
    // that asks for User lands in Factory, and only the first level of "Sub\Deep" is kept.
    const std::vector<vyxstate::EmbeddedPreset> presets {
        preset ("Zeta.vyx", doc), preset ("qj crunch.vyx", doc), preset ("Sub\\Deep\\Alpha.vyx", doc),
        preset ("User/Mine.vyx", doc), preset ("Preset 10.vyx", doc), preset ("Preset 9.vyx", doc),
        preset ("preset 9.vyx", doc), preset ("Broken.vyx", other), preset ("Folder/", doc),
    };

    juce::StringArray got;

    // Joined in the order returned, without sorting, so the expected text also checks natural
    // order: Preset 9 before Preset 10.
    for (const auto& t : vyxstate::makeInstallTargets (presets, stateType))
        got.add (t.folder + "|" + t.fileName);

    EXPECT_EQ (got.joinIntoString (", "),
               "Factory|Mine.vyx, Factory|Preset 9.vyx, Factory|Preset 10.vyx, Factory|Zeta.vyx, "
               "Sub|Alpha.vyx, Tovik Marlo|qj crunch.vyx");
}

//==================================================================================================
namespace
{
    // Works with a whole processor in an empty temporary home, where the first tick finds no
    // presets on disk.
    struct PresetInstallerFirstRun : ::testing::Test
    {
        vyxtest::ScopedTempHome home;
        juce::ScopedJuceInitialiser_GUI juce;

        // Collects id and value pairs from the direct children. Children without an id are
        // skipped, and a repeated id would keep its last value.
        static std::map<juce::String, float> valuesOf (const juce::ValueTree& tree)
        {
            std::map<juce::String, float> values;

            for (const auto& child : tree)
                if (child.hasProperty ("id"))
                    values[child["id"].toString()] = (float) (double) child["value"];

            return values;
        }

        static void expectParameters (Processor& p, const std::map<juce::String, float>& expected)
        {
            // Guards against an empty or partial map, for which the loop below would pass without
            // checking much.
            ASSERT_EQ (expected.size(), 102u);

            for (const auto& [id, value] : expected)
            {
                auto* parameter = p.apvts.getParameter (id);
                ASSERT_NE (parameter, nullptr) << id;
                // Compares in real units with a tolerance scaled to the range: a parameter
                // spanning 20 units may be off by 0.0002. This absorbs the rounding of the trip
                // through the normalised value.
                EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getValue()), value,
                             1.0e-5f * parameter->getNormalisableRange().getRange().getLength()) << id;
            }
        }

        // Takes the expected values from the embedded resource and not from the installed file, so
        // a wrongly installed file cannot confirm itself.
        static std::map<juce::String, float> shippedDefault (Processor& p)
        {
            int size = 0;
            const auto* data = findEmbeddedResource ("Default_vyx", size);
            juce::ValueTree tree;
            EXPECT_TRUE (vyxstate::parsePresetDocument (p.apvts, data, size, tree));
            return valuesOf (tree);
        }
    };
}

TEST_F (PresetInstallerFirstRun, FirstTickInstallsThenLoadsTheDefaultPresetAsTheCleanCurrentPreset)
{
    Processor p;
    const auto expected = shippedDefault (p);
    int differing = 0;

    // Counts parameters whose shipped value is not the construction default. If there were none,
    // the values after the tick could not tell a loaded preset from an untouched processor.
    for (const auto& [id, value] : expected)
        if (std::abs (p.apvts.getParameter (id)->convertFrom0to1 (p.apvts.getParameter (id)->getDefaultValue()) - value) > 1.0e-6f)
            ++differing;

    ASSERT_GT (differing, 0) << "the default preset must differ from the construction defaults to show it was loaded";

    // Read before the tick, since the check below only asks that loading has moved it on.
    const auto generation = p.cabIrGeneration.load();
    p.timerCallback();

    EXPECT_TRUE (vyxstate::getDefaultPresetFile (vyxstate::getPresetsRoot()).existsAsFile());
    EXPECT_FALSE (vyxstate::factoryPresetInstallFailed.load());
    expectParameters (p, expected);
    EXPECT_GT (p.cabIrGeneration.load(), generation);
    // No audio block is processed in this test, so this count and the pending flag are as the load
    // left them.
    EXPECT_EQ (p.forcedRefreshBlocks.load(), 16);
    EXPECT_TRUE (p.rtAsync.pending.load());
    EXPECT_FALSE (p.applyingPreset.load());
    // Loading the default preset must not look like a state restored by the host, nor leave the
    // preset marked as modified.
    EXPECT_FALSE (p.stateRestored.load());
    EXPECT_FALSE (p.presetModified.load());
    EXPECT_FALSE (p.cleanSnapshotTable.anyModified());
    {
        // The path is read under the processor's preset lock. It is relative to the presets root
        // and has no extension.
        const juce::ScopedLock lock (p.presetLock);
        EXPECT_EQ (p.currentPresetPath, "Factory/Default");
    }

    // Once per processor: a later tick neither reinstalls nor reloads.
    auto* input = p.apvts.getParameter ("inputGain");
    // The setter takes a normalised value from 0 to 1, hence the conversion from -7 in real units.
    input->setValueNotifyingHost (input->convertTo0to1 (-7.0f));
    EXPECT_TRUE (p.presetModified.load());
    // With the file gone and the parameter moved, both kinds of repetition would show: a second
    // installation would bring the file back, and a second load would overwrite -7.
    vyxstate::getDefaultPresetFile (vyxstate::getPresetsRoot()).deleteFile();
    p.timerCallback();
    EXPECT_FLOAT_EQ (input->convertFrom0to1 (input->getValue()), -7.0f);
    EXPECT_FALSE (vyxstate::getDefaultPresetFile (vyxstate::getPresetsRoot()).exists());
}

// The host restores a state before the first tick. That tick still installs the files but must not
// load the default preset over the restored values.
TEST_F (PresetInstallerFirstRun, RestoredStateKeepsItsValuesWhileThePresetsAreStillInstalled)
{
    juce::MemoryBlock state;
    {
        Processor source;
        // Marks both first-run steps as done, so the source neither installs files nor loads a
        // preset and its state holds just the change made below.
        source.factoryPresetsInstalled = true;
        source.defaultPresetHandled = true;
        auto* input = source.apvts.getParameter ("inputGain");
        input->setValueNotifyingHost (input->convertTo0to1 (7.5f));
        source.getStateInformation (state);
    }

    Processor p;
    p.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (p.stateRestored.load());
    p.timerCallback();

    EXPECT_TRUE (vyxstate::getDefaultPresetFile (vyxstate::getPresetsRoot()).existsAsFile());
    auto* input = p.apvts.getParameter ("inputGain");
    EXPECT_FLOAT_EQ (input->convertFrom0to1 (input->getValue()), 7.5f);
    // The step is left open, not marked as done, because no default preset was loaded.
    EXPECT_FALSE (p.defaultPresetHandled.load());
}

// Calls the reader and the loader directly, without the installer, so that whatever a case puts at
// the file's place is what they meet.
TEST_F (PresetInstallerFirstRun, DefaultPresetFileTable)
{
    const auto root = vyxstate::getPresetsRoot();
    const auto file = vyxstate::getDefaultPresetFile (root);
    int size = 0;
    const auto* data = findEmbeddedResource ("Default_vyx", size);

    struct Case
    {
        const char* what;
        std::function<void()> make;
        // True when the reader should accept the file. Any other file must leave the tree invalid
        // and the processor unchanged.
        bool loads;
    };

    // The "no document" case has the right root but a value that is not a number. The entity cases
    // would never finish in a reader that expanded them, as one refers to itself and the other
    // pulls in an endless device.
    const std::vector<Case> cases {
        { "missing", [] {}, false },
        { "a folder", [&] { file.createDirectory(); }, false },
        { "empty", [&] { file.create(); }, false },
        { "no document", [&] { file.replaceWithText ("<VyxQorAmpParameters><PARAM id=\"inputGain\" value=\"loud\"/></VyxQorAmpParameters>"); }, false },
        { "the shipped file", [&] { file.replaceWithData (data, (size_t) size); }, true },
        // Under a read-only folder the installer cannot replace whatever is there.
        { "a FIFO", [&] { ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0); }, false },
        { "a link to /dev/zero", [&] { ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (file, true)); }, false },
        { "a 2 GB sparse file", [&] { ASSERT_EQ (::truncate ((file.create(), file.getFullPathName().toRawUTF8()), 2147483648LL), 0); }, false },
        { "a recursive entity", [&] { file.replaceWithText ("<!DOCTYPE r [<!ENTITY a \"x&a;\">]><VyxQorAmpParameters>&a;</VyxQorAmpParameters>"); }, false },
        { "a SYSTEM entity on /dev/zero", [&] { file.replaceWithText ("<!DOCTYPE r [<!ENTITY z SYSTEM \"/dev/zero\">]>"
                                                                      "<VyxQorAmpParameters>&z;</VyxQorAmpParameters>"); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        root.deleteRecursively();
        // Creates only the folder. The file itself is left to the case, and "missing" creates
        // none.
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        c.make();

        Processor p;
        juce::ValueTree tree;
        EXPECT_EQ (vyxstate::readDefaultPreset (p.apvts, root, tree), c.loads);
        EXPECT_EQ (tree.isValid(), c.loads);

        const auto generation = p.cabIrGeneration.load();
        p.loadDefaultPreset();
        // The generation must move exactly when the file is accepted, so a refused file triggers
        // no reload either.
        EXPECT_EQ (p.cabIrGeneration.load() != generation, c.loads);

        // After a refused file every parameter still has its construction default, which rules out
        // a half-applied document.
        if (c.loads)
            expectParameters (p, valuesOf (tree));
        else
            for (auto* parameter : p.getParameters())
                EXPECT_EQ (parameter->getValue(), parameter->getDefaultValue()) << parameter->getName (64);
    }
}

//==================================================================================================
namespace
{
    // Needs no installed files: the presets are taken from the embedded data.
    struct PresetInstallerFactoryPresets : ::testing::Test
    {
        vyxtest::ScopedTempHome home;
        juce::ScopedJuceInitialiser_GUI juce;
        const std::vector<vyxstate::EmbeddedPreset> shipped = vyxstate::collectEmbeddedPresets (".vyx");
    };

    // A riff a guitar would play through a DI at a normal level: plucked strings (Karplus-Strong)
    // with palm-muted chugs, power chords and a held single note, peaking near -8 dBFS.
    juce::AudioBuffer<float> makeRiff (double sampleRate)
    {
        // Four seconds, or 192,000 samples at 48 kHz. The last note stops at 3.9 seconds, so the
        // end is silent.
        const int length = (int) (sampleRate * 4.0);
        juce::AudioBuffer<float> riff (1, length);
        riff.clear();
        // The fixed seed makes each call produce the same riff, so a failing render can be
        // repeated.
        std::mt19937 random (7);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

        // Adds one chord to the buffer, one string per frequency. Lower damping makes the strings
        // die away sooner: 0.985 gives the muted chugs, 0.9995 the long held note.
        const auto pluck = [&] (double start, double duration, std::initializer_list<float> freqs, float level, float damping)
        {
            for (const auto freq : freqs)
            {
                // The delay line's length sets the pitch: 48000 / 82.41 rounds to 582 samples. At
                // least two are needed so that each sample has a different neighbour to average
                // with.
                const int period = juce::jmax (2, (int) std::lround (sampleRate / freq));
                std::vector<float> line ((size_t) period);

                for (auto& s : line)
                    s = noise (random);

                const int first = (int) (start * sampleRate);
                // Cuts the note at the end of the buffer, so no sample is added beyond it.
                const int count = juce::jmin ((int) (duration * sampleRate), length - first);

                for (int i = 0; i < count; ++i)
                {
                    const auto k = (size_t) (i % period);
                    const auto next = (size_t) ((i + 1) % period);
                    const float out = line[k];
                    // Replaces each sample, after it has been output, by the damped mean with its
                    // neighbour. This smooths the noise a little more on every pass, so high
                    // frequencies fade first, as on a real string.
                    line[k] = damping * 0.5f * (line[k] + line[next]);
                    // Ramps the last samples down, from 255/256 to 1/256, so that cutting off a
                    // ringing string makes no click.
                    const float fade = i > count - 256 ? (float) (count - i) / 256.0f : 1.0f;
                    riff.addSample (0, first + i, level * out * fade);
                }
            }
        };

        // The chugs start every 0.125 seconds and last 0.12. The eighth ends at 0.995, just before
        // the first chord at 1.0.
        for (int i = 0; i < 8; ++i)   // low E chugs
            pluck (0.125 * i, 0.12, { 82.41f, 123.47f }, 0.5f, 0.985f);

        pluck (1.0, 0.7, { 110.0f, 164.81f, 220.0f }, 0.5f, 0.998f);       // A5
        pluck (1.75, 0.7, { 98.0f, 146.83f, 196.0f }, 0.5f, 0.998f);       // G5
        pluck (2.5, 1.4, { 329.63f }, 0.8f, 0.9995f);                      // held high E

        // Scales the peak to 0.4, which is about -8 dBFS. The lower bound avoids dividing by zero
        // if the buffer were silent.
        riff.applyGain (0.4f / juce::jmax (1.0e-6f, riff.getMagnitude (0, 0, length)));
        return riff;
    }
}

TEST_F (PresetInstallerFactoryPresets, EveryFileIsAWriterMadeDocumentWithTheLimiterOff)
{
    Processor p;
    ASSERT_EQ (shipped.size(), 35u);

    for (const auto& preset : shipped)
    {
        SCOPED_TRACE (preset.sourceFileName);
        juce::ValueTree tree;
        ASSERT_TRUE (vyxstate::parsePresetDocument (p.apvts, preset.data, preset.size, tree));

        // What the program itself writes for the parsed document is the file, byte for byte.
        const auto text = vyxstate::presetFileText (tree, p.apvts);
        EXPECT_TRUE (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()) == bytesOf (preset));
        // One more than the 102 values the default preset is expected to supply.
        EXPECT_EQ ((int) tree.getNumChildren(), 103);
        EXPECT_EQ ((double) tree.getChildWithProperty ("id", "safeMode")["value"], 0.0);
    }
}

// One case per shipped preset, so that CTest can run them side by side.
struct PresetInstallerFactoryRender : PresetInstallerFactoryPresets, ::testing::WithParamInterface<juce::String> {};

// Plays the riff through a fresh plugin block by block, with the named preset already applied, and
// gathers peak, energy and finiteness over both channels. Bounds are used instead of reference
// audio, so the sound may change within them.
TEST_P (PresetInstallerFactoryRender, RendersARiffToFiniteAudibleOutputBelowFullScale)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    const auto riff = makeRiff (sampleRate);
    // One extra second of silence is fed after the riff, 240,000 samples in all at 48 kHz.
    const int length = riff.getNumSamples() + (int) sampleRate;   // and the effects' tails

    // The parameter is only a name, so the preset is looked up again in the fixture's own list.
    const auto found = std::find_if (shipped.begin(), shipped.end(),
                                     [] (const auto& preset) { return preset.sourceFileName == GetParam(); });
    ASSERT_NE (found, shipped.end()) << GetParam();

    {
        const auto& preset = *found;
        std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
        auto* p = dynamic_cast<Processor*> (plugin.get());
        ASSERT_NE (p, nullptr);
        // Both first-run steps are marked as done, so no tick can install files or load the
        // default preset over the one under test.
        p->factoryPresetsInstalled = true;
        p->defaultPresetHandled = true;

        juce::ValueTree tree;
        ASSERT_TRUE (vyxstate::parsePresetDocument (p->apvts, preset.data, preset.size, tree));
        p->apvts.replaceState (tree);

        // Rate and block size are set before preparing, and the preset is already in place, so
        // preparation sees the final parameter values.
        p->setRateAndBufferSizeDetails (sampleRate, blockSize);
        p->prepareToPlay (sampleRate, blockSize);
        // No message loop runs in this test, so the processor's deferred work is driven by hand:
        // once before the first block and then after each one.
        p->rtAsync.timerCallback();

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        float peak = 0.0f;
        double energy = 0.0;
        bool finite = true;

        // 240,000 samples make 937.5 blocks, so 938 are run and the last one goes half a block
        // past the length.
        for (int position = 0; position < length; position += blockSize)
        {
            // The buffer still holds the previous output. Without clearing, the blocks after the
            // riff would feed that output back in instead of silence.
            block.clear();

            // The mono riff goes to both channels. The copy is limited to what is left, so a riff
            // that ends inside a block is not read beyond its end.
            for (int ch = 0; ch < 2; ++ch)
                if (position < riff.getNumSamples())
                    block.copyFrom (ch, 0, riff, 0, position, juce::jmin (blockSize, riff.getNumSamples() - position));

            plugin->processBlock (block, midi);

            for (int ch = 0; ch < 2; ++ch)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    const float s = block.getSample (ch, i);
                    // Tracked separately because the peak would miss a NaN: std::max keeps its
                    // first argument when the comparison with the second is false.
                    finite = finite && std::isfinite (s);
                    peak = std::max (peak, std::abs (s));
                    energy += (double) s * s;
                }
            }

            p->rtAsync.timerCallback();
        }

        plugin->releaseResources();

        // Averages over both channels, hence twice the length. The tiny addend keeps the logarithm
        // finite: pure silence gives -300 dB, which fails the audibility check below with a
        // readable number.
        const auto rmsDb = 10.0 * std::log10 (energy / (2.0 * length) + 1.0e-30);
        EXPECT_TRUE (finite);
        EXPECT_LT (peak, 1.0f) << "peak " << juce::Decibels::gainToDecibels (peak) << " dBFS";
        EXPECT_GT (rmsDb, -50.0) << "rms " << rmsDb << " dBFS";
    }
}

namespace
{
    // Called while the test cases are being registered, before any fixture exists. It must
    // therefore rely on the embedded data alone, with no temporary home or JUCE initialiser in
    // place.
    std::vector<juce::String> shippedPresetFileNames()
    {
        std::vector<juce::String> names;

        for (const auto& preset : vyxstate::collectEmbeddedPresets (".vyx"))
            names.push_back (preset.sourceFileName);

        return names;
    }
}

INSTANTIATE_TEST_SUITE_P (EveryShippedPreset, PresetInstallerFactoryRender, ::testing::ValuesIn (shippedPresetFileNames()),
                          [] (const ::testing::TestParamInfo<juce::String>& tested)
                          {
                              // Test names may hold only letters, digits and underscores, so "QJ
                              // Solo 80s.vyx" becomes "QJSolo80s". Names must also be unique: two
                              // shipped files that differ only in spaces or punctuation would
                              // collide.
                              auto name = tested.param.upToLastOccurrenceOf (".", false, false).retainCharacters (
                                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
                              // GoogleTest does not accept an empty name, so a file name with no
                              // letters or digits gets a fixed one.
                              return (name.isEmpty() ? juce::String ("preset") : name).toStdString();
                          });
