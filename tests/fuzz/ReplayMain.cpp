// Runs a fuzz target's seeds and every saved input of the given folders through its entry point,
// so crash inputs found by the fuzzer stay regression tests in the normal build.
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>

int main (int argc, char** argv)
{
    LLVMFuzzerInitialize (&argc, &argv);

    int runs = 0;
    for (const auto& seed : vyxfuzz::makeSeeds())
    {
        LLVMFuzzerTestOneInput (static_cast<const std::uint8_t*> (seed.getData()), seed.getSize());
        ++runs;
    }

    for (int i = 1; i < argc; ++i)
    {
        const juce::File folder (argv[i]);
        if (! folder.isDirectory())
            continue;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
        {
            if (file.getFileName().startsWithChar ('.'))
                continue;

            juce::MemoryBlock input;
            if (! file.loadFileAsData (input))
                continue;

            std::printf ("replaying %s\n", file.getFileName().toRawUTF8());
            std::fflush (stdout);
            LLVMFuzzerTestOneInput (static_cast<const std::uint8_t*> (input.getData()), input.getSize());
            ++runs;
        }
    }

    std::printf ("%d inputs replayed\n", runs);
    return 0;
}
