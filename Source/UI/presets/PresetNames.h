#pragma once

#include <juce_core/juce_core.h>

namespace Vyxalor::presets
{
    /** The prompt's initial text when the current preset offers no name. */
    inline constexpr const char* defaultNewPresetName = "My Preset";

    /** Longest name kept, in characters and in UTF-8 bytes: file names end at 255 bytes, and the
        extension and the temporary file's decoration need room beside the name. */
    inline constexpr int maxPresetNameCharacters = 64;
    inline constexpr int maxPresetNameBytes = 200;

    /** Device names no preset may take (compared with the part before the first "."). */
    const juce::StringArray& reservedPresetNames();

    /** A typed name made into a safe file name; empty when nothing usable is left. Forbidden
        characters, control characters (C0, DEL and C1) and white space become one space per run;
        a ".vyx" ending, trailing dots and spaces go; the length is capped. */
    juce::String sanitisePresetName (const juce::String& text);
}
