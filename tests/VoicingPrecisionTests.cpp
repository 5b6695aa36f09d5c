#include <gtest/gtest.h>

#include "engine/BiquadCascade.h"
#include "engine/chain/FilterDesigns.h"

#include <array>
#include <cmath>
#include <iostream>
#include <limits>
#include <random>
#include <vector>

// The rounding noise the amp's output voicing cascade adds below 200 Hz, against the same
// coefficients run in long double: in double state as the chain runs it, and in float state as it
// ran before. The low sections (a 105 Hz peak with Q 2, a 25 Hz high-pass) have poles close to
// z = 1, where a transposed direct form II amplifies the rounding of its states the most.
namespace
{
    constexpr double fs = 48000.0;
    constexpr int length = 96000;
    constexpr int settle = 24000;

    using Coefficients = vyxdsp::biquad::Coefficients;

    // The output voicing as the chain designs it (channel 1: the fourth peak at +3 dB).
    std::vector<Coefficients> voicingCascade()
    {
        namespace fd = vyxdsp::FilterDesigns;
        const BiquadDesign designs[] = {
            fd::peak (fs, 105.0f, 2.0f, 6.0f),
            fd::peak (fs, 625.0f, 1.1f, 1.0f),
            fd::peak (fs, 1500.0f, 0.707f, 2.5f),
            fd::peak (fs, 2150.0f, 0.5f, 3.0f),
            fd::peak (fs, 4440.0f, 4.0f, -2.0f),
            fd::highShelf (fs, 9000.0f, 0.7f, 10.0f),
            fd::highPass (fs, 25.0f, 0.707f),
            fd::lowPass (fs, 17000.0f, 0.707f),
        };

        std::vector<Coefficients> out;
        for (const auto& d : designs)
            out.push_back (fd::normalise (d));
        return out;
    }

    // Transposed direct form II in the given state type, the float coefficients widened exactly.
    template <typename T>
    std::vector<T> runIn (const std::vector<Coefficients>& cascade, const std::vector<float>& x)
    {
        std::vector<T> y (x.begin(), x.end());
        for (const auto& c : cascade)
        {
            T s1 = 0, s2 = 0;
            for (auto& v : y)
            {
                const T in = v;
                const T out = in * (T) c[0] + s1;
                s1 = in * (T) c[1] - out * (T) c[3] + s2;
                s2 = in * (T) c[2] - out * (T) c[4];
                v = out;
            }
        }
        return y;
    }

    template <typename State>
    std::array<vyxdsp::ChainBiquadT<State>, 8> chainFilters (const std::vector<Coefficients>& cascade)
    {
        std::array<vyxdsp::ChainBiquadT<State>, 8> filters;
        for (size_t k = 0; k < 8; ++k)
            filters[k].c = cascade[k];
        return filters;
    }

    // The chain's own path, block by block with the chain's state snapping.
    template <typename State>
    std::vector<float> runChain (const std::vector<Coefficients>& cascade, const std::vector<float>& x, int block = 128)
    {
        auto filters = chainFilters<State> (cascade);
        auto y = x;
        for (int start = 0; start < (int) y.size(); start += block)
            vyxdsp::FilterDesigns::processCascade (filters, y.data() + start, std::min (block, (int) y.size() - start));
        return y;
    }

    // RMS and peak of the error below 200 Hz (a fourth-order Butterworth low-pass in long double),
    // after the filters have settled.
    struct Noise { double rmsDb, peakDb; };

    Noise lowBandError (const std::vector<long double>& reference, const std::vector<long double>& test)
    {
        std::vector<long double> e (reference.size());
        for (size_t i = 0; i < e.size(); ++i)
            e[i] = test[i] - reference[i];

        for (const long double q : { 0.5411961L, 1.3065630L })
        {
            const long double w0 = 2.0L * 3.14159265358979323846L * 200.0L / (long double) fs;
            const long double alpha = std::sin (w0) / (2.0L * q), cw = std::cos (w0), a0 = 1.0L + alpha;
            const long double b0 = (1.0L - cw) / 2.0L / a0, b1 = (1.0L - cw) / a0, b2 = b0;
            const long double a1 = -2.0L * cw / a0, a2 = (1.0L - alpha) / a0;
            long double s1 = 0, s2 = 0;
            for (auto& v : e)
            {
                const auto in = v, out = in * b0 + s1;
                s1 = in * b1 - out * a1 + s2;
                s2 = in * b2 - out * a2;
                v = out;
            }
        }

        long double sum = 0, peak = 0;
        for (size_t i = settle; i < e.size(); ++i)
        {
            sum += e[i] * e[i];
            peak = std::max (peak, std::abs (e[i]));
        }
        const auto db = [] (long double v) { return v > 0 ? 20.0 * std::log10 ((double) v) : -400.0; };
        return { db (std::sqrt (sum / (long double) (e.size() - settle))), db (peak) };
    }

