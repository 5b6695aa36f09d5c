/*
 * Moves audio from the audio thread to a WAV file through a FIFO, and fits a WAV header to the
 * data that really reached the disk. push() is the only producer; drain() is the only consumer,
 * run by the time-slice thread and finally by the destructor. CheckedFileOutputStream sits beneath
 * the format writer and turns failed file operations into a flag in the shared status. That status
 * is held by reference, so it must outlive both classes.
 */
#include "RecordingStream.h"

#include <optional>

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
    // A stream that never opened has written nothing and is not reported here. Otherwise the
    // stream must be closed before the size is read, so that the buffered bytes are on disk and
    // counted.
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

// The flag is only ever set, so a later success can't hide an earlier failure.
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
    // Keeps the maximum because a WAV writer seeks back to rewrite its header, which leaves the
    // current position far below the file's length.
    highestPosition = jmax (highestPosition, stream->getPosition());
    return ok;
}

//==================================================================================================
RecordingStream::RecordingStream (std::unique_ptr<AudioFormatWriter> w, TimeSliceThread& t, int fifoSamples,
                                  const File& f, RecordingStreamStatus& s)
    : fifo (fifoSamples),
      buffer ((int) w->getNumChannels(), fifoSamples),
      thread (t),
      writer (std::move (w)),
      file (f),
      status (s),
      channelPointers ((size_t) jmax (1, buffer.getNumChannels()))
{
    // Registration comes last, since the thread may call useTimeSlice() as soon as the client is
    // added.
    buffer.clear();
    thread.addTimeSliceClient (this);
}

RecordingStream::~RecordingStream()
{
    // Waits for a slice that is running; after that only this thread touches the FIFO's far end.
    thread.removeTimeSliceClient (this);
    // Order matters: the remaining samples need the writer, and the header can only be fitted once
    // the writer has closed the file.
    drain();
    writer.reset();   // writes the header and closes the file
    fitWavHeaderToData (file);
}

void RecordingStream::push (const float* const* source, int numSourceChannels, int numSamples) noexcept
{
    if (numSamples < 1)
        return;

    // A block is taken whole or not at all, so the channels stay aligned and the loss is counted
    // exactly.
    if (fifo.getFreeSpace() < numSamples)
    {
        status.droppedSamples.fetch_add (numSamples);
        return;
    }

    int start1, size1, start2, size2;
    // The free space may wrap round the end. With 32768 slots, a write position of 32700 and 512
    // samples, the first part is 68 samples at 32700 and the second 444 at 0.
    fifo.prepareToWrite (numSamples, start1, size1, start2, size2);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const float* channel = (source != nullptr && ch < numSourceChannels) ? source[ch] : nullptr;
        auto* target = buffer.getWritePointer (ch);

        if (channel != nullptr)
        {
            FloatVectorOperations::copy (target + start1, channel, size1);
            FloatVectorOperations::copy (target + start2, channel + size1, size2);
        }
        else
        {
            FloatVectorOperations::clear (target + start1, size1);
            FloatVectorOperations::clear (target + start2, size2);
        }
    }

    // Only this call makes the samples visible to drain(), so it must follow the copying for every
    // channel.
    fifo.finishedWrite (size1 + size2);
}

int RecordingStream::useTimeSlice()
{
    drain();
    // Asks the thread to call again after this many milliseconds.
    return drainIntervalMs;
}

void RecordingStream::drain()
{
    // Loops because push() can add samples while a batch is being written; it ends when the FIFO
    // is found empty.
    for (;;)
    {
        const auto ready = fifo.getNumReady();

        if (ready <= 0)
            return;

        int start1, size1, start2, size2;
        fifo.prepareToRead (ready, start1, size1, start2, size2);

        const auto writePart = [this] (int start, int size)
        {
            if (size <= 0)
                return;

            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                channelPointers[ch] = buffer.getReadPointer (ch, start);

            if (! writer->writeFromFloatArrays (channelPointers.get(), buffer.getNumChannels(), size))
                status.writeFailed.store (true);
        };

        writePart (start1, size1);
        writePart (start2, size2);
        // The samples are released even after a failed write, so a failing disk sets writeFailed
        // instead of blocking the FIFO.
        fifo.finishedRead (size1 + size2);
    }
}

