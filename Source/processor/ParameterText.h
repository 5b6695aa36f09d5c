#pragma once

#include <juce_core/juce_core.h>

// Value texts of the parameters: small pure functions, safe on any thread.
// The int argument of the to-text functions is the host's maximum length; it is ignored.
namespace vyxparams
{
    //==============================================================================
    // Value to text (floats)
    juce::String knobPercentText (float value, int maximumLength);        // 0..10 knob as "50 %"
    juce::String decibelText (float value, int maximumLength);            // "-3.50 dB"
    juce::String gateThresholdText (float value, int maximumLength);      // "OFF" or "-40.0 dB"
    juce::String mixPercentText (float value, int maximumLength);         // 0..1 clamped, "25 %"
    juce::String percentText (float value, int maximumLength);            // 0..n unclamped, "150 %"
    juce::String wholePercentText (float value, int maximumLength);       // already in percent
    juce::String millisecondsText (float value, int maximumLength);       // "250 ms"
    juce::String millisecondsFineText (float value, int maximumLength);   // "0.125 ms"
    juce::String hertzText (float value, int maximumLength);              // "500 Hz"
    juce::String rateHertzText (float value, int maximumLength);          // "0.15 Hz"
    juce::String decaySecondsText (float value, int maximumLength);       // 0..1 as "4.00 s"

    //==============================================================================
    // Value to text (booleans): true text / false text
    juce::String ampChannelText (bool value, int maximumLength);          // CRUNCH / CLEAN
    juce::String powerTubeText (bool value, int maximumLength);           // 6973 / EL84
    juce::String modulationTypeText (bool value, int maximumLength);      // Vibrato / Chorus
    juce::String delayStereoText (bool value, int maximumLength);         // Stereo / Mono
    juce::String chorusPlacementText (bool value, int maximumLength);     // Post / Pre
    juce::String zovezModeText (bool value, int maximumLength);           // VYX / UREI
    juce::String phaseText (bool value, int maximumLength);               // Flip / Normal
    juce::String eqPowerText (bool value, int maximumLength);             // Off / On (true = bypassed)

    //==============================================================================
    // Text to value
    /** Reads a plain decimal number, dropping one unit suffix ("%", "db", "ms", "sec", "s", "x",
        any case). Anything else (exponents, inner blanks, stray signs, other units) gives 0.
    */
    float parseNumberWithUnit (const juce::String& text);

    float numberFromText (const juce::String& text);
    float knobValueFromText (const juce::String& text);       // "7", "70", "50 %" -> 0..10
    float gateThresholdFromText (const juce::String& text);   // "OFF" -> 0
    float mixFromText (const juce::String& text);             // percent -> 0..1
    float percentFromText (const juce::String& text);         // percent -> fraction, unclamped
    float feedbackFromText (const juce::String& text);        // percent -> 0.01..1.5
    float hertzFromText (const juce::String& text);           // accepts "Hz" and "kHz"
    float decayFromText (const juce::String& text);           // seconds -> 0..1

    /** Typed text for a switch with its own texts: either of those texts (any case) gives its
        value, so a shown "Off" typed back stays "Off"; anything else reads as on/yes/true,
        off/no/false or a non-zero integer, like the framework's own switches.
    */
    bool boolFromText (const juce::String& text, juce::String (*toText) (bool, int));

    //==============================================================================
    // Range of the chorus rate: two straight pieces meeting at 0.5 Hz at mid-travel,
    // snapped to 0.01 Hz.
    float chorusRateFromNormalised (float rangeStart, float rangeEnd, float normalised);
    float chorusRateToNormalised (float rangeStart, float rangeEnd, float hertz);
    float chorusRateSnap (float rangeStart, float rangeEnd, float hertz);

    juce::NormalisableRange<float> makeChorusRateRange (float startHz, float endHz);
}
