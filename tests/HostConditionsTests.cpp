// The processor under the host conditions a plug-in validator tries: every block size and
// sample rate, prepare and release in any order, automation from two threads, extreme input,
// real-time safety and determinism. Beyond createPluginFilter() and juce::AudioProcessor, only the
// processor's own default-preset load is called (a message-thread action hosts race against).
// CTest: threaded
#include "processor/PluginProcessor.h"
#include "support/HostHarness.h"
#include "support/StandaloneTestSupport.h"

#include <atomic>
#include <limits>
#include <mutex>
#include <thread>

using namespace vyxhost;

using vyxtest::RealtimeProbe;

//==================================================================================================
// Block sizes and sample rates

class HostConditionsRates : public HostConditions, public ::testing::WithParamInterface<double> {};

TEST_P (HostConditionsRates, ListedAndRandomBlockSizesIncludingLargerThanPrepared)
{
    const double sampleRate = GetParam();
    const int preparedBlock = 512;
    // Seeded with the rate, so each rate gets its own sequence of sizes and repeats it in every
    // run.
    std::mt19937 random (static_cast<unsigned> (sampleRate));
    std::uniform_int_distribution<int> anySize (1, 2048);

    // The listed sizes a few times each, then random sizes; 1024 and 4096 and most random sizes
    // exceed the prepared 512.
    std::vector<int> sizes;
    // Small sizes appear four times in a row, those from 1024 up once, which keeps the large ones
    // from making up most of the length.
    for (int size : listedBlockSizes)
        for (int k = 0; k < (size >= 1024 ? 1 : 4); ++k)
            sizes.push_back (size);

    int covered = 0;
    for (int size : sizes)
        covered += size;

    // At 48000 Hz and a scale of 1 this is 19200 samples on top of the listed sizes. Random sizes
    // are added until the sum reaches the total, so it ends at most 2047 samples above it.
    const int total = (int) (sampleRate * 0.4 * testScale()) + covered;
    while (covered < total)
        covered += sizes.emplace_back (anySize (random));

    const auto input = makeGuitarInput (sampleRate, covered);

    auto p = makePlugin();
    prepare (*p, sampleRate, preparedBlock);
    size_t next = 0;
    // The input is exactly as long as the sizes add up to, so taking one size per block uses up
    // the vector without running past its end.
    const auto output = render (*p, input, [&] { return sizes[next++]; });

    const auto all = scan (output);
    EXPECT_TRUE (all.finite) << "first non-finite sample at " << all.firstBadSample;
    EXPECT_LE (all.peak, outputLimit);

    // Only the second half is measured, so that the start of the sound does not lower the level.
    const auto tail = scan (output, covered / 2);
    EXPECT_GT (tail.rms, 1.0e-3) << "the default sound is audible";

    // The same input in the prepared block size: the host's block size must not change the sound.
    auto reference = makePlugin();
    prepare (*reference, sampleRate, preparedBlock);
    const auto expected = renderFixed (*reference, input, preparedBlock);
    // Leaves out the first tenth of a second, 4800 samples at 48000 Hz.
    const int settled = (int) (0.1 * sampleRate);
    EXPECT_LT (maxDifference (output, expected, settled, covered), sameSoundTolerance) << "rms " << tail.rms;
}

TEST_P (HostConditionsRates, EveryListedPreparedSizeAgainWithoutReleaseInBetween)
{
    const double sampleRate = GetParam();
    // One pattern below takes 5 * size + 1 samples, which is 20481 for a size of 4096; the input
    // has 28673.
    const auto input = makeGuitarInput (sampleRate, 3 * 4096 + 2 * 8192 + 1);
    // One instance goes through every size, so whatever an earlier prepare set up has to be
    // replaced correctly by the next.
    auto p = makePlugin();

    for (int size : listedBlockSizes)
    {
        SCOPED_TRACE ("prepared for " + std::to_string (size));
        prepare (*p, sampleRate, size);

        // Three blocks of the prepared size, one twice as large, then a single sample.
        const int pattern[] = { size, size, size, 2 * size, 1 };
        int covered = 0;
        for (int n : pattern)
            covered += n;

        juce::AudioBuffer<float> part (2, covered);
        for (int ch = 0; ch < 2; ++ch)
            part.copyFrom (ch, 0, input, ch, 0, covered);

        size_t next = 0;
        const auto output = render (*p, part, [&] { return pattern[next++]; });
        const auto result = scan (output);
        EXPECT_TRUE (result.finite) << "first non-finite sample at " << result.firstBadSample;
        EXPECT_LE (result.peak, outputLimit);
    }
}

