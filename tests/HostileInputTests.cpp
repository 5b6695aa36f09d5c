// Hostile files and hosts: what an attacker or an unlucky user hands the program is refused or
// made safe, without a crash, a hang or unbounded memory, and valid input keeps working.
#include "engine/cab/ImpulseFileProbe.h"
#include "processor/PluginProcessor.h"
#include "UI/rescale/RescaleSurface.h"
#include "standalone/SettingsFileGuard.h"
#include "state/DocumentReading.h"
#include "state/PresetDocument.h"
#include "state/UserConfigFolder.h"
#include "state/UserIRFiles.h"
#include "support/StateTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using Processor = VyxQorAmpAudioProcessor;
    using Clock = std::chrono::steady_clock;

    // Peak resident memory of the process so far, in bytes.
    juce::int64 peakResidentBytes()
    {
        struct rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        // Linux gives ru_maxrss in kilobytes, so 204800 becomes 209715200 bytes; the cast comes
        // first to multiply in 64 bits. The figure is a high-water mark that does not fall again,
        // so callers compare two readings.
        return (juce::int64) usage.ru_maxrss * 1024;
    }

    // The normalised values in parameter order, so that two processors, or one processor at two
    // moments, can be compared with ==. The comparison is exact, without a tolerance.
    std::vector<float> valuesOf (Processor& p)
    {
        std::vector<float> values;
        for (auto* parameter : p.getParameters())
            values.push_back (parameter->getValue());
        return values;
    }

    // Builds the PROPERTIES and VALUE layout of the framework's settings files. The value goes in
    // as an attribute, so toString() escapes its markup: "<r>" is stored as "&lt;r&gt;". A hostile
    // value therefore leaves the outer document well-formed and does its harm once the attribute
    // is read and parsed as XML in its turn.
    juce::String settingsDocument (const juce::String& audioSetupValue)
    {
        juce::XmlElement root ("PROPERTIES");
        auto* value = root.createNewChildElement ("VALUE");
        value->setAttribute ("name", "audioSetup");
        value->setAttribute ("val", audioSetupValue);
        return root.toString();
    }

    // One input and the label a failure prints for it. The text is passed on raw and need not be
    // well-formed.
    struct HostileDocument
    {
        const char* what;
        juce::String text;
    };

    // Cases between these tags look like an ordinary state from outside, so that a strange root
    // name is not the reason they are refused.
    const juce::String open ("<VyxQorAmpParameters>"), close ("</VyxQorAmpParameters>");
    // The entity's text refers to the entity itself, so a parser that expands it without a limit
    // does not come to an end.
    const juce::String recursiveEntity ("<!DOCTYPE r [<!ENTITY a \"x&a;\">]><r>&a;</r>");

    // Built on call, because the big cases take real memory: 800,000 times the five characters of
    // "&amp;" is 4,000,000 bytes, and 40 << 20 is 41,943,040. The two cut-off references end the
    // text in the middle of a number, where a reader looking for the closing semicolon could run
    // past the end.
    std::vector<HostileDocument> hostileDocuments()
    {
        return {
            { "a recursive entity", recursiveEntity },
            { "a recursive entity in a state", "<!DOCTYPE VyxQorAmpParameters [<!ENTITY a \"x&a;\">]>" + open + "&a;" + close },
            { "a SYSTEM entity on /dev/zero", "<!DOCTYPE r [<!ENTITY z SYSTEM \"/dev/zero\">]>" + open
                                              + "<PARAM id=\"inputGain\" value=\"&z;\"/>" + close },
            { "a declaration in lower case", "<!doctype r [<!entity a \"x&a;\">]>" + open + "&a;" + close },
            { "an entity declaration alone", open + "<!ENTITY a \"b\">" + close },
            { "4 MB of entities in an attribute", open + "<PARAM id=\"inputGain\" value=\"1\" junk=\""
                                                  + juce::String::repeatedString ("&amp;", 800000) + "\"/>" + close },
            { "a processing instruction and text", open + "<PARAM id=\"inputGain\" value=\"1\"/><?pi x?>text" + close },
            { "a character reference cut off in text", open + "&#x" },
            { "a character reference cut off in a value", open + "<PARAM id=\"inputGain\" value=\"&#x1F" },
            { "300,000 levels", open + juce::String::repeatedString ("<a>", 300000) + juce::String::repeatedString ("</a>", 300000) + close },
            { "a million elements", open + juce::String::repeatedString ("<a/>", 1000000) + close },
            { "a 40 MB attribute", open + "<PARAM id=\"inputGain\" value=\"1\" junk=\"" + juce::String::repeatedString ("x", 40 << 20) + "\"/>" + close },
        };
    }
}

