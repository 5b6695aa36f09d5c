#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The ".vyx" text form of a preset document: declaration line, one empty line, two-space
    indentation, attributes wrapped past 60 bytes, "\n" line ends, and PARAM values with as many
    decimals as the parameter's interval needs.
*/
namespace vyxstate
{
    /** Decimals for a parameter's values: interval >= 1: 0, >= 0.1: 1, >= 0.01: 2, >= 0.001: 3, else 4. */
    int decimalsForInterval (float interval);

    /** value with exactly `decimals` decimals, rounded half away from zero (the exact binary value
        decides), then trailing zeros and a trailing point removed; "-0" becomes "0". */
    juce::String formatPresetNumber (double value, int decimals);

    /** The number rule for one PARAM: the leading number of `valueText` (0 when blank) passed
        through the parameter's range, written by formatPresetNumber. */
    juce::String presetValueText (const juce::RangedAudioParameter& parameter, const juce::String& valueText);

    /** The text of a preset file for a finished tree (ensureUserIRStateTree and the two root
        properties applied); UTF-8, "\n" line ends. */
    juce::String presetFileText (const juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& parameters);

    /** The tree a preset file holds: the current parameters, the user impulse-response element made
        from the given selection, schema and product version, sorted. */
    juce::ValueTree makePresetFileTree (juce::AudioProcessorValueTreeState& parameters,
                                        const juce::StringArray& cab1Paths, const juce::StringArray& cab2Paths,
                                        bool cab1UseUser, int cab1UserIndex,
                                        bool cab2UseUser, int cab2UserIndex);

    /** Replaces `file` with the text (no byte-order mark, no line-end conversion) through a
        temporary file; false, keeping the old file, when anything fails. */
    bool writePresetFile (const juce::File& file, const juce::String& text);
}