// Test names may not contain a decimal point, so the rate is cast to int: 44100.0 becomes
// "44100Hz".
INSTANTIATE_TEST_SUITE_P (HostConditions, HostConditionsRates,
                          ::testing::Values (22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0),
                          [] (const ::testing::TestParamInfo<double>& tested)
                          { return std::to_string ((int) tested.param) + "Hz"; });

//==================================================================================================
// Layouts and lifecycle

namespace
{
    struct LayoutCase
    {
        int ins, outs;
    };

    // GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
    // type. Without it a failure would show the raw bytes of the struct.
    void PrintTo (const LayoutCase& c, std::ostream* os) { *os << c.ins << " in, " << c.outs << " out"; }
}

class HostConditionsLayouts : public HostConditions, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P (HostConditionsLayouts, RandomBlockSizesWithEverythingOn)
{
    const auto layout = GetParam();
    auto p = makePlugin();
    // The layout comes before prepare(), as a host settles the buses before it starts playback.
    setLayout (*p, layout.ins, layout.outs);
    setEverythingOn (*p);
    prepare (*p, 48000.0, 256);

    // The seed differs for each layout: 29 for 2 in and 2 out, 19 for 1 in and 2 out, 18 for mono.
    std::mt19937 random (7u + (unsigned) (layout.ins * 10 + layout.outs));
    std::uniform_int_distribution<int> anySize (1, 2048);
    const auto input = makeGuitarInput (48000.0, scaled (48000, 4096), layout.ins);
    const auto output = render (*p, input, [&] { return anySize (random); });

    // A mono input with a stereo output must come back with two channels. The level checks below
    // would not notice a missing one.
    ASSERT_EQ (output.getNumChannels(), layout.outs);
    const auto result = scan (output);
    EXPECT_TRUE (result.finite) << "first non-finite sample at " << result.firstBadSample;
    EXPECT_LE (result.peak, outputLimit);
    EXPECT_GT (scan (output, output.getNumSamples() / 2).rms, 1.0e-3);
}

INSTANTIATE_TEST_SUITE_P (HostConditions, HostConditionsLayouts,
                          ::testing::Values (LayoutCase { 2, 2 }, LayoutCase { 1, 2 }, LayoutCase { 1, 1 }),
                          [] (const ::testing::TestParamInfo<LayoutCase>& tested)
                          { return std::to_string (tested.param.ins) + "In" + std::to_string (tested.param.outs) + "Out"; });

TEST_F (HostConditions, PrepareAgainWithoutReleaseSoundsLikeAFreshInstance)
{
    const auto input = makeGuitarInput (96000.0, 96000);
    const int settled = 9600;   // past the cabinets' fade-in

    for (const bool everythingOn : { false, true })
    {
        SCOPED_TRACE (everythingOn ? "everything on" : "defaults");

        auto reused = makePlugin();
        if (everythingOn)
            setEverythingOn (*reused);
        prepare (*reused, 44100.0, 512);
        // A second of sound at the old rate fills the filters and delay lines, so that anything
        // the next prepare() fails to reset shows up in the comparison.
        renderFixed (*reused, makeGuitarInput (44100.0, 44100), 512);
        prepare (*reused, 96000.0, 128);
        const auto again = renderFixed (*reused, input, 128);

        auto fresh = makePlugin();
        if (everythingOn)
            setEverythingOn (*fresh);
        prepare (*fresh, 96000.0, 128);
        const auto expected = renderFixed (*fresh, input, 128);

        const auto result = scan (again);
        EXPECT_TRUE (result.finite);
        EXPECT_LE (result.peak, outputLimit);

        // The modulated effects keep their oscillator phases over a prepare, so with everything
        // on only the level is compared; a design left at the old rate would change it.
        const auto level = scan (again, settled).rms;
        const auto expectedLevel = scan (expected, settled).rms;
        EXPECT_GT (expectedLevel, 1.0e-3);
        // One decibel is a difference of about 12 % in amplitude.
        EXPECT_NEAR (juce::Decibels::gainToDecibels (level), juce::Decibels::gainToDecibels (expectedLevel), 1.0);

        if (! everythingOn)
        {
            // The defaults allow a comparison sample by sample, once the fade-in is over.
            EXPECT_LT (maxDifference (again, expected, settled, input.getNumSamples()), sameSoundTolerance);
        }
    }
}