//==================================================================================================
// One table of hostile XML through every reader of outside XML.

TEST (HostileXml, EveryReaderRefusesQuicklyWithinBoundedMemory)
{
    vyxtest::ScopedTempHome home;
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto documents = hostileDocuments();
    Processor p;
    // The reference for the whole loop. It is taken once, so a value changed by one document still
    // shows up at the next.
    const auto before = valuesOf (p);
    const auto settingsFile = home.getHome().getChildFile ("hostile.settings");
    const auto scaleOptions = vyxstate::makeVyxalorSettingsOptions ("Rescale-vyxQOR", "settings");
    ASSERT_TRUE (scaleOptions.getDefaultFile().getParentDirectory().createDirectory().wasOk());
    // Read after the documents are built, so the difference taken at the end leaves out their own
    // memory. Copies made in the loop, such as block and asDeviceState, do count towards it.
    const auto peakBefore = peakResidentBytes();

    for (const auto& d : documents)
    {
        SCOPED_TRACE (d.what);
        const auto block = vyxtest::stateBlockOfText (d.text);
        // Points into d.text, so it stays valid for this turn of the loop as long as the string is
        // left alone.
        const auto* bytes = d.text.toRawUTF8();
        const auto asDeviceState = settingsDocument (d.text);

        // Only the readers are timed: the 4 MB entity attribute alone took 12.8 s to parse, and
        // refusals cost a linear scan.
        Clock::duration reading {};
        // The sum starts at zero for each document and collects five reads, so the limit at the
        // end of the turn holds per document and not for the table. Writing the files happens
        // outside the calls and stays out of it.
        const auto timed = [&reading] (auto&& read)
        {
            const auto start = Clock::now();
            read();
            reading += Clock::now() - start;
        };

        timed ([&] { p.setStateInformation (block.getData(), (int) block.getSize()); });
        // A refusal has to leave the parameters untouched; a state applied halfway before the bad
        // part was met would fail here.
        EXPECT_EQ (valuesOf (p), before);

        juce::ValueTree tree;
        // The length goes in as UTF-8 bytes, not as characters.
        timed ([&] { EXPECT_FALSE (vyxstate::parsePresetDocument (p.apvts, bytes, (int) d.text.getNumBytesAsUTF8(), tree)); });

        // As the settings file itself, and as its device state.
        ASSERT_TRUE (settingsFile.replaceWithText (d.text));
        timed ([&] { EXPECT_FALSE (juce::vyxqor_standalone::isReadableSettingsFile (settingsFile)); });
        ASSERT_TRUE (settingsFile.replaceWithText (asDeviceState));
        // The outer document is well-formed this time. For the short cases a refusal therefore
        // shows that the guard also looks into the audioSetup value.
        timed ([&] { EXPECT_FALSE (juce::vyxqor_standalone::isReadableSettingsFile (settingsFile)); });

        // As the scale preference file.
        ASSERT_TRUE (scaleOptions.getDefaultFile().replaceWithText (d.text));
        // 100 is the scale the reader falls back to when the stored one cannot be used.
        timed ([&] { EXPECT_EQ (vyxRescale::readStoredPercent (scaleOptions), 100); });

        EXPECT_LT (reading, vyxtest::costBound (std::chrono::seconds (5)));
    }

    // The /dev/zero entity alone used to take gigabytes; the 40 MB input is already resident.
    EXPECT_LT (peakResidentBytes() - peakBefore, (juce::int64) 400 << 20);

    // The same readers still take what the program writes.
    juce::MemoryBlock state;
    // Gives the restore a value to carry across, so that equality does not rest on two processors
    // left at their defaults.
    p.apvts.getParameter ("inputGain")->setValueNotifyingHost (0.25f);
    p.getStateInformation (state);
    Processor q;
    q.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (valuesOf (q), valuesOf (p));

    juce::XmlElement device ("DEVICESETUP");
    device.setAttribute ("deviceType", "JACK");
    ASSERT_TRUE (settingsFile.replaceWithText (settingsDocument (device.toString())));
    // The counterpart to the refusals above: a guard that turned everything away would pass the
    // loop and fail here. The device setup is nested as escaped text, just as the hostile ones
    // were.
    EXPECT_TRUE (juce::vyxqor_standalone::isReadableSettingsFile (settingsFile));
}

