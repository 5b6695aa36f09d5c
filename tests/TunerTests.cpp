// CTest: threaded
#include "support/TestSupport.h"
#include "support/TunerRig.h"
#include "tuner/TunerEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <thread>
#include <vector>

using namespace tunertest;

//==============================================================================
// Sample ring

TEST (TunerSampleRing, HoldsAboutHalfASecondAndAnEmptyOneDropsEverything)
{
    // The capacity is 0.45 s of the device rate: 0.45 * 44100 = 19845 and 0.45 * 48000 = 21600.
    // Free space on a new ring is one less, because a full ring must stay distinguishable from an
    // empty one.
    EXPECT_EQ (TunerSampleRing::capacityForSampleRate (44100.0), 19845);
    TunerSampleRing ring (TunerSampleRing::capacityForSampleRate (48000.0));
    EXPECT_EQ (ring.capacity, 21600);
    EXPECT_EQ ((int) ring.samples.size(), 21600);
    EXPECT_EQ (ring.getFreeSpace(), 21599);

    TunerSampleRing empty (0);
    float in[4] {}, out[4] {};
    // With no slots at all the push accepts nothing and counts all four samples as dropped, but as
    // one overflow event: events count calls, not samples.
    EXPECT_EQ (empty.push (in, 4), 0);
    EXPECT_EQ (empty.pop (out, 4), 0);
    EXPECT_EQ (empty.droppedSamples.load(), 4);
    EXPECT_EQ (empty.overflowEvents.load(), 1);
}

