/*
 * Judges an impulse file by its chunk headers, without decoding any samples. Both entry points
 * wrap their source in a stream and hand it, with its known size, to probeStream, which tries the
 * format the name suggests and then the other. The format probes fetch bytes by absolute offset
 * through one shared WindowedReader, which refuses to go past that size. An empty result stands
 * for every kind of refusal.
 */
#include "ImpulseFileProbe.h"

#include "engine/FactoryCabs.h"

#include <cmath>
#include <cstring>
#include <filesystem>

namespace vyxdsp::cab
{
namespace
{
    constexpr double minRate = 8000.0, maxRate = 384000.0;

    // Reads through a window, so a file of many small chunks costs few system calls.
    class WindowedReader
    {
    public:
        WindowedReader (juce::InputStream& source, std::uint64_t fileSize) : stream (source), size (fileSize) {}

        // Copies the n bytes at offset, refilling the window from offset itself when they don't
        // all lie inside it. n must not exceed windowBytes, as a refill holds no more than that.
        bool read (std::uint64_t offset, void* destination, std::size_t n)
        {
            if (offset + n > size)
                return false;

            if (offset < windowStart || offset + n > windowStart + (std::uint64_t) window.getSize())
            {
                // Near the end the window shrinks to what is left; the check against size keeps
                // that at n bytes or more.
                const auto length = (std::size_t) std::min<std::uint64_t> (windowBytes, size - offset);
                window.setSize (length, false);

                if (! stream.setPosition ((juce::int64) offset)
                     || stream.read (window.getData(), (int) length) != (int) length)
                {
                    // An emptied window has size 0, so the next read refills instead of serving
                    // half-loaded bytes under the old windowStart.
                    window.reset();
                    return false;
                }

                windowStart = offset;
            }

            std::memcpy (destination, static_cast<const char*> (window.getData()) + (offset - windowStart), n);
            return true;
        }

    private:
        static constexpr std::uint64_t windowBytes = 65536;
        juce::InputStream& stream;
        std::uint64_t size;
        juce::MemoryBlock window;
        std::uint64_t windowStart = 0;
    };

    std::uint32_t bigEndian32 (const unsigned char* p)
    {
        return ((std::uint32_t) p[0] << 24) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[2] << 8) | p[3];
    }

    std::uint16_t bigEndian16 (const unsigned char* p)
    {
        return (std::uint16_t) ((p[0] << 8) | p[1]);
    }

    std::optional<ImpulseFileProbe> probeWav (WindowedReader& reader, std::uint64_t size)
    {
        const auto layout = walkWavChunks (size, [&reader] (std::uint64_t offset, void* destination, std::size_t n)
        {
            return reader.read (offset, destination, n);
        });

        if (! layout || layout->sampleRate < minRate || layout->sampleRate > maxRate
             || layout->numChannels == 0 || layout->bitsPerSample == 0 || layout->bitsPerSample > 64)
            return {};

        // The framework's frame size, from the same fields.
        const auto frameBytes = (std::uint64_t) layout->numChannels * layout->bitsPerSample / 8;

        // Frames smaller than a byte round down to 0, as with one 4-bit channel (4 / 8), and would
        // divide by zero below.
        if (frameBytes == 0)
            return {};

        ImpulseFileProbe probe;
        probe.sampleRate = (double) layout->sampleRate;
        probe.numChannels = (int) layout->numChannels;
        probe.bitsPerSample = (int) layout->bitsPerSample;
        probe.numFrames = (juce::int64) (layout->dataBytes / frameBytes);
        return probe;
    }

    // 80-bit IEEE extended, as AIFF stores its rate.
    double extendedToDouble (const unsigned char* p)
    {
        const int exponent = bigEndian16 (p) & 0x7fff;
        const auto mantissa = ((std::uint64_t) bigEndian32 (p + 2) << 32) | bigEndian32 (p + 6);

        // Negative, infinite and NaN rates become 0, which the caller's range check refuses.
        if ((p[0] & 0x80) != 0 || exponent == 0x7fff)
            return 0.0;

        // A normal mantissa is an integer with its leading one at bit 63, hence the extra 63. For
        // 48000 the exponent is 16398 and the mantissa 48000 * 2^48, so the scale is 2^-48 and the
        // result 48000.
        return std::ldexp ((double) mantissa, exponent - 16383 - 63);
    }

