/*
 * Tests for the audio processor: the poller that moves work onto the message thread, the splitting
 * of host blocks, the reported tail, the routing of parameter changes, the cabinet selection, and
 * start-up and shutdown. A parameter change raises one group flag and, for some cabinet
 * parameters, also steps a generation counter and wakes the poller; processBlock later takes those
 * flags down. The tests watch that path from both ends by reading the processor's atomics
 * directly. They often call timer callbacks by hand, so that a tick happens at a known point.
 * Processor tests run on a shared fixture that has to be in place before a processor is built, and
 * two value tables drive the chunking and tail checks.
 */
#include "processor/PluginProcessor.h"
#include "processor/MessageThreadPoller.h"
#include "processor/ParameterLayout.h"
#include "support/ProcessorTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <thread>

namespace
{
    using Processor = VyxQorAmpAudioProcessor;

    struct ProcessorFixture : ::testing::Test
    {
        // Members are built in this order and destroyed in reverse, so JUCE starts after the
        // temporary home is in place and shuts down before it goes. Processors local to a test
        // body are gone before either.
        vyxtest::ScopedTempHome home;
        juce::ScopedJuceInitialiser_GUI juce;

        // Takes a value in the parameter's own units and normalises it, so the change travels
        // through the listeners as a host's would. A failed ASSERT leaves only this helper, not
        // the calling test.
        static void setPlain (Processor& p, const char* id, float plainValue)
        {
            auto* parameter = p.apvts.getParameter (id);
            ASSERT_NE (parameter, nullptr) << id;
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
        }

        // For values the parameter range cannot hold but the raw cell might.
        static void setRaw (Processor& p, const char* id, float rawValue)
        {
            // Storing into the cell bypasses both the range conversion and the listeners: no flag
            // rises, and a NaN or a 5 ms delay time stays exactly as written.
            auto* cell = p.apvts.getRawParameterValue (id);
            ASSERT_NE (cell, nullptr) << id;
            cell->store (rawValue);
        }

        // Pumps messages in 5 ms slices on the calling thread, which has to be the message thread.
        // The condition is tested before each slice, so one that already holds pumps nothing. A
        // timeout is not reported here; callers have to check their condition afterwards.
        static void runMessageLoopUntil (const std::function<bool()>& done, int timeoutMs = vyxtest::defaultPollTimeoutMs)
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

            while (! done() && juce::Time::getMillisecondCounter() < end)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
    };

    // Linux lists one directory per thread under /proc/self/task, so the count includes the
    // calling thread. Where that path does not exist, the iterator throws.
    int countThreadsOfThisProcess()
    {
        int n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator ("/proc/self/task"))
            ++n;
        return n;
    }

    void fill (juce::AudioBuffer<float>& buffer)
    {
        // Gives every sample a non-zero value that tells its channel apart: channel 0 sample 10 is
        // 1.01, channel 1 sample 10 is 2.01. For blocks of up to 1000 samples no two channels
        // share a value range, so cleared or copied data shows up.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, (float) (ch + 1) + 0.001f * (float) i);
    }

    // Compares with exact zero, so even a tiny residue counts as sound. A buffer without samples
    // is silent by this test, which callers have to allow for.
    bool isSilent (const juce::AudioBuffer<float>& buffer)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (buffer.getSample (ch, i) != 0.0f)
                    return false;
        return true;
    }
}

//==================================================================================================
// Poller

TEST (MessageThreadPoller, RequestsBetweenTicksCollapseIntoOneCallAndReentrantRequestsWaitForTheNextTick)
{
    int calls = 0;
    // The timer is never started here; the ticks below are direct calls, which makes the number of
    // ticks exact.
    Vyxalor::rt::MessageThreadPoller poller ([&] { ++calls; });

    std::vector<std::thread> askers;
    // Every thread raises the same flag twice, once through request() and once directly. Ten
    // raises before a tick still leave a single true value, hence one call.
    for (int t = 0; t < 5; ++t)
        askers.emplace_back ([&] { poller.request(); poller.pending.store (true); });
    for (auto& t : askers)
        t.join();

    EXPECT_EQ (calls, 0) << "a poller whose timer never ticked runs nothing";
    poller.timerCallback();
    EXPECT_EQ (calls, 1);
    poller.timerCallback();
    EXPECT_EQ (calls, 1);

    int depth = 0, maxDepth = 0;
    // The count enters this stage at 1. The first tick makes it 2 and asks again from inside; the
    // second makes it 3 and stops asking. The depth would reach 2 if a request ran the callback at
    // once instead of waiting.
    poller.callback = [&]
    {
        ++calls;
        maxDepth = std::max (maxDepth, ++depth);
        if (calls < 3)
            poller.request();
        --depth;
    };

    poller.request();
    poller.timerCallback();
    EXPECT_EQ (calls, 2);
    // This holds only if the poller lowers its flag before it runs the callback. Lowering it
    // afterwards would wipe out the request made inside.
    EXPECT_TRUE (poller.pending.load()) << "a request made inside the callback is kept for the next tick";
    poller.timerCallback();
    EXPECT_EQ (calls, 3);
    EXPECT_EQ (maxDepth, 1);
}

TEST (MessageThreadPoller, RunningTimerServesRequestsOnTheMessageThreadAndDestructionDropsAPendingOne)
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::atomic<int> calls { 0 };
    std::atomic<bool> onMessageThread { false };

    {
        Vyxalor::rt::MessageThreadPoller poller ([&]
        {
            // Stored before the count goes up, so whoever sees the new count also sees which
            // thread ran the callback.
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            ++calls;
        });
        poller.startTimer (16);

        // The asking thread has ended before any message is pumped, so the request is already
        // waiting when the first timer message is handled.
        std::thread ([&] { poller.request(); }).join();

        const auto end = juce::Time::getMillisecondCounter() + vyxtest::defaultPollTimeoutMs;
        while (calls == 0 && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        EXPECT_EQ (calls.load(), 1);
        EXPECT_TRUE (onMessageThread.load());

        // Left pending on purpose: the scope ends before another message is pumped, so the poller
        // is destroyed with this request unserved.
        poller.request();
    }

    // 60 ms is several periods of the 16 ms timer, enough for a tick that outlived the poller to
    // show itself as a second call.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
    EXPECT_EQ (calls.load(), 1);
}

