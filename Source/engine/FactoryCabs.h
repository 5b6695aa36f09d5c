#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>
#include <functional>
#include <optional>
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

namespace vyxdsp::cab
{
    /** The "fmt " and "data" chunks of a RIFF/WAVE file (the last of each, as the framework's
        reader takes them). */
    struct WavChunkLayout
    {
        std::uint16_t formatTag = 0;
        std::uint16_t subFormatTag = 0;  // WAVE_FORMAT_EXTENSIBLE's, else formatTag
        std::uint16_t numChannels = 0;
        std::uint32_t sampleRate = 0;
        std::uint16_t bitsPerSample = 0;
        std::uint64_t dataBytes = 0;
        bool emptyDataChunkSeen = false;
    };

    /** Walks the chunks of a RIFF/WAVE file of `size` bytes; `read (offset, destination, n)`
        fills n bytes or returns false. Empty unless every chunk lies within the file and one
        "fmt " (16 bytes or more) and one "data" chunk exist. */
    std::optional<WavChunkLayout> walkWavChunks (std::uint64_t size,
                                                 const std::function<bool (std::uint64_t, void*, std::size_t)>& read);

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
