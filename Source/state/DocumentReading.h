#pragma once

#include <juce_core/juce_core.h>

#include <optional>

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

    /** Bounds checked before the framework's parser runs, far above anything the program writes:
        a state block is a few kilobytes, a few megabytes with 512 user IR paths per slot. */
    struct DocumentLimits
    {
        juce::int64 maxBytes = 16 * 1024 * 1024;
        juce::int64 maxElements = 16384;
        // Entity references inside attribute values: the framework copies the value once per
        // reference, so their cost grows with the square of their number.
        juce::int64 maxAttributeEntities = 16384;
    };

    /** juce::XmlDocument::parse, refused for a document with a DOCTYPE or entity declaration, a
        processing instruction inside it, a repeated attribute, nesting deeper than
        maxDocumentDepth or beyond the limits. */
    std::unique_ptr<juce::XmlElement> parseXmlText (const juce::String& text, const DocumentLimits& limits = {});

    /** The framework's binary state block (as juce::AudioProcessor::copyXmlToBinary writes it),
        else the bytes taken as UTF-8 XML text; both through parseXmlText. */
    std::unique_ptr<juce::XmlElement> parseXmlBytes (const void* data, int sizeInBytes, const DocumentLimits& limits = {});

    /** juce::MemoryBlock::fromBase64Encoding ("size.data"), refused when the stated size is not
        what the text's length can hold; the framework's own reader allocates whatever it says. */
    bool decodeBase64Block (const juce::String& text, juce::MemoryBlock& result);

    /** Bytes taken as UTF-8 text up to the first zero byte, malformed sequences decoded leniently
        into well-formed text. The framework's string keeps malformed UTF-8 as it is, and some of
        its character walks then step over the terminating zero. */
    juce::String textFromUtf8Bytes (const char* bytes, int size);

    /** Every file that comes from outside is read through here. The whole file when it is a
        regular file (symbolic links followed) of at most maxBytes; empty for anything else. The
        file is opened without blocking and checked once open, so a FIFO (which would block), a
        device (which never ends) or a file swapped for one meanwhile is never read. */
    std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, juce::int64 maxBytes);

    /** The size of a regular file (symbolic links followed); -1 for anything else. */
    juce::int64 regularFileSize (const juce::File& file);

    /** readRegularFile within limits.maxBytes, then parseXmlBytes. */
    std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file, const DocumentLimits& limits = {});
}
