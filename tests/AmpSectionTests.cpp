// The amp section (preamps, tone stack, master saturator, power amp, sag, channel output) driven
// through a whole AmpChain. Cabinets, gate and pedals are off, so what comes out of processChain is
// the input stage followed by the amp section.
#include "engine/chain/AmpChain.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace
{
    constexpr double fs = 48000.0;
    // Half of the 512 samples that Rig prepares the chain for. The last block of a signal may be
    // shorter still: 600 samples run as 256, 256 and 88.
    constexpr int blockSize = 256;
    constexpr double twoPi = 6.283185307179586;

    using Signal = std::vector<float>;

    // Fields not set here keep their EngineSettings defaults, so a test that names no knob runs at
    // the default knob positions.
    EngineSettings plainSettings (bool crunch)
    {
        EngineSettings s;
        s.channelSwitch = crunch;
        s.ampHpf = false;           // the 40 Hz input path
        s.gateThresholdDb = 0.0f;   // gate off
        s.cab1On = false;
        s.cab2On = false;
        s.shortRoomMix = 0.0f;
        return s;
    }

    // With these three at 0 the drive terms in expectedOutput fall to their minimum: the CRUNCH
    // core factors k1, k2 and k3 are 1, the master curve keeps its base factor 1.22 and the power
    // amp drive d is 0. The tone tests need this to stay in the linear range.
    EngineSettings lowDriveSettings (bool crunch)
    {
        auto s = plainSettings (crunch);
        s.preampGain1 = 0.0f;
        s.preampGain2 = 0.0f;
        s.master = 0.0f;
        return s;
    }

    /** One prepared chain, processed block by block. */
    struct Rig
    {
        explicit Rig (const EngineSettings& s) : chain (std::make_unique<AmpChain>()), settings (s)
        {
            // prepare comes before the first updateSettings, and the chain is never prepared
            // again. A later set() therefore acts on a running chain, with its filter states and
            // followers intact.
            chain->prepare ({ fs, 512, 1 });
            chain->updateSettings (settings, fs);
        }

        // The settings are stored as well as passed on, because process() hands them to the chain
        // again with each block.
        void set (const EngineSettings& s)
        {
            settings = s;
            chain->updateSettings (settings, fs);
        }

        /** processChain (input stage and amp section) or processMono (the whole chain). */
        Signal run (const Signal& input, bool wholeChain = false)
        {
            // Works on a copy so that the caller can feed the same input to several rigs. The copy
            // allocates, which is why the allocation test calls process() directly.
            Signal out (input);
            process (out, wholeChain);
            return out;
        }

        void process (Signal& out, bool wholeChain)
        {
            for (size_t start = 0; start < out.size(); start += (size_t) blockSize)
            {
                const auto n = std::min ((size_t) blockSize, out.size() - start);
                float* channels[] = { out.data() + start };
                // The AudioBlock only refers to the samples, and the replacing context makes the
                // chain write its result straight back into out.
                juce::dsp::AudioBlock<float> block (channels, 1, n);
                const juce::dsp::ProcessContextReplacing<float> context (block);

                if (wholeChain)
                    chain->processMono (context, settings);
                else
                    chain->processChain (context, settings);
            }
        }

        std::unique_ptr<AmpChain> chain;
        EngineSettings settings;
    };

    // firstSample sets the position on the sample clock. Two calls, the second starting where the
    // first ended, give one unbroken sine, which the crossfade test needs at its switch point.
    Signal sine (double hz, double amplitude, int numSamples, int firstSample = 0)
    {
        Signal s ((size_t) numSamples);
        for (int i = 0; i < numSamples; ++i)
            s[(size_t) i] = (float) (amplitude * std::sin (twoPi * hz * (firstSample + i) / fs));
        return s;
    }

    /** Amplitude of the component at hz over [start, start + length), length a whole number of periods. */
    double amplitudeAt (const Signal& x, double hz, size_t start, size_t length)
    {
        // Correlates the signal with a complex exponential. Over whole periods the offset and the
        // other harmonics of hz sum to zero; with a partial period they would leak into the
        // result.
        std::complex<double> sum;
        for (size_t i = 0; i < length; ++i)
            sum += (double) x[start + i] * std::polar (1.0, -twoPi * hz * (double) i / fs);
        // A sine of amplitude A sums to a magnitude of A * length / 2, hence the factor 2 /
        // length. Taking the magnitude drops the phase, so start may fall anywhere in a period.
        return 2.0 * std::abs (sum) / (double) length;
    }

    double toDb (double gain) { return 20.0 * std::log10 (gain); }

    //==============================================================================================
    // Reference: the section's curves and filter laws, evaluated in double on one period of a
    // periodic steady state. Filters act per harmonic through their frequency response; curves act
    // per sample; the recursive followers (CRUNCH core, sag) are iterated to their steady state.

    struct Biquad
    {
        // The coefficients are not normalised: a0 may differ from 1, and at() accounts for it by
        // dividing the two whole polynomials.
        double b0, b1, b2, a0, a1, a2;

        // w is in radians per sample. The coefficients are real, so the response at 2 pi - w is
        // the conjugate of that at w; Period::filter relies on this for its upper bins.
        std::complex<double> at (double w) const
        {
            const auto z1 = std::polar (1.0, -w), z2 = std::polar (1.0, -2.0 * w);
            return (b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2);
        }
    };

    // Square root of the linear gain, since peak and the shelves apply it twice, once in the
    // numerator and once in the denominator. For 12 dB the gain is 3.98 and this gives 1.995. The
    // floor keeps the result above zero, because peak divides by it.
    double amp (double db) { return std::sqrt (std::max (1.0e-15, std::pow (10.0, db / 20.0))); }

    // At 0 dB a is 1 and numerator and denominator become equal, so the response is exactly flat.
    // The knob laws use this for a filter in its neutral position.
    Biquad peak (double f, double q, double db)
    {
        const auto w = twoPi * f / fs, a = amp (db), alpha = std::sin (w) / (2.0 * q), c = -2.0 * std::cos (w);
        return { 1 + alpha * a, c, 1 - alpha * a, 1 + alpha / a, c, 1 - alpha / a };
    }

    // The gain is a squared, the full db, at 0 Hz and 1 at half the sample rate. highShelf is the
    // mirror image, with the full gain at the top.
    Biquad lowShelf (double f, double q, double db)
    {
        const auto w = twoPi * f / fs, a = amp (db), beta = std::sqrt (a) * std::sin (w) / q, c = std::cos (w);
        return { a * ((a + 1) - (a - 1) * c + beta), 2 * a * ((a - 1) - (a + 1) * c), a * ((a + 1) - (a - 1) * c - beta),
                 (a + 1) + (a - 1) * c + beta, -2 * ((a - 1) + (a + 1) * c), (a + 1) + (a - 1) * c - beta };
    }

    Biquad highShelf (double f, double q, double db)
    {
        const auto w = twoPi * f / fs, a = amp (db), beta = std::sqrt (a) * std::sin (w) / q, c = std::cos (w);
        return { a * ((a + 1) + (a - 1) * c + beta), -2 * a * ((a - 1) + (a + 1) * c), a * ((a + 1) + (a - 1) * c - beta),
                 (a + 1) - (a - 1) * c + beta, 2 * ((a - 1) - (a + 1) * c), (a + 1) - (a - 1) * c - beta };
    }

    // The tangent maps the cutoff so that it lands on f at this sample rate. The numerator n, -2n,
    // n sums to zero at 0 Hz, so a constant offset is removed completely.
    Biquad highPass (double f, double q)
    {
        const auto k = std::tan (juce::MathConstants<double>::pi * f / fs), n = 1 / (1 + k / q + k * k);
        return { n, -2 * n, n, 1, 2 * n * (k * k - 1), n * (1 - k / q + k * k) };
    }

    // Here k is the inverse of the tangent used in highPass. The gain is exactly 1 at 0 Hz and 0
    // at half the sample rate, so f has to stay below fs / 2.
    Biquad lowPass (double f, double q)
    {
        const auto k = 1 / std::tan (juce::MathConstants<double>::pi * f / fs), n = 1 / (1 + k / q + k * k);
        return { n, 2 * n, n, 1, 2 * n * (1 - k * k), n * (1 - k / q + k * k) };
    }

    // Rational approximation of tanh. It reaches 1 at v = 3 (3 * 36 / 108) and keeps rising slowly
    // beyond that, about 1.29 at v = 9, so unlike tanh it does not limit at 1.
    double pade (double v) { return v * (27 + v * v) / (27 + 9 * v * v + 1e-6); }
    // The offset 0.085 makes the two half waves saturate differently, which adds even harmonics.
    // Subtracting the curve's value at rest brings an input of 0 back to an output of exactly 0.
    double saturator (double x, double k) { return 0.955 * (pade ((x + 0.085) * k) - pade (0.085 * k)); }
    // Same idea with tanh: b sets the asymmetry, k the steepness. The output lies between -1 -
    // tanh(k * b) and 1 - tanh(k * b); for b = -0.1 and k = 2 that is about -0.80 to 1.20.
    double biasedTanh (double x, double b, double k) { return std::tanh (k * (x + b)) - std::tanh (k * b); }
    double gainOf (double db) { return std::pow (10.0, db / 20.0); }

    // Tone laws for a knob value k.
    double cleanBassDb (double k)   { return 2.4 * k - 16; }
    // The CLEAN laws are not neutral at knob 5: bass gives -4 dB, mid -6 dB and treble -2 dB. The
    // CRUNCH laws below all give 0 dB there.
    double cleanMidDb (double k)    { return 3.2 * k - 22; }
    double cleanTrebleDb (double k) { return 2 * k - 12; }
    double crunchBassDb (double k)  { return 2 * k - 10; }
    // Cut and boost have different slopes that meet at 0 dB on knob 5: 1.5 dB per step down to
    // -7.5 dB, 3 dB per step up to +15 dB.
    double crunchMidDb (double k)   { return k > 5 ? 3 * (k - 5) : 1.5 * k - 7.5; }
    // The clamp is reached before the ends of the knob's travel, at 1 and 9: 3 * (9 - 5) = 12.
    double crunchTrebleDb (double k){ return std::clamp (3 * (k - 5), -12.0, 12.0); }
    // The centre frequency jumps at knob 5, but both branches of postMidDb give 0 dB there. The
    // filter is flat at the jump, so the response stays continuous.
    double postMidHz (double k)     { return k < 5 ? 400 : 700; }
    double postMidDb (double k)     { return k < 5 ? 4.8 * k / 5 - 4.8 : 4 * (k - 5) / 5; }
    double postTrebleDb (double k)  { return k > 5 ? 2.88 * (k - 5) / 5 : 2 * k / 5 - 2; }

    // One period of a periodic signal, altered in place by the stages in the order they are
    // called. It holds the settled wave, so no start-up transient has to be modelled.
    struct Period
    {
        // The length is rounded to whole samples, so the model has exactly the requested frequency
        // only if hz divides fs. At 1000 Hz it is 48 samples.
        explicit Period (double hz, double amplitude) : x ((size_t) std::lround (fs / hz)), f0 (hz)
        {
            for (size_t n = 0; n < x.size(); ++n)
                x[n] = amplitude * std::sin (twoPi * (double) n / (double) x.size());
        }

        // Takes the discrete Fourier transform, scales each bin by the response and transforms
        // back. For a periodic signal this is the filter's settled output at once. The direct sums
        // cost n * n steps per transform, which is acceptable for periods of this length.
        void filter (const std::function<std::complex<double> (double w)>& response)
        {
            const auto n = x.size();
            std::vector<std::complex<double>> spectrum (n);

            for (size_t k = 0; k < n; ++k)
                for (size_t i = 0; i < n; ++i)
                    spectrum[k] += x[i] * std::polar (1.0, -twoPi * (double) (k * i) / (double) n);

            // Bins above n / 2 stand for negative frequencies. The response must be conjugate
            // symmetric for the inverse transform to come out real; only then may its imaginary
            // part be dropped below.
            for (size_t k = 0; k < n; ++k)
                spectrum[k] *= response (twoPi * (double) k / (double) n);

            for (size_t i = 0; i < n; ++i)
            {
                std::complex<double> sum;
                for (size_t k = 0; k < n; ++k)
                    sum += spectrum[k] * std::polar (1.0, twoPi * (double) (k * i) / (double) n);
                x[i] = sum.real() / (double) n;
            }
        }

        void filter (const Biquad& b) { filter ([&b] (double w) { return b.at (w); }); }
        void gain (double db) { shape ([g = gainOf (db)] (double v) { return g * v; }); }

        // For curves without memory only: each sample is mapped by itself. The curve acts at fs,
        // so harmonics above half the sample rate fold back into the period.
        void shape (const std::function<double (double)>& curve)
        {
            for (auto& v : x)
                v = curve (v);
        }

        double fundamental() const
        {
            std::complex<double> sum;
            for (size_t i = 0; i < x.size(); ++i)
                sum += x[i] * std::polar (1.0, -twoPi * (double) i / (double) x.size());
            return 2.0 * std::abs (sum) / (double) x.size();
        }

        std::vector<double> x;
        double f0;
    };

    /** A periodic follower (peak mode, attack and release in ms) iterated to its steady state. */
    std::vector<double> steadyEnvelope (const std::vector<double>& x, double attackMs, double releaseMs)
    {
        // One-pole coefficients; the closer to 1, the slower. An attack of 1 ms gives exp(-0.131)
        // = 0.877, a release of 80 ms gives 0.9984.
        const auto attack = std::exp (-twoPi * 1000 / (fs * attackMs)), release = std::exp (-twoPi * 1000 / (fs * releaseMs));
        std::vector<double> envelope (x.size());
        double env = 0;

        // env carries over from one pass to the next. With 48 samples per period, 400 passes are
        // 19200 samples, over twelve time constants of the 200 ms release, the slowest one used
        // here.
        for (int period = 0; period < 400; ++period)
            for (size_t i = 0; i < x.size(); ++i)
            {
                const auto a = std::abs (x[i]);
                env = a + (a > env ? attack : release) * (env - a);
                envelope[i] = env;
            }

        return envelope;
    }

    /** One period of processChain's steady output for a sine, from the laws alone. */
    Period expectedOutput (const EngineSettings& s, double hz, double amplitude)
    {
        // The steps below must keep the chain's order. Filters could trade places among
        // themselves, but not across a curve, because a curve's effect depends on the level and
        // spectrum that reach it.
        Period p (hz, amplitude);
        const bool crunch = s.channelSwitch;
        const double gain1 = s.preampGain1, gain2 = s.preampGain2, master = s.master;

        // Input stage: trim (3 dB lower on CRUNCH) and the 40 Hz high-pass.
        p.gain (s.inputGainDb + (crunch ? -3.0 : 0.0));
        p.filter (highPass (40, 0.707));

        // Mixes the dry signal with a +12 dB shelf: m = 0 is flat, m = 1 the full shelf. At knob
        // 5, m is 0.5 and the top rises by a factor of 1 + 0.5 * (3.98 - 1) = 2.49, about 7.9 dB.
        // The lambda holds its own copy of the shelf, so it may outlive this call.
        const auto brightBlend = [] (double m) {
            const auto shelf = highShelf (2200, 0.707, 12);
            return [shelf, m] (double w) { return 1.0 + m * (shelf.at (w) - 1.0); };
        };

        if (! crunch)
        {
            p.filter (brightBlend (std::clamp (gain1 / 10, 0.0, 1.0)));
            if (s.bright)
                p.filter (highShelf (3000, 0.5, 8));
            // In dB: knob 0 gives -6, knob 5 gives +3, knob 10 gives +12.
            p.gain (gain1 * 1.8 - 6);
            p.shape ([] (double v) { return saturator (v, 0.976); });
            // On CLEAN, bass and mid sit between the two preamp curves, so they also change how
            // hard the second one is driven. Treble follows after the master curve.
            p.filter (lowShelf (150, 0.7, cleanBassDb (s.bass)));
            p.filter (peak (600, 0.5, cleanMidDb (s.mid)));
            p.gain (3.5 * gain2);
            p.shape ([] (double v) { return saturator (v, 1.464); });
            // The argument is in dB, so this raises the level by a factor of 1.122; it is not
            // unity gain.
            p.gain (1.0);
        }
        else
        {
            if (s.djent)
                p.filter (peak (320, 2, -2));
            p.filter (lowPass (10000, 0.707));

            // The core's followers run on its raw input.
            const auto raw = p.x;
            // u carries the driven path with the brightness blend. raw stays without it and feeds
            // the envelope and the bloom, and p.x is overwritten with the mix of both at the end.
            auto u = p;
            u.filter (brightBlend (std::clamp (gain1 / 10, 0.0, 1.0)));

            // Drive factors for the two tanh stages and the bloom. At knob 5 they are 1.21, 1.105
            // and 1.294.
            const auto k1 = 1 + 0.042 * gain1, k2 = 1 + 0.021 * gain1, k3 = 1 + 0.0588 * gain2;
            const auto envelope = steadyEnvelope (raw, 1, 80);
            double bloom = 0;
            std::vector<double> blooms (raw.size());

            // Smooths the saturated raw signal with one pole: the weights 0.75 and 0.25 add up to
            // 1, so slow content passes at full level. 100 passes are far more than this short
            // memory needs to settle.
            for (int period = 0; period < 100; ++period)
                for (size_t i = 0; i < raw.size(); ++i)
                    blooms[i] = bloom = 0.75 * bloom + 0.25 * std::tanh (raw[i] * k3);

            for (size_t i = 0; i < raw.size(); ++i)
            {
                // Limits the level to 0..1 before it controls the mix and the bias. At silence the
                // mix is 0.6, with b1 = 0.033 and b2 = -0.009; at full level it is 0.85, with b1 =
                // 0.081 and b2 = 0.015. Louder playing thus leans more on the driven path and
                // makes it less symmetric.
                const auto e = std::clamp (envelope[i], 0.0, 1.0);
                const auto mix = 0.25 * std::pow (e, 0.55) + 0.6;
                const auto b = std::clamp (0.08 * e + 0.01, 0.0, 0.12);
                const auto b1 = 0.6 * (b + 0.045), b2 = 0.6 * (0.5 * b - 0.02);
                const auto s1 = biasedTanh (u.x[i] * k1, b1, 1.5);
                const auto s2 = biasedTanh (s1 * k2, b2, 2.0);
                p.x[i] = mix * s2 + (1 - mix) * blooms[i];
            }

            p.filter (peak (1200, 1.2, 5));
            p.filter (highPass (s.preampHighPassHz, 0.7));
            // The upper limit keeps the cutoff below half the sample rate, where lowPass breaks
            // down. At 48 kHz, 0.45 * fs is 21600, so 18000 is the limit that counts.
            p.filter (lowPass (std::clamp ((double) s.preampLowPassHz, 10.0, std::min (18000.0, 0.45 * fs)), 0.7));
            // A gain that is linear in the knob, converted because gain() takes dB. Knob 5 gives
            // 8.35, or 18.4 dB.
            p.gain (toDb (1 + 1.47 * gain1));
            // pow with a fractional exponent yields NaN for a negative base, so the magnitude is
            // raised and the sign put back.
            p.shape ([] (double v) { return pade (std::copysign (std::pow (std::abs (v), 1.08), v)); });
            // Removes the offset that the curve before it can create from an uneven wave;
            // otherwise the symmetric tanh below would clip one half wave earlier than the other.
            p.filter (highPass (35, 1));
            p.gain (2.45 * gain2);
            p.shape ([] (double v) { return std::tanh (1.5 * v); });
        }

        p.gain (toDb (1.6));
        // Up to knob 5 the factor stays at 1.22 and Master acts through the power amp drive alone.
        // Above 5 it also steepens this curve, up to 1.22 * 3.6 = 4.39 at 10.
        p.shape ([k = 1.22 * (master > 5 ? 1 + (master - 5) * 2.6 / 5 : 1)] (double v) { return saturator (v, k); });

        if (! crunch)
        {
            p.filter (lowShelf (150, 0.7, 1.5));
            p.filter (peak (1500, 0.5, 2));
            p.filter (highShelf (2500, 0.7, cleanTrebleDb (s.treble)));
        }
        else
        {
            // On CRUNCH all three tone knobs act here, after the preamp and the master curve, and
            // so shape what drives the power amp.
            p.filter (peak (150, 0.7, crunchBassDb (s.bass)));
            p.filter (peak (750, 0.35, crunchMidDb (s.mid)));
            p.filter (peak (3500, 0.6, crunchTrebleDb (s.treble)));
        }

        // Drive from Master: 0 to 3 on CLEAN, 0 to 5 on CRUNCH. At 0 both power amp curves still
        // bend the signal, with an input factor of 1.
        const auto d = master / 10 * (crunch ? 5 : 3);

        // powerAmp6L6 selects the curve that the tests label 6973; the other branch is the one
        // they label EL84.
        if (s.powerAmp6L6)
        {
            // A blend of 55 % tanh(v) and 45 % w, scaled by 1.6. w rises to about 0.52 near v = 1
            // and then falls again, so the output peaks near 1.16 and sinks towards 0.88 when
            // driven harder. The curve is symmetric and needs no offset correction.
            p.shape ([b = 1 + 0.75 * d] (double x) {
                const auto v = b * x / 1.6 * 1.198, w = v / (1 + 0.925 * v * v);
                return 1.6 * ((std::tanh (v) - w) * 1.1 * 0.5 + w);
            });
            p.filter (lowShelf (120, 0.7, 2));
            p.filter (peak (850, 0.9, 3));
            p.filter (highShelf (4200, 0.7, -1.25));
        }
        else
        {
            p.shape ([a = 1 + d, crunch] (double v) { return crunch ? biasedTanh (a * v, -0.1, 2) : biasedTanh (a * v, 0.05, 0.9); });
        }

        if (s.sagDepth > 0.01f)
        {
            const auto depth = std::min (10.0, (double) s.sagDepth);
            // The envelope is taken from the whole period before the loop changes it: the sag
            // follows the power amp's output, not its own result.
            const auto envelope = steadyEnvelope (p.x, 10, 200);
            // At depth 5.25 the factor is 1 - 0.1 * envelope, so an envelope of 1 costs a tenth of
            // the level. At depth 10 an envelope of 0.5 would already bring it to 0, and the floor
            // holds it at 0.1.
            for (size_t i = 0; i < p.x.size(); ++i)
                p.x[i] *= std::max (0.1, 1 - 4 * envelope[i] * (depth / 10 - 0.5));
        }

        if (! crunch)
        {
            p.filter (peak (90, 0.5, 2.4 * s.depth));
            p.filter (peak (5000, 0.5, 1.8 * s.presence));
            // This extra peak comes in above Presence 5 only, reaching +5 dB at 10. Below that it
            // is at 0 dB and flat.
            p.filter (peak (1630, 0.5, s.presence > 5 ? s.presence - 5 : 0));
            p.gain (s.ampCh1OutputDb + 1.5);
        }
        else
        {
            p.filter (peak (2400, 3, -4));
            p.filter (peak (5500, 3.1, -4));
            // Second half of the Mid and Treble knobs: on CRUNCH each of them moves a filter ahead
            // of the power amp and another one behind it.
            p.filter (peak (postMidHz (s.mid), 0.6, postMidDb (s.mid)));
            p.filter (peak (3200, 0.4, postTrebleDb (s.treble)));
            p.gain (s.ampCh2OutputDb - 1.0);
        }

        p.gain (-13.0);
        return p;
    }
}

