#pragma once

#include "TunerRealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

/** Fundamental frequency and confidence of one analysis hop; 0 and 0 when no pitch was found. */
struct TunerPitchEstimate
{
    float frequency = 0.0f;
    float confidence = 0.0f;
};

/** Pitch estimate on full-rate frames of 2048 samples: filtering, centre clipping, a direct
    difference function with octave checks, and a harmonic spectral estimate that may
    replace the result between 190 and 430 Hz. */
class TunerFastEstimator
{
public:
    static constexpr int frameLength = 2048;
    static constexpr int hopLength = 256;

    /** Designs the filters for fs, clears their states and the DC blocker. */
    void prepare (double sampleRate);

    /** frame: 2048 raw samples. The first call after prepare filters all of them; every later
        call expects the frame to have moved on by one hop and filters only the newest hop. */
    TunerPitchEstimate estimate (const float* frame) noexcept;

private:
    void filterNewestHop (const float* frame) noexcept;
    void centreClip() noexcept;
    void computeDifference() noexcept;
    /** The first dip under the threshold, else the deepest dip if deep enough; -1 when none. */
    int findDip() const noexcept;
    /** Moves lag (and its depth, current) to a multiple or a fraction of the dip at lagT when deeper. */
    void settleOctave (int lagT, double& lag, float& current) const noexcept;
    /** Moves lag to the shortest whole fraction of it at which the signal repeats as well. */
    void settleOnShortestPeriod (double& lag, float& current) const noexcept;
    /** Between 190 and 430 Hz, the harmonic spectral estimate may replace f and q. */
    void preferSpectral (float& f, float& q) noexcept;
    TunerPitchEstimate spectralEstimate() noexcept;
    double dipOffset (int lag) const noexcept;
    double overlapDifference (int tau) const noexcept;
    bool periodLiesBeyondReach (double lag) const noexcept;
    double bestOverlapDifferenceAround (int tau) const noexcept;
    /** The signal repeats markedly better at the longer lag than at the shorter, term for term. */
    bool repeatsBetter (int longer, int shorter) const noexcept;

    double fs = 44100.0;
    int lag0 = 20, minLag = 20, maxLag = 1024;
    float threshold = 0.15f;
    static constexpr int maxFraction = 8;

    float dcX1 = 0.0f, dcY1 = 0.0f;
    juce::dsp::IIR::Filter<float> highPass, lowPass;

    bool primed = false;
    std::array<float, frameLength> highPassed {}, lowPassed {}, clipped {};
    std::array<float, 2 * frameLength> fftWork {};
    std::array<float, frameLength / 2 + 1> scores {};
    std::array<float, frameLength> hann {};
    std::vector<float> dPrime;
    std::vector<double> rawDifference;
    TunerRealFft fft { 11 };
};