TEST_F (HostConditions, ProcessAfterReleaseIsSilentAndTheNextPrepareWorks)
{
    auto p = makePlugin();
    const auto input = makeGuitarInput (48000.0, 24000);

    prepare (*p, 48000.0, 512);
    renderFixed (*p, input, 512);
    p->releaseResources();

    // The output is compared with exactly 0, so neither the dry input nor the rest of a tail may
    // come through.
    const auto released = renderFixed (*p, input, 333);
    EXPECT_EQ (scan (released).peak, 0.0f) << "a released processor passes nothing";

    p->releaseResources();   // twice in a row is allowed too
    // Both rate and block size differ from the first prepare. The input was made for 48000 Hz and
    // is merely pitched lower here, which does not matter for a check of level and range.
    prepare (*p, 44100.0, 1024);
    const auto output = renderFixed (*p, input, 1024);
    const auto result = scan (output);
    EXPECT_TRUE (result.finite);
    EXPECT_LE (result.peak, outputLimit);
    EXPECT_GT (scan (output, 12000).rms, 1.0e-3);
}

//==================================================================================================
// Automation from two threads

TEST_F (HostConditions, ParameterFuzzFromTheAudioThreadWhileTheMessageThreadSetsOthers)
{
    auto p = makeSettledPlugin();
    prepare (*p, 48000.0, 512);

    std::vector<juce::AudioProcessorParameter*> audioSide, messageSide;
    const auto parameters = p->getParameters();
    // Even indices go to the audio thread and odd ones to this thread. No parameter has two
    // writers, but both threads change the processor at the same time.
    for (int i = 0; i < parameters.size(); ++i)
        (i % 2 == 0 ? audioSide : messageSide).push_back (parameters[i]);

    constexpr int blockSize = 32;
    // Three seconds in blocks of 32 samples are 4500 blocks before scaling.
    const int numBlocks = scaled (48000 * 3 / blockSize, 200);
    const auto input = makeGuitarInput (48000.0, 48000);

    std::atomic<bool> done { false };
    // The audio thread only records what it finds in these atomics; the expectations run on the
    // main thread after the join.
    std::atomic<int> badBlocks { 0 }, firstBadBlock { -1 };
    std::atomic<float> peak { 0.0f };

    std::thread audio ([&]
    {
        std::mt19937 random (11u);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        for (int b = 0; b < numBlocks; ++b)
        {
            for (auto* parameter : audioSide)
                parameter->setValueNotifyingHost (unit (random));

            // The position wraps at 48000 - 32 = 47968, so a copy does not reach past the input.
            // Block 1499 is the first to start again at 0.
            const int position = (b * blockSize) % (input.getNumSamples() - blockSize);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, position, blockSize);

            p->processBlock (block, midi);

            // The block is scanned at once, because the next round overwrites it.
            const auto result = scan (block);
            if (! result.finite || result.peak > outputLimit)
            {
                // The exchange succeeds only while the stored value is still -1, so the first bad
                // block stays recorded. A failed exchange overwrites expected, which is why it is
                // set afresh each time.
                int expected = -1;
                firstBadBlock.compare_exchange_strong (expected, b);
                ++badBlocks;
            }
            // Only this thread writes the peak, so a separate load and store lose no update.
            peak.store (juce::jmax (peak.load(), result.peak));
        }

        done = true;
    });

    // This thread has a generator of its own, since std::mt19937 must not be shared between
    // threads without a lock.
    std::mt19937 random (12u);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    int rounds = 0;

    while (! done)
    {
        for (auto* parameter : messageSide)
            parameter->setValueNotifyingHost (unit (random));

        // Hosts save the state while playing, and the message loop builds cabinet engines.
        if (++rounds % 20 == 0)
            saveState (*p);

        pumpMessages (2);
    }

    // Joining first means that the results are final and that no thread is still processing when
    // the parameters are reset.
    audio.join();

    EXPECT_EQ (badBlocks.load(), 0) << "first bad block " << firstBadBlock.load() << ", peak " << peak.load();

    // Back to the defaults the processor sounds as it should again.
    setAllToDefaults (*p);
    pumpMessages (100);
    // Rendered without a new prepare(), so the instance has to recover from the fuzzing by its
    // parameters alone. The first half second is left out of the check.
    const auto after = renderFixed (*p, makeGuitarInput (48000.0, 48000), 512);
    const auto result = scan (after, 24000);
    EXPECT_TRUE (result.finite);
    EXPECT_LE (result.peak, outputLimit);
    EXPECT_GT (result.rms, 1.0e-3);
}

