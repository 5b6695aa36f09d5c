#pragma once

#include "engine/BiquadCascade.h"
#include "engine/BiquadDesign.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <type_traits>

/** One second-order design: b0, b1, b2, a0, a1, a2, not yet normalised. */
using BiquadDesign = vyxdsp::biquad::Design<float>;

namespace vyxdsp
{
    /** One second-order filter of the chain: normalised coefficients b0, b1, b2, a1, a2 and the two
        states, computed as the framework's IIR filter computes them, but with the states where the
        cascades can keep them in registers. The states and the arithmetic are float, or double
        where a filter's poles lie so close to z = 1 that float rounding of its states becomes
        audible noise. Starts as a pass-through. */
    template <typename State>
    struct ChainBiquadT
    {
        biquad::Coefficients c { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
        State s1 = 0, s2 = 0;

        float processSample (float input) noexcept
        {
            const auto x = (State) input;
            const auto y = ((State) c[0] * x) + s1;
            s1 = ((State) c[1] * x) - ((State) c[3] * y) + s2;
            s2 = ((State) c[2] * x) - ((State) c[4] * y);
            return (float) y;
        }

        void prepare (const juce::dsp::ProcessSpec&) noexcept { reset(); }
        void reset() noexcept { s1 = s2 = 0; }

        /** States within 1e-8 of zero, or NaN, become zero (the framework's rule). */
        void snapToZero() noexcept
        {
            for (auto* s : { &s1, &s2 })
                if (! (*s < (State) -1.0e-8f || *s > (State) 1.0e-8f))
                    *s = 0;
        }

        biquad::SectionOf<State> section() noexcept { return { &c, &s1, &s2 }; }
    };

    using ChainBiquad = ChainBiquadT<float>;
    using ChainBiquadDouble = ChainBiquadT<double>;
}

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

    /** Overwrites the filter's coefficients and keeps its state. A design that comes out
        non-finite leaves the filter as it was. */
    template <typename State>
    void assign (ChainBiquadT<State>& filter, const BiquadDesign& design) noexcept;


    /** Runs the filters in order over the samples, sample by sample through all of them (the
        same results as one after another), then snaps their states to zero. */
    template <typename... Filters>
    void processCascade (float* samples, int numSamples, Filters&... filters) noexcept
    {
        if (numSamples <= 0)
            return;

        biquad::runCascade (std::array { filters.section()... }, samples, numSamples);
        (filters.snapToZero(), ...);
    }

    /** Runs the filter over the samples, then snaps its states to zero. */
    template <typename State>
    void process (ChainBiquadT<State>& filter, float* samples, int numSamples) noexcept
    {
        processCascade (samples, numSamples, filter);
    }

    /** The same for a whole array of filters. */
    template <typename State, std::size_t N>
    void processCascade (std::array<ChainBiquadT<State>, N>& filters, float* samples, int numSamples) noexcept
    {
        if (numSamples <= 0)
            return;

        std::array<biquad::SectionOf<State>, N> sections;
        for (std::size_t k = 0; k < N; ++k)
            sections[k] = filters[k].section();

        biquad::runCascade (sections, samples, numSamples);
        for (auto& f : filters)
            f.snapToZero();
    }

    /** Two channels through a cascade each, by way of copied sections, then snapped to zero. */
    template <typename State, std::size_t N>
    void runSectionsPair (const std::array<ChainBiquadT<State>*, N>& left, const std::array<ChainBiquadT<State>*, N>& right,
                          float* l, float* r, int numSamples) noexcept
    {
        if (numSamples <= 0)
            return;

        std::array<biquad::SectionOf<State>, N> ls, rs;
        for (std::size_t k = 0; k < N; ++k)
        {
            ls[k] = left[k]->section();
            rs[k] = right[k]->section();
        }

        biquad::runCascadePair (ls, rs, l, r, numSamples);

        for (std::size_t k = 0; k < N; ++k)
        {
            left[k]->snapToZero();
            right[k]->snapToZero();
        }
    }

    /** Two channels through N double filters each, together, then their states snapped to zero:
        what biquad::runCascadePair and snapToZero give, with the filters reached directly and the
        snap done in the registers, so a short block pays little set-up. */
    template <std::size_t N>
    void runDoublePair (const std::array<ChainBiquadDouble*, N>& left, const std::array<ChainBiquadDouble*, N>& right,
                        float* l, float* r, int numSamples) noexcept;

    /** The same from the samples of inL and inR into l and r, the inputs left as they are. */
    template <std::size_t N>
    void runDoublePair (const std::array<ChainBiquadDouble*, N>& left, const std::array<ChainBiquadDouble*, N>& right,
                        const float* inL, const float* inR, float* l, float* r, int numSamples) noexcept;