//==================================================================================================
TEST (AmpSection, SilenceGivesExactZerosOnEveryPath)
{
    // The cases cover both tubes on both channels, and sag at full gain and Master. An offset left
    // behind by one of the biased curves would show up here as a non-zero output.
    struct Case { bool crunch, tube6973, sag; float gain, master; };
    const Case cases[] = {
        { false, false, false, 5, 5 }, { false, true, false, 5, 5 },
        { true, false, false, 5, 5 },  { true, true, false, 5, 5 },
        { false, true, true, 10, 10 }, { true, false, true, 10, 10 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "crunch " << c.crunch << " 6973 " << c.tube6973 << " sag " << c.sag);

        auto s = plainSettings (c.crunch);
        s.powerAmp6L6 = c.tube6973;
        s.sagDepth = c.sag ? 5.25f : 0.0f;
        s.preampGain1 = s.preampGain2 = c.gain;
        s.master = c.master;
        // Both switches are set in every case, so each channel runs with its optional filter
        // whichever of the two it reads.
        s.bright = s.djent = true;

        Rig rig (s);
        const auto out = rig.run (Signal ((size_t) fs / 5, 0.0f), true);

        size_t nonZero = 0;
        // Comparing with != counts NaN as non-zero, while a negative zero passes as silence.
        for (auto v : out)
            nonZero += v != 0.0f ? 1 : 0;
        EXPECT_EQ (nonZero, 0u);
    }
}