// Hosts restore and save a state on threads of their own while the message thread loads presets.
// An LV2 host once restored one just as the plug-in's first message tick loaded the default preset;
// under load the two met in the framework's value tree and the plug-in crashed.
TEST_F (HostConditions, StateRestoredAndSavedOnAHostThreadWhileTheMessageThreadLoadsPresets)
{
    auto donor = makePlugin();
    // This value marks the donor's state, so the end of the test can tell whether that state was
    // really applied.
    setPlain (*donor, "ampCh1Master", 7.25f);
    const auto block = saveState (*donor);

    auto p = makePlugin();
    // loadDefaultPreset() is not part of juce::AudioProcessor, so the concrete type is needed.
    auto* processor = dynamic_cast<VyxQorAmpAudioProcessor*> (p.get());
    ASSERT_NE (processor, nullptr);
    ASSERT_TRUE (pumpUntilFirstTicksRan (*p));  // the first ticks install the factory presets

    std::atomic<bool> done { false };
    std::thread host ([&]
    {
        for (int i = 0; i < scaled (150, 40); ++i)
        {
            p->setStateInformation (block.getData(), (int) block.getSize());
            saveState (*p);
        }
        done = true;
    });

    // Presets are loaded for as long as the host thread works, so the two keep overlapping
    // whatever the speed of the machine. Nothing is compared in this phase; a crash or a hang is
    // the failure.
    while (! done.load())
    {
        processor->loadDefaultPreset();
        pumpMessages (1);
    }
    host.join();

    // While both threads ran, either could have written last. With the host thread joined, this
    // restore is the final write and its 7.25 must be there afterwards.
    p->setStateInformation (block.getData(), (int) block.getSize());
    auto* master = findParameter (*p, "ampCh1Master");
    EXPECT_NEAR (master->convertFrom0to1 (master->getValue()), 7.25f, 1.0e-3f);
}

//==================================================================================================
// Input extremes

TEST_F (HostConditions, SilenceAfterSoundLeavesNoSubnormalsAndDecaysWithEffectsOff)
{
    struct Case
    {
        const char* label;
        bool everythingOn;
    };

    for (const auto& c : { Case { "effects off", false }, Case { "everything on", true } })
    {
        SCOPED_TRACE (c.label);
        auto p = makePlugin();
        if (c.everythingOn)
            setEverythingOn (*p);
        prepare (*p, 48000.0, 512);

        const int soundLength = 24000;
        const int silenceLength = scaled (48000 * 6, 48000 * 3);
        auto input = makeGuitarInput (48000.0, soundLength + silenceLength);
        // Everything after the first half second is zero, so from there on the output is just what
        // the processor still holds.
        for (int ch = 0; ch < 2; ++ch)
            input.clear (ch, soundLength, silenceLength);

        const auto output = renderFixed (*p, input, 512);
        const auto whole = scan (output);
        EXPECT_TRUE (whole.finite);
        // Decaying filters and feedback paths pass through the subnormal range on their way to
        // zero, where arithmetic can become many times slower.
        EXPECT_EQ (whole.subnormals, 0);

        if (! c.everythingOn)
        {
            // The last half second must stay below 1.0e-5, which is -100 dB. Only the case without
            // effects has to meet this.
            const auto end = scan (output, output.getNumSamples() - 24000);
            EXPECT_LT (end.peak, 1.0e-5f) << "the tail has died away after " << silenceLength / 48000.0 << " s";
        }
    }

    // An instance that has never had any sound must not produce noise or an offset of its own.
    auto fresh = makePlugin();
    prepare (*fresh, 48000.0, 512);
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    EXPECT_LT (scan (renderFixed (*fresh, silence, 512)).peak, 1.0e-5f) << "silence in, silence out";
}

