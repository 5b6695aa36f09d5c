#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

/** Puts the presets embedded in the program into the presets folder as ordinary ".vyx" files,
    cleans up after earlier versions, and records whether anything failed. Message thread only.
*/
namespace vyxstate
{
    /** Set by every install run: true when anything could not be installed, removed or recorded.
        The preset list shows a warning while it is set. */
    extern std::atomic<bool> factoryPresetInstallFailed;

    /** Lists what an install run placed, one relative path a line. */
    inline constexpr const char* shippedPresetsMarkerName = ".Vyxalor-shipped-presets-v1.txt";

    /** A marker larger than this is not read; the one written lists the shipped presets only. */
    inline constexpr juce::int64 maxMarkerBytes = 65536;

    /** A file larger than this is no preset the installer placed. */
    inline constexpr juce::int64 maxInstalledPresetBytes = 1024 * 1024;

    /** What a marker line records beside a path: the byte count and a 64-bit hash of the bytes. */
    juce::String presetFingerprint (const void* data, size_t size);

    struct EmbeddedPreset
    {
        juce::String resourceName, sourceFileName;
        const void* data = nullptr;   // embedded, not owned
        int size = 0;
    };

    struct PresetInstallTarget
    {
        juce::String sourcePath;   // source file name, "\" as "/", trimmed
        juce::String fileName;     // its last component, never empty
        juce::String folder;       // one folder name below the presets root, never empty
    };

    struct FactoryInstallResult
    {
        bool rootUnavailable = false;
        int missingResources = 0;
        int failedInstalls = 0;
        int failedRemovals = 0;
        bool markerWritten = false;

        bool failed() const noexcept
        {
            return rootUnavailable || missingResources > 0 || failedInstalls > 0 || failedRemovals > 0 || ! markerWritten;
        }
    };

    /** Embedded resources whose source file name ends with `suffix` (any letter case) and that have
        bytes, in natural order of their source file names. */
    std::vector<EmbeddedPreset> collectEmbeddedPresets (const juce::String& suffix);

    /** Whether the bytes (a state block or XML text) hold an element named like `stateType`. */
    bool isStatePresetText (const void* data, int sizeInBytes, const juce::String& stateType);

    /** One folder name made from a relative folder text, or empty. */
    juce::String sanitiseRelativeFolder (const juce::String& text);

    /** Trimmed, "/" separators, no leading "/", no doubled "/". */
    juce::String normaliseRelativePath (const juce::String& text);

    /** A path below a folder of the presets root that is no user preset and cannot leave the root. */
    bool isSafeRelativePath (const juce::String& text);

    /** Whether a shipped file name belongs to the author folder rather than "Factory". */
    bool isAuthorPresetFileName (const juce::String& fileName);

    /** A free name beside `file` for writing it: hidden, and ending in ".tmp". */
    juce::File temporarySiblingFor (const juce::File& file);

    /** Replaces `file` through a temporary file; true only when the file then holds `size` bytes.
        On failure the old file is kept and the temporary file removed. */
    bool writePresetFile (const juce::File& file, const void* data, size_t size);

    /** Where each shipped preset belongs, sorted by folder then file name, duplicates dropped. */
    std::vector<PresetInstallTarget> makeInstallTargets (const std::vector<EmbeddedPreset>& presets,
                                                         const juce::String& stateType);

    /** One install run into `root`; stores the outcome in factoryPresetInstallFailed. */
    FactoryInstallResult installFactoryPresets (const juce::File& root, const juce::String& stateType,
                                                const std::vector<EmbeddedPreset>& presets);
}
