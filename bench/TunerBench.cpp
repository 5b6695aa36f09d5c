// Tuner accuracy, response time and cost on steady sines, per analysis mode and device rate.
//
// Each run plays every tone of the table (E1 to E6, in tune and detuned by 3, 10 and 30 cents
// either way) from silence for one second through a fresh engine, fed in 64-sample blocks on
// the calling thread. Counters:
//   median_cents / worst_cents   |shown cents - true cents| at the end of each tone
//   note_ms_median / _worst      audio time from the onset to the first reading of the note
//   settle_ms_median / _worst    audio time from the onset to the first reading that stays on
//                                the note within +-1 cent for the next 100 ms
//   cpu_per_audio_s              thread CPU seconds spent in the engine per second of audio
//   missed                       tones that never showed their note; the notes are listed on
//                                stderr (fast mode cannot see below fs/1024, so E1 everywhere
//                                and E2 at 96 kHz)
//
// tunerCost: the engine's cost while the tuner is shown, on ten seconds of plucked strings
// (E2 to E4, re-plucked every 0.6 s), generated before the clock runs:
//   cpu_per_audio_s              thread CPU seconds spent in the engine per second of audio

#include "tuner/TunerEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace
{
    constexpr double twoPi = 6.283185307179586;

    double threadCpuSeconds()
    {
        timespec ts {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
    }

    double median (std::vector<double> v)
    {
        if (v.empty())
            return 0.0;
        std::sort (v.begin(), v.end());
        return v[v.size() / 2];
    }

    double worst (const std::vector<double>& v)
    {
        return v.empty() ? 0.0 : *std::max_element (v.begin(), v.end());
    }

    struct ToneResult
    {
        bool seen = false;
        double errorCents = 0.0;
        double noteMs = -1.0;
        double settleMs = -1.0;
        double cpuSeconds = 0.0;
    };

    ToneResult playTone (double fs, bool fast, int midi, double detune, double seconds)
    {
        const double hz = 440.0 * std::pow (2.0, (midi - 69) / 12.0 + detune / 1200.0);
        const double trueCents = detune;

        TunerSampleRing ring (TunerSampleRing::capacityForSampleRate (fs));
        TunerResult result;
        TunerEngine engine (ring, result);
        engine.prepare (fs);
        engine.setFastMode (fast);
        engine.setReferencePitch (440.0f);

        ToneResult out;
        constexpr int block = 64;
        float buffer[block];
        const long long total = (long long) (seconds * fs);
        const long long holdSamples = (long long) (0.1 * fs);
        long long goodSince = -1;
        TunerReading last;

        for (long long pos = 0; pos < total; pos += block)
        {
            for (int i = 0; i < block; ++i)
                buffer[i] = (float) (0.3 * std::sin (twoPi * hz * (double) (pos + i) / fs));
            ring.push (buffer, block);

            const double before = threadCpuSeconds();
            const int hops = engine.processPendingSamples();
            out.cpuSeconds += threadCpuSeconds() - before;

            if (hops == 0)
                continue;

            last = result.read();
            const long long now = pos + block;
            const bool onNote = last.hasNote && last.midiNote == midi;

            if (onNote && out.noteMs < 0.0)
                out.noteMs = 1000.0 * (double) now / fs;

            if (onNote && std::abs (last.cents - trueCents) <= 1.0)
            {
                if (goodSince < 0)
                    goodSince = now;
                if (out.settleMs < 0.0 && now - goodSince >= holdSamples)
                    out.settleMs = 1000.0 * (double) goodSince / fs;
            }
            else
            {
                goodSince = -1;
            }
        }

        out.seen = last.hasNote && last.midiNote == midi;
        out.errorCents = std::abs (last.cents - trueCents);
        return out;
    }

    void sineTable (benchmark::State& state)
    {
        const bool fast = state.range (0) != 0;
        const double fs = (double) state.range (1);
        const int notes[] = { 28, 40, 45, 50, 55, 59, 64, 76, 88 };
        const char* names[] = { "E1", "E2", "A2", "D3", "G3", "B3", "E4", "E5", "E6" };
        const double detunes[] = { 0.0, 3.0, -3.0, 10.0, -10.0, 30.0, -30.0 };
        constexpr double toneSeconds = 1.0;

        std::vector<double> errors, noteMs, settleMs;
        double cpu = 0.0, audio = 0.0;
        int missed = 0, unsettled = 0;
        std::string missedNotes;

        for (auto _ : state)
        {
            errors.clear();
            noteMs.clear();
            settleMs.clear();
            cpu = audio = 0.0;
            missed = unsettled = 0;
            missedNotes.clear();

            for (size_t i = 0; i < std::size (notes); ++i)
            {
                int missedHere = 0;
                for (const double detune : detunes)
                {
                    const auto r = playTone (fs, fast, notes[i], detune, toneSeconds);
                    cpu += r.cpuSeconds;
                    audio += toneSeconds;

                    if (! r.seen)
                    {
                        ++missed;
                        ++missedHere;
                        continue;
                    }

                    errors.push_back (r.errorCents);
                    noteMs.push_back (r.noteMs);
                    if (r.settleMs >= 0.0)
                        settleMs.push_back (r.settleMs);
                    else
                        ++unsettled;
                }
                if (missedHere > 0)
                    missedNotes += std::string (" ") + names[i] + "(" + std::to_string (missedHere) + "/7)";
            }
        }

        state.counters["median_cents"] = median (errors);
        state.counters["worst_cents"] = worst (errors);
        state.counters["note_ms_median"] = median (noteMs);
        state.counters["note_ms_worst"] = worst (noteMs);
        state.counters["settle_ms_median"] = median (settleMs);
        state.counters["settle_ms_worst"] = worst (settleMs);
        state.counters["unsettled"] = unsettled;
        state.counters["cpu_per_audio_s"] = audio > 0.0 ? cpu / audio : 0.0;
        state.counters["missed"] = missed;

        if (missed > 0)
            std::fprintf (stderr, "tuner %s mode at %.0f Hz never showed:%s\n", fast ? "fast" : "normal", fs,
                          missedNotes.c_str());
    }

    void tunerCost (benchmark::State& state)
    {
        const bool fast = state.range (0) != 0;
        const double fs = (double) state.range (1);
        constexpr double seconds = 10.0;
        constexpr int block = 128;

        // Harmonics at 1/n, each pluck dying away over about a second.
        const double notes[] = { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63 };
        std::vector<float> input ((size_t) (seconds * fs));
        const size_t pluckEvery = (size_t) (0.6 * fs);
        for (size_t i = 0; i < input.size(); ++i)
        {
            const double hz = notes[(i / pluckEvery) % std::size (notes)];
            const double t = (double) (i % pluckEvery) / fs;
            double x = 0.0;
            for (int n = 1; n <= 8; ++n)
                x += std::sin (twoPi * n * hz * t) / n;
            input[i] = (float) (0.2 * std::exp (-t) * x);
        }

        double cpu = 0.0, audio = 0.0;
        for (auto _ : state)
        {
            TunerSampleRing ring (TunerSampleRing::capacityForSampleRate (fs));
            TunerResult result;
            TunerEngine engine (ring, result);
            engine.prepare (fs);
            engine.setFastMode (fast);

            const double before = threadCpuSeconds();
            for (size_t pos = 0; pos + block <= input.size(); pos += block)
            {
                ring.push (input.data() + pos, block);
                engine.processPendingSamples();
            }
            cpu += threadCpuSeconds() - before;
            audio += seconds;
        }

        state.counters["cpu_per_audio_s"] = audio > 0.0 ? cpu / audio : 0.0;
    }
}

BENCHMARK (tunerCost)
    ->ArgNames ({ "fast", "fs" })
    ->ArgsProduct ({ { 0, 1 }, { 44100, 48000, 96000 } })
    ->Iterations (3)
    ->Unit (benchmark::kSecond);

BENCHMARK (sineTable)
    ->ArgNames ({ "fast", "fs" })
    ->ArgsProduct ({ { 0, 1 }, { 44100, 48000, 96000 } })
    ->Iterations (1)
    ->Unit (benchmark::kSecond);
