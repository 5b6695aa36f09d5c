/*
 * Turns typed text into a preset name that can serve as a file name, or into an empty string when
 * it can't. The text is cleaned character by character, then checked against unusable and reserved
 * names, and only then cut to length. The cut name is checked once more before it is returned.
 */
#include "PresetNames.h"

namespace Vyxalor::presets
{
namespace
{
    // Covers Unicode spaces that the platform's own white space test may miss, such as the
    // no-break space 0x00a0.
    bool isUnicodeSpace (juce::juce_wchar c)
    {
        return c == 0x00a0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029
            || c == 0x202f || c == 0x205f || c == 0x3000;
    }

    bool isReplaced (juce::juce_wchar c)
    {
        return c < 0x20 || (c >= 0x7f && c <= 0x9f)
            || juce::String ("\"*/:<>?\\|").containsChar (c)
            || juce::CharacterFunctions::isWhitespace (c) || isUnicodeSpace (c);
    }

    bool isUnusable (const juce::String& name)
    {
        // The provider refuses any key holding "..", so "../escape" (".. escape" once cleaned)
        // gets the same answer as "..".
        return name.isEmpty() || name == "." || name.contains ("..");
    }

    // Characters are capped first, then bytes: 64 characters of 4 bytes make 256 bytes, so 14 more
    // are dropped to reach 50 characters and 200 bytes.
    juce::String capLength (juce::String name)
    {
        if (name.length() <= maxPresetNameCharacters && (int) name.getNumBytesAsUTF8() <= maxPresetNameBytes)
            return name;

        name = name.substring (0, maxPresetNameCharacters);

        while ((int) name.getNumBytesAsUTF8() > maxPresetNameBytes)
            name = name.dropLastCharacters (1);

        return name.trim();
    }
}

const juce::StringArray& reservedPresetNames()
{
    static const juce::StringArray names { "CON", "PRN", "AUX", "NUL",
                                           "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9",
                                           "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9" };
    return names;
}

juce::String sanitisePresetName (const juce::String& text)
{
    auto s = text.trim();

    if (s.endsWithIgnoreCase (".vyx"))
        s = s.dropLastCharacters (4).trim();

    juce::String t;
    bool inReplacedRun = false;

    // For "a/ b" the slash adds one space, the space after it belongs to the same run and adds
    // none, and the result is "a b".
    for (auto p = s.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const bool replaced = isReplaced (c);

        if (! replaced)
            t += juce::String::charToString (c);
        else if (! inReplacedRun)
            t += " ";

        inReplacedRun = replaced;
    }

    t = t.trim();

    // Dots and spaces can alternate, so both are removed in one loop: "Lead. ." becomes "Lead."
    // and then "Lead".
    while (t.endsWithChar ('.') || t.endsWithChar (' '))
        t = t.dropLastCharacters (1).trimEnd();

    t = t.trim();

    if (isUnusable (t))
        return {};

    // "con.txt" gives "CON" here and is refused.
    const auto base = t.upToFirstOccurrenceOf (".", false, false).trim().toUpperCase();

    if (reservedPresetNames().contains (base))
        return {};

    t = capLength (t);
    return isUnusable (t) ? juce::String() : t;
}
}
