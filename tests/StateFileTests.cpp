/*
 * Checks how saved state is brought into a fixed form and how the user's impulse-response files
 * are chosen from it. The text tests feed hand-made XML, paths and attributes to the readers and
 * expect either a normalised result or a fallback value, never an error. The file tests write real
 * files into a temporary folder and compare the paths and buffers that survive loading. The last
 * test ties the two together by resolving a stored path or index against the list of loaded files.
 */
#include "state/CleanSnapshot.h"
#include "state/PresetDocument.h"
#include "state/StateBlock.h"
#include "state/UserIRFiles.h"
#include "support/StateTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using vyxtest::constantFrames;
using vyxtest::writeWav;
using Folder = vyxtest::TempFolder;

//==================================================================================================
// Text forms

TEST (StateSnapshotText, NormalisingKeepsOnlyTheLastUserIrElementAndDropsNestedDocumentsAndUiAttributes)
{
    // The two user IR elements differ in letter case and the preset document appears both at the
    // top level and inside a parameter, so matching by exact name or at one depth only would fail.
    // Of the five top-level elements, the two parameters and the second user IR element remain.
    const juce::String text =
        "<VyxQorAmpParameters uiLastTab=\"2\" tunerFastModeSession=\"1\" uiShortcutsEnabled=\"0\" keep=\"yes\">"
        "<vyxQORUserIRState cab1UserIndex=\"1\"/>"
        "<PARAM id=\"inputGain\" value=\"1\"><vyxQORPresetDocument/></PARAM>"
        "<vyxqoruserirstate cab1UserIndex=\"2\"><cab slot=\"1\"/></vyxqoruserirstate>"
        "<vyxQORPresetDocument currentPresetPath=\"x\"><cleanSnapshot>t</cleanSnapshot></vyxQORPresetDocument>"
        "<PARAM id=\"eq60\" value=\"2\"/>"
        "</VyxQorAmpParameters>";

    const auto normalised = vyxstate::normaliseSnapshotText (text, "VyxQorAmpParameters");
    const auto root = juce::parseXML (normalised);
    ASSERT_NE (root, nullptr);

    EXPECT_TRUE (normalised.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    for (auto* gone : { "uiLastTab", "tunerFastModeSession", "uiShortcutsEnabled" })
        EXPECT_FALSE (root->hasAttribute (gone)) << gone;
    EXPECT_EQ (root->getStringAttribute ("keep"), "yes");

    ASSERT_EQ (root->getNumChildElements(), 3);
    EXPECT_EQ (root->getChildElement (0)->getStringAttribute ("id"), "inputGain");
    EXPECT_EQ (root->getChildElement (0)->getNumChildElements(), 0) << "nested documents go at any depth";
    EXPECT_EQ (root->getChildElement (1)->getStringAttribute ("id"), "eq60");
    EXPECT_TRUE (root->getChildElement (2)->getTagName().equalsIgnoreCase ("vyxQORUserIRState"));
    EXPECT_EQ (root->getChildElement (2)->getIntAttribute ("cab1UserIndex"), 2) << "the last one stays, at the end";

    // Blank text, a different root, something that is not XML and an unclosed element all give an
    // empty result, so callers can test for emptiness alone. The root's name is compared without
    // regard to letter case.
    for (const auto* refused : { "", "   \r\n ", "<Other/>", "not xml <", "<VyxQorAmpParameters>" })
        EXPECT_TRUE (vyxstate::normaliseSnapshotText (refused, "VyxQorAmpParameters").isEmpty()) << refused;

    EXPECT_TRUE (vyxstate::normaliseSnapshotText ("<vyxqorampparameters/>", "VyxQorAmpParameters").isNotEmpty());
}

TEST (StateSnapshotText, SignatureLinesFromTheLiveSelectionAndFromAStoredElement)
{
    // The live form writes both indices as they stand, even -1, followed by one line per path. An
    // empty list adds no line, so the signature changes when a file is added, removed or moved.
    EXPECT_EQ (vyxstate::makeUserIRSignature (2, 0, { "/a/x.wav", "/a/y.wav" }, {}),
               "cab1=2\ncab2=0\nir1=/a/x.wav\nir1=/a/y.wav\n");
    EXPECT_EQ (vyxstate::makeUserIRSignature (-1, 3, {}, { "/b.wav" }), "cab1=-1\ncab2=3\nir2=/b.wav\n");

    vyxstate::UserIRStateRecord record;
    EXPECT_EQ (vyxstate::signatureOfRecord (record), "cab1=0\ncab2=0\n");

    record.found = true;
    record.cab1UseUser = true;
    // In user mode an index of 0 is written as 1, while a slot outside user mode is written as 0
    // whatever index it holds.
    record.cab1UserIndex = 0;
    record.cab2UserIndex = 4;   // not in user mode: written as 0
    record.cab1Paths = { "/p/1.wav" };
    EXPECT_EQ (vyxstate::signatureOfRecord (record), "cab1=1\ncab2=0\nir1=/p/1.wav\n");
}

TEST (StateBlockReaders, PresetPathsThatCouldLeaveThePresetsFolderBecomeTheDefault)
{
    // A path passes only as one folder, a slash and one name, with outer blanks trimmed. Extra
    // levels, dot-dot, backslashes, colons, tildes and line breaks all lead to the default, as
    // does a missing folder or name.
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { "Factory/Default", "Factory/Default" },
        { "  User/My Lead  ", "User/My Lead" },
        { "Tovik Marlo/Crunch 2", "Tovik Marlo/Crunch 2" },
        { "", "Factory/Default" },
        { "Lead", "Factory/Default" },
        { "/etc", "Factory/Default" },
        { "User/", "Factory/Default" },
        { "User/../../x", "Factory/Default" },
        { "User/a/b", "Factory/Default" },
        { "User/..", "Factory/Default" },
        { "../User/x", "Factory/Default" },
        { "User/a\\b", "Factory/Default" },
        { "User/C:x", "Factory/Default" },
        { "User/~root", "Factory/Default" },
        { "~/x", "Factory/Default" },
        { "User/a\nb", "Factory/Default" },
    };

    for (const auto& [input, expected] : cases)
        EXPECT_EQ (vyxstate::sanitisePresetPath (input), expected) << input;
}