namespace
{
    struct BadInputCase
    {
        const char* label;
        float value;
        // The two together must stay within the 256 samples of a block, or the poison would spill
        // into the block that is meant to show the recovery.
        int first, count;   // samples of the poisoned block
        // Set for NaN and infinity, which have to be treated as silence. The huge values are still
        // finite numbers, so no exact result is asked for.
        bool zeroedInReference;
    };

    void PrintTo (const BadInputCase& c, std::ostream* os) { *os << c.label; }
}

class HostConditionsBadInput : public HostConditions, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P (HostConditionsBadInput, OutputStaysFiniteAndBoundedAndRecoversWithinABlock)
{
    const auto c = GetParam();
    constexpr int blockSize = 256;
    // The block starts at sample 10240, about 0.2 s in, so there is normal sound before the bad
    // samples as well as after them.
    constexpr int badBlock = 40;

    auto input = makeGuitarInput (48000.0, 48000);
    auto cleaned = input;

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < c.count; ++i)
        {
            const int index = badBlock * blockSize + c.first + i;
            // The right channel gets the opposite sign. With infinity, adding the two channels
            // would give NaN, so summing to mono before the samples are cleaned would show up.
            // InfMiddle fills samples 10340 to 10342.
            input.setSample (ch, index, ch == 0 ? c.value : -c.value);
            cleaned.setSample (ch, index, 0.0f);
        }
    }

    auto p = makePlugin();
    setEverythingOn (*p);
    setPlain (*p, "delayRackOn", 0.0f);   // a repeat of the spike would outlast any block
    prepare (*p, 48000.0, blockSize);
    const auto output = renderFixed (*p, input, blockSize);

    const auto result = scan (output);
    EXPECT_TRUE (result.finite) << "first non-finite sample at " << result.firstBadSample;
    EXPECT_LE (result.peak, outputLimit);

    // This is sample 10752, the start of the second block after the bad one, which leaves one
    // whole block for the recovery.
    const int recovered = (badBlock + 2) * blockSize;
    const auto after = scan (output, recovered);
    EXPECT_GT (after.rms, 1.0e-3) << "sound comes back";

    if (c.zeroedInReference)
    {
        // A non-finite sample counts as silence: from the next block on the output is what the
        // same input with those samples zeroed gives.
        auto reference = makePlugin();
        setEverythingOn (*reference);
        setPlain (*reference, "delayRackOn", 0.0f);
        prepare (*reference, 48000.0, blockSize);
        const auto expected = renderFixed (*reference, cleaned, blockSize);
        // Stricter than the level check: the comparison starts at sample 10496, with the very next
        // block. Both instances have the same settings, so a filter or reverb that had kept any of
        // the bad value would differ here.
        EXPECT_LT (maxDifference (output, expected, (badBlock + 1) * blockSize, output.getNumSamples()), 1.0e-5f);
    }
}

// The labels become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (HostConditions, HostConditionsBadInput, ::testing::Values (
    BadInputCase { "NaN", std::numeric_limits<float>::quiet_NaN(), 0, 1, true },
    BadInputCase { "NaNBlock", std::numeric_limits<float>::quiet_NaN(), 0, 256, true },
    BadInputCase { "InfMiddle", std::numeric_limits<float>::infinity(), 100, 3, true },
    BadInputCase { "InfBlock", std::numeric_limits<float>::infinity(), 0, 256, true },
    BadInputCase { "Huge", 1.0e30f, 17, 5, false },
    BadInputCase { "FloatMax", std::numeric_limits<float>::max(), 0, 256, false }),
    [] (const ::testing::TestParamInfo<BadInputCase>& tested) { return std::string (tested.param.label); });

//==================================================================================================
// Real-time safety

namespace
{
    struct RealtimeCase
    {
        const char* label;
        int ins, outs;
        bool everythingOn;
    };

    void PrintTo (const RealtimeCase& c, std::ostream* os) { *os << c.label; }
}

