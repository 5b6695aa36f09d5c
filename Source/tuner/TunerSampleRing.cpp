/*
 * Passes floats between two threads through a circular buffer without locks. push copies in at
 * writeIndex and pop copies out at readIndex, each in up to two runs because a range may wrap past
 * the end of the storage. Each of them reads its own index relaxed and the other side's with
 * acquire, so the samples or freed slots behind that index are visible before they are used.
 */
#include "TunerSampleRing.h"

#include <juce_core/juce_core.h>

#include <algorithm>

int TunerSampleRing::capacityForSampleRate (double sampleRate) noexcept
{
    // The negated test also catches NaN, which a plain <= 0 would let through to the rounding.
    if (! (sampleRate > 0.0))
        return 0;

    return juce::roundToInt (0.45 * sampleRate);
}

TunerSampleRing::TunerSampleRing (int numSlots)
    : samples ((size_t) std::max (0, numSlots), 0.0f)
{
    readIndex.store (0);
    writeIndex.store (0);
    // Zero slots leave capacity at 0, which the methods that use the indices check first.
    capacity = (int) samples.size();
}

namespace
{
    // (a - b) mod m in 0..m-1, for indices already inside 0..m-1.
    inline int wrapDifference (int a, int b, int m) noexcept
    {
        // Both indices are below m, so one addition is enough: with m = 8, a = 2 and b = 6, -4
        // becomes 4.
        const int d = a - b;
        return d < 0 ? d + m : d;
    }
}

int TunerSampleRing::getNumReady() const noexcept
{
    if (capacity <= 0)
        return 0;

    const int w = writeIndex.load (std::memory_order_acquire);
    const int r = readIndex.load (std::memory_order_acquire);
    return wrapDifference (w, r, capacity);
}

int TunerSampleRing::getFreeSpace() const noexcept
{
    if (capacity <= 0)
        return 0;

    return capacity - 1 - getNumReady();
}

int TunerSampleRing::push (const float* source, int n, float gain) noexcept
{
    if (n <= 0)
        return 0;

    int written = 0;

    if (capacity > 0)
    {
        const int w = writeIndex.load (std::memory_order_relaxed);
        const int r = readIndex.load (std::memory_order_acquire);
        const int freeSpace = capacity - 1 - wrapDifference (w, r, capacity);
        written = std::min (n, freeSpace);

        // With capacity 8, w = 6 and 5 samples to write, 2 go to slots 6 and 7 and 3 to slots 0 to
        // 2; next becomes 11 - 8 = 3.
        const int first = std::min (written, capacity - w);
        float* data = samples.data();

        if (gain == 1.0f)
        {
            std::copy (source, source + first, data + w);
            std::copy (source + first, source + written, data);
        }
        else
        {
            for (int i = 0; i < first; ++i)
                data[w + i] = source[i] * gain;
            for (int i = first; i < written; ++i)
                data[i - first] = source[i] * gain;
        }

        int next = w + written;
        if (next >= capacity)
            next -= capacity;
        // Must follow the copies, or the consumer could read slots not yet filled.
        writeIndex.store (next, std::memory_order_release);
    }

    // Also reached with capacity 0, where the whole block counts as dropped. The newest samples
    // are lost, not the stored ones.
    if (written < n)
    {
        droppedSamples.fetch_add (n - written, std::memory_order_relaxed);
        overflowEvents.fetch_add (1, std::memory_order_relaxed);
    }

    return written;
}

int TunerSampleRing::pop (float* dest, int maxSamples) noexcept
{
    if (capacity <= 0 || maxSamples <= 0)
        return 0;

    const int r = readIndex.load (std::memory_order_relaxed);
    const int w = writeIndex.load (std::memory_order_acquire);
    const int n = std::min (maxSamples, wrapDifference (w, r, capacity));

    const int first = std::min (n, capacity - r);
    const float* data = samples.data();
    std::copy (data + r, data + r + first, dest);
    std::copy (data, data + (n - first), dest + first);

    int next = r + n;
    if (next >= capacity)
        next -= capacity;
    // Hands the slots back only after they are copied out, since push may overwrite them at once.
    readIndex.store (next, std::memory_order_release);
    return n;
}

void TunerSampleRing::discardReady() noexcept
{
    if (capacity <= 0)
        return;

    // Samples published after this load stay readable.
    readIndex.store (writeIndex.load (std::memory_order_acquire), std::memory_order_release);
}

void TunerSampleRing::resetOverflowCounters() noexcept
{
    // Two separate stores: a push in between can leave its loss in only one counter.
    droppedSamples.store (0);
    overflowEvents.store (0);
}
