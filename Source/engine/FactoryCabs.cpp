/*
 * Turns the embedded WAV resources into the ordered list of factory cabinets. Each file name
 * passes a suffix test, its bytes are looked up, and a header check drops what could not be
 * played; the rest is sorted by the number in the name. The header check rests on a chunk walk
 * that sees the bytes only through a read callback, so the walk itself does not depend on where
 * they are stored. Entries point at the looked-up bytes instead of copying them, so those bytes
 * must outlive the list.
 */
#include "FactoryCabs.h"

#include "resources/EmbeddedResources.h"

#include <algorithm>
#include <cstring>

namespace vyxdsp::cab
{
    namespace
    {
        // Assembles the value byte by byte, so neither the alignment of p nor the host's byte
        // order matters: 44 AC 00 00 gives 0xAC44, which is 44100.
        std::uint32_t readU32 (const unsigned char* p) noexcept
        {
            return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
        }

        std::uint16_t readU16 (const unsigned char* p) noexcept
        {
            return (std::uint16_t) (p[0] | (p[1] << 8));
        }
    }

    std::optional<WavChunkLayout> walkWavChunks (std::uint64_t size,
                                                 const std::function<bool (std::uint64_t, void*, std::size_t)>& read)
    {
        unsigned char riff[12];

        // 44 bytes is the least that holds the RIFF header (12), a 16-byte format chunk with its
        // header (24) and a data chunk header (8).
        if (size < 44 || ! read (0, riff, sizeof (riff))
             || std::memcmp (riff, "RIFF", 4) != 0 || std::memcmp (riff + 8, "WAVE", 4) != 0)
            return {};

        WavChunkLayout layout;
        bool formatSeen = false, dataSeen = false;
        std::uint64_t offset = 12;

        while (offset + 8 <= size)
        {
            unsigned char header[8];

            if (! read (offset, header, sizeof (header)))
                return {};

            // Held in 64 bits so that the bounds test below cannot wrap, even for a length close
            // to 2^32.
            const std::uint64_t length = readU32 (header + 4);

            if (offset + 8 + length > size)
                return {};

            if (std::memcmp (header, "fmt ", 4) == 0)
            {
                if (length < 16)
                    return {};

                // 26 bytes reach just past the sub-format tag at offset 24. A shorter chunk fills
                // only its own length and leaves the rest zero.
                unsigned char body[26] = {};

                if (! read (offset + 8, body, (std::size_t) std::min<std::uint64_t> (length, sizeof (body))))
                    return {};

                layout.formatTag = readU16 (body);
                layout.numChannels = readU16 (body + 2);
                layout.sampleRate = readU32 (body + 4);
                layout.bitsPerSample = readU16 (body + 14);

                layout.subFormatTag = layout.formatTag == 0xfffe && length >= 40 ? readU16 (body + 24)
                                                                                  : layout.formatTag;

                formatSeen = true;
            }
            else if (std::memcmp (header, "data", 4) == 0)
            {
                layout.dataBytes = length;
                // Sticky, unlike dataBytes: one empty data chunk stays on record even when a later
                // one holds samples.
                layout.emptyDataChunkSeen = layout.emptyDataChunkSeen || length == 0;
                dataSeen = true;
            }

            // Chunks start on even offsets, so an odd length is followed by a pad byte: a 5-byte
            // chunk at 12 puts the next header at 26.
            offset += 8 + length + (length & 1);
        }

        if (! (formatSeen && dataSeen))
            return {};

        return layout;
    }

    bool isUsableWav (const void* data, std::size_t size)
    {
        if (data == nullptr)
            return false;

        // The callback needs no bounds check because the walk asks only for ranges it has already
        // compared with size.
        const auto layout = walkWavChunks (size, [data] (std::uint64_t offset, void* destination, std::size_t n)
        {
            std::memcpy (destination, static_cast<const unsigned char*> (data) + offset, n);
            return true;
        });

        if (! layout || layout->emptyDataChunkSeen)
            return false;

        const auto tag = layout->formatTag, channels = layout->numChannels, bits = layout->bitsPerSample;
        const auto rate = layout->sampleRate;

        return (tag == 1 || tag == 3) && (channels == 1 || channels == 2)
               && rate >= 8000 && rate <= 384000 && (bits == 16 || bits == 24 || bits == 32);
    }

    int cabNumberForFileName (const juce::String& fileName)
    {
        constexpr int noNumber = std::numeric_limits<int>::max();
        const juce::String prefix ("Vyx Cab ");

        if (! fileName.startsWithIgnoreCase (prefix) || ! fileName.endsWithIgnoreCase (".wav"))
            return noNumber;

        // For "Vyx Cab 12.wav" start is 8 and end is 10, which leaves "12".
        const int start = fileName.indexOfIgnoreCase (prefix) + prefix.length();
        const int end = fileName.toLowerCase().lastIndexOf (".wav");
        const auto digits = fileName.substring (start, std::max (start, end)).trim();

        if (! digits.containsOnly ("0123456789"))
            return noNumber;

        // Long digit runs would overflow an int; anything past the largest int is no real number anyway.
        const auto value = digits.getLargeIntValue();
        // The lower bound turns a 0 in the file name into 1.
        return (int) std::clamp<juce::int64> (value, 1, noNumber);
    }

    std::vector<FactoryCabEntry> buildFactoryCabList (const char* const* resourceNames,
                                                      const char* const* fileNames,
                                                      int count,
                                                      const void* (*lookup) (const char*, int&))
    {
        std::vector<FactoryCabEntry> list;
        list.reserve ((size_t) std::max (0, count));

        for (int i = 0; i < count; ++i)
        {
            const juce::String fileName { juce::CharPointer_UTF8 (fileNames[i]) };
            if (! fileName.endsWithIgnoreCase (".wav"))
                continue;

            int size = 0;
            const void* data = lookup (resourceNames[i], size);
            if (data == nullptr || size <= 0 || ! isUsableWav (data, (size_t) size))
                continue;

            const int dot = fileName.lastIndexOfChar ('.');
            FactoryCabEntry entry;
            entry.data = data;
            entry.size = (std::uint64_t) size;
            entry.name = (dot >= 0 ? fileName.substring (0, dot) : fileName).trim();
            entry.number = cabNumberForFileName (fileName);
            list.push_back (std::move (entry));
        }

        // Numbered cabinets come first and in numeric order, so 2 precedes 10; names without a
        // number share the largest int and follow in natural order, ignoring case. A cabinet is
        // later addressed by position, so with files 1, 2 and 5 the last one is cabinet 3.
        std::stable_sort (list.begin(), list.end(), [] (const FactoryCabEntry& a, const FactoryCabEntry& b)
        {
            if (a.number != b.number)
                return a.number < b.number;
            return a.name.compareNatural (b.name, false) < 0;
        });

        return list;
    }
}

const std::vector<FactoryCabEntry>& getFactoryCabs()
{
    // A function-local static is initialised once, even with concurrent callers, but the first
    // call pays for checking and sorting all resources.
    static const std::vector<FactoryCabEntry> cabs = vyxdsp::cab::buildFactoryCabList (
        embeddedResourceNames, embeddedResourceFileNames, embeddedResourceCount,
        [] (const char* name, int& size) { return findEmbeddedResource (name, size); });
    return cabs;
}

int getFactoryCabCount()
{
    // Reports 1 even for an empty list, so this count does not prove that an entry exists to
    // index.
    return std::max (1, (int) getFactoryCabs().size());
}
