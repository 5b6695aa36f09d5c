/*
 * Turns bytes and text into numbers, XML trees and memory blocks with bounded work. A file passes
 * from readXmlFile through readRegularFile to parseXmlBytes, which unwraps a state block if there
 * is one, decodes the bytes with textFromUtf8Bytes and hands them to parseXmlText. There the raw
 * text is checked before the framework's parser runs, and the finished tree is checked for
 * repeated attributes. Failure shows only in the return value: a null pointer, an empty optional,
 * false or -1. Apart from one C locale object, no state is kept between calls.
 */
#include "DocumentReading.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#if JUCE_MAC
 #include <xlocale.h>
#endif

namespace vyxstate
{
namespace
{
    locale_t classicLocale()
    {
        // Built on the first call and kept until the process ends, so number parsing uses '.' as
        // the decimal point whatever locale the host has set.
        static const locale_t locale = newlocale (LC_ALL_MASK, "C", nullptr);
        return locale;
    }

    bool isLetter (juce::juce_wchar c, char lower)
    {
        // `lower` must be 'a' to 'z': for 'n' the second comparison is against 'N'.
        return c == (juce::juce_wchar) lower || c == (juce::juce_wchar) (lower - 'a' + 'A');
    }

    bool startsWithIgnoringCase (const char* s, size_t n, const char* prefix)
    {
        // The length test comes first, so the loop never reads past the n characters of s.
        const auto length = std::strlen (prefix);

        if (n < length)
            return false;

        for (size_t i = 0; i < length; ++i)
            if (std::tolower ((unsigned char) s[i]) != std::tolower ((unsigned char) prefix[i]))
                return false;

        return true;
    }

    // Checks the document's shape before the framework's parser sees it, in one linear pass.
    // Nesting is counted the way that parser nests: any "</" closes one level, "/>" closes none,
    // comments, CDATA and processing instructions none; quoted attribute values may hold '>'.
    // Declarations are refused: a DOCTYPE lets the parser expand entities recursively or read
    // any file they name.
    bool hasAcceptableShape (const char* s, size_t n, const DocumentLimits& limits)
    {
        // Returns the position just past the match, or n without one. Callers subtract 1 because
        // the outer loop then adds 1: for "<!--a-->b" it returns 8, i becomes 7 and the scan goes
        // on at 'b'. With no match, i becomes n - 1 and the scan ends.
        auto find = [s, n] (size_t from, const char* what) -> size_t
        {
            const auto len = std::strlen (what);

            for (size_t i = from; i + len <= n; ++i)
                if (std::memcmp (s + i, what, len) == 0)
                    return i + len;

            return n;
        };

        int depth = 0;
        juce::int64 elements = 0, attributeEntities = 0;

        for (size_t i = 0; i < n; ++i)
        {
            if (s[i] != '<')
                continue;

            if (i + 1 >= n)
                break;

            const auto next = s[i + 1];

            if (next == '!')
            {
                if (n - i >= 4 && std::memcmp (s + i, "<!--", 4) == 0)
                    i = find (i + 4, "-->") - 1;
                else if (n - i >= 9 && std::memcmp (s + i, "<![CDATA[", 9) == 0)
                    i = find (i + 9, "]]>") - 1;
                else
                    return false;

                continue;
            }

            if (next == '?')
            {
                i = find (i + 2, "?>") - 1;
                continue;
            }

            if (next == '/')
            {
                // Held at zero so that surplus closing tags cannot build up credit: ten of them
                // would otherwise let 74 levels pass a limit of 64.
                depth = juce::jmax (0, depth - 1);
                i = find (i + 2, ">") - 1;
                continue;
            }

            // j runs to the '>' that ends the tag. `quote` holds the quote character that opened
            // the current value, so a '>' or the other kind of quote inside it is passed over.
            size_t j = i + 1;
            char quote = 0;

            for (; j < n; ++j)
            {
                const auto c = s[j];

                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                    else if (c == '&')
                        ++attributeEntities;   // each one costs the parser a copy of the value so far
                }
                else if (c == '"' || c == '\'')
                {
                    quote = c;
                }
                else if (c == '>')
                {
                    break;
                }
            }

            // The tag never closes. The scan stops without refusing and leaves the malformed text
            // to the parser.
            if (j >= n)
                break;

            // Self-closing tags count as elements too. The limits are inclusive: with the default,
            // element 16384 passes and the next one is refused.
            if (++elements > limits.maxElements || attributeEntities > limits.maxAttributeEntities)
                return false;

            // A '/' before the '>' means no new level, and the && then skips the increment. Level
            // 64 passes, level 65 is refused.
            if (s[j - 1] != '/' && ++depth > maxDocumentDepth)
                return false;

            i = j;
        }