//==================================================================================================
// Chunking

namespace
{
    // One call of the chunk callback as the test saw it. Comparing whole lists of these checks the
    // lengths, the order and the position of the chunks together.
    struct SubBlockCall
    {
        int length;
        // Carries the full host block length on the first chunk and 0 on the later ones, so work
        // done once per host block can be told from work done per chunk.
        int hostBlockSamples;
        int offset;   // of channel 0 within the host buffer

        bool operator== (const SubBlockCall& o) const
        {
            return length == o.length && hostBlockSamples == o.hostBlockSamples && offset == o.offset;
        }
    };

    // Lets a failed list comparison print readable entries such as {488, 0, @512} instead of raw
    // bytes.
    std::ostream& operator<< (std::ostream& os, const SubBlockCall& c)
    {
        return os << "{" << c.length << ", " << c.hostBlockSamples << ", @" << c.offset << "}";
    }

    // One row of the chunking table. An empty expected list means that the callback must not run
    // at all; expectCleared then tells a block that was wiped from one that was merely empty.
    struct ChunkCase
    {
        int preparedBlock;
        int hostBlock;
        int channels;
        std::vector<SubBlockCall> expected;
        bool expectCleared;
    };

    void PrintTo (const ChunkCase& c, std::ostream* os)
    {
        *os << "prepared " << c.preparedBlock << ", host block " << c.hostBlock << ", " << c.channels << " channels";
    }

    // Builds names such as Prepared512Host1000Channels2. GoogleTest needs unique names made of
    // letters, digits and underscores, so two rows must not agree in all three numbers.
    std::string chunkCaseName (const ::testing::TestParamInfo<ChunkCase>& info)
    {
        const auto& c = info.param;
        return "Prepared" + std::to_string (c.preparedBlock) + "Host" + std::to_string (c.hostBlock)
             + "Channels" + std::to_string (c.channels);
    }
}

class ChunkingTable : public ::testing::TestWithParam<ChunkCase> {};

TEST_P (ChunkingTable, SplitsHostBlocksIntoEngineCalls)
{
    const auto& c = GetParam();
    // Allocated with at least one sample and then shrunk without reallocating, so that the
    // zero-length row still has real channel memory behind its pointers.
    juce::AudioBuffer<float> buffer (c.channels, juce::jmax (1, c.hostBlock));
    buffer.setSize (c.channels, c.hostBlock, false, false, true);
    fill (buffer);

    const std::atomic<int> blockSize { c.preparedBlock };
    const float* const base = buffer.getReadPointer (0);
    std::vector<SubBlockCall> calls;

    Processor::forEachSubBlock (buffer, blockSize, [&] (juce::AudioBuffer<float>& chunk, int hostBlockSamples)
    {
        // Pointer distance from the start of the host's channel 0 gives the chunk's position. The
        // same distance has to hold in every other channel, which shows that chunks are views and
        // not copies.
        const auto offset = (int) (chunk.getReadPointer (0) - base);
        for (int ch = 0; ch < chunk.getNumChannels(); ++ch)
            EXPECT_EQ (chunk.getReadPointer (ch), buffer.getReadPointer (ch) + offset) << "chunks refer to the host memory";
        calls.push_back ({ chunk.getNumSamples(), hostBlockSamples, offset });
    });

    EXPECT_EQ (calls, c.expected);
    // An empty buffer passes isSilent trivially, so the length is checked first; otherwise the row
    // with host block 0 would look cleared.
    EXPECT_EQ (c.hostBlock > 0 && isSilent (buffer), c.expectCleared);
}

// Worked example: 1000 samples prepared for 512 become 512 at offset 0 and 488 at offset 512. A
// prepared size of 0 passes the block through whole. The last three rows fix the channel limit: 64
// channels can be split, 65 that need splitting are cleared without a callback, and 65 that fit in
// one block still go through.
INSTANTIATE_TEST_SUITE_P (Processor, ChunkingTable, ::testing::Values (
    ChunkCase { 512, 1000, 2, { { 512, 1000, 0 }, { 488, 0, 512 } }, false },
    ChunkCase { 512, 512, 2, { { 512, 512, 0 } }, false },
    ChunkCase { 100, 250, 1, { { 100, 250, 0 }, { 100, 0, 100 }, { 50, 0, 200 } }, false },
    ChunkCase { 0, 1000, 2, { { 1000, 1000, 0 } }, false },
    ChunkCase { 512, 0, 2, {}, false },
    ChunkCase { 512, 1000, 64, { { 512, 1000, 0 }, { 488, 0, 512 } }, false },
    ChunkCase { 512, 1000, 65, {}, true },
    ChunkCase { 512, 300, 65, { { 300, 300, 0 } }, false }), chunkCaseName);

TEST_F (ProcessorFixture, BlocksAreSilentUntilPreparedAndAfterRelease)
{
    Processor p;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 1000);

    // Refilled with non-zero samples before each call, so silence afterwards can only come from
    // processBlock itself.
    fill (buffer);
    p.processBlock (buffer, midi);
    EXPECT_TRUE (isSilent (buffer)) << "never prepared";

    p.prepareToPlay (48000.0, 512);
    fill (buffer);
    p.processBlock (buffer, midi);
    // Only sanity is checked here, finite and within 4.0, because the exact output depends on the
    // whole signal chain. ASSERT stops at the first bad sample instead of reporting thousands.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)) && std::abs (buffer.getSample (ch, i)) <= 4.0f) << "prepared";

    juce::AudioBuffer<float> wide (65, 1000);
    fill (wide);
    p.processBlock (wide, midi);
    EXPECT_TRUE (isSilent (wide)) << "65 channels and a block that needs chunking";
    // JUCE sets this mark in clear(), and writing a sample takes it down again. It shows that the
    // buffer was cleared as a whole, not filled with zeros one by one.
    EXPECT_TRUE (wide.hasBeenCleared());

    p.releaseResources();
    fill (buffer);
    p.processBlock (buffer, midi);
    EXPECT_TRUE (isSilent (buffer)) << "released";
}