TEST (TunerSampleRing, WrapsAroundInOrderAndCountsWhatDoesNotFit)
{
    // Eight slots hold at most seven samples. The input runs 1, 2, 3 and so on, so a lost or
    // reordered sample shows up by its value.
    TunerSampleRing ring (8);
    float in[16], out[16];
    for (int i = 0; i < 16; ++i)
        in[i] = (float) i + 1.0f;

    // Move the indices near the end so the next writes and reads wrap.
    EXPECT_EQ (ring.push (in, 5), 5);
    // Asking for 16 returns the five that are ready; a short pop is normal and leaves both indices
    // at 5.
    EXPECT_EQ (ring.pop (out, 16), 5);
    EXPECT_EQ (ring.readIndex.load(), 5);

    // Six samples from index 5 fill slots 5, 6, 7, 0, 1 and 2, which leaves the write index at 3.
    EXPECT_EQ (ring.push (in, 6), 6);
    EXPECT_EQ (ring.writeIndex.load(), 3);
    EXPECT_EQ (ring.getNumReady(), 6);
    EXPECT_EQ (ring.getFreeSpace(), 1);
    EXPECT_EQ (ring.droppedSamples.load(), 0);

    // One slot stays free: of four samples only one fits.
    EXPECT_EQ (ring.push (in + 6, 4), 1);
    EXPECT_EQ (ring.droppedSamples.load(), 3);
    EXPECT_EQ (ring.overflowEvents.load(), 1);

    // The ring is full now, so nothing is taken: the drop count goes from 3 to 5 and this call
    // adds a second event.
    EXPECT_EQ (ring.push (in, 2), 0);
    EXPECT_EQ (ring.droppedSamples.load(), 5);
    EXPECT_EQ (ring.overflowEvents.load(), 2);

    // The seven are the six of the wrapped push plus in[6], the one sample that fitted, so they
    // match the first seven inputs without a gap.
    ASSERT_EQ (ring.pop (out, 16), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (out[i], in[i]);
    EXPECT_EQ (ring.getNumReady(), 0);

    // Gain scales on the way in, also across the wrap.
    EXPECT_EQ (ring.push (in, 7, 0.5f), 7);
    ASSERT_EQ (ring.pop (out, 16), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (out[i], in[i] * 0.5f);

    ring.push (in, 3);
    ring.discardReady();
    EXPECT_EQ (ring.getNumReady(), 0);
    ring.resetOverflowCounters();
    EXPECT_EQ (ring.droppedSamples.load(), 0);
    EXPECT_EQ (ring.overflowEvents.load(), 0);
}

TEST (TunerSampleRing, ProducerDoesNotAllocate)
{
    // Nothing is popped, so 20 pushes of 256 meet every case of the producer: three fit whole, the
    // fourth fits 231 of its samples into the 999 usable slots, and the rest are dropped entirely.
    TunerSampleRing ring (1000);
    float in[256] {};
    // Created after the ring and the input, so that their own setup stays outside what it counts.
    vyxtest::RealtimeProbe counter;
    for (int i = 0; i < 20; ++i)
        ring.push (in, 256, 0.7f);
    EXPECT_EQ (counter.count(), 0);
}

TEST (TunerSampleRing, ConcurrentProducerAndConsumerKeepOrder)
{
    // 100 usable slots against blocks of 37: a third block without a pop in between fits only in
    // part, and the wrap point shifts from block to block.
    TunerSampleRing ring (101);
    // Sample values are their own running numbers. Up to 200000 a float holds every integer
    // exactly, so the strict order test below has no rounding to worry about.
    constexpr int total = 200000;
    std::atomic<bool> done { false };

    std::thread producer ([&] {
        float block[37];
        for (int next = 0; next < total;)
        {
            const int n = std::min (37, total - next);
            for (int i = 0; i < n; ++i)
                block[i] = (float) (next + i);
            // The result is ignored on purpose of the count: the numbering moves on by the whole
            // block, so samples that did not fit leave a gap in the sequence instead of being sent
            // again.
            ring.push (block, n);
            next += n;
        }
        // Set after the last push, so a consumer that sees it true knows that no more samples will
        // be added.
        done = true;
    });

    // Whatever arrives must be increasing; what is missing must be counted as dropped.
    long long received = 0;
    // Starts below the first sample value, 0, so that the first one passes the strictly increasing
    // test too.
    float last = -1.0f, out[64];
    bool ordered = true;
    for (;;)
    {
        // Read before the pop. If it is already true and the pop then finds nothing, the ring is
        // drained for good; an empty pop alone may just mean that the producer is behind.
        const bool finished = done.load();
        const int n = ring.pop (out, 64);
        for (int i = 0; i < n; ++i)
        {
            ordered = ordered && out[i] > last;
            last = out[i];
        }
        received += n;
        if (finished && n == 0 && ring.getNumReady() == 0)
            break;
    }
    producer.join();

    EXPECT_TRUE (ordered);
    // Each sample is either received or counted as dropped, so the two add up to the total however
    // the threads interleave.
    EXPECT_EQ (received + ring.droppedSamples.load(), total);
}


//==============================================================================
// Analysis sizes

TEST (TunerNormalDimensions, FollowTheDeviceRate)
{
    // decimation, hop, minLag, maxLag, W, N, C, L, rmsLength, FFT size, hold
    using Sizes = std::array<int, 11>;
    // The sizes hang together. At 48 kHz the analysis rate is 48000 / 2 = 24000: maxLag is 24000 /
    // 23 rounded up, 1044; N is W + maxLag + 2 = 3094; C is 40 ms, 960; L is N + C + 4 = 4058;
    // hold is 30 ms, 720. The FFT size is the next power of two from N, so N = 4125 at 32 kHz
    // needs 8192.
    const struct { double fs; Sizes sizes; } rows[] = {
        { 48000.0, { 2, 128, 12, 1044, 2048, 3094, 960, 4058, 1024, 4096, 720 } },
        { 44100.0, { 2, 118, 11, 959, 1882, 2843, 882, 3729, 941, 4096, 662 } },
        { 96000.0, { 4, 128, 12, 1044, 2048, 3094, 960, 4058, 1024, 4096, 720 } },
        { 32000.0, { 1, 171, 16, 1392, 2731, 4125, 1280, 5409, 1365, 8192, 960 } },
    };

    // 48 and 96 kHz both come down to 24 kHz and so share every size but the decimation.
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.fs);
        const auto d = TunerNormalDimensions::forSampleRate (row.fs);
        // The order must follow the list above the table, since the array comparison knows the
        // fields by position alone.
        const Sizes got { d.decimation, d.hop, d.minLag, d.maxLag, d.window, d.frameLength, d.warmUp,
                          d.historyLength, d.rmsLength, d.fftSize, d.holdLength };
        EXPECT_EQ (got, row.sizes);
        EXPECT_DOUBLE_EQ (d.rate, row.fs / row.sizes[0]);
        EXPECT_DOUBLE_EQ (d.cutoff, 4000.0);
    }
}

//==============================================================================
// Note tracker, fed hop by hop (normal mode at 48 kHz: 128 samples at 24 kHz per hop)

namespace
{
    // Drives the tracker without an engine or audio: pitch, confidence and level are handed in
    // directly, so hop counts in the tests translate exactly into time, 128 / 24000 = 5.33 ms
    // each.
    struct TrackerRig
    {
        TrackerRig()
        {
            const auto d = TunerNormalDimensions::forSampleRate (48000.0);
            tracker.configure (false, d.hop, d.rate, d.eFast, d.eSlow);
        }

        TunerReading hop (double hz, float q = 0.9f, float level = 0.5f)
        {
            // The reference stays at 440 Hz and the timestamp at 1.0; the tracker has to measure
            // time by the hops it is given for the tests here to pass.
            return tracker.trackHop ((float) hz, q, level, 440.0f, 1.0);
        }

