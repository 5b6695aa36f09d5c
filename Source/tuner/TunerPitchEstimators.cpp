#include "TunerPitchEstimators.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr float noScore = -1.0e9f;

    inline int nearestInt (double x) noexcept { return (int) std::round (x); }

    // Vertex of the parabola through three neighbouring points, relative to the middle one.
    inline double parabolicOffset (double a, double b, double c, bool fastRule) noexcept
    {
        const double den = a - 2.0 * b + c;
        if (fastRule ? std::abs (2.0 * den) <= 1.0e-9 : std::abs (den) <= 1.0e-18)
            return 0.0;
        return std::clamp ((a - c) / (2.0 * den), -0.5, 0.5);
    }

    // Sum of (a[j] - b[j])^2 in double. The squares are positive, so short runs summed in
    // single precision lose only a few ulps relative to the sum itself, and single-precision
    // lanes run four at a time.
    double squaredDifference (const float* a, const float* b, int count) noexcept
    {
        constexpr int run = 256;
        double total = 0.0;

        for (int start = 0; start < count; start += run)
        {
            const int end = std::min (count, start + run);
            int j = start;
            float partial = 0.0f;
#if defined (__SSE2__)
            __m128 acc0 = _mm_setzero_ps(), acc1 = _mm_setzero_ps();
            for (; j + 8 <= end; j += 8)
            {
                const __m128 e0 = _mm_sub_ps (_mm_loadu_ps (a + j), _mm_loadu_ps (b + j));
                const __m128 e1 = _mm_sub_ps (_mm_loadu_ps (a + j + 4), _mm_loadu_ps (b + j + 4));
                acc0 = _mm_add_ps (acc0, _mm_mul_ps (e0, e0));
                acc1 = _mm_add_ps (acc1, _mm_mul_ps (e1, e1));
            }
            alignas (16) float lanes[4];
            _mm_store_ps (lanes, _mm_add_ps (acc0, acc1));
            partial = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#endif
            for (; j < end; ++j)
            {
                const float e = a[j] - b[j];
                partial += e * e;
            }
            total += (double) partial;
        }

        return total;
    }

    inline bool isLocalMinimum (const float* d, int tau) noexcept
    {
        return d[tau - 1] >= d[tau] && d[tau + 1] >= d[tau];
    }

    void fillHann (float* w, int n)
    {
        if (n == 1)
        {
            w[0] = 1.0f;
            return;
        }
        for (int j = 0; j < n; ++j)
            w[j] = (float) ((1.0 - std::cos (2.0 * pi * j / (n - 1))) * 0.5);
    }

    // Magnitudes of bins 0..size/2 of a real-only forward transform, written over its start.
    void magnitudesInPlace (float* data, int size) noexcept
    {
        for (int k = 0; k <= size / 2; ++k)
            data[k] = std::hypot (data[2 * k], data[2 * k + 1]);
        std::fill (data + size / 2 + 1, data + 2 * size, 0.0f);
    }

    // Weighted mean log magnitude of the first harmonics of bin k; a harmonic joins only while
    // it stays below halfSize and limitHz, and the first one that does not ends the sum.
    float harmonicScore (const float* magnitudes, int k, int halfSize, double binHz, double limitHz) noexcept
    {
        static constexpr float weights[] = { 1.0f, 0.5f, 1.0f / 3.0f, 0.25f };
        float sum = 0.0f, weightSum = 0.0f;

        for (int h = 1; h <= 4; ++h)
        {
            const int bin = h * k;
            if (! (bin < halfSize && bin * binHz <= limitHz))
                break;
            sum += weights[h - 1] * std::log (magnitudes[bin] + 1.0e-8f);
            weightSum += weights[h - 1];
        }

        return weightSum > 0.0f ? sum / weightSum : noScore;
    }
}

//==============================================================================
TunerBiquad TunerBiquad::highPass (double fs, double frequency, double q) noexcept
{
    const double n = std::tan (pi * frequency / fs);
    const double k = 1.0 / (1.0 + n / q + n * n);
    TunerBiquad f;
    f.b0 = k;
    f.b1 = -2.0 * k;
    f.b2 = k;
    f.a1 = 2.0 * k * (n * n - 1.0);
    f.a2 = k * (1.0 - n / q + n * n);
    return f;
}