        return true;
    }

    // The framework's parser steps one past the text's closing zero when the text ends inside a
    // hexadecimal character reference ("&#x1F" and nothing after), then reads on from there.
    bool endsInsideHexReference (const char* s, size_t n)
    {
        // Walks back over the trailing hex digits, then looks at the three characters before them.
        // "&#x1F" has length 5 and start ends at 3, behind "&#x", so it is true; in "&#x1F;" the
        // ';' stops the walk at once and it is false.
        auto start = n;

        while (start > 0 && std::isxdigit ((unsigned char) s[start - 1]))
            --start;

        return start >= 3 && s[start - 3] == '&' && s[start - 2] == '#' && (s[start - 1] == 'x' || s[start - 1] == 'X');
    }
}

//==================================================================================================
juce::String textFromUtf8Bytes (const char* bytes, int size)
{
    // Text ends at a zero byte, as it does for the framework's string.
    if (const auto* zero = static_cast<const char*> (std::memchr (bytes, 0, (size_t) size)))
        size = (int) (zero - bytes);

    if (size <= 0)
        return {};

    // Well-formed text takes the direct route; the decoding below is only for malformed input.
    if (juce::CharPointer_UTF8::isValidString (bytes, size))
        return juce::String::fromUTF8 (bytes, size);

    // The four extra zero bytes give the decoder something to read when a multi-byte sequence is
    // cut off at the end of the input.
    juce::HeapBlock<char> padded ((size_t) size + 4, true);
    std::memcpy (padded.get(), bytes, (size_t) size);

    juce::Array<juce::juce_wchar> chars;
    // A character takes at least one byte, so size entries and the closing zero are enough.
    chars.ensureStorageAllocated (size + 1);

    juce::CharPointer_UTF8 p (padded.get());
    const auto* end = padded.get() + size;

    while (p.getAddress() < end)
    {
        const auto c = p.getAndAdvance();

        // A malformed sequence can decode to zero, which would end the finished string at this
        // point anyway.
        if (c == 0)
            break;

        // Values beyond the Unicode range become U+FFFD, so the result can be encoded again.
        chars.add (c > 0x10ffff ? (juce::juce_wchar) 0xfffd : c);
    }

    // The UTF-32 pointer carries no length; the string constructor reads until this zero.
    chars.add (0);
    return juce::String (juce::CharPointer_UTF32 (chars.getRawDataPointer()));
}

