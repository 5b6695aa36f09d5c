#include "ReverbBlocks.h"

namespace
{
    // Each buffer swaps in fully built storage, so a failed allocation leaves it as it was.
    void resize (std::vector<float>& storage, int capacity)
    {
        std::vector<float> fresh ((size_t) std::max (0, capacity), 0.0f);
        storage.swap (fresh);
    }

    int stageLength (double sampleRate, double seconds)
    {
        const long length = std::lround (sampleRate * seconds);
        return length < 2 ? 1 : (int) length;
    }
}

//==================================================================================================
void ReverbRingBuffer::allocate (int capacity)
{
    resize (data, capacity);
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
    resize (data, capacity);
    size = (int) data.size();
    writeIndex = 0;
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
        resize (buffers[k], stageLength (sampleRate, stageSeconds[k]) + 1);

    coefficients = newCoefficients;
    lowpassCoefficient = newLowpassCoefficient;
    clear();
}

void ReverbAllpassChain::clear() noexcept
{
    for (auto& b : buffers)
        std::fill (b.begin(), b.end(), 0.0f);
    writeIndex = {};
    lowpassState = 0.0f;
}

//==================================================================================================
void ReverbDiffuserBank::setStages (const std::array<int, 4>& newLengths, const std::array<float, 4>& newSigns,
                                    double newSampleRate)
{
    for (size_t k = 0; k < 4; ++k)
    {
        const int length = std::max (1, newLengths[k]);
        resize (buffers[k], length + 1);
        lengths[k] = (float) length;
    }

    signs = newSigns;
    sampleRate = newSampleRate;
    writeIndex = {};
}

void ReverbDiffuserBank::clear() noexcept
{
    for (auto& b : buffers)
        std::fill (b.begin(), b.end(), 0.0f);
    writeIndex = {};
}
