/*
 * Finds the pitch of a stretch of audio from the lag at which it best repeats itself. All sizes
 * follow from the sample rate in forSampleRate, and prepare must allocate from them before
 * estimate runs. An estimate computes a normalised difference for every lag, picks a dip, checks
 * its octave against other dips and, if still doubtful, against the spectrum, then refines the lag
 * on the original samples. The steps share dPrime and the time-reversed frame, while workB is
 * scratch space that the spectral vote overwrites once the difference is done. An empty result
 * means no pitch.
 */
#include "TunerPitchEstimators.h"
#include "TunerEstimatorMaths.h"

#include "engine/BiquadDesign.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace vyxdsp::tunermaths;

//==============================================================================
namespace
{
    TunerBiquad fromDesign (const vyxdsp::biquad::Design<double>& d) noexcept
    {
        // Designs here come normalised (a0 = 1).
        TunerBiquad f;
        f.b0 = d.b0;
        f.b1 = d.b1;
        f.b2 = d.b2;
        f.a1 = d.a1;
        f.a2 = d.a2;
        return f;
    }
}

TunerBiquad TunerBiquad::highPass (double fs, double frequency, double q) noexcept
{
    return fromDesign (vyxdsp::biquad::highPass (fs, frequency, q, vyxdsp::biquad::QForm::divideByQ));
}

TunerBiquad TunerBiquad::lowPass (double fs, double frequency, double q) noexcept
{
    return fromDesign (vyxdsp::biquad::lowPass (fs, frequency, q, vyxdsp::biquad::QForm::divideByQ));
}

//==============================================================================
TunerNormalDimensions TunerNormalDimensions::forSampleRate (double fs) noexcept
{
    TunerNormalDimensions d;
    d.sampleRate = fs;

    d.decimation = 1;
    // Halves the rate for as long as the result stays at 20 kHz or more: 44100 gives a factor of 2
    // and 22050 Hz, 96000 a factor of 4 and 24000 Hz.
    while (fs / (2.0 * d.decimation) >= 20000.0)
        d.decimation *= 2;

    const double r = fs / d.decimation;
    d.rate = r;
    d.cutoff = std::min (0.4 * r, 4000.0);
    d.hop = std::max (1, nearestInt (0.005333333333333333 * r));

    d.minLag = (int) std::floor (r / 2000.0);
    // A lag of at least 2 leaves room for the left neighbour that the minimum and parabola steps
    // read.
    if (d.minLag < 3)
        d.minLag = 2;

    // At 24000 Hz this gives a maxLag of 1044, a window of 2048 and a frame of 3094 samples.
    d.maxLag = (int) std::ceil (r / 23.0);
    d.window = nearestInt (0.08533333333333333 * r);
    d.frameLength = d.maxLag + d.window + 2;
    d.warmUp = nearestInt (0.04 * r);
    // Room for the filter's run-in plus the longest stretch refine compares, tau + len + 4, so
    // refine never reaches before the start of the history.
    d.historyLength = d.warmUp + d.maxLag + d.window + 6;
    d.refinementLength = nearestInt (0.042666666666666665 * r);
    d.rmsLength = std::min (d.refinementLength, d.historyLength);

    // The transform only has to cover the frame: window index plus lag never exceeds W - 1 +
    // maxLag, which lies inside it, so the circular correlation does not wrap for the lags used.
    d.fftOrder = 1;
    while ((1 << d.fftOrder) < d.frameLength)
        ++d.fftOrder;
    d.fftSize = 1 << d.fftOrder;

    d.holdLength = nearestInt (0.03 * r);
    // The share of the old value left after one hop, for time constants of 0.127 and 0.288 s. With
    // 128 samples at 24000 Hz they are about 0.959 and 0.982.
    d.eFast = (float) std::exp (-d.hop / r / 0.127);
    d.eSlow = (float) std::exp (-d.hop / r / 0.288);
    return d;
}

