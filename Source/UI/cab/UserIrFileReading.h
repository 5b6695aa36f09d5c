#pragma once

#include "engine/cab/UserIRBank.h"
#include "state/UserIRFiles.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <vector>

/** The two halves of a user impulse-response load that need no component: the scan of the chosen
    files and folders (message thread) and the reading of the candidates (loader thread). */
namespace Vyxalor::ui
{
    /** What the chosen items come to. */
    struct UserIrScan
    {
        juce::StringArray roots;       // folders to list, in chosen order
        juce::StringArray files;       // candidate audio files, in listing order
        juce::String singlePath;       // the one chosen file, when exactly one existing file was chosen
        juce::String sourcePath;       // the folder the "nothing loaded" message names
        juce::StringArray denied;      // roots that could not be listed
    };

    /** Lists the folders of the chosen items flat (a chosen file stands for its folder), at most
        `maxListed` files of any kind, skipping subfolders and dot files; keeps those with a
        ".wav", ".aif" or ".aiff" extension in any letter case. */
    UserIrScan scanChosenItems (const juce::Array<juce::File>& chosen, int maxListed);

    /** The files a load could not keep, by reason. */
    struct UserIrRejections
    {
        int tooLong = 0;
        int sizeRejected = 0;
        int failed = 0;
        int overLimit = 0;

        int total() const noexcept { return tooLong + sizeRejected + failed + overLimit; }
    };

    struct UserIrReadResult
    {
        struct Refused
        {
            juce::String fileName;
            vyxstate::UserIRRefusal reason;
        };

        std::vector<AmpCore::UserIRBank::IR> irs;  // sorted by name, letter case ignored
        int indexToSelect = 1;                     // 1-based
        UserIrRejections rejected;
        std::vector<Refused> refused;              // in reading order
        bool cancelled = false;
    };

    /** Reads each file through vyxstate::readUserIRFile, the rule a restored state follows too,
        in the order the slot's menu shows names, and sorts what it keeps. Leaves off as soon as
        `cancel` is set. `beforeEachFile` runs before a file is examined. Any thread; touches
        nothing shared. */
    UserIrReadResult readUserIrFiles (const juce::StringArray& files,
                                      const juce::String& singlePath,
                                      const vyxstate::UserIRFileLimits& limits,
                                      const std::atomic<bool>& cancel,
                                      const std::function<void()>& beforeEachFile);

    /** One line for each reason files were refused, naming the first few of them. */
    juce::String describeRefusals (const std::vector<UserIrReadResult::Refused>& refused,
                                   const vyxstate::UserIRFileLimits& limits);

    /** The last component of a path; the path itself when that is blank. */
    juce::String userIrDisplayName (const juce::String& path, bool trimmed);
}
