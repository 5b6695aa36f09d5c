// CTest: threaded
#include <gtest/gtest.h>

#include "engine/FactoryCabs.h"
#include "engine/cab/CabConvolverSlot.h"
#include "engine/cab/CabImpulseLoader.h"
#include "engine/cab/UserIRBank.h"
#include "support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <random>
#include <thread>

namespace
{
    using IR = AmpCore::UserIRBank::IR;

    // The first channel sets the length, and that many samples are read from each channel, so the
    // others must be at least as long. The list must hold at least one channel.
    juce::AudioBuffer<float> makeBuffer (std::initializer_list<std::vector<float>> channels)
    {
        const auto length = (int) channels.begin()->size();
        juce::AudioBuffer<float> b ((int) channels.size(), length);
        int ch = 0;
        for (const auto& c : channels)
            b.copyFrom (ch++, 0, c.data(), length);
        return b;
    }

    // The path is built from the name, so a record named "A" carries "/irs/A.wav", which is what
    // the getPaths() test expects back.
    IR makeRecord (juce::AudioBuffer<float> buffer, double rate, const juce::String& name)
    {
        return { std::move (buffer), rate, name, "/irs/" + name + ".wav" };
    }

    std::vector<float> constant (int n, float v) { return std::vector<float> ((size_t) n, v); }

    // Writes a WAV with the framework's writer and reads its bytes back, as a cabinet file would be.
    juce::MemoryBlock writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double rate, int bits)
    {
        // The cases reuse one file name, and a JUCE file output stream appends to a file that
        // already exists. Without the delete, a second cabinet would be written after the first.
        file.deleteFile();
        {
            juce::WavAudioFormat wav;
            // The writer takes over the released stream. It lives in an inner scope because its
            // destructor completes the header and closes the file, which must happen before the
            // bytes are read back below.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (file.createOutputStream().release(), rate,
                                     (unsigned int) samples.getNumChannels(), bits, {}, 0));
            if (writer == nullptr)
                return {};
            writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
        }
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }
}

//==================================================================================================
// Impulse-response loading