TEST (AmpSection, LevelAndWaveFollowTheLaws)
{
    // A 1 kHz sine; the expectation chains the section's gains, curves and filters. Both the level
    // and the shape of the steady wave (whose harmonics carry the curves) are compared. The first
    // four rows are the default knobs at -20 dBFS; the others reach the curves at other points.
    using Setter = std::function<void (EngineSettings&)>;
    struct Case { const char* name; bool crunch; double amplitude; Setter set; };
    const auto none = [] (EngineSettings&) {};
    const Case cases[] = {
        { "EL84", false, 0.1, none },
        { "6973", false, 0.1, [] (EngineSettings& s) { s.powerAmp6L6 = true; } },
        { "EL84", true, 0.1, none },
        { "6973", true, 0.1, [] (EngineSettings& s) { s.powerAmp6L6 = true; } },
        { "sag", false, 0.1, [] (EngineSettings& s) { s.sagDepth = 5.25f; } },
        { "6973 sag", true, 0.1, [] (EngineSettings& s) { s.powerAmp6L6 = true; s.sagDepth = 5.25f; } },
        { "quiet", false, 0.01, none },
        { "low drive", true, 0.1, [] (EngineSettings& s) { s.preampGain1 = s.preampGain2 = s.master = 0; } },
        { "Gain 2, Master 7", true, 0.03, [] (EngineSettings& s) { s.preampGain1 = s.preampGain2 = 2; s.master = 7; } },
        { "all up, Bright", false, 0.05, [] (EngineSettings& s) {
              // Presence 10 also brings in the 1630 Hz peak of the CLEAN output stage, which is
              // flat at 5 and below.
              s.preampGain1 = s.preampGain2 = s.master = 10; s.bass = s.mid = s.treble = s.presence = s.depth = 10;
              s.bright = true; s.ampCh1OutputDb = -6; } },
        { "Tight, knobs 0, Master 10", true, 0.003, [] (EngineSettings& s) {
              // Knobs at 0 reach the lower branches of the CRUNCH laws, including the treble
              // clamp: 3 * (0 - 5) = -15 is held at -12 dB.
              s.preampGain1 = 1; s.preampGain2 = 3; s.master = 10; s.bass = s.mid = s.treble = 0; s.djent = true;
              s.preampHighPassHz = 300; s.preampLowPassHz = 2500; s.ampCh2OutputDb = 6; } },
    };
    constexpr double hz = 1000.0;
    // 24000 samples to settle, then 4800 to measure. Both are whole multiples of the 48-sample
    // period, which the phase comparison below depends on.
    const auto settle = (size_t) (0.5 * fs), window = (size_t) (0.1 * fs);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.crunch ? "CRUNCH " : "CLEAN ") << c.name << ", input "
                                         << toDb (c.amplitude) << " dBFS");

        auto s = plainSettings (c.crunch);
        c.set (s);
        Rig rig (s);

        const auto out = rig.run (sine (hz, c.amplitude, (int) (settle + window)));
        const auto expected = expectedOutput (s, hz, c.amplitude);
        const auto measuredDb = toDb (amplitudeAt (out, hz, settle, window));
        const auto expectedDb = toDb (expected.fundamental());

        std::printf ("  %-6s %-26s input %4.0f dBFS: output %7.2f dBFS, laws %7.2f dBFS\n", c.crunch ? "CRUNCH" : "CLEAN",
                     c.name, toDb (c.amplitude), measuredDb, expectedDb);
        EXPECT_NEAR (measuredDb, expectedDb, 0.5);

        // The window starts on a period boundary, in phase with the model's period.
        const auto period = expected.x.size();
        double error = 0.0, power = 0.0;
        for (size_t i = 0; i < window; ++i)
        {
            // Compares sample by sample, so phase counts too. A delay of a single sample would
            // shift the 1 kHz sine by 2 pi / 48 and cause an error of about 0.13, far over the
            // limit.
            const auto e = expected.x[i % period];
            error += std::pow ((double) out[settle + i] - e, 2.0);
            power += e * e;
        }
        // Error relative to the model's own RMS, so quiet and loud rows are held to the same 0.2
        // %. This is tighter than the 0.5 dB level check, which mainly gives a readable figure.
        EXPECT_LT (std::sqrt (error / power), 0.002) << "wave shape differs from the laws";
    }
}