// The framework's base64 text is a decimal byte count, a dot and then six bits per character. The
// count is merely a claim, so it has to be weighed against the characters that follow before
// memory is set aside for it.
TEST (HostileXml, Base64SizeMustFitTheText)
{
    juce::MemoryBlock original ("abcdefgh", 8);
    const auto encoded = original.toBase64Encoding();

    struct Case { juce::String text; bool accepted; };
    // At six bits a character, "9.AAAA" claims nine bytes, which need 12 characters, and has four,
    // so it is refused. "4.AAAAAAA" needs six and has seven; the spare one does no harm. "0." is a
    // valid empty block.
    const std::vector<Case> cases {
        { encoded, true },
        { "0.", true },
        { "-1.A", false },                         // made the framework allocate (size_t) -1
        { "99999999999.AAAA", false },
        { "9.AAAA", false },
        { "4.AAAAAAA", true },
        { "no dot", false },
    };

    for (const auto& c : cases)
    {
        juce::MemoryBlock decoded;
        EXPECT_EQ (vyxstate::decodeBase64Block (c.text, decoded), c.accepted) << c.text;
    }

    juce::MemoryBlock decoded;
    ASSERT_TRUE (vyxstate::decodeBase64Block (encoded, decoded));
    // The table checks acceptance alone; this checks that the decoded bytes are the right ones.
    EXPECT_EQ (decoded, original);
}

// The junk is added to a state the processor has just saved, so the rest of the document is valid
// and the restore has to go through. Both added names contain "Junk", which lets a single search
// of the saved text cover the root and the parameter.
TEST (HostileXml, OnlyTheAttributesTheProgramWritesSurviveARestore)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    Processor p;
    juce::MemoryBlock state;
    p.getStateInformation (state);

    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("rootJunk", juce::String::repeatedString ("r", 1000));
    // A pointer into the tree that xml owns, so xml has to stay alive while it is used.
    auto* param = xml->getChildByAttribute ("id", "inputGain");
    ASSERT_NE (param, nullptr);
    param->setAttribute ("paramJunk", "p");
    const auto text = xml->toString();

    const auto block = vyxtest::stateBlockOfText (text);
    p.setStateInformation (block.getData(), (int) block.getSize());
    // Without this check the test could pass on a refused document, because a state that was not
    // restored has no junk in it either.
    ASSERT_TRUE (p.stateRestored.load());

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    const auto savedXml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (savedXml, nullptr);
    EXPECT_FALSE (savedXml->toString().contains ("Junk"));
    // Compares the raw blocks, so a change in order or formatting would show as well as a changed
    // value.
    EXPECT_EQ (saved, state) << "with the junk gone the state saves as before";
}

//==================================================================================================
// The settings file: refused files are moved aside, the last good copy takes over.