    template <typename T>
    std::vector<long double> widen (const std::vector<T>& v) { return { v.begin(), v.end() }; }

    // Plucked strings on the low strings of a guitar, peaks near full scale, as the power amp
    // hands them to the voicing.
    std::vector<float> guitarLike()
    {
        std::vector<float> x ((size_t) length, 0.0f);
        const double notes[] = { 82.41, 110.0, 146.83, 98.0, 196.0, 123.47 };
        for (int n = 0; n < 6; ++n)
        {
            const int start = n * length / 6;
            for (int i = start; i < length; ++i)
            {
                const double t = (i - start) / fs;
                double v = 0.0;
                for (int h = 1; h <= 8; ++h)
                    v += std::sin (2.0 * 3.14159265358979 * notes[n] * h * t) / h * std::exp (-t * (1.5 + h));
                x[(size_t) i] += (float) (0.3 * v);
            }
        }
        return x;
    }

    std::vector<float> noise()
    {
        std::mt19937 rng (36);
        std::uniform_real_distribution<float> d (-0.5f, 0.5f);
        std::vector<float> x ((size_t) length);
        for (auto& v : x)
            v = d (rng);
        return x;
    }
}

TEST (VoicingPrecision, DoubleStateMatchesLongDoubleWhereFloatStateAddsLowNoise)
{
    const auto cascade = voicingCascade();

    for (const auto& [name, x] : { std::pair { "guitar-like", guitarLike() }, std::pair { "noise", noise() } })
    {
        const auto reference = runIn<long double> (cascade, x);
        const auto inFloat = lowBandError (reference, widen (runChain<float> (cascade, x)));

        for (const int block : { 16, 128 })
        {
            const auto inDouble = lowBandError (reference, widen (runChain<double> (cascade, x, block)));
            std::cout << name << ", block " << block << ": error below 200 Hz, double state rms " << inDouble.rmsDb
                      << " dBFS peak " << inDouble.peakDb << "; float state rms " << inFloat.rmsDb
                      << " peak " << inFloat.peakDb << std::endl;

            // What is left is the rounding of the output to float (about -167 dBFS here); float state
            // gave peaks of -66 dBFS on this noise.
            EXPECT_LT (inDouble.peakDb, -120.0) << name;
        }

        // Each section alone in float: the two low ones carry the noise.
        for (size_t k = 0; k < cascade.size(); ++k)
        {
            const std::vector<Coefficients> one { cascade[k] };
            const auto f = lowBandError (runIn<long double> (one, x), widen (runIn<float> (one, x)));
            std::cout << "  section " << k << " alone in float: rms " << f.rmsDb << " peak " << f.peakDb << std::endl;
        }
    }
}

// The stereo pair shares registers between the channels; each channel must come out exactly as the
// one-channel cascade gives it, the left and right designs differing.
TEST (VoicingPrecision, DoublePairIsBitIdenticalToOneChannel)
{
    const auto leftDesign = voicingCascade();
    auto rightDesign = leftDesign;
    rightDesign[3] = vyxdsp::FilterDesigns::normalise (vyxdsp::FilterDesigns::peak (fs, 2150.0f, 0.5f, 4.0f));

    const auto l = guitarLike(), r = noise();
    auto left = chainFilters<double> (leftDesign), right = chainFilters<double> (rightDesign);
    auto pl = l, pr = r;

    for (int start = 0, block = 1; start < length; start += block, block = block % 97 + 13)
    {
        const auto n = std::min (block, length - start);
        vyxdsp::FilterDesigns::processCascadePair (left, right, pl.data() + start, pr.data() + start, n);
    }

    const auto oneLeft = runChain<double> (leftDesign, l, 1 << 30), oneRight = runChain<double> (rightDesign, r, 1 << 30);
    for (int i = 0; i < length; ++i)
    {
        ASSERT_EQ (pl[(size_t) i], oneLeft[(size_t) i]) << "left at " << i;
        ASSERT_EQ (pr[(size_t) i], oneRight[(size_t) i]) << "right at " << i;
    }
}
