#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** How a rack knob's bubble writes its parameter's current value. The unit follows the number
    without a space; whole numbers round to the nearest, ties to even. */
enum class RackValueFormat
{
    percentOfValue,     // value x 100, "%"
    percentOfTravel,    // the range's normalised position x 100, "%" (float parameters only)
    decibels,           // one decimal, "dB"
    milliseconds,       // whole, "ms"
    hertz,              // whole, "hz"
    hertzTwoDecimals,   // two decimals, "hz"
    decaySeconds,       // the reverb's decay law, two decimals, "s"
    delayTime           // the division's name while "delayRackSync" is on, else the time as milliseconds
};

/** A text function reading `parameterID` at call time; empty when the parameter is missing. */
std::function<juce::String()> makeRackValueText (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID,
                                                 RackValueFormat format);
