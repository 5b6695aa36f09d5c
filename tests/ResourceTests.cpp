/*
 * Checks that the embedded resource table agrees with the source files on disk and that its bytes
 * decode. The first two tests pin the table order, the rule that turns a file name into a resource
 * name, and the hits and misses of the lookup. The other two walk the table by index:
 * sourceFileFor() turns an entry into a path, resourceBytes() fetches the same entry by name, and
 * the bytes are compared or handed to JUCE's readers. The two name arrays must therefore stay
 * parallel, one index meaning one resource in both.
 */
#include <gtest/gtest.h>

#include "engine/FactoryCabs.h"
#include "resources/EmbeddedResources.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <cstring>

namespace
{
    // The extension alone picks the folder, and whatever matches no branch is looked for in
    // Images, so a new kind of resource stored elsewhere needs its own branch.
    juce::File sourceFileFor (int index)
    {
        const juce::String fileName (embeddedResourceFileNames[index]);
        const auto res = vyxtest::resourceDir();
        if (fileName.endsWith (".ttf"))
            return vyxtest::fontDir().getChildFile (fileName);
        if (fileName.endsWith (".wav"))
            return res.getChildFile ("IRs").getChildFile (fileName);
        if (fileName.endsWith (".vyx"))
            return res.getChildFile ("Presets").getChildFile (fileName);
        return res.getChildFile ("Images").getChildFile (fileName);
    }

    // A failed lookup gives an empty block, which a caller cannot tell from an embedded file of
    // zero length.
    juce::MemoryBlock resourceBytes (const char* name)
    {
        int size = 0;
        const void* data = findEmbeddedResource (name, size);
        return data != nullptr ? juce::MemoryBlock (data, (size_t) size) : juce::MemoryBlock();
    }
}

TEST (EmbeddedResources, TableOrderAndNamingRule)
{
    const char* expectedFirst[] = { "AMBER_I_wav", "_80s_Banger_vyx", "Vyxalor_logo_license_png", "JostBlack_ttf", "CAB_BG_png" };
    // Each index is paired with the name expected there, so an entry inserted or moved ahead of
    // one of them shifts the table and fails the check.
    const int firstIndex[] = { 0, 26, 61, 74, 79 };
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ (embeddedResourceNames[firstIndex[i]], expectedFirst[i]);

    EXPECT_STREQ (embeddedResourceFileNames[26], "80s Banger.vyx");
    EXPECT_STREQ (embeddedResourceFileNames[118], "JUX_Z0_BG.png");
    EXPECT_STREQ (embeddedResourceNames[118], "JUX_Z0_BG_png");

    for (int i = 0; i < embeddedResourceCount; ++i)
    {
        juce::String expected;
        // ASCII letters and digits stay and every other character becomes one underscore; the 128
        // limit is there because isLetterOrDigit also accepts letters outside ASCII. "80s
        // Banger.vyx" first gives "80s_Banger_vyx", then gains a leading underscore because it
        // starts with a digit.
        for (auto c : juce::String (embeddedResourceFileNames[i]))
            expected << (juce::CharacterFunctions::isLetterOrDigit (c) && c < 128 ? juce::String::charToString (c) : "_");
        if (juce::CharacterFunctions::isDigit (expected[0]))
            expected = "_" + expected;
        EXPECT_EQ (expected, juce::String (embeddedResourceNames[i])) << i;
    }
}

TEST (EmbeddedResources, LookupTable)
{
    // "B." hashes like "AM" (66 * 31 + 46 == 65 * 31 + 77), so this name collides with "AMBER_I_wav".
    ASSERT_EQ (vyxres::hashOf ("B.BER_I_wav"), vyxres::hashOf ("AMBER_I_wav"));

    struct Case { const char* name; bool found; };
    const Case cases[] = {
        { "AMBER_I_wav", true },
        { "Default_vyx", true },
        { "MontserratMedium_ttf", true },
        { "JUX_Z0_BG_png", true },
        { "_80s_Banger_vyx", true },
        { "montserratmedium_ttf", false },   // case matters
        { "AMBER I.wav", false },            // file names are not resource names
        { "B.BER_I_wav", false },            // a hash collision is not a match
        { "nothing", false },
        { "", false },
        { nullptr, false },
    };

    for (const auto& c : cases)
    {
        // Starting at -1 lets the miss cases show that the lookup itself writes 0, rather than
        // leaving the size alone.
        int size = -1;
        const void* data = findEmbeddedResource (c.name, size);
        const auto label = c.name != nullptr ? c.name : "(null)";
        if (c.found)
        {
            EXPECT_NE (data, nullptr) << label;
        }
        else
        {
            EXPECT_EQ (data, nullptr) << label;
            EXPECT_EQ (size, 0) << label;
        }
    }

    EXPECT_STREQ (findEmbeddedResourceFileName ("AMBER_I_wav"), "AMBER I.wav");
    EXPECT_STREQ (findEmbeddedResourceFileName ("Default_vyx"), "Default.vyx");
    EXPECT_EQ (findEmbeddedResourceFileName ("AMBER_I_WAV"), nullptr);
    EXPECT_EQ (findEmbeddedResourceFileName (nullptr), nullptr);
}

TEST (EmbeddedResources, EveryEntryHoldsItsSourceFileBytes)
{
    for (int i = 0; i < embeddedResourceCount; ++i)
    {
        const auto file = sourceFileFor (i);
        juce::MemoryBlock expected;
        // An unreadable source file ends the whole test here, while a mismatch in the bytes is
        // recorded and the loop goes on.
        ASSERT_TRUE (file.loadFileAsData (expected)) << file.getFullPathName();
        EXPECT_EQ (resourceBytes (embeddedResourceNames[i]), expected) << embeddedResourceFileNames[i];
    }
}

TEST (EmbeddedResources, GeneratedDataDecodesWithJuceReaders)
{
    // Typefaces live in framework-wide caches that only the framework's shutdown releases.
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::WavAudioFormat wav;
    for (int i = 0; i < embeddedResourceCount; ++i)
    {
        const juce::String fileName (embeddedResourceFileNames[i]);
        const auto bytes = resourceBytes (embeddedResourceNames[i]);
        SCOPED_TRACE (fileName.toStdString());

        if (fileName.endsWith (".wav"))
        {
            // The stream reads from `bytes` without copying, so the block has to outlive the
            // reader. Passing true makes JUCE delete the stream if no reader can be opened.
            std::unique_ptr<juce::AudioFormatReader> reader (
                wav.createReaderFor (new juce::MemoryInputStream (bytes, false), true));
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ (reader->numChannels, 1u);
            EXPECT_EQ (reader->sampleRate, 48000.0);
            EXPECT_EQ (reader->bitsPerSample, 24u);
            EXPECT_GT (reader->lengthInSamples, 4000);
        }
        else if (fileName.endsWith (".png"))
        {
            const auto image = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
            EXPECT_TRUE (image.isValid());
        }
        else if (fileName.endsWith (".vyx"))
        {
            auto xml = juce::parseXML (bytes.toString());
            ASSERT_NE (xml, nullptr);
            EXPECT_TRUE (xml->hasTagName ("VyxQorAmpParameters"));
        }
        else if (fileName.endsWith (".ttf") && bytes.getSize() > 0)
        {
            // The fonts come from the network at build time; without them the program uses the default font.
            EXPECT_NE (juce::Typeface::createSystemTypefaceFor (bytes.getData(), bytes.getSize()), nullptr);
        }
    }
}
