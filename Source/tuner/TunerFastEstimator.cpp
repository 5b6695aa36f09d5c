#include "TunerFastEstimator.h"
#include "TunerEstimatorMaths.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace vyxdsp::tunermaths;

void TunerFastEstimator::prepare (double sampleRate)
{
    fs = sampleRate;
    dcX1 = dcY1 = 0.0f;

    highPass.coefficients = juce::dsp::IIR::Coefficients<float>::makeHighPass (fs, 23.0f);
    lowPass.coefficients = juce::dsp::IIR::Coefficients<float>::makeLowPass (fs, 3600.0f);
    highPass.reset();
    lowPass.reset();
    primed = false;

    lag0 = (int) std::floor (fs / 2200.0);
    maxLag = std::min (1024, (int) std::floor (fs / 41.0));
    if (maxLag < lag0 + 2)
        maxLag = lag0 + 2;
    minLag = lag0 < 3 ? 2 : lag0;

    threshold = lag0 < 24 ? 0.15f : lag0 < 30 ? 0.14f : lag0 < 40 ? 0.12f : 0.10f;

    dPrime.assign ((size_t) (maxLag + 2), 0.0f);
    rawDifference.assign ((size_t) (maxLag + 2), 0.0);
    fillHann (hann.data(), frameLength);
    scores.fill (noScore);
}

TunerPitchEstimate TunerFastEstimator::estimate (const float* x) noexcept
{
    filterNewestHop (x);
    centreClip();

    std::fill (dPrime.begin(), dPrime.end(), 0.0f);

    if (minLag >= maxLag - 1)
        return {};

    computeDifference();

    const int tau = findDip();
    if (tau < 0)
        return {};

    const int lagT = std::clamp (tau, 1, maxLag - 2);
    double lag = lagT + dipOffset (lagT);
    float current = dPrime[(size_t) lagT];
    settleOctave (lagT, lag, current);
    settleOnShortestPeriod (lag, current);

    if (periodLiesBeyondReach (lag))
        return {};

    float f = (float) (fs / lag);
    float q = std::clamp (1.0f - current, 0.0f, 1.0f);

    if (f >= 190.0f && f <= 430.0f)
        preferSpectral (f, q);

    return { f, q };
}

void TunerFastEstimator::filterNewestHop (const float* x) noexcept
{
    constexpr int n = frameLength;

    // Frames overlap, so the filters run over the input as one stream: only the newest hop of
    // each frame is new. Refiltering the whole frame from the state left at the end of the
    // previous one would put a step at every frame start, and its decay shifts the low notes.
    const int fresh = primed ? hopLength : n;
    std::memmove (highPassed.data(), highPassed.data() + fresh, sizeof (float) * (size_t) (n - fresh));
    std::memmove (lowPassed.data(), lowPassed.data() + fresh, sizeof (float) * (size_t) (n - fresh));

    for (int j = n - fresh; j < n; ++j)
    {
        const float blocked = x[j] - dcX1 + 0.995f * dcY1;
        dcX1 = x[j];
        dcY1 = blocked;
        highPassed[(size_t) j] = highPass.processSample (blocked);
    }
    highPass.snapToZero();

    for (int j = n - fresh; j < n; ++j)
        lowPassed[(size_t) j] = lowPass.processSample (highPassed[(size_t) j]);
    lowPass.snapToZero();
    primed = true;
}

void TunerFastEstimator::centreClip() noexcept
{
    constexpr int n = frameLength;

    double sumSquares = 0.0;
    float peak = 0.0f;
    for (int j = 0; j < n; ++j)
    {
        const float y = lowPassed[(size_t) j];
        sumSquares += (double) y * y;
        peak = std::max (peak, std::abs (y));
    }

    // Centre clipping removes the weak partials between the main peaks.
    const float rms2 = (float) std::sqrt (sumSquares / n);
    const float ratio = peak / (rms2 + 1.0e-9f);
    const float t = std::clamp ((ratio - 1.5f) * 0.5f, 0.0f, 1.0f);
    const float factor = std::clamp (0.05f + 0.03f * t, 0.05f, 0.08f);
    const float clip = std::max (1.0e-5f, rms2 * factor);

    for (int j = 0; j < n; ++j)
    {
        const float y = lowPassed[(size_t) j];
        clipped[(size_t) j] = y > clip ? y - clip : (y < -clip ? y + clip : 0.0f);
    }
}

