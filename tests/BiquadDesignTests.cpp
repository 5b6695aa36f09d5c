/*
 * Checks biquad designs mainly through the frequency response their coefficients produce. A table
 * pairs settings with the linear gain expected at three frequencies; design builds the
 * coefficients in the chosen precision, magnitude evaluates them in double, and checkResponses
 * compares the two. The remaining tests compare coefficients with closed forms at a quarter of the
 * sample rate, and cover deep cuts, a zero or denormal a0, and two ways of normalising.
 */
#include <gtest/gtest.h>

#include "engine/BiquadDesign.h"

#include <cmath>
#include <complex>

namespace
{
    namespace biquad = vyxdsp::biquad;

    enum class Kind { lowPass, highPass, peak, lowShelf, highShelf, bandPass };

    struct Point { double hz, gain; };   // linear magnitude expected there

    // gainDb shapes the peak and the shelves, form the low-pass and high-pass. Expected gains are
    // linear: 6 dB is 10^(6/20) = 10^0.3, about 1.995, and half of 9 dB is 10^(4.5/20) = 10^0.225.
    struct Case
    {
        const char* name;
        Kind kind;
        biquad::QForm form;
        double fs, frequency, q, gainDb;
        std::array<Point, 3> points;
    };

    const double rootHalf = std::sqrt (0.5);

    const Case cases[] = {
        { "low-pass: unity at DC, Q at the corner", Kind::lowPass, biquad::QForm::multiplyByInverse,
          48000.0, 1000.0, 0.707, 0.0, { { { 0.0, 1.0 }, { 1000.0, 0.707 }, { 24000.0, 0.0 } } } },
        { "high-pass: zero at DC, Q at the corner", Kind::highPass, biquad::QForm::divideByQ,
          44100.0, 100.0, 0.5411961, 0.0, { { { 0.0, 0.0 }, { 100.0, 0.5411961 }, { 22050.0, 1.0 } } } },
        { "peak: its gain at the centre, flat at the ends", Kind::peak, biquad::QForm::divideByQ,
          48000.0, 1000.0, 2.0, 6.0, { { { 0.0, 1.0 }, { 1000.0, std::pow (10.0, 0.3) }, { 24000.0, 1.0 } } } },
        { "low shelf: its gain at DC, half of it at the corner", Kind::lowShelf, biquad::QForm::divideByQ,
          96000.0, 200.0, 0.707, 9.0, { { { 0.0, std::pow (10.0, 0.45) }, { 200.0, std::pow (10.0, 0.225) }, { 48000.0, 1.0 } } } },
        { "high shelf cut: its gain at Nyquist, half of it at the corner", Kind::highShelf, biquad::QForm::divideByQ,
          44100.0, 5000.0, 0.7, -6.0, { { { 0.0, 1.0 }, { 5000.0, std::pow (10.0, -0.15) }, { 22050.0, std::pow (10.0, -0.3) } } } },
        { "band-pass: unity at the centre, zero at both ends", Kind::bandPass, biquad::QForm::divideByQ,
          48000.0, 120.0, 0.5, 0.0, { { { 0.0, 0.0 }, { 120.0, 1.0 }, { 24000.0, 0.0 } } } },
    };

    // Casts the settings to T before designing, so the float run exercises single-precision design
    // arithmetic and not a rounded double result.
    template <typename T>
    biquad::Design<T> design (const Case& c)
    {
        const auto fs = (T) c.fs, f = (T) c.frequency, q = (T) c.q;
        const auto w = biquad::angle (biquad::omega (f, fs));
        const auto a = biquad::amplitude ((T) c.gainDb);

        switch (c.kind)
        {
            case Kind::lowPass:   return biquad::lowPass (fs, f, q, c.form);
            case Kind::highPass:  return biquad::highPass (fs, f, q, c.form);
            case Kind::peak:      return biquad::peak (w, q, a);
            case Kind::lowShelf:  return biquad::lowShelf (w, q, a);
            case Kind::highShelf: return biquad::highShelf (w, q, a);
            case Kind::bandPass:  return biquad::bandPass (w, q);
        }
        return {};
    }