TEST (CabinetImpulseLoader, TableOfSourcesRatesAndShapes)
{
    vyxtest::ScopedTempHome home;
    const auto dir = home.getHome().getChildFile ("irs");
    dir.createDirectory();

    // 100 quiet samples, a 50-sample body, 30 quiet samples.
    std::vector<float> padded = constant (100, 0.00009f);
    // The body falls from 0.5 to 0.01, so even its last sample is far above the 0.00009 edges. Of
    // the 180 samples put in, exactly these 50 should remain.
    for (int i = 0; i < 50; ++i)
        padded.push_back (0.5f - 0.01f * (float) i);
    for (int i = 0; i < 30; ++i)
        padded.push_back (-0.00005f);

    // The second channel sits at a constant -0.7, so picking the wrong side or mixing shows at
    // once: an average would start at (0.01 - 0.7) / 2 = -0.345 instead of 0.01.
    std::vector<float> ramp, other;
    for (int i = 0; i < 64; ++i)
    {
        ramp.push_back (0.01f * (float) (i + 1));
        other.push_back (-0.7f);
    }

    struct Case
    {
        const char* name;
        bool factory;               // from a WAV file in a catalogue, else from a bank record
        juce::AudioBuffer<float> ir;
        double sourceRate, targetRate;
        // Counts from 1, so 1 picks the record under test and 3 lies past the end of the
        // two-record bank. Factory cases pass 0, which means no user record.
        int userIndex;              // for bank cases; the bank holds two records
        bool ok;
        std::vector<float> expected; // exact head of the result (empty: not checked)
        int expectedLength;
    };

    std::vector<Case> cases;
    cases.push_back ({ "factory quiet edges trimmed", true, makeBuffer ({ padded }), 48000, 48000, 0, true,
                       { 0.5f, 0.49f, 0.48f }, 50 });
    cases.push_back ({ "user quiet edges trimmed", false, makeBuffer ({ padded }), 48000, 48000, 1, true,
                       { 0.5f, 0.49f, 0.48f }, 50 });
    // All 300 samples are below the trimming level. The load still succeeds and yields a single
    // zero, so a caller has to recognise silence by something other than the return value.
    cases.push_back ({ "silent becomes one zero", false, makeBuffer ({ constant (300, 0.00009f) }), 48000, 48000, 1, true,
                       { 0.0f }, 1 });
    cases.push_back ({ "0.3 Hz apart: not resampled", false, makeBuffer ({ ramp }), 48000, 48000.3, 1, true,
                       { 0.01f, 0.02f, 0.03f }, 64 });
    // 1000 * 48000 / 44100 = 1088.4, hence 1088 samples. No head is given because resampling
    // disturbs a constant near its ends; the level is checked in the middle instead.
    cases.push_back ({ "user 44100 to 48000", false, makeBuffer ({ constant (1000, 0.5f) }), 44100, 48000, 1, true, {}, 1088 });
    cases.push_back ({ "factory 44100 to 48000", true, makeBuffer ({ constant (1000, 0.5f) }), 44100, 48000, 0, true, {}, 1088 });
    cases.push_back ({ "user index past the bank", false, makeBuffer ({ ramp }), 48000, 48000, 3, false, {}, 0 });
    cases.push_back ({ "factory stereo gives left", true, makeBuffer ({ ramp, other }), 48000, 48000, 0, true,
                       { 0.01f, 0.02f, 0.03f }, 64 });
    cases.push_back ({ "user stereo gives left", false, makeBuffer ({ ramp, other }), 48000, 48000, 1, true,
                       { 0.01f, 0.02f, 0.03f }, 64 });
    cases.push_back ({ "zero target rate", false, makeBuffer ({ ramp }), 48000, 0.0, 1, false, {}, 0 });
    cases.push_back ({ "zero record rate", false, makeBuffer ({ ramp }), 0.0, 48000, 1, false, {}, 0 });

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // The catalogue entry holds a bare pointer into this block, so the block is declared first
        // and stays unchanged until the load has returned.
        juce::MemoryBlock bytes;
        std::vector<FactoryCabEntry> catalogue;
        AmpCore::UserIRBank bank;

        if (c.factory)
        {
            // JUCE stores 32-bit WAV samples as floats, which lets the head be compared with
            // EXPECT_FLOAT_EQ. At 16 bits, 0.49 would come back rounded by more than that allows.
            bytes = writeWav (dir.getChildFile ("cab.wav"), c.ir, c.sourceRate, 32);
            ASSERT_GT (bytes.getSize(), 44u);
            catalogue.push_back ({ bytes.getData(), bytes.getSize(), "cab", std::numeric_limits<int>::max() });
        }
        else
        {
            std::vector<IR> records;
            records.push_back (makeRecord (c.ir, c.sourceRate, "one"));
            // The second record differs in both length (8) and level (0.3), so an index that is
            // off by one fails on the sample count.
            records.push_back (makeRecord (makeBuffer ({ constant (8, 0.3f) }), 48000, "two"));
            bank.set (std::move (records));
        }

        // An odd length and a marker value make any write visible. A failed load must leave both
        // alone, while a successful one must replace the buffer with its own size.
        juce::AudioBuffer<float> out (1, 7);
        out.clear();
        out.setSample (0, 3, 42.0f);

        const bool ok = vyxdsp::cab::loadCabImpulseResponse (catalogue, 1, c.factory ? 0 : c.userIndex, bank, out, c.targetRate);
        ASSERT_EQ (ok, c.ok);

        if (! c.ok)
        {
            // This has to stop the test on a mismatch, since the next line reads sample 3 and
            // needs the buffer to be that long.
            ASSERT_EQ (out.getNumSamples(), 7);
            EXPECT_EQ (out.getSample (0, 3), 42.0f);
            continue;
        }

        ASSERT_EQ (out.getNumChannels(), 1);
        ASSERT_EQ (out.getNumSamples(), c.expectedLength);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_FLOAT_EQ (out.getSample (0, (int) i), c.expected[i]);

        if (c.expectedLength == 1088) // a resampled constant keeps its level away from the edges
        {
            // Sample 544 is the midpoint of 1088, as far as possible from the ends where the
            // resampler sees the signal start and stop.
            EXPECT_NEAR (out.getSample (0, 544), 0.5f, 1e-3f);
        }
    }
}

