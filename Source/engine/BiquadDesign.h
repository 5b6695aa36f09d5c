#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

/** Second-order filter designs shared by the chain, the post-cabinet stages and the tuner, in
    the sample type each caller designs in (float or double). Each form keeps one operation order,
    so a caller gets exactly the values its own formula gave; callers that rounded a step
    differently say so through a parameter rather than a copy of the formula. Real-time safe. */
namespace vyxdsp::biquad
{
    /** b0, b1, b2, a0, a1, a2; not normalised unless a design says so. Defaults pass through. */
    template <typename T>
    struct Design
    {
        T b0 = T (1), b1 = T (0), b2 = T (0), a0 = T (1), a1 = T (0), a2 = T (0);
    };

    /** cos w0 and sin w0 of a design's centre frequency, for callers that keep them. */
    template <typename T>
    struct Angle
    {
        T cosW = T (1), sinW = T (0);
    };

    /** How a design forms k / Q: the two round differently, and each filter keeps its own. */
    enum class QForm
    {
        divideByQ,          // k / Q
        multiplyByInverse   // k * (1 / Q)
    };

    template <typename T>
    inline constexpr T pi = juce::MathConstants<T>::pi;

    /** w0 = 2 pi f / fs. */
    template <typename T>
    T omega (T frequency, T sampleRate) noexcept
    {
        return T (2) * pi<T> * frequency / sampleRate;
    }

    template <typename T>
    Angle<T> angle (T w0) noexcept
    {
        return { std::cos (w0), std::sin (w0) };
    }

    /** tan (pi f / fs): the bilinear transform's prewarped corner. */
    template <typename T>
    T prewarp (T frequency, T sampleRate) noexcept
    {
        return std::tan (pi<T> * frequency / sampleRate);
    }

    /** 10^(dB / 20); -100 dB or less is 0. */
    template <typename T>
    T gainFactor (T gainDb) noexcept
    {
        return gainDb > T (-100) ? std::pow (T (10), gainDb / T (20)) : T (0);
    }

    /** A of the peaking and shelving forms: the square root of the gain factor, at least
        sqrt (1e-15) so that a full cut keeps the designs finite. */
    template <typename T>
    T amplitude (T gainDb) noexcept
    {
        return std::sqrt (std::max (T (1.0e-15), gainFactor (gainDb)));
    }

    /** Peaking section (A at the centre squared is the gain); alpha = sin w0 / (2 Q). */
    template <typename T>
    Design<T> peak (Angle<T> w, T q, T a) noexcept
    {
        const T alpha = w.sinW / (T (2) * q);
        const T c = T (-2) * w.cosW;
        return { T (1) + alpha * a, c, T (1) - alpha * a, T (1) + alpha / a, c, T (1) - alpha / a };
    }

    template <typename T>
    Design<T> lowShelf (Angle<T> w, T q, T a) noexcept
    {
        const T beta = std::sqrt (a) * w.sinW / q;
        const T c = w.cosW;
        return { a * ((a + T (1)) - (a - T (1)) * c + beta),
                 T (2) * a * ((a - T (1)) - (a + T (1)) * c),
                 a * ((a + T (1)) - (a - T (1)) * c - beta),
                 (a + T (1)) + (a - T (1)) * c + beta,
                 T (-2) * ((a - T (1)) + (a + T (1)) * c),
                 (a + T (1)) + (a - T (1)) * c - beta };
    }

    template <typename T>
    Design<T> highShelf (Angle<T> w, T q, T a) noexcept
    {
        const T beta = std::sqrt (a) * w.sinW / q;
        const T c = w.cosW;
        return { a * ((a + T (1)) + (a - T (1)) * c + beta),
                 T (-2) * a * ((a - T (1)) + (a + T (1)) * c),
                 a * ((a + T (1)) + (a - T (1)) * c - beta),
                 (a + T (1)) - (a - T (1)) * c + beta,
                 T (2) * ((a - T (1)) - (a + T (1)) * c),
                 (a + T (1)) - (a - T (1)) * c - beta };
    }

    /** Band-pass with 0 dB at the centre; alpha = sin w0 / (2 Q). */
    template <typename T>
    Design<T> bandPass (Angle<T> w, T q) noexcept
    {
        const T alpha = w.sinW / (T (2) * q);
        return { alpha, T (0), -alpha, T (1) + alpha, T (-2) * w.cosW, T (1) - alpha };
    }

    namespace detail
    {
        template <typename T>
        T kOverQ (T k, T q, QForm form) noexcept
        {
            if (form == QForm::divideByQ)
                return k / q;

            const T invQ = T (1) / q;
            return k * invQ;
        }
    }

    /** Bilinear-transform high-pass, already normalised (a0 = 1). */
    template <typename T>
    Design<T> highPass (T sampleRate, T frequency, T q, QForm form) noexcept
    {
        const T k = prewarp (frequency, sampleRate);
        const T kq = detail::kOverQ (k, q, form);
        const T n = T (1) / (T (1) + kq + k * k);
        return { n, T (-2) * n, n, T (1), T (2) * n * (k * k - T (1)), n * (T (1) - kq + k * k) };
    }

    /** Bilinear-transform low-pass, already normalised (a0 = 1). */
    template <typename T>
    Design<T> lowPass (T sampleRate, T frequency, T q, QForm form) noexcept
    {
        const T k = T (1) / prewarp (frequency, sampleRate);
        const T kq = detail::kOverQ (k, q, form);
        const T n = T (1) / (T (1) + kq + k * k);
        return { n, T (2) * n, n, T (1), T (2) * n * (T (1) - k * k), n * (T (1) - kq + k * k) };
    }

    /** b0/a0, b1/a0, b2/a0, a1/a0, a2/a0, by one reciprocal of a0. An a0 that is zero or
        subnormal gives all zeros. */
    template <typename T>
    std::array<T, 5> normalise (const Design<T>& d) noexcept
    {
        const T inv = std::abs (d.a0) < std::numeric_limits<T>::min() ? T (0) : T (1) / d.a0;
        return { d.b0 * inv, d.b1 * inv, d.b2 * inv, d.a1 * inv, d.a2 * inv };
    }

    /** The same by dividing each value by a0, which rounds differently from normalise(). */
    template <typename T>
    std::array<T, 5> normaliseByDivision (const Design<T>& d) noexcept
    {
        return { d.b0 / d.a0, d.b1 / d.a0, d.b2 / d.a0, d.a1 / d.a0, d.a2 / d.a0 };
    }

    /** A design made in one precision, rounded value by value to another. */
    template <typename To, typename From>
    Design<To> rounded (const Design<From>& d) noexcept
    {
        return { static_cast<To> (d.b0), static_cast<To> (d.b1), static_cast<To> (d.b2),
                 static_cast<To> (d.a0), static_cast<To> (d.a1), static_cast<To> (d.a2) };
    }
}
