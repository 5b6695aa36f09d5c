#include "TunerRealFft.h"

#include <cmath>

TunerRealFft::TunerRealFft (int order)
    : size (1 << std::max (order, 2)), half (size / 2), fft (std::max (order, 2) - 1),
      packed ((size_t) half), spectrum ((size_t) half), twiddle ((size_t) half)
{
    for (int k = 0; k < half; ++k)
    {
        const double angle = -2.0 * juce::MathConstants<double>::pi * k / size;
        twiddle[(size_t) k] = { (float) std::cos (angle), (float) std::sin (angle) };
    }
}

void TunerRealFft::forward (float* data) noexcept
{
    // Even samples as real parts, odd ones as imaginary parts.
    for (int m = 0; m < half; ++m)
        packed[(size_t) m] = { data[2 * m], data[2 * m + 1] };

    fft.perform (packed.data(), spectrum.data(), false);

    // Split into the spectra of the even and odd samples and join them with the twiddles, in
    // plain arithmetic (std::complex multiplication checks for infinities on every product).
    const Complex z0 = spectrum[0];
    data[0] = z0.real() + z0.imag();
    data[1] = 0.0f;
    data[2 * half] = z0.real() - z0.imag();
    data[2 * half + 1] = 0.0f;

    for (int k = 1; k < half; ++k)
    {
        const Complex a = spectrum[(size_t) k], b = spectrum[(size_t) (half - k)];
        const float evenRe = 0.5f * (a.real() + b.real()), evenIm = 0.5f * (a.imag() - b.imag());
        const float oddRe = 0.5f * (a.imag() + b.imag()), oddIm = -0.5f * (a.real() - b.real());
        const Complex w = twiddle[(size_t) k];
        data[2 * k] = evenRe + w.real() * oddRe - w.imag() * oddIm;
        data[2 * k + 1] = evenIm + w.real() * oddIm + w.imag() * oddRe;
    }
}

void TunerRealFft::inverse (float* data) noexcept
{
    for (int k = 0; k < half; ++k)
    {
        // Bin k + half of the full spectrum is the conjugate of bin half - k.
        const float aRe = data[2 * k], aIm = data[2 * k + 1];
        const float bRe = data[2 * (half - k)], bIm = -data[2 * (half - k) + 1];
        const float evenRe = 0.5f * (aRe + bRe), evenIm = 0.5f * (aIm + bIm);
        const float dRe = 0.5f * (aRe - bRe), dIm = 0.5f * (aIm - bIm);
        const Complex w = twiddle[(size_t) k];  // odd = d * conj (w)
        const float oddRe = dRe * w.real() + dIm * w.imag(), oddIm = dIm * w.real() - dRe * w.imag();
        spectrum[(size_t) k] = { evenRe - oddIm, evenIm + oddRe };
    }

    fft.perform (spectrum.data(), packed.data(), true);

    for (int m = 0; m < half; ++m)
    {
        data[2 * m] = packed[(size_t) m].real();
        data[2 * m + 1] = packed[(size_t) m].imag();
    }
}
