#include "UserIRFiles.h"

#include "engine/cab/ImpulseFileProbe.h"

#include <limits>
#include <set>
#include <utility>

#include <sys/stat.h>

namespace vyxstate
{
// Reads at most the two channels the mix uses, a chunk at a time, so a file that claims many
// channels costs no more memory than a stereo one.
bool readMonoMix (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& chunk,
                  juce::AudioBuffer<float>& mono, int length, const std::atomic<bool>* cancel)
{
    const int channels = chunk.getNumChannels();

    for (int position = 0; position < length && (cancel == nullptr || ! cancel->load());)
    {
        const int n = juce::jmin (chunk.getNumSamples(), length - position);

        if (! reader.read (chunk.getArrayOfWritePointers(), channels, (juce::int64) position, n))
            return false;

        auto* out = mono.getWritePointer (0, position);

        if (channels == 1)
        {
            juce::FloatVectorOperations::copy (out, chunk.getReadPointer (0), n);
        }
        else
        {
            juce::FloatVectorOperations::add (out, chunk.getReadPointer (0), chunk.getReadPointer (1), n);
            juce::FloatVectorOperations::multiply (out, 0.5f, n);
        }

        position += n;
    }

    return true;
}

LoadedUserIRs loadUserIRFiles (const juce::StringArray& paths, const UserIRFileLimits& limits)
{
    LoadedUserIRs loaded;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::int64 keptSampleBytes = 0;
    int attempts = 0;

    // Files already refused after their samples were read; hard links to one of them are not
    // read again.
    std::set<std::pair<dev_t, ino_t>> refusedFiles;

    for (const auto& path : paths)
    {
        // Every attempt counts, so a list of refused files costs no more than one of kept ones.
        if (attempts++ >= limits.maxCount)
            break;

        std::pair<dev_t, ino_t> identity {};

        try
        {
            if (! juce::File::isAbsolutePath (path))
                continue;

            const juce::File file (path);
            struct stat info {};

            if (::stat (path.toRawUTF8(), &info) != 0)
                continue;

            identity = { info.st_dev, info.st_ino };

            if (refusedFiles.count (identity) > 0 || ! S_ISREG (info.st_mode)
                 || info.st_size < 1 || (juce::int64) info.st_size > limits.maxFileBytes)
                continue;

            // The header decides before the framework's reader allocates what it claims.
            const auto probe = vyxdsp::cab::probeImpulseFile (file);

            if (! probe || probe->numFrames < 1 || probe->numChannels > 2)
                continue;

            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

            // Mono or stereo only; the framework's readers never finish a frame of thousands of
            // channels or of outsized samples.
            if (reader == nullptr || ! (reader->sampleRate > 0.0) || reader->numChannels < 1
                 || reader->numChannels > 2 || reader->bitsPerSample > 64 || reader->lengthInSamples < 1)
                continue;

            if ((double) reader->lengthInSamples / reader->sampleRate > limits.maxSeconds)
                continue;

            const auto length = (int) juce::jmin (reader->lengthInSamples, probe->numFrames,
                                                  (juce::int64) std::numeric_limits<int>::max());

            if (keptSampleBytes + 4 * (juce::int64) length > limits.maxSampleBytes)
                continue;

            juce::AudioBuffer<float> mono (1, length);

            juce::AudioBuffer<float> chunk (juce::jmin (2, (int) reader->numChannels), juce::jmin (length, 65536));

            if (! readMonoMix (*reader, chunk, mono, length))
            {
                refusedFiles.insert (identity);
                continue;
            }

            const auto range = juce::FloatVectorOperations::findMinAndMax (mono.getReadPointer (0), length);

            if (range.getStart() == 0.0f && range.getEnd() == 0.0f)
            {
                refusedFiles.insert (identity);
                continue;
            }

            AmpCore::UserIRBank::IR ir;
            ir.buffer = std::move (mono);
            ir.sampleRate = reader->sampleRate;
            ir.name = file.getFileNameWithoutExtension();
            ir.path = file.getFullPathName();

            const auto fullPath = ir.path;
            loaded.irs.push_back (std::move (ir));
            loaded.paths.add (fullPath);
            keptSampleBytes += 4 * (juce::int64) length;
        }
        catch (...)
        {
            // An unreadable or unallocatable file is left out like any other bad file; the two
            // lists stay the same length.
            if (loaded.irs.size() > (size_t) loaded.paths.size())
                loaded.irs.pop_back();
        }
    }

    return loaded;
}

int resolveUserIRIndex (const LoadedUserIRs& cab1, const LoadedUserIRs& cab2,
                        const UserIRStateRecord& record, int slot)
{
    const auto& loaded = slot == 1 ? cab2 : cab1;
    const auto storedPath = (slot == 1 ? record.cab2UserPath : record.cab1UserPath).trim();

    if (storedPath.isNotEmpty())
    {
        if (! juce::File::isAbsolutePath (storedPath))
            return 0;

        const auto fullPath = juce::File (storedPath).getFullPathName();

        for (int i = 0; i < loaded.paths.size(); ++i)
            if (loaded.paths[i].equalsIgnoreCase (fullPath))
                return i + 1;

        return 0;
    }

    const auto index = slot == 1 ? record.cab2UserIndex : record.cab1UserIndex;
    return index >= 1 && index <= loaded.paths.size() ? index : 0;
}
}