TEST (StateBlockReaders, LastTabAndFastModeAttributes)
{
    // The leading number is read and limited to 0 to 3, so 7 gives 3 and -2 gives 0, and a number
    // too large for 32 bits still ends at 3. Text without a number counts as 0, whereas a missing
    // attribute means tab 1.
    const std::vector<std::pair<const char*, int>> tabs { { "0", 0 }, { "2", 2 }, { "7", 3 }, { "-2", 0 }, { "abc", 0 },
                                                          { " 3x", 3 }, { "99999999999999", 3 } };
    for (const auto& [text, expected] : tabs)
    {
        juce::XmlElement root ("VyxQorAmpParameters");
        root.setAttribute ("uiLastTab", text);
        EXPECT_EQ (vyxstate::readLastTab (root), expected) << text;
    }
    EXPECT_EQ (vyxstate::readLastTab (juce::XmlElement ("VyxQorAmpParameters")), 1);

    // The processor reads the attribute as an integer, the tuner's side as a boolean: on what the
    // writer produces they must agree.
    for (const auto* text : { "0", "1" })
    {
        juce::XmlElement root ("r");
        root.setAttribute ("tunerFastModeSession", text);
        EXPECT_EQ (vyxstate::readFastModeSession (text), root.getBoolAttribute ("tunerFastModeSession")) << text;
        EXPECT_EQ (vyxstate::readFastModeSession (text), juce::String (text) == "1");
    }
}

//==================================================================================================
// User impulse-response files