TEST (CabinetImpulseLoader, EmptyCatalogueAndEmbeddedCabinets)
{
    AmpCore::UserIRBank bank;
    juce::AudioBuffer<float> out;
    EXPECT_FALSE (vyxdsp::cab::loadCabImpulseResponse ({}, 1, 0, bank, out, 48000.0));
    EXPECT_EQ (out.getNumSamples(), 0);

    // Numbers outside 1..N are clamped onto the embedded catalogue.
    ASSERT_FALSE (getFactoryCabs().empty());
    for (int number : { -3, 1, 99 })
    {
        SCOPED_TRACE (number);
        ASSERT_TRUE (loadCabImpulseResponse (number, 0, bank, out, 44100.0));
        EXPECT_EQ (out.getNumChannels(), 1);
        EXPECT_GT (out.getNumSamples(), 1);
        // The leading quiet part is trimmed from embedded cabinets too, so the very first sample
        // must already be above the quiet level.
        EXPECT_GE (std::abs (out.getSample (0, 0)), 0.0001f);
    }
}

//==================================================================================================
// User banks

TEST (CabinetUserBank, SnapshotsNamesPathsAndGenerations)
{
    AmpCore::UserIRBank bank1, bank2;
    EXPECT_TRUE (bank1.getNames().isEmpty());
    EXPECT_TRUE (bank1.getPaths().isEmpty());
    EXPECT_EQ (bank1.getGeneration(), 0);

    std::vector<IR> first;
    first.push_back (makeRecord (makeBuffer ({ constant (4, 0.1f) }), 48000, "old"));
    bank1.set (std::move (first));
    // The snapshot shares ownership of the list, so replacing the bank's contents must neither
    // free nor alter what it refers to.
    const auto held = bank1.getSnapshot();

    std::vector<IR> three;
    for (auto* name : { "A", "B", "C" })
        three.push_back (makeRecord (makeBuffer ({ constant (4, 0.2f) }), 44100, name));
    bank1.set (std::move (three));

    // The generation starts at 0 and goes up by one per set() call, however many records the call
    // brings: one record, then three, gives 2.
    EXPECT_EQ (bank1.getGeneration(), 2);
    EXPECT_EQ (bank1.getNames(), juce::StringArray ({ "A", "B", "C" }));
    EXPECT_EQ (bank1.getPaths(), juce::StringArray ({ "/irs/A.wav", "/irs/B.wav", "/irs/C.wav" }));

    // A reader that took the snapshot before the replacement still reads its own records.
    ASSERT_EQ (held->size(), 1u);
    EXPECT_EQ ((*held)[0].name, "old");
    EXPECT_FLOAT_EQ ((*held)[0].buffer.getSample (0, 3), 0.1f);

    std::vector<IR> one;
    one.push_back (makeRecord (makeBuffer ({ constant (4, 0.2f) }), 44100, "Z"));
    bank2.set (std::move (one));

    // Slot 2 reads the second bank. The other numbers tried, including 0 and 3, which lie outside
    // the pair, read the first bank and its three names.
    EXPECT_EQ (AmpCore::getUserIrNames (bank1, bank2, 2), juce::StringArray ({ "Z" }));
    for (int slot : { 0, 1, 3 })
        EXPECT_EQ (AmpCore::getUserIrNames (bank1, bank2, slot).size(), 3);
}

// Each record is named after its own buffer length, so a reader can check any record without
// knowing which replacement it caught. A name paired with another list's buffer would be counted
// as bad.
TEST (CabinetUserBank, ReadersNeverSeeAHalfReplacedList)
{
    AmpCore::UserIRBank bank;
    std::atomic<bool> stop { false };
    std::atomic<int> bad { 0 };

    std::thread reader ([&]
    {
        while (! stop.load())
        {
            const auto snapshot = bank.getSnapshot();
            for (const auto& ir : *snapshot)
                if (ir.name != juce::String (ir.buffer.getNumSamples()))
                    bad.fetch_add (1);
        }
    });

    for (int i = 1; i <= 200; ++i)
    {
        std::vector<IR> records;
        // The list size cycles through 2, 3, 4 and 1, so the reader walks lists that grow and
        // shrink as well as change content.
        for (int k = 0; k < 1 + i % 4; ++k)
            records.push_back (makeRecord (makeBuffer ({ constant (i, 0.1f) }), 48000, juce::String (i)));
        bank.set (std::move (records));
    }

    stop = true;
    reader.join();
    EXPECT_EQ (bad.load(), 0);
    EXPECT_EQ (bank.getGeneration(), 200);
}

//==================================================================================================
// Convolution slot

