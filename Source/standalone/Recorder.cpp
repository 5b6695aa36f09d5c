#include "Recorder.h"

#include "VyxStandalonePluginHolder.h"

namespace juce::vyxqor_standalone
{

//==================================================================================================
CheckedFileOutputStream::CheckedFileOutputStream (const File& file, size_t bufferSize, RecordingStreamStatus& s)
    : stream (std::make_unique<FileOutputStream> (file, bufferSize)),
      status (s)
{
    highestPosition = stream->getPosition();
}

CheckedFileOutputStream::~CheckedFileOutputStream()
{
    if (stream->openedOk())
    {
        stream->flush();
        noteResult (! stream->getStatus().failed());

        const auto file = stream->getFile();
        stream.reset();

        // A short final write leaves no error code behind, only a file shorter than written.
        noteResult (file.getSize() >= highestPosition);
    }
}

void CheckedFileOutputStream::noteResult (bool ok) noexcept
{
    if (! ok)
        status.writeFailed.store (true);
}

void CheckedFileOutputStream::flush()
{
    stream->flush();
    noteResult (! stream->getStatus().failed());
}

int64 CheckedFileOutputStream::getPosition()
{
    return stream->getPosition();
}

bool CheckedFileOutputStream::setPosition (int64 newPosition)
{
    const auto ok = stream->setPosition (newPosition);
    noteResult (ok);
    return ok;
}

bool CheckedFileOutputStream::write (const void* data, size_t numBytes)
{
    const auto ok = stream->write (data, numBytes);
    noteResult (ok);
    highestPosition = jmax (highestPosition, stream->getPosition());
    return ok;
}

//==================================================================================================
File getTakeFile (const File& folder, int takeNumber, bool diFile)
{
    return folder.getChildFile ("vyxQOR Rec " + String (takeNumber) + (diFile ? " DI.wav" : " Amp.wav"));
}

int findFreeTakeNumber (const File& folder, int lastNumber)
{
    const auto isTaken = [] (const File& f) { return f.exists() || f.isSymbolicLink(); };

    for (int n = 1; n > 0 && n <= lastNumber; ++n)
        if (! isTaken (getTakeFile (folder, n, true)) && ! isTaken (getTakeFile (folder, n, false)))
            return n;

    return 0;
}

File getRecordingsFolder (PropertySet* settings)
{
    if (settings == nullptr)
        return {};

    const auto path = settings->getValue ("recordingsFolderPath");
    return path.isNotEmpty() ? File (path) : File();
}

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

    for (auto* parameter : processor->getParameters())
        if (auto* ranged = dynamic_cast<RangedAudioParameter*> (parameter))
            if (ranged->getParameterID() == "safeMode")
                return ranged;

    return nullptr;
}

void setSafeModeParameter (AudioProcessor* processor, bool on)
{
    if (auto* parameter = findSafeModeParameter (processor))
    {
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
                        AudioBuffer<float>& scratch, std::atomic<RecordingWriter*>& writer,
                        RecordingStreamStatus& status) noexcept
{
    auto* target = writer.load();
    const auto capacity = scratch.getNumSamples();

    if (numSamples < 1 || target == nullptr || scratch.getNumChannels() < 1 || capacity < 1)
        return;

    for (int offset = 0; offset < numSamples; offset += capacity)
    {
        const auto length = jmin (capacity, numSamples - offset);

        for (int ch = 0; ch < scratch.getNumChannels(); ++ch)
        {
            const float* channel = (source != nullptr && ch < numSourceChannels) ? source[ch] : nullptr;

            if (channel != nullptr)
                FloatVectorOperations::copy (scratch.getWritePointer (ch), channel + offset, length);
            else
                FloatVectorOperations::clear (scratch.getWritePointer (ch), length);
        }

        if (! target->write (scratch.getArrayOfReadPointers(), length))
            status.droppedSamples.fetch_add (length);
    }
}

//==================================================================================================
String openRecordingWriter (VyxStandalonePluginHolder& holder,
                            std::unique_ptr<RecordingWriter>& owner,
                            std::atomic<RecordingWriter*>& active,
                            const File& file, int numChannels, double sampleRate,
                            RecordingStreamStatus& status, bool& fileCreated)
{
    fileCreated = false;
    active.store (nullptr);
    owner.reset();

    const auto existedBefore = file.exists();
    auto stream = std::make_unique<CheckedFileOutputStream> (file, 32768, status);

    if (! stream->openedOk())
        return String (RecorderText::fileNotOpened) + file.getFullPathName();

    fileCreated = ! existedBefore;

    WavAudioFormat wav;
    std::unique_ptr<AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels,
                                                                    24, {}, 0));

    if (writer == nullptr)
        return RecorderText::writerNotCreated;

    stream.release(); // now the writer's

    owner = std::make_unique<RecordingWriter> (writer.release(), holder.writerThread, 32768);
    active.store (owner.get());
    return {};
}

TakeStartResult startRecordingTake (VyxStandalonePluginHolder& holder)
{
    const auto refuse = [] (const String& message) { return TakeStartResult { false, message }; };

    const auto folder = getRecordingsFolder (holder.settings.get());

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

    const auto diChannels = jmax (1, device->getActiveInputChannels().countNumberOfSetBits());
    const auto ampChannels = jmax (1, device->getActiveOutputChannels().countNumberOfSetBits());
    auto sampleRate = device->getCurrentSampleRate();

    if (device->getInputChannelNames().isEmpty())
        return refuse (RecorderText::noInputChannel);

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

    if (takeNumber == 0)
    {
        holder.stopRecordingInternal (true, {});
        return refuse (RecorderText::noTakeNumber);
    }

    holder.currentTakeNumber = takeNumber;
    holder.currentTakeSampleRate = sampleRate;
    holder.diFile = getTakeFile (folder, takeNumber, true);
    holder.ampFile = getTakeFile (folder, takeNumber, false);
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
        holder.stopRecordingInternal (true, {});

        // Leave nothing behind that this start made.
        if (diCreated)   holder.diFile.deleteFile();
        if (ampCreated)  holder.ampFile.deleteFile();

        return refuse (error);
    }

    // Sized here, while the taps are idle, so the first block of the take allocates nothing.
    const auto blockCapacity = jmax (1, device->getCurrentBufferSizeSamples(), holder.diScratch.getNumSamples());
    holder.diScratch.setSize (diChannels, blockCapacity, false, false, true);
    holder.ampScratch.setSize (ampChannels, blockCapacity, false, false, true);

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

    if (! failed.isEmpty())
        lines.add (take + " could not be written completely (is the disk full?):\n" + failed.joinIntoString ("\n"));

    const auto seconds = [sampleRate] (int64 samples)
    {
        return String ((double) samples / jmax (1.0, sampleRate), 2) + " s";
    };

    StringArray dropped;

    if (di.droppedSamples.load() > 0)   dropped.add (seconds (di.droppedSamples.load()) + " of DI");
    if (amp.droppedSamples.load() > 0)  dropped.add (seconds (amp.droppedSamples.load()) + " of Amp");

    if (! dropped.isEmpty())
        lines.add (take + " has gaps: the disk could not keep up, and " + dropped.joinIntoString (" and ")
                   + " audio were dropped.");

    return lines.joinIntoString ("\n\n");
}

} // namespace juce::vyxqor_standalone