//==============================================================================
void TunerNormalEstimator::prepare (const TunerNormalDimensions& d)
{
    dims = d;
    fft = std::make_unique<TunerRealFft> (d.fftOrder);

    frame.assign ((size_t) d.frameLength, 0.0f);
    workA.assign ((size_t) (2 * d.fftSize), 0.0f);
    workB.assign ((size_t) (2 * d.fftSize), 0.0f);
    dPrime.assign ((size_t) (d.maxLag + 2), 1.0f);
    // voteOnOctave fills bins from 2 up to its top bin only; the others keep noScore and so cannot
    // win a peak search.
    scores.assign ((size_t) (d.fftSize / 2 + 1), noScore);
    hann.assign ((size_t) d.frameLength, 0.0f);
    fillHann (hann.data(), d.frameLength);
    prefix.assign ((size_t) (d.frameLength + 1), 0.0);
    refinement.assign ((size_t) d.historyLength, 0.0);
}

float TunerNormalEstimator::dipFloor (int t) const noexcept
{
    // At short lags a dip falls between two lags, so its sampled value can sit well above the
    // dip a lag twice as long reaches (where the grid lands closer): compare the dips themselves.
    const float* d = dPrime.data();
    const double a = d[t - 1], b = d[t], c = d[t + 1];
    const double p = parabolicOffset (a, b, c, false);
    // The parabola through the three points, evaluated at offset p. For 0.2, 0.1, 0.1 and p = 0.5
    // it gives 0.0875. The clamp keeps the result from rising above the sampled dip or falling
    // below zero.
    const double v = b + 0.5 * p * (c - a) + 0.5 * p * p * (a - 2.0 * b + c);
    return (float) std::clamp (v, 0.0, b);
}

int TunerNormalEstimator::argminAround (int k) const noexcept
{
    // Clamping can leave nothing to search: with minLag 11 and k = 5, lo is 11 and hi is 7, and
    // the result is -1. Callers test for that. Stopping at maxLag - 1 keeps the right neighbour
    // readable.
    const int lo = std::max (dims.minLag, k - 2);
    const int hi = std::min (k + 2, dims.maxLag - 1);
    int best = -1;

    for (int t = lo; t <= hi; ++t)
        if (best < 0 || dPrime[(size_t) t] < dPrime[(size_t) best])
            best = t;

    return best;
}

float TunerNormalEstimator::spectralScorePeak (double x, double binHz, int maxBin) const noexcept
{
    // Searches 3 % to either side, rounded outwards: 100 Hz with bins of 5.86 Hz covers bins 16 to
    // 18. An empty range returns noScore.
    int lo = (int) std::floor (0.97 * x / binHz);
    if (lo < 3)
        lo = 2;
    const int hi = std::min ((int) std::ceil (1.03 * x / binHz), maxBin);

    float best = noScore;
    for (int k = lo; k <= hi; ++k)
        best = std::max (best, scores[(size_t) k]);
    return best;
}

TunerPitchEstimate TunerNormalEstimator::estimate (const float* history, double expectedLag) noexcept
{
    if (! computeDifference (history) || dims.minLag >= dims.maxLag - 1)
        return {};

    // Set when the lag was taken from the note already shown; the spectral vote is then skipped
    // and cannot pull the estimate off that note.
    bool locked = false;
    int tau = firstClearDip();

    if (tau > 0)
        tau = settleOctave (tau);
    else
        tau = bestUnclearDip (expectedLag, locked);

    if (tau <= 0)
        return {};

    // Confidence is the depth of the dip: a perfect repeat has a difference of 0 and gives 1.
    float qYin = std::clamp (1.0f - dPrime[(size_t) tau], 0.0f, 1.0f);
    const double f = dims.rate / tau;

    // A doubtful octave is settled by the harmonic spectrum.
    if (! locked && qYin < 0.8f && f >= 60.0 && f <= 700.0)
        tau = voteOnOctave (tau, f, qYin);

    return refine (history, tau, qYin);
}

