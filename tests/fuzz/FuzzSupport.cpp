#include "FuzzSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>

namespace vyxfuzz
{
    static juce::ScopedJuceInitialiser_GUI* volatile framework = nullptr;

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
        framework = new juce::ScopedJuceInitialiser_GUI();
    }

    juce::String textOf (const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const char*> (data);
        const auto length = (int) (std::find (bytes, bytes + size, 0) - bytes);

        if (juce::CharPointer_UTF8::isValidString (bytes, length))
            return juce::String::fromUTF8 (bytes, length);

        // Malformed UTF-8 is read byte by byte as Latin-1.
        juce::String text;
        text.preallocateBytes ((size_t) length * 2);
        for (int i = 0; i < length; ++i)
            text += (juce::juce_wchar) (unsigned char) bytes[i];
        return text;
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

        // Torn down while every static still lives, so the framework's leak check finds nothing.
        delete vyxfuzz::framework;
        std::exit (0);
    }

    return 0;
}
