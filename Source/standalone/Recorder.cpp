/*
 * Starts a take that records two WAV files side by side, DI from the device's inputs and Amp from
 * its outputs, and words the message about what a take lost. startRecordingTake runs its checks on
 * the message thread, picks a free number and has openRecordingWriter create both writers. Each
 * writer is owned by the holder and published through an atomic pointer, which is all the
 * audio-thread taps look at: null means there is nothing to record into. The taps only queue or
 * count samples, while the holder's writer thread does the disk work. The status objects collect
 * losses from both sides, and describeLostAudio turns them into text.
 */
#include "Recorder.h"

#include "VyxStandalonePluginHolder.h"
#include "params/ParameterIds.h"

namespace juce::vyxqor_standalone
{

//==================================================================================================
File getTakeFile (const File& folder, int takeNumber, bool diFile)
{
    return folder.getChildFile ("vyxQOR Rec " + String (takeNumber) + (diFile ? " DI.wav" : " Amp.wav"));
}

// Gaps are reused and half a pair blocks its number: with takes 1 and 3 present the result is 2,
// and a lone "Rec 1 Amp.wav" is enough to rule out 1. The default last number is one below the int
// maximum, so the final ++n still fits.
int findFreeTakeNumber (const File& folder, int lastNumber)
{
    // exists() follows links, so a link whose target is gone looks absent. The second test keeps
    // such a name from being handed out.
    const auto isTaken = [] (const File& f) { return f.exists() || f.isSymbolicLink(); };

    for (int n = 1; n > 0 && n <= lastNumber; ++n)
        if (! isTaken (getTakeFile (folder, n, true)) && ! isTaken (getTakeFile (folder, n, false)))
            return n;

    return 0;
}

// File() stands for "no folder chosen", both without settings and with an empty path. Callers
// compare against it before they use the result.
File getRecordingsFolder (PropertySet* settings)
{
    if (settings == nullptr)
        return {};

    const auto path = settings->getValue ("recordingsFolderPath");
    return path.isNotEmpty() ? File (path) : File();
}

// Stricter than the check in startRecordingTake: a chosen folder that doesn't exist yet is not
// valid here, while a start tries to create it.
bool hasValidRecordingsFolder (PropertySet* settings)
{
    const auto folder = getRecordingsFolder (settings);
    return folder != File() && folder.isDirectory();
}

File getDefaultRecordingsFolder()
{
    return File::getSpecialLocation (File::userDocumentsDirectory).getChildFile ("vyxQOR").getChildFile ("Recordings");
}

//==================================================================================================
RangedAudioParameter* findSafeModeParameter (AudioProcessor* processor)
{
    if (processor == nullptr)
        return nullptr;

    // Only ranged parameters are compared, because the plain parameter type in this list offers no
    // getParameterID().
    for (auto* parameter : processor->getParameters())
        if (auto* ranged = dynamic_cast<RangedAudioParameter*> (parameter))
            if (ranged->getParameterID() == vyxparams::id::safeMode)
                return ranged;

    return nullptr;
}

void setSafeModeParameter (AudioProcessor* processor, bool on)
{
    if (auto* parameter = findSafeModeParameter (processor))
    {
        // The gesture calls bracket the change so that listeners see one complete edit. The value
        // is normalised, so 1.0 is on and 0.0 is off; without the parameter nothing happens.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
        parameter->endChangeGesture();
    }
}

void forceSafeMode (AudioProcessor* processor)
{
    setSafeModeParameter (processor, true);
}

//==================================================================================================
void pushRecorderBlock (const float* const* source, int numSourceChannels, int numSamples,
                        std::atomic<RecordingWriter*>& writer) noexcept
{
    if (auto* target = writer.load())
        target->push (source, numSourceChannels, numSamples);
}

// Counts only while a writer is published, so channel changes outside a take don't show up as gaps
// in it.
void skipRecorderBlock (int numSamples, std::atomic<RecordingWriter*>& writer, RecordingStreamStatus& status) noexcept
{
    if (numSamples > 0 && writer.load() != nullptr)
        status.skippedSamples.fetch_add (numSamples);
}

//==================================================================================================
String openRecordingWriter (VyxStandalonePluginHolder& holder,
                            std::unique_ptr<RecordingWriter>& owner,
                            std::atomic<RecordingWriter*>& active,
                            const File& file, int numChannels, double sampleRate,
                            RecordingStreamStatus& status, bool& fileCreated)
{
    fileCreated = false;
    // The pointer is cleared before the object it refers to is destroyed, so a tap that loads it
    // from here on finds null.
    active.store (nullptr);
    owner.reset();

    const auto existedBefore = file.exists();
    auto stream = std::make_unique<CheckedFileOutputStream> (file, 32768, status);

    if (! stream->openedOk())
        return String (RecorderText::fileNotOpened) + file.getFullPathName();

    // Set as soon as the stream is open, before the WAV writer exists, so the caller can also
    // remove the file when creating that writer fails. It stays false for a file that was there
    // before.
    fileCreated = ! existedBefore;

    WavAudioFormat wav;
    // The WAV writer takes over the stream only on success. Until the release() below, the
    // unique_ptr still owns it and closes it on the early return.
    std::unique_ptr<AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels,
                                                                    24, {}, 0));

    if (writer == nullptr)
        return RecorderText::writerNotCreated;

    stream.release(); // now the writer's

    // AbstractFifo keeps one slot free, so at most 32767 samples per channel can wait: about 0.68
    // s at 48000 Hz before blocks are dropped.
    owner = std::make_unique<RecordingWriter> (std::move (writer), holder.writerThread, 32768, file, status);
    // Published last, when the stream is fully built, because the audio thread may push into it at
    // once.
    active.store (owner.get());
    return {};
}

