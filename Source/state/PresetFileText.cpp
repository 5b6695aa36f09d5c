/*
 * Turns the live parameter state into the tree and the text of a preset file. makePresetFileTree
 * copies the state, drops interface entries and adds the impulse-response element and version
 * properties; presetFileText serialises such a finished tree, and writePresetFile passes the bytes
 * on for saving. On the way to text, presetValueText fits a known parameter's number to its range,
 * and formatPresetNumber writes it with the decimals that decimalsForInterval picks. No state is
 * kept between calls.
 */
#include "PresetFileText.h"
#include "DocumentReading.h"
#include "FactoryPresetInstaller.h"
#include "PresetDocument.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace vyxstate
{
int decimalsForInterval (float interval)
{
    // Tests run from coarse to fine, so the first match decides: 0.05 fails 0.1, passes 0.01 and
    // gives 2. An interval of 0 falls through to 4.
    if (interval >= 1.0f)   return 0;
    if (interval >= 0.1f)   return 1;
    if (interval >= 0.01f)  return 2;
    if (interval >= 0.001f) return 3;
    return 4;
}

juce::String formatPresetNumber (double value, int decimals)
{
    if (! std::isfinite (value))
        return "0";

    decimals = juce::jlimit (0, 4, decimals);

    // The C library prints a double's exact decimal expansion when asked for enough digits
    // (1074 covers the smallest subnormal); rounding is then done on those digits, so a value
    // exactly halfway goes away from zero instead of to the even neighbour.
    std::vector<char> exact (1500);
    // The largest double has 309 whole digits; with the point, 1100 decimals and the terminator
    // that makes 1411 bytes, within the 1500.
    std::snprintf (exact.data(), exact.size(), "%.1100f", std::abs (value));

    std::string digits (exact.data());
    const auto point = digits.find ('.');
    std::string whole = digits.substr (0, point);
    std::string fraction = digits.substr (point + 1);

    // Without the point between them, a carry can run from the decimals into the whole part: 9.996
    // at 2 decimals keeps "999", rounds up to "1000" and is split again as 10.00.
    std::string kept = whole + fraction.substr (0, (size_t) decimals);
    // Because the digits are exact, the first dropped one settles the rounding: 0.125 at 2
    // decimals drops a 5 and becomes 0.13.
    const bool roundUp = fraction[(size_t) decimals] >= '5';

    if (roundUp)
    {
        int i = (int) kept.size() - 1;

        for (; i >= 0; --i)
        {
            if (kept[(size_t) i] == '9')
            {
                kept[(size_t) i] = '0';
            }
            else
            {
                ++kept[(size_t) i];
                break;
            }
        }

        if (i < 0)
            kept.insert (kept.begin(), '1');
    }

    std::string text = kept.substr (0, kept.size() - (size_t) decimals);

    if (decimals > 0)
        text += "." + kept.substr (kept.size() - (size_t) decimals);

    if (std::signbit (value))
        text.insert (text.begin(), '-');

    juce::String result (text);

    // Without the check for a point, a whole number such as 100 would be trimmed to 1.
    if (result.containsChar ('.'))
        result = result.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    if (result.isEmpty() || result == "-0")
        return "0";

    return result;
}

juce::String presetValueText (const juce::RangedAudioParameter& parameter, const juce::String& valueText)
{
    const auto trimmed = valueText.trim();
    const auto number = trimmed.isEmpty() ? 0.0 : readLeadingDouble (trimmed);
    constexpr auto largest = (double) std::numeric_limits<float>::max();

    // Written text must read back as a strict number: "nan" would make the saved file unloadable.
    auto normalised = std::isnan (number) ? parameter.getDefaultValue()
                                          : parameter.convertTo0to1 ((float) juce::jlimit (-largest, largest, number));

    // Clamping does not remove a NaN, so a range conversion that yields one is caught before the
    // clamp below.
    if (std::isnan (normalised))
        normalised = parameter.getDefaultValue();

    const auto value = parameter.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised));
    const auto& range = parameter.getNormalisableRange();
    return formatPresetNumber ((double) value, decimalsForInterval (range.interval));
}

juce::String presetFileText (const juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& parameters)
{
    auto xml = tree.createXml();

    if (xml == nullptr)
        return {};

    for (auto* child : xml->getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("PARAM"))
            continue;

        // A PARAM whose id matches no parameter keeps its text unchanged.
        if (auto* parameter = parameters.getParameter (child->getStringAttribute ("id")))
            child->setAttribute ("value", presetValueText (*parameter, child->getStringAttribute ("value")));
    }

    juce::XmlElement::TextFormat format;
    format.lineWrapLength = 60;
    format.newLineChars = "\r\n";

    juce::MemoryOutputStream out;
    out.writeText (xml->toString (format), false, false, "\n");
    return out.toUTF8();
}

juce::ValueTree makePresetFileTree (juce::AudioProcessorValueTreeState& parameters,
                                    const juce::StringArray& cab1Paths, const juce::StringArray& cab2Paths,
                                    bool cab1UseUser, int cab1UserIndex,
                                    bool cab2UseUser, int cab2UserIndex)
{
    auto state = parameters.copyState();

    if (! state.isValid())
        return {};

    state.removeProperty ("uiLastTab", nullptr);
    state.removeProperty ("uiShortcutsEnabled", nullptr);

    // Runs backwards because removing a child shifts the later ones down.
    for (int i = state.getNumChildren(); --i >= 0;)
        if (isUserInterfaceId (state.getChild (i)["id"].toString()))
            state.removeChild (i, nullptr);

    // The impulse-response element is written into XML, so the tree makes a round trip through it.
    auto xml = state.createXml();

    if (xml == nullptr)
        return {};

    writeUserIRState (*xml, tags::userIRState, cab1Paths, cab2Paths,
                      cab1UseUser, cab1UserIndex, cab2UseUser, cab2UserIndex);

    auto tree = juce::ValueTree::fromXml (*xml);
    ensureUserIRStateTree (parameters, tree);
    tree.setProperty ("presetSchemaVersion", 2, nullptr);
    tree.setProperty ("productVersion", JucePlugin_VersionString, nullptr);
    // Sorting comes last, once the tree is complete.
    sortParamChildren (tree);
    return tree;
}

bool writePresetFile (const juce::File& file, const juce::String& text)
{
    return writePresetFile (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

} // namespace vyxstate
