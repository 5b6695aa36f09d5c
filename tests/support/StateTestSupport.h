#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace vyxtest
{
    /** A canonical 16-bit PCM WAV: 44-byte header, frames[channel][i], and extraDataBytes of zero
        padding counted in the data chunk (so the file size can be set to the byte). */
    juce::File writeWav (const juce::File& file, int sampleRate, const std::vector<std::vector<std::int16_t>>& frames,
                         int extraDataBytes = 0);

    /** A state block as the framework writes one (magic, length, UTF-8 text, a closing zero)
        around any text. */
    juce::MemoryBlock stateBlockOfText (const juce::String& text);

    /** `channels` channels of `length` equal samples. */
    std::vector<std::vector<std::int16_t>> constantFrames (int channels, int length, std::int16_t value);

    /** A fresh folder below the temporary directory, deleted with everything in it at the end. */
    struct TempFolder
    {
        TempFolder();
        ~TempFolder();

        juce::File operator[] (const char* name) const { return dir.getChildFile (name); }

        juce::File dir;
    };
}
