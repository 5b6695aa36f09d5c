// CTest: threaded jack-and-x
#include "processor/PluginProcessor.h"
#include "standalone/Recorder.h"
#include "standalone/VyxStandalonePluginHolder.h"
#include "support/JackTestSupport.h"
#include "support/JuceAssertions.h"
#include "support/Sanitizers.h"
#include "support/StandaloneTestSupport.h"
#include "support/FileSizeLimit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>

namespace
{
    using Holder = juce::vyxqor_standalone::VyxStandalonePluginHolder;
    namespace Text = juce::vyxqor_standalone::RecorderText;
    using vyxtest::knownSignal;

    // One step of a 24-bit sample, with full scale at 8388607. Comparisons allow this much error
    // because a float written to a 24-bit file and read back can come back rounded.
    constexpr float exact24 = 1.0f / 8388607.0f;

    using vyxtest::oneInTwoOuts;

    // What a test needs from a finished file. When `ok` is false the other fields keep their
    // defaults and the buffer is empty, so callers assert `ok` before they look at the audio.
    struct WavContents
    {
        bool ok = false;
        int bits = 0;
        double sampleRate = 0.0;
        juce::AudioBuffer<float> audio;
    };

    WavContents readWav (const juce::File& file)
    {
        WavContents result;
        juce::WavAudioFormat wav;
        // `release()` hands the stream over to the reader. The `true` has the format delete the
        // stream even when it cannot make a reader, so no path leaks it.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

        if (reader == nullptr)
            return result;

        result.ok = true;
        // Taken from the reader, not assumed, so a test can tell a take written with the wrong
        // format from a correct one.
        result.bits = (int) reader->bitsPerSample;
        result.sampleRate = reader->sampleRate;
        result.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&result.audio, 0, (int) reader->lengthInSamples, 0, true, true);
        return result;
    }

    /** Whether the WAV header was finished: its data chunk ends exactly at the end of the file. */
    ::testing::AssertionResult dataChunkReachesTheEnd (const juce::File& file)
    {
        // The check walks the raw bytes because a reader may accept a header whose sizes were
        // never updated. Only the stored size compared with the real file length shows that the
        // writer was closed properly.
        juce::MemoryBlock bytes;

        if (! file.loadFileAsData (bytes))
            return ::testing::AssertionFailure() << "unreadable";

        const auto* data = static_cast<const char*> (bytes.getData());

        // The chunks start after the 12 bytes of RIFF tag, size and WAVE tag. The condition asks
        // for 8 more bytes so that an identifier and its length can be read without running past
        // the end of a short file.
        for (size_t pos = 12; pos + 8 <= bytes.getSize();)
        {
            const auto size = (size_t) juce::ByteOrder::littleEndianInt (data + pos + 4);

            if (std::memcmp (data + pos, "data", 4) == 0)
            {
                // `size` leaves out the 8 bytes of chunk header, hence the addition. A data chunk
                // at 36 with 3000 bytes must sit in a file of exactly 3044 bytes; a longer or
                // shorter file fails.
                if (pos + 8 + size == bytes.getSize())
                    return ::testing::AssertionSuccess();

                return ::testing::AssertionFailure() << "data chunk of " << size << " bytes in a file of " << bytes.getSize();
            }

            // RIFF chunks are padded to an even length and the pad byte is not counted in the
            // size: a chunk of 5 bytes moves `pos` on by 8 + 5 + 1 = 14.
            pos += 8 + size + (size & 1);
        }

        return ::testing::AssertionFailure() << "no data chunk";
    }

    /** Whether file audio equals knownSignal from `first` on, sample for sample. */
    ::testing::AssertionResult holdsKnownSignal (const juce::AudioBuffer<float>& audio, int channel, std::int64_t first,
                                                 float sign = 1.0f)
    {
        // An empty buffer passes, since there is nothing to compare. Tests therefore check the
        // number of samples on their own where the length matters. The loop ends at the first
        // mismatch, so the message names the sample where the audio starts to differ.
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto expected = sign * knownSignal (first + i);

            if (std::abs (audio.getSample (channel, i) - expected) > exact24)
                return ::testing::AssertionFailure() << "sample " << i << " is " << audio.getSample (channel, i)
                                                     << ", expected " << expected;
        }

        return ::testing::AssertionSuccess();
    }

    // Level over all channels together, from `start` on. The caller must keep `start` at zero or
    // above and the window within the buffer, as nothing here clips it.
    double rms (const juce::AudioBuffer<float>& audio, int start, int length)
    {
        double sum = 0.0;

        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = start; i < start + length; ++i)
                sum += (double) audio.getSample (ch, i) * audio.getSample (ch, i);

        // The divisor is the count of samples summed over the channels. It is held to at least 1
        // so that an empty window gives 0 and not a division by zero.
        return std::sqrt (sum / juce::jmax (1, length * audio.getNumChannels()));
    }

    // The limiter's normalised value: the tests expect 0 for off and 1 for on. A missing parameter
    // gives -1, which matches neither, so a comparison cannot pass by accident.
    float safeModeValue (Holder& holder)
    {
        auto* parameter = juce::vyxqor_standalone::findSafeModeParameter (holder.processor.get());
        return parameter != nullptr ? parameter->getValue() : -1.0f;
    }

    //==============================================================================================
    /** A holder on a scripted device: the test is the audio thread. */
    struct Recorder : ::testing::Test
    {
        vyxtest::PrivateTempHome home;
        juce::ScopedJuceInitialiser_GUI juceInit;
        juce::PropertySet settings;
        // The holder keeps a pointer to `settings`, so it is declared after them and destroyed
        // before them.
        std::unique_ptr<Holder> holder;
        // Not owned: the device manager holds the device. The pointer must be fetched again
        // whenever a new device setup is applied, because that can replace the object.
        vyxtest::FakeAudioIODevice* device = nullptr;
        juce::File folder;
        // Position in the known signal of the next sample to feed. It runs on across takes and is
        // not reset between them, so a test notes it before a start to know where in the signal
        // its file should begin.
        std::int64_t fed = 0;
        juce::StringArray errors;
        juce::Array<int> finished;

        // Members are destroyed in reverse order, which would take `errors` and `finished` away
        // before the holder whose callbacks append to them. Ending the holder here keeps both
        // lists alive while a last take is closed.
        void TearDown() override
        {
            holder.reset();
        }

        // Brings up a holder ready to record: fake device open, callbacks collecting into the
        // lists, folder stored, input unmuted. It does not create the folder, and a test may call
        // it again once the previous holder is gone.
        void makeHolder (const vyxtest::FakeDeviceProfile& profile = {})
        {
            holder = std::make_unique<Holder> (&settings, false, juce::String(), nullptr, oneInTwoOuts());
            // The fake device type has to be in place before the setup is applied, since it is the
            // setup that opens the device fetched on the next line.
            vyxtest::useFakeDevice (holder->deviceManager, profile);
            Holder::applyDeviceSetup (holder->deviceManager, &settings, 2);
            device = dynamic_cast<vyxtest::FakeAudioIODevice*> (holder->deviceManager.getCurrentAudioDevice());
            ASSERT_NE (device, nullptr);

            holder->onRecordingError = [this] (const juce::String& message) { errors.add (message); };
            holder->onRecordingFinished = [this] (int take) { finished.add (take); };

            folder = home.getHome().getChildFile ("Takes");
            settings.setValue ("recordingsFolderPath", folder.getFullPathName());
            // Tests start from an unmuted input, because a start is refused while it is muted.
            setMuted (false);

            // The processor's first-run step loads the default preset on its first timer tick;
            // let it happen before a test sets parameters of its own.
            auto& processor = dynamic_cast<VyxQorAmpAudioProcessor&> (*holder->processor);
            // Without this wait the preset could load in the middle of a test and overwrite the
            // limiter state that the test set or compares.
            vyxtest::runMessageLoopUntil ([&] { return processor.defaultPresetHandled.load(); });
        }

        void setMuted (bool muted)
        {
            // The holder's atomic follows this value only once messages have been handled. Running
            // the loop until both agree means that the next block fed already sees the new state.
            holder->shouldMuteInput = muted;
            vyxtest::runMessageLoopUntil ([&] { return holder->inputMuted.load() == muted; });
            ASSERT_EQ (holder->inputMuted.load(), muted);
        }

        /** Blocks whose first input is knownSignal and the second its negation. Paced, each
            block waits until both FIFOs have room for it, as a device that the writer thread keeps
            up with: nothing is dropped however busy the machine is. */
        void feed (int blocks, int blockSize, bool paced = true)
        {
            // Sized from the active channels, not from all the channels of the device. With no
            // active input the buffer has no channels, and the filling loop below does nothing.
            juce::AudioBuffer<float> in (device->numActiveInputs(), blockSize), out (device->numActiveOutputs(), blockSize);

            const auto hasRoom = [&]
            {
                // Outside a take both pointers are null and count as having room, so blocks can
                // also be fed before a start. During a take the fuller of the two FIFOs sets the
                // pace.
                for (auto* writer : { holder->activeDiWriter.load(), holder->activeAmpWriter.load() })
                    if (writer != nullptr && writer->getFreeSpace() < blockSize)
                        return false;

                return true;
            };

            for (int b = 0; b < blocks; ++b)
            {
                if (paced)
                {
                    // The assertion returns from `feed` alone, not from the test. After a stall
                    // `fed` holds only the blocks really delivered.
                    ASSERT_TRUE (vyxtest::pollUntil (hasRoom, [] {}, vyxtest::defaultPollTimeoutMs, 1)) << "the writer thread stalled";
                }

                // The opposite sign on the second channel lets a test notice swapped or duplicated
                // channels, which two equal signals would hide.
                for (int i = 0; i < blockSize; ++i)
                    for (int ch = 0; ch < in.getNumChannels(); ++ch)
                        in.setSample (ch, i, (ch == 0 ? 1.0f : -1.0f) * knownSignal (fed + i));

                device->process (in, out);
                fed += blockSize;
            }
        }

        juce::vyxqor_standalone::TakeStartResult start()
        {
            return juce::vyxqor_standalone::startRecordingTake (*holder);
        }

        void stop()
        {
            // The results of a stop reach the test through callbacks and values that may travel as
            // messages. Draining the queue here lets the tests look at `errors`, `finished` and
            // the files on the very next line.
            holder->stopRecordingInternal (true, {});
            vyxtest::drainMessages();
        }

        juce::File takeFile (int n, bool di) const { return juce::vyxqor_standalone::getTakeFile (folder, n, di); }
    };

    //==============================================================================================
    TEST_F (Recorder, TakeRecordsRawInputBeforeTheMuteAndProcessedOutputAfterThePlayer)
    {
        makeHolder();
        // These 4096 samples come before the take. The DI file must begin at signal position 4096
        // and not at 0, which shows that nothing from before the start slips in.
        feed (8, 512);
        const auto takeStart = fed;

        ASSERT_EQ (safeModeValue (*holder), 0.0f);
        ASSERT_TRUE (start().started);
        EXPECT_EQ (safeModeValue (*holder), 1.0f) << "the limiter is on while a take runs";
        // The recording value is updated by way of the message loop, so it is waited for before it
        // is checked.
        vyxtest::runMessageLoopUntil ([&] { return (bool) holder->recordingValue.getValue(); });
        EXPECT_TRUE ((bool) holder->recordingValue.getValue());

        feed (40, 512);
        // Length of the live part: 40 blocks of 512 make 20480 samples. It separates the two
        // stretches whose levels are compared at the end.
        const auto beforeMute = (int) (fed - takeStart);
        setMuted (true);
        // The long muted stretch lets the processor's own tail die away. From the mute to the
        // window measured last there are 43008 samples, about 0.9 s at 48 kHz.
        feed (90, 512);
        feed (1, 4096); // longer than anything the device announced: recorded whole, in pieces
        feed (2, 512);
        const auto length = (int) (fed - takeStart);
        stop();

        EXPECT_EQ (safeModeValue (*holder), 0.0f) << "the limiter goes back off after the take";
        EXPECT_FALSE ((bool) holder->recordingValue.getValue());
        EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("|");
        EXPECT_EQ (finished, juce::Array<int> { 1 });

        const auto di = readWav (takeFile (1, true));
        const auto amp = readWav (takeFile (1, false));
        ASSERT_TRUE (di.ok && amp.ok);
        EXPECT_EQ (di.bits, 24);
        EXPECT_EQ (amp.bits, 24);
        EXPECT_EQ (di.sampleRate, 48000.0);
        EXPECT_EQ (amp.sampleRate, 48000.0);
        EXPECT_EQ (di.audio.getNumChannels(), 1);
        EXPECT_EQ (amp.audio.getNumChannels(), 2);
        // Equal lengths in both files show that the 4096-sample block was neither cut nor dropped
        // in either one: 20480 + 46080 + 4096 + 1024 = 71680 samples.
        ASSERT_EQ (di.audio.getNumSamples(), length);
        ASSERT_EQ (amp.audio.getNumSamples(), length);
        EXPECT_TRUE (holdsKnownSignal (di.audio, 0, takeStart)) << "DI is the raw input, muted or not";

        // The window is the last 8192 samples before the mute, 12288 to 20480. That skips the
        // start of the take, where the processor may still be settling.
        const auto live = rms (amp.audio, beforeMute - 8192, 8192);
        const auto mutedTail = rms (amp.audio, length - 8192, 8192);
        EXPECT_GT (live, 1.0e-3) << "the processor played the live input";
        // The comparison is relative to the live level, so the test does not depend on the gain of
        // the preset. The muted tail has to be under a twentieth of it, about 26 dB down.
        EXPECT_LT (mutedTail, live * 0.05) << "the muted input no longer reaches the processor";
    }

    // A device that reads its outputs late (JACK on an overloaded machine) must find a finished
    // block there or the previous one: the processor never works in the device's output buffers.
    TEST_F (Recorder, DeviceOutputsHoldOnlyFinishedBlocks)
    {
        makeHolder();
        constexpr float previousBlock = 1234.5f;   // far outside anything the processor's clamp lets out

        // The processor reads the play head in the middle of each block; the outputs are looked at then.
        struct OutputWatch final : juce::AudioPlayHead
        {
            // Runs inside the processing call, on the thread that feeds the block. Each output
            // sample that no longer holds the marker was written before the block was finished.
            // The counters are `mutable` because the interface declares this method const.
            juce::Optional<PositionInfo> getPosition() const override
            {
                ++reads;
                for (int ch = 0; ch < outputs->getNumChannels(); ++ch)
                    for (int i = 0; i < outputs->getNumSamples(); ++i)
                        if (outputs->getSample (ch, i) != previousBlock)
                            ++touched;
                return PositionInfo {};
            }

            juce::AudioBuffer<float>* outputs = nullptr;
            mutable int reads = 0, touched = 0;
        };

        // The second size is larger than what the device announced, so the path that works through
        // a block in pieces is watched as well.
        for (const int blockSize : { 512, 4096 })
        {
            SCOPED_TRACE (blockSize);
            juce::AudioBuffer<float> in (device->numActiveInputs(), blockSize), out (device->numActiveOutputs(), blockSize);
            OutputWatch watch;
            watch.outputs = &out;
            holder->processor->setPlayHead (&watch);

            for (int b = 0; b < 4; ++b)
            {
                for (int ch = 0; ch < in.getNumChannels(); ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        in.setSample (ch, i, knownSignal (fed + i));

                // Filled anew before each block, since the block before left finished audio there
                // and the watch would count it as touched.
                for (int ch = 0; ch < out.getNumChannels(); ++ch)
                    juce::FloatVectorOperations::fill (out.getWritePointer (ch), previousBlock, blockSize);

                device->process (in, out);
                fed += blockSize;

                float largest = 0.0f;
                for (int ch = 0; ch < out.getNumChannels(); ++ch)
                    largest = std::max (largest, out.getMagnitude (ch, 0, blockSize));
                // The marker is 1234.5, so one sample left unwritten in any output would push the
                // peak far above this bound.
                EXPECT_LE (largest, 4.0f) << "block " << b << " ends with the finished block in every output";
            }

            // The watch lives only for this pass of the loop. The processor must let go of the
            // pointer before it goes out of scope.
            holder->processor->setPlayHead (nullptr);
            // At least one read for each of the four blocks. Without it a processor that never
            // asked for the position would pass with `touched` at 0 and nothing looked at.
            EXPECT_GE (watch.reads, 4);
            EXPECT_EQ (watch.touched, 0) << "samples of the device's outputs changed while the block was processed";
        }
    }

    TEST_F (Recorder, FileChannelsFollowTheActiveDeviceChannels)
    {
        // Bit n of a mask switches device channel n on, so 0b11 is the first two. With no active
        // input the DI file still exists, with a single silent channel.
        struct Case { const char* name; int inputBits; int outputBits; int diChannels; int ampChannels; bool diSilent; };
        const Case cases[] = {
            { "two inputs, two outputs", 0b11, 0b11, 2, 2, false },
            { "one input, one output", 0b1, 0b1, 1, 1, false },
            { "inputs present, none active", 0b0, 0b11, 1, 2, true },
        };

        makeHolder();
        // Files of earlier cases stay in the folder, so each start picks the next number: the
        // cases become takes 1, 2 and 3.
        int take = 0;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            auto setup = holder->deviceManager.getAudioDeviceSetup();
            // While the defaults are in use the device manager chooses the channels by itself and
            // ignores the masks set below.
            setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
            setup.inputChannels = c.inputBits;
            setup.outputChannels = c.outputBits;
            ASSERT_TRUE (holder->deviceManager.setAudioDeviceSetup (setup, true).isEmpty());
            // Applying the setup may have closed the old device and made a new one, and `feed`
            // sizes its buffers from this pointer.
            device = dynamic_cast<vyxtest::FakeAudioIODevice*> (holder->deviceManager.getCurrentAudioDevice());

            const auto takeStart = fed;
            ASSERT_TRUE (start().started);
            ++take;
            feed (10, 512);
            stop();

            const auto di = readWav (takeFile (take, true));
            const auto amp = readWav (takeFile (take, false));
            ASSERT_TRUE (di.ok && amp.ok);
            EXPECT_EQ (di.audio.getNumChannels(), c.diChannels);
            EXPECT_EQ (amp.audio.getNumChannels(), c.ampChannels);
            EXPECT_EQ (di.bits, 24);

            if (c.diSilent)
            {
                EXPECT_EQ (di.audio.getMagnitude (0, di.audio.getNumSamples()), 0.0f);
            }
            else
            {
                EXPECT_TRUE (holdsKnownSignal (di.audio, 0, takeStart));
                // Checked against the negated signal, so the second file channel has to come from
                // the second input and not from a copy of the first.
                if (c.diChannels > 1)
                {
                    EXPECT_TRUE (holdsKnownSignal (di.audio, 1, takeStart, -1.0f));
                }
            }
        }
    }

    TEST_F (Recorder, LimiterAlreadyOnStaysOnAfterTheTake)
    {
        makeHolder();
        // Switched on before the start, so the value from before the take is 1. Ending the take
        // must bring back that earlier value and not simply turn the limiter off.
        juce::vyxqor_standalone::forceSafeMode (holder->processor.get());
        ASSERT_TRUE (start().started);
        feed (4, 512);
        stop();
        EXPECT_EQ (safeModeValue (*holder), 1.0f);
    }

    TEST_F (Recorder, MutingOrDestroyingTheHolderEndsTheTakeWithCompleteFiles)
    {
        makeHolder();
        ASSERT_TRUE (start().started);
        feed (20, 512);
        // Set directly and not through `setMuted`, which would run the message loop. With no loop
        // between these two lines, the destruction meets a take that is still open.
        holder->shouldMuteInput = true;
        holder.reset();

        EXPECT_TRUE (errors.isEmpty());
        // Reading works without a holder, because `takeFile` needs only the folder. All 10240
        // samples must be there, including those still queued when the holder went away.
        const auto di = readWav (takeFile (1, true));
        ASSERT_TRUE (di.ok);
        EXPECT_EQ (di.audio.getNumSamples(), 20 * 512);
        // `settings` belongs to the test and outlives the holder, so what was saved can be read
        // here. The device setup has to be stored as a single line of XML.
        EXPECT_TRUE (settings.getValue ("audioSetup").startsWith ("<DEVICESETUP "));
        EXPECT_FALSE (settings.getValue ("audioSetup").contains ("\n"));
        EXPECT_EQ (settings.getValue ("shouldMuteInput"), "1");
    }

    //==============================================================================================
    TEST (RecorderNumbering, BothNamesOfANumberMustBeFreeInAnyForm)
    {
        vyxtest::PrivateTempHome home;
        using juce::vyxqor_standalone::findFreeTakeNumber;
        using juce::vyxqor_standalone::getTakeFile;

        // The dangling link is the awkward kind: a check that follows links reports that its
        // target does not exist, although the name itself is taken.
        enum Kind { file, directory, danglingLink };
        struct Entry { int take; bool di; Kind kind; };
        // `lastNumber` is the highest number that may be tried, and an expected 0 means that none
        // up to it is free. In the last case 1 and 3 are blocked by a DI file and 2 by an Amp
        // file, so nothing is left.
        struct Case { const char* name; std::vector<Entry> entries; int lastNumber; int expected; };

        const Case cases[] = {
            { "empty folder", {}, 2147483646, 1 },
            { "DI file of 1 only", { { 1, true, file } }, 2147483646, 2 },
            { "Amp file of 1 only", { { 1, false, file } }, 2147483646, 2 },
            { "folder named like DI of 1", { { 1, true, directory } }, 2147483646, 2 },
            { "dangling link named like Amp of 1", { { 1, false, danglingLink } }, 2147483646, 2 },
            { "1 and 3 taken", { { 1, true, file }, { 1, false, file }, { 3, true, file } }, 2147483646, 2 },
            { "1 to 3 taken, 3 the last number", { { 1, true, file }, { 2, false, file }, { 3, true, file } }, 3, 0 },
        };

        int index = 0;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            // Each case gets a folder of its own, so entries of one case cannot block numbers in
            // the next.
            const auto folder = home.getHome().getChildFile ("case" + juce::String (index++));
            ASSERT_TRUE (folder.createDirectory());

            for (const auto& e : c.entries)
            {
                const auto f = getTakeFile (folder, e.take, e.di);

                if (e.kind == file)            { ASSERT_TRUE (f.replaceWithText ("x")); }
                if (e.kind == directory)       { ASSERT_TRUE (f.createDirectory()); }
                // Makes a link at `f` that points to "nowhere". That target is never created,
                // which is what leaves the link dangling.
                if (e.kind == danglingLink)    { ASSERT_TRUE (folder.getChildFile ("nowhere").createSymbolicLink (f, true)); }
            }

            EXPECT_EQ (findFreeTakeNumber (folder, c.lastNumber), c.expected);
        }

        EXPECT_EQ (getTakeFile (juce::File ("/r"), 12, true).getFileName(), "vyxQOR Rec 12 DI.wav");
        EXPECT_EQ (getTakeFile (juce::File ("/r"), 12, false).getFileName(), "vyxQOR Rec 12 Amp.wav");
    }

    //==============================================================================================
    TEST_F (Recorder, RefusedStartsShowTheirTextAndLeaveNothingBehind)
    {
        struct Case
        {
            const char* name;
            // Receives the fixture as an argument and changes one thing after `makeHolder` has set
            // up everything else, so the refusal can only come from that change.
            std::function<void (Recorder&)> arrange;
            juce::String expected;
        };

        const Case cases[] = {
            { "input muted", [] (Recorder& f) { f.setMuted (true); }, Text::inputMuted },
            { "no folder stored", [] (Recorder& f) { f.settings.removeValue ("recordingsFolderPath"); }, Text::noFolder },
            { "folder cannot be made",
              [] (Recorder& f)
              {
                  // A plain file stands where the parent folder would have to be. Making the
                  // folder then fails whatever rights the test runs with, which a permission bit
                  // would not ensure for root.
                  const auto blocker = f.home.getHome().getChildFile ("plainfile");
                  blocker.replaceWithText ("x");
                  f.settings.setValue ("recordingsFolderPath", blocker.getChildFile ("Takes").getFullPathName());
              },
              Text::folderNotCreated },
            { "no device", [] (Recorder& f) { f.holder->deviceManager.closeAudioDevice(); }, Text::noDevice },
            { "file cannot be opened",
              [] (Recorder& f) { f.settings.setValue ("recordingsFolderPath", "/proc/self"); },
              juce::String (Text::fileNotOpened) + "/proc/self/vyxQOR Rec 1 DI.wav" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            makeHolder();
            c.arrange (*this);

            const auto result = start();
            EXPECT_FALSE (result.started);
            EXPECT_EQ (result.refusal, c.expected);
            EXPECT_FALSE (holder->recordingActive.load());
            EXPECT_EQ (holder->activeDiWriter.load(), nullptr);
            // The limiter has to be off after a refusal too, or a failed start would change the
            // sound with no take to end it.
            EXPECT_EQ (safeModeValue (*holder), 0.0f);
            EXPECT_FALSE (takeFile (1, true).exists());
            EXPECT_FALSE (takeFile (1, false).exists());
            // The holder goes first: it works with `settings`, and what it saves ends up there.
            // Clearing them before it is gone could carry the state of one case into the next.
            holder.reset();
            settings.clear();
        }

        // Needs a device profile of its own and so stands outside the table, whose cases all use
        // the default device.
        vyxtest::FakeDeviceProfile noInputs;
        noInputs.numInputs = 0;
        makeHolder (noInputs);
        EXPECT_EQ (start().refusal, Text::noInputChannel);
        // Any report still on its way as a message arrives before the list is checked. `errors`
        // has been collecting since the first case, so the check covers all the refusals above.
        vyxtest::drainMessages();
        EXPECT_TRUE (errors.isEmpty()) << "refusals are shown by the window, not reported as take errors";
    }

    TEST_F (Recorder, AStartThatFailsHalfwayDeletesTheFileItCreated)
    {
       #if VYX_SANITIZED
        GTEST_SKIP() << "the sanitizer runtime needs spare file descriptors of its own, which this test takes away";
       #else
        makeHolder();
        ASSERT_TRUE (folder.createDirectory());

        // Room for exactly one more open file: the DI file opens, the Amp file cannot. A new
        // descriptor takes the lowest free number, so the limit is the second free one.
        std::vector<int> freeNumbers;

        // `fcntl` returns -1 for a number that is not open. With 0 to 9 in use the loop finds 10
        // and 11, and gaps between open numbers are found as well.
        for (int fd = 0; freeNumbers.size() < 2 && fd < 65536; ++fd)
            if (fcntl (fd, F_GETFD) == -1)
                freeNumbers.push_back (fd);

        ASSERT_EQ (freeNumbers.size(), 2u);
        rlimit old {};
        getrlimit (RLIMIT_NOFILE, &old);
        rlimit tight = old;
        // The limit is the first number that may not be used: with 10 and 11 free, a limit of 11
        // still allows 10. Only the soft limit is changed, so it can be raised again without
        // special rights.
        tight.rlim_cur = (rlim_t) freeNumbers[1];
        setrlimit (RLIMIT_NOFILE, &tight);
        const auto result = start();
        // Restored before anything is checked, because the checks below and the failure messages
        // may themselves need to open files.
        setrlimit (RLIMIT_NOFILE, &old);

        EXPECT_FALSE (result.started);
        EXPECT_EQ (result.refusal, juce::String (Text::fileNotOpened) + takeFile (1, false).getFullPathName());
        EXPECT_FALSE (takeFile (1, true).exists()) << "the DI file of a failed start is removed";
        EXPECT_FALSE (takeFile (1, false).exists());
        EXPECT_EQ (safeModeValue (*holder), 0.0f);
        // With the DI file removed, number 1 is free again and the next start does not leave a
        // hole in the numbering.
        EXPECT_EQ (juce::vyxqor_standalone::findFreeTakeNumber (folder), 1);
       #endif
    }

    //==============================================================================================
    /** Holds the writer thread until released, so the FIFOs fill as on a slow disk. */
    struct WriterThreadBlocker : juce::TimeSliceClient
    {
        // The thread may call `useTimeSlice` as soon as the client is added. This happens in the
        // constructor body, when both events already exist.
        explicit WriterThreadBlocker (juce::TimeSliceThread& t) : thread (t) { thread.addTimeSliceClient (this); }
        ~WriterThreadBlocker() override
        {
            // Signalled before the removal, which waits for a client that is being called. The
            // other way round, an early end of the test would sit there until the wait in
            // `useTimeSlice` timed out.
            release.signal();
            thread.removeTimeSliceClient (this);
        }

        juce::TimeSliceThread& thread;
        juce::WaitableEvent entered, release;

        int useTimeSlice() override
        {
            entered.signal();
            // A time slice thread serves one client at a time, so while this wait lasts no writer
            // on the thread gets its turn. The timeout keeps a failed test from blocking for good.
            release.wait (vyxtest::defaultPollTimeoutMs);
            // A negative result takes the client off the thread, so it does not block a second
            // time.
            return -1; // once is enough
        }
    };

    TEST_F (Recorder, BlocksDroppedOnAFullFifoAreReportedWithWhatWasLost)
    {
        makeHolder();
        // Declared after the holder is made and destroyed before `TearDown`, so the thread it
        // refers to is still there when it is removed.
        WriterThreadBlocker blocker (holder->writerThread);
        // The writer has to be held before the take starts. Otherwise it could drain some blocks
        // first and the number that fit would vary from run to run.
        ASSERT_TRUE (blocker.entered.wait (vyxtest::defaultPollTimeoutMs));

        ASSERT_TRUE (start().started);
        feed (80, 512, false); // 40960 samples into FIFOs holding 32767: 63 blocks fit, 17 are dropped
        blocker.release.signal();
        stop();

        ASSERT_EQ (errors.size(), 1);
        // The 17 dropped blocks are 8704 samples, and 8704 / 48000 is 0.181 s. Both files lose the
        // same amount because room is counted in samples per channel, so the stereo file fills no
        // sooner.
        EXPECT_EQ (errors[0], "Rec 1 has gaps: the disk could not keep up, and 0.18 s of DI and 0.18 s of Amp audio were dropped.");
        EXPECT_TRUE (finished.isEmpty()) << "a take with gaps is not reported as saved successfully";

        const auto di = readWav (takeFile (1, true));
        ASSERT_TRUE (di.ok);
        // After 63 blocks, 32256 samples, only 511 places are left, one too few for another block.
        // The dropped stretch is not filled with silence, so the file is simply shorter.
        EXPECT_EQ (di.audio.getNumSamples(), 63 * 512);
    }

    TEST_F (Recorder, WriteErrorsOfAFullDiskAreReported)
    {
        makeHolder();
        ASSERT_TRUE (start().started);

        {
            // The files may not grow past 64 KiB, as on a disk that is full.
            const vyxtest::ScopedFileSizeLimit limit (65536);
            feed (100, 512); // 150 kB per channel in 24-bit
            // Inside the scope of the limit, so the samples still queued at the stop run into it
            // as well.
            stop();
        }

        // What did reach the disk is a valid file whose header counts exactly that.
        for (const bool diFile : { true, false })
        {
            SCOPED_TRACE (diFile ? "DI" : "Amp");
            EXPECT_LE (takeFile (1, diFile).getSize(), 65536);
            EXPECT_TRUE (dataChunkReachesTheEnd (takeFile (1, diFile)));
            const auto wav = readWav (takeFile (1, diFile));
            ASSERT_TRUE (wav.ok);
            // A stereo frame takes 6 bytes, so 65536 bytes hold at most 10922 frames of the Amp
            // file. More than 10000 means that it was filled almost to the limit; the DI file has
            // room for twice as many.
            EXPECT_GT (wav.audio.getNumSamples(), 10000);
        }

        // Nothing was fed before this take, so the file starts at signal position 0. What was kept
        // must be the unbroken beginning of the take.
        EXPECT_TRUE (holdsKnownSignal (readWav (takeFile (1, true)).audio, 0, 0));

        // A busy machine may also have made the writer fall behind; that is reported after it.
        ASSERT_EQ (errors.size(), 1);
        // Only the beginning is compared, because a line about dropped blocks may follow. Both
        // paths are named, DI first, since both files ran into the limit.
        EXPECT_TRUE (errors[0].startsWith ("Rec 1 could not be written completely (is the disk full?):\n"
                                           + takeFile (1, true).getFullPathName() + "\n" + takeFile (1, false).getFullPathName()))
            << errors[0];
        EXPECT_TRUE (finished.isEmpty());
    }

    TEST_F (Recorder, ATakeStartedOnAFullDiskLeavesNoEmptyFilesAndIsReported)
    {
        makeHolder();

        // Kept in a variable so that the assertion runs after the limit is lifted. A failure
        // message that goes to a log file would otherwise be held back by the same limit.
        bool started = false;

        {
            // Not a byte may be written, as on a disk that is already full: the files open,
            // every write fails.
            const vyxtest::ScopedFileSizeLimit limit (0);
            started = start().started;
            feed (10, 512);
            stop();
        }

        ASSERT_TRUE (started);
        // With no audio on disk, a file left behind would be empty and would only use up its take
        // number.
        EXPECT_FALSE (takeFile (1, true).exists());
        EXPECT_FALSE (takeFile (1, false).exists());
        ASSERT_EQ (errors.size(), 1);
        EXPECT_TRUE (errors[0].startsWith ("Rec 1 could not be written completely (is the disk full?):\n")) << errors[0];
        EXPECT_TRUE (finished.isEmpty());
    }

    TEST_F (Recorder, AFolderRemovedDuringTheTakeIsReportedAsMissing)
    {
        makeHolder();
        ASSERT_TRUE (start().started);
        feed (10, 512);
        // On Linux, deleted files stay writable through handles that are still open. The blocks
        // fed afterwards cause no write error, so the loss only shows when the folder itself is
        // looked for.
        ASSERT_TRUE (folder.deleteRecursively());
        feed (10, 512);
        stop();

        ASSERT_EQ (errors.size(), 1);
        EXPECT_EQ (errors[0], "Rec 1 is lost: its recordings folder was removed during the take:\n" + folder.getFullPathName());
        EXPECT_TRUE (finished.isEmpty());
    }

    TEST_F (Recorder, TapsHandBlocksOverWithoutAllocatingLockingOrWakingTheWriter)
    {
        using juce::vyxqor_standalone::pushRecorderBlock;
        makeHolder();
        WriterThreadBlocker blocker (holder->writerThread);
        // The writer must be held before the first block, or it could empty the FIFOs between
        // pushes and fewer blocks would take the dropping path.
        ASSERT_TRUE (blocker.entered.wait (60000));
        ASSERT_TRUE (start().started);

        // 80 blocks of 512: 63 fit the FIFOs, the rest take the dropping path.
        juce::AudioBuffer<float> in (1, 512), out (2, 512);
        long long counted = 0;
        std::string report;

        for (int b = 0; b < 80; ++b)
        {
            // The blocks go straight to the taps without the device, so `fed` is not used and the
            // position comes from the block number.
            for (int i = 0; i < 512; ++i)
                in.setSample (0, i, knownSignal (b * 512 + i));

            out.copyFrom (0, 0, in, 0, 0, 512);
            out.copyFrom (1, 0, in, 0, 0, 512);

            // Created after the buffers are filled, so that it covers little more than the two
            // pushes.
            const vyxtest::RealtimeProbe probe;
            pushRecorderBlock (in.getArrayOfReadPointers(), 1, 512, holder->activeDiWriter);
            pushRecorderBlock (out.getArrayOfReadPointers(), 2, 512, holder->activeAmpWriter);
            // Added up before the report is built, because building the string allocates while the
            // probe is still alive.
            counted += probe.count();

            // Keeps the report of the first offending block only; later ones would most likely
            // repeat it.
            if (probe.count() > 0 && report.empty())
                report = "block " + std::to_string (b) + ": " + probe.report();
        }

        EXPECT_EQ (counted, 0) << report;

        // Nothing woke the writer; released, it finds the blocks on its own.
        blocker.release.signal();
        // Fetched before the stop, which takes the writers away. The pointer is not used after
        // that.
        const auto* di = holder->activeDiWriter.load();
        // A free space of 32767 is an empty FIFO. This is waited for before the stop, so that it
        // is the writer thread and not the closing of the take that drains it.
        EXPECT_TRUE (vyxtest::pollUntil ([di] { return di->getFreeSpace() == 32767; })) << "the writer thread never drained the FIFO";
        stop();

        const auto wav = readWav (takeFile (1, true));
        ASSERT_TRUE (wav.ok);
        EXPECT_EQ (wav.audio.getNumSamples(), 63 * 512);
        // The writer was held for the whole loop, so the 63 accepted blocks are the first 63 and
        // join up without a gap.
        EXPECT_TRUE (holdsKnownSignal (wav.audio, 0, 0));
    }

    TEST_F (Recorder, ABlockWithAnotherOutputCountIsKeptInTheDiFileAndReportedMissingFromTheAmpFile)
    {
        makeHolder();
        const auto takeStart = fed;
        ASSERT_TRUE (start().started);
        feed (10, 512);

        // JACK can call back with another output count while its ports are being reconnected.
        {
            // Built by hand because `feed` takes its output channels from the device and could not
            // produce a mismatch.
            juce::AudioBuffer<float> in (1, 512), oneOutput (1, 512);

            for (int i = 0; i < 512; ++i)
                in.setSample (0, i, knownSignal (fed + i));

            device->process (in, oneOutput);
            fed += 512;
            EXPECT_EQ (oneOutput.getMagnitude (0, 512), 0.0f) << "such a block is played as silence";
        }

        feed (10, 512);
        stop();

        ASSERT_EQ (errors.size(), 1);
        // One block of 512 samples at 48 kHz is 0.0107 s, shown as 0.01. Only the Amp file is
        // named, as the input was recorded as usual.
        EXPECT_EQ (errors[0], "Rec 1 has gaps: 0.01 s of Amp audio were missed while the device changed its channels.");
        EXPECT_TRUE (finished.isEmpty());

        const auto di = readWav (takeFile (1, true));
        const auto amp = readWav (takeFile (1, false));
        ASSERT_TRUE (di.ok && amp.ok);
        // The DI file has all 21 blocks and the Amp file 20. From the odd block on, the Amp audio
        // therefore sits 512 samples earlier than the DI audio.
        EXPECT_EQ (di.audio.getNumSamples(), 21 * 512);
        EXPECT_TRUE (holdsKnownSignal (di.audio, 0, takeStart));
        EXPECT_EQ (amp.audio.getNumSamples(), 20 * 512);
    }

    TEST_F (Recorder, DeviceStoppingOnItsOwnThreadEndsTheTakeOnTheMessageThread)
    {
        makeHolder();
        ASSERT_TRUE (start().started);
        feed (30, 512);

        // As when a server goes away: the stop arrives on the device's thread.
        std::thread ([this] { device->stop(); }).join();

        // The device's thread has been joined and the message loop has not run yet, so this is the
        // state between the two halves of the stop: nothing more is recorded, but the files are
        // still open and the limiter still on.
        EXPECT_FALSE (holder->recordingActive.load());
        EXPECT_NE (holder->diWriter, nullptr) << "the files are finished on the message thread, not the device's";
        EXPECT_EQ (safeModeValue (*holder), 1.0f);

        // The second half happens here: the files are closed, the limiter is put back and the
        // error is reported.
        vyxtest::runMessageLoopUntil ([this] { return ! errors.isEmpty(); });
        ASSERT_EQ (errors.size(), 1);
        EXPECT_EQ (errors[0], Text::deviceStopped);
        EXPECT_EQ (safeModeValue (*holder), 0.0f) << "the limiter is back off";
        EXPECT_EQ (holder->diWriter, nullptr);

        const auto di = readWav (takeFile (1, true));
        const auto amp = readWav (takeFile (1, false));
        ASSERT_TRUE (di.ok && amp.ok);
        // All the blocks fed before the stop are in the files, so ending on the device's own
        // thread loses no queued audio.
        EXPECT_EQ (di.audio.getNumSamples(), 30 * 512);
        EXPECT_EQ (amp.audio.getNumSamples(), 30 * 512);
    }

    //==============================================================================================
    /** A holder on a private JACK server whose input is the test client. */
    struct RecorderThroughJack : ::testing::Test
    {
        vyxtest::PrivateTempHome home;
        juce::ScopedJuceInitialiser_GUI juceInit;
        vyxtest::JackServer server;
        vyxtest::JackSignalClient source;
        juce::PropertySet settings;
        std::unique_ptr<Holder> holder;
        juce::File folder;
        juce::StringArray errors;
        juce::Array<int> finished;

        void SetUp() override
        {
            // Skipping or failing in `SetUp` leaves out the test body, but `TearDown` still runs,
            // then without a holder.
            if (! vyxtest::JackServer::isInstalled())
                GTEST_SKIP() << "jackd is not installed: the JACK recording tests need it (package jackd2)";

            ASSERT_TRUE (server.start()) << "jackd on the dummy driver did not start:\n" << server.getLog();
            ASSERT_TRUE (source.open()) << "JACK status " << source.lastStatus << "\n" << server.getLog();

            // Stored before the holder is made, because the device setup is read from here and has
            // to lead to JACK and not to the machine's default device.
            settings.setValue ("audioSetup", vyxtest::jackAudioSetupXml ("system"));
            settings.setValue ("shouldMuteInput", false);
            folder = home.getHome().getChildFile ("Takes");
            settings.setValue ("recordingsFolderPath", folder.getFullPathName());

            holder = std::make_unique<Holder> (&settings, false, juce::String(), nullptr, oneInTwoOuts());
            Holder::applyDeviceSetup (holder->deviceManager, &settings, 2);
            holder->onRecordingError = [this] (const juce::String& message) { errors.add (message); };
            holder->onRecordingFinished = [this] (int take) { finished.add (take); };

            // Let the port connections settle before a take starts.
            vyxtest::runMessageLoopUntil ([this] { return ! holder->inputMuted.load(); });
            // A take started before the ports are joined would record silence at first, and the
            // signal check would find no place for those blocks.
            ASSERT_TRUE (vyxtest::runMessageLoopUntil ([this] { return source.outputConnections() > 0; }))
                << "the holder's input never connected to the test client";
            ASSERT_NE (holder->deviceManager.getCurrentAudioDevice(), nullptr);
            ASSERT_EQ (holder->deviceManager.getCurrentAudioDeviceType(), "JACK");
        }

        void TearDown() override
        {
            // From user to provider: the holder closes its device while the server still runs,
            // then the test client leaves, and the server goes last.
            holder.reset();
            source.close();
            server.stop();
        }

        juce::File takeFile (int n, bool di) const { return juce::vyxqor_standalone::getTakeFile (folder, n, di); }

        /** Every device block of the DI file is a block of the injected signal, in order. A busy
            machine may make the server skip a cycle of a client, so the blocks need not join up. */
        void checkDiHoldsTheInjectedSignal (const juce::AudioBuffer<float>& audio)
        {
            constexpr int period = vyxtest::JackServer::period;
            ASSERT_GT (audio.getNumSamples(), period);
            ASSERT_EQ (audio.getNumSamples() % period, 0) << "a take holds whole device blocks";

            // One period before zero, so that the first block is expected at position 0. A take
            // normally starts later in the signal; the first block is then found by searching, and
            // the blocks after it are expected to follow on from there.
            std::int64_t previous = -period;
            int joined = 0;

            for (int block = 0; block < audio.getNumSamples() / period; ++block)
            {
                // Refers to the samples in `audio` without copying them. The cast is needed
                // because this constructor takes non-const pointers; the piece is only read.
                juce::AudioBuffer<float> piece (const_cast<float**> (audio.getArrayOfReadPointers()), 1, block * period, period);
                auto start = previous + period;

                // The expected position is tried first, as it is cheap and usually right. Only
                // after a skipped cycle is the signal searched, from the last position up to what
                // the client has played so far.
                if (holdsKnownSignal (piece, 0, start))
                    ++joined;
                else
                    start = vyxtest::findInKnownSignal (piece.getReadPointer (0), period, previous, source.framesPlayed(), exact24);

                // A negative position means that the search found nothing, so the block holds
                // audio that the client did not send, or a damaged mix of two blocks.
                ASSERT_GE (start, 0) << "block " << block << " is not part of the injected signal";
                ASSERT_GE (start, previous) << "block " << block << " comes from before the one ahead of it";
                ASSERT_TRUE (holdsKnownSignal (piece, 0, start)) << "block " << block;
                previous = start;
            }

            // Keeps the tolerance for skipped cycles from hiding a broken recording: of 24 blocks
            // at least 13 must continue the one before.
            EXPECT_GT (joined, audio.getNumSamples() / period / 2) << "most blocks follow on from the one before";
        }
    };

    TEST_F (RecorderThroughJack, TakeOfAnInjectedSignalThroughJack)
    {
        auto* device = holder->deviceManager.getCurrentAudioDevice();
        EXPECT_EQ (device->getCurrentSampleRate(), (double) vyxtest::JackServer::sampleRate);
        EXPECT_EQ (device->getAvailableBufferSizes(), juce::Array<int> { vyxtest::JackServer::period })
            << "under JACK only the server's buffer size exists";

        // A quarter of a second of what the client really played, however slowly a loaded
        // machine runs the server.
        const auto playedBefore = source.framesPlayed();
        ASSERT_TRUE (juce::vyxqor_standalone::startRecordingTake (*holder).started);
        ASSERT_TRUE (vyxtest::runMessageLoopUntil ([&] { return source.framesPlayed() - playedBefore >= 48000 / 4; },
                                                   vyxtest::defaultPollTimeoutMs));
        holder->stopRecordingInternal (true, {});
        const auto played = source.framesPlayed() - playedBefore;
        // Waits for either outcome, so that a failed take shows its error text at once and does
        // not run into the timeout.
        vyxtest::runMessageLoopUntil ([&] { return ! finished.isEmpty() || ! errors.isEmpty(); }, vyxtest::defaultPollTimeoutMs);

        EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("|");
        EXPECT_EQ (finished, juce::Array<int> { 1 });

        const auto di = readWav (takeFile (1, true));
        const auto amp = readWav (takeFile (1, false));
        ASSERT_TRUE (di.ok && amp.ok);
        EXPECT_EQ (di.bits, 24);
        EXPECT_EQ (amp.bits, 24);
        EXPECT_EQ (di.sampleRate, 48000.0);
        EXPECT_EQ (amp.sampleRate, 48000.0);
        EXPECT_EQ (di.audio.getNumChannels(), 1);
        EXPECT_EQ (amp.audio.getNumChannels(), 2);
        EXPECT_EQ (di.audio.getNumSamples(), amp.audio.getNumSamples());
        EXPECT_GE (di.audio.getNumSamples(), 8 * vyxtest::JackServer::period);
        // The two extra periods allow for the counter being read from outside the audio callbacks,
        // where it can lag behind what was already recorded.
        EXPECT_LE (di.audio.getNumSamples(), played + 2 * vyxtest::JackServer::period)
            << "the take holds no more than the client played while it ran";
        checkDiHoldsTheInjectedSignal (di.audio);
        EXPECT_GT (amp.audio.getRMSLevel (0, 0, amp.audio.getNumSamples()), 1.0e-3f);
    }

    TEST_F (RecorderThroughJack, ServerGoingAwayMidTakeReportsItAndKeepsTheFiles)
    {
        ASSERT_TRUE (juce::vyxqor_standalone::startRecordingTake (*holder).started);
        ASSERT_EQ (safeModeValue (*holder), 1.0f);
        const auto playedBefore = source.framesPlayed();
        // 9600 frames, a fifth of a second at 48 kHz, so that there is audio in the files to be
        // kept when the server goes.
        ASSERT_TRUE (vyxtest::runMessageLoopUntil ([&] { return source.framesPlayed() - playedBefore >= 48000 / 5; }));

        // The framework asserts when the server shuts its client down; here that is the point.
        const vyxtest::ScopedExpectedAssertion serverShutdown ("juce_linux_JackAudio.cpp:549");
        server.stop();
        vyxtest::runMessageLoopUntil ([this] { return ! errors.isEmpty(); });

        ASSERT_EQ (errors.size(), 1);
        EXPECT_EQ (errors[0], Text::deviceStopped);
        EXPECT_TRUE (finished.isEmpty());
        // Losing the server must end the take as completely as a normal stop does: limiter back
        // off, and no take left open that would block the next start.
        EXPECT_EQ (safeModeValue (*holder), 0.0f);
        EXPECT_FALSE (holder->isTakeOpen());

        const auto di = readWav (takeFile (1, true));
        const auto amp = readWav (takeFile (1, false));
        ASSERT_TRUE (di.ok && amp.ok);
        EXPECT_TRUE (dataChunkReachesTheEnd (takeFile (1, true))) << "the header counts every byte that reached the file";
        EXPECT_TRUE (dataChunkReachesTheEnd (takeFile (1, false)));
        EXPECT_GE (di.audio.getNumSamples(), 8 * vyxtest::JackServer::period);
        // The client's frame count is still needed here as the end of the search range, so the
        // client is closed only in `TearDown`.
        checkDiHoldsTheInjectedSignal (di.audio);
    }
}
