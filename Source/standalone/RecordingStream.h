#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

namespace juce::vyxqor_standalone
{

/** What one file of a take lost. The taps count dropped samples on the audio thread; the
    stream marks failed writes on the writer thread. Read on the message thread once the
    writer has been deleted. */
struct RecordingStreamStatus
{
    std::atomic<int64> droppedSamples { 0 };   // the FIFO was full
    std::atomic<int64> skippedSamples { 0 };   // the device played a block the tap could not take
    std::atomic<bool> writeFailed { false };

    void reset() noexcept
    {
        droppedSamples.store (0);
        skippedSamples.store (0);
        writeFailed.store (false);
    }
};

/** A buffered file stream that remembers whether any byte failed to reach the disk.
    Format writers ignore write results, and a buffered stream's final flush reports nothing,
    so a full disk would otherwise pass unnoticed. */
class CheckedFileOutputStream final : public OutputStream
{
public:
    CheckedFileOutputStream (const File& file, size_t bufferSize, RecordingStreamStatus& status);
    ~CheckedFileOutputStream() override;

    bool openedOk() const noexcept { return stream->openedOk(); }

    void flush() override;
    int64 getPosition() override;
    bool setPosition (int64 newPosition) override;
    bool write (const void* data, size_t numBytes) override;

private:
    void noteResult (bool ok) noexcept;

    std::unique_ptr<FileOutputStream> stream;
    RecordingStreamStatus& status;
    int64 highestPosition = 0;

    JUCE_DECLARE_NON_COPYABLE (CheckedFileOutputStream)
};

/** One WAV file of a take. The audio thread copies blocks into a lock-free FIFO; the writer
    thread finds them there every few milliseconds, so nothing on the audio side ever wakes it
    (waking a thread takes a lock). Deleting the stream writes what is left, closes the file and
    makes its header match the bytes that reached the disk. */
class RecordingStream final : private TimeSliceClient
{
public:
    RecordingStream (std::unique_ptr<AudioFormatWriter> writer, TimeSliceThread& thread, int fifoSamples,
                     const File& file, RecordingStreamStatus& status);
    ~RecordingStream() override;

    /** Audio thread: copies the block (silence for missing or null channels) or, when the FIFO
        has no room for all of it, drops it whole and counts it. Never allocates or locks. */
    void push (const float* const* source, int numSourceChannels, int numSamples) noexcept;

    int getNumChannels() const noexcept  { return buffer.getNumChannels(); }
    int getFreeSpace() const noexcept    { return fifo.getFreeSpace(); }

    /** How often the writer thread looks into the FIFO. */
    static constexpr int drainIntervalMs = 5;

private:
    int useTimeSlice() override;
    void drain();

    AbstractFifo fifo;
    AudioBuffer<float> buffer;
    TimeSliceThread& thread;
    std::unique_ptr<AudioFormatWriter> writer;
    File file;
    RecordingStreamStatus& status;
    HeapBlock<const float*> channelPointers;

    JUCE_DECLARE_NON_COPYABLE (RecordingStream)
};

/** Makes a WAV file's RIFF and data sizes match the whole frames the file really holds, cutting a
    partly written frame. For a file whose last writes failed (a full disk). Returns whether the
    file is now consistent. */
bool fitWavHeaderToData (const File& file);

/** Whether a WAV file holds at least one whole frame of samples. */
bool wavHoldsAudio (const File& file);

} // namespace juce::vyxqor_standalone