        /** Holds a steady note until the smoother has settled. */
        void settleOn (int midi, double cents = 0.0)
        {
            // 200 hops are about 1.07 s.
            for (int i = 0; i < 200; ++i)
                hop (noteHz (midi, cents));
            // A fatal assertion in a helper leaves only the helper; the calling test goes on after
            // it.
            ASSERT_EQ (tracker.getHeldNote(), midi);
        }

        TunerNoteTracker tracker;
    };
}

// Seven hops last 37.3 ms and eight last 42.7 ms, so hop 8 is the first that completes 40 ms.
TEST (TunerNoteTracker, AcceptsANoteAfterFortyMillisecondsOfConfidentHops)
{
    struct Row
    {
        const char* name;
        std::vector<float> confidences;  // repeated
        float level;
        int firstNoteHop;                 // 1-based, 0 = never within 60 hops
    };

    // An occasional weak hop does not delay the note, but when every second hop is weak it is not
    // accepted at all. The last row shows that high confidence cannot make up for too low a level.
    const Row rows[] = {
        { "steady", { 0.9f }, 0.5f, 8 },
        { "two of three confident", { 0.9f, 0.9f, 0.6f }, 0.5f, 8 },
        { "every other hop confident", { 0.9f, 0.6f }, 0.5f, 0 },
        { "pitched but never confident", { 0.62f }, 0.5f, 0 },
        { "below the level gate", { 0.95f }, 0.08f, 0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TrackerRig rig;
        int first = 0;
        // Stops at the first shown note; first stays 0 when all 60 hops, 0.32 s, pass without one.
        for (int i = 0; i < 60 && first == 0; ++i)
        {
            const auto r = rig.hop (440.0, row.confidences[(size_t) i % row.confidences.size()], row.level);
            if (r.hasNote)
            {
                first = i + 1;
                EXPECT_EQ (r.midiNote, 69);
                EXPECT_NEAR (r.cents, 0.0f, 1.0e-3f);
            }
        }
        EXPECT_EQ (first, row.firstNoteHop);
    }
}

TEST (TunerNoteTracker, NeighbourNoteNeedsMoreThanFiftySixCentsAndConfirmation)
{
    struct Row
    {
        double cents;      // new pitch relative to the held E4
        float q;
        int hops;
        int finalNote;
        int switchHop;     // first hop showing the new note, 0 = none
    };

    // Hop 16 is the first past 0.085 s: 15 hops last 80 ms, 16 last 85.3 ms. A pitch 57 cents
    // above E4 is nearer to F4, 65, while 55 cents stays with the held note for the 40 hops
    // tested.
    const Row rows[] = {
        { 30.0, 0.9f, 100, 64, 0 },
        { 55.0, 0.9f, 40, 64, 0 },
        { 57.0, 0.9f, 40, 65, 16 },   // three of four hops over 0.085 s
        { -57.0, 0.9f, 40, 63, 16 },
        { 57.0, 0.59f, 100, 64, 0 },  // never confident enough to switch
        { 200.0, 0.9f, 40, 66, 16 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.cents);
        SCOPED_TRACE (row.q);
        TrackerRig rig;
        // Each row starts from a fresh tracker that already holds E4, so hops are counted from the
        // pitch change.
        rig.settleOn (64);

        int switchHop = 0;
        TunerReading r;
        for (int i = 0; i < row.hops; ++i)
        {
            r = rig.hop (noteHz (64, row.cents), row.q);
            // The old note stays on show until the new one is confirmed; a switch must not blank
            // the reading.
            ASSERT_TRUE (r.hasNote);
            if (switchHop == 0 && r.midiNote != 64)
                switchHop = i + 1;
        }

        EXPECT_EQ (r.midiNote, row.finalNote);
        EXPECT_EQ (switchHop, row.switchHop);
        // At 200 cents the pitch is far beyond the scale of the held note until the switch, so the
        // shown cents have to be limited to 80.
        EXPECT_LE (std::abs (r.cents), 80.0f);
    }
}

// 55 cents is too little for the quick switch, which needs more than 56. A second, slower rule has
// to move the note, or the needle would sit past halfway for as long as the string sounds.
TEST (TunerNoteTracker, ANoteSittingPastHalfwayMovesToItsNeighbour)
{
    TrackerRig rig;
    rig.settleOn (64);

    TunerReading before, r;
    int moved = 0;
    for (int i = 0; i < 600 && moved == 0; ++i)
    {
        // Taken before the hop, so when the loop ends it holds the last reading on the old note.
        before = r;
        r = rig.hop (noteHz (64, 55.0));
        ASSERT_TRUE (r.hasNote);
        if (r.midiNote != 64)
            moved = i + 1;
    }

    ASSERT_GT (moved, 0);
    EXPECT_EQ (r.midiNote, 65);
    EXPECT_GT (before.cents, 53.0f);
    // The same pitch counted from F4 is 55 - 100 = -45. The tight tolerance demands that the
    // needle jumps there in the same hop, without gliding over from +55.
    EXPECT_NEAR (r.cents, -45.0f, 0.01f);

    // The drift must have lasted 0.16 s with the smoothed cents at 49.5 or more.
    TrackerRig again;
    again.settleOn (64);
    int hopsAboveHalfway = 0;
    // Replays the same hops up to the last one before the move. The count restarts whenever the
    // cents fall under 49.5, so it ends as the length of the unbroken stretch just before the
    // move.
    for (int i = 0; i < moved - 1; ++i)
    {
        const auto x = again.hop (noteHz (64, 55.0));
        hopsAboveHalfway = x.cents >= 49.5f ? hopsAboveHalfway + 1 : 0;
    }
    // 0.16 s at 24 kHz are 3840 samples, or 30 hops.
    EXPECT_GE (hopsAboveHalfway * 128, (int) (0.16 * 24000));
}

TEST (TunerNoteTracker, HoldsTheReadingBrieflyAndReleasesAfterAFifthOfASecond)
{
    // Hold: 720 samples at 24 kHz, six hops of 128, with the confidence falling.
    {
        TrackerRig rig;
        rig.settleOn (57);
        const auto shown = rig.hop (noteHz (57));

        float lastConfidence = shown.confidence;
        int heldHops = 0;
        for (int i = 0; i < 10; ++i)
        {
            // Zero frequency with zero confidence stands for a hop in which no pitch was found.
            const auto r = rig.hop (0.0, 0.0f);
            if (! r.hasNote)
            {
                EXPECT_EQ (r.midiNote, 0);
                EXPECT_EQ (r.frequency, 0.0f);
                continue;
            }
            ++heldHops;
            // Both counts run together only while every hop so far was held; a reading that came
            // back after a blank hop would break the match.
            EXPECT_EQ (i + 1, heldHops) << "the hold must be one stretch";
            EXPECT_EQ (r.midiNote, shown.midiNote);
            EXPECT_EQ (r.cents, shown.cents);
            EXPECT_LT (r.confidence, lastConfidence);
            lastConfidence = r.confidence;
        }
        // 720 / 128 = 5.6, so the sixth hop is the last one shown.
        EXPECT_EQ (heldHops, 6);
    }

    // Pitch returning within 0.2 s continues the held note at once; later it must be
    // accepted anew.
    const struct { int gapHops; bool continues; } rows[] = { { 20, true }, { 37, true }, { 38, false } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.gapHops);
        TrackerRig rig;
        rig.settleOn (57);
        // The shown reading ends after six of these hops, but the tracker remembers its note for
        // longer. 37 hops last 0.197 s and 38 last 0.203 s, on either side of the 0.2 s limit.
        for (int i = 0; i < row.gapHops; ++i)
            rig.hop (0.0, 0.0f);
        const auto r = rig.hop (noteHz (57));
        EXPECT_EQ (r.hasNote, row.continues);
        // -1 means that no note is held. A new note then needs its eight confident hops, so the
        // single hop after the longest gap shows nothing.
        EXPECT_EQ (rig.tracker.getHeldNote(), row.continues ? 57 : -1);
    }
}