TEST (AmpSection, ToneStackFollowsTheKnobLaws)
{
    // Low drive keeps every curve in its linear range; each setting is compared with the same
    // channel at all knobs 5, so only the tone filters' share of the response remains. The laws
    // give the ratio of the filter responses at the two knob values.
    using Setter = std::function<void (EngineSettings&)>;
    using Law = std::function<double (double w)>;

    // The filters are captured by value because the returned law outlives the call that built
    // them.
    const auto ratio = [] (const Biquad& a, const Biquad& b) {
        return [a, b] (double w) { return toDb (std::abs (a.at (w)) / std::abs (b.at (w))); };
    };
    // Filters in series multiply their gains, so their dB values add.
    const auto sum = [] (Law a, Law b) { return [a, b] (double w) { return a (w) + b (w); }; };
    const auto flat = [] (double) { return 0.0; };

    // The divisor is the filter at knob 5, not a flat one, because the CLEAN laws are off 0 dB
    // there. For the CRUNCH filters the reference gain is simply 0.
    const auto cleanBass = [&] (double k) { return ratio (lowShelf (150, 0.7, cleanBassDb (k)), lowShelf (150, 0.7, cleanBassDb (5))); };
    const auto cleanMid = [&] (double k) { return ratio (peak (600, 0.5, cleanMidDb (k)), peak (600, 0.5, cleanMidDb (5))); };
    const auto cleanTreble = [&] (double k) { return ratio (highShelf (2500, 0.7, cleanTrebleDb (k)), highShelf (2500, 0.7, cleanTrebleDb (5))); };
    const auto depth = [&] (double k) { return ratio (peak (90, 0.5, 2.4 * k), peak (90, 0.5, 12)); };
    const auto presence = [&] (double k) {
        return sum (ratio (peak (5000, 0.5, 1.8 * k), peak (5000, 0.5, 9)), ratio (peak (1630, 0.5, k > 5 ? k - 5 : 0), peak (1630, 0.5, 0)));
    };
    const auto crunchBass = [&] (double k) { return ratio (peak (150, 0.7, crunchBassDb (k)), peak (150, 0.7, 0)); };
    // One knob, two filters. At 0 the first cuts 7.5 dB at 750 Hz and the second 4.8 dB at 400 Hz;
    // in the reference both are at 0 dB, so the 700 Hz used there has no effect.
    const auto crunchMid = [&] (double k) {
        return sum (ratio (peak (750, 0.35, crunchMidDb (k)), peak (750, 0.35, 0)),
                    ratio (peak (postMidHz (k), 0.6, postMidDb (k)), peak (700, 0.6, 0)));
    };
    const auto crunchTreble = [&] (double k) {
        return sum (ratio (peak (3500, 0.6, crunchTrebleDb (k)), peak (3500, 0.6, 0)),
                    ratio (peak (3200, 0.4, postTrebleDb (k)), peak (3200, 0.4, 0)));
    };

    struct Case { const char* name; bool crunch; Setter set; Law law; };
    const Case cases[] = {
        { "CLEAN Bass 0", false, [] (EngineSettings& s) { s.bass = 0; }, cleanBass (0) },
        { "CLEAN Bass 10", false, [] (EngineSettings& s) { s.bass = 10; }, cleanBass (10) },
        { "CLEAN Mid 0", false, [] (EngineSettings& s) { s.mid = 0; }, cleanMid (0) },
        { "CLEAN Mid 10", false, [] (EngineSettings& s) { s.mid = 10; }, cleanMid (10) },
        { "CLEAN Treble 0", false, [] (EngineSettings& s) { s.treble = 0; }, cleanTreble (0) },
        { "CLEAN Treble 10", false, [] (EngineSettings& s) { s.treble = 10; }, cleanTreble (10) },
        { "CLEAN Presence 0", false, [] (EngineSettings& s) { s.presence = 0; }, presence (0) },
        { "CLEAN Presence 10", false, [] (EngineSettings& s) { s.presence = 10; }, presence (10) },
        { "CLEAN Depth 0", false, [] (EngineSettings& s) { s.depth = 0; }, depth (0) },
        { "CLEAN Depth 10", false, [] (EngineSettings& s) { s.depth = 10; }, depth (10) },
        { "CRUNCH Bass 0", true, [] (EngineSettings& s) { s.bass = 0; }, crunchBass (0) },
        { "CRUNCH Bass 10", true, [] (EngineSettings& s) { s.bass = 10; }, crunchBass (10) },
        { "CRUNCH Mid 0", true, [] (EngineSettings& s) { s.mid = 0; }, crunchMid (0) },
        { "CRUNCH Mid 2.5", true, [] (EngineSettings& s) { s.mid = 2.5f; }, crunchMid (2.5) },
        { "CRUNCH Mid 10", true, [] (EngineSettings& s) { s.mid = 10; }, crunchMid (10) },
        { "CRUNCH Treble 0", true, [] (EngineSettings& s) { s.treble = 0; }, crunchTreble (0) },
        { "CRUNCH Treble 10", true, [] (EngineSettings& s) { s.treble = 10; }, crunchTreble (10) },
        // Selected for the channel but read by no stage of it.
        { "CRUNCH Presence, Depth, Bright", true, [] (EngineSettings& s) { s.presence = 10; s.depth = 0; s.bright = true; }, flat },
        { "CLEAN Tight", false, [] (EngineSettings& s) { s.djent = true; }, flat },
    };
    // Each divides 48000 evenly, from 500 samples per period at 96 Hz to 10 at 4800 Hz, so the
    // measuring windows can hold whole periods.
    const double frequencies[] = { 96, 150, 400, 750, 1600, 3000, 4800 };
    constexpr double amplitude = 0.001;

    // Plays the tones one after another through a single rig. The settling time before each window
    // lets the filters forget the previous tone.
    const auto response = [&] (const EngineSettings& s) {
        Rig rig (s);
        std::vector<double> levels;
        int t = 0;

        for (const auto hz : frequencies)
        {
            const auto period = (int) std::lround (fs / hz);
            // The smallest whole number of periods above 960 samples: 2 * 500 = 1000 at 96 Hz, 97
            // * 10 = 970 at 4800 Hz.
            const auto settle = (int) (0.15 * fs), window = period * (960 / period + 1);
            const auto out = rig.run (sine (hz, amplitude, settle + window, t));
            t += settle + window;
            levels.push_back (amplitudeAt (out, hz, (size_t) settle, (size_t) window));
        }
        return levels;
    };

    // Index 0 is CLEAN, index 1 CRUNCH, as the lookup below expects. Dividing by these levels
    // cancels the gains and fixed filters that a case does not touch.
    const std::vector<double> reference[] = { response (lowDriveSettings (false)), response (lowDriveSettings (true)) };

    for (const auto& c : cases)
    {
        auto s = lowDriveSettings (c.crunch);
        c.set (s);
        const auto levels = response (s);

        for (size_t i = 0; i < std::size (frequencies); ++i)
        {
            SCOPED_TRACE (testing::Message() << c.name << " at " << frequencies[i] << " Hz");
            const auto measured = toDb (levels[i] / reference[c.crunch ? 1 : 0][i]);
            EXPECT_NEAR (measured, c.law (twoPi * frequencies[i] / fs), 0.15);
        }
    }
}