namespace
{
    // Two-tap impulse responses: with a steady input each engine settles after one sample, so the
    // slot's output shows its fades and crossfades directly.
    std::vector<IR> twoTapBank (double rate = 48000.0)
    {
        std::vector<IR> records;
        // The first tap is 1, so edge trimming cannot shorten a response. The second taps give
        // clearly different steady levels, about 0.168 for A, 0.056 for B and 0.152 for C, which
        // lets a test tell from the output which record is playing.
        records.push_back (makeRecord (makeBuffer ({ { 1.0f, 0.5f } }), rate, "A"));
        records.push_back (makeRecord (makeBuffer ({ { 1.0f, -0.5f } }), rate, "B"));
        records.push_back (makeRecord (makeBuffer ({ { 1.0f, 0.25f } }), rate, "C"));
        return records;
    }

    // Steady output of a normalised two-tap response for a constant input of 1.
    float steadyLevel (float a, float b) { return (a + b) * 0.125f / std::sqrt (a * a + b * b); }

    // Feeds a constant signal through the slot block by block and keeps all the output in one run,
    // so a test can address a fade by sample index. The slot is held by reference and must outlive
    // the player.
    struct Player
    {
        CabConvolverSlot& slot;
        int blockSize;
        // Holds the largest block a test may ask for; blockSize must not exceed 4096, as run()
        // writes that many samples without checking.
        juce::AudioBuffer<float> buffer { 1, 4096 };
        std::vector<float> out {};
        long long allocations = 0;

        void run (int numBlocks, float input = 1.0f)
        {
            for (int b = 0; b < numBlocks; ++b)
            {
                // The slot replaces the samples in place, so the input has to be written again
                // before each block.
                auto* d = buffer.getWritePointer (0);
                for (int i = 0; i < blockSize; ++i)
                    d[i] = input;

                juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 1, (size_t) blockSize);
                {
                    // The probe lives just around process(). Growing the output vector below
                    // allocates, and would be counted against the audio path if the probe were
                    // still alive there.
                    vyxtest::RealtimeProbe counter;
                    slot.process (juce::dsp::ProcessContextReplacing<float> (block));
                    allocations += counter.count();
                }
                out.insert (out.end(), d, d + blockSize);
            }
        }

        // Message thread and audio thread taking turns until the slot has nothing left to do.
        void settle()
        {
            // Each turn first lets the service prepare work and then runs a block so the audio
            // side can pick it up. The limit of 1000 turns ends the loop if the slot never runs
            // out of work; the caller's checks then fail instead of hanging.
            for (int i = 0; i < 1000 && slot.hasPendingWork(); ++i)
            {
                slot.serviceRequests();
                run (1);
            }
        }
    };

    class CabinetSlot : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_FALSE (getFactoryCabs().empty());
            bank.set (twoTapBank());
            slot.setBank (&bank);
        }

        void prepare (double rate, int blockSize, int channels = 1)
        {
            slot.prepare ({ rate, (juce::uint32) blockSize, (juce::uint32) channels });
        }

        // The slot keeps a pointer to this bank. Members are destroyed in reverse order, so
        // declaring the bank first keeps it alive until the slot is gone.
        AmpCore::UserIRBank bank;
        CabConvolverSlot slot;
    };

    // Largest jump between neighbouring samples. The first pair is from and from + 1, so a caller
    // who wants the jump into a range has to start one sample before it. The end is exclusive and
    // limited to the recorded length.
    float largestStep (const std::vector<float>& y, size_t from, size_t to)
    {
        float step = 0.0f;
        for (size_t i = from + 1; i < to && i < y.size(); ++i)
            step = std::max (step, std::abs (y[i] - y[i - 1]));
        return step;
    }
}