TEST (StateUserIRFiles, FilesThatBreakALimitOrAreNoRegularAudioFileAreLeftOut)
{
    Folder folder;
    const auto dir = folder.dir;
    const juce::String missing = dir.getChildFile ("gone.wav").getFullPathName();
    const auto notAudio = dir.getChildFile ("text.wav");
    // The name ends in .wav but the content is plain text, so the extension alone must not be
    // enough. The directory below has such a name too.
    notAudio.replaceWithText ("hello");
    const auto empty = dir.getChildFile ("empty.wav");
    empty.create();
    const auto subFolder = dir.getChildFile ("folder.wav");
    subFolder.createDirectory();

    // 3 MiB exactly: 44 header bytes and 3 145 684 data bytes (stereo at 384 kHz keeps it under 3 s).
    const auto exactSize = writeWav (dir.getChildFile ("exact.wav"), 384000, constantFrames (2, 786421, 1000));
    // The final argument adds one byte, which puts this file just over the size limit while its
    // audio is the same.
    const auto overSize = writeWav (dir.getChildFile ("over.wav"), 384000, constantFrames (2, 786421, 1000), 1);
    ASSERT_EQ (exactSize.getSize(), 3145728);
    ASSERT_EQ (overSize.getSize(), 3145729);

    // Three seconds at 44100 Hz are 132300 samples, exactly the longest length allowed; the next
    // file has one sample more and is refused.
    const auto threeSeconds = writeWav (dir.getChildFile ("three.wav"), 44100, constantFrames (1, 132300, 1000));
    const auto tooLong = writeWav (dir.getChildFile ("long.wav"), 44100, constantFrames (1, 132301, 1000));
    // The channels are each other's negative, so mixing them to mono gives silence and the file is
    // left out.
    const auto opposite = writeWav (dir.getChildFile ("opposite.wav"), 44100,
                                    { std::vector<std::int16_t> (64, 1000), std::vector<std::int16_t> (64, -1000) });
    const auto stereo = writeWav (dir.getChildFile ("stereo.wav"), 48000,
                                  { std::vector<std::int16_t> (16, 8192), std::vector<std::int16_t> (16, 16384) });

    // The bare name is refused although such a file exists in the folder, because it is relative.
    // The device at the end is no regular file and would never stop giving bytes.
    const juce::StringArray paths { missing, notAudio.getFullPathName(), empty.getFullPathName(),
                                    subFolder.getFullPathName(), exactSize.getFullPathName(),
                                    overSize.getFullPathName(), threeSeconds.getFullPathName(),
                                    tooLong.getFullPathName(), opposite.getFullPathName(), "stereo.wav",
                                    stereo.getFullPathName(), "/dev/zero" };

    const auto loaded = vyxstate::loadUserIRFiles (paths);

    // The survivors keep the order of the request, and paths and irs run in parallel, so index 2
    // is the stereo file in both.
    const juce::StringArray expected { exactSize.getFullPathName(), threeSeconds.getFullPathName(), stereo.getFullPathName() };
    EXPECT_EQ (loaded.paths, expected);
    ASSERT_EQ (loaded.irs.size(), 3u);
    EXPECT_EQ (loaded.irs[1].buffer.getNumSamples(), 132300);
    EXPECT_EQ (loaded.irs[2].name, "stereo");
    EXPECT_EQ (loaded.irs[2].sampleRate, 48000.0);
    EXPECT_EQ (loaded.irs[2].buffer.getNumChannels(), 1);
    // Samples are scaled by 32768, so the channels hold 0.25 and 0.5 and their mean is 0.375.
    EXPECT_FLOAT_EQ (loaded.irs[2].buffer.getSample (0, 5), (0.25f + 0.5f) * 0.5f);
}

