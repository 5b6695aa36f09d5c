#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace vyxdsp::cab
{
    /** What an impulse-response file's header says, checked against the file's size. */
    struct ImpulseFileProbe
    {
        double sampleRate = 0.0;
        int numChannels = 0;
        juce::int64 numFrames = 0;      // read no more than this: the header's count, capped by the data present
        int bitsPerSample = 0;
    };

    /** Looks only at the header: regular files only (symbolic links followed); ".wav", ".aif" and
        ".aiff" names; WAV/AIFF chunk lengths within the file; rate 8-384 kHz; frame count capped
        by what the file's size can hold. Empty when the file must not reach JUCE's reader, whose
        allocations follow the header's claims. Callers still apply their own channel and length
        limits. */
    std::optional<ImpulseFileProbe> probeImpulseFile (const juce::File& file);

    /** The same for a file's bytes already read; the name decides the format tried first. */
    std::optional<ImpulseFileProbe> probeImpulseBytes (const juce::MemoryBlock& bytes, const juce::String& fileName);
}