TEST_F (CabinetSlot, FirstEngineFadesInLinearlyOver50ms)
{
    prepare (48000.0, 256);
    Player player { slot, 256 };

    player.run (2);
    for (auto v : player.out)
        ASSERT_EQ (v, 0.0f); // silent before any engine

    slot.selectUserIR (1);
    slot.serviceRequests();
    // Servicing a request only offers the new engine. It becomes active when process() next runs,
    // which is why this is still false here.
    ASSERT_FALSE (slot.hasActiveEngine());

    player.out.clear();
    player.run (12);

    const auto level = steadyLevel (1.0f, 0.5f);
    // The gain starts at exactly 0. That also hides the one sample in which the two-tap response
    // has seen just its first tap and is not yet at its steady level.
    EXPECT_EQ (player.out[0], 0.0f);
    for (size_t k = 1; k < player.out.size(); ++k)
        ASSERT_NEAR (player.out[k], level * std::min (1.0f, (float) k / 2400.0f), 2e-5f) << "sample " << k;

    // The ramp ends in the tenth block, after 96 of its samples.
    EXPECT_LT (player.out[9 * 256 + 95], level - 1e-6f);
    // 9 * 256 + 96 = 2400, which is 50 ms at 48 kHz. One sample earlier the output is still short
    // by level / 2400, about 0.00007, well beyond the margin used above.
    EXPECT_NEAR (player.out[9 * 256 + 96], level, 2e-6f);
    EXPECT_EQ (player.allocations, 0);
    EXPECT_EQ (slot.getActiveIdentity().userIndex, 1);
}

TEST_F (CabinetSlot, ChangeCrossfadesOverExactlyTheCrossfadeLength)
{
    // The crossfade lasts 5 ms, rounded to whole samples: 48000 * 0.005 = 240, and 44100 * 0.005 =
    // 220.5 becomes 221. Block sizes are chosen so that the fade ends inside a block, once within
    // the first.
    struct Case { double rate; int blockSize; int crossfade; };

    for (const auto& c : { Case { 48000.0, 64, 240 }, Case { 44100.0, 100, 221 }, Case { 48000.0, 512, 240 } })
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, blocks of " + juce::String (c.blockSize));
        prepare (c.rate, c.blockSize);
        ASSERT_EQ (slot.getCrossfadeSamples(), c.crossfade);
        bank.set (twoTapBank (c.rate)); // recorded at the processing rate: no resampling

        slot.selectUserIR (1);
        // Unlike serviceRequests(), this makes the engine active at once, with no audio block in
        // between. The argument is the factory number to use if the user selection cannot be
        // loaded.
        slot.loadNow (1);
        ASSERT_TRUE (slot.hasActiveEngine());

        Player player { slot, c.blockSize };
        // 60 ms plus two blocks outlasts the 50 ms fade-in. At 48 kHz with blocks of 64 that is
        // 2880 / 64 + 2 = 47 blocks, or 3008 samples against 2400.
        player.run ((int) (0.06 * c.rate) / c.blockSize + 2); // past the fade-in
        const auto levelA = player.out.back();
        EXPECT_NEAR (levelA, steadyLevel (1.0f, 0.5f), 1e-5f);

        // B is offered, then C while the crossfade to B runs: C waits for it to finish.
        slot.selectUserIR (2);
        slot.serviceRequests();
        const auto start = player.out.size();
        player.run (1);
        slot.selectUserIR (3);
        slot.serviceRequests();

        // Rounds up to whole blocks: 240 samples need 4 blocks of 64, 221 need 3 of 100, and 240
        // need 1 of 512. One block has already run, so one fewer follows, which may be none.
        const auto blocksPerFade = (c.crossfade + c.blockSize - 1) / c.blockSize;
        player.run (blocksPerFade - 1);
        const auto secondStart = player.out.size();
        player.run (blocksPerFade + 3);

        const auto levelB = steadyLevel (1.0f, -0.5f);
        const auto levelC = player.out.back();
        EXPECT_NEAR (levelC, steadyLevel (1.0f, 0.25f), 1e-5f);

        const auto n = (size_t) c.crossfade;
        // A waiting change starts on a block boundary, not right where the fade ends. With blocks
        // of 64 this covers 256 samples: 240 of crossfade and then 16 at B's steady level, where t
        // is held at 1.
        for (size_t i = 0; i < secondStart - start; ++i)
        {
            const auto t = i < n ? 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * (float) i / (float) n) : 1.0f;
            ASSERT_NEAR (player.out[start + i], (1.0f - t) * levelA + t * levelB, 3e-6f) << "sample " << i;
        }

        // The second fade must start from B's full level at its first sample, which shows that C
        // did not cut the first fade short.
        for (size_t i = 0; i < n; ++i)
        {
            const auto t = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * (float) i / (float) n);
            ASSERT_NEAR (player.out[secondStart + i], (1.0f - t) * levelB + t * levelC, 3e-6f) << "sample " << i;
        }

        // No step: nothing moves faster than the raised cosine's steepest slope.
        const auto slope = juce::MathConstants<float>::pi / (2.0f * (float) n);
        // Starting at start - 1 includes the step into the first crossfade. The change from A to
        // B, about 0.112, is larger than the one from B to C, about 0.096, so its slope bounds
        // both fades; 1% is left for rounding.
        EXPECT_LT (largestStep (player.out, start - 1, player.out.size()),
                   slope * std::abs (levelA - levelB) * 1.01f + 1e-6f);

        EXPECT_EQ (player.allocations, 0);
        EXPECT_FALSE (slot.isCrossfading());
        EXPECT_EQ (slot.getActiveIdentity().userIndex, 3);
    }
}