class HostConditionsRealtime : public HostConditions, public ::testing::WithParamInterface<RealtimeCase> {};

TEST_P (HostConditionsRealtime, ProcessBlockNeitherAllocatesNorLocksAfterWarmUp)
{
    const auto c = GetParam();
    auto p = makeSettledPlugin();
    setLayout (*p, c.ins, c.outs);
    if (c.everythingOn)
        setEverythingOn (*p);

    constexpr int prepared = 512;
    prepare (*p, 48000.0, prepared);

    // processBlock() uses one buffer for input and output, so mono to stereo needs two channels
    // even though just one of them carries input.
    const int channels = juce::jmax (c.ins, c.outs);
    const auto input = makeGuitarInput (48000.0, 48000, channels);
    // Created at the largest size that fill() will ask for, 1024 samples.
    juce::AudioBuffer<float> block (channels, 2 * prepared);
    juce::MidiBuffer midi;
    std::mt19937 random (3u);
    std::uniform_int_distribution<int> anySize (1, 2 * prepared);
    int position = 0;

    const auto fill = [&] (int n)
    {
        // The last argument keeps the memory already allocated, so a change of block size does not
        // reallocate.
        block.setSize (channels, n, false, false, true);
        // Starts the input over when less than a whole block is left. With at most 1024 of 48000
        // samples per block, the copy always fits.
        if (position + n > input.getNumSamples())
            position = 0;
        for (int ch = 0; ch < channels; ++ch)
            block.copyFrom (ch, 0, input, ch, position, n);
        position += n;
    };

    // Warm-up: cabinet engines arrive, smoothers settle, first-use statics are made.
    for (int b = 0; b < 100; ++b)
    {
        fill (prepared);
        p->processBlock (block, midi);
        pumpMessages (1);
    }

    long long allocations = 0, frees = 0, locks = 0;
    int firstAllocatingBlock = -1;
    const int numBlocks = scaled (400, 50);
    auto* outputGain = findParameter (*p, "outputGain");
    auto* eq = findParameter (*p, "eq1k");
    auto* delayTime = findParameter (*p, "delayRackTime");
    // Stops the test if a parameter ID has changed, since the loop below uses the pointers
    // unchecked.
    ASSERT_TRUE (outputGain != nullptr && eq != nullptr && delayTime != nullptr);

    for (int b = 0; b < numBlocks; ++b)
    {
        // Automation between blocks, as a host delivers it, reaches the engine inside the next one.
        if (b % 16 == 0)
        {
            // Each round sends new values. In block 16 the gain goes to 0.6, the equaliser to 2/7
            // and the delay time to 1/5.
            outputGain->setValueNotifyingHost (0.4f + 0.2f * (float) ((b / 16) % 2));
            eq->setValueNotifyingHost ((float) (b % 7) / 7.0f);
            delayTime->setValueNotifyingHost ((float) (b % 5) / 5.0f);
        }

        // Every tenth block has a random size of up to twice the prepared one, so splitting an
        // oversized block must not allocate either.
        fill (b % 10 == 9 ? anySize (random) : prepared);

        {
            // The probe lives just for this scope. Setting parameters, filling the block and
            // running the message loop may allocate and lock, so they have to stay outside.
            const RealtimeProbe probe;
            p->processBlock (block, midi);
            if (probe.count() > 0 && firstAllocatingBlock < 0)
                firstAllocatingBlock = b;
            allocations += probe.allocations();
            frees += probe.frees();
            locks += probe.locks();
        }

        // Keeps message-thread work going during the measurement, so that its results are picked
        // up by measured blocks too.
        if (b % 8 == 0)
            pumpMessages (1);
    }

    EXPECT_EQ (allocations, 0) << "first in block " << firstAllocatingBlock;
    EXPECT_EQ (frees, 0) << "first in block " << firstAllocatingBlock;
    EXPECT_EQ (locks, 0) << "first in block " << firstAllocatingBlock;
}