   #if VYX_BIQUAD_SSE
    namespace detail
    {
        template <std::size_t N>
        inline __attribute__ ((always_inline))
        void runDoublePairSse (const std::array<ChainBiquadDouble*, N>& left, const std::array<ChainBiquadDouble*, N>& right,
                               const float* inL, const float* inR, float* l, float* r, int numSamples) noexcept
        {
            __m128d c[N][5], s1[N], s2[N];

            for (std::size_t k = 0; k < N; ++k)
            {
                biquad::packDoublePair (left[k]->c, right[k]->c, c[k]);
                s1[k] = _mm_loadh_pd (_mm_load_sd (&left[k]->s1), &right[k]->s1);
                s2[k] = _mm_loadh_pd (_mm_load_sd (&left[k]->s2), &right[k]->s2);
            }

            biquad::runDoublePairSamples (c, s1, s2, inL, inR, l, r, numSamples);

            for (std::size_t k = 0; k < N; ++k)
            {
                const auto a = biquad::snappedPair (s1[k]), b = biquad::snappedPair (s2[k]);
                _mm_storel_pd (&left[k]->s1, a);
                _mm_storeh_pd (&right[k]->s1, a);
                _mm_storel_pd (&left[k]->s2, b);
                _mm_storeh_pd (&right[k]->s2, b);
            }
        }

        template <std::size_t N>
        inline __attribute__ ((always_inline))
        void runDoublePairSse (const std::array<ChainBiquadDouble*, N>& left, const std::array<ChainBiquadDouble*, N>& right,
                               float* l, float* r, int numSamples) noexcept
        {
            runDoublePairSse (left, right, l, r, l, r, numSamples);
        }

       #if VYX_BIQUAD_VEX
        /** The same operations in the VEX encoding. */
        template <std::size_t N>
        VYX_VEX_TARGET void runDoublePairVex (const std::array<ChainBiquadDouble*, N>& left, const std::array<ChainBiquadDouble*, N>& right,
                                              const float* inL, const float* inR, float* l, float* r, int numSamples) noexcept
        {
            runDoublePairSse (left, right, inL, inR, l, r, numSamples);
        }

        template <std::size_t N>
        VYX_VEX_TARGET void runDoublePairVex (const std::array<ChainBiquadDouble*, N>& left, const std::array<ChainBiquadDouble*, N>& right,
                                              float* l, float* r, int numSamples) noexcept
        {
            runDoublePairSse (left, right, l, r, numSamples);
        }
       #endif
    }
   #endif

    template <std::size_t N>
    void runDoublePair (const std::array<ChainBiquadDouble*, N>& left, const std::array<ChainBiquadDouble*, N>& right,
                        const float* inL, const float* inR, float* l, float* r, int numSamples) noexcept
    {
        if (numSamples <= 0)
            return;

       #if VYX_BIQUAD_VEX
        if (biquad::hasVex)
            detail::runDoublePairVex (left, right, inL, inR, l, r, numSamples);
        else
            detail::runDoublePairSse (left, right, inL, inR, l, r, numSamples);
       #elif VYX_BIQUAD_SSE
        detail::runDoublePairSse (left, right, inL, inR, l, r, numSamples);
       #else
        if (l != inL)
            std::copy (inL, inL + numSamples, l);
        if (r != inR)
            std::copy (inR, inR + numSamples, r);
        runSectionsPair (left, right, l, r, numSamples);
       #endif
    }

    template <std::size_t N>
    void runDoublePair (const std::array<ChainBiquadDouble*, N>& left, const std::array<ChainBiquadDouble*, N>& right,
                        float* l, float* r, int numSamples) noexcept
    {
        if (numSamples <= 0)
            return;

       #if VYX_BIQUAD_VEX
        if (biquad::hasVex)
            detail::runDoublePairVex (left, right, l, r, numSamples);
        else
            detail::runDoublePairSse (left, right, l, r, numSamples);
       #elif VYX_BIQUAD_SSE
        detail::runDoublePairSse (left, right, l, r, numSamples);
       #else
        runSectionsPair (left, right, l, r, numSamples);
       #endif
    }

    /** Two channels through a cascade each, together, the filters held apart. */
    template <typename State, std::size_t N>
    void processCascadePair (const std::array<ChainBiquadT<State>*, N>& left, const std::array<ChainBiquadT<State>*, N>& right,
                             float* l, float* r, int numSamples) noexcept
    {
        if constexpr (std::is_same_v<State, double>)
            runDoublePair (left, right, l, r, numSamples);
        else
            runSectionsPair (left, right, l, r, numSamples);
    }

    /** Two channels through a cascade each, together (the designs may differ); each channel's
        result is what processCascade gives it. */
    template <typename State, std::size_t N>
    void processCascadePair (std::array<ChainBiquadT<State>, N>& left, std::array<ChainBiquadT<State>, N>& right,
                             float* l, float* r, int numSamples) noexcept
    {
        std::array<ChainBiquadT<State>*, N> lp, rp;
        for (std::size_t k = 0; k < N; ++k)
        {
            lp[k] = &left[k];
            rp[k] = &right[k];
        }

        processCascadePair (lp, rp, l, r, numSamples);
    }

    /** One filter on each of two buffers, together. */
    template <typename State>
    void processPair (ChainBiquadT<State>& left, ChainBiquadT<State>& right, float* l, float* r, int numSamples) noexcept;

    /** Zeroes the filter's state. */
    template <typename State>
    void clear (ChainBiquadT<State>& filter) noexcept;
}

/** Installs a design and clears the filter's state. A non-finite design stores zeros. */
template <typename State>
void setBiquadCoefficients (vyxdsp::ChainBiquadT<State>& filter, float b0, float b1, float b2,
                            float a0, float a1, float a2) noexcept;
template <typename State>
void setBiquadCoefficients (vyxdsp::ChainBiquadT<State>& filter, const BiquadDesign& design) noexcept;