//==================================================================================================
namespace
{
    struct WavDataChunk
    {
        int64 sizeField = 0;    // where the chunk's size is stored
        int64 start = 0;        // first byte of the samples
        int64 declaredSize = 0;
        int blockAlign = 0;
    };

    std::optional<WavDataChunk> findWavDataChunk (const File& file, int64 fileSize)
    {
        MemoryBlock head;

        {
            FileInputStream in (file);

            if (! in.openedOk() || fileSize < 12)
                return {};

            // Only the first 64 KiB are searched, so the data chunk's header must lie within them.
            in.readIntoMemoryBlock (head, (ssize_t) jmin (fileSize, (int64) 1 << 16));
        }

        const auto* bytes = static_cast<const char*> (head.getData());

        // Any other leading tag, RF64 included, gives no result, and the file is left as it is.
        if (head.getSize() < 12 || std::memcmp (bytes, "RIFF", 4) != 0 || std::memcmp (bytes + 8, "WAVE", 4) != 0)
            return {};

        int blockAlign = 0;

        for (size_t pos = 12; pos + 8 <= head.getSize();)
        {
            const auto chunkSize = (int64) ByteOrder::littleEndianInt (bytes + pos + 4);

            if (std::memcmp (bytes + pos, "fmt ", 4) == 0 && pos + 8 + 14 <= head.getSize())
                blockAlign = ByteOrder::littleEndianShort (bytes + pos + 8 + 12);

            if (std::memcmp (bytes + pos, "data", 4) == 0)
            {
                // The frame size comes from the "fmt " chunk, which must therefore precede the
                // data.
                if (blockAlign <= 0)
                    return {};

                return WavDataChunk { (int64) pos + 4, (int64) pos + 8, chunkSize, blockAlign };
            }

            // Chunks are padded to an even length: a size of 5 advances by 8 + 5 + 1 = 14 bytes.
            pos += 8 + (size_t) chunkSize + (size_t) (chunkSize & 1);
        }

        return {};
    }
}

bool fitWavHeaderToData (const File& file)
{
    const auto fileSize = file.getSize();
    const auto chunk = findWavDataChunk (file, fileSize);

    if (! chunk)
        return false;

    // Everything after the data chunk's start counts as samples, so that chunk must be the last
    // one. For 24-bit mono (3 bytes a frame), a start of 44 and a file of 150 bytes, 106 / 3 gives
    // 35 frames. Their 105 bytes are odd, so 34 frames remain: 102 data bytes, a file cut to 146
    // and a RIFF size of 138.
    auto frames = jmax ((int64) 0, fileSize - chunk->start) / chunk->blockAlign;

    if ((frames * chunk->blockAlign) & 1)
        --frames;   // keeps the data chunk even, so no pad byte is needed

    const auto dataSize = frames * chunk->blockAlign;

    if (chunk->declaredSize == dataSize && fileSize == chunk->start + dataSize)
        return true;

    // Opens the existing file without emptying it; the sizes are then patched in place.
    FileOutputStream out (file);

    if (! out.openedOk())
        return false;

    const auto writeSize = [&out] (int64 position, int64 value)
    {
        return out.setPosition (position) && out.writeInt ((int) (uint32) value);
    };

    // The seek to the end of the data must come last, because truncate() cuts at the current
    // position. If any step fails, nothing is cut.
    const auto ok = writeSize (chunk->sizeField, dataSize)
                 && writeSize (4, chunk->start + dataSize - 8)
                 && out.setPosition (chunk->start + dataSize);

    out.flush();
    return ok && out.truncate().wasOk() && ! out.getStatus().failed();
}

bool wavHoldsAudio (const File& file)
{
    const auto fileSize = file.getSize();
    const auto chunk = findWavDataChunk (file, fileSize);
    // Judged by the file's length, not the declared size, so a take whose header was never
    // completed still counts once it holds one whole frame.
    return chunk && fileSize - chunk->start >= chunk->blockAlign;
}

} // namespace juce::vyxqor_standalone
