#include "FuzzSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vyxfuzz
{
    void initialise()
    {
        static bool done = false;
        if (done)
            return;
        done = true;

        const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getNonexistentChildFile ("vyxqor-fuzz-home", "", false);
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::unsetenv ("XDG_CONFIG_HOME");
        ::unsetenv ("XDG_DATA_HOME");

        // Kept for the life of the process (the fuzzer never returns to tear it down), and
        // reachable, so the leak checker does not count it.
        static juce::ScopedJuceInitialiser_GUI* volatile framework = nullptr;
        framework = new juce::ScopedJuceInitialiser_GUI();
    }

    namespace
    {
        bool hasRepeatedAttribute (const juce::XmlElement& element)
        {
            const int count = element.getNumAttributes();
            for (int i = 0; i < count; ++i)
                for (int j = i + 1; j < count; ++j)
                    if (element.getAttributeName (i) == element.getAttributeName (j))
                        return true;

            for (auto* child : element.getChildIterator())
                if (hasRepeatedAttribute (*child))
                    return true;

            return false;
        }

        bool hasLargeFrames (const void* data, std::size_t size)
        {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (
                std::make_unique<juce::MemoryInputStream> (data, size, false)));

            return reader != nullptr && (juce::uint64) reader->numChannels * (reader->bitsPerSample + 8) / 8 > 5760;
        }
    }

    bool reachesKnownFault (const void* data, std::size_t size)
    {
        static const bool checkKnownFaults = std::getenv ("VYX_FUZZ_KNOWN_FAULTS") != nullptr;
        if (checkKnownFaults || data == nullptr || size == 0)
            return false;

        // Any "<?" after the first ">" may sit inside an element.
        const auto* bytes = static_cast<const char*> (data);
        const auto* end = bytes + size;
        const auto* firstClose = std::find (bytes, end, '>');

        for (const auto* p = firstClose; p != end && p + 1 != end; ++p)
            if (p[0] == '<' && p[1] == '?')
                return true;

        if (hasLargeFrames (data, size))
            return true;

        // The text as it stands and behind a state block's 8-byte header.
        for (const std::size_t skip : { std::size_t { 0 }, std::size_t { 8 } })
            if (size > skip)
                if (auto xml = juce::parseXML (juce::String::fromUTF8 (bytes + skip, (int) (size - skip))))
                    if (hasRepeatedAttribute (*xml))
                        return true;

        return false;
    }

    void fail (const char* what)
    {
        std::fprintf (stderr, "vyx fuzz check failed: %s\n", what);
        std::abort();
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    vyxfuzz::initialise();

    if (const char* folder = std::getenv ("VYX_FUZZ_SEED_DIR"))
    {
        const juce::File dir (folder);
        dir.createDirectory();
        int index = 0;

        for (const auto& seed : vyxfuzz::makeSeeds())
            dir.getChildFile ("seed-" + juce::String (index++).paddedLeft ('0', 3))
               .replaceWithData (seed.getData(), seed.getSize());

        std::printf ("%d seeds written to %s\n", index, folder);
        std::exit (0);
    }

    return 0;
}
