#pragma once

#include "PresetDocument.h"
#include "engine/cab/UserIRBank.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <vector>

/** Loading the user impulse-response files that a state block names, for one cabinet slot.
    The paths come from outside, so the cabinet panel's loader limits apply here as well. */
namespace vyxstate
{
    /** The cabinet panel's limits for user impulse-response files. */
    struct UserIRFileLimits
    {
        juce::int64 maxFileBytes = 3145728;        // larger files, and empty ones, are refused
        double maxSeconds = 3.0;                   // exactly this long still passes
        int maxCount = 512;                        // paths tried per slot, kept or not
        juce::int64 maxSampleBytes = 268435456;    // 4 bytes per kept mono sample, per slot
    };

    /** The records loaded for one slot and, at the same positions, their full paths. */
    struct LoadedUserIRs
    {
        std::vector<AmpCore::UserIRBank::IR> irs;
        juce::StringArray paths;
    };

    /** Mixes channels 0 and 1 of the reader ((left + right) * 0.5, or the one channel) into `mono`,
        `chunk.getNumSamples()` frames at a time through `chunk`, whose channel count (1 or 2) says
        how many channels are read. Stops early, returning true, once `cancel` is raised. */
    bool readMonoMix (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& chunk,
                      juce::AudioBuffer<float>& mono, int length, const std::atomic<bool>* cancel = nullptr);

    /** Loads the files in list order, mixed to mono ((left + right) * 0.5 for two channels);
        only the first maxCount paths are tried. A file is left out when its path is not absolute
        or names no regular file (a folder, a FIFO or a device), when its header fails
        vyxdsp::cab::probeImpulseFile, when it breaks a limit, cannot be read or is silent. */
    LoadedUserIRs loadUserIRFiles (const juce::StringArray& paths, const UserIRFileLimits& limits = {});

    /** The 1-based record a slot (0 for cabinet slot 1, 1 for slot 2) should play: found by its
        stored path (letter case ignored) when one is stored, else the stored index when it lies in
        the loaded range; 0 when neither gives one. Reads only `paths`, so `irs` may be gone. */
    int resolveUserIRIndex (const LoadedUserIRs& cab1, const LoadedUserIRs& cab2,
                            const UserIRStateRecord& record, int slot);
}
