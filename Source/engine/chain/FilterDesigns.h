#pragma once

#include "engine/BiquadDesign.h"

#include <juce_dsp/juce_dsp.h>

/** One second-order design: b0, b1, b2, a0, a1, a2, not yet normalised. */
using BiquadDesign = vyxdsp::biquad::Design<float>;

/** The chain's biquad designs, in single precision. Gains in dB; -100 dB or less is a gain
    factor of 0, and shelves and peaks then use A = sqrt (1e-15). */
namespace vyxdsp::FilterDesigns
{
    float gainFactor (float gainDb) noexcept;

    BiquadDesign peak (double sampleRate, float frequency, float q, float gainDb) noexcept;
    BiquadDesign lowShelf (double sampleRate, float frequency, float q, float gainDb) noexcept;
    BiquadDesign highShelf (double sampleRate, float frequency, float q, float gainDb) noexcept;
    BiquadDesign highPass (double sampleRate, float frequency, float q) noexcept;
    BiquadDesign lowPass (double sampleRate, float frequency, float q) noexcept;
    BiquadDesign passThrough() noexcept;

    /** The five normalised values b0/a0, b1/a0, b2/a0, a1/a0, a2/a0. An a0 that is zero or
        subnormal gives all zeros (JUCE 7 tests only for an exact zero). */
    std::array<float, 5> normalise (const BiquadDesign& d) noexcept;

    /** Overwrites the filter's coefficients in place and keeps its state; no allocation. A design
        that comes out non-finite leaves the filter as it was. */
    void assign (juce::dsp::IIR::Filter<float>& filter, const BiquadDesign& design) noexcept;

    /** Runs the filter over the samples, then sets state values within 1e-8 of zero to zero. */
    void process (juce::dsp::IIR::Filter<float>& filter, float* samples, int numSamples) noexcept;

    /** Zeroes the filter's state, sizing it to the coefficients' order first when that changed. */
    void clear (juce::dsp::IIR::Filter<float>& filter) noexcept;
}

/** Installs a design and clears the filter's state, creating the coefficients object when the
    filter has none (which allocates: prepare only). A non-finite design stores zeros. */
void setBiquadCoefficients (juce::dsp::IIR::Filter<float>& filter, float b0, float b1, float b2,
                            float a0, float a1, float a2);
void setBiquadCoefficients (juce::dsp::IIR::Filter<float>& filter, const BiquadDesign& design);
