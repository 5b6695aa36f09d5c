/*
 * Converts parameter values to display text and typed text back to values, and supplies the
 * two-part curve of the chorus rate. The parsers share parseNumberWithUnit, which strips one unit
 * and answers 0 for anything it cannot read; each caller then scales or limits the result for its
 * parameter. Formatters and parsers work as pairs, so a change of scale or label on one side needs
 * the same change on the other. The functions keep no state.
 */
#include "ParameterText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace vyxparams
{
namespace
{
    juce::String wholeNumber (float value, const char* unit)
    {
        return juce::String (juce::roundToInt (value)) + unit;
    }

    juce::String fixedNumber (float value, int decimals, const char* unit)
    {
        return juce::String (value, decimals) + unit;
    }

    // Plain decimal only: optional leading sign, at most one point, at least one digit.
    bool isPlainDecimal (const juce::String& t)
    {
        if (t.isEmpty())
            return false;

        bool seenPoint = false, seenDigit = false;
        int index = 0;

        for (auto p = t.getCharPointer(); ! p.isEmpty(); ++index)
        {
            const auto c = p.getAndAdvance();

            if (c >= '0' && c <= '9')
                seenDigit = true;
            else if (c == '.' && ! seenPoint)
                seenPoint = true;
            else if ((c == '+' || c == '-') && index == 0)
                continue;
            else
                return false;
        }

        // Rejects text such as "-" or ".", which passes the loop without containing a digit.
        return seenDigit;
    }
}

//==============================================================================
juce::String knobPercentText (float v, int)       { return wholeNumber (juce::jlimit (0.0f, 10.0f, v) * 10.0f, " %"); }
juce::String mixPercentText (float v, int)        { return wholeNumber (juce::jlimit (0.0f, 1.0f, v) * 100.0f, " %"); }
// Not limited, unlike mixPercentText, because the delay feedback goes up to 1.5 and has to read
// "150 %".
juce::String percentText (float v, int)           { return wholeNumber (v * 100.0f, " %"); }
// For values already on a 0 to 100 scale, so there is no multiplication.
juce::String wholePercentText (float v, int)      { return wholeNumber (v, " %"); }
juce::String millisecondsText (float v, int)      { return wholeNumber (v, " ms"); }
juce::String hertzText (float v, int)             { return wholeNumber (v, " Hz"); }
juce::String millisecondsFineText (float v, int)  { return fixedNumber (v, 3, " ms"); }
juce::String rateHertzText (float v, int)         { return fixedNumber (v, 2, " Hz"); }

juce::String decibelText (float v, int)
{
    // Keeps tiny negative residues from showing as "-0.00 dB".
    return fixedNumber (std::abs (v) < 0.005f ? 0.0f : v, 2, " dB");
}

// The top of the range means no gate. The small margin lets a value like -0.001 still read "OFF",
// while -0.1 reads "-0.1 dB".
juce::String gateThresholdText (float v, int)
{
    return v >= -0.005f ? juce::String ("OFF") : fixedNumber (v, 1, " dB");
}

juce::String decaySecondsText (float v, int)
{
    // An exponential curve from 0.1 s at 0 to 10 s at 1, bent so that 0.5 gives about 4 s.
    // decayFromText inverts it, so the constants belong together.
    const auto seconds = 0.1f * std::pow (100.0f, std::pow (juce::jlimit (0.0f, 1.0f, v), 0.32007185f));
    return fixedNumber (seconds, 2, " s");
}

//==============================================================================
juce::String ampChannelText (bool v, int)       { return v ? "CRUNCH" : "CLEAN"; }
juce::String powerTubeText (bool v, int)        { return v ? "6973" : "EL84"; }
juce::String modulationTypeText (bool v, int)   { return v ? "Vibrato" : "Chorus"; }
juce::String delayStereoText (bool v, int)      { return v ? "Stereo" : "Mono"; }
juce::String chorusPlacementText (bool v, int)  { return v ? "Post" : "Pre"; }
juce::String zovezModeText (bool v, int)        { return v ? "VYX" : "UREI"; }
juce::String phaseText (bool v, int)            { return v ? "Flip" : "Normal"; }
// Inverted on purpose of display: true reads "Off", so the parameter's true state is the one in
// which the EQ is shown as off.
juce::String eqPowerText (bool v, int)          { return v ? "Off" : "On"; }

//==============================================================================
float parseNumberWithUnit (const juce::String& text)
{
    auto t = text.trim();

    // Order matters: "ms" has to come before "s", or "5 ms" would be cut to "5 m" and rejected.
    // Only the first match is removed.
    for (const char* unit : { "%", "db", "ms", "sec", "s", "x" })
    {
        if (t.endsWithIgnoreCase (unit))
        {
            t = t.dropLastCharacters ((int) std::strlen (unit)).trim();
            break;
        }
    }

    if (! isPlainDecimal (t))
        return 0.0f;

    // Validated as ASCII, so the UTF-8 bytes are the characters. from_chars rejects a '+'.
    const auto utf8 = t.toStdString();
    // front() is valid here, because isPlainDecimal has already refused empty text.
    const auto* first = utf8.data() + (utf8.front() == '+' ? 1 : 0);
    const auto* last = utf8.data() + utf8.size();

    double value = 0.0;
    const auto result = std::from_chars (first, last, value);

    // The whole text has to be consumed, and a number too large for a double also ends as 0.
    if (result.ec != std::errc() || result.ptr != last || ! std::isfinite (value))
        return 0.0f;

    // A finite double beyond the float range would become infinite; keep it finite.
    constexpr auto maxFloat = (double) std::numeric_limits<float>::max();
    return (float) juce::jlimit (-maxFloat, maxFloat, value);
}

float numberFromText (const juce::String& text)
{
    return parseNumberWithUnit (text);
}

float knobValueFromText (const juce::String& text)
{
    auto x = parseNumberWithUnit (text);

    // Above 10, or with a "%", the value was typed as a percentage of the knob.
    if (text.trim().containsChar ('%') || x > 10.0f)
        x *= 0.1f;

    // Examples: "7" stays 7, "50 %" and "50" both become 5, and "5 %" becomes 0.5.
    return juce::jlimit (0.0f, 10.0f, x);
}

float gateThresholdFromText (const juce::String& text)
{
    if (text.trim().equalsIgnoreCase ("OFF"))
        return 0.0f;

    return parseNumberWithUnit (text);
}

float mixFromText (const juce::String& text)
{
    return juce::jlimit (0.0f, 1.0f, parseNumberWithUnit (text) * 0.01f);
}

float percentFromText (const juce::String& text)
{
    return parseNumberWithUnit (text) * 0.01f;
}

float feedbackFromText (const juce::String& text)
{
    // The limits repeat the range of the feedback row, so "0" gives 0.01 and "200" gives 1.5.
    return juce::jlimit (0.01f, 1.5f, parseNumberWithUnit (text) * 0.01f);
}

float hertzFromText (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();

    // Tested before "hz", which also matches the end of "khz": "2.5 kHz" would otherwise leave
    // "2.5 k" and read as 0. Here it gives 2500.
    if (t.endsWith ("khz"))
        return parseNumberWithUnit (t.dropLastCharacters (3)) * 1000.0f;

    if (t.endsWith ("hz"))
        return parseNumberWithUnit (t.dropLastCharacters (2));

    return parseNumberWithUnit (t);
}

float decayFromText (const juce::String& text)
{
    const auto seconds = parseNumberWithUnit (text);

    // Also keeps the logarithm below from going negative, where a fractional power would yield
    // NaN.
    if (seconds < 0.1f)
        return 0.0f;

    // Inverse of decaySecondsText: 4.6051702 = ln 100, 3.1242986 = 1 / 0.32007185.
    const auto normalised = std::pow (std::log (std::min (seconds, 10.0f) / 0.1f) / 4.6051702f, 3.1242986f);
    return juce::jlimit (0.0f, 1.0f, normalised);
}

bool boolFromText (const juce::String& text, juce::String (*toText) (bool, int))
{
    const auto t = text.trim();

    if (toText != nullptr)
    {
        // The parameter's own labels go first, because they can contradict the general words: with
        // eqPowerText, "off" has to give true.
        if (t.equalsIgnoreCase (toText (true, 0)))   return true;
        if (t.equalsIgnoreCase (toText (false, 0)))  return false;
    }

    for (const char* word : { "on", "yes", "true" })
        if (t.equalsIgnoreCase (word))
            return true;

    for (const char* word : { "off", "no", "false" })
        if (t.equalsIgnoreCase (word))
            return false;

    // Numbers count as on unless they are 0; text without a leading number reads as 0 and so gives
    // false.
    return t.getIntValue() != 0;
}

//==============================================================================
static constexpr float chorusKneeHz = 0.5f;

float chorusRateFromNormalised (float s, float e, float normalised)
{
    // Half the travel covers s to 0.5 Hz and the other half 0.5 Hz to e. With 0.1 to 5 Hz, 0.25
    // gives 0.3 Hz and 0.75 gives 2.75 Hz.
    const auto n = juce::jlimit (0.0f, 1.0f, normalised);

    if (n <= 0.5f)
        return s + (chorusKneeHz - s) * 2.0f * n;

    return chorusKneeHz + (n - 0.5f) * (e - chorusKneeHz) * 2.0f;
}

float chorusRateToNormalised (float s, float e, float hertz)
{
    // The exact inverse, piece by piece: 0.3 Hz returns to 0.25. It needs s < 0.5 < e, or a
    // division by zero becomes possible.
    const auto v = juce::jlimit (s, e, hertz);

    if (v <= chorusKneeHz)
        return (v - s) * 0.5f / (chorusKneeHz - s);

    return 0.5f + (v - chorusKneeHz) * 0.5f / (e - chorusKneeHz);
}

float chorusRateSnap (float, float, float hertz)
{
    return std::round (hertz * 100.0f) * 0.01f;
}

juce::NormalisableRange<float> makeChorusRateRange (float startHz, float endHz)
{
    // The framework expects the functions in this order: from normalised, to normalised, then
    // snapping.
    return { startHz, endHz, chorusRateFromNormalised, chorusRateToNormalised, chorusRateSnap };
}

} // namespace vyxparams
