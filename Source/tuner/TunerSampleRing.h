#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

/** Single-producer single-consumer float ring from the audio thread to the tuner thread.

    The audio thread is the only writer of writeIndex, the tuner thread the only writer of
    readIndex; each side publishes its own index with a release store after touching the
    samples. One slot always stays empty so that equal indices mean "empty".
*/
struct TunerSampleRing
{
    /** Capacity for a device rate: 0.45 s of audio, rounded to the nearest slot. */
    static int capacityForSampleRate (double sampleRate) noexcept;

    /** A zeroed ring of the given number of slots (a negative count gives an empty ring). */
    explicit TunerSampleRing (int numSlots);

    /** Samples waiting for the consumer. */
    int getNumReady() const noexcept;

    /** Slots the producer may still fill. */
    int getFreeSpace() const noexcept;

    /** Producer side (audio thread): copies as many of the n samples, times gain, as fit.
        Wait-free and allocation-free. What does not fit is counted as dropped, and a block
        that lost anything counts as one overflow event. Returns the number written. */
    int push (const float* source, int n, float gain = 1.0f) noexcept;

    /** Consumer side: copies up to maxSamples of the oldest samples into dest and frees them. */
    int pop (float* dest, int maxSamples) noexcept;

    /** Consumer side: frees everything available at this moment. */
    void discardReady() noexcept;

    void resetOverflowCounters() noexcept;

    int capacity = 0;
    std::atomic<int32_t> readIndex { 0 };
    std::atomic<int32_t> writeIndex { 0 };
    std::vector<float> samples;
    std::atomic<int64_t> droppedSamples { 0 };
    std::atomic<int64_t> overflowEvents { 0 };
};