void TunerFastEstimator::computeDifference() noexcept
{
    constexpr int n = frameLength;
    float* d = dPrime.data();
    const float* c = clipped.data();
    d[0] = 1.0f;
    double running = 0.0;

    for (int tau = 1; tau <= maxLag; ++tau)
    {
        const double sum = squaredDifference (c, c + tau, n - tau);
        running += sum;
        rawDifference[(size_t) tau] = sum;
        d[tau] = (float) ((double) ((float) tau * (float) sum) / (running + 1.0e-12));
    }
}

int TunerFastEstimator::findDip() const noexcept
{
    const float* d = dPrime.data();

    for (int k = minLag; k <= maxLag - 2; ++k)
        if (d[k] < threshold && isLocalMinimum (d, k))
            return k;

    int tau = -1;
    for (int k = minLag; k <= maxLag - 2; ++k)
        if (d[k] < 1.0f && isLocalMinimum (d, k) && (tau < 0 || d[k] < d[tau]))
            tau = k;

    return tau < 0 || d[tau] > 0.28f ? -1 : tau;
}

void TunerFastEstimator::settleOctave (int lagT, double& lag, float& current) const noexcept
{
    const float* d = dPrime.data();

    // Octave checks at multiples of the dip itself. The integer dip can sit a sample or more
    // off the true period, which a multiple magnifies, and the interpolation cannot reach past
    // half a sample: each check starts from the multiple of the interpolated dip and walks
    // down to the minimum there before it compares and interpolates.
    const double dipLag = lag;
    const struct { int k; double centre; } multiples[] = {
        { lagT >= 3 ? lagT / 3 : -1, dipLag / 3.0 }, { lagT >= 2 ? lagT / 2 : -1, dipLag / 2.0 },
        { 2 * lagT, 2.0 * dipLag }, { 3 * lagT, 3.0 * dipLag }
    };

    for (const auto& m : multiples)
    {
        if (m.k < 0 || m.k >= maxLag)
            continue;

        // A multiple walks on to its minimum wherever that lies: under a strong 2nd harmonic
        // the dip at the half period sits up to three samples off, twice that at the period,
        // and a walk cut short there read B1 almost 3 cents sharp.
        const int reach = 2 + (int) std::ceil (m.centre / dipLag);
        const bool longer = m.k > lagT;
        const int lo = longer ? 1 : std::max (1, m.k - reach);
        const int hi = longer ? maxLag - 2 : std::min (maxLag - 2, m.k + reach);
        int best = std::clamp ((int) std::lround (m.centre), lo, hi);
        while (best > lo && d[best - 1] < d[best])
            --best;
        while (best < hi && d[best + 1] < d[best])
            ++best;

        // The normalised difference leans towards long lags, which sum fewer terms: in noise a
        // multiple of a faint note's period looks deeper than the period itself. A longer lag
        // therefore has to repeat the signal better term for term as well.
        if (current > d[best] + 0.04f && (m.k < lagT || repeatsBetter (best, lagT)))
        {
            lag = best + dipOffset (best);
            current = d[best];
        }
    }
}

void TunerFastEstimator::settleOnShortestPeriod (double& lag, float& current) const noexcept
{
    // For the same reason a multiple of a faint note's period can be the first dip under the
    // threshold, several periods long. The signal repeats as well, term for term, after a
    // whole fraction of that lag: the shortest such fraction is the period.
    const float* d = dPrime.data();
    const int at = (int) std::lround (lag);
    double here = -1.0;

    for (int k = maxFraction; k >= 2; --k)
    {
        const double centre = lag / k;
        const int lo = std::max (minLag, (int) std::floor (centre) - 1);
        const int hi = std::min (maxLag - 2, (int) std::ceil (centre) + 1);
        if (lo >= hi)
            continue;

        int best = std::clamp ((int) std::lround (centre), lo, hi);
        while (best > lo && d[best - 1] < d[best])
            --best;
        while (best < hi && d[best + 1] < d[best])
            ++best;

        if (! isLocalMinimum (d, best))
            continue;

        if (here < 0.0)
            here = bestOverlapDifferenceAround (at);

        if (bestOverlapDifferenceAround (best) <= here + 0.01)
        {
            lag = best + dipOffset (best);
            current = d[best];
            return;
        }
    }
}

void TunerFastEstimator::preferSpectral (float& f, float& q) noexcept
{
    const TunerPitchEstimate spectral = spectralEstimate();
    const bool usable = spectral.confidence > 0.32f && spectral.frequency > 0.0f;

    if (! usable)
        return;

    const float dc = std::abs (1200.0f * std::log2 (f / spectral.frequency));
    bool take;

    if (q > 0.5f)
        take = (dc <= 18.0f && spectral.confidence > q + 0.1f)
            || (dc > 18.0f && spectral.frequency >= 190.0f && spectral.frequency <= 430.0f
                && q < 0.68f && spectral.confidence > q + 0.22f && dc <= 35.0f);
    else
        take = true;

    if (take)
    {
        f = spectral.frequency;
        q = spectral.confidence;
    }
}