TEST_F (ProcessorFixture, ForcedRefreshCountsHostBlocksNotChunksAndTheRoadConsumesItsFlags)
{
    Processor p;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 1000);

    p.prepareToPlay (48000.0, 512);
    // Preparing arms 16 host blocks of forced refresh. The count goes down once per processBlock
    // call, however many chunks that call is split into.
    EXPECT_EQ (p.forcedRefreshBlocks.load(), 16);
    EXPECT_TRUE (p.cabEqChanged.load());

    p.generalChanged = true;
    p.rackChanged = true;
    p.ampHpfChanged = true;

    {
        // The scope holds nothing but the processBlock calls and the count, so that allocations
        // made while preparing stay out of the measurement.
        vyxtest::RealtimeProbe allocations;
        for (int block = 0; block < 3; ++block)
            p.processBlock (buffer, midi);
        EXPECT_EQ (allocations.count(), 0);
    }

    // Three blocks of 1000 samples at a prepared size of 512 make six chunks. Counting host blocks
    // gives 16 - 3 = 13; counting chunks would give 10.
    EXPECT_EQ (p.forcedRefreshBlocks.load(), 13);
    EXPECT_FALSE (p.generalChanged.load());
    EXPECT_FALSE (p.rackChanged.load());
    EXPECT_FALSE (p.ampHpfChanged.load());
    EXPECT_FALSE (p.cabEqChanged.load()) << "taken by the cab EQ's own coefficient update";
    EXPECT_EQ (p.processedSampleCount.load(), 3000);

    p.releaseResources();
    EXPECT_EQ (p.forcedRefreshBlocks.load(), 0);
    EXPECT_EQ (p.processedSampleCount.load(), 0);
}

//==================================================================================================
// Tail

namespace
{
    // One row of the tail table. The plain values go in through the parameters and the raw ones
    // are written over them afterwards, so a raw entry wins where both name the same id.
    struct TailCase
    {
        const char* name;
        std::vector<std::pair<const char*, float>> plain;
        std::vector<std::pair<const char*, float>> raw;
        double sampleRate;
        double expected;   // +inf for an infinite tail
        double tolerance;
    };

    constexpr double inf = std::numeric_limits<double>::infinity();

    void PrintTo (const TailCase& c, std::ostream* os) { *os << c.name; }

    // Drops every character that is not a letter or digit and capitalises the one after it, so
    // "delay 0.5 / 250 ms" becomes Delay05250Ms. Names that differ only in punctuation would
    // collide.
    std::string tailCaseName (const ::testing::TestParamInfo<TailCase>& info)
    {
        std::string name;
        bool upper = true;
        for (const char* ch = info.param.name; *ch != 0; ++ch)
        {
            // The cast matters because the cctype functions are undefined for negative char
            // values.
            if (std::isalnum ((unsigned char) *ch))
            {
                name += upper ? (char) std::toupper ((unsigned char) *ch) : *ch;
                upper = false;
            }
            else
            {
                upper = true;
            }
        }
        return name;
    }
}

// Adds only the parameter interface, since ProcessorFixture already derives from ::testing::Test;
// TestWithParam would bring in that base a second time.
class TailTable : public ProcessorFixture, public ::testing::WithParamInterface<TailCase> {};

TEST_P (TailTable, MatchesWorkedValues)
{
    const auto& c = GetParam();
    Processor p;
    // Sets the rate without preparing the engine, so the tail has to come from the parameters and
    // the sample rate alone.
    p.setRateAndBufferSizeDetails (c.sampleRate, 512);

    for (const auto& [id, value] : c.plain)
        setPlain (p, id, value);
    for (const auto& [id, value] : c.raw)
        setRaw (p, id, value);

    const double tail = p.getTailLengthSeconds();

    // An infinite tail cannot be checked by its distance from the expected value, since inf - inf
    // is NaN. The sign is tested too, so that negative infinity fails.
    if (std::isinf (c.expected))
        EXPECT_TRUE (std::isinf (tail) && tail > 0) << c.name << ": " << tail;
    else
        EXPECT_NEAR (tail, c.expected, c.tolerance) << c.name;
}