TakeStartResult startRecordingTake (VyxStandalonePluginHolder& holder)
{
    const auto refuse = [] (const String& message) { return TakeStartResult { false, message }; };

    const auto folder = getRecordingsFolder (holder.settings.get());

    // An empty result means neither started nor refused, so the caller has no message to show.
    if (holder.recordingActive.load())
        return {};

    // A take the device ended is still waiting for its report: finish it rather than start anew.
    if (holder.takeEndedByDevice.load())
    {
        holder.stopRecordingInternal (true, {});
        return {};
    }

    if ((bool) holder.shouldMuteInput.getValue())
        return refuse (RecorderText::inputMuted);

    if (folder == File())
        return refuse (RecorderText::noFolder);

    if (! folder.exists() && ! folder.createDirectory())
        return refuse (RecorderText::folderNotCreated);

    auto* device = holder.deviceManager.getCurrentAudioDevice();

    if (device == nullptr)
        return refuse (RecorderText::noDevice);

    // Counts the active channels, not those the device offers. The minimum of one keeps the WAV
    // format valid when a mask is empty.
    const auto diChannels = jmax (1, device->getActiveInputChannels().countNumberOfSetBits());
    const auto ampChannels = jmax (1, device->getActiveOutputChannels().countNumberOfSetBits());
    auto sampleRate = device->getCurrentSampleRate();

    if (device->getInputChannelNames().isEmpty())
        return refuse (RecorderText::noInputChannel);

    // safeModeForced records whether safe mode was off before this start. The parameter value is
    // normalised, hence the 0.5 threshold.
    if (auto* safeMode = findSafeModeParameter (holder.processor.get()); safeMode != nullptr && safeMode->getValue() > 0.5f)
    {
        holder.safeModeForced = false;
    }
    else
    {
        holder.safeModeForced = true;
        forceSafeMode (holder.processor.get());
    }

    sampleRate = jmax (1.0, sampleRate);

    const auto takeNumber = findFreeTakeNumber (folder);

    // The refusals above return directly because they changed nothing in the holder. From here on
    // safe mode may have been switched, so a refusal goes through stopRecordingInternal first.
    if (takeNumber == 0)
    {
        holder.stopRecordingInternal (true, {});
        return refuse (RecorderText::noTakeNumber);
    }

    holder.currentTakeNumber = takeNumber;
    holder.currentTakeSampleRate = sampleRate;
    holder.diFile = getTakeFile (folder, takeNumber, true);
    holder.ampFile = getTakeFile (folder, takeNumber, false);
    // Reset before the writers open, since they keep references to these objects and may report
    // into them immediately.
    holder.diStatus.reset();
    holder.ampStatus.reset();

    bool diCreated = false, ampCreated = false;
    auto error = openRecordingWriter (holder, holder.diWriter, holder.activeDiWriter, holder.diFile,
                                      diChannels, sampleRate, holder.diStatus, diCreated);

    if (error.isEmpty())
        error = openRecordingWriter (holder, holder.ampWriter, holder.activeAmpWriter, holder.ampFile,
                                     ampChannels, sampleRate, holder.ampStatus, ampCreated);

    if (error.isNotEmpty())
    {
        // Stopping comes before the deletes: if only the Amp file failed, the DI writer is already
        // open on its own file and works on it again when destroyed.
        holder.stopRecordingInternal (true, {});

        // Leave nothing behind that this start made.
        if (diCreated)   holder.diFile.deleteFile();
        if (ampCreated)  holder.ampFile.deleteFile();

        return refuse (error);
    }

    // Set only once both writers exist, so a failed start never shows as an active take.
    holder.recordingActive.store (true);
    holder.updateRecordingValueAsync (true);
    return { true, {} };
}

