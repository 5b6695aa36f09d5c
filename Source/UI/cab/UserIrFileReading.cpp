#include "UserIrFileReading.h"

#include "engine/cab/ImpulseFileProbe.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <filesystem>
#include <limits>

namespace Vyxalor::ui
{
namespace
{
    // The framework reads whole frames through a buffer of this many bytes; a larger frame never
    // advances its read loop.
    constexpr int largestReadableFrameBytes = 480 * 3 * 4;

    // Samples read per step: the only multichannel memory a file costs.
    constexpr int readChunkSamples = 65536;

    bool isAudioFileName (const juce::File& file)
    {
        const auto extension = file.getFileExtension().toLowerCase();
        return extension == ".wav" || extension == ".aif" || extension == ".aiff";
    }

    // Size of a regular file (links followed), 0 for anything else: a FIFO or a device is never
    // opened, since reading one could block or never end.
    juce::int64 regularFileSize (const juce::String& path)
    {
        if (path.isEmpty())
            return 0;

        std::error_code error;
        const std::filesystem::path fsPath (path.toStdString());

        if (! std::filesystem::is_regular_file (std::filesystem::status (fsPath, error)) || error)
            return 0;

        const auto size = std::filesystem::file_size (fsPath, error);
        return error ? 0 : (juce::int64) std::min<std::uintmax_t> (size, (std::uintmax_t) std::numeric_limits<juce::int64>::max());
    }

    // Adds one folder's direct entries to `listed`; false when the folder cannot be listed.
    bool listFolder (const juce::File& folder, int maxListed, juce::StringArray& listed)
    {
        std::error_code error;
        std::filesystem::directory_iterator entries (folder.getFullPathName().toStdString(), error);

        if (error)
            return false;

        for (const auto end = std::filesystem::directory_iterator(); entries != end && listed.size() < maxListed;)
        {
            const juce::File file (juce::String::fromUTF8 (entries->path().c_str()));
            std::error_code statusError;
            const auto status = std::filesystem::status (entries->path(), statusError);

            // Files of any kind count; folders and dangling links are no files.
            if (! statusError && std::filesystem::exists (status) && ! std::filesystem::is_directory (status)
                 && ! file.isHidden() && ! file.getFileName().startsWithChar ('.'))
                listed.addIfNotAlreadyThere (file.getFullPathName(), true);

            entries.increment (error);

            if (error)
                return false;
        }

        return true;
    }

    enum class FileOutcome { kept, tooLong, sizeRejected, failed, overLimit, cancelled };

    struct ReadState
    {
        juce::AudioFormatManager formats;
        const vyxstate::UserIRFileLimits& limits;
        const std::atomic<bool>& cancel;
        juce::int64 keptBytes = 0;
        std::vector<AmpCore::UserIRBank::IR> irs;
    };

    FileOutcome readOneFile (ReadState& state, const juce::String& path)
    {
        const auto& limits = state.limits;
        const auto size = regularFileSize (path);

        if (size < 1 || size > limits.maxFileBytes)
            return FileOutcome::sizeRejected;

        // The header is checked before the framework's reader sees the file: that reader believes
        // the chunk lengths and the frame count it declares.
        const juce::File file (path);
        const auto probe = vyxdsp::cab::probeImpulseFile (file);

        if (! probe.has_value())
            return FileOutcome::failed;

        std::unique_ptr<juce::AudioFormatReader> reader (state.formats.createReaderFor (file));

        if (state.cancel.load())
            return FileOutcome::cancelled;

        if (reader == nullptr)
            return FileOutcome::failed;

        const auto bytesPerSample = (int) (reader->bitsPerSample + 7) / 8;
        const auto length = juce::jmin (reader->lengthInSamples, (juce::int64) probe->numFrames);

        if (! (reader->sampleRate > 0.0) || reader->numChannels < 1 || length < 1
             || reader->bitsPerSample < 1 || reader->bitsPerSample > 64
             || (juce::int64) reader->numChannels * bytesPerSample > largestReadableFrameBytes)
            return FileOutcome::failed;

        if ((double) length / reader->sampleRate > limits.maxSeconds)
            return FileOutcome::tooLong;

        if ((int) state.irs.size() >= limits.maxCount)
            return FileOutcome::overLimit;

        const auto len = (int) juce::jmin (length, (juce::int64) std::numeric_limits<int>::max());
        const int channels = juce::jmin (2, (int) reader->numChannels);
        const int chunkSamples = juce::jmin (len, readChunkSamples);
        const auto fileBytes = 4 * (juce::int64) len + 4 * (juce::int64) channels * chunkSamples;

        // The read buffer is counted too: it is alive while the samples are read.
        if (state.keptBytes + fileBytes > limits.maxSampleBytes)
            return FileOutcome::overLimit;

        if (state.cancel.load())
            return FileOutcome::cancelled;

        // A failed allocation throws, and the caller counts the file as failed.
        juce::AudioBuffer<float> mono (1, len);
        juce::AudioBuffer<float> chunk (channels, chunkSamples);

        if (! vyxstate::readMonoMix (*reader, chunk, mono, len, &state.cancel))
            return FileOutcome::failed;

        if (state.cancel.load())
            return FileOutcome::cancelled;

        const auto range = juce::FloatVectorOperations::findMinAndMax (mono.getReadPointer (0), len);

        if (range.getStart() == 0.0f && range.getEnd() == 0.0f)
            return FileOutcome::failed;

        AmpCore::UserIRBank::IR ir;
        ir.buffer = std::move (mono);
        ir.sampleRate = reader->sampleRate;
        ir.name = file.getFileNameWithoutExtension();
        ir.path = file.getFullPathName();
        state.irs.push_back (std::move (ir));
        state.keptBytes += 4 * (juce::int64) len;
        return FileOutcome::kept;
    }