bool TunerNormalEstimator::computeDifference (const float* history) noexcept
{
    const int L = dims.historyLength;
    const int N = dims.frameLength;
    const int W = dims.window;
    const int size = dims.fftSize;
    const int maxLag = dims.maxLag;
    float* d = dPrime.data();

    // Index 0 becomes the newest sample, so the first W entries are the newest window and a lag of
    // tau reaches tau samples into the past.
    for (int k = 0; k < N; ++k)
        frame[(size_t) k] = history[L - 1 - k];

    // Running sums of squares, so the energy of any stretch costs one subtraction in the lag loop.
    prefix[0] = 0.0;
    for (int k = 0; k < N; ++k)
        prefix[(size_t) k + 1] = prefix[(size_t) k] + (double) frame[(size_t) k] * frame[(size_t) k];

    if (prefix[(size_t) W] <= 1.0e-12)
        return false;

    // Correlation of the newest W samples with the whole frame, through the spectrum.
    std::fill (workA.begin(), workA.end(), 0.0f);
    std::copy (frame.begin(), frame.begin() + W, workA.begin());
    std::fill (workB.begin(), workB.end(), 0.0f);
    std::copy (frame.begin(), frame.end(), workB.begin());
    fft->forward (workA.data());
    fft->forward (workB.data());

    for (int k = 0; k <= size / 2; ++k)
    {
        // Multiplies the conjugate of A by B, which makes the inverse transform the sum of A[k] *
        // B[k + tau]. Without the conjugate it would be a convolution.
        const float ar = workA[(size_t) (2 * k)], ai = workA[(size_t) (2 * k + 1)];
        const float br = workB[(size_t) (2 * k)], bi = workB[(size_t) (2 * k + 1)];
        workB[(size_t) (2 * k)] = ar * br + ai * bi;
        workB[(size_t) (2 * k + 1)] = ar * bi - ai * br;
    }

    fft->inverse (workB.data());
    const float* r = workB.data();

    if (r[0] <= 0.0f)
        return false;

    // The transform's own scale cancels through sigma.
    const double sigma = prefix[(size_t) W] / r[0];
    d[0] = 1.0f;
    double running = 0.0;

    for (int tau = 1; tau <= maxLag; ++tau)
    {
        // Energy of the shifted window plus energy of the newest window minus twice their
        // correlation is the sum of squared differences. Rounding can push it slightly below zero,
        // hence the max.
        const double diff = std::max (0.0, prefix[(size_t) (W + tau)] - prefix[(size_t) tau]
                                                + prefix[(size_t) W] - 2.0 * sigma * r[tau]);
        running += diff;
        // Dividing by the average difference so far holds the shortest lags near 1, so their
        // naturally small differences do not pass for a period.
        d[tau] = (float) (tau * diff / (running + 1.0e-12));
    }

    return true;
}

int TunerNormalEstimator::firstClearDip() const noexcept
{
    const float* d = dPrime.data();

    // Multiples of the period dip as well, so the shortest lag under the limit wins over deeper
    // ones further out.
    for (int t = dims.minLag; t <= dims.maxLag - 2; ++t)
        if (d[t] < 0.15f && isLocalMinimum (d, t))
            return t;

    return -1;
}

int TunerNormalEstimator::settleOctave (int tau) const noexcept
{
    // Octave checks around multiples of the first dip.
    int current = tau;
    // The four lags derive from the first dip, but each is compared with the best so far. A move
    // must gain more than 0.04: from a floor of 0.10, the other has to lie below 0.06.
    for (const int k : { tau / 3, tau / 2, 2 * tau, 3 * tau })
    {
        const int m = argminAround (k);
        if (m > 0 && dipFloor (current) > dipFloor (m) + 0.04f)
            current = m;
    }
    return current;
}

int TunerNormalEstimator::bestUnclearDip (double expectedLag, bool& locked) const noexcept
{
    const int minLag = dims.minLag;
    const int maxLag = dims.maxLag;
    const float* d = dPrime.data();
    int tau = -1;

    float globalMin = 1.0e9f;
    for (int t = minLag; t <= maxLag - 2; ++t)
        if (isLocalMinimum (d, t))
            globalMin = std::min (globalMin, d[t]);

    // With no local minimum at all, globalMin is still 1e9 and this returns as well.
    if (globalMin > 0.28f)
        return -1;

    for (int t = minLag; t <= maxLag - 2; ++t)
    {
        // The first dip within 0.03 of the deepest is taken, since a multiple of the period can be
        // deeper by a hair.
        if (isLocalMinimum (d, t) && d[t] <= globalMin + 0.03f)
        {
            tau = t;
            break;
        }
    }

    // Without a clear dip, prefer the lag of the note already shown.
    if (tau > 0 && expectedLag > 0.0)
    {
        const int centre = nearestInt (expectedLag);
        // An expected lag of 200 searches 192 to 208; one of 50 searches 48 to 52.
        int halfWidth = nearestInt (0.04 * expectedLag);
        if (halfWidth < 3)
            halfWidth = 2;

        const int lo = std::max (minLag, centre - halfWidth);
        const int hi = std::min (centre + halfWidth, maxLag - 1);
        int m = -1;
        for (int t = lo; t <= hi; ++t)
            if (m < 0 || d[t] < d[m])
                m = t;

        // The shown note's dip may be up to 0.06 shallower than the one found and still win, which
        // steadies a weak signal.
        if (m > 0 && d[m] <= 0.28f && d[tau] + 0.06f >= d[m])
        {
            tau = m;
            locked = true;
        }
    }

    return tau;
}