TEST (TunerNoteTracker, SilenceStopsAnalysisAfterAQuarterSecond)
{
    TrackerRig rig;
    rig.settleOn (45);

    TunerReading r;
    int firstSilentHop = 0;
    // silenceHop returns true once the silence has lasted long enough, and then fills in the
    // reading: everything zero except the timestamp passed to it.
    for (int i = 0; i < 100 && firstSilentHop == 0; ++i)
        if (rig.tracker.silenceHop (-100.0f, 2.5, r))
            firstSilentHop = i + 1;

    // 46 hops give 5888 samples, just short of the 6000 in a quarter of a second; 47 give 6016.
    EXPECT_EQ (firstSilentHop, 47);  // 47 x 128 samples >= 0.25 s at 24 kHz
    EXPECT_FALSE (r.hasNote);
    EXPECT_EQ (r.frequency, 0.0f);
    EXPECT_EQ (r.confidence, 0.0f);
    EXPECT_EQ (r.level, 0.0f);
    EXPECT_EQ (r.timestamp, 2.5);

    // Any sound resets the count.
    EXPECT_FALSE (rig.tracker.silenceHop (-40.0f, 2.6, r));
    // Without the reset this hop would continue a count that had already reached its limit and
    // return true; after it, one silent hop is far too few.
    EXPECT_FALSE (rig.tracker.silenceHop (-100.0f, 2.6, r));
}