double TunerFastEstimator::dipOffset (int t) const noexcept
{
    // The dip is placed on the plain difference: the normalised one is scaled by lag / running
    // sum, which rises by about 1/lag per lag and pulls the parabola sharp at short lags
    // (0.2 cents at E5, 0.8 at E6).
    const double* r = rawDifference.data();
    return parabolicOffset (r[t - 1], r[t], r[t + 1], true);
}

double TunerFastEstimator::overlapDifference (int tau) const noexcept
{
    // Squared difference over the overlap, relative to the energy of both ends.
    const float* c = clipped.data();
    double diff = 0.0, energy = 0.0;
    for (int j = 0; j + tau < frameLength; ++j)
    {
        const double a = c[j], b = c[j + tau];
        diff += (a - b) * (a - b);
        energy += a * a + b * b;
    }
    return energy > 0.0 ? diff / energy : 1.0;
}

double TunerFastEstimator::bestOverlapDifferenceAround (int tau) const noexcept
{
    double best = 1.0;
    for (int t = std::max (1, tau - 1); t <= std::min (tau + 1, frameLength - 1); ++t)
        best = std::min (best, overlapDifference (t));
    return best;
}

bool TunerFastEstimator::repeatsBetter (int longer, int shorter) const noexcept
{
    return bestOverlapDifferenceAround (longer) + 0.02 < bestOverlapDifferenceAround (shorter);
}

bool TunerFastEstimator::periodLiesBeyondReach (double lag) const noexcept
{
    // A low string whose period exceeds the searched lags leaves its 2nd or 3rd harmonic as
    // the best dip, a wrong note. The frame still overlaps itself at such lags: when the
    // signal repeats markedly better 3/2, 2 or 3 times further back, the true note lies below
    // what this mode can measure.
    constexpr int minimumOverlap = 512;
    const int at = (int) std::lround (lag);
    const double here = bestOverlapDifferenceAround (at);

    for (const double multiple : { 1.5, 2.0, 3.0 })
    {
        const int centre = (int) std::lround (multiple * lag);
        if (centre <= maxLag - 2 || centre + 3 > frameLength - minimumOverlap)
            continue;

        double there = 1.0;
        for (int t = centre - 3; t <= centre + 3; ++t)
            there = std::min (there, overlapDifference (t));

        if (here > there + 0.04)
            return true;
    }

    return false;
}

TunerPitchEstimate TunerFastEstimator::spectralEstimate() noexcept
{
    constexpr int n = frameLength;
    const double binHz = fs / n;

    for (int j = 0; j < n; ++j)
        fftWork[(size_t) j] = highPassed[(size_t) j] * hann[(size_t) j];
    std::fill (fftWork.begin() + n, fftWork.end(), 0.0f);
    fft.forward (fftWork.data());
    magnitudesInPlace (fftWork.data(), n);

    int kLo = (int) std::ceil (70.0 / binHz);
    if (kLo < 4)
        kLo = 3;
    const int top = (int) std::floor (620.0 / binHz);
    const int kHi = kLo + 4 > top ? kLo + 4 : std::min (1023, top);

    if (kHi <= kLo)
        return {};

    float best = noScore, second = noScore;
    int bestBin = -1;

    for (int k = kLo; k <= kHi; ++k)
    {
        const float s = harmonicScore (fftWork.data(), k, n / 2, binHz, 2600.0);
        scores[(size_t) k] = s;

        if (bestBin < 0 || s > best)
        {
            second = best;
            best = s;
            bestBin = k;
        }
        else if (s > second)
        {
            second = s;
        }
    }

    if (bestBin == kLo || bestBin == kHi)
        return {};

    const float left = scores[(size_t) bestBin - 1];
    const float right = scores[(size_t) bestBin + 1];
    const float fSpec = (float) ((bestBin + parabolicOffset (left, best, right, true)) * binHz);

    if (! (fSpec >= 70.0f && fSpec <= 700.0f))
        return {};

    const float q = 0.4f * std::min (1.0f, std::max (0.0f, best - second) / 0.3f)
                  + 0.6f * std::min (1.0f, std::max (0.0f, best - (left + right) * 0.5f) / 0.55f);
    return { fSpec, std::clamp (q, 0.0f, 1.0f) };
}
