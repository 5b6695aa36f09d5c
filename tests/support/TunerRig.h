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

    /** A plucked string: exact harmonics at 1/n (up to 5 kHz), all dying away with a 3 s time
        constant. boostedHarmonic (2 or 3) is raised to 12 dB above the fundamental; 0 keeps
        the plain 1/n series. */
    inline Signal harmonicPluck (double hz, double fs, int boostedHarmonic = 0, double amplitude = 0.3)
    {
        struct Partial { double frequency, amplitude, decay; };
        std::vector<Partial> partials;

        for (int n = 1; n * hz < std::min (0.45 * fs, 5000.0) && n <= 16; ++n)
        {
            const double a = n == boostedHarmonic ? 4.0 : 1.0 / n;
            partials.push_back ({ n * hz, a, 3.0 });
        }

        double sum = 0.0;
        for (const auto& p : partials)
            sum += p.amplitude;

        return [=] (long long i) {
            const double t = (double) i / fs;
            double x = 0.0;
            for (const auto& p : partials)
                x += p.amplitude * std::exp (-t / p.decay) * std::sin (twoPi * p.frequency * t);
            return (float) (amplitude * x / sum);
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