int TunerNormalEstimator::voteOnOctave (int tau, double f, float& qYin) noexcept
{
    const int N = dims.frameLength;
    const int size = dims.fftSize;
    const float* d = dPrime.data();

    // The correlation in workB has already been turned into dPrime, so the buffer is free. The
    // frame runs backwards in time, which leaves its magnitudes unchanged.
    std::fill (workB.begin(), workB.end(), 0.0f);
    for (int k = 0; k < N; ++k)
        workB[(size_t) k] = frame[(size_t) k] * hann[(size_t) k];
    fft->forward (workB.data());
    magnitudesInPlace (workB.data(), size);
    const float* magnitudes = workB.data();

    const double binHz = dims.rate / size;
    const int maxBin = size / 2 - 1;
    // The highest pitch looked up is 1400 Hz, and the search reaches 3 % above it, to 1442 Hz.
    const int top = std::min ((int) std::ceil (1442.0 / binHz), maxBin);

    for (int k = 2; k <= top; ++k)
        scores[(size_t) k] = harmonicScore (magnitudes, k, size / 2, binHz, dims.cutoff);

    const float s1 = spectralScorePeak (f, binHz, maxBin);
    const float sHalf = f / 2.0 >= 60.0 ? spectralScorePeak (f / 2.0, binHz, maxBin) : noScore;
    const float sDouble = 2.0 * f <= 1400.0 ? spectralScorePeak (2.0 * f, binHz, maxBin) : noScore;

    int m = -1;
    // Half the frequency means twice the lag: a tau of 100 moves to around 200 here and to around
    // 50 below. The rival has to lead by more than 1.
    if (sHalf - s1 > 1.0f && sHalf >= sDouble)
        m = argminAround (2 * tau);
    else if (sDouble - s1 > 1.0f)
        m = argminAround (tau / 2);

    // The spectrum alone is not enough; the signal must also repeat at the new lag. The confidence
    // then follows the new dip.
    if (m > 0 && d[m] <= 0.28f)
    {
        qYin = std::clamp (1.0f - d[m], 0.0f, 1.0f);
        return m;
    }

    return tau;
}