TEST (AmpSection, CrunchMasterAddsHarmonicsAndStaysBounded)
{
    constexpr double hz = 500.0;
    const auto settle = (size_t) (0.3 * fs), window = (size_t) (0.1 * fs);

    // Root sum of squares of harmonics 2 to 10 over the fundamental. The highest is at 5 kHz, well
    // below half the sample rate.
    const auto harmonicRatio = [&] (const Signal& out) {
        double harmonics = 0.0;
        for (int h = 2; h <= 10; ++h)
            harmonics += std::pow (amplitudeAt (out, hz * h, settle, window), 2.0);
        return std::sqrt (harmonics) / amplitudeAt (out, hz, settle, window);
    };

    // Below any possible ratio, so the first Master value passes; each later one must exceed its
    // predecessor by 5 %.
    double previous = -1.0;

    for (const float master : { 0.0f, 5.0f, 10.0f })
    {
        SCOPED_TRACE (testing::Message() << "Master " << master);
        auto s = plainSettings (true);
        s.master = master;
        s.preampGain1 = s.preampGain2 = 0.0f;   // at default gains the preamp alone nearly squares the wave
        Rig rig (s);

        const auto ratio = harmonicRatio (rig.run (sine (hz, 0.1, (int) (settle + window))));
        std::printf ("  CRUNCH Master %.0f: harmonics/fundamental %.3f\n", (double) master, ratio);
        EXPECT_GT (ratio, previous * 1.05);
        previous = ratio;
    }

    // The tube curves bound the signal (|EL84| < 1.2, |6973| < 1.3); what follows only filters and
    // attenuates by about -14 dB. So even a very hot input stays well inside +-1.
    for (const bool tube6973 : { false, true })
        for (const double inputAmplitude : { 1.0, 8.0 })
        {
            SCOPED_TRACE (testing::Message() << "6973 " << tube6973 << " input " << inputAmplitude);
            auto s = plainSettings (true);
            s.master = s.preampGain1 = s.preampGain2 = 10.0f;
            s.bass = s.mid = s.treble = 10.0f;
            s.sagDepth = 5.25f;
            s.powerAmp6L6 = tube6973;
            Rig rig (s);

            // No settling time is skipped, so the bound also covers the onset, before the sag
            // follower has built up.
            const auto out = rig.run (sine (80.0, inputAmplitude, (int) (0.3 * fs)));
            float peakOut = 0.0f;
            for (auto v : out)
            {
                // Must come before the maximum: std::max (peakOut, NaN) returns peakOut and would
                // hide the NaN.
                ASSERT_TRUE (std::isfinite (v));
                peakOut = std::max (peakOut, std::abs (v));
            }
            EXPECT_LT (peakOut, 1.0f);
            // Without a lower bound, a silent chain would pass the test.
            EXPECT_GT (peakOut, 0.05f);
        }
}