TEST (HostileSettingsFile, RefusedFilesAreMovedAsideAndTheLastGoodCopyIsUsed)
{
    vyxtest::ScopedTempHome home;
    const auto folder = home.getHome().getChildFile ("config");
    const auto file = folder.getChildFile ("vyxQOR.settings");
    const auto lastGood = juce::vyxqor_standalone::getLastGoodSettingsFile (file);

    juce::XmlElement device ("DEVICESETUP");
    device.setAttribute ("deviceType", "JACK");
    const auto good = settingsDocument (device.toString());

    struct Case
    {
        const char* what;
        // Puts the bad object at the settings name. An ASSERT in here ends the lambda and not the
        // test, which then goes on to the checks below.
        std::function<void()> make;
    };

    // The lambdas hold references to the locals above and run later, once the folder exists. "cut
    // off" keeps about half of a good document. "too large" uses the comma operator to create the
    // file before its path is passed on, and truncate() then extends it to one byte over the limit
    // without writing contents.
    const std::vector<Case> cases {
        { "a recursive entity", [&] { file.replaceWithText (recursiveEntity); } },
        { "a processing instruction and text", [&] { file.replaceWithText ("<PROPERTIES><?pi?>text</PROPERTIES>"); } },
        { "a hostile device state", [&] { file.replaceWithText (settingsDocument (recursiveEntity)); } },
        { "cut off", [&] { file.replaceWithText (good.dropLastCharacters (good.length() / 2)); } },
        { "a FIFO", [&] { ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0); } },
        { "a link to /dev/zero", [&] { ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (file, true)); } },
        { "too large", [&] { ASSERT_EQ (::truncate ((file.create(), file.getFullPathName().toRawUTF8()),
                                                    juce::vyxqor_standalone::maxSettingsFileBytes + 1), 0); } },
    };

    for (const bool withLastGood : { true, false })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.what) + (withLastGood ? ", with a last good copy" : ", without one"));
            // An empty folder for each case, so that the single moved file counted below comes
            // from this case and not from the one before.
            folder.deleteRecursively();
            ASSERT_TRUE (folder.createDirectory().wasOk());

            if (withLastGood)
            {
                ASSERT_TRUE (file.replaceWithText (good));
                // The guard makes the last good copy itself when it meets a readable file. That
                // file is then deleted, because the case needs the name free: mkfifo() fails on a
                // path that exists.
                EXPECT_TRUE (juce::vyxqor_standalone::guardSettingsFile (file).message.isEmpty());
                ASSERT_TRUE (lastGood.existsAsFile());
                ASSERT_TRUE (file.deleteFile());
            }

            c.make();
            // This has to return for the odd objects too. A plain open of a FIFO for reading waits
            // for a writer, and /dev/zero has no end, so the guard must learn what stands at the
            // name before it reads.
            const auto check = juce::vyxqor_standalone::guardSettingsFile (file);

            EXPECT_TRUE (check.safeToOpen);
            EXPECT_TRUE (check.message.contains ("could not be read")) << check.message;
            // Searched by name among files and directories alike, since what was moved aside can
            // be a FIFO or a link.
            EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false, "vyxQOR.settings.unreadable-*").size(), 1);

            if (withLastGood)
            {
                EXPECT_TRUE (check.message.contains ("last good copy")) << check.message;
                EXPECT_EQ (file.loadFileAsString(), good);
            }
            else
            {
                // With no copy to put back the name stays free, and the framework starts from
                // empty settings.
                EXPECT_FALSE (file.exists());
            }

            // What the framework then opens is a file it reads safely.
            juce::PropertiesFile::Options options;
            juce::PropertiesFile settings (file, options);
            // The value is there exactly when a copy was put back: non-empty in the first pass,
            // empty in the second.
            EXPECT_EQ (settings.getValue ("audioSetup").isNotEmpty(), withLastGood);
        }
    }

    // A readable file stays as it is and becomes the last good copy; no file is no message.
    folder.deleteRecursively();
    // The folder itself is gone at this point, as on a first start, and the guard has to accept
    // that quietly.
    EXPECT_TRUE (juce::vyxqor_standalone::guardSettingsFile (file).message.isEmpty());
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (file.replaceWithText (good));
    EXPECT_TRUE (juce::vyxqor_standalone::guardSettingsFile (file).message.isEmpty());
    EXPECT_EQ (file.loadFileAsString(), good);
    EXPECT_EQ (lastGood.loadFileAsString(), good);
}