INSTANTIATE_TEST_SUITE_P (HostConditions, HostConditionsRealtime, ::testing::Values (
    RealtimeCase { "DefaultStereo", 2, 2, false },
    RealtimeCase { "EverythingOnStereo", 2, 2, true },
    RealtimeCase { "EverythingOnMonoToStereo", 1, 2, true },
    RealtimeCase { "EverythingOnMono", 1, 1, true }),
    [] (const ::testing::TestParamInfo<RealtimeCase>& tested) { return std::string (tested.param.label); });

//==================================================================================================
// Determinism

TEST_F (HostConditions, TwoInstancesGiveBitIdenticalOutput)
{
    const auto input = makeGuitarInput (48000.0, scaled (96000, 24000));
    std::vector<juce::AudioBuffer<float>> outputs;

    for (int instance = 0; instance < 2; ++instance)
    {
        auto p = makePlugin();
        setEverythingOn (*p);
        // The first prepare is for another rate and block size, so the outputs also have to match
        // after a change of both.
        prepare (*p, 44100.0, 300);
        prepare (*p, 48000.0, 512);

        // Created inside the loop with a fixed seed, so both instances get the same sequence.
        // Block sizes and automation values come from this one generator, which means that drawing
        // an extra number in either place shifts everything after it.
        std::mt19937 random (21u);
        std::uniform_int_distribution<int> anySize (1, 1500);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        auto* gain = findParameter (*p, "ampCh2Gain");
        auto* mix = findParameter (*p, "reverbRackMix");
        auto* rate = findParameter (*p, "chorusRackRate");
        ASSERT_TRUE (gain != nullptr && mix != nullptr && rate != nullptr);

        outputs.push_back (render (*p, input, [&] { return anySize (random); }, [&] (int index)
        {
            if (index % 5 == 0)
            {
                gain->setValueNotifyingHost (unit (random));
                mix->setValueNotifyingHost (unit (random));
                rate->setValueNotifyingHost (unit (random));
            }
        }));
    }

    // Two silent outputs would be identical as well, so there has to be some sound.
    EXPECT_GT (scan (outputs[0]).rms, 1.0e-3);
    EXPECT_TRUE (bitIdentical (outputs[0], outputs[1]));
}

//==================================================================================================
// Offline renders: what real-time playback lets arrive from the message thread later (the default
// preset, cabinets asked for) is complete before the first block, so a bounce gives the same
// samples from its first one on in every run, the first instance of a fresh process included.

namespace
{
    struct Bounce
    {
        const char* name;
        bool hostSettings;          // set before prepare: a synced 1/32 delay at the host's 90 BPM
        bool restoreAfterPrepare;   // a state with other cabinets and the room on
    };

    // The child process picks its case by position in this array, which works because parent and
    // child are the same executable.
    const Bounce bounces[] = {
        { "fresh instance", false, false },
        { "host settings before prepare", true, false },
        { "state restored after prepare", false, true },
    };