TEST (AmpSection, SwitchesCrossfadeWithoutAStep)
{
    // A steady sine through the whole chain. Next to the switched chain run two chains that keep the
    // old and the new setting: during a crossfade every sample-to-sample move of the output stays
    // close to the larger move of the two steady outputs, while a hard switch would add the full
    // difference between them at once.
    struct Case { const char* name; bool crunch; double hz; std::function<void (EngineSettings&)> change; };
    const Case cases[] = {
        { "CLEAN EL84 to 6973", false, 110, [] (EngineSettings& s) { s.powerAmp6L6 = true; } },
        { "CRUNCH 6973 to EL84", true, 110, [] (EngineSettings& s) { s.powerAmp6L6 = false; } },
        { "CLEAN sag on", false, 110, [] (EngineSettings& s) { s.sagDepth = 5.25f; } },
        { "CRUNCH sag off", true, 110, [] (EngineSettings& s) { s.sagDepth = 0.0f; } },
        { "CLEAN Bright on", false, 1500, [] (EngineSettings& s) { s.bright = true; } },
        { "CRUNCH Tight on", true, 330, [] (EngineSettings& s) { s.djent = true; } },
        { "amp tab bypassed", false, 110, [] (EngineSettings& s) { s.bypassAmp = true; } },
    };

    constexpr double amplitude = 0.3;
    const auto earliest = (int) (0.3 * fs);
    const auto total = earliest + (int) (0.4 * fs);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        auto before = lowDriveSettings (c.crunch);
        before.master = 7.0f;
        // CLEAN starts with EL84 and no sag, CRUNCH with 6973 and sag, so that each tube and sag
        // case below really changes something.
        before.powerAmp6L6 = c.crunch;
        before.sagDepth = c.crunch ? 5.25f : 0.0f;
        auto after = before;
        c.change (after);

        Rig old (before), next (after);
        const auto y1 = old.run (sine (c.hz, amplitude, total), true);
        const auto y2 = next.run (sine (c.hz, amplitude, total), true);

        // Switch where the two steady outputs differ most, so that a hard switch would show there.
        float difference = 0.0f;
        size_t h = 0;
        // Searches 480 samples, which is more than one period even at 110 Hz (436 samples), so the
        // largest difference of the cycle is found.
        for (auto i = (size_t) earliest; i < (size_t) earliest + 480; ++i)
            if (std::abs (y2[i] - y1[i]) > difference)
            {
                difference = std::abs (y2[i] - y1[i]);
                h = i;
            }

        Rig switched (before);
        auto out = switched.run (sine (c.hz, amplitude, (int) h), true);
        switched.set (after);
        // Continues the sine at sample h, so the input has no seam and a step in the output can
        // only come from the change of settings.
        const auto tail = switched.run (sine (c.hz, amplitude, total - (int) h, (int) h), true);
        out.insert (out.end(), tail.begin(), tail.end());

        // Switches ahead of a curve do not blend the outputs linearly, hence the margin.
        const auto allowance = 0.05f * difference;
        const auto fadeEnd = h + (size_t) (0.03 * fs);

        float worstExcess = -1.0f;
        for (size_t i = h; i < fadeEnd; ++i)
        {
            // The first pass compares the first sample after the switch with the last one before
            // it, exactly where a hard switch would jump.
            const auto steady = std::max (std::abs (y1[i] - y1[i - 1]), std::abs (y2[i] - y2[i - 1]));
            worstExcess = std::max (worstExcess, std::abs (out[i] - out[i - 1]) - steady);
        }
        EXPECT_LT (worstExcess, allowance);

        // The fade ends within its ramp; afterwards the switched chain plays as the new setting.
        float remaining = 0.0f;
        // Begins 9600 samples after the switch and leaves over 9000 to compare. The comparison
        // with y2 is sample by sample, so the phase must match as well.
        for (size_t i = h + (size_t) (0.2 * fs); i < out.size(); ++i)
            remaining = std::max (remaining, std::abs (out[i] - y2[i]));
        EXPECT_LT (remaining, allowance);
    }
}

