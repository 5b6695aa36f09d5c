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

    /** The bytes as text, up to the first zero byte; malformed UTF-8 is read as Latin-1, since the
        framework's string walks past the end of it. */
    juce::String textOf (const void* data, std::size_t size);

    /** Stops the process with a message, so the fuzzer records the input as a crash. */
    [[noreturn]] void fail (const char* what);
}

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);