TEST (TunerNoteTracker, AStrayOctaveHopDoesNotMoveTheReading)
{
    TrackerRig rig;
    rig.settleOn (52, 4.0);
    const auto before = rig.hop (noteHz (52, 4.0));
    // One hop an octave up, as an estimator slip would deliver it. Note, cents and frequency must
    // stay exactly as they were, while the confidence follows the new hop.
    const auto glitch = rig.hop (noteHz (52, 4.0) * 2.0, 0.8f);

    EXPECT_TRUE (glitch.hasNote);
    EXPECT_EQ (glitch.midiNote, before.midiNote);
    EXPECT_EQ (glitch.cents, before.cents);
    EXPECT_EQ (glitch.frequency, before.frequency);
    EXPECT_EQ (glitch.confidence, 0.8f);

    const auto after = rig.hop (noteHz (52, 4.0));
    EXPECT_EQ (after.midiNote, 52);
    EXPECT_NEAR (after.cents, 4.0f, 0.05f);
}

//==============================================================================
// Engine on synthetic input

namespace
{
    struct AccuracyRow
    {
        int midi;
        double detune;
        float reference;
        double fs;
    };

    std::vector<AccuracyRow> accuracyRows()
    {
        // E1, E2, A2, D3, G3, B3, E4, E5, E6. Reference and rate alternate so that every note
        // meets all four pairs of them without running the whole product.
        const int notes[] = { 28, 40, 45, 50, 55, 59, 64, 76, 88 };
        const double detunes[] = { 0.0, 3.0, -3.0, 10.0, -10.0, 30.0, -30.0 };
        std::vector<AccuracyRow> rows;
        // The parities of i + j and i + j / 2 go through all four pairs in four steps. For E1 the
        // detunes 0, 3, -3 and 10 get 440 Hz at 44.1 kHz, 442 at 44.1, 440 at 48 and 442 at 48.
        for (size_t i = 0; i < std::size (notes); ++i)
            for (size_t j = 0; j < std::size (detunes); ++j)
                rows.push_back ({ notes[i], detunes[j], (i + j) % 2 == 0 ? 440.0f : 442.0f,
                                  (i + j / 2) % 2 == 0 ? 44100.0 : 48000.0 });
        return rows;
    }

    // GoogleTest accepts only letters, digits and underscores in these names, so the sign is
    // spelled out, as in midi28_minus3_ref440_48000. Each name must also be unique.
    std::string accuracyName (const testing::TestParamInfo<AccuracyRow>& info)
    {
        const auto& r = info.param;
        std::string detune = (r.detune < 0 ? "minus" : "plus") + std::to_string ((int) std::abs (r.detune));
        return "midi" + std::to_string (r.midi) + "_" + detune + "_ref" + std::to_string ((int) r.reference)
             + "_" + std::to_string ((int) r.fs);
    }

    // What the estimators reach on steady sines, with some margin; the smoothed cents are
    // looked at once the smoother has had 0.4 s (normal mode) or 0.25 s (fast mode).
    struct Bounds
    {
        // seconds is how much tone is fed before the last reading is judged; shownCents limits the
        // error of the smoothed needle, rawCents that of the published frequency.
        double seconds, shownCents, rawCents;
    };

    constexpr Bounds normalModeBounds { 0.4, 0.75, 0.35 };
    constexpr Bounds fastModeBounds { 0.25, 1.0, 1.0 };
}

class TunerSineAccuracy : public testing::TestWithParam<AccuracyRow> {};

TEST_P (TunerSineAccuracy, ShowsTheNoteAndItsCents)
{
    const auto row = GetParam();
    // Tones are tuned against 440 Hz; the reference under test moves only the expected cents.
    const double hz = noteHz (row.midi, row.detune);
    // Against 442 Hz the same tone reads about 7.85 cents lower, so a tone detuned by -30 is
    // expected near -37.85 and still belongs to its note.
    const double expectedCents = centsOf (hz, row.midi, row.reference);

    const double fs = row.fs;

    // E1 is measured in normal mode alone: its period is about 1070 samples at 44.1 kHz and 1165
    // at 48 kHz, too long for the fast mode's lags even when detuned by 30 cents.
    for (const bool fast : { false, true })
    {
        // Fast mode searches lags up to 1022 full-rate samples only.
        if (fast && fs / hz > 1020.0)
            continue;

        SCOPED_TRACE (fast ? "fast" : "normal");
        const Bounds bounds = fast ? fastModeBounds : normalModeBounds;
        Rig rig (fs, fast, row.reference);
        rig.feed (rig.seconds (bounds.seconds), sine (hz, fs));

        ASSERT_TRUE (rig.last.hasNote);
        EXPECT_EQ (rig.last.midiNote, row.midi);
        EXPECT_NEAR (rig.last.cents, expectedCents, bounds.shownCents);
        // Compares with the tone itself, so this error does not depend on the reference pitch.
        EXPECT_NEAR (1200.0 * std::log2 (rig.last.frequency / hz), 0.0, bounds.rawCents);
        EXPECT_GT (rig.last.confidence, 0.9f);
    }
}

