#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>
#include <vector>

struct FactoryCabEntry
{
    const void* data = nullptr;
    std::uint64_t size = 0;
    juce::String name;
    int number = std::numeric_limits<int>::max();
};

/** The factory cabinets, built once from the embedded ".wav" resources; cabinet n is entry n - 1. */
const std::vector<FactoryCabEntry>& getFactoryCabs();

/** max (1, number of factory cabinets): the count the parameters and selectors use. */
int getFactoryCabCount();

namespace vyxcab
{
    /** Header check of an embedded WAV: RIFF/WAVE, PCM or float, 1-2 channels, 8k-384k Hz, 16/24/32 bits, a non-empty data chunk. */
    bool isUsableWav (const void* data, std::size_t size);

    /** Order key of a file name: n for "Vyx Cab n.wav", else the largest int. */
    int cabNumberForFileName (const juce::String& fileName);

    /** Builds the sorted list from parallel name lists; getFactoryCabs calls it with the embedded table. */
    std::vector<FactoryCabEntry> buildFactoryCabList (const char* const* resourceNames,
                                                      const char* const* fileNames,
                                                      int count,
                                                      const void* (*lookup) (const char*, int&));
}