// Delay rows count passes of the delay time plus 12 ms, then add 0.25 s: feedback 0.5 at 250 ms
// gives 18 * 0.262 + 0.25 = 4.966, and feedback 1.0 gives 571 * 0.262 + 0.25 = 149.852. The last
// two rows share one tail of 1905.614 s. At 48 kHz that is 91,469,472 samples; at 1536 kHz it is
// about 2.93 billion, more than a signed 32-bit count can hold, and the answer has to be infinite.
INSTANTIATE_TEST_SUITE_P (Processor, TailTable, ::testing::Values (
    TailCase { "all off", {}, {}, 48000.0, 0.0, 0.0 },
    TailCase { "room only", { { "shortRoomMix", 0.3f } }, {}, 48000.0, 2.5, 1e-12 },
    TailCase { "delay 0.5 / 250 ms", { { "delayRackOn", 1 }, { "delayRackFeedback", 0.5f }, { "delayRackTime", 250 } }, {}, 48000.0, 4.966, 1e-9 },
    TailCase { "delay 1.0 / 250 ms", { { "delayRackOn", 1 }, { "delayRackFeedback", 1.0f }, { "delayRackTime", 250 } }, {}, 48000.0, 149.852, 1e-9 },
    TailCase { "delay feedback 1.01", { { "delayRackOn", 1 }, { "delayRackFeedback", 1.01f } }, {}, 48000.0, inf, 0 },
    TailCase { "synced delay uses 2000 ms", { { "delayRackOn", 1 }, { "delayRackSync", 1 }, { "delayRackFeedback", 0.5f }, { "delayRackTime", 250 } }, {}, 48000.0, 18 * 2.012 + 0.25, 1e-9 },
    TailCase { "5 ms delay uses 20 ms", { { "delayRackOn", 1 }, { "delayRackFeedback", 0.5f } }, { { "delayRackTime", 5.0f } }, 48000.0, 18 * 0.032 + 0.25, 1e-9 },
    TailCase { "non-finite feedback", { { "delayRackOn", 1 } }, { { "delayRackFeedback", std::numeric_limits<float>::quiet_NaN() } }, 48000.0, inf, 0 },
    TailCase { "delay off ignores feedback", { { "delayRackFeedback", 1.5f } }, {}, 48000.0, 0.0, 0.0 },
    TailCase { "reverb 0.5 / 22 ms", { { "reverbRackOn", 1 }, { "reverbRackDecay", 0.5f }, { "reverbRackPredelay", 22 }, { "reverbRackTail", 0 } }, {}, 48000.0, 15.566, 1e-3 },
    TailCase { "reverb tail floor", { { "reverbRackOn", 1 }, { "reverbRackDecay", 0.5f }, { "reverbRackPredelay", 22 }, { "reverbRackTail", 0.2f } }, {}, 48000.0, 0.022 + 21.816 + 1.0, 1e-9 },
    TailCase { "everything adds", { { "shortRoomMix", 1 }, { "delayRackOn", 1 }, { "delayRackFeedback", 0.5f }, { "delayRackTime", 250 },
                                     { "reverbRackOn", 1 }, { "reverbRackDecay", 0.5f }, { "reverbRackPredelay", 22 } }, {}, 48000.0, 2.5 + 4.966 + 15.566, 1e-3 },
    TailCase { "long tail under the 768 kHz limit", { { "delayRackOn", 1 }, { "delayRackSync", 1 }, { "delayRackFeedback", 1.002f } }, {}, 48000.0, 947 * 2.012 + 0.25, 1e-6 },
    TailCase { "same tail over the 1536 kHz limit", { { "delayRackOn", 1 }, { "delayRackSync", 1 }, { "delayRackFeedback", 1.002f } }, {}, 1536000.0, inf, 0 }),
    tailCaseName);

// Whatever the host cuts after the reported tail is below -100 dBFS: a burst of noise, then silence
// for the reported tail, then one more second that must stay under the floor.
TEST_F (ProcessorFixture, OutputAfterTheReportedTailIsBelowMinus100Dbfs)
{
    struct Case { const char* name; std::vector<std::pair<const char*, float>> plain; };
    const Case cases[] = {
        { "room", { { "shortRoomMix", 1.0f }, { "inputGain", 12.0f } } },
        { "delay 0.5 / 250 ms", { { "delayRackOn", 1 }, { "delayRackFeedback", 0.5f }, { "delayRackTime", 250 } } },
        { "delay 0.9 / 60 ms", { { "delayRackOn", 1 }, { "delayRackFeedback", 0.9f }, { "delayRackTime", 60 }, { "delayRackMix", 1.0f } } },
        { "reverb 0.5 / 22 ms", { { "reverbRackOn", 1 }, { "reverbRackDecay", 0.5f }, { "reverbRackPredelay", 22 }, { "reverbRackTail", 0 } } },
        { "reverb 1.0 full mix", { { "reverbRackOn", 1 }, { "reverbRackDecay", 1.0f }, { "reverbRackMix", 1.0f }, { "reverbRackTail", 0 } } },
        { "reverb tail 1.0", { { "reverbRackOn", 1 }, { "reverbRackDecay", 0.2f }, { "reverbRackTail", 1.0f } } },
    };

    constexpr double fs = 48000.0;
    constexpr int block = 512;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets its own processor, so no ringing delay or reverb carries over from the
        // case before.
        auto p = vyxtest::freshProcessor();
        for (const auto& [id, value] : c.plain)
            setPlain (*p, id, value);
        p->prepareToPlay (fs, block);

        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        // The fixed seed gives every case the same noise and makes a failure repeatable.
        juce::Random random (7);
        // Runs whole blocks and returns the output peak over both channels. The length is rounded
        // up: 0.3 s is 14400 samples, which takes 29 blocks or 14848 samples. Waiting out the tail
        // can therefore last up to one block longer than reported.
        const auto run = [&] (double seconds, bool noise)
        {
            float peak = 0.0f;
            for (int done = 0; done < (int) (seconds * fs); done += block)
            {
                buffer.clear();
                if (noise)
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < block; ++i)
                            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
                p->processBlock (buffer, midi);
                peak = std::max (peak, buffer.getMagnitude (0, block));
            }
            return peak;
        };

        // Half a second is 47 blocks, more than the 16 forced refresh blocks that preparing arms,
        // so the burst meets settled parameters.
        run (0.5, false);
        // Without this check a muted chain would pass the floor test below for the wrong reason.
        EXPECT_GT (run (0.3, true), 1.0e-2f) << "the burst is heard";
        const double tail = p->getTailLengthSeconds();
        // Has to stop the test here: an infinite tail could not be converted to a sample count in
        // the next run.
        ASSERT_TRUE (std::isfinite (tail));
        run (tail, false);
        const auto after = run (1.0, false);
        // The floor of -200 is needed because the JUCE default is -100 dB. Complete silence would
        // then read as exactly -100 and fail the strict comparison. The limit corresponds to a
        // peak of 0.00001.
        EXPECT_LT (juce::Decibels::gainToDecibels (after, -200.0f), -100.0f) << "tail " << tail << " s";
        p->releaseResources();
    }
}

//==================================================================================================
// Change routing

namespace
{
    // The order has to match the array returned by flagsOf, because the tests compare an array
    // index with the enumerator's value. A new group needs its entry at the same place in both.
    enum class Flag { general, ampHpf, toneStack, presenceDepth, cabRoom, cabEq, rack };