INSTANTIATE_TEST_SUITE_P (Table, TunerSineAccuracy, testing::ValuesIn (accuracyRows()), accuracyName);

namespace
{
    /** Decaying partials at 1/n with a short noise burst, the fundamental 12 dB under the
        second harmonic, as a plucked string through a bright pickup. */
    std::function<float (long long)> pluck (double hz, double fs, unsigned seed)
    {
        struct Partial { double frequency, amplitude, phase, decay; };
        std::vector<Partial> partials;
        // Seeded by the caller: the same seed gives the same phases and noise, so a failure can be
        // repeated.
        std::mt19937 rng (seed);
        std::uniform_real_distribution<double> phase (0.0, twoPi);

        // Partials stay below 0.45 of the rate, under half of it, so none can alias.
        for (int n = 1; n * hz < 0.45 * fs && n <= 12; ++n)
        {
            // The fundamental gets 0.5 * 0.25 = 0.126 against 1/2 for the second harmonic. An
            // estimator that trusts the strongest partial would report the octave.
            const double amplitude = n == 1 ? 0.5 * std::pow (10.0, -12.0 / 20.0) : 1.0 / n;
            // Higher partials die sooner: the decay time is 1.2 s for the first, 0.8 s for the
            // second and about 0.18 s for the twelfth.
            partials.push_back ({ n * hz, amplitude, phase (rng), 1.2 / (1.0 + 0.5 * (n - 1)) });
        }

        // The 10 ms of noise are drawn in advance, so the returned function gives the same value
        // for the same index whenever it is asked.
        std::vector<float> noise ((size_t) (0.01 * fs));
        std::normal_distribution<float> gauss (0.0f, 1.0f);
        for (auto& v : noise)
            v = gauss (rng);

        // Captures by value: the partials and the noise are locals here and have to live on inside
        // the returned function.
        return [=] (long long i) {
            const double t = (double) i / fs;
            double x = 0.0;
            for (const auto& p : partials)
                x += p.amplitude * std::exp (-t / p.decay) * std::sin (twoPi * p.frequency * t + p.phase);
            if (i < (long long) noise.size())
                x += 0.3 * noise[(size_t) i] * std::exp (-t / 0.003);
            return (float) (0.35 * x);
        };
    }
}

TEST (TunerEngine, WeakFundamentalIsNotMistakenForTheOctave)
{
    const int strings[] = { 40, 45, 50, 55, 59, 64 };

    // The device rate alternates from string to string, which covers both rates without doubling
    // the run.
    for (size_t i = 0; i < std::size (strings); ++i)
    {
        const int midi = strings[i];
        const double fs = i % 2 == 0 ? 48000.0 : 44100.0;
        SCOPED_TRACE (testing::Message() << "fs " << fs << " midi " << midi);

        Rig rig (fs, false);
        int right = 0, wrong = 0;
        rig.feed (rig.seconds (0.8), pluck (noteHz (midi), fs, (unsigned) midi), [&] (const TunerReading& r, long long) {
            if (r.hasNote)
                (r.midiNote == midi ? right : wrong)++;
        });

        EXPECT_EQ (wrong, 0);
        // 0.8 s give about 150 hops in normal mode, so more than two thirds of them must show the
        // right note.
        EXPECT_GT (right, 100);  // most of the 0.7 s after the attack
    }
}

namespace
{
    struct ModeRate
    {
        bool fast;
        double fs;
    };

    constexpr ModeRate modesAndRates[] = { { false, 44100.0 }, { false, 48000.0 }, { true, 44100.0 }, { true, 48000.0 } };
}

TEST (TunerEngine, SilenceAndFaintNoiseNeverShowANote)
{
    for (const auto& mr : modesAndRates)
    {
        for (const bool noisy : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "fs " << mr.fs << (mr.fast ? " fast" : " normal")
                                             << (noisy ? " noise at -70 dBFS" : " silence"));
            Rig rig (mr.fs, mr.fast);
            std::mt19937 rng (7);
            std::normal_distribution<float> gauss (0.0f, std::pow (10.0f, -70.0f / 20.0f));

            // lit counts readings with a level above zero: the level meter has to stay dark as
            // well, not just the note.
            int readings = 0, notes = 0, lit = 0;
            rig.feed (rig.seconds (0.6), [&] (long long) { return noisy ? gauss (rng) : 0.0f; },
                      [&] (const TunerReading& r, long long) {
                          ++readings;
                          notes += r.hasNote ? 1 : 0;
                          lit += r.level > 0.0f ? 1 : 0;
                      });

            EXPECT_GT (readings, 90);  // one reading per hop, also in silence
            EXPECT_EQ (notes, 0);
            EXPECT_EQ (lit, 0);
            EXPECT_EQ (rig.last.confidence, 0.0f);
        }
    }
}