TEST_F (CabinetSlot, ChangeDuringTheFadeInLeavesNoStep)
{
    prepare (48000.0, 64);
    slot.selectUserIR (1);
    slot.loadNow (1);

    Player player { slot, 64 };
    player.run (16); // 1024 of the 2400 fade-in samples
    slot.selectUserIR (2);
    slot.serviceRequests();
    player.run (40);

    const auto fadeSlope = steadyLevel (1.0f, 0.5f) / 2400.0f;
    // Both gains move at once here, so the limit is the sum of the two slopes. The crossfade is
    // 240 samples long, so its steepest slope is pi / (2 * 240) times the difference in level.
    const auto crossfadeSlope = juce::MathConstants<float>::pi / 480.0f * (steadyLevel (1.0f, 0.5f) - steadyLevel (1.0f, -0.5f));
    EXPECT_LT (largestStep (player.out, 0, player.out.size()), fadeSlope + crossfadeSlope + 1e-5f);
    EXPECT_NEAR (player.out.back(), steadyLevel (1.0f, -0.5f), 1e-5f);
    EXPECT_EQ (player.allocations, 0);
}

TEST_F (CabinetSlot, FactoryRequestsFollowTheSelection)
{
    prepare (48000.0, 64);
    const auto count = (int) getFactoryCabs().size();
    Player player { slot, 64 };

    slot.setFactoryIndex (0); // clamps to 1, which is already selected
    EXPECT_FALSE (slot.hasPendingWork());

    // Numbers past the end clamp to the last cabinet. Unlike the call above, this changes the
    // selection, so there is work to do.
    slot.setFactoryIndex (99);
    EXPECT_EQ (slot.getSelectedFactoryNumber(), count);
    EXPECT_TRUE (slot.hasPendingWork());
    player.settle();
    player.run (1);
    EXPECT_EQ (slot.getActiveIdentity().factoryNumber, count);
    EXPECT_FALSE (slot.getActiveIdentity().isUser);

    // While a user impulse response plays, a factory number is only remembered.
    slot.selectUserIR (2);
    player.settle();
    // Eight blocks of 64 are 512 samples, enough to complete a 240-sample crossfade before the
    // next request is made.
    player.run (8);
    slot.setFactoryIndex (5);
    EXPECT_FALSE (slot.hasPendingWork());
    slot.serviceRequests();
    player.run (8);
    EXPECT_EQ (slot.getActiveIdentity().userIndex, 2);

    // Returning to the factory side takes no number; it picks up the 5 that was stored while the
    // user response was playing.
    slot.selectFactoryIR();
    player.settle();
    player.run (8);
    EXPECT_FALSE (slot.getActiveIdentity().isUser);
    EXPECT_EQ (slot.getActiveIdentity().factoryNumber, 5);
    EXPECT_EQ (player.allocations, 0);
}

TEST_F (CabinetSlot, LostRequestsStillEndOnTheLastSelection)
{
    prepare (48000.0, 64);

    // 256 requests for a record the bank does not have, then one that no longer fits.
    for (int i = 0; i < 256; ++i)
        slot.selectUserIR (7);
    // The queue already holds 256 requests, so this one is dropped and counted. What was selected
    // is remembered apart from the queue, which is what makes the recovery below possible.
    slot.selectFactoryIR();
    EXPECT_EQ (slot.getOverflowCount(), 1);

    // Each call takes one request, so 256 calls empty the queue. None of those requests can
    // produce an engine, as record 7 does not exist yet in a bank of three.
    for (int i = 0; i < 256; ++i)
        slot.serviceRequests();
    EXPECT_FALSE (slot.hasActiveEngine());

    slot.serviceRequests(); // the queue is empty: the lost selection is rebuilt
    Player player { slot, 64 };
    player.run (1);
    ASSERT_TRUE (slot.hasActiveEngine());
    EXPECT_FALSE (slot.getActiveIdentity().isUser);
    EXPECT_EQ (slot.getActiveIdentity().factoryNumber, 1);
}

