#pragma once

// A tuner engine with its ring and result, fed synchronously, and the test tones it is fed with.
#include "tuner/TunerEngine.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace tunertest
{
    constexpr double twoPi = 6.283185307179586;

    inline double noteHz (int midi, double cents = 0.0, double reference = 440.0)
    {
        return reference * std::pow (2.0, (midi - 69) / 12.0 + cents / 1200.0);
    }

    inline double centsOf (double f, int midi, double reference)
    {
        return 1200.0 * std::log2 (f / noteHz (midi, 0.0, reference));
    }

    using Signal = std::function<float (long long)>;

    /** One engine with its ring and result, fed synchronously in small blocks. */
    struct Rig
    {
        Rig (double fs, bool fast, float reference = 440.0f)
            : sampleRate (fs), ring (TunerSampleRing::capacityForSampleRate (fs)), engine (ring, result)
        {
            engine.prepare (fs);
            engine.setFastMode (fast);
            engine.setReferencePitch (reference);
        }

        /** Feeds numSamples of gen(n) (n counts from the start of the rig) and calls
            onReading after every publication with the sample count fed so far. */
        void feed (int numSamples, const Signal& gen,
                   const std::function<void (const TunerReading&, long long)>& onReading = {})
        {
            constexpr int block = 64;
            float buffer[block];

            for (int done = 0; done < numSamples;)
            {
                const int n = std::min (block, numSamples - done);
                for (int i = 0; i < n; ++i)
                    buffer[i] = gen (position + i);
                ring.push (buffer, n);
                position += n;
                done += n;

                if (engine.processPendingSamples() > 0)
                {
                    last = result.read();
                    if (onReading)
                        onReading (last, position);
                }
            }
        }

        int seconds (double s) const { return (int) std::lround (s * sampleRate); }

        double sampleRate;
        TunerSampleRing ring;
        TunerResult result;
        TunerEngine engine;
        TunerReading last;
        long long position = 0;
    };

    inline Signal sine (double hz, double fs, double amplitude = 0.3)
    {
        return [=] (long long n) { return (float) (amplitude * std::sin (twoPi * hz * (double) n / fs)); };
    }

    /** A plucked string: exact harmonics at 1/n (up to 5 kHz), all dying away with the time
        constant decay (seconds; 0 holds them steady). boostedHarmonic (2 or 3) is raised to
        12 dB above the fundamental; 0 keeps the plain 1/n series. */
    inline Signal harmonicPluck (double hz, double fs, int boostedHarmonic = 0, double amplitude = 0.3,
                                 double decay = 3.0)
    {
        struct Partial { double frequency, amplitude; };
        std::vector<Partial> partials;

        for (int n = 1; n * hz < std::min (0.45 * fs, 5000.0) && n <= 16; ++n)
            partials.push_back ({ n * hz, n == boostedHarmonic ? 4.0 : 1.0 / n });

        double sum = 0.0;
        for (const auto& p : partials)
            sum += p.amplitude;

        return [=] (long long i) {
            const double t = (double) i / fs;
            const double envelope = decay > 0.0 ? std::exp (-t / decay) : 1.0;
            double x = 0.0;
            for (const auto& p : partials)
                x += p.amplitude * std::sin (twoPi * p.frequency * t);
            return (float) (amplitude * envelope * x / sum);
        };
    }

    /** RMS of the first second of a signal. */
    inline double rmsOf (const Signal& s, double fs)
    {
        double sum = 0.0;
        const auto n = (long long) fs;
        for (long long i = 0; i < n; ++i)
            sum += (double) s (i) * s (i);
        return std::sqrt (sum / (double) n);
    }

    /** White noise of the given RMS from the first sample, and the signal from onset on.
        The noise is a function of the sample index alone, so any sample can be asked for. */
    inline Signal afterNoise (Signal s, long long onset, double noiseRms)
    {
        const double halfWidth = std::sqrt (3.0) * noiseRms;  // uniform noise of that RMS
        return [=] (long long i) {
            auto z = (unsigned long long) i + 0x9E3779B97F4A7C15ull;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            z ^= z >> 31;
            const double u = (double) (z >> 11) * (1.0 / 9007199254740992.0);
            return (float) (halfWidth * (2.0 * u - 1.0)) + (i >= onset ? s (i - onset) : 0.0f);
        };
    }

    /** A sine that holds hz until bendStart, rises by cents linearly over bendSeconds and holds there. */
    inline Signal bentSine (double hz, double fs, double cents, double bendStart, double bendSeconds,
                            double amplitude = 0.3)
    {
        // The phase is integrated in closed form so any sample can be asked for on its own.
        const double k = cents / 1200.0 / bendSeconds;  // octaves per second during the bend
        const double ln2 = std::log (2.0);
        return [=] (long long n) {
            const double t = (double) n / fs;
            double phase;
            if (t <= bendStart)
                phase = hz * t;
            else if (t <= bendStart + bendSeconds)
                phase = hz * bendStart + hz * (std::exp2 (k * (t - bendStart)) - 1.0) / (k * ln2);
            else
                phase = hz * bendStart + hz * (std::exp2 (k * bendSeconds) - 1.0) / (k * ln2)
                      + hz * std::exp2 (cents / 1200.0) * (t - bendStart - bendSeconds);
            return (float) (amplitude * std::sin (twoPi * phase));
        };
    }
}
