#include "FilterDesigns.h"

#include <cmath>
#include <limits>

namespace
{
    bool allFinite (const std::array<float, 5>& c) noexcept
    {
        for (auto v : c)
            if (! std::isfinite (v))
                return false;
        return true;
    }
}

namespace FilterDesigns
{
    namespace
    {
        constexpr float pi = 3.14159265358979f;

        float omega (double sampleRate, float frequency) noexcept
        {
            return 2.0f * pi * frequency / (float) sampleRate;
        }

        float amplitude (float gainDb) noexcept
        {
            return std::sqrt (std::max (1.0e-15f, gainFactor (gainDb)));
        }

        void store (juce::dsp::IIR::Coefficients<float>& target, const std::array<float, 5>& c) noexcept
        {
            // Storage for eight values exists since construction, so this assignment never allocates.
            target = std::array<float, 6> { c[0], c[1], c[2], 1.0f, c[3], c[4] };
        }
    }

    float gainFactor (float gainDb) noexcept
    {
        return gainDb > -100.0f ? std::pow (10.0f, gainDb / 20.0f) : 0.0f;
    }

    BiquadDesign peak (double sampleRate, float frequency, float q, float gainDb) noexcept
    {
        const auto w0 = omega (sampleRate, frequency);
        const auto a = amplitude (gainDb);
        const auto alpha = std::sin (w0) / (2.0f * q);
        const auto c = -2.0f * std::cos (w0);
        return { 1.0f + alpha * a, c, 1.0f - alpha * a, 1.0f + alpha / a, c, 1.0f - alpha / a };
    }

    BiquadDesign lowShelf (double sampleRate, float frequency, float q, float gainDb) noexcept
    {
        const auto w0 = omega (sampleRate, frequency);
        const auto a = amplitude (gainDb);
        const auto beta = std::sqrt (a) * std::sin (w0) / q;
        const auto c = std::cos (w0);
        return { a * ((a + 1.0f) - (a - 1.0f) * c + beta),
                 2.0f * a * ((a - 1.0f) - (a + 1.0f) * c),
                 a * ((a + 1.0f) - (a - 1.0f) * c - beta),
                 (a + 1.0f) + (a - 1.0f) * c + beta,
                 -2.0f * ((a - 1.0f) + (a + 1.0f) * c),
                 (a + 1.0f) + (a - 1.0f) * c - beta };
    }

    BiquadDesign highShelf (double sampleRate, float frequency, float q, float gainDb) noexcept
    {
        const auto w0 = omega (sampleRate, frequency);
        const auto a = amplitude (gainDb);
        const auto beta = std::sqrt (a) * std::sin (w0) / q;
        const auto c = std::cos (w0);
        return { a * ((a + 1.0f) + (a - 1.0f) * c + beta),
                 -2.0f * a * ((a - 1.0f) + (a + 1.0f) * c),
                 a * ((a + 1.0f) + (a - 1.0f) * c - beta),
                 (a + 1.0f) - (a - 1.0f) * c + beta,
                 2.0f * ((a - 1.0f) - (a + 1.0f) * c),
                 (a + 1.0f) - (a - 1.0f) * c - beta };
    }

    BiquadDesign highPass (double sampleRate, float frequency, float q) noexcept
    {
        const auto k = std::tan (pi * frequency / (float) sampleRate);
        const auto invQ = 1.0f / q;
        const auto n = 1.0f / (1.0f + k * invQ + k * k);
        return { n, -2.0f * n, n, 1.0f, 2.0f * n * (k * k - 1.0f), n * (1.0f - k * invQ + k * k) };
    }

    BiquadDesign lowPass (double sampleRate, float frequency, float q) noexcept
    {
        const auto k = 1.0f / std::tan (pi * frequency / (float) sampleRate);
        const auto invQ = 1.0f / q;
        const auto n = 1.0f / (1.0f + k * invQ + k * k);
        return { n, 2.0f * n, n, 1.0f, 2.0f * n * (1.0f - k * k), n * (1.0f - k * invQ + k * k) };
    }

    BiquadDesign passThrough() noexcept
    {
        return {};
    }

    std::array<float, 5> normalise (const BiquadDesign& d) noexcept
    {
        const auto inv = std::abs (d.a0) < std::numeric_limits<float>::min() ? 0.0f : 1.0f / d.a0;
        return { d.b0 * inv, d.b1 * inv, d.b2 * inv, d.a1 * inv, d.a2 * inv };
    }

    void assign (juce::dsp::IIR::Filter<float>& filter, const BiquadDesign& design) noexcept
    {
        const auto c = normalise (design);

        if (filter.coefficients == nullptr || ! allFinite (c))
            return;

        store (*filter.coefficients, c);
    }

    void process (juce::dsp::IIR::Filter<float>& filter, float* samples, int numSamples) noexcept
    {
        if (numSamples <= 0)
            return;

        float* channels[] = { samples };
        juce::dsp::AudioBlock<float> block (channels, 1, (size_t) numSamples);
        filter.process (juce::dsp::ProcessContextReplacing<float> (block));
        filter.snapToZero();
    }

    void clear (juce::dsp::IIR::Filter<float>& filter) noexcept
    {
        if (filter.coefficients != nullptr)
            filter.reset();
    }
}

void setBiquadCoefficients (juce::dsp::IIR::Filter<float>& filter, float b0, float b1, float b2,
                            float a0, float a1, float a2)
{
    if (filter.coefficients == nullptr)
        filter.coefficients = new juce::dsp::IIR::Coefficients<float> (0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);

    auto c = FilterDesigns::normalise ({ b0, b1, b2, a0, a1, a2 });

    if (! allFinite (c))
        c = {};

    filter.coefficients->coefficients.clearQuick();
    for (auto v : { c[0], c[1], c[2], c[3], c[4] })
        filter.coefficients->coefficients.add (v);

    filter.reset();
}

void setBiquadCoefficients (juce::dsp::IIR::Filter<float>& filter, const BiquadDesign& design)
{
    setBiquadCoefficients (filter, design.b0, design.b1, design.b2, design.a0, design.a1, design.a2);
}