TunerBiquad TunerBiquad::lowPass (double fs, double frequency, double q) noexcept
{
    const double n = 1.0 / std::tan (pi * frequency / fs);
    const double k = 1.0 / (1.0 + n / q + n * n);
    TunerBiquad f;
    f.b0 = k;
    f.b1 = 2.0 * k;
    f.b2 = k;
    f.a1 = 2.0 * k * (1.0 - n * n);
    f.a2 = k * (1.0 - n / q + n * n);
    return f;
}

//==============================================================================
TunerNormalDimensions TunerNormalDimensions::forSampleRate (double fs) noexcept
{
    TunerNormalDimensions d;
    d.sampleRate = fs;

    d.decimation = 1;
    while (fs / (2.0 * d.decimation) >= 20000.0)
        d.decimation *= 2;

    const double r = fs / d.decimation;
    d.rate = r;
    d.cutoff = std::min (0.4 * r, 4000.0);
    d.hop = std::max (1, nearestInt (0.005333333333333333 * r));

    d.minLag = (int) std::floor (r / 2000.0);
    if (d.minLag < 3)
        d.minLag = 2;

    d.maxLag = (int) std::ceil (r / 23.0);
    d.window = nearestInt (0.08533333333333333 * r);
    d.frameLength = d.maxLag + d.window + 2;
    d.warmUp = nearestInt (0.04 * r);
    d.historyLength = d.warmUp + d.maxLag + d.window + 6;
    d.refinementLength = nearestInt (0.042666666666666665 * r);
    d.rmsLength = std::min (d.refinementLength, d.historyLength);

    d.fftOrder = 1;
    while ((1 << d.fftOrder) < d.frameLength)
        ++d.fftOrder;
    d.fftSize = 1 << d.fftOrder;

    d.holdLength = nearestInt (0.03 * r);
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
    scores.assign ((size_t) (d.fftSize / 2 + 1), noScore);
    hann.assign ((size_t) d.frameLength, 0.0f);
    fillHann (hann.data(), d.frameLength);
    prefix.assign ((size_t) (d.frameLength + 1), 0.0);
    refinement.assign ((size_t) d.historyLength, 0.0);
}

