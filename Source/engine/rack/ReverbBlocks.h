#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

/*  The small building blocks of the reverb network and the guards every state passes through.
    Storage is sized outside the audio thread (allocate/setStages); everything else here is
    allocation-free and safe to call per sample. */

namespace vyxdsp::reverb
{
    /** 0 for a non-finite value, otherwise the value bounded to +-8: no state or line can run away. */
    inline float guardSample (float x) noexcept
    {
        if (! std::isfinite (x))
            return 0.0f;
        return x < -8.0f ? -8.0f : (x > 8.0f ? 8.0f : x);
    }

    /** Rounds values far below the signal level to zero so filter states never go denormal. */
    inline float flushTiny (float x) noexcept
    {
        return (x + 0.1f) - 0.1f;
    }

    /** Unity up to 1.5, then a gentle knee; never more than about 3.2476 in magnitude. */
    inline float softClip (float x) noexcept
    {
        if (! std::isfinite (x))
            return 0.0f;

        const float c = x < -6.0f ? -6.0f : (x > 6.0f ? 6.0f : x);
        const float a = std::abs (c);

        if (a <= 1.5f)
            return c;

        const float e = a - 1.5f;
        const float y = 1.5f + e / (1.0f + 0.35f * e);
        return c < 0.0f ? -y : y;
    }

    /** One-pole lowpass whose state survives any input: a broken state restarts from 0. */
    inline float guardedLowpass (float& state, float x, float k) noexcept
    {
        const float z0 = std::isfinite (state) ? state : 0.0f;
        const float y = z0 + (guardSample (x) - z0) * k;

        if (! std::isfinite (y))
            state = 0.0f;
        else if (y < -8.0f)
            state = -8.0f;
        else
            state = flushTiny (std::min (8.0f, y));

        return state;
    }

    struct DcBlocker
    {
        float previousInput = 0.0f;
        float state = 0.0f;

        float process (float x) noexcept
        {
            const float p0 = std::isfinite (previousInput) ? previousInput : 0.0f;
            const float z0 = std::isfinite (state) ? state : 0.0f;
            const float in = guardSample (x);
            const float y = guardSample (in - p0 + 0.9997f * z0);

            previousInput = in;
            state = flushTiny (std::max (y, -8.0f));
            return y;
        }

        void reset() noexcept { previousInput = state = 0.0f; }
    };

    /** Linear-interpolated read at a fractional delay behind write index w (the next slot written).
        Forced inline: the reverb makes dozens of these reads per frame and the call costs more
        than the read. */
    [[gnu::always_inline]] inline float readInterpolated (const float* data, int size, int w, float delay) noexcept
    {
        if (size <= 0)
            return 0.0f;

        const float d = delay < 1.0f ? 1.0f : std::min (delay, (float) (size - 3));
        float pos = (float) w - d;

        if (size < 2 || ! std::isfinite (pos))
            pos = 0.0f;
        else if (pos < 0.0f)
            pos += (float) size;

        const int i = std::clamp ((int) pos, 0, size - 1);
        const int j = i + 1 >= size ? 0 : i + 1;
        const float frac = std::clamp (pos - (float) i, 0.0f, 1.0f);

        return guardSample (data[i] + (data[j] - data[i]) * frac);
    }

    /** One stage of a fixed allpass whose delay is its buffer length minus one. */
    inline float runFixedStage (std::vector<float>& buffer, int& writeIndex, float g, float x) noexcept
    {
        const int size = (int) buffer.size();
        if (size == 0)
            return x;

        const int oldest = writeIndex + 1 >= size ? 0 : writeIndex + 1;
        const float y = buffer[(size_t) oldest] - g * x;
        buffer[(size_t) writeIndex] = guardSample (g * y + x);
        writeIndex = oldest;
        return y;
    }

    /** Bounds a coefficient that a scale has been applied to; NaN ends at the lower bound. */
    inline float limitCoefficient (float g) noexcept
    {
        if (! (g >= -0.999f))
            return -0.999f;
        return std::min (g, 0.999f);
    }
}

class ReverbRingBuffer
{
public:
    /** Sizes and zero-fills the buffer. Allocates: never call it on the audio thread. */
    void allocate (int capacity);
    void clear() noexcept;

    /** Stores a sample (bounded like every line write) and advances the write index. */
    void write (float x) noexcept
    {
        if (size <= 0)
            return;
        data[(size_t) writeIndex] = vyxdsp::reverb::guardSample (x);
        if (++writeIndex >= size)
            writeIndex = 0;
    }

    /** Interpolated read; after a write, a delay of 1 returns the sample just written. */
    float read (float delaySamples) const noexcept
    {
        return vyxdsp::reverb::readInterpolated (data.data(), size, writeIndex, delaySamples);
    }

    /** Whole-sample read at a delay rounded half away from zero (used for the predelay). */
    float readRounded (float delaySamples) const noexcept
    {
        if (size < 2)
            return size == 1 ? data[0] : 0.0f;

        const float d = delaySamples >= 1.0f ? std::min (delaySamples, (float) (size - 3)) : 1.0f;
        int pos = writeIndex - (int) std::round (d);
        if (pos < 0)
            pos += size;
        return data[(size_t) std::clamp (pos, 0, size - 1)];
    }