    // The expected flag of every parameter, written out by hand so that it does not borrow the
    // processor's own routing. The table is built on the first call and shared by later ones.
    const std::map<juce::String, Flag>& expectedRouting()
    {
        static const auto table = []
        {
            std::map<juce::String, Flag> m;
            // Assignment by key means that an id listed under two groups silently keeps the later
            // one.
            const auto add = [&m] (Flag f, std::initializer_list<const char*> ids) { for (auto* id : ids) m[id] = f; };

            // The grouping does not always follow the names: unmudThresh belongs here while
            // unmudOn is in the general group, and shortRoomMix goes with the cabinet and room
            // flag.
            add (Flag::cabEq, { "unmudThresh", "cabEqHPF", "cabEqLPF", "cabEqBypass", "eq60", "eq125", "eq250", "eq500",
                                "eq1k", "eq2k", "eq4k", "eq8k" });
            add (Flag::ampHpf, { "ampCh1HPF", "ampCh2HPF" });
            add (Flag::rack, { "delayRackSync", "delayRackTime", "delayRackFeedback", "delayRackModMode", "delayRackModDepth",
                               "delayRackStereoMode", "delayRackMix", "delayRackLevel", "delayRackOn", "delayRackDivision",
                               "reverbRackPredelay", "reverbRackDecay", "reverbRackTail", "reverbRackHpf", "reverbRackLpf",
                               "reverbRackMix", "reverbRackOn", "chorusRackRate", "chorusRackDepth", "chorusRackMix",
                               "chorusRackPrePost", "chorusRackOn" });
            add (Flag::toneStack, { "ampCh1Bass", "ampCh1Mid", "ampCh1Treble", "ampCh2Bass", "ampCh2Mid", "ampCh2Treble" });
            add (Flag::presenceDepth, { "ampCh1Presence", "ampCh1Depth", "ampCh2Presence", "ampCh2Depth" });
            add (Flag::cabRoom, { "cab1Index", "cab2Index", "cab1On", "cab2On", "cab1PhaseFlip", "cab2PhaseFlip", "cab1Vol",
                                  "cab2Vol", "cab1Delay", "cab2Delay", "cabBlend", "cabBypass", "shortRoomMix" });
            add (Flag::general, { "inputGain", "outputGain", "gateThreshold", "tabBypassPedals", "tabBypassAmp", "tabBypassCab",
                                  "tabBypassSfx", "channelSwitch", "ampCh1Vol1", "ampCh1Vol2", "ampCh1Master", "ampCh1Output",
                                  "ampCh1Bright", "ampCh1SagOn", "ampCh1Djent", "ampCh1PowerAmp6L6", "ampCh2Gain", "ampCh2Bloom",
                                  "ampCh2Master", "ampCh2Output", "ampCh2Bright", "ampCh2SagOn", "ampCh2Djent", "ampCh2PowerAmp6L6",
                                  "snapPedalSensitivity", "snapPedalSnap", "snapPedalOutput", "snapPedalOn", "zeruridiPedalDrive",
                                  "zeruridiPedalTone", "zeruridiPedalBite", "zeruridiPedalLevel", "zeruridiPedalOn",
                                  "zovezPedalDrive", "zovezPedalLevel", "zovezPedalType", "zovezPedalOn", "unmudOn", "safeMode",
                                  "hpfInputNew", "preampLowPassFreq", "preampHighPassFreq", "monoStereoMode" });
            return m;
        }();
        return table;
    }

    // Returns pointers because atomics cannot be copied. They refer into the processor and are
    // valid only while it lives.
    std::array<std::atomic<bool>*, 7> flagsOf (Processor& p)
    {
        return { &p.generalChanged, &p.ampHpfChanged, &p.toneStackChanged, &p.presenceDepthChanged,
                 &p.cabRoomChanged, &p.cabEqChanged, &p.rackChanged };
    }

    void lowerAll (Processor& p)
    {
        for (auto* f : flagsOf (p))
            f->store (false);
    }

    // Jumps to the farther end of the range, so the value moves by at least half of it: 0.3 goes
    // to 1 and 0.5 goes to 0. On an on/off parameter a second call brings back the starting value;
    // on a continuous one it need not.
    void moveAwayFromCurrent (juce::RangedAudioParameter& parameter)
    {
        parameter.setValueNotifyingHost (parameter.getValue() < 0.5f ? 1.0f : 0.0f);
    }
}

TEST_F (ProcessorFixture, EveryParameterRaisesExactlyItsFlag)
{
    Processor p;
    const auto& routing = expectedRouting();
    // These six change what the cabinet engines have to play, so each has to step the generation
    // counter once, in addition to raising its flag.
    const std::set<juce::String> cabGenerationIds { "cab1Index", "cab2Index", "cab1Delay", "cab2Delay", "cab1PhaseFlip", "cab2PhaseFlip" };

    std::set<juce::String> seen;

    for (auto* base : p.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (base);
        ASSERT_NE (parameter, nullptr);
        const auto id = parameter->getParameterID();
        const auto expected = routing.find (id);
        ASSERT_NE (expected, routing.end()) << id << " is missing from the routing table";
        seen.insert (id);

        // Everything the previous parameter left behind is taken down first, so whatever is up
        // after the move belongs to this parameter alone.
        lowerAll (p);
        p.rtAsync.pending = false;
        const auto generation = p.cabIrGeneration.load();
        p.applyingPreset = true;   // keeps the modified bookkeeping from touching the poller

        moveAwayFromCurrent (*parameter);

        const auto flags = flagsOf (p);
        // All seven flags are compared, so a parameter that raises a second flag fails just like
        // one that raises the wrong flag.
        for (size_t f = 0; f < flags.size(); ++f)
            EXPECT_EQ (flags[f]->load(), f == (size_t) expected->second) << id << " flag " << f;

        EXPECT_EQ (p.cabIrGeneration.load() - generation, cabGenerationIds.count (id) ? 1 : 0) << id;
        // Only the two cabinet choices wake the poller. The cabinet delays and phase flips step
        // the generation without asking for a message-thread tick.
        EXPECT_EQ (p.rtAsync.pending.load(), id == "cab1Index" || id == "cab2Index") << id;
        EXPECT_FALSE (p.presetModified.load()) << id;
    }

    // Every id seen was found in the table, so equal sizes mean that the two sets are the same: a
    // row for a parameter that no longer exists fails here.
    EXPECT_EQ (seen.size(), routing.size());
    EXPECT_EQ ((int) seen.size(), vyxparams::numParameters);
}