TunerPitchEstimate TunerNormalEstimator::refine (const float* history, int tau, float qYin) noexcept
{
    const int L = dims.historyLength;
    // Compares 12 periods within fixed bounds. At 24000 Hz, a tau of 50 is raised to 1024 samples,
    // 100 uses 1200 and 300 is cut to 2048.
    const int len = std::clamp (12 * tau, dims.refinementLength, dims.window);
    const int span = tau + len + 4;
    const int G = std::min (L, dims.warmUp + span);
    const float* x = history + (L - G);
    double* y = refinement.data();

    const double f = dims.rate / tau;
    // Keeps roughly the first three harmonics: 30 Hz uses the floor of 120 and 440 Hz gives 1320.
    // With a cutoff of 4000, filtering stops once 3f reaches 3800.
    const double fc = 3.0 * f < 120.0 ? 120.0 : std::min (dims.cutoff, 3.0 * f);

    const bool filtered = 0.95 * dims.cutoff > fc;
    if (filtered)
    {
        // Settles over the first C samples, which the sums below leave out.
        auto first = TunerBiquad::lowPass (dims.rate, fc, 1.30656296);
        // The two Q values are those of a fourth-order Butterworth low-pass split into two
        // sections.
        auto second = TunerBiquad::lowPass (dims.rate, fc, 0.5411961);
        for (int j = 0; j < G; ++j)
            y[j] = second.process (first.process (x[j]));
    }
    else
    {
        for (int j = 0; j < G; ++j)
            y[j] = x[j];
    }

    // Below 4 the first lag compared, tau - 3, would be zero or negative.
    if (tau < 4)
        return {};

    const int s0 = G - span;
    double sums[7];
    for (int i = 0; i < 7; ++i)
    {
        const double* a = y + s0;
        const double* b = y + s0 + tau - 3 + i;
        double s = 0.0;
        for (int j = 0; j < len; ++j)
        {
            const double e = a[j] - b[j];
            s += e * e;
        }
        sums[i] = s;
    }

    // The outer two sums serve only as neighbours, so the parabola has a point on both sides.
    int best = 1;
    for (int i = 2; i <= 5; ++i)
        if (sums[i] < sums[best])
            best = i;

    double lag = tau - 3 + best + parabolicOffset (sums[best - 1], sums[best], sums[best + 1], false);

    // Unfiltered, the refinement still holds the 2nd and 3rd harmonics, only a few lags long at
    // the top of the range: the parabola through whole lags then misses by up to a few cents.
    // A second pass on a quarter-lag grid removes that.
    if (! filtered)
        lag = refineBetweenLags (y, std::max (0, s0 - fractionalReach), len, lag);

    double energy = 0.0;
    {
        const double* a = y + s0;
        const double* b = y + s0 + tau - 3 + best;
        for (int j = 0; j < len; ++j)
            energy += a[j] * a[j] + b[j] * b[j];
    }

    // The squared difference over the total energy is 0 for an exact repeat and about 1 for
    // unrelated stretches. The lower of the two confidences is reported, so both must agree.
    const float qRef = energy > 1.0e-18 ? (float) std::clamp (1.0 - sums[best] / energy, 0.0, 1.0) : 0.0f;
    return { (float) (dims.rate / lag), std::min (qRef, qYin) };
}

double TunerNormalEstimator::refineBetweenLags (const double* y, int start, int len, double lag) const noexcept
{
    constexpr double step = 0.25;
    double sums[5];

    for (int i = 0; i < 5; ++i)
    {
        // Blackman-windowed sinc taps for the fractional part of the shifted lag.
        const double at = lag + (i - 2) * step;
        // The whole part moves the read position and the taps supply the rest: 20.3 reads from 20
        // with a fraction of 0.3. The caller moves start back by fractionalReach to leave the taps
        // room.
        const int whole = (int) std::floor (at);
        const double fraction = at - whole;
        double taps[2 * fractionalReach];
        double tapSum = 0.0;

        for (int k = 0; k < 2 * fractionalReach; ++k)
        {
            const double x = (k - fractionalReach + 1) - fraction;
            // At x = 0 the quotient would be 0 / 0, so its limit is used.
            const double sinc = std::abs (x) < 1.0e-12 ? 1.0 : std::sin (pi * x) / (pi * x);
            const double w = 0.42 + 0.5 * std::cos (pi * x / fractionalReach) + 0.08 * std::cos (2.0 * pi * x / fractionalReach);
            taps[k] = sinc * w;
            tapSum += taps[k];
        }

        const double* b = y + start + whole - fractionalReach + 1;
        double s = 0.0;
        for (int j = 0; j < len; ++j)
        {
            double shifted = 0.0;
            for (int k = 0; k < 2 * fractionalReach; ++k)
                shifted += taps[k] * b[j + k];
            // Dividing by the sum of the taps keeps the level at every fraction; otherwise a
            // change in gain would count as a difference.
            const double e = y[start + j] - shifted / tapSum;
            s += e * e;
        }
        sums[i] = s;
    }

    int best = 1;
    for (int i = 2; i <= 3; ++i)
        if (sums[i] < sums[best])
            best = i;

    // Index 2 is the incoming lag: a best of 3 with an offset of 0.2 adds 0.25 * 1.2 = 0.3.
    return lag + step * (best - 2 + parabolicOffset (sums[best - 1], sums[best], sums[best + 1], false));
}