//==================================================================================================
// Impulse-response files: the header decides before the framework's reader allocates.

namespace
{
    // A 16-bit WAV whose header fields can lie.
    juce::MemoryBlock wavBytes (juce::uint32 rate, int channels, int frames, juce::uint32 claimedDataBytes,
                                juce::uint16 formatTag = 1, int bits = 16)
    {
        juce::MemoryOutputStream out;
        // The size of the samples really written: 100 frames of one 16-bit channel give 200 bytes.
        // A claim of 201 is then one byte more than the file holds.
        const auto dataBytes = (juce::uint32) (frames * channels * bits / 8);
        out.write ("RIFF", 4);
        // This size is honest even when the data size below is not. The 36 bytes are 4 for "WAVE",
        // 24 for the fmt chunk with its header and 8 for the data chunk's header.
        out.writeInt ((int) (36 + dataBytes));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort ((short) formatTag);
        out.writeShort ((short) channels);
        out.writeInt ((int) rate);
        // Unsigned arithmetic, because the rates tested go high: 2147483647 times 2 is 4294967294,
        // which does not fit a signed int.
        out.writeInt ((int) (rate * (juce::uint32) (channels * bits / 8)));
        out.writeShort ((short) (channels * bits / 8));
        out.writeShort ((short) bits);
        out.write ("data", 4);
        // The field that can lie: it takes the caller's figure, while the loop below writes
        // dataBytes.
        out.writeInt ((int) claimedDataBytes);
        for (juce::uint32 i = 0; i < dataBytes / 2; ++i)
            out.writeShort ((short) (i % 7 == 0 ? 9000 : -300));
        return out.getMemoryBlock();
    }

    juce::MemoryBlock aiffBytes (double rate, int channels, juce::uint32 claimedFrames, int frames)
    {
        juce::MemoryOutputStream out;
        const auto soundBytes = (juce::uint32) (frames * channels * 2);
        const auto bigEndian = [&out] (juce::uint32 v) { out.writeIntBigEndian ((int) v); };
        out.write ("FORM", 4);
        // The 4 is for "AIFF", 26 for the COMM chunk with its header, and 16 for the SSND header
        // with its two extra fields. AIFF stores its numbers with the high byte first, unlike WAV.
        bigEndian (4 + 26 + 16 + soundBytes);
        out.write ("AIFFCOMM", 8);
        bigEndian (18);
        out.writeShortBigEndian ((short) channels);
        // The frame count that can lie; the SSND size further down follows the samples really
        // written.
        bigEndian (claimedFrames);
        out.writeShortBigEndian (16);
        int exponent = 0;
        const auto mantissa = std::frexp (rate, &exponent);
        // AIFF keeps the rate as an 80-bit float with a bias of 16383. frexp() gives a mantissa
        // from 0.5 up to 1, while the format counts from 1 up to 2, hence the minus 1. For 44100
        // the exponent is 16, and 16398 is written.
        out.writeShortBigEndian ((short) (16383 + exponent - 1));
        // Scaling by 2 to the 64th puts the leading one in the top bit, which this format stores
        // explicitly. For 44100 the upper half becomes 0xAC440000.
        const auto bits = (juce::uint64) std::ldexp (mantissa, 64);
        bigEndian ((juce::uint32) (bits >> 32));
        bigEndian ((juce::uint32) bits);
        out.write ("SSND", 4);
        // The chunk size includes the two 4-byte fields that follow, offset and block size, both
        // zero here.
        bigEndian (8 + soundBytes);
        bigEndian (0);
        bigEndian (0);
        for (juce::uint32 i = 0; i < soundBytes / 2; ++i)
            out.writeShortBigEndian ((short) (i % 5 == 0 ? 8000 : -100));
        return out.getMemoryBlock();
    }
}