TEST_F (CabinetSlot, SelectionThatCannotBeBuiltCostsNothingPerTick)
{
    prepare (48000.0, 64);
    slot.selectUserIR (7); // the bank holds three records

    long long allocations = 0;
    for (int tick = 0; tick < 20; ++tick)
    {
        vyxtest::RealtimeProbe counter;
        slot.serviceRequests();
        allocations += counter.allocations();
    }

    // No engine (and no engine thread) was made and thrown away. This is the message thread:
    // reading the user bank's shared snapshot may lock.
    EXPECT_EQ (allocations, 0);
    EXPECT_FALSE (slot.hasPendingWork());
    Player player { slot, 64 };
    player.run (2);
    EXPECT_FALSE (slot.hasActiveEngine());
    for (auto v : player.out)
        EXPECT_EQ (v, 0.0f);

    // A new bank that has the record makes it playable.
    auto records = twoTapBank();
    // Three records plus four make seven, so index 7 is now the last valid one.
    for (int i = 0; i < 4; ++i)
        records.push_back (makeRecord (makeBuffer ({ { 0.2f, 1.0f } }), 48000, "more"));
    bank.set (std::move (records));
    slot.selectUserIR (7);
    slot.serviceRequests();
    player.run (1);
    EXPECT_TRUE (slot.hasActiveEngine());
    EXPECT_EQ (slot.getActiveIdentity().userIndex, 7);

    // A silent record only shows as unplayable once an engine has trimmed it: tried once, not per tick.
    auto withSilent = twoTapBank();
    withSilent.push_back (makeRecord (makeBuffer ({ constant (64, 1e-6f) }), 48000, "silent"));
    bank.set (std::move (withSilent));
    slot.selectUserIR (4);
    // Called outside the probe because this first attempt really builds an engine in order to find
    // out that the record is silent. The repeated ticks below must not try again.
    slot.serviceRequests();

    allocations = 0;
    for (int tick = 0; tick < 20; ++tick)
    {
        vyxtest::RealtimeProbe counter;
        slot.serviceRequests();
        allocations += counter.count();
    }

    EXPECT_EQ (allocations, 0);
    player.run (8);
    EXPECT_EQ (slot.getActiveIdentity().userIndex, 7); // the playing engine stays
}

// Record 9 does not exist, so the factory number passed in is loaded and also becomes the selected
// one. The user selection is not forgotten, which is why work remains pending.
TEST_F (CabinetSlot, LoadNowFallsBackToTheFactoryCabinet)
{
    prepare (48000.0, 64);
    slot.selectUserIR (9);
    slot.loadNow (4);

    EXPECT_TRUE (slot.hasActiveEngine());
    EXPECT_FALSE (slot.getActiveIdentity().isUser);
    EXPECT_EQ (slot.getActiveIdentity().factoryNumber, 4);
    EXPECT_EQ (slot.getSelectedFactoryNumber(), 4);
    EXPECT_TRUE (slot.hasPendingWork()); // asks the service to retry the user selection
}

TEST_F (CabinetSlot, PrepareShapes)
{
    struct Case { double rate; int channels; bool ready; int crossfade; int tableSize; };

    // The same slot is prepared again for each case, so the last two also show that a refused
    // prepare clears the sizes and the engine left by the case before. The table stays at 2048
    // until a crossfade outgrows it: 3840 samples at 768 kHz need 3848 entries.
    for (const auto& c : { Case { 48000.0, 1, true, 240, 2048 },
                           Case { 44100.0, 1, true, 221, 2048 },
                           Case { 768000.0, 1, true, 3840, 3848 },
                           Case { 48000.0, 2, false, 0, 0 },
                           Case { 0.0, 1, false, 0, 0 } })
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.channels) + " channels");
        prepare (c.rate, 64, c.channels);
        EXPECT_EQ (slot.isReady(), c.ready);
        EXPECT_EQ (slot.getCrossfadeSamples(), c.crossfade);
        EXPECT_EQ (slot.getCrossfadeTableSize(), c.tableSize);

        slot.selectFactoryIR();
        slot.serviceRequests();
        Player player { slot, 64 };
        player.run (1);
        EXPECT_EQ (slot.hasActiveEngine(), c.ready);
    }
}