//==================================================================================================
String describeLostAudio (int takeNumber, double sampleRate,
                          const RecordingStreamStatus& di, const File& diFile,
                          const RecordingStreamStatus& amp, const File& ampFile)
{
    const auto take = "Rec " + String (takeNumber);
    StringArray lines;

    StringArray failed;

    if (di.writeFailed.load())   failed.add (diFile.getFullPathName());
    if (amp.writeFailed.load())  failed.add (ampFile.getFullPathName());

    // A file whose folder went away was written into nothing: the writes themselves succeed.
    StringArray missingFolders, missingFiles;

    // Both files normally share one folder, so a removed folder is listed once, whereas files
    // missing from a folder that still exists are listed one by one.
    for (const auto* f : { &diFile, &ampFile })
    {
        if (f->existsAsFile())
            continue;

        if (f->getParentDirectory().isDirectory())
            missingFiles.add (f->getFullPathName());
        else
            missingFolders.addIfNotAlreadyThere (f->getParentDirectory().getFullPathName());
    }

    // Only the gravest cause is reported: a missing folder outranks missing files, and these
    // outrank failed writes. Gaps are added separately below.
    if (! missingFolders.isEmpty())
        lines.add (take + " is lost: its recordings folder was removed during the take:\n" + missingFolders.joinIntoString ("\n"));
    else if (! missingFiles.isEmpty())
        lines.add (take + " is lost: its files were removed during the take:\n" + missingFiles.joinIntoString ("\n"));
    else if (! failed.isEmpty())
        lines.add (take + " could not be written completely (is the disk full?):\n" + failed.joinIntoString ("\n"));

    // "0.18 s of DI and 0.18 s of Amp", for one of the gap counters; empty when nothing is missing.
    const auto lostAudio = [&] (std::atomic<int64> RecordingStreamStatus::* counter)
    {
        StringArray parts;

        // Samples are per channel, so dividing by the rate gives seconds whatever the channel
        // count: 8640 samples at 48000 Hz become "0.18 s". The lower bound of 1 avoids a division
        // by zero.
        for (const auto* side : { &di, &amp })
            if (const auto samples = (side->*counter).load(); samples > 0)
                parts.add (String ((double) samples / jmax (1.0, sampleRate), 2) + " s of " + (side == &di ? "DI" : "Amp"));

        return parts.joinIntoString (" and ");
    };

    if (const auto dropped = lostAudio (&RecordingStreamStatus::droppedSamples); dropped.isNotEmpty())
        lines.add (take + " has gaps: the disk could not keep up, and " + dropped + " audio were dropped.");

    if (const auto skipped = lostAudio (&RecordingStreamStatus::skippedSamples); skipped.isNotEmpty())
        lines.add (take + " has gaps: " + skipped + " audio were missed while the device changed its channels.");

    return lines.joinIntoString ("\n\n");
}

} // namespace juce::vyxqor_standalone
