#pragma once

#include <juce_core/juce_core.h>

/** Readers for text that comes from outside (preset files, state blocks). They behave like the
    framework's own readers for every ordinary input but stay defined on hostile input: the
    framework's number readers overflow signed integers on long digit runs, and its XML parser
    recurses once per nesting level until the stack runs out.
*/
namespace vyxstate
{
    /** The leading decimal number as juce::String::getDoubleValue reads it (white space, sign,
        digits, point, exponent; "nan"/"inf"), with huge exponents and digit runs saturated. */
    double readLeadingDouble (const juce::String& text);

    /** The leading decimal integer as juce::String::getIntValue reads it (white space, optional
        "-", digits), saturated to the int range instead of wrapping. */
    int readLeadingInt (const juce::String& text);

    /** Deepest element nesting a document may have; ours never go beyond four levels. */
    inline constexpr int maxDocumentDepth = 64;

    /** juce::XmlDocument::parse, refused for documents nested deeper than maxDocumentDepth. */
    std::unique_ptr<juce::XmlElement> parseXmlText (const juce::String& text);

    /** The framework's binary state block (as juce::AudioProcessor::copyXmlToBinary writes it),
        else the bytes taken as UTF-8 XML text; both through parseXmlText. */
    std::unique_ptr<juce::XmlElement> parseXmlBytes (const void* data, int sizeInBytes);
}