    int getSize() const noexcept { return size; }

private:
    std::vector<float> data;
    int size = 0;
    int writeIndex = 0;
};

class ReverbAllpass
{
public:
    void allocate (int capacity);
    void clear() noexcept;

    void setDelay (float samples) noexcept        { delay = samples; }
    void setCoefficient (float g) noexcept        { coefficient = g; }
    float getDelay() const noexcept               { return delay; }
    float getCoefficient() const noexcept         { return coefficient; }
    int getSize() const noexcept                  { return size; }

    float process (float x) noexcept              { return run (x, delay, coefficient); }

    /** As process, with the coefficient scaled (and bounded) for this call only. */
    float processScaled (float x, float scale) noexcept
    {
        return run (x, delay, vyxdsp::reverb::limitCoefficient (scale * coefficient));
    }

    float processModulated (float x, float mod, float depth) noexcept
    {
        return run (x, modulatedDelay (mod, depth), coefficient);
    }

    float processModulatedScaled (float x, float mod, float depth, float scale) noexcept
    {
        return run (x, modulatedDelay (mod, depth), vyxdsp::reverb::limitCoefficient (scale * coefficient));
    }

private:
    float modulatedDelay (float mod, float depth) const noexcept
    {
        const float d = delay + mod * depth;
        return d >= 1.0f ? d : 1.0f;
    }

    float run (float x, float d, float g) noexcept
    {
        if (size <= 0)
            return vyxdsp::reverb::guardSample (x);

        const float in = vyxdsp::reverb::guardSample (x);
        const float v = vyxdsp::reverb::readInterpolated (data.data(), size, writeIndex, d);
        const float y = vyxdsp::reverb::guardSample (v - g * in);

        data[(size_t) writeIndex] = vyxdsp::reverb::guardSample (in + g * y);
        if (++writeIndex >= size)
            writeIndex = 0;
        return y;
    }

    std::vector<float> data;
    int size = 0;
    int writeIndex = 0;
    float delay = 1.0f;
    float coefficient = 0.0f;
};

/** Three fixed allpasses in series, then a one-pole lowpass: smooths one side of the early sound. */
class ReverbAllpassChain
{
public:
    /** Sizes the stages (length lround (rate * seconds), at least 1) and clears everything. Allocates. */
    void setup (const std::array<float, 3>& stageSeconds, const std::array<float, 3>& coefficients,
                float lowpassCoefficient, double sampleRate);
    void clear() noexcept;

    float process (float x) noexcept
    {
        for (size_t k = 0; k < 3; ++k)
            x = vyxdsp::reverb::runFixedStage (buffers[k], writeIndex[k], coefficients[k], x);

        lowpassState = vyxdsp::reverb::flushTiny (lowpassState + (x - lowpassState) * lowpassCoefficient);
        return vyxdsp::reverb::guardSample (lowpassState);
    }

    int getStageLength (int k) const noexcept     { return std::max (0, (int) buffers[(size_t) k].size() - 1); }
    float getCoefficient (int k) const noexcept   { return coefficients[(size_t) k]; }
    float getLowpassCoefficient() const noexcept  { return lowpassCoefficient; }

private:
    std::array<std::vector<float>, 3> buffers;
    std::array<float, 3> coefficients {};
    std::array<int, 3> writeIndex {};
    float lowpassCoefficient = 0.0f;
    float lowpassState = 0.0f;
};

/** Four fixed allpasses in series whose weighted stage outputs are summed. */
class ReverbDiffuserBank
{
public:
    /** Sizes each stage to length + 1 zeros and keeps the lengths, signs and rate. Allocates. */
    void setStages (const std::array<int, 4>& lengths, const std::array<float, 4>& signs, double sampleRate);
    void clear() noexcept;

    void setTapGain (int k, float g) noexcept     { tapGains[(size_t) k] = g; }
    void setCoefficient (int k, float g) noexcept { coefficients[(size_t) k] = g; }

    float getTapGain (int k) const noexcept       { return tapGains[(size_t) k]; }
    float getCoefficient (int k) const noexcept   { return coefficients[(size_t) k]; }
    float getStageLength (int k) const noexcept   { return lengths[(size_t) k]; }
    float getSign (int k) const noexcept          { return signs[(size_t) k]; }
    double getSampleRate() const noexcept         { return sampleRate; }

    float process (float x) noexcept
    {
        float sum = 0.0f;
        for (size_t k = 0; k < 4; ++k)
        {
            x = vyxdsp::reverb::runFixedStage (buffers[k], writeIndex[k], coefficients[k], x);
            sum += tapGains[k] * x;
        }
        return vyxdsp::reverb::guardSample (sum);
    }

private:
    std::array<float, 4> tapGains {};
    std::array<std::vector<float>, 4> buffers;
    std::array<float, 4> coefficients {};
    std::array<float, 4> lengths {};
    std::array<float, 4> signs {};
    std::array<int, 4> writeIndex {};
    double sampleRate = 44100.0;
};