TEST (TunerEngine, AStoppingNoteIsReleasedPromptly)
{
    for (const auto& mr : modesAndRates)
    {
        SCOPED_TRACE (testing::Message() << "fs " << mr.fs << (mr.fast ? " fast" : " normal"));
        Rig rig (mr.fs, mr.fast);
        const long long stop = rig.seconds (0.35);
        const auto tone = sine (noteHz (45), mr.fs);

        // zeroSince is the start of the current run of all-zero readings. Anything else puts it
        // back to -1, so at the end it marks where the final silence began.
        long long lastNote = -1, zeroSince = -1;
        rig.feed (rig.seconds (0.85), [&] (long long n) { return n < stop ? tone (n) : 0.0f; },
                  [&] (const TunerReading& r, long long pos) {
                      if (r.hasNote)
                          lastNote = pos;
                      // The timestamp must be above zero, which tells a reading published during
                      // silence from a result that was merely cleared.
                      const bool allZero = ! r.hasNote && r.frequency == 0.0f && r.midiNote == 0 && r.cents == 0.0f
                                        && r.confidence == 0.0f && r.level == 0.0f && r.timestamp > 0.0;
                      if (! allZero)
                          zeroSince = -1;
                      else if (zeroSince < 0)
                          zeroSince = pos;
                  });

        ASSERT_GT (lastNote, 0);
        // The level window (about 43 ms) and the front end's high-pass tail empty, then the
        // 30 ms hold runs out.
        EXPECT_LE ((double) (lastNote - stop) / mr.fs, 0.11);
        // Silent for a quarter of a second after that window: only all-zero readings.
        ASSERT_GT (zeroSince, 0);
        // 0.25 s of counted silence, 0.05 s for the level window to empty and 0.01 s of slack.
        EXPECT_LE ((double) (zeroSince - stop) / mr.fs, 0.25 + 0.05 + 0.01);
    }
}

TEST (TunerEngine, AnalysisAllocatesNothing)
{
    for (const bool fast : { false, true })
    {
        SCOPED_TRACE (fast ? "fast" : "normal");
        Rig rig (48000.0, fast);
        const auto tone = sine (noteHz (52), 48000.0);
        std::vector<float> block (256);
        long long n = 0;
        int hops = 0;

        // Starts after the rig, the tone and the block have been built. Push and analysis run on
        // this one thread, so the probe covers both.
        vyxtest::RealtimeProbe counter;
        for (int b = 0; b < 100; ++b)
        {
            for (auto& v : block)
                v = tone (n++);
            rig.ring.push (block.data(), (int) block.size());
            hops += rig.engine.processPendingSamples();
        }
        // The analysis thread may lock the result it publishes; it must not touch the heap.
        EXPECT_EQ (counter.allocations() + counter.frees(), 0) << counter.report();
        // 100 blocks of 256 are 25600 samples, 12800 after decimation by 2, which makes about 100
        // hops in normal mode.
        EXPECT_GT (hops, 90);
        EXPECT_TRUE (rig.result.read().hasNote);
    }
}

TEST (TunerEngine, ThreadPublishesWhileRunningAndStopsOnRequest)
{
    TunerSampleRing ring (TunerSampleRing::capacityForSampleRate (48000.0));
    TunerResult result;
    TunerEngine engine (ring, result);
    engine.prepare (48000.0);
    EXPECT_EQ (engine.getThreadName(), juce::String ("TunerEngine"));

    engine.start();
    ASSERT_TRUE (engine.isThreadRunning());

    const auto tone = sine (noteHz (57, -12.0), 48000.0);
    std::vector<float> block (4800);
    long long n = 0;
    TunerReading r;
    // Ends at the first reading with a note or when the polling gives up; the assertion on hasNote
    // after the stop catches the second case.
    vyxtest::pollUntil ([&] { return r.hasNote; }, [&]
    {
        // Feeds no faster than the thread drains, so nothing is dropped.
        if (ring.getFreeSpace() >= (int) block.size())
        {
            for (auto& v : block)
                v = tone (n++);
            ring.push (block.data(), (int) block.size());
        }
        r = result.read();
    });

    engine.stop();
    EXPECT_FALSE (engine.isThreadRunning());
    ASSERT_TRUE (r.hasNote);
    EXPECT_EQ (r.midiNote, 57);
    EXPECT_GT (r.timestamp, 0.0);
    EXPECT_EQ (ring.droppedSamples.load(), 0);

    // After the stop (the thread is joined) the reading stays as it was, whatever is fed.
    const auto kept = result.read();
    for (auto& v : block)
        v = tone (n++);
    // The samples now stay in the ring with no thread to take them. An unchanged timestamp shows
    // that nothing was published after the stop.
    ring.push (block.data(), (int) block.size());
    EXPECT_EQ (result.read().timestamp, kept.timestamp);
}