TEST_F (ProcessorFixture, IdsOutsideTheLayoutRaiseOnlyTheGeneralFlag)
{
    Processor p;

    // Panel keys older states carry, and names that share a routed parameter's prefix.
    for (const char* id : { "advancedPanelVisible", "pedalsPanelVisible", "cab1", "cab1IndexX", "eq", "" })
    {
        lowerAll (p);
        p.rtAsync.pending = false;
        const auto generation = p.cabIrGeneration.load();

        // Called directly, because no parameter with such an id exists whose change could lead
        // here. Near misses like cab1IndexX show that ids have to match in full and not by prefix.
        p.parameterChanged (id, 1.0f);

        const auto flags = flagsOf (p);
        for (size_t f = 0; f < flags.size(); ++f)
            EXPECT_EQ (flags[f]->load(), f == (size_t) Flag::general) << id << " flag " << f;

        EXPECT_EQ (p.cabIrGeneration.load(), generation) << id;
        EXPECT_FALSE (p.rtAsync.pending.load()) << id;
        EXPECT_FALSE (p.presetModified.load()) << id;
    }
}

TEST_F (ProcessorFixture, ParameterChangedNeitherAllocatesNorNeedsTheMessageThread)
{
    Processor p;
    // Collected before measuring, so that neither fetching the ids nor building strings is counted
    // against parameterChanged.
    std::vector<juce::String> ids;
    for (auto* base : p.getParameters())
        ids.push_back (dynamic_cast<juce::RangedAudioParameter*> (base)->getParameterID());

    // Both states are measured because they take different paths: with the guard up, the
    // comparison with the clean values is skipped.
    for (const bool guard : { false, true })
    {
        p.applyingPreset = guard;
        vyxtest::RealtimeProbe allocations;
        for (const auto& id : ids)
            p.parameterChanged (id, 0.0f);
        EXPECT_EQ (allocations.count(), 0) << "guard " << guard;
    }
}

TEST_F (ProcessorFixture, ModifiedMarkFollowsTheCleanValuesOutsideTheLoadingGuard)
{
    Processor p;
    auto* gain = p.apvts.getParameter ("inputGain");
    auto* hpf = p.apvts.getParameter ("ampCh1HPF");
    // Kept in normalised form, so that writing it back later restores the clean value exactly,
    // without a conversion to plain units and back.
    const float cleanGain = gain->getValue();

    EXPECT_FALSE (p.presetModified.load());
    EXPECT_EQ (p.currentPresetPath, "Factory/Default");

    p.applyingPreset = true;
    gain->setValueNotifyingHost (0.9f);
    EXPECT_TRUE (p.generalChanged.load()) << "flags still rise under the guard";
    EXPECT_FALSE (p.cleanSnapshotTable.anyModified());
    EXPECT_FALSE (p.presetModified.load());
    p.applyingPreset = false;

    // Two parameters leave their clean values here, so that putting one of them back can be told
    // from putting both back.
    gain->setValueNotifyingHost (0.8f);
    moveAwayFromCurrent (*hpf);
    EXPECT_TRUE (p.presetModified.load());
    EXPECT_TRUE (p.changePending.load());

    gain->setValueNotifyingHost (cleanGain);
    EXPECT_TRUE (p.presetModified.load()) << "the HPF switch is still off its clean value";
    // The second move returns the switch to where it started. With the gain back as well, the mark
    // clears by itself, so it follows a comparison and not the mere fact that something was
    // touched.
    moveAwayFromCurrent (*hpf);
    EXPECT_FALSE (p.presetModified.load());
    EXPECT_FALSE (p.cleanSnapshotTable.anyModified());

    // A new clean state takes the present values.
    gain->setValueNotifyingHost (0.7f);
    EXPECT_TRUE (p.presetModified.load());
    // Naming a preset makes the present values the clean ones: the gain stays at 0.7, yet the mark
    // goes down.
    p.setCurrentPreset ("User/Bright");
    EXPECT_FALSE (p.presetModified.load());
    EXPECT_EQ (p.currentPresetPath, "User/Bright");
    p.setCurrentPreset ({});
    EXPECT_EQ (p.currentPresetPath, "Factory/Default");
}

//==================================================================================================
// What the cabinet selectors call

