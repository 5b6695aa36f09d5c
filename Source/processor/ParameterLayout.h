#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "params/ParameterIds.h"

namespace vyxparams
{
    constexpr int numParameterGroups = 9;

    /** The nine parameter groups with all 102 parameters, in index order.
        The cabinet index ranges follow the size of the factory cabinet catalogue.
    */
    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** The same layout for a given cabinet count (max (1, catalogue entries)).
        The cabinet indexes span 1..count; a count of 1 still gets 1..2, because the framework
        needs a range of non-zero width (the cabinet slots clamp the index to the real count).
    */
    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (int factoryCabCount);

    /** The unit of a parameter's plain value; none for knobs, fractions shown as percent,
        switches, choices and unknown IDs. */
    enum class Unit { none, decibels, hertz, milliseconds, percent };
    Unit unitOf (const juce::String& parameterId);

    /** Every parameter ID, in creation order (= parameter index). */
    const juce::StringArray& allParameterIds();
}