//==================================================================================================
double readLeadingDouble (const juce::String& text)
{
    // The framework's algorithm: at most 18 significant digits go to the C library, surplus
    // integer digits raise the exponent. Its exponent is an int that overflows on long digit runs
    // (and is printed with three digits only); here both saturate.
    constexpr int maxSignificantDigits = 18;
    // Far outside the range of a double, yet small enough that adding two capped values or
    // multiplying one by ten stays well within 64 bits.
    constexpr std::int64_t exponentCap = 100000000;
    constexpr auto inf = std::numeric_limits<double>::infinity();

    auto t = text.getCharPointer().findEndOfWhitespace();
    std::string buffer;
    bool negative = false;

    if (*t == '-')
    {
        negative = true;
        buffer += '-';
        ++t;
    }
    else if (*t == '+')
    {
        ++t;
    }

    // The && chain stops at the first mismatch, so a short text such as "n" is not read past its
    // closing zero. Whatever follows the three letters is ignored.
    if (isLetter (*t, 'n'))
        return isLetter (t[1], 'a') && isLetter (t[2], 'n') ? std::numeric_limits<double>::quiet_NaN() : 0.0;

    if (isLetter (*t, 'i'))
        return isLetter (t[1], 'n') && isLetter (t[2], 'f') ? (negative ? -inf : inf) : 0.0;

    // Counts the digits written to the buffer. Zeros after the point count as well, so "0.001"
    // uses three of the 18 and is stored as ".001".
    int numSigFigs = 0;
    std::int64_t extraExponent = 0;
    bool decimalPointFound = false, leadingZeros = false;

    for (;;)
    {
        const auto c = *t;

        if (c >= '0' && c <= '9')
        {
            ++t;
            const auto digit = (int) (c - '0');

            if (decimalPointFound)
            {
                // Surplus fraction digits are dropped without touching the exponent, since they
                // only refine the value.
                if (numSigFigs >= maxSignificantDigits)
                    continue;
            }
            else
            {
                if (numSigFigs >= maxSignificantDigits)
                {
                    // Each dropped integer digit is a factor of ten: 22 digits become the first 18
                    // followed by "e4".
                    extraExponent = juce::jmin (extraExponent + 1, exponentCap);
                    continue;
                }

                // Leading zeros are skipped so they don't use up significant digits, but
                // remembered so that "0" counts as a number.
                if (numSigFigs == 0 && digit == 0)
                {
                    leadingZeros = true;
                    continue;
                }
            }

            buffer += (char) ('0' + digit);
            ++numSigFigs;
        }
        else if (! decimalPointFound && c == '.')
        {
            ++t;
            buffer += '.';
            decimalPointFound = true;
        }
        else
        {
            break;
        }
    }

    // Without a single digit, as in "." or "e5", the result is zero and no exponent is read.
    if (! leadingZeros && numSigFigs == 0)
        return 0.0;

    std::int64_t exponent = extraExponent;
    bool writeExponent = extraExponent > 0;

    if (*t == 'e' || *t == 'E')
    {
        ++t;
        bool positive = true;

        if (*t == '-')
        {
            positive = false;
            ++t;
        }
        else if (*t == '+')
        {
            ++t;
        }

        std::int64_t value = 0;

        for (auto c = *t; c >= '0' && c <= '9'; c = *++t)
            value = juce::jmin (value * 10 + (c - '0'), exponentCap);

        exponent = extraExponent + (positive ? value : -value);
        writeExponent = true;

        // Judged on the exponent alone: below -308 the result is a zero with the sign kept, so
        // "1e-309" gives 0.
        if (exponent < std::numeric_limits<double>::min_exponent10 - 1)
            return negative ? -0.0 : 0.0;
    }

    if (writeExponent)
    {
        // One more than the largest decimal exponent still goes to the C library, because
        // "0.1e309" is a finite number.
        if (exponent > std::numeric_limits<double>::max_exponent10 + 1)
            return negative ? -inf : inf;

        buffer += 'e';
        buffer += std::to_string (exponent);
    }

    return strtod_l (buffer.c_str(), nullptr, classicLocale());
}

int readLeadingInt (const juce::String& text)
{
    // 2147483648, the magnitude of the smallest int. A negative number may reach it, a positive
    // one stops one lower. "-99999999999" gives -2147483648, "99999999999" gives 2147483647. A
    // leading '+' is not taken, so "+5" gives 0.
    constexpr std::int64_t limit = (std::int64_t) std::numeric_limits<int>::max() + 1;

    auto t = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *t == '-';

    if (negative)
        ++t;

    std::int64_t value = 0;

    for (auto c = *t; c >= '0' && c <= '9'; c = *++t)
        value = juce::jmin (value * 10 + (c - '0'), limit);

    return negative ? (int) -value
                    : (int) juce::jmin (value, limit - 1);
}

namespace
{
    // Looks at the element, then at its children by recursion. The depth is bounded because
    // parseXmlText calls it only after hasAcceptableShape has limited the nesting. Names differing
    // in letter case count as different.
    bool hasRepeatedAttribute (const juce::XmlElement& element)
    {
        std::set<juce::String> names;
        for (int i = 0; i < element.getNumAttributes(); ++i)
            if (! names.insert (element.getAttributeName (i)).second)
                return true;

        for (auto* child : element.getChildIterator())
            if (hasRepeatedAttribute (*child))
                return true;

        return false;
    }
}

std::unique_ptr<juce::XmlElement> parseXmlText (const juce::String& text, const DocumentLimits& limits)
{
    if ((juce::int64) text.getNumBytesAsUTF8() > limits.maxBytes)
        return {};

    // The pointer belongs to `text` and stays valid only while that string is unchanged.
    const auto* raw = text.toRawUTF8();
    const auto length = std::strlen (raw);

    // Also outside the markup the scan walks: the framework's parser looks for these anywhere.
    for (const auto* declaration : { "<!DOCTYPE", "<!ENTITY" })
        for (auto* p = std::strchr (raw, '<'); p != nullptr; p = std::strchr (p + 1, '<'))
            if (startsWithIgnoringCase (p, length - (size_t) (p - raw), declaration))
                return {};

    // Both checks must run before the parse below, as they keep the parser away from input it
    // cannot handle.
    if (! hasAcceptableShape (raw, length, limits) || endsInsideHexReference (raw, length))
        return {};

    // The framework's parser loops forever on a processing instruction followed by text inside
    // an element; our documents carry none past the declaration.
    if (const auto* firstClose = std::strchr (raw, '>'))
        if (std::strstr (firstClose, "<?") != nullptr)
            return {};

    auto xml = juce::XmlDocument::parse (text);

    // A repeated attribute would be checked with its first value and applied with its last.
    if (xml != nullptr && hasRepeatedAttribute (*xml))
        return {};

    return xml;
}