int TunerNormalEstimator::argminAround (int k) const noexcept
{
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
    const int L = dims.historyLength;
    const int N = dims.frameLength;
    const int W = dims.window;
    const int size = dims.fftSize;
    const int minLag = dims.minLag;
    const int maxLag = dims.maxLag;
    float* d = dPrime.data();

    for (int k = 0; k < N; ++k)
        frame[(size_t) k] = history[L - 1 - k];

    prefix[0] = 0.0;
    for (int k = 0; k < N; ++k)
        prefix[(size_t) k + 1] = prefix[(size_t) k] + (double) frame[(size_t) k] * frame[(size_t) k];

    if (prefix[(size_t) W] <= 1.0e-12)
        return {};

    // Correlation of the newest W samples with the whole frame, through the spectrum.
    std::fill (workA.begin(), workA.end(), 0.0f);
    std::copy (frame.begin(), frame.begin() + W, workA.begin());
    std::fill (workB.begin(), workB.end(), 0.0f);
    std::copy (frame.begin(), frame.end(), workB.begin());
    fft->forward (workA.data());
    fft->forward (workB.data());

    for (int k = 0; k <= size / 2; ++k)
    {
        const float ar = workA[(size_t) (2 * k)], ai = workA[(size_t) (2 * k + 1)];
        const float br = workB[(size_t) (2 * k)], bi = workB[(size_t) (2 * k + 1)];
        workB[(size_t) (2 * k)] = ar * br + ai * bi;
        workB[(size_t) (2 * k + 1)] = ar * bi - ai * br;
    }

    fft->inverse (workB.data());
    const float* r = workB.data();

    if (r[0] <= 0.0f)
        return {};

    // The transform's own scale cancels through sigma.
    const double sigma = prefix[(size_t) W] / r[0];
    d[0] = 1.0f;
    double running = 0.0;

    for (int tau = 1; tau <= maxLag; ++tau)
    {
        const double diff = std::max (0.0, prefix[(size_t) (W + tau)] - prefix[(size_t) tau]
                                                + prefix[(size_t) W] - 2.0 * sigma * r[tau]);
        running += diff;
        d[tau] = (float) (tau * diff / (running + 1.0e-12));
    }

    if (minLag >= maxLag - 1)
        return {};

    int tau = -1;
    bool locked = false;

    for (int t = minLag; t <= maxLag - 2; ++t)
    {
        if (d[t] < 0.15f && isLocalMinimum (d, t))
        {
            tau = t;
            break;
        }
    }

    if (tau > 0)
    {
        // Octave checks around multiples of the first dip.
        int current = tau;
        for (const int k : { tau / 3, tau / 2, 2 * tau, 3 * tau })
        {
            const int m = argminAround (k);
            if (m > 0 && d[current] > d[m] + 0.04f)
                current = m;
        }
        tau = current;
    }
    else
    {
        float globalMin = 1.0e9f;
        for (int t = minLag; t <= maxLag - 2; ++t)
            if (isLocalMinimum (d, t))
                globalMin = std::min (globalMin, d[t]);

        if (globalMin > 0.28f)
            return {};

        for (int t = minLag; t <= maxLag - 2; ++t)
        {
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
            int halfWidth = nearestInt (0.04 * expectedLag);
            if (halfWidth < 3)
                halfWidth = 2;

            const int lo = std::max (minLag, centre - halfWidth);
            const int hi = std::min (centre + halfWidth, maxLag - 1);
            int m = -1;
            for (int t = lo; t <= hi; ++t)
                if (m < 0 || d[t] < d[m])
                    m = t;

            if (m > 0 && d[m] <= 0.28f && d[tau] + 0.06f >= d[m])
            {
                tau = m;
                locked = true;
            }
        }
    }

    if (tau <= 0)
        return {};

    float qYin = std::clamp (1.0f - d[tau], 0.0f, 1.0f);
    const double f = dims.rate / tau;

    // A doubtful octave is settled by the harmonic spectrum.
    if (! locked && qYin < 0.8f && f >= 60.0 && f <= 700.0)
    {
        std::fill (workB.begin(), workB.end(), 0.0f);
        for (int k = 0; k < N; ++k)
            workB[(size_t) k] = frame[(size_t) k] * hann[(size_t) k];
        fft->forward (workB.data());
        magnitudesInPlace (workB.data(), size);
        const float* magnitudes = workB.data();

        const double binHz = dims.rate / size;
        const int maxBin = size / 2 - 1;
        const int top = std::min ((int) std::ceil (1442.0 / binHz), maxBin);

        for (int k = 2; k <= top; ++k)
            scores[(size_t) k] = harmonicScore (magnitudes, k, size / 2, binHz, dims.cutoff);

        const float s1 = spectralScorePeak (f, binHz, maxBin);
        const float sHalf = f / 2.0 >= 60.0 ? spectralScorePeak (f / 2.0, binHz, maxBin) : noScore;
        const float sDouble = 2.0 * f <= 1400.0 ? spectralScorePeak (2.0 * f, binHz, maxBin) : noScore;

        int m = -1;
        if (sHalf - s1 > 1.0f && sHalf >= sDouble)
            m = argminAround (2 * tau);
        else if (sDouble - s1 > 1.0f)
            m = argminAround (tau / 2);

        if (m > 0 && d[m] <= 0.28f)
        {
            tau = m;
            qYin = std::clamp (1.0f - d[m], 0.0f, 1.0f);
        }
    }

    return refine (history, tau, qYin);
}