TEST_F (ProcessorFixture, UseFactoryCabTakesOneSlotBackOnBothChains)
{
    struct Case { int slot; int affected; };

    // Slot numbers other than 1 and 2 are covered too: 0 and 3 both act on slot 1.
    for (const auto c : { Case { 1, 1 }, Case { 2, 2 }, Case { 0, 1 }, Case { 3, 1 } })
    {
        SCOPED_TRACE (c.slot);
        Processor p;
        const int other = c.affected == 1 ? 2 : 1;
        // The reference return type is needed to reach the chain's own slot. Like the processor,
        // it treats every number but 2 as slot 1.
        const auto slotOf = [] (AmpChain& chain, int slot) -> CabConvolverSlot& { return slot == 2 ? chain.getCab2() : chain.getCab1(); };

        // Both slots play user record 2; the clean state (the default preset) plays factory cabinets.
        for (int slot : { 1, 2 })
        {
            p.leftChain.selectUserIR (slot, 2);
            p.rightChain.selectUserIR (slot, 2);
        }
        // The selection was made on the chains directly, so the processor is asked to compare it
        // with the clean state before the mark is read.
        p.refreshUserIRModified();
        ASSERT_TRUE (p.presetModified.load());
        EXPECT_EQ (p.cab1UserIrIndex(), 2);
        EXPECT_EQ (p.cab2UserIrIndex(), 2);

        p.rtAsync.pending.store (false);
        const auto generation = p.cabIrGeneration.load();

        p.useFactoryCab (c.slot);

        EXPECT_EQ (p.cabIrGeneration.load(), generation + 1);
        EXPECT_TRUE (p.rtAsync.pending.load());
        // Left and right have to move together; otherwise the two channels would play through
        // different cabinets. Index 0 stands for the factory cabinet, and the untouched slot keeps
        // record 2.
        for (auto* chain : { &p.leftChain, &p.rightChain })
        {
            EXPECT_EQ (slotOf (*chain, c.affected).getUserIndex(), 0);
            EXPECT_EQ (slotOf (*chain, other).getUserIndex(), 2);
        }
        EXPECT_EQ (c.affected == 1 ? p.cab1UserIrIndex() : p.cab2UserIrIndex(), 0);
        EXPECT_TRUE (p.presetModified.load()) << "the other slot still plays a user impulse response";

        // Takes the remaining slot back, which leaves no difference from the clean state. The
        // generation has gone up once for each of the two calls.
        p.useFactoryCab (other);
        EXPECT_FALSE (p.presetModified.load()) << "both slots are back on the clean state's factory cabinets";
        EXPECT_EQ (p.cabIrGeneration.load(), generation + 2);
    }
}

TEST_F (ProcessorFixture, UserIrNamesComeFromTheSlotsBank)
{
    Processor p;
    EXPECT_TRUE (p.getUserIrNames (1).isEmpty());

    std::vector<AmpCore::UserIRBank::IR> records (2);
    records[0].name = "Alpha";
    records[1].name = "Beta";
    p.userIrBank2.set (std::move (records));

    // Both names have to refer to the same object, so that access by name and access by index
    // never see different banks.
    EXPECT_EQ (&p.userIrBank1, &p.userIrBanks[0]);
    EXPECT_EQ (p.getUserIrNames (2), juce::StringArray ({ "Alpha", "Beta" }));
    // Only bank 2 has been filled. Slot 1 still has an empty bank, and the numbers outside the
    // range must not end up at bank 2.
    for (int slot : { 0, 1, 3 })
        EXPECT_TRUE (p.getUserIrNames (slot).isEmpty()) << slot;
}

TEST_F (ProcessorFixture, ChangesFromAnotherThreadReachListenersAsOneMessageWithinAPollerTick)
{
    struct Counter : juce::ChangeListener
    {
        std::atomic<int> calls { 0 };
        bool onMessageThread = false;
        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            ++calls;
        }
    } listener;

    Processor p;
    // The first-run preset work would send messages of its own inside the window.
    p.factoryPresetsInstalled = true;
    p.defaultPresetHandled = true;
    p.addChangeListener (&listener);
    // The constructor's own message, if it asked for one, is delivered before a message posted
    // once nothing is pending any more.
    auto delivered = std::make_shared<std::atomic<bool>> (false);
    runMessageLoopUntil ([&] { return ! p.changePending.load(); });
    // The flag is held by shared pointer, so the message can still store into it safely if it is
    // delivered after the wait has timed out.
    juce::MessageManager::callAsync ([delivered] { delivered->store (true); });
    runMessageLoopUntil ([&] { return delivered->load(); });
    // Starts the count afresh once the earlier messages are through, so that only the changes
    // below are measured.
    listener.calls = 0;

    // The join keeps the message thread busy until all five changes are made, so no tick can fall
    // between them and split them into two messages.
    std::thread ([&]
    {
        for (const char* id : { "inputGain", "outputGain", "eq60", "cabBlend", "delayRackMix" })
            p.apvts.getParameter (id)->setValueNotifyingHost (0.93f);
    }).join();

    runMessageLoopUntil ([&] { return listener.calls > 0; });
    EXPECT_EQ (listener.calls.load(), 1);
    EXPECT_TRUE (listener.onMessageThread);
    EXPECT_FALSE (p.changePending.load());

    // Pumps on for several ticks, since a second message would arrive only after the wait above
    // has already ended.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
    EXPECT_EQ (listener.calls.load(), 1) << "many changes, one message";
    // The listener was declared before the processor and outlives it; taking it off here ends the
    // link while both still exist.
    p.removeChangeListener (&listener);
}

TEST_F (ProcessorFixture, FirstTimerTickSkipsTheDefaultPresetAfterARestoredState)
{
    // With no restored state the first tick handles the default preset. After a restored one it
    // leaves that mark down, so that the preset does not replace what the host brought back. The
    // factory presets are installed in both cases.
    for (const bool restored : { false, true })
    {
        Processor p;
        p.stateRestored = restored;
        p.timerCallback();
        EXPECT_TRUE (p.factoryPresetsInstalled.load());
        EXPECT_EQ (p.defaultPresetHandled.load(), ! restored);
    }
}

//==================================================================================================
// Lifecycle

TEST_F (ProcessorFixture, ConstructionLeavesACleanDefaultStateAndDestructionNoThread)
{
    { Processor warmUp; }   // the framework's timer thread is process-wide
    const int threadsBefore = countThreadsOfThisProcess();

    {
        Processor p;
        EXPECT_FALSE (p.presetModified.load());
        EXPECT_TRUE (p.cleanSnapshotValid);
        EXPECT_EQ (p.cleanSnapshotTable.count, vyxparams::numParameters);
        // A negative index means that the id is not in the table. The panel keys are no
        // parameters, so opening a panel has no clean value to differ from.
        for (const char* panel : { "advancedPanelVisible", "pedalsPanelVisible" })
            EXPECT_LT (p.cleanSnapshotTable.indexOf (panel, juce::String (panel).hashCode()), 0);
        EXPECT_EQ (p.engineSampleRate.load(), 0.0);
        EXPECT_EQ (p.engineBlockSize.load(), 0);
        for (auto* cell : p.engineParameterPointers)
            EXPECT_NE (cell, nullptr);
        for (auto* cell : p.rackParameterPointers)
            EXPECT_NE (cell, nullptr);
        p.releaseResources();   // never prepared: resets empty state only
    }

    // A thread of the warm-up instance may still be ending when the count is taken; one this
    // instance left behind never goes.
    EXPECT_TRUE (vyxtest::pollUntil ([&] { return countThreadsOfThisProcess() <= threadsBefore; }))
        << countThreadsOfThisProcess() << " threads, " << threadsBefore << " before";
}

