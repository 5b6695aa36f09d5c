#include "UserIRFiles.h"

#include "DocumentReading.h"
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

namespace
{
    // The framework reads whole frames through a buffer of this many bytes; a larger frame never
    // advances its read loop.
    constexpr int largestReadableFrameBytes = 480 * 3 * 4;

    // Samples read per step: the only multichannel memory a file costs.
    constexpr int readChunkSamples = 65536;
}

UserIRRefusal readUserIRFile (juce::AudioFormatManager& formats, const juce::File& file,
                              const UserIRFileLimits& limits, UserIRBudget& budget,
                              AmpCore::UserIRBank::IR& ir, const std::atomic<bool>* cancel)
{
    const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(); };
    const auto bytes = readRegularFile (file, limits.maxFileBytes);

    if (! bytes || bytes->getSize() == 0)
        return UserIRRefusal::size;

    // The header is checked before the framework's reader sees the bytes: that reader believes
    // the chunk lengths and the frame count it declares.
    const auto probe = vyxdsp::cab::probeImpulseBytes (*bytes, file.getFileName());

    if (! probe.has_value() || probe->numFrames < 1)
        return UserIRRefusal::unreadable;

    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (*bytes, false)));

    if (cancelled())
        return UserIRRefusal::cancelled;

    if (reader == nullptr)
        return UserIRRefusal::unreadable;

    const auto bytesPerSample = (int) (reader->bitsPerSample + 7) / 8;
    const auto length = juce::jmin (reader->lengthInSamples, probe->numFrames);

    if (! (reader->sampleRate > 0.0) || reader->numChannels < 1 || length < 1
         || reader->bitsPerSample < 1 || reader->bitsPerSample > 64)
        return UserIRRefusal::unreadable;

    if ((juce::int64) reader->numChannels * bytesPerSample > largestReadableFrameBytes)
        return UserIRRefusal::channels;

    if ((double) length / reader->sampleRate > limits.maxSeconds)
        return UserIRRefusal::tooLong;

    if (budget.kept >= limits.maxCount)
        return UserIRRefusal::count;

    const auto len = (int) juce::jmin (length, (juce::int64) std::numeric_limits<int>::max());
    const int channels = juce::jmin (2, (int) reader->numChannels);
    const int chunkSamples = juce::jmin (len, readChunkSamples);

    // The read buffer is counted too: it is alive while the samples are read.
    if (budget.keptBytes + 4 * (juce::int64) len + 4 * (juce::int64) channels * chunkSamples > limits.maxSampleBytes)
        return UserIRRefusal::memory;

    if (cancelled())
        return UserIRRefusal::cancelled;

    // A failed allocation throws; the callers count the file as unreadable.
    juce::AudioBuffer<float> mono (1, len);
    juce::AudioBuffer<float> chunk (channels, chunkSamples);

    if (! readMonoMix (*reader, chunk, mono, len, cancel))
        return UserIRRefusal::unreadable;

    if (cancelled())
        return UserIRRefusal::cancelled;

    const auto range = juce::FloatVectorOperations::findMinAndMax (mono.getReadPointer (0), len);

    if (range.getStart() == 0.0f && range.getEnd() == 0.0f)
        return UserIRRefusal::silent;

    ir.buffer = std::move (mono);
    ir.sampleRate = reader->sampleRate;
    ir.name = file.getFileNameWithoutExtension();
    ir.path = file.getFullPathName();
    budget.keptBytes += 4 * (juce::int64) len;
    ++budget.kept;
    return UserIRRefusal::none;
}

LoadedUserIRs loadUserIRFiles (const juce::StringArray& paths, const UserIRFileLimits& limits)
{
    LoadedUserIRs loaded;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    UserIRBudget budget;
    int attempts = 0;

    // Files already refused for what they hold; hard links to one of them are not read again.
    std::set<std::pair<dev_t, ino_t>> refusedFiles;

    for (const auto& path : paths)
    {
        // Every attempt counts, so a list of refused files costs no more than one of kept ones.
        if (attempts++ >= limits.maxCount)
            break;

        try
        {
            if (! juce::File::isAbsolutePath (path))
                continue;

            struct stat info {};

            if (::stat (path.toRawUTF8(), &info) != 0)
                continue;

            const std::pair<dev_t, ino_t> identity { info.st_dev, info.st_ino };

            if (refusedFiles.count (identity) > 0)
                continue;

            AmpCore::UserIRBank::IR ir;
            const auto refusal = readUserIRFile (formats, juce::File (path), limits, budget, ir);

            // The budget refusals depend on the files before; the others on the file alone.
            if (refusal != UserIRRefusal::none && refusal != UserIRRefusal::count && refusal != UserIRRefusal::memory)
                refusedFiles.insert (identity);

            if (refusal != UserIRRefusal::none)
                continue;

            loaded.paths.add (ir.path);
            loaded.irs.push_back (std::move (ir));
        }
        catch (...)
        {
            // An unreadable or unallocatable file is left out like any other bad file; the two
            // lists stay the same length.
            if (loaded.irs.size() < (size_t) loaded.paths.size())
                loaded.paths.remove (loaded.paths.size() - 1);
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
