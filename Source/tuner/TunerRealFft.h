#pragma once

#include <juce_dsp/juce_dsp.h>

#include <complex>
#include <vector>

/** Real-input transforms of size 2^order computed through a complex transform of half that
    size, in the layout of juce::dsp::FFT's real-only transforms: interleaved re/im of bins
    0..size/2. The framework's portable transform runs real input through a full-size complex
    transform, twice the work. */
class TunerRealFft
{
public:
    explicit TunerRealFft (int order);

    int getSize() const noexcept { return size; }

    /** data: size real samples in, bins 0..size/2 out (2 * size floats of room). Unscaled. */
    void forward (float* data) noexcept;

    /** data: bins 0..size/2 in, size real samples out, scaled by 1/size as the framework's
        inverse is. */
    void inverse (float* data) noexcept;

private:
    using Complex = std::complex<float>;

    int size, half;
    juce::dsp::FFT fft;
    std::vector<Complex> packed, spectrum, twiddle;
};
