#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Where the preset files live and how the first-run default preset is read from there. */
namespace vyxstate
{
    namespace presetFolders
    {
        inline constexpr const char* factory = "Factory";
        inline constexpr const char* author = "Tovik Marlo";
        inline constexpr const char* user = "User";
    }

    /** The current-preset key of the first-run default preset. */
    inline constexpr const char* defaultPresetKey = "Factory/Default";

    /** <user application data>/Vyxalor/vyxQOR/Presets. Only forms the path; creates nothing. */
    juce::File getPresetsRoot();

    /** <root>/Factory/Default.vyx */
    juce::File getDefaultPresetFile (const juce::File& presetsRoot);

    /** Reads, parses and normalises the default preset. False, with an invalid tree, when the file
        is missing, a folder, unreadable, empty or no valid preset document. */
    bool readDefaultPreset (const juce::AudioProcessorValueTreeState& parameters,
                            const juce::File& presetsRoot, juce::ValueTree& result);

    /** Whether a view waiting for the default preset file can stop waiting: once the installer has
        run, the file is either there or will not appear in this run (a folder that cannot be
        created, say), so waiting longer would poll forever. */
    bool isDefaultPresetWaitOver (const juce::File& presetsRoot, bool factoryInstallHasRun);
}