TEST (AmpSection, NonFiniteInputIsForgotten)
{
    // NaN and infinity in the input must not stay in any follower or filter state: afterwards the
    // chain plays at the level of a chain that never saw them. (The two differ in their rounding
    // noise only, which the low filters keep alive at about -70 dB.)
    for (const bool crunch : { false, true })
    {
        SCOPED_TRACE (crunch ? "CRUNCH" : "CLEAN");

        auto s = plainSettings (crunch);
        // Switches the sag on so that its follower is exposed to the bad samples too; the two
        // channels between them cover both power amp curves.
        s.sagDepth = 5.25f;
        s.powerAmp6L6 = crunch;
        Rig poisoned (s), reference (s);

        auto input = sine (220.0, 0.1, (int) fs);
        const auto expected = reference.run (input);
        // The three values land in different blocks (samples 1000, 2000 and 3000 at 256 per
        // block), so the chain has to recover from each of them separately.
        input[1000] = std::numeric_limits<float>::quiet_NaN();
        input[2000] = std::numeric_limits<float>::infinity();
        input[3000] = -std::numeric_limits<float>::infinity();
        const auto out = poisoned.run (input);

        double power = 0.0, referencePower = 0.0, difference = 0.0;
        // Measuring starts at sample 24000, some 21000 samples after the last bad value, which
        // gives the followers time to return to their normal level.
        for (size_t i = (size_t) (0.5 * fs); i < out.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (out[i])) << "at sample " << i;
            power += (double) out[i] * out[i];
            referencePower += (double) expected[i] * expected[i];
            difference += std::pow ((double) out[i] - expected[i], 2.0);
        }
        EXPECT_NEAR (10.0 * std::log10 (power / referencePower), 0.0, 0.01);
        // Matching power alone could hide a different wave, so the difference signal is bounded as
        // well, at 50 dB below the reference.
        EXPECT_LT (10.0 * std::log10 (difference / referencePower), -50.0);
    }
}