    struct TempoHead final : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (90.0);
            info.setIsPlaying (true);
            info.setTimeInSamples (position);
            // 90 beats per minute are 1.5 quarter notes per second, so sample 48000 is at position
            // 1.5 and the second block, at sample 512, is at 0.016.
            info.setPpqPosition ((double) position / 48000.0 * 1.5);
            return info;
        }

        // Needs no atomic: the render thread sets it before each block and processBlock() reads it
        // on that same thread. During prepare(), before the thread exists, it is 0.
        std::int64_t position = 0;
    };

    /** Blocks on a render thread, paced so that the message thread's timers run between them as
        a plug-in's own message thread does. */
    std::vector<float> renderOffline (const Bounce& bounce)
    {
        constexpr double fs = 48000.0;
        constexpr int block = 512;

        auto p = makePlugin();   // first: in a fresh process, the process's first instance

        juce::MemoryBlock state;
        if (bounce.restoreAfterPrepare)
        {
            // Made after the processor under test, so that one remains the first instance of the
            // process.
            auto source = makePlugin();
            for (const auto& [id, value] : { std::pair { "cab1Index", 7.0f }, { "cab2Index", 12.0f }, { "shortRoomMix", 0.5f } })
                setPlain (*source, id, value);
            source->getStateInformation (state);
        }

        if (bounce.hostSettings)
            for (const auto& [id, value] : { std::pair { "delayRackOn", 1.0f }, { "delayRackSync", 1.0f },
                                             { "delayRackDivision", 13.0f }, { "delayRackMix", 0.5f } })
                setPlain (*p, id, value);

        TempoHead head;
        p->setPlayHead (&head);
        // Set before prepare(), so the processor already knows about the offline render while it
        // prepares and can finish its loading there.
        p->setNonRealtime (true);
        prepare (*p, fs, block);

        // The restored state asks for other cabinets after the preparation, and the first block
        // must already use them.
        if (bounce.restoreAfterPrepare)
            p->setStateInformation (state.getData(), (int) state.getSize());

        const auto input = makeGuitarInput (fs, 48 * block);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        std::vector<float> out;
        std::atomic<bool> done { false };

        std::thread renderer ([&]
        {
            for (int b = 0; b < 48; ++b)
            {
                head.position = (std::int64_t) b * block;
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom (ch, 0, input, ch, b * block, block);
                p->processBlock (buffer, midi);
                // Each block adds 512 left samples and then 512 right ones. After 48 blocks that
                // makes 49152 floats, and the comparison relies on parent and child storing them
                // in the same order.
                for (int ch = 0; ch < 2; ++ch)
                    out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + block);
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
            done = true;
        });

        // This thread plays the message thread. It leaves the buffer, the output vector and the
        // play head's position alone until the renderer is joined.
        while (! done)
            pumpMessages (5);

        renderer.join();

        if (bounce.hostSettings)
        {
            // Switched on before prepare(), so a default preset that arrived late would have put
            // its own value here.
            EXPECT_EQ (findParameter (*p, "delayRackOn")->getValue(), 1.0f) << "the host's settings were replaced";
        }

        p->releaseResources();
        // The play head is destroyed before the processor, so it is detached first and no dangling
        // pointer is left behind.
        p->setPlayHead (nullptr);
        return out;
    }
}

TEST_F (HostConditions, OfflineBouncesGiveTheSameSamplesFromTheFirstInEveryRun)
{
    const char* caseVariable = "VYX_TEST_BOUNCE_CASE";
    const char* outputVariable = "VYX_TEST_BOUNCE_OUTPUT";

    // In the child: one render as the first instance of a fresh process.
    if (const char* index = std::getenv (caseVariable))
    {
        const auto out = renderOffline (bounces[std::atoi (index)]);
        ASSERT_TRUE (juce::File (std::getenv (outputVariable)).replaceWithData (out.data(), out.size() * sizeof (float)));
        return;
    }

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();

    for (int i = 0; i < (int) std::size (bounces); ++i)
    {
        SCOPED_TRACE (bounces[i].name);
        const auto file = home.getHome().getNonexistentChildFile ("bounce", ".raw");
        const auto log = home.getHome().getNonexistentChildFile ("bounce", ".log");

        vyxtest::ChildProgram child;
        // The filter limits the child to this one test, so no other test can create a processor
        // before it. The two variables pass on the case number and the file for the samples.
        ASSERT_TRUE (child.start ({ self, "--gtest_filter=HostConditions.OfflineBouncesGiveTheSameSamplesFromTheFirstInEveryRun" },
                                  { std::string (caseVariable) + "=" + std::to_string (i),
                                    std::string (outputVariable) + "=" + file.getFullPathName().toStdString() }, log));
        ASSERT_TRUE (child.wait (300000));
        // A failed assertion in the child makes it exit with a status other than 0, and its log
        // then becomes part of this failure.
        ASSERT_EQ (child.getExitStatus(), 0) << log.loadFileAsString();

        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        // The file holds raw floats with no header, which is enough because the same program wrote
        // them on the same machine.
        const auto* first = static_cast<const float*> (bytes.getData());

        // These renders are later instances in a process where other processors may already have
        // run. Each must match the child's first instance, so leftovers in static data would show.
        for (int run = 0; run < 2; ++run)
        {
            const auto out = renderOffline (bounces[i]);
            // Equal lengths, 196608 bytes here, are required before the loop indexes both arrays.
            ASSERT_EQ (bytes.getSize(), out.size() * sizeof (float));

            size_t differing = 0;
            for (size_t k = 0; k < out.size(); ++k)
                differing += out[k] != first[k] ? 1u : 0u;

            EXPECT_EQ (differing, 0u) << "in-process render " << run << " against the fresh process's first";
        }
    }
}
