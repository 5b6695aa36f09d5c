/*
 * Turns filter parameters into second-order designs and installs them in filters that may already
 * be running. The designs hold six raw coefficients; normalise reduces them to five, and either
 * assign or setBiquadCoefficients stores those. assign keeps the filter's state, and its old
 * coefficients too if the new ones are not finite, while setBiquadCoefficients clears the state
 * and falls back to zeros. The templates are defined here rather than in the header, so callers
 * can link only to the state types instantiated below.
 */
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

        // Shared by the peak and shelf designs. The rate is narrowed to float here, before the
        // angle is worked out.
        biquad::Angle<float> angle (double sampleRate, float frequency) noexcept
        {
            return biquad::angle (biquad::omega (frequency, (float) sampleRate));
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

    template <typename State>
    void assign (ChainBiquadT<State>& filter, const BiquadDesign& design) noexcept
    {
        const auto c = normalise (design);

        // A NaN stored here would reach s1 and s2 on the next sample and stay there, since each
        // step feeds them back. Testing the normalised values also catches a division by a0 that
        // overflows.
        if (allFinite (c))
            filter.c = c;
    }

    template <typename State>
    void processPair (ChainBiquadT<State>& left, ChainBiquadT<State>& right, float* l, float* r, int numSamples) noexcept
    {
        // State and N cannot be deduced from braced lists, so both are named. Double states then
        // go through runDoublePair, float states through runSectionsPair.
        processCascadePair<State, 1> ({ &left }, { &right }, l, r, numSamples);
    }

    template <typename State>
    void clear (ChainBiquadT<State>& filter) noexcept
    {
        filter.reset();
    }

    // A further state type needs its own line for each template, here and at the end of the file,
    // or its callers fail to link.
    template void assign (ChainBiquad&, const BiquadDesign&) noexcept;
    template void assign (ChainBiquadDouble&, const BiquadDesign&) noexcept;
    template void clear (ChainBiquad&) noexcept;
    template void clear (ChainBiquadDouble&) noexcept;
    template void processPair (ChainBiquad&, ChainBiquad&, float*, float*, int) noexcept;
    template void processPair (ChainBiquadDouble&, ChainBiquadDouble&, float*, float*, int) noexcept;
}

template <typename State>
void setBiquadCoefficients (vyxdsp::ChainBiquadT<State>& filter, float b0, float b1, float b2,
                            float a0, float a1, float a2) noexcept
{
    const auto c = vyxdsp::FilterDesigns::normalise ({ b0, b1, b2, a0, a1, a2 });
    // All-zero coefficients with cleared states give silence, until a finite design is installed.
    filter.c = allFinite (c) ? c : vyxdsp::biquad::Coefficients {};
    filter.reset();
}

template <typename State>
void setBiquadCoefficients (vyxdsp::ChainBiquadT<State>& filter, const BiquadDesign& design) noexcept
{
    setBiquadCoefficients (filter, design.b0, design.b1, design.b2, design.a0, design.a1, design.a2);
}

template void setBiquadCoefficients (vyxdsp::ChainBiquad&, float, float, float, float, float, float) noexcept;
template void setBiquadCoefficients (vyxdsp::ChainBiquadDouble&, float, float, float, float, float, float) noexcept;
template void setBiquadCoefficients (vyxdsp::ChainBiquad&, const BiquadDesign&) noexcept;
template void setBiquadCoefficients (vyxdsp::ChainBiquadDouble&, const BiquadDesign&) noexcept;