TEST_F (ProcessorFixture, EveryCabinetEngineOfAProcessorSharesOneLoaderThread)
{
    { Processor warmUp; }   // the framework's timer thread is process-wide
    const int before = countThreadsOfThisProcess();

    {
        Processor p;
        p.setRateAndBufferSizeDetails (48000.0, 256);
        p.prepareToPlay (48000.0, 256);

        // Both chains' cabinets, each with its engines and the ones built for the selection:
        // without a shared loader every engine starts a thread of its own.
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        // Each round gives the audio side one block and then ticks the poller by hand, so cabinet
        // work that takes several exchanges between the two can move forward without a running
        // message loop.
        for (int tick = 0; tick < 10; ++tick)
        {
            fill (block);
            p.processBlock (block, midi);
            p.rtAsync.timerCallback();
        }

        EXPECT_LE (countThreadsOfThisProcess() - before, 2) << "the loader and the tuner's analysis thread at most";
        p.releaseResources();
    }

    EXPECT_EQ (countThreadsOfThisProcess(), before);
}

TEST_F (ProcessorFixture, DestructorCancelsAndJoinsHandedOverLoaderThreads)
{
    // These flags are shared between the test, the processor and, for the spinner, the thread
    // itself. The extra owners are what the use count at the end looks for.
    auto spinningFlag = std::make_shared<std::atomic<bool>> (false);
    auto finishedFlag = std::make_shared<std::atomic<bool>> (false);
    std::atomic<long> spins { 0 };
    std::atomic<bool> spinnerEnded { false }, watchdogFired { false }, destroyed { false };

    // Ends the spinner itself if the destructor never cancels it, so a fault fails instead of hanging.
    std::thread watchdog ([&]
    {
        // Returns as soon as the processor is gone, or after the poll's own timeout. Only in the
        // second case does it raise the flag itself and record that it had to.
        vyxtest::pollUntil ([&] { return destroyed.load(); });
        if (! destroyed)
        {
            watchdogFired = true;
            spinningFlag->store (true);
        }
    });

    {
        auto p = std::make_unique<Processor>();

        // Handed over the way a loader does, flag not yet raised, so only the destructor can end it.
        auto* spinner = new std::thread ([flag = spinningFlag, &spins, &spinnerEnded]
        {
            while (! flag->load())
            {
                spins.fetch_add (1);
                std::this_thread::yield();
            }
            spinnerEnded = true;
        });
        {
            // The lock guards both lists, and the thread and its flag go in together. Ownership of
            // the thread object passes to the processor, which is why the test never deletes it.
            const std::lock_guard<std::mutex> lock (p->backgroundThreads.mutex);
            p->backgroundThreads.threads.push_back (spinner);
            p->backgroundThreads.cancelFlags.push_back (spinningFlag);
        }

        auto* finished = new std::thread ([] {});
        // Waits until the spinner is really running, so that the destructor meets a live thread
        // and not one that has yet to start.
        while (spins == 0)
            std::this_thread::yield();
        // This thread has nothing to do, but it stays joinable even after it has ended. Destroying
        // a std::thread in that state ends the program, so it has to be joined like the busy one.
        p->backgroundThreads.handOver (finished, finishedFlag);
        EXPECT_TRUE (finishedFlag->load()) << "the hand-over raises the loader's cancel flag";

        // The destructor has to raise the spinner's flag before it joins. The other order would
        // wait forever on a thread that nobody has told to stop.
        p.reset();
        destroyed = true;
    }

    // Joined before the results are read, because the watchdog writes to locals of this test and
    // must not outlive them.
    watchdog.join();
    EXPECT_FALSE (watchdogFired.load());
    EXPECT_TRUE (spinnerEnded.load()) << "joined before the destructor returned";
    EXPECT_TRUE (spinningFlag->load());
    // The spinner's copy went with its finished thread and the list's copy with the processor,
    // leaving the test's own. The watchdog captured by reference and adds no owner.
    EXPECT_EQ (spinningFlag.use_count(), 1) << "the processor released its cancel flags";
}

//==================================================================================================
// Host answers

TEST_F (ProcessorFixture, BusLayouts)
{
    Processor p;
    using Set = juce::AudioChannelSet;

    // Accepted are mono or stereo into stereo, and mono into mono. Folding stereo down to mono, a
    // disabled input and surround formats are refused.
    const struct { Set in, out; bool accepted; } cases[] = {
        { Set::mono(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::create5point1(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    // The loop above only asks about layouts and applies none, so these counts are the default
    // arrangement, stereo on both sides.
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
}

TEST_F (ProcessorFixture, MonoInputFillsBothOutputsWhenPassingThrough)
{
    Processor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    // The layout has to be in place before prepareToPlay, so that the engine is set up for a
    // single input channel.
    ASSERT_TRUE (p.setBusesLayout (layout));

    p.prepareToPlay (44100.0, 256);
    // 600 samples at a prepared size of 256 take three chunks of 256, 256 and 88, so the copy to
    // the second channel has to be right at every offset. The fill puts different values into the
    // two channels, which means that they cannot match unless the processor makes them.
    juce::AudioBuffer<float> buffer (2, 600);
    fill (buffer);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
        ASSERT_EQ (buffer.getSample (1, i), buffer.getSample (0, i));
}