// Two threads send requests while a third processes audio and the test thread services the slot.
// Which selection comes last depends on timing, so the end state is compared with what the slot
// itself reports as selected rather than with a fixed value.
TEST_F (CabinetSlot, RequestStormFromTwoThreadsEndsOnTheLastSelection)
{
    prepare (48000.0, 64);
    slot.loadNow (1);

    std::atomic<bool> stopAudio { false };
    std::atomic<long long> audioBlocks { 0 }, audioAllocations { 0 };
    std::atomic<bool> audioFinite { true };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (1, 64);
        std::minstd_rand rng (7);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        // Created after the buffer, so that the buffer's own allocation is left out, and kept for
        // the whole loop, so nothing inside the loop may allocate.
        vyxtest::RealtimeProbe counter;

        while (! stopAudio.load())
        {
            for (int i = 0; i < 64; ++i)
                buffer.setSample (0, i, noise (rng));

            juce::dsp::AudioBlock<float> block (buffer);
            slot.process (juce::dsp::ProcessContextReplacing<float> (block));

            for (int i = 0; i < 64; ++i)
                if (! std::isfinite (buffer.getSample (0, i)))
                    audioFinite = false;

            audioBlocks.fetch_add (1);
            std::this_thread::yield();
        }

        audioAllocations = counter.count();
    });

    const auto count = (int) getFactoryCabs().size();
    std::atomic<int> producersDone { 0 };

    std::thread factoryProducer ([&]
    {
        std::minstd_rand rng (1);
        for (int i = 0; i < 500; ++i)
        {
            // The remainder runs from 0 to count - 1; adding 1 keeps the number within the
            // catalogue, so nothing is clamped here.
            slot.setFactoryIndex (1 + (int) (rng() % (unsigned) count));
            std::this_thread::yield();
        }
        producersDone.fetch_add (1);
    });

    std::thread userProducer ([&]
    {
        std::minstd_rand rng (2);
        for (int i = 0; i < 500; ++i)
        {
            if (i % 3 == 2)
                slot.selectFactoryIR();
            else
                slot.selectUserIR (1 + (int) (rng() % 3u));
            std::this_thread::yield();
        }
        producersDone.fetch_add (1);
    });

    // The message thread serves while the producers run, then until nothing is left to do.
    const auto deadline = juce::Time::getMillisecondCounter() + 300000;
    int idleTicks = 0;
    while (idleTicks < 3 && juce::Time::getMillisecondCounter() < deadline)
    {
        slot.serviceRequests();
        // The producers are checked first. Once both have finished, no new request can arrive, so
        // an empty slot stays empty; asked the other way round, a last request could slip in
        // between the two checks.
        const bool idle = producersDone.load() == 2 && ! slot.hasPendingWork();
        idleTicks = idle ? idleTicks + 1 : 0;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    factoryProducer.join();
    userProducer.join();

    // Let the last crossfade finish.
    const auto blocksNow = audioBlocks.load();
    // Twenty blocks of 64 are 1280 samples, several times the 240-sample crossfade, so a fade
    // begun by the last service call has ended.
    const bool audioRan = vyxtest::pollUntil ([&] { return audioBlocks.load() >= blocksNow + 20; });
    // The audio thread is stopped and joined before any assertion that can leave the test, because
    // destroying a thread that is still joinable ends the whole program.
    stopAudio = true;
    audio.join();
    ASSERT_TRUE (audioRan) << "the audio thread stopped processing";

    ASSERT_EQ (idleTicks, 3) << "the slot did not settle";
    EXPECT_EQ (audioAllocations.load(), 0);
    EXPECT_TRUE (audioFinite.load());
    EXPECT_FALSE (slot.isCrossfading());
    // Engines and packages taken out of use are handed back through bounded storage; a count above
    // zero would mean the storm filled it.
    EXPECT_EQ (slot.getRetiredEngineOverflows(), 0);
    EXPECT_EQ (slot.getRetiredPackageOverflows(), 0);

    const auto active = slot.getActiveIdentity();
    const auto user = slot.getUserIndex();
    EXPECT_EQ (active.isUser, user > 0);
    if (user > 0)
        EXPECT_EQ (active.userIndex, user);
    else
        EXPECT_EQ (active.factoryNumber, slot.getSelectedFactoryNumber());
}
