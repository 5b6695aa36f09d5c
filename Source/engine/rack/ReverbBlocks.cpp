/*
 * Sizes, clears and configures the reverb's delay storage and recomputes its filter coefficients,
 * leaving the per-sample work to inline code. Sizing replaces storage and rewinds write positions,
 * while clearing silences the signal history and keeps sizes and settings. The chain and the
 * diffuser bank turn their ready flag on only after their stages are sized. The filter
 * recalculates its coefficients on each change of rate, cutoff or resonance.
 */
#include "ReverbLineBlocks.h"
#include "ReverbStageBanks.h"

#include <juce_core/juce_core.h>

namespace
{
    // Each buffer swaps in fully built storage, so a failed allocation leaves it as it was.
    void resize (std::vector<float>& storage, int capacity)
    {
        std::vector<float> fresh ((size_t) std::max (0, capacity), 0.0f);
        storage.swap (fresh);
    }

    // Rounds to the nearest whole sample and never returns less than 1: 48000 Hz at 0.0001 s gives
    // 4.8, so 5, while 0 s gives 1.
    int stageLength (double sampleRate, double seconds)
    {
        const long length = std::lround (sampleRate * seconds);
        return length < 2 ? 1 : (int) length;
    }
}

//==================================================================================================
void ReverbRingBuffer::allocate (int capacity)
{
    // The floor of 4 keeps size - 3 at 1 or more, so the delay range [1, size - 3] is never empty.
    resize (data, std::max (4, capacity));
    size = (int) data.size();
    writeIndex = 0;
}

void ReverbRingBuffer::clear() noexcept
{
    std::fill (data.begin(), data.end(), 0.0f);
    writeIndex = 0;
}

//==================================================================================================
void ReverbAllpass::allocate (int capacity)
{
    resize (data, std::max (4, capacity));
    size = (int) data.size();
    writeIndex = 0;
    // The bound depends on the size, so this must follow the resize: a delay of 500 held to 1 by a
    // 4-sample buffer becomes 500 again in one of 1000.
    boundedDelay = vyxdsp::reverb::boundDelay (delay, size);
}

void ReverbAllpass::clear() noexcept
{
    std::fill (data.begin(), data.end(), 0.0f);
    writeIndex = 0;
}

//==================================================================================================
void ReverbAllpassChain::setup (const std::array<float, 3>& stageSeconds, const std::array<float, 3>& newCoefficients,
                                float newLowpassCoefficient, double sampleRate)
{
    for (size_t k = 0; k < 3; ++k)
        stages.size (k, stageLength (sampleRate, stageSeconds[k]));

    stages.coefficients = newCoefficients;
    lowpassCoefficient = newLowpassCoefficient;
    ready = true;
    clear();
}

void ReverbAllpassChain::clear() noexcept
{
    stages.clear();
    lowpassState = 0.0f;
}

//==================================================================================================
void ReverbDiffuserBank::setStages (const std::array<int, 4>& newLengths, const std::array<float, 4>& newSigns,
                                    double newSampleRate)
{
    for (size_t k = 0; k < 4; ++k)
    {
        const int length = std::max (1, newLengths[k]);
        stages.size (k, length);
        lengths[k] = (float) length;
    }

    signs = newSigns;
    sampleRate = newSampleRate;
    // An old index could lie past the end of a stage that has just become shorter.
    stages.writeIndex = {};
    ready = true;
}

void ReverbDiffuserBank::clear() noexcept
{
    stages.clear();
}

//==================================================================================================
void ReverbLagrangeLine::allocate (int totalSize)
{
    size = std::max (4, totalSize);
    // Both channels share one block, channel 1 starting at offset size.
    resize (data, 2 * size);
    position = 0;
}

void ReverbLagrangeLine::clear() noexcept
{
    std::fill (data.begin(), data.end(), 0.0f);
    position = 0;
}

// The channel must be 0 or 1. The position stays put because the other channel still uses it.
void ReverbLagrangeLine::clear (int channel) noexcept
{
    const auto from = data.begin() + (std::ptrdiff_t) channel * size;
    std::fill (from, from + size, 0.0f);
}

//==================================================================================================
void ReverbTptFilter::prepare (double sampleRate) noexcept
{
    rate = sampleRate;
    reset();
    update();
}

void ReverbTptFilter::setResonance (float newResonance) noexcept
{
    resonance = newResonance;
    update();
}

void ReverbTptFilter::setCutoffFrequency (float hz) noexcept
{
    cutoff = hz;
    update();
}

// Needs a nonzero rate and resonance. A cutoff at a quarter of the rate gives g = 1; with
// resonance 0.5, R2 is 2 and h is 1 / (1 + 2 + 1) = 0.25.
void ReverbTptFilter::update() noexcept
{
    // In the framework filter's precision: the tangent in double, the sums as it forms them.
    g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoff / rate));
    R2 = static_cast<float> (1.0 / resonance);
    h = static_cast<float> (1.0 / (1.0 + R2 * g + g * g));
}
