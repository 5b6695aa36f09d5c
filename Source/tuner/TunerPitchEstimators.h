#pragma once

#include "TunerFastEstimator.h"
#include "TunerRealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <vector>

/** Transposed direct form II biquad in double precision. */
struct TunerBiquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    static TunerBiquad highPass (double sampleRate, double frequency, double q) noexcept;
    static TunerBiquad lowPass (double sampleRate, double frequency, double q) noexcept;

    double process (double x) noexcept
    {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void clear() noexcept { s1 = s2 = 0.0; }
};

/** The normal mode's sizes, all derived from the device rate. Lags and lengths are in
    decimated samples. */
struct TunerNormalDimensions
{
    static TunerNormalDimensions forSampleRate (double sampleRate) noexcept;

    double sampleRate = 44100.0;  // device rate fs
    int decimation = 1;           // c
    double rate = 44100.0;        // fs' = fs / c
    double cutoff = 4000.0;       // front-end low-pass, Hz
    int hop = 1;
    int minLag = 2, maxLag = 3;
    int window = 1;               // W, the integration window
    int frameLength = 1;          // N
    int warmUp = 0;               // C, settling time of the refinement filter
    int historyLength = 1;        // L
    int refinementLength = 1;     // D, the shortest refinement span
    int rmsLength = 1;
    int fftOrder = 1, fftSize = 2;
    int holdLength = 0;
    float eFast = 0.0f, eSlow = 0.0f;
};

/** Difference-function pitch estimate on the decimated history: FFT correlation over the
    window, octave checks, a pull towards the held note, a harmonic spectral vote on doubtful
    octaves and a time-domain refinement of the lag. */
class TunerNormalEstimator
{
public:
    void prepare (const TunerNormalDimensions&);

    /** history: the newest historyLength decimated samples, oldest first. expectedLag: lag
        of the held note in decimated samples, 0 when none. */
    TunerPitchEstimate estimate (const float* history, double expectedLag) noexcept;

private:
    /** Fills dPrime with the normalised difference of the newest frame; false when the frame is silent. */
    bool computeDifference (const float* history) noexcept;
    int firstClearDip() const noexcept;
    int settleOctave (int firstDip) const noexcept;
    /** The deepest dip when none is clear (-1 when even that is too shallow); locked: pulled to expectedLag. */
    int bestUnclearDip (double expectedLag, bool& locked) const noexcept;
    /** The lag after the harmonic spectrum's vote between f, f / 2 and 2 f; qYin follows a moved lag. */
    int voteOnOctave (int tau, double frequency, float& qYin) noexcept;
    float spectralScorePeak (double frequency, double binHz, int maxBin) const noexcept;
    TunerPitchEstimate refine (const float* history, int tau, float qYin) noexcept;
    int argminAround (int k) const noexcept;
    float dipFloor (int lag) const noexcept;
    double refineBetweenLags (const double* y, int start, int len, double lag) const noexcept;

    static constexpr int fractionalReach = 8;  // half the taps of the fractional-lag interpolator

    TunerNormalDimensions dims;
    std::unique_ptr<TunerRealFft> fft;
    std::vector<float> frame, workA, workB, dPrime, scores, hann;
    std::vector<double> prefix, refinement;
};