    int indexToSelect (const std::vector<AmpCore::UserIRBank::IR>& irs, const juce::String& singlePath)
    {
        const juce::File single (singlePath);

        if (singlePath.isEmpty() || ! single.exists() || single.isDirectory())
            return 1;

        for (size_t i = 0; i < irs.size(); ++i)
            if (irs[i].path.equalsIgnoreCase (singlePath))
                return (int) i + 1;

        const auto name = single.getFileNameWithoutExtension();

        for (size_t i = 0; i < irs.size(); ++i)
            if (irs[i].name.equalsIgnoreCase (name))
                return (int) i + 1;

        return 1;
    }
}

//==================================================================================================
UserIrScan scanChosenItems (const juce::Array<juce::File>& chosen, int maxListed)
{
    UserIrScan scan;

    for (const auto& item : chosen)
    {
        if (item.isDirectory())
        {
            scan.roots.addIfNotAlreadyThere (item.getFullPathName(), true);
            continue;
        }

        if (chosen.size() == 1 && item.existsAsFile())
            scan.singlePath = item.getFullPathName();

        const auto parent = item.getParentDirectory();

        if (parent.isDirectory())
            scan.roots.addIfNotAlreadyThere (parent.getFullPathName(), true);
    }

    if (scan.roots.isEmpty())
        return scan;

    const juce::File single (scan.singlePath);
    scan.sourcePath = scan.singlePath.isNotEmpty() && single.existsAsFile()
                          ? single.getParentDirectory().getFullPathName()
                          : scan.roots[0];

    juce::StringArray listed;

    for (const auto& root : scan.roots)
    {
        if (listed.size() >= maxListed)
            break;

        const juce::File folder (root);

        if (! folder.isDirectory() || ! listFolder (folder, maxListed, listed))
            scan.denied.addIfNotAlreadyThere (root, true);
    }

    for (const auto& path : listed)
        if (isAudioFileName (juce::File (path)))
            scan.files.add (path);

    return scan;
}

UserIrReadResult readUserIrFiles (const juce::StringArray& files,
                                  const juce::String& singlePath,
                                  const vyxstate::UserIRFileLimits& limits,
                                  const std::atomic<bool>& cancel,
                                  const std::function<void()>& beforeEachFile)
{
    UserIrReadResult result;
    ReadState state { {}, limits, cancel, 0, {} };
    state.formats.registerBasicFormats();
    state.irs.reserve ((size_t) juce::jmin (files.size(), limits.maxCount));

    for (const auto& path : files)
    {
        if (cancel.load())
        {
            result.cancelled = true;
            break;
        }

        if (beforeEachFile)
            beforeEachFile();

        FileOutcome outcome;

        try
        {
            outcome = readOneFile (state, path);
        }
        catch (...)
        {
            outcome = FileOutcome::failed;
        }

        switch (outcome)
        {
            case FileOutcome::kept:          break;
            case FileOutcome::tooLong:       ++result.rejected.tooLong; break;
            case FileOutcome::sizeRejected:  ++result.rejected.sizeRejected; break;
            case FileOutcome::failed:        ++result.rejected.failed; break;
            case FileOutcome::overLimit:     ++result.rejected.overLimit; break;
            case FileOutcome::cancelled:     result.cancelled = true; break;
        }

        if (result.cancelled)
            break;
    }

    // Stable, so files of equal names keep their listing order.
    std::stable_sort (state.irs.begin(), state.irs.end(), [] (const auto& a, const auto& b)
    {
        return a.name.compareIgnoreCase (b.name) < 0;
    });

    result.indexToSelect = indexToSelect (state.irs, singlePath);
    result.irs = std::move (state.irs);
    return result;
}

juce::String userIrDisplayName (const juce::String& path, bool trimmed)
{
    const auto name = juce::File (path).getFileName();

    if (name.trim().isEmpty())
        return path;

    return trimmed ? name.trim() : name;
}
}