TEST (StateUserIRFiles, AFifoIsRefusedWithoutBlocking)
{
    Folder folder;
    const auto fifo = folder["pipe.wav"].getFullPathName();
    ASSERT_EQ (::mkfifo (fifo.toRawUTF8(), 0600), 0);
    const auto good = writeWav (folder["good.wav"], 44100, constantFrames (1, 32, 500));

    // Opening a FIFO for reading waits until someone opens it for writing. The load runs on
    // another thread so that the test can give up after 10 s and report the failure.
    auto result = std::async (std::launch::async, [&]
    {
        return vyxstate::loadUserIRFiles ({ fifo, good.getFullPathName() }).paths;
    });

    if (result.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
    {
        // Release the blocked reader so the test ends instead of hanging.
        const int fd = ::open (fifo.toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close (fd);
        // The task uses locals of this test by reference, so it has to end before they go out of
        // scope.
        result.wait();
        FAIL() << "reading the FIFO blocked";
    }

    EXPECT_EQ (result.get(), juce::StringArray (good.getFullPathName()));
}

TEST (StateUserIRFiles, CountAndSampleBudgetLimits)
{
    Folder folder;
    juce::StringArray many;
    const auto one = writeWav (folder["one.wav"], 44100, constantFrames (1, 4, 100));
    // The same path is repeated, which also shows that duplicates are kept and counted one by one.
    for (int i = 0; i < 513; ++i)
        many.add (one.getFullPathName());

    EXPECT_EQ (vyxstate::loadUserIRFiles (many).irs.size(), 512u) << "the 513th is over the count limit";

    // 16 samples take 64 bytes kept and 64 more while read, as in the cabinet panel's loader: with
    // 150 bytes the second file no longer fits (64 + 128), a smaller later one does (64 + 64).
    vyxstate::UserIRFileLimits limits;
    limits.maxSampleBytes = 150;
    const auto sixteen = writeWav (folder["sixteen.wav"], 44100, constantFrames (1, 16, 100));
    const auto eight = writeWav (folder["eight.wav"], 44100, constantFrames (1, 8, 100));
    // The file that does not fit is skipped without ending the load, so the smaller one after it
    // still gets its turn.
    const auto loaded = vyxstate::loadUserIRFiles ({ sixteen.getFullPathName(), sixteen.getFullPathName(),
                                                     eight.getFullPathName() }, limits);
    const juce::StringArray expected { sixteen.getFullPathName(), eight.getFullPathName() };
    EXPECT_EQ (loaded.paths, expected);
}

TEST (StateUserIRFiles, ResolvingTheSlotIndex)
{
    vyxstate::LoadedUserIRs cab1, cab2;
    cab1.paths = { "/irs/A.wav", "/irs/B.wav" };
    cab2.paths = { "/irs/C.wav" };

    struct Case { juce::String path; int index; int slot; int expected; };
    // The result counts from 1, with 0 for no file. A stored path decides alone: a missing one
    // gives 0 even when the index beside it would be valid. Only an empty path lets the index
    // count, and then it has to lie within the slot's own list.
    const std::vector<Case> cases {
        { "/irs/b.wav", 0, 0, 2 },          // path wins, letter case ignored
        { "  /irs/A.wav ", 2, 0, 1 },
        { "/irs/gone.wav", 1, 0, 0 },       // a stored path that did not load gives no index
        { "", 2, 0, 2 },
        { "", 3, 0, 0 },                    // index beyond the loaded files
        { "", 0, 0, 0 },
        { "", 1, 1, 1 },
        { "/irs/c.WAV", 0, 1, 1 },
        { "irs/A.wav", 1, 0, 0 },           // relative paths are never loaded
    };

    for (const auto& c : cases)
    {
        // Only the slot under test is filled in; the other keeps its defaults, so a mix-up of the
        // two slots would show in the result.
        vyxstate::UserIRStateRecord record;
        record.found = true;
        (c.slot == 0 ? record.cab1UserPath : record.cab2UserPath) = c.path;
        (c.slot == 0 ? record.cab1UserIndex : record.cab2UserIndex) = c.index;
        EXPECT_EQ (vyxstate::resolveUserIRIndex (cab1, cab2, record, c.slot), c.expected) << c.path << " " << c.index;
    }
}
