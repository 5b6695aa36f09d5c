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

    /** Why a user impulse-response file was not kept. */
    enum class UserIRRefusal
    {
        none,          // kept
        size,          // no regular file, empty, or above the size limit
        unreadable,    // no WAV or AIFF header the file backs, or a read that failed
        channels,      // more channels than the framework's reader takes in one frame
        tooLong,
        silent,
        count,         // the limit on kept files reached
        memory,        // the sample budget reached
        cancelled
    };

    /** What the files read so far have kept. */
    struct UserIRBudget
    {
        juce::int64 keptBytes = 0;
        int kept = 0;
    };

    /** The one rule for a user impulse-response file, for the cabinet panel's loader and for a
        restored state alike. The file is read whole through vyxstate::readRegularFile (so only a
        regular file within maxFileBytes), its header must pass vyxdsp::cab::probeImpulseBytes,
        and any channel count the framework's reader takes is mixed to mono as
        (channel 0 + channel 1) * 0.5. On `none` the record is in `ir` and the budget has grown. */
    UserIRRefusal readUserIRFile (juce::AudioFormatManager& formats, const juce::File& file,
                                  const UserIRFileLimits& limits, UserIRBudget& budget,
                                  AmpCore::UserIRBank::IR& ir, const std::atomic<bool>* cancel = nullptr);

    /** Loads the files in list order through readUserIRFile; only the first maxCount paths are
        tried, and a path that is not absolute is left out. */
    LoadedUserIRs loadUserIRFiles (const juce::StringArray& paths, const UserIRFileLimits& limits = {});

    /** The 1-based record a slot (0 for cabinet slot 1, 1 for slot 2) should play: found by its
        stored path (letter case ignored) when one is stored, else the stored index when it lies in
        the loaded range; 0 when neither gives one. Reads only `paths`, so `irs` may be gone. */
    int resolveUserIRIndex (const LoadedUserIRs& cab1, const LoadedUserIRs& cab2,
                            const UserIRStateRecord& record, int slot);
}