TEST (AmpSection, NothingAllocatesWhileSettingsMove)
{
    auto s = plainSettings (false);
    Rig rig (s);
    const auto input = sine (220.0, 0.3, blockSize * 8);
    rig.run (input, true);

    // Allocated before the probe exists. The assignment in the loop copies the same number of
    // samples and reuses this storage.
    auto block = input;
    vyxtest::RealtimeProbe counter;

    for (int step = 0; step < 12; ++step)
    {
        // The switches change with different periods (4, 2 and 3 steps), so channel, tube and sag
        // changes meet in varying combinations, often within one step.
        s.channelSwitch = step % 4 >= 2;
        s.powerAmp6L6 = step % 2 == 1;
        s.sagDepth = step % 3 == 0 ? 5.25f : 0.0f;
        s.bright = s.djent = step % 2 == 0;
        s.bass = s.mid = s.treble = s.presence = s.depth = (float) (step % 11);
        // 3 and 7 share no factor with 11, so over the first eleven steps Master and the gains
        // each visit all values from 0 to 10, in different orders.
        s.master = (float) ((step * 3) % 11);
        s.preampGain1 = s.preampGain2 = (float) ((step * 7) % 11);
        s.preampHighPassHz = 60.0f + (float) step;
        s.preampLowPassHz = 4000.0f + 100.0f * (float) step;
        // On for a single step, so both the way into the bypass and the way out of it are covered.
        s.bypassAmp = step == 7;
        // Inside the counted stretch on purpose: applying new settings must be as free of
        // allocations as processing.
        rig.set (s);
        block = input;
        rig.process (block, true);
    }

    EXPECT_EQ (counter.count(), 0);
}