std::unique_ptr<juce::XmlElement> parseXmlBytes (const void* data, int sizeInBytes, const DocumentLimits& limits)
{
    // The block header adds 8 bytes, a closing zero one more.
    if (data == nullptr || sizeInBytes <= 0 || (juce::int64) sizeInBytes > limits.maxBytes + 9)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    constexpr juce::uint32 stateBlockMagic = 0x21324356;

    // More than 8 bytes are needed: a four-byte mark, a four-byte little-endian length and some
    // text.
    if (sizeInBytes > 8 && juce::ByteOrder::littleEndianInt (bytes) == stateBlockMagic)
    {
        // A stated length above the int range turns negative and skips the block. One longer than
        // the data is cut down: 100 bytes stating 500 yield 92 bytes of text.
        const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

        if (length > 0)
            if (auto xml = parseXmlText (textFromUtf8Bytes (bytes + 8, juce::jmin (sizeInBytes - 8, length)), limits))
                return xml;
    }

    // Reached without the mark, and also when the block's text was refused; the whole input is
    // then tried as plain text.
    return parseXmlText (textFromUtf8Bytes (bytes, sizeInBytes), limits);
}

} // namespace vyxstate

namespace vyxstate
{
bool decodeBase64Block (const juce::String& text, juce::MemoryBlock& result)
{
    const auto dot = text.indexOfChar ('.');

    if (dot < 0)
        return false;

    // Held in 64 bits so that the multiplication by 8 below cannot overflow. "3.ABCD" needs 24
    // bits and four characters hold 24, so it passes; "4.ABCD" needs 32 and is refused, leaving
    // `result` untouched.
    const auto stated = (juce::int64) readLeadingInt (text.substring (0, dot));
    const auto encodedChars = (juce::int64) text.getCharPointer().length() - dot - 1;

    // Six bits a character, as the framework writes it.
    if (stated < 0 || stated * 8 > encodedChars * 6)
        return false;

    return result.fromBase64Encoding (text);
}

std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, juce::int64 maxBytes)
{
    const auto path = file.getFullPathName();

    if (path.isEmpty() || maxBytes < 0)
        return {};

    // Not blocking: opening a FIFO for reading waits for a writer otherwise.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

    if (fd < 0)
        return {};

    // Closes the descriptor on every way out below.
    struct Closer { int fd; ~Closer() { ::close (fd); } } closer { fd };
    struct stat info {};

    // Asks the open descriptor, not the path, so the answer is about the very file that will be
    // read.
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || (juce::int64) info.st_size > maxBytes)
        return {};

    // The file may grow while it is read: never more than the cap.
    juce::MemoryBlock bytes ((size_t) info.st_size + 1, false);
    size_t got = 0;

    for (;;)
    {
        // The buffer starts one byte larger than the file, so it fills up only if the file has
        // grown. It then roughly doubles, up to one byte over the cap. With 10 bytes and a cap of
        // 16 it goes from 11 to 17; a seventeenth byte means the file is too large.
        if (got == bytes.getSize())
        {
            if ((juce::int64) got > maxBytes)
                return {};

            bytes.setSize (juce::jmin ((size_t) maxBytes + 1, got * 2 + 1), false);
        }

        const auto n = ::read (fd, static_cast<char*> (bytes.getData()) + got, bytes.getSize() - got);

        // A signal interrupted the read before any data came; this must be tested before the
        // general failure below.
        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
            return {};

        if (n == 0)
            break;

        got += (size_t) n;
    }

    if ((juce::int64) got > maxBytes)
        return {};

    // Cuts off the unused part. An empty file gives a block of size zero, not an empty optional.
    bytes.setSize (got, false);
    return bytes;
}

juce::int64 regularFileSize (const juce::File& file)
{
    struct stat info {};
    const auto path = file.getFullPathName();

    // Works from the path without opening the file, so the size is only that of the moment.
    if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return -1;

    return (juce::int64) info.st_size;
}

std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file, const DocumentLimits& limits)
{
    const auto bytes = readRegularFile (file, limits.maxBytes);

    // Covers both a file that could not be read and one without content.
    if (! bytes || bytes->getSize() == 0)
        return {};

    return parseXmlBytes (bytes->getData(), (int) bytes->getSize(), limits);
}
} // namespace vyxstate
