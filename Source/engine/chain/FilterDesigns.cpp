#include "FilterDesigns.h"

#include <cmath>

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

namespace vyxdsp::FilterDesigns
{
    namespace
    {
        namespace biquad = vyxdsp::biquad;

        biquad::Angle<float> angle (double sampleRate, float frequency) noexcept
        {
            return biquad::angle (biquad::omega (frequency, (float) sampleRate));
        }

        void store (juce::dsp::IIR::Coefficients<float>& target, const std::array<float, 5>& c) noexcept
        {
            // Storage for eight values exists since construction, so this assignment never allocates.
            target = std::array<float, 6> { c[0], c[1], c[2], 1.0f, c[3], c[4] };
        }
    }

    float gainFactor (float gainDb) noexcept
    {
        return biquad::gainFactor (gainDb);
    }

    BiquadDesign peak (double sampleRate, float frequency, float q, float gainDb) noexcept
    {
        return biquad::peak (angle (sampleRate, frequency), q, biquad::amplitude (gainDb));
    }

    BiquadDesign lowShelf (double sampleRate, float frequency, float q, float gainDb) noexcept
    {
        return biquad::lowShelf (angle (sampleRate, frequency), q, biquad::amplitude (gainDb));
    }

    BiquadDesign highShelf (double sampleRate, float frequency, float q, float gainDb) noexcept
    {
        return biquad::highShelf (angle (sampleRate, frequency), q, biquad::amplitude (gainDb));
    }

    BiquadDesign highPass (double sampleRate, float frequency, float q) noexcept
    {
        return biquad::highPass ((float) sampleRate, frequency, q, biquad::QForm::multiplyByInverse);
    }

    BiquadDesign lowPass (double sampleRate, float frequency, float q) noexcept
    {
        return biquad::lowPass ((float) sampleRate, frequency, q, biquad::QForm::multiplyByInverse);
    }

    BiquadDesign passThrough() noexcept
    {
        return {};
    }

    std::array<float, 5> normalise (const BiquadDesign& d) noexcept
    {
        return biquad::normalise (d);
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

    auto c = vyxdsp::FilterDesigns::normalise ({ b0, b1, b2, a0, a1, a2 });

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