TEST (HostileImpulseFiles, TheProbeReadsOnlyHeadersThatTheFileBacks)
{
    vyxtest::TempFolder folder;

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool accepted;
        juce::int64 frames;
    };

    // Rates from 8000 to 384000 pass, both ends included. A WAV that claims more data than it has
    // is refused, while an AIFF claiming 4,000,000,000 frames is accepted with the 100 its samples
    // back. Contents decide between the two formats, so an AIFF named .wav is read; the ending
    // still matters, as right.txt holds the same bytes as plain.wav and is refused.
    const std::vector<Case> cases {
        { "plain.wav", wavBytes (48000, 1, 500, 1000), true, 500 },
        { "stereo.wav", wavBytes (44100, 2, 300, 1200), true, 300 },
        { "extensible-like.wav", wavBytes (96000, 1, 100, 200, 0xfffe), true, 100 },
        { "lowest.wav", wavBytes (8000, 1, 10, 20), true, 10 },
        { "highest.wav", wavBytes (384000, 1, 10, 20), true, 10 },
        { "too-slow.wav", wavBytes (7999, 1, 10, 20), false, 0 },
        { "too-fast.wav", wavBytes (384001, 1, 10, 20), false, 0 },
        { "lying.wav", wavBytes (2147483647u, 1, 1000, 67108864), false, 0 },   // 2 KB claiming 67 MB
        { "data-beyond.wav", wavBytes (48000, 1, 100, 201), false, 0 },
        { "no-channels.wav", wavBytes (48000, 0, 100, 200), false, 0 },
        { "plain.aif", aiffBytes (44100.0, 1, 400, 400), true, 400 },
        { "claims-more.aiff", aiffBytes (48000.0, 2, 4000000000u, 100), true, 100 },
        { "too-fast.aiff", aiffBytes (1.0e6, 1, 10, 10), false, 0 },
        { "aiff-inside.wav", aiffBytes (44100.0, 1, 50, 50), true, 50 },
        { "wav-inside.aiff", wavBytes (48000, 1, 60, 120), true, 60 },
        { "right.txt", wavBytes (48000, 1, 500, 1000), false, 0 },
        { "empty.wav", {}, false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder[c.name];
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto probe = vyxdsp::cab::probeImpulseFile (file);
        ASSERT_EQ (probe.has_value(), c.accepted);

        if (probe)
        {
            // The count must come from bytes in the file: 1200 data bytes at 4 bytes per stereo
            // frame make 300.
            EXPECT_EQ (probe->numFrames, c.frames);
        }
    }

    // Not regular files, though named like one.
    const auto fifo = folder["pipe.wav"];
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (vyxdsp::cab::probeImpulseFile (fifo).has_value());
    EXPECT_FALSE (vyxdsp::cab::probeImpulseFile (folder.dir).has_value());
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (folder["zero.wav"], true));
    EXPECT_FALSE (vyxdsp::cab::probeImpulseFile (folder["zero.wav"]).has_value());
}