TEST (TunerEngine, ReferencePitchIsClampedAtEveryWrite)
{
    TunerSampleRing ring (100);
    TunerResult result;
    TunerEngine engine (ring, result);
    EXPECT_EQ (engine.getReferencePitch(), 440.0f);

    // Values outside 390 to 470 Hz go to the nearer limit. NaN becomes 440, and since it follows
    // the row that left 470, this is a fallback and not the previous value being kept.
    const struct { float written, kept; } rows[] = { { 300.0f, 390.0f }, { 500.0f, 470.0f },
                                                     { std::nanf (""), 440.0f }, { 442.0f, 442.0f } };
    for (const auto& row : rows)
    {
        engine.setReferencePitch (row.written);
        EXPECT_EQ (engine.getReferencePitch(), row.kept);
    }
}

TEST (TunerFastModeSwitch, RebuildsOnlyOnAChangeAndRestartsOnlyWhenEnabled)
{
    // from and to are the modes before and after the call, and enabled says whether the thread is
    // running at that point. rebuilt expects a new mode with result and ring cleared.
    struct Row
    {
        const char* name;
        bool withEngine, from, to, enabled;
        bool rebuilt, runningAfter;
    };

    const Row rows[] = {
        { "same value", true, false, false, true, false, true },
        { "on while shown", true, false, true, true, true, true },
        { "off while shown", true, true, false, true, true, true },
        { "on while hidden", true, false, true, false, true, false },
        { "before the first prepare", false, false, true, false, false, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TunerSampleRing ring (TunerSampleRing::capacityForSampleRate (48000.0));
        TunerResult result;
        auto engine = std::make_unique<TunerEngine> (ring, result);
        engine->prepare (48000.0);
        engine->setFastMode (row.from);

        // The flag and the engine start in the same mode, so only the value passed to the switch
        // decides whether anything changes.
        std::atomic<bool> fastFlag { row.from }, enabled { false };
        if (row.enabled)
        {
            engine->start();
            enabled = true;
        }

        // Leave overflow counts (and, unless a thread would take them, samples) in the ring,
        // and a reading in the result. A running thread publishes nothing while the ring is empty.
        if (row.enabled)
        {
            // The counters are set by hand because pushed samples would be drained by the running
            // thread, which would also overwrite the reading planted below.
            ring.droppedSamples = 100;
            ring.overflowEvents = 2;
        }
        else
        {
            // 30000 samples into 21599 usable slots fill the ring and leave 8401 counted as
            // dropped, so both the samples and the counters have something to clear.
            std::vector<float> samples (30000, 0.0f);
            ring.push (samples.data(), (int) samples.size());
        }
        TunerReading shown;
        shown.hasNote = true;
        shown.midiNote = 40;
        shown.timestamp = 12.0;
        result.publish (shown);

        // Leaves a null engine for the switch, which must then just store the flag and not touch
        // the result.
        if (! row.withEngine)
            engine.reset();

        switchTunerFastMode (row.to, fastFlag, enabled, engine.get(), 48000.0, result);

        EXPECT_EQ (fastFlag.load(), row.to);
        // A restart may take the flag down for a moment, but it has to come back to the value it
        // had.
        EXPECT_EQ (enabled.load(), row.enabled);

        if (engine != nullptr)
        {
            EXPECT_EQ (engine->isThreadRunning(), row.runningAfter);
            EXPECT_EQ (engine->isFastMode(), row.rebuilt ? row.to : row.from);
            // Stops the thread while the ring and the result it uses still exist, and before the
            // result is read.
            engine->stop();
        }

        const auto r = result.read();
        if (row.rebuilt)
        {
            EXPECT_FALSE (r.hasNote);
            EXPECT_EQ (r.midiNote, 0);
            EXPECT_EQ (r.timestamp, 0.0);
            EXPECT_EQ (ring.droppedSamples.load(), 0);
            EXPECT_EQ (ring.overflowEvents.load(), 0);
            EXPECT_EQ (ring.getNumReady(), 0);
        }
        else
        {
            // The planted reading with its timestamp of 12.0 must survive: where nothing is
            // rebuilt, the display keeps what it showed.
            EXPECT_TRUE (r.hasNote);
            EXPECT_EQ (r.timestamp, 12.0);
        }
    }
}
