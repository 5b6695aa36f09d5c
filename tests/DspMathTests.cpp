#include <gtest/gtest.h>

#include "engine/DspHelpers.h"
#include "engine/chain/WaveshaperCurves.h"
#include "support/HostHarness.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <random>

namespace
{
    float floatFromBits (std::uint32_t bits)
    {
        float x;
        std::memcpy (&x, &bits, sizeof x);
        return x;
    }

    double dbfs (double v) { return v > 0.0 ? 20.0 * std::log10 (v) : -std::numeric_limits<double>::infinity(); }
}

// The worst errors against tanh in double, over every float (checked once exhaustively): absolute
// 2.987e-8 (at x = 0.8669), relative 5.961e-8 (at x = 0.1257), i.e. within about half a unit in the last
// place. This walks every 257th float of either sign, from 0 through the largest finite value.
TEST (FastTanh, MatchesTanhInDoubleOverTheWholeFloatRange)
{
    double worstAbsolute = 0.0, worstRelative = 0.0;
    float whereAbsolute = 0.0f, whereRelative = 0.0f;

    for (std::uint32_t bits = 0; bits < 0x7f800000u; bits += 257u)
    {
        const auto magnitude = floatFromBits (bits);

        for (const auto x : { magnitude, -magnitude })
        {
            const auto y = vyxdsp::fastTanh (x);
            const auto reference = std::tanh ((double) x);
            const auto absolute = std::abs ((double) y - reference);
            const auto relative = reference != 0.0 ? absolute / std::abs (reference) : absolute;

            if (absolute > worstAbsolute) { worstAbsolute = absolute; whereAbsolute = x; }
            if (relative > worstRelative) { worstRelative = relative; whereRelative = x; }
            ASSERT_LE (std::abs (y), 1.0f) << "at " << x;
        }
    }

    std::cout << "fastTanh: worst absolute error " << worstAbsolute << " at " << whereAbsolute
              << ", worst relative " << worstRelative << " at " << whereRelative << std::endl;
    EXPECT_LE (worstAbsolute, 3.0e-8);
    EXPECT_LE (worstRelative, 6.0e-8);
}

TEST (FastTanh, EdgesBehaveAsTheLibraryTanh)
{
    const auto inf = std::numeric_limits<float>::infinity();
    const float cases[] = { 0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::min(),
                            1.0e-30f, 9.1f, -9.2f, 20.0f, 88.8f, -1.0e10f, std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::lowest(), inf, -inf };

    for (const auto x : cases)
    {
        const auto expected = std::tanh (x);
        const auto y = vyxdsp::fastTanh (x);
        EXPECT_EQ (y, expected) << "at " << x;
        EXPECT_EQ (std::signbit (y), std::signbit (expected)) << "at " << x;
    }

    EXPECT_TRUE (std::isnan (vyxdsp::fastTanh (std::numeric_limits<float>::quiet_NaN())));
    EXPECT_TRUE (std::isnan (vyxdsp::fastTanh (-std::numeric_limits<float>::quiet_NaN())));
}

// The chain's tanh curves, fed a guitar-like signal and noise at the drives the chain gives them:
// against the library's tanhf (what they computed before) and against tanh in double, they stay
// far below -120 dBFS.
TEST (FastTanh, ChainCurvesStayFarBelowMinus120dBOfTheLibraryTanh)
{
    using Curve = std::function<float (float)>;
    using Reference = std::function<double (double)>;
    namespace curves = vyxdsp::WaveshaperCurves;

    struct Row { const char* name; Curve after; Curve before; Reference exact; };
    const Row rows[] = {
        { "tanhDrive2", tanhDrive2, [] (float x) { return std::tanh (2.0f * x); }, [] (double x) { return std::tanh (2.0 * x); } },
        { "tanhDrive15", tanhDrive15, [] (float x) { return std::tanh (1.5f * x); }, [] (double x) { return std::tanh (1.5 * x); } },
        { "tanhBiased", tanhBiased, [] (float x) { return std::tanh (0.9f * (x + 0.05f)) - std::tanh (0.9f * 0.05f); },
          [] (double x) { return std::tanh (0.9 * (x + 0.05)) - std::tanh (0.9 * 0.05); } },
        { "power amp, crunch", [] (float x) { return curves::biasedTanh (x, -0.1f, 2.0f); },
          [] (float x) { return std::tanh (2.0f * (x - 0.1f)) - std::tanh (2.0f * -0.1f); },
          [] (double x) { return std::tanh (2.0 * (x - 0.1)) - std::tanh (-0.2); } },
        { "snap output", [] (float x) { return vyxdsp::fastTanh (1.8f * x); }, [] (float x) { return std::tanh (1.8f * x); },
          [] (double x) { return std::tanh (1.8 * x); } },
    };

    constexpr int numSamples = 48000;
    const auto guitar = vyxhost::makeGuitarInput (48000.0, numSamples, 1);
    std::vector<float> noise ((size_t) numSamples);
    std::mt19937 rng (36);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    for (auto& v : noise)
        v = uniform (rng);

    double worst = 0.0;

    for (const auto& row : rows)
    {
        for (const float drive : { 1.0f, 4.0f, 30.0f })
        {
            for (const auto* signal : { guitar.getReadPointer (0), static_cast<const float*> (noise.data()) })
            {
                double againstBefore = 0.0, againstExact = 0.0;

                for (int i = 0; i < numSamples; ++i)
                {
                    const auto x = drive * signal[i];
                    const auto y = row.after (x);
                    againstBefore = std::max (againstBefore, std::abs ((double) y - (double) row.before (x)));
                    againstExact = std::max (againstExact, std::abs ((double) y - row.exact ((double) x)));
                }

                EXPECT_LT (dbfs (againstBefore), -130.0) << row.name << " at drive " << drive;
                EXPECT_LT (dbfs (againstExact), -130.0) << row.name << " at drive " << drive;
                worst = std::max (worst, againstBefore);
            }
        }
    }

    std::cout << "chain curves: largest difference to tanhf " << dbfs (worst) << " dBFS" << std::endl;
}