TEST (HostileImpulseFiles, LyingHeadersAndHardLinkFloodsCostLittleTimeAndMemory)
{
    vyxtest::TempFolder folder;

    // 2 KB each, claiming 67 MB of samples at 2,147,483,647 Hz: 0.8 GB per slot before.
    const auto lying = wavBytes (2147483647u, 1, 1000, 67108864);
    juce::StringArray lyingPaths;
    for (int i = 0; i < 8; ++i)
    {
        const auto file = folder.dir.getChildFile ("lying" + juce::String (i) + ".wav");
        ASSERT_TRUE (file.replaceWithData (lying.getData(), lying.getSize()));
        lyingPaths.add (file.getFullPathName());
    }

    // 1,000 hard links to one silent 3 MB file: every one was read in full before.
    const auto silent = vyxtest::writeWav (folder["silent.wav"], 48000, vyxtest::constantFrames (2, 786421, 0));
    // Hard links are separate names for one file, so comparing paths does not reveal the repeats,
    // and the disk holds the samples once.
    juce::StringArray linkPaths;
    for (int i = 0; i < 1000; ++i)
    {
        const auto link = folder.dir.getChildFile ("link" + juce::String (i) + ".wav");
        ASSERT_EQ (::link (silent.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
        linkPaths.add (link.getFullPathName());
    }

    // Both readings start after the files are written, so that making them is not charged to the
    // loader.
    const auto peakBefore = peakResidentBytes();
    const auto start = Clock::now();

    EXPECT_TRUE (vyxstate::loadUserIRFiles (lyingPaths).irs.empty());
    EXPECT_TRUE (vyxstate::loadUserIRFiles (linkPaths).irs.empty());

    EXPECT_LT (peakResidentBytes() - peakBefore, (juce::int64) 100 << 20);
    EXPECT_LT (Clock::now() - start, vyxtest::costBound (std::chrono::seconds (5))) << "12 s before";

    // A good file after 512 refused ones is past the count: every attempt counts.
    const auto good = vyxtest::writeWav (folder["good.wav"], 48000, vyxtest::constantFrames (1, 64, 3000));
    auto paths = linkPaths;
    // Index 512 puts the good file behind 512 links, which makes it attempt 513. If refused files
    // did not count, it would be the first success and would load.
    paths.insert (512, good.getFullPathName());
    EXPECT_TRUE (vyxstate::loadUserIRFiles (paths).irs.empty());
    // At the front it is attempt 1 and loads. The entry inserted before has moved on to index 513,
    // still out of reach, so the path is expected once.
    paths.insert (0, good.getFullPathName());
    EXPECT_EQ (vyxstate::loadUserIRFiles (paths).paths, juce::StringArray (good.getFullPathName()));
}

//==================================================================================================
// Host values

TEST (HostileHostValues, NonFiniteAndOutOfRangeValuesReadBackSane)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    Processor p;
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();

    // expected is read just when keepsCurrent is false. A value that is not finite carries no
    // direction to clamp in, so infinity leaves the parameter alone, while 1.0e30 goes to 1.
    struct Case { float sent; bool keepsCurrent; float expected; };
    const std::vector<Case> cases {
        { nan, true, 0.0f }, { inf, true, 0.0f }, { -inf, true, 0.0f },
        { 2.0f, false, 1.0f }, { -1.0f, false, 0.0f }, { 1.0e30f, false, 1.0f }, { -1.0e30f, false, 0.0f },
    };

    for (auto* parameter : p.getParameters())
    {
        const auto name = parameter->getName (64);
        parameter->setValue (0.5f);
        // Read back and not assumed to be 0.5, since a parameter with steps may settle on a value
        // nearby.
        const auto current = parameter->getValue();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (name + " <- " + juce::String (c.sent));
            parameter->setValue (c.sent);
            const auto value = parameter->getValue();
            ASSERT_TRUE (std::isfinite (value));
            EXPECT_GE (value, 0.0f);
            EXPECT_LE (value, 1.0f);
            EXPECT_FLOAT_EQ (value, c.keepsCurrent ? current : c.expected);
            EXPECT_FALSE (parameter->getCurrentValueAsText().containsIgnoreCase ("nan"));
            // Puts the reference value back. Without this, the case after 2.0 would start from
            // 1.0.
            parameter->setValue (current);
        }

        for (const auto* text : { "nan", "NaN dB", "inf", "-inf %", "1e30", "-1e30 dB" })
        {
            // Typed text takes another path than setValue(). A number parser can accept "nan" and
            // "inf" as words, and 1e30 is finite yet far out of range, so both finiteness and
            // range are checked.
            const auto fromText = parameter->getValueForText (text);
            EXPECT_TRUE (std::isfinite (fromText) && fromText >= 0.0f && fromText <= 1.0f) << name << " <- " << text;
        }
    }
}