    // Needs no normalised coefficients: a0 is part of the denominator, so a common scale cancels.
    // Summing in double leaves the coefficients as the main source of error.
    template <typename T>
    double magnitude (const biquad::Design<T>& d, double hz, double fs)
    {
        // z is the one-sample delay, e^(-jw). At DC it is 1; at half the rate it is -1, so the
        // numerator becomes b0 - b1 + b2.
        const auto z = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * hz / fs);
        const auto num = (double) d.b0 + (double) d.b1 * z + (double) d.b2 * z * z;
        const auto den = (double) d.a0 + (double) d.a1 * z + (double) d.a2 * z * z;
        return std::abs (num / den);
    }

    template <typename T>
    void checkResponses (double tolerance)
    {
        for (const auto& c : cases)
        {
            const auto d = design<T> (c);
            // The margin is absolute up to a gain of 1, so a target of 0 can be tested, and
            // relative above it: 1.0e-9 becomes 2.0e-9 at a gain of 2.
            for (const auto& p : c.points)
                EXPECT_NEAR (magnitude (d, p.hz, c.fs), p.gain, tolerance * std::max (1.0, p.gain))
                    << c.name << " at " << p.hz << " Hz, " << sizeof (T) * 8 << "-bit";
        }
    }
}

TEST (BiquadDesign, ResponsesMatchTheirDefinitionsInBothPrecisions)
{
    checkResponses<double> (1.0e-9);
    checkResponses<float> (2.0e-3);
}

TEST (BiquadDesign, BilinearSectionsAtAQuarterOfTheRateHaveClosedForms)
{
    // tan (pi / 4) = 1, so with Q = 1/sqrt 2: b0 = 1 / (2 + sqrt 2), a1 = 0, a2 = (2 - sqrt 2) / (2 + sqrt 2).
    const double b0 = 1.0 / (2.0 + std::sqrt (2.0));
    // Numerically b0 is about 0.2929 and a2 about 0.1716. The high-pass shares both and differs in
    // the sign of b1.
    const double a2 = (2.0 - std::sqrt (2.0)) / (2.0 + std::sqrt (2.0));

    for (auto form : { biquad::QForm::divideByQ, biquad::QForm::multiplyByInverse })
    {
        const auto hp = biquad::highPass (48000.0, 12000.0, rootHalf, form);
        const auto lp = biquad::lowPass (48000.0, 12000.0, rootHalf, form);
        const auto lpFloat = biquad::lowPass (48000.0f, 12000.0f, (float) rootHalf, form);

        for (const auto& [got, want] : { std::pair { hp.b0, b0 }, { hp.b1, -2.0 * b0 }, { hp.b2, b0 }, { hp.a0, 1.0 },
                                         { hp.a1, 0.0 }, { hp.a2, a2 }, { lp.b0, b0 }, { lp.b1, 2.0 * b0 }, { lp.a2, a2 },
                                         { (double) lpFloat.b0, b0 }, { (double) lpFloat.a2, a2 } })
            EXPECT_NEAR (got, want, 1.0e-7);
    }
}

TEST (BiquadDesign, FullCutStaysFiniteAndDegenerateSectionsNormaliseToSilence)
{
    // gainFactor is exactly 0 at -100 dB, while amplitude at -150 dB is still about 3.2e-8, which
    // leaves a nonzero divisor.
    EXPECT_EQ (biquad::gainFactor (-100.0f), 0.0f);
    EXPECT_NEAR (biquad::gainFactor (20.0), 10.0, 1.0e-12);
    EXPECT_FLOAT_EQ (biquad::amplitude (-150.0f), std::sqrt (1.0e-15f));

    const auto cut = biquad::peak (biquad::angle (biquad::omega (1000.0f, 48000.0f)), 1.0f, biquad::amplitude (-150.0f));
    for (auto v : biquad::normalise (cut))
        EXPECT_TRUE (std::isfinite (v));

    // The reciprocal of the smallest denormal float, about 7e44, overflows to infinity, so that a0
    // has to give zeros just as a0 = 0 does.
    for (float a0 : { 0.0f, std::numeric_limits<float>::denorm_min() })
        for (auto v : biquad::normalise (biquad::Design<float> { 1.0f, 2.0f, 1.0f, a0, 0.5f, 0.25f }))
            EXPECT_EQ (v, 0.0f) << a0;

    // The two normalisations differ by rounding only.
    const auto peak = biquad::peak (biquad::angle (biquad::omega (120.0f, 44100.0f)), 0.5f, 0.3f);
    const auto byReciprocal = biquad::normalise (peak);
    const auto byDivision = biquad::normaliseByDivision (peak);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR (byReciprocal[i], byDivision[i], 1.0e-6f * std::max (1.0f, std::abs (byDivision[i])));
}