TunerPitchEstimate TunerNormalEstimator::refine (const float* history, int tau, float qYin) noexcept
{
    const int L = dims.historyLength;
    const int len = std::clamp (12 * tau, dims.refinementLength, dims.window);
    const int span = tau + len + 4;
    const int G = std::min (L, dims.warmUp + span);
    const float* x = history + (L - G);
    double* y = refinement.data();

    const double f = dims.rate / tau;
    const double fc = 3.0 * f < 120.0 ? 120.0 : std::min (dims.cutoff, 3.0 * f);

    if (0.95 * dims.cutoff > fc)
    {
        // Settles over the first C samples, which the sums below leave out.
        auto first = TunerBiquad::lowPass (dims.rate, fc, 1.30656296);
        auto second = TunerBiquad::lowPass (dims.rate, fc, 0.5411961);
        for (int j = 0; j < G; ++j)
            y[j] = second.process (first.process (x[j]));
    }
    else
    {
        for (int j = 0; j < G; ++j)
            y[j] = x[j];
    }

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

    int best = 1;
    for (int i = 2; i <= 5; ++i)
        if (sums[i] < sums[best])
            best = i;

    const double lag = tau - 3 + best + parabolicOffset (sums[best - 1], sums[best], sums[best + 1], false);

    double energy = 0.0;
    {
        const double* a = y + s0;
        const double* b = y + s0 + tau - 3 + best;
        for (int j = 0; j < len; ++j)
            energy += a[j] * a[j] + b[j] * b[j];
    }

    const float qRef = energy > 1.0e-18 ? (float) std::clamp (1.0 - sums[best] / energy, 0.0, 1.0) : 0.0f;
    return { (float) (dims.rate / lag), std::min (qRef, qYin) };
}

//==============================================================================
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
    fillHann (hann.data(), frameLength);
    scores.fill (noScore);
}

TunerPitchEstimate TunerFastEstimator::estimate (const float* x) noexcept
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

    std::fill (dPrime.begin(), dPrime.end(), 0.0f);

    if (minLag >= maxLag - 1)
        return {};

    float* d = dPrime.data();
    const float* c = clipped.data();
    d[0] = 1.0f;
    double running = 0.0;

    for (int tau = 1; tau <= maxLag; ++tau)
    {
        const double sum = squaredDifference (c, c + tau, n - tau);
        running += sum;
        d[tau] = (float) ((double) ((float) tau * (float) sum) / (running + 1.0e-12));
    }

    int tau = -1;
    for (int k = minLag; k <= maxLag - 2; ++k)
    {
        if (d[k] < threshold && isLocalMinimum (d, k))
        {
            tau = k;
            break;
        }
    }

    if (tau < 0)
    {
        for (int k = minLag; k <= maxLag - 2; ++k)
            if (d[k] < 1.0f && isLocalMinimum (d, k) && (tau < 0 || d[k] < d[tau]))
                tau = k;

        if (tau < 0 || d[tau] > 0.28f)
            return {};
    }

    const int lagT = std::clamp (tau, 1, maxLag - 2);
    double lag = lagT + parabolicOffset (d[lagT - 1], d[lagT], d[lagT + 1], true);
    float current = d[lagT];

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

        const int reach = 2 + (int) std::ceil (m.centre / dipLag);
        const int lo = std::max (1, m.k - reach), hi = std::min (maxLag - 2, m.k + reach);
        int best = std::clamp ((int) std::lround (m.centre), lo, hi);
        while (best > lo && d[best - 1] < d[best])
            --best;
        while (best < hi && d[best + 1] < d[best])
            ++best;

        if (current > d[best] + 0.04f)
        {
            lag = best + parabolicOffset (d[best - 1], d[best], d[best + 1], true);
            current = d[best];
        }
    }

    if (periodLiesBeyondReach (lag))
        return {};

    float f = (float) (fs / lag);
    float q = std::clamp (1.0f - current, 0.0f, 1.0f);

    if (f >= 190.0f && f <= 430.0f)
    {
        const TunerPitchEstimate spectral = spectralEstimate();
        const bool usable = spectral.confidence > 0.32f && spectral.frequency > 0.0f;

        if (usable)
        {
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
    }

    return { f, q };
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

bool TunerFastEstimator::periodLiesBeyondReach (double lag) const noexcept
{
    // A low string whose period exceeds the searched lags leaves its 2nd or 3rd harmonic as
    // the best dip, a wrong note. The frame still overlaps itself at such lags: when the
    // signal repeats markedly better 3/2, 2 or 3 times further back, the true note lies below
    // what this mode can measure.
    constexpr int minimumOverlap = 512;
    const int at = (int) std::lround (lag);
    double here = 1.0;
    for (int t = std::max (1, at - 1); t <= at + 1; ++t)
        here = std::min (here, overlapDifference (t));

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
