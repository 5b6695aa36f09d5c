#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <vector>

/** What every fuzz target shares: one-time set-up and its seed inputs.

    Each target defines LLVMFuzzerTestOneInput and vyxfuzz::makeSeeds. Run with the environment
    variable VYX_FUZZ_SEED_DIR set, a target writes its seeds into that folder and exits; the
    replay program of the normal build runs the seeds and the saved crash inputs through the
    same entry point. */
namespace vyxfuzz
{
    /** The framework's message manager, and HOME pointed at a fresh temporary folder. */
    void initialise();

    /** Inputs the fuzzer starts from; made fresh, nothing of them is committed. */
    std::vector<juce::MemoryBlock> makeSeeds();

    /** True for input that reaches a known, reported fault, which the targets then leave alone
        so that the fuzzer can look for new ones (each has its input under tests/fuzz/known/):
        - the framework's XML parser loops forever on a processing instruction followed by text
          inside an element ("<a><?x?>b</a>");
        - an element with a repeated attribute ("<PARAM id=\"a\" id=\"b\" .../>") is checked
          with the first value and applied with the last;
        - the framework's WAV and AIFF readers loop forever on frames larger than 5760 bytes
          (thousands of channels, or huge sample sizes).
        Off when VYX_FUZZ_KNOWN_FAULTS is set, as the replay of tests/fuzz/known/ does. */
    bool reachesKnownFault (const void* data, std::size_t size);

    /** Stops the process with a message, so the fuzzer records the input as a crash. */
    [[noreturn]] void fail (const char* what);
}

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);