    std::optional<ImpulseFileProbe> probeAiff (WindowedReader& reader, std::uint64_t size)
    {
        unsigned char form[12];

        if (size < 12 || ! reader.read (0, form, sizeof (form)) || std::memcmp (form, "FORM", 4) != 0
             || (std::memcmp (form + 8, "AIFF", 4) != 0 && std::memcmp (form + 8, "AIFC", 4) != 0))
            return {};

        // The two chunks may come in either order, so the frame count waits until the walk is
        // over; a repeated chunk replaces the earlier one's values.
        std::optional<ImpulseFileProbe> common;
        std::uint64_t commonFrames = 0, soundBytes = 0;
        bool soundSeen = false;

        for (std::uint64_t offset = 12; offset + 8 <= size;)
        {
            unsigned char header[8];

            if (! reader.read (offset, header, sizeof (header)))
                return {};

            const std::uint64_t length = bigEndian32 (header + 4);

            // The 64-bit sum can't wrap on a 32-bit length, and one chunk that overruns the end
            // refuses the whole file.
            if (offset + 8 + length > size)
                return {};

            if (std::memcmp (header, "COMM", 4) == 0)
            {
                unsigned char body[18];

                if (length < sizeof (body) || ! reader.read (offset + 8, body, sizeof (body)))
                    return {};

                ImpulseFileProbe probe;
                probe.numChannels = bigEndian16 (body);
                probe.bitsPerSample = bigEndian16 (body + 6);
                probe.sampleRate = extendedToDouble (body + 8);
                commonFrames = bigEndian32 (body + 2);
                common = probe;
            }
            else if (std::memcmp (header, "SSND", 4) == 0)
            {
                unsigned char body[4];

                if (length < 8 || ! reader.read (offset + 8, body, sizeof (body)))
                    return {};

                const std::uint64_t dataOffset = bigEndian32 (body);
                // The first 8 bytes of the body are not samples, and dataOffset skips more: length
                // 1008 with offset 200 leaves 800 bytes, while an offset beyond the chunk leaves 0
                // rather than wrapping.
                soundBytes = length - 8 >= dataOffset ? length - 8 - dataOffset : 0;
                soundSeen = true;
            }

            // Chunks are padded to an even length that the length field leaves out: a length of 5
            // moves on 14 bytes.
            offset += 8 + length + (length & 1);
        }

        if (! common || ! soundSeen || ! (common->sampleRate >= minRate && common->sampleRate <= maxRate)
             || common->numChannels < 1 || common->bitsPerSample < 1 || common->bitsPerSample > 64)
            return {};

        const auto frameBytes = (std::uint64_t) common->numChannels * (std::uint64_t) common->bitsPerSample / 8;

        if (frameBytes == 0)
            return {};

        // A header claiming 1000 frames of 16-bit mono over 1000 sound bytes gives 500.
        common->numFrames = (juce::int64) std::min (commonFrames, soundBytes / frameBytes);
        return common;
    }
}

namespace
{
    std::optional<ImpulseFileProbe> probeStream (juce::InputStream& stream, std::uint64_t size, const juce::String& fileName)
    {
        const auto extension = juce::File::createFileWithoutCheckingPath (fileName).getFileExtension().toLowerCase();
        const bool wav = extension == ".wav";

        if (! wav && extension != ".aif" && extension != ".aiff")
            return {};

        WindowedReader reader (stream, size);

        // The framework picks the reader by content once the name's format fails, so both are tried.
        if (auto probe = wav ? probeWav (reader, size) : probeAiff (reader, size))
            return probe;

        return wav ? probeAiff (reader, size) : probeWav (reader, size);
    }
}

std::optional<ImpulseFileProbe> probeImpulseFile (const juce::File& file)
{
    // Anything but a regular file could block the reader (a FIFO) or never end (a device).
    std::error_code error;
    const std::filesystem::path path (file.getFullPathName().toStdString());

    if (! std::filesystem::is_regular_file (std::filesystem::status (path, error)) || error)
        return {};

    const auto size = std::filesystem::file_size (path, error);

    if (error)
        return {};

    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return {};

    return probeStream (stream, (std::uint64_t) size, file.getFileName());
}

std::optional<ImpulseFileProbe> probeImpulseBytes (const juce::MemoryBlock& bytes, const juce::String& fileName)
{
    // false makes the stream read the bytes in place, which is enough as it lives only inside this
    // call.
    juce::MemoryInputStream stream (bytes, false);
    return probeStream (stream, (std::uint64_t) bytes.getSize(), fileName);
}
}
