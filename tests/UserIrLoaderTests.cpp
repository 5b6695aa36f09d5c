// CTest: threaded
#include "UI/cab/UserIrLoader.h"
#include "processor/PluginProcessor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

using Vyxalor::ui::UserIrLoader;

namespace
{
    // A 16-bit PCM WAV written byte by byte, so headers can claim what the data does not hold.
    struct WavSpec
    {
        // Tests fill this struct by position, as in { 44100, 1, 64, {}, true }, so a new field
        // belongs at the end; one put in the middle would shift the meaning of existing rows.
        int rate = 44100;
        int channels = 1;
        int frames = 64;
        std::vector<float> firstFrame {};       // sample 0 of each channel; default 0.5
        bool silent = false;
        // Changes the header only. The sample data is still written for the real number of
        // channels, which is how a header comes to disagree with its file.
        int claimedChannels = 0;                // 0: the real count
        juce::uint32 claimedDataBytes = 0;      // 0: the real length
        // Needs to be at least 8 bytes more than the plain WAV, because the filler chunk has a
        // header of its own.
        int padTo = 0;                          // total file size, reached with a trailing chunk
    };

    // Builds the whole file in memory: RIFF header, a 16-byte PCM format chunk, the data chunk
    // and, if asked for, a filler chunk. Claimed figures go into the headers while the real ones
    // control how much data is written.
    juce::MemoryBlock makeWavBytes (const WavSpec& spec)
    {
        juce::MemoryOutputStream out;
        const int channels = spec.claimedChannels > 0 ? spec.claimedChannels : spec.channels;
        // The true length, two bytes per sample: 64 mono frames make 128 bytes.
        const auto dataBytes = (juce::uint32) (spec.frames * spec.channels * 2);

        out.write ("RIFF", 4);
        // A placeholder; the length is known only once the padding has been added, and is filled
        // in at the end.
        out.writeInt (0);
        out.write ("WAVE", 4);
        out.write ("fmt ", 4);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort ((short) channels);
        out.writeInt (spec.rate);
        // Byte rate and frame size follow the claimed channel count, so the format chunk agrees
        // with itself and only the data behind it falls short.
        out.writeInt (spec.rate * channels * 2);
        out.writeShort ((short) (channels * 2));
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt ((int) (spec.claimedDataBytes != 0 ? spec.claimedDataBytes : dataBytes));

        for (int i = 0; i < spec.frames; ++i)
        {
            for (int ch = 0; ch < spec.channels; ++ch)
            {
                const float first = ch < (int) spec.firstFrame.size() ? spec.firstFrame[(size_t) ch] : 0.5f;
                // Frame 0 carries the value a test looks for and the rest is a quiet decay from
                // 0.1, so the file is never silent by accident. A first value of 0.5 is stored as
                // 16384, which reads back exactly.
                const float value = spec.silent ? 0.0f : (i == 0 ? first : 0.1f * std::exp (-0.05f * (float) i));
                out.writeShort ((short) juce::roundToInt (value * 32768.0f));
            }
        }

        if (spec.padTo > 0)
        {
            // The 8 bytes are the filler chunk's own tag and length. A 172-byte WAV padded to
            // 3145728 gets 3145548 zero bytes, and the total comes out exact.
            const auto rest = (int) (spec.padTo - (int) out.getDataSize() - 8);
            out.write ("JUNK", 4);
            out.writeInt (rest);
            out.writeRepeatedByte (0, (size_t) rest);
        }

        juce::MemoryBlock block (out.getData(), out.getDataSize());
        // RIFF counts what follows its first 8 bytes: a 172-byte file records 164, stored at
        // offset 4.
        const auto riffLength = (juce::uint32) block.getSize() - 8;
        block.copyFrom (&riffLength, 4, 4);
        return block;
    }

    // Returns the file so that a table row can write it and hand it over as the chosen item in one
    // expression.
    juce::File writeWav (const juce::File& file, const WavSpec& spec = {})
    {
        const auto bytes = makeWavBytes (spec);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    // Writes a single 0.5 impulse followed by zeros through JUCE's own AIFF writer.
    juce::File writeAiff (const juce::File& file, int frames = 64)
    {
        juce::AudioBuffer<float> samples (1, frames);
        for (int i = 0; i < frames; ++i)
            samples.setSample (0, i, i == 0 ? 0.5f : 0.0f);

        // A JUCE output stream on an existing file starts at its end, so an old file has to go
        // first or the new data would be appended.
        file.deleteFile();
        juce::AiffAudioFormat aiff;
        // The writer takes over the released stream. It completes the header and closes the file
        // when it is destroyed, which happens as the function returns.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            aiff.createWriterFor (file.createOutputStream().release(), 44100.0, 1, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (samples, 0, frames);
        return file;
    }

    // Numbers are padded to four digits so that sorting by name equals sorting by number:
    // ir0512.wav is the 513th file. The bytes are built once and reused, which keeps folders of a
    // thousand files quick to make.
    void writeMany (const juce::File& folder, int count)
    {
        const auto bytes = makeWavBytes ({ 44100, 1, 8 });
        for (int i = 0; i < count; ++i)
            folder.getChildFile ("ir" + juce::String (i).paddedLeft ('0', 4) + ".wav").replaceWithData (bytes.getData(), bytes.getSize());
    }

    // Pumps the message loop in slices of 5 ms until the condition holds. It gives up quietly
    // after the timeout, so the caller's own checks have to notice a result that never came.
    void runMessageLoopUntil (const std::function<bool()>& done, int timeoutMs = 20000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! done() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    // Everything posted before this call has been handled when it returns.
    void drainMessages()
    {
        // Shared with the posted lambda, so the flag still exists if the wait times out and the
        // message is handled later.
        auto seen = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([seen] { *seen = true; });
        runMessageLoopUntil ([seen] { return *seen; });
    }

    // Runs the listing as an ordinary user when the tests run as root, whom no folder refuses.
    struct ScopedUnprivileged
    {
        // Only the effective user changes, so root can be regained in the destructor. The switched
        // flag is set only if the change worked, and an ordinary user is left as it is.
        ScopedUnprivileged()  { if (::geteuid() == 0) switched = ::seteuid (65534) == 0; }
        ~ScopedUnprivileged() { if (switched) [[maybe_unused]] auto r = ::seteuid (0); }
        bool switched = false;
    };

    struct LoaderFixture : ::testing::Test
    {
        // The order of these members matters: the temporary home must be in place before the
        // processor starts, and JUCE must be running for as long as the processor exists.
        // Destruction goes the other way round.
        vyxtest::ScopedTempHome home;
        juce::ScopedJuceInitialiser_GUI juce;
        std::unique_ptr<VyxQorAmpAudioProcessor> processor = std::make_unique<VyxQorAmpAudioProcessor>();

        // The processor's first tick loads the start-up preset, which marks the preset clean: let it
        // pass before a test loads anything, as it always has in the program by the time a user can.
        LoaderFixture() { runMessageLoopUntil ([this] { return processor->defaultPresetHandled.load(); }); }

        /** What one load came to. */
        struct Outcome
        {
            juce::StringArray names;      // of the slot's bank afterwards
            int selected = 0;             // handed to onLoaded; 0 = not called
            juce::StringArray messages;   // "title: text"
            int loadedCalls = 0;
        };

        // The callbacks hold the outcome by reference, so it has to stay alive for as long as the
        // loader can still call them.
        void attach (UserIrLoader& loader, Outcome& outcome)
        {
            loader.onLoaded = [&outcome] (int index) { outcome.selected = index; ++outcome.loadedCalls; };
            loader.onMessage = [&outcome] (const juce::String& title, const juce::String& text)
            {
                outcome.messages.add (title + ": " + text);
            };
        }

        /** Loads and waits for the answer: a started load always ends in onLoaded or a message. */
        Outcome load (const juce::Array<juce::File>& chosen, const vyxstate::UserIRFileLimits& limits = {},
                      int slot = 1, bool expectAnswer = true)
        {
            UserIrLoader loader (*processor, slot);
            // Set before loadChosen, which starts the read that obeys them.
            loader.limits = limits;
            Outcome outcome;
            attach (loader, outcome);
            loader.loadChosen (chosen);

            // Ends at the first answer of either kind. Rows that expect both a selection and a
            // dialog therefore rely on the two arriving together.
            if (expectAnswer)
                runMessageLoopUntil ([&] { return outcome.loadedCalls > 0 || ! outcome.messages.isEmpty(); });

            // By the time the answer is out, the loader must already count as idle.
            EXPECT_FALSE (loader.isLoading());
            outcome.names = processor->getUserIrNames (slot);
            return outcome;
        }

        // Joins the threads parked with the processor, then handles what they posted.
        void finishParkedThreads()
        {
            // The list is swapped out under the lock and joined after it is released, so no thread
            // is waited for while the mutex is held. The swap also hands over ownership: the
            // processor's list is left empty and the threads are deleted here.
            std::vector<std::thread*> threads;
            {
                const std::lock_guard<std::mutex> lock (processor->backgroundThreads.mutex);
                threads.swap (processor->backgroundThreads.threads);
                processor->backgroundThreads.cancelFlags.clear();
            }

            for (auto* thread : threads)
            {
                thread->join();
                delete thread;
            }

            // Only after the joins can nothing more be posted, so draining earlier could miss a
            // late message.
            drainMessages();
        }

        size_t parkedThreads()
        {
            const std::lock_guard<std::mutex> lock (processor->backgroundThreads.mutex);
            return processor->backgroundThreads.threads.size();
        }

        // createDirectory also makes missing parents, so a path such as "row0/irs" works in one
        // call.
        juce::File makeFolder (const juce::String& path)
        {
            auto folder = home.getHome().getChildFile (path);
            folder.createDirectory();
            return folder;
        }
    };

    // Lies outside the -1 to 1 range of decoded 16-bit samples, so it cannot be mistaken for a
    // real expectation.
    constexpr float unset = -100.0f;

    // One row of the loading table. If count is set, only the number of names is compared;
    // otherwise a non-empty names list is compared in order. With neither, the row expects no
    // publication at all.
    struct LoadCase
    {
        const char* what;
        std::function<juce::Array<juce::File> (const juce::File& folder)> make;   // returns the chosen items
        juce::StringArray names;          // published, in bank order; empty: the bank is left alone
        int count = -1;                   // published count when the names depend on listing order
        int selected = 0;
        juce::String message;             // empty: no dialog
        float firstSample = unset;        // record 1, sample 0
        vyxstate::UserIRFileLimits limits {};
    };

    // The dialog title as Outcome records it, joined to the text by a colon and a space.
    const juce::String couldNot = "User IRs: ";

    // Each row writes its files into a fresh folder named irs and returns what the user would have
    // chosen. Many rows put a good file beside the bad one, to show that one refusal does not cost
    // the rest of the folder.
    std::vector<LoadCase> loadCases()
    {
        using Files = juce::Array<juce::File>;
        std::vector<LoadCase> cases;

        // 3 MiB is 3 * 1024 * 1024 = 3145728 bytes. Padding reaches that size with only 64 frames
        // of audio, so the size limit alone decides.
        cases.push_back ({ "a file of exactly 3 MiB passes, one byte more is refused",
            [] (const juce::File& f) { writeWav (f.getChildFile ("exact.wav"), { 44100, 1, 64, {}, false, 0, 0, 3145728 });
                                       writeWav (f.getChildFile ("over.wav"), { 44100, 1, 64, {}, false, 0, 0, 3145729 });
                                       return Files { f }; },
            { "exact" }, -1, 1, couldNot + "1 cabs couldn't be loaded.\nEmpty or larger than 3 MB: over.wav." });

        // 3.0 * 44100 = 132300 frames. Such a file has about 265 kB, far below the size limit, so
        // only the duration can refuse it.
        cases.push_back ({ "exactly 3.0 s passes, one sample more is too long",
            [] (const juce::File& f) { writeWav (f.getChildFile ("three.wav"), { 44100, 1, 132300 });
                                       writeWav (f.getChildFile ("longer.wav"), { 44100, 1, 132301 });
                                       return Files { f }; },
            { "three" }, -1, 1, couldNot + "1 cabs couldn't be loaded.\nLonger than 3 seconds: longer.wav." });

        cases.push_back ({ "the 513th file is over the limit",
            [] (const juce::File& f) { writeMany (f, 513); return Files { f }; },
            {}, 512, 1, couldNot + "1 cabs couldn't be loaded.\nLeft out, only 512 cabs are kept: ir0512.wav." });

        // Kept in the menu's order, whatever order the folder lists them in.
        juce::StringArray first512;
        for (int i = 0; i < 512; ++i)
            first512.add ("ir" + juce::String (i).paddedLeft ('0', 4));

        // 1000 - 512 = 488 files are left out; the message names three and sums up the other 485.
        cases.push_back ({ "of 1000 files the first 512 by name are kept and the rest named as left out",
            [] (const juce::File& f) { writeMany (f, 1000); return Files { f }; },
            first512, -1, 1, couldNot + "488 cabs couldn't be loaded.\nLeft out, only 512 cabs are kept: ir0512.wav, ir0513.wav, ir0514.wav and 485 more." });

        // 1000 samples cost 4000 bytes kept plus 4000 read: a budget of 12000 holds two, not three.
        cases.push_back ({ "the sample budget counts the read buffer as well",
            [] (const juce::File& f) { for (auto name : { "a", "b", "c" })
                                           writeWav (f.getChildFile (juce::String (name) + ".wav"), { 44100, 1, 1000 });
                                       // With one file kept, the second needs 4000 + 4000 + 4000 =
                                       // 12000 and just fits; the third would need 8000 + 8000 =
                                       // 16000.
                                       return Files { f }; },
            {}, 2, 1, couldNot + "1 cabs couldn't be loaded.\nLeft out, over the memory for cabs: c.wav.", unset, { 3145728, 3.0, 512, 12000 } });

        cases.push_back ({ "a silent file is counted failed",
            [] (const juce::File& f) { writeWav (f.getChildFile ("silent.wav"), { 44100, 1, 64, {}, true });
                                       writeWav (f.getChildFile ("good.wav"));
                                       return Files { f }; },
            { "good" }, -1, 1, couldNot + "1 cabs couldn't be loaded.\nSilent: silent.wav." });

        // (0.5 + 0.25) / 2 = 0.375, which 16-bit samples hold without rounding.
        cases.push_back ({ "stereo becomes the mean of its channels",
            [] (const juce::File& f) { writeWav (f.getChildFile ("stereo.wav"), { 44100, 2, 64, { 0.5f, 0.25f } });
                                       return Files { f }; },
            { "stereo" }, -1, 1, {}, 0.375f });

        // The mean of all four channels would be 0.1875, so 0.375 shows that the last two are left
        // out.
        cases.push_back ({ "four channels become the mean of the first two",
            [] (const juce::File& f) { writeWav (f.getChildFile ("quad.wav"), { 44100, 4, 64, { 0.5f, 0.25f, 0.75f, -0.75f } });
                                       return Files { f }; },
            { "quad" }, -1, 1, {}, 0.375f });

        // A frame of 1000 channels takes 2000 bytes but the file holds only 128 bytes of samples,
        // so not even one frame is there.
        cases.push_back ({ "a header claiming 1000 channels in a small file",
            [] (const juce::File& f) { writeWav (f.getChildFile ("wide.wav"), { 44100, 1, 64, {}, false, 1000 });
                                       writeWav (f.getChildFile ("good.wav"));
                                       return Files { f }; },
            { "good" }, -1, 1, couldNot + "1 cabs couldn't be loaded.\nNot a readable WAV or AIFF file: wide.wav." });

        // The counterpart to the row above: the same channel count, but all 64 frames are really
        // present, so the file is good.
        cases.push_back ({ "a thousand channels present are read as their first two",
            [] (const juce::File& f) { writeWav (f.getChildFile ("wide.wav"), { 44100, 1000, 64, { 0.5f, 0.25f, 1.0f } });
                                       return Files { f }; },
            { "wide" }, -1, 1, {}, 0.375f });

        // 3000 16-bit channels make a frame larger than the framework's reader can take in one go.
        cases.push_back ({ "a frame too large to read",
            [] (const juce::File& f) { writeWav (f.getChildFile ("huge.wav"), { 44100, 3000, 4 });
                                       // The wide file does hold its 4 frames of 6000 bytes, so
                                       // its header is truthful and the reason given is the
                                       // channel count, not an unreadable file.
                                       writeWav (f.getChildFile ("good.wav"));
                                       return Files { f }; },
            { "good" }, -1, 1, couldNot + "1 cabs couldn't be loaded.\nToo many channels: huge.wav." });

        // The claimed 264600 bytes are exactly 3.0 s, which the duration limit lets through. The
        // file has to fail because only 128 bytes follow.
        cases.push_back ({ "a header claiming 3 s of samples in a small file",
            [] (const juce::File& f) { writeWav (f.getChildFile ("short.wav"), { 44100, 1, 64, {}, false, 0, 132300 * 2 });
                                       writeWav (f.getChildFile ("good.wav"));
                                       return Files { f }; },
            { "good" }, -1, 1, couldNot + "1 cabs couldn't be loaded.\nNot a readable WAV or AIFF file: short.wav." });

        // The unsigned product wraps to 0 and subtracting 2 gives 4294967294 bytes, which is
        // 2147483647 frames of 2 bytes. The samples are silent as well, yet the expected reason is
        // the unreadable file, so the header has to be judged first.
        cases.push_back ({ "a header claiming 2^31 - 1 frames in a small file",
            [] (const juce::File& f) { writeWav (f.getChildFile ("long.wav"), { 44100, 1, 64, {}, true, 0, 0x80000000u * 2u - 2u });
                                       writeWav (f.getChildFile ("good.wav"));
                                       return Files { f }; },
            { "good" }, -1, 1, couldNot + "1 cabs couldn't be loaded.\nNot a readable WAV or AIFF file: long.wav." });

        // The extension is matched without regard to case, while the published name keeps its own.
        cases.push_back ({ "upper-case extensions are accepted",
            [] (const juce::File& f) { writeWav (f.getChildFile ("LOUD.WAV"));
                                       writeAiff (f.getChildFile ("Soft.AIFF"));
                                       return Files { f }; },
            { "LOUD", "Soft" }, -1, 1, {} });

        cases.push_back ({ "names beyond ASCII",
            [] (const juce::File& f) { writeWav (f.getChildFile (juce::String::fromUTF8 ("Kabinett \xc3\xa4.wav")));
                                       return Files { f }; },
            { juce::String::fromUTF8 ("Kabinett \xc3\xa4") }, -1, 1, {} });

        // The hidden file is passed over without a word: it is neither loaded nor counted among
        // the failures.
        cases.push_back ({ "dot files are never listed",
            [] (const juce::File& f) { writeWav (f.getChildFile (".hidden.wav"));
                                       writeWav (f.getChildFile ("seen.wav"));
                                       return Files { f }; },
            { "seen" }, -1, 1, {} });

        // Opening a FIFO for reading blocks until something opens it for writing, so the loader
        // would hang. It has to be turned away by its file status, and is reported with the size
        // failures.
        cases.push_back ({ "a FIFO named .wav is refused without being opened",
            [] (const juce::File& f) { ::mkfifo (f.getChildFile ("pipe.wav").getFullPathName().toRawUTF8(), 0644);
                                       writeWav (f.getChildFile ("good.wav"));
                                       return Files { f }; },
            { "good" }, -1, 1, couldNot + "1 cabs couldn't be loaded.\nEmpty or larger than 3 MB: pipe.wav." });

        // Of 1200 files only 1000 are listed; 512 of those are kept.
        cases.push_back ({ "a 1200-entry folder is listed up to 1000 files",
            [] (const juce::File& f) { writeMany (f, 1200); return Files { f }; },
            {}, 512, 1, couldNot + "488 cabs couldn't be loaded.\nLeft out, only 512 cabs are kept: " });

        // The selected index counts from 1, so b is number 2 of a, b and c. The text file is
        // ignored without being reported.
        cases.push_back ({ "a chosen file brings its folder and is selected by path",
            [] (const juce::File& f) { writeWav (f.getChildFile ("a.wav"));
                                       writeWav (f.getChildFile ("c.wav"));
                                       writeWav (f.getChildFile ("notes.txt"));
                                       return Files { writeWav (f.getChildFile ("b.wav")) }; },
            { "a", "b", "c" }, -1, 2, {} });

        // The chosen x.wav is silent, but x.aif loads under the same name, so the selection moves
        // to that entry at position 2.
        cases.push_back ({ "a refused chosen file gives way to one of its name",
            [] (const juce::File& f) { writeWav (f.getChildFile ("a.wav"));
                                       writeAiff (f.getChildFile ("x.aif"));
                                       return Files { writeWav (f.getChildFile ("x.wav"), { 44100, 1, 64, {}, true }) }; },
            { "a", "x" }, -1, 2, couldNot + "1 cabs couldn't be loaded.\nSilent: x.wav." });

        // The files are chosen as z then m, yet the selection is entry 1, which is m after
        // sorting.
        cases.push_back ({ "several chosen files select the first by name",
            [] (const juce::File& f) { return Files { writeWav (f.getChildFile ("z.wav")), writeWav (f.getChildFile ("m.wav")) }; },
            { "m", "z" }, -1, 1, {} });

        // When nothing survives, the text names the folder and gives the reasons, onLoaded is not
        // called and the bank keeps its contents.
        cases.push_back ({ "nothing valid leaves the bank alone",
            [] (const juce::File& f) { writeWav (f.getChildFile ("silent.wav"), { 44100, 1, 64, {}, true });
                                       return Files { f }; },
            {}, -1, 0, couldNot + "No valid cabs could be loaded from irs.\nSilent: silent.wav." });

        // A folder called sub.wav does not count as an audio file. As nothing was tried, no
        // reasons follow the sentence.
        cases.push_back ({ "no audio file at all",
            [] (const juce::File& f) { f.getChildFile ("readme.txt").replaceWithText ("x");
                                       f.getChildFile ("sub.wav").createDirectory();
                                       return Files { f }; },
            {}, -1, 0, couldNot + "No valid cabs could be loaded from irs." });

        // Neither the file nor its folder exists, and the loader stays quiet: no dialog and no
        // selection. This is the row for which the test does not wait for an answer.
        cases.push_back ({ "a chooser choice of nothing that exists",
            [] (const juce::File& f) { return Files { f.getChildFile ("gone/missing.wav") }; },
            {}, -1, 0, {} });

        return cases;
    }
}

//==================================================================================================
TEST_F (LoaderFixture, TableOfChosenFilesAndWhatTheyLoad)
{
    // Gives each row a parent folder of its own, while the last part stays irs because the
    // messages quote it.
    int row = 0;

    for (const auto& c : loadCases())
    {
        SCOPED_TRACE (c.what);
        auto folder = makeFolder ("row" + juce::String (row++) + "/irs");
        const auto generationBefore = processor->userIrBank1.getGeneration();
        // Derived from the row itself: either kind of expected content means that the bank must
        // have been replaced.
        const bool published = c.count > 0 || ! c.names.isEmpty();
        const auto outcome = load (c.make (folder), c.limits, 1, published || c.message.isNotEmpty());

        if (c.count >= 0)
        {
            EXPECT_EQ (outcome.names.size(), c.count);
        }
        else if (! c.names.isEmpty())
        {
            EXPECT_EQ (outcome.names.joinIntoString ("|"), c.names.joinIntoString ("|"));
        }

        // A successful load replaces the bank in one step, however many files it brings, and a
        // failed one does not touch it.
        EXPECT_EQ (processor->userIrBank1.getGeneration(), generationBefore + (published ? 1 : 0));
        EXPECT_EQ (outcome.selected, c.selected);
        // A message ending in a space names files that depend on the folder's listing order.
        if (c.message.endsWithChar (' '))
            EXPECT_TRUE (outcome.messages.joinIntoString ("\n").startsWith (c.message)) << outcome.messages.joinIntoString ("\n");
        else
            EXPECT_EQ (outcome.messages.joinIntoString ("\n"), c.message);

        // Besides the value this checks the mix-down: the stored record has one channel whatever
        // the file had.
        if (c.firstSample != unset)
        {
            const auto snapshot = processor->userIrBank1.getSnapshot();
            ASSERT_FALSE (snapshot->empty());
            EXPECT_EQ (snapshot->front().buffer.getNumChannels(), 1);
            EXPECT_FLOAT_EQ (snapshot->front().buffer.getSample (0, 0), c.firstSample);
        }
    }
}

TEST_F (LoaderFixture, PublicationGoesToTheLoadersSlotAndMarksThePresetModified)
{
    auto folder = makeFolder ("irs");
    writeWav (folder.getChildFile ("one.wav"), { 48000, 1, 100 });

    // The poller would consume the request on its own tick: hold it so the request stays visible.
    processor->rtAsync.stopTimer();
    // Cleared first, so that finding it set afterwards can only be the work of this load.
    processor->rtAsync.pending.store (false);
    const auto outcome = load ({ folder }, {}, 2);

    EXPECT_EQ (outcome.names, juce::StringArray ("one"));
    // Slot 1 must stay empty, which shows that the loader writes to the slot it was built with.
    EXPECT_TRUE (processor->getUserIrNames (1).isEmpty());
    EXPECT_TRUE (processor->rtAsync.pending.load());

    const auto snapshot = processor->userIrBank2.getSnapshot();
    ASSERT_EQ (snapshot->size(), 1u);
    // The file's own rate and length are stored as they are; 100 frames at 48 kHz stay 100 frames.
    EXPECT_EQ (snapshot->front().sampleRate, 48000.0);
    EXPECT_EQ (snapshot->front().buffer.getNumSamples(), 100);
    EXPECT_EQ (snapshot->front().path, folder.getChildFile ("one.wav").getFullPathName());
    EXPECT_TRUE (processor->presetModified.load()) << "the bank's paths are part of the preset's user-IR state";
}

TEST_F (LoaderFixture, EqualNamesKeepTheirListingOrder)
{
    // Enough equal pairs that an unstable sort would swap some.
    auto first = makeFolder ("first"), second = makeFolder ("second");
    // "Take 00" and "take 00" differ only in case and count as equal when sorted, so just the
    // order of listing can decide between them.
    for (int i = 0; i < 24; ++i)
    {
        writeWav (first.getChildFile ("Take " + juce::String (i).paddedLeft ('0', 2) + ".wav"));
        writeWav (second.getChildFile ("take " + juce::String (i).paddedLeft ('0', 2) + ".wav"));
    }

    // Both orders are tried, so that neither the folder name nor the upper-case letter could
    // explain the result.
    for (const auto& order : { juce::Array<juce::File> { first, second }, juce::Array<juce::File> { second, first } })
    {
        load (order);
        const auto paths = processor->userIrBank1.getPaths();
        ASSERT_EQ (paths.size(), 48);

        // Each pair fills two neighbouring places: even indices come from the folder chosen first,
        // odd ones from the second.
        for (int i = 0; i < paths.size(); i += 2)
        {
            EXPECT_EQ (juce::File (paths[i]).getParentDirectory(), order[0]) << i;
            EXPECT_EQ (juce::File (paths[i + 1]).getParentDirectory(), order[1]) << i;
        }
    }

    load ({ first, first, second });
    EXPECT_EQ (processor->userIrBank1.getPaths().size(), 48) << "a folder chosen twice is listed once";
}

TEST_F (LoaderFixture, UnlistableFolderGivesThePermissionMessage)
{
    // The home and the open folder are made readable for everyone because the listing may run as
    // another user, and only the closed folder should refuse it.
    auto open = makeFolder ("open"), closed = makeFolder ("closed");
    writeWav (open.getChildFile ("fine.wav"));
    writeWav (closed.getChildFile ("hidden.wav"));
    ::chmod (home.getHome().getFullPathName().toRawUTF8(), 0755);
    ::chmod (open.getFullPathName().toRawUTF8(), 0755);
    ::chmod (closed.getFullPathName().toRawUTF8(), 0);

    // The single-folder round has to come first: both rounds share slot 1, and it expects the slot
    // to be empty still.
    for (const bool withOther : { false, true })
    {
        SCOPED_TRACE (withOther ? "another folder loads" : "the only folder");
        UserIrLoader loader (*processor, 1);
        Outcome outcome;
        attach (loader, outcome);

        {
            // Covers loadChosen alone, so the refusal has to happen inside that call. Waiting and
            // checking go on with the normal rights.
            ScopedUnprivileged unprivileged;
            loader.loadChosen (withOther ? juce::Array<juce::File> { closed, open } : juce::Array<juce::File> { closed });
        }

        // Waits for the message only, so the other folder's file must be in the bank by the time
        // the message is shown.
        runMessageLoopUntil ([&] { return ! outcome.messages.isEmpty(); });
        EXPECT_EQ (outcome.messages.joinIntoString ("\n"), "User IRs: vyxQOR doesn't have permission to access closed.");
        EXPECT_EQ (processor->getUserIrNames (1), withOther ? juce::StringArray ("fine") : juce::StringArray());
    }

    ::chmod (closed.getFullPathName().toRawUTF8(), 0755);
}

//==================================================================================================
// Cancelling and the loader thread

TEST_F (LoaderFixture, CancelInFlightPublishesNothingAndClearsLoading)
{
    auto many = makeFolder ("many"), one = makeFolder ("one");
    // A thousand files keep the reading thread busy long enough to be cancelled in the middle.
    writeMany (many, 1000);
    writeWav (one.getChildFile ("last.wav"));

    UserIrLoader loader (*processor, 1);
    Outcome outcome;
    attach (loader, outcome);
    juce::Array<bool> loadingReports;

    // Cancelled at its first progress report, while its thread reads on.
    loader.onLoadingChanged = [&] (bool loading)
    {
        // cancel() reports false through this same callback. The report is added before the test,
        // so the list then has two entries and the condition cannot hold again, neither in the
        // nested call nor for the later load.
        loadingReports.add (loading);
        if (loading && loadingReports.size() == 1)
            loader.cancel();
    };

    loader.loadChosen ({ many });
    runMessageLoopUntil ([&] { return loadingReports.size() >= 2; });
    EXPECT_EQ (loadingReports, juce::Array<bool> ({ true, false }));
    EXPECT_FALSE (loader.isLoading());

    // The chooser is cancelled next: still not loading, nothing shown.
    loader.loadChosen ({});
    EXPECT_FALSE (loader.isLoading());

    // Reuses the loader after a cancel: the raised flag belongs to the old thread and must not
    // stop this one.
    loader.loadChosen ({ one });
    runMessageLoopUntil ([&] { return outcome.loadedCalls > 0; });
    EXPECT_FALSE (loader.isLoading());

    // Whatever the cancelled thread still posted finds its flag raised and does nothing.
    finishParkedThreads();
    // Checked only after the old thread has ended and its messages are handled, when a late result
    // would have shown up. A generation of 1 means that only the second load was published.
    EXPECT_EQ (outcome.loadedCalls, 1);
    EXPECT_EQ (processor->getUserIrNames (1), juce::StringArray ("last"));
    EXPECT_TRUE (outcome.messages.isEmpty());
    EXPECT_EQ (processor->userIrBank1.getGeneration(), 1);
}

TEST_F (LoaderFixture, FinishedThreadsAreJoinedAndRunningOnesParkedWithTheProcessor)
{
    auto small = makeFolder ("small"), many = makeFolder ("many");
    writeWav (small.getChildFile ("a.wav"));
    writeMany (many, 1000);

    UserIrLoader loader (*processor, 1);
    Outcome outcome;
    attach (loader, outcome);

    for (int i = 0; i < 3; ++i)
    {
        // Reset on each round, so the wait is for this load and not satisfied by the one before.
        outcome.loadedCalls = 0;
        loader.loadChosen ({ small });
        runMessageLoopUntil ([&] { return outcome.loadedCalls > 0; });
    }

    // Takes care of the last load's thread, which has already delivered its result and can be
    // joined without delay.
    loader.cancel();
    EXPECT_EQ (parkedThreads(), 0u) << "finished threads are joined, not parked";

    bool cancelled = false;
    loader.onLoadingChanged = [&] (bool loading)
    {
        if (loading && ! cancelled)
        {
            // Set before cancel(), because cancel() may call back into this lambda.
            cancelled = true;
            loader.cancel();
        }
    };

    loader.loadChosen ({ many });
    runMessageLoopUntil ([&] { return cancelled; });
    // A thread that notices the cancel within the join's grace is joined at once; one still reading
    // goes to the processor. Which happens depends on the machine's timing, never on both.
    EXPECT_LE (parkedThreads(), 1u) << "a thread still reading goes to the processor";
    processor.reset();   // joins it
}

// Destroys the loader straight after starting it. Its thread may still be running, so what it
// posts later must not reach callbacks that are gone.
TEST_F (LoaderFixture, LoaderGoneBeforeItsResultArrives)
{
    auto folder = makeFolder ("irs");
    writeMany (folder, 50);
    int calls = 0;

    {
        UserIrLoader loader (*processor, 1);
        loader.onLoaded = [&] (int) { ++calls; };
        loader.onMessage = [&] (const juce::String&, const juce::String&) { ++calls; };
        // Counting these reports too means that neither starting the load nor destroying the
        // loader may call back directly.
        loader.onLoadingChanged = [&] (bool) { ++calls; };
        loader.loadChosen ({ folder });
    }

    finishParkedThreads();
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (processor->userIrBank1.getGeneration(), 0);
}

//==================================================================================================
// A session that names a user impulse response plays it again after a restart only when the
// restore takes every file the loader took: one rule for both, format by format.
TEST (UserIrRule, TheLoaderAndTheRestoreKeepTheSameFiles)
{
    vyxtest::ScopedTempHome home;
    const auto folder = home.getHome().getChildFile ("formats");
    ASSERT_TRUE (folder.createDirectory().wasOk());

    // One format and whether both readers should keep it; make writes the file only when its turn
    // comes.
    struct Format
    {
        const char* what;
        std::function<juce::File (const juce::File&)> make;
        bool kept;
    };

    // Builds a function that writes the given WAV later. Name and spec are captured by value,
    // since the function runs after this call has returned.
    const auto wav = [] (const char* name, WavSpec spec) { return [name, spec] (const juce::File& f) { return writeWav (f.getChildFile (name), spec); }; };

    const std::vector<Format> formats {
        { "mono",                                wav ("mono.wav", {}), true },
        { "stereo",                              wav ("stereo.wav", { 44100, 2, 64, { 0.5f, 0.25f } }), true },
        { "four channels",                       wav ("quad.wav", { 44100, 4, 64, { 0.5f, 0.25f, 0.75f, -0.75f } }), true },
        { "eight channels",                      wav ("eight.wav", { 44100, 8, 64 }), true },
        { "255 channels",                        wav ("wide255.wav", { 44100, 255, 64 }), true },
        { "a thousand channels present",         wav ("wide.wav", { 44100, 1000, 64, { 0.5f, 0.25f, 1.0f } }), true },
        { "a frame too large to read",           wav ("huge.wav", { 44100, 3000, 4 }), false },
        { "a header claiming 1000 channels",     wav ("claims.wav", { 44100, 1, 64, {}, false, 1000 }), false },
        { "exactly 3 MiB",                       wav ("exact.wav", { 44100, 1, 64, {}, false, 0, 0, 3145728 }), true },
        { "one byte over 3 MiB",                 wav ("over.wav", { 44100, 1, 64, {}, false, 0, 0, 3145729 }), false },
        { "exactly 3.0 s",                       wav ("three.wav", { 44100, 1, 132300 }), true },
        { "one sample over 3.0 s",               wav ("longer.wav", { 44100, 1, 132301 }), false },
        { "silent",                              wav ("silent.wav", { 44100, 1, 64, {}, true }), false },
        { "a header claiming 3 s in a small file", wav ("short.wav", { 44100, 1, 64, {}, false, 0, 132300 * 2 }), false },
        { "AIFF",                                [] (const juce::File& f) { return writeAiff (f.getChildFile ("soft.aiff")); }, true },
        { "a FIFO",                              [] (const juce::File& f) { const auto p = f.getChildFile ("pipe.wav");
                                                                            ::mkfifo (p.getFullPathName().toRawUTF8(), 0644);
                                                                            return p; }, false },
    };

    // readUserIrFiles looks at a cancel flag; this one stays false, so each file is read to its
    // end on the test's own thread.
    const std::atomic<bool> notCancelled { false };

    for (const auto& format : formats)
    {
        SCOPED_TRACE (format.what);
        const auto file = format.make (folder);
        const auto loaded = Vyxalor::ui::readUserIrFiles ({ file.getFullPathName() }, {}, {}, notCancelled, {});
        // The same path goes through the code that restores a session, so a difference can only
        // come from the two readers and not from the file.
        const auto restored = vyxstate::loadUserIRFiles ({ file.getFullPathName() });

        EXPECT_EQ (loaded.irs.size(), format.kept ? 1u : 0u);
        // Stops the test on a mismatch, because the comparison below takes element 0 of both
        // lists.
        ASSERT_EQ (restored.irs.size(), loaded.irs.size());

        if (! loaded.irs.empty())
        {
            // Keeping the same files is not enough: length, first sample and rate must match
            // exactly, or a restored session would sound different. The first sample also shows
            // that both mix channels down alike.
            EXPECT_EQ (restored.irs[0].buffer.getNumSamples(), loaded.irs[0].buffer.getNumSamples());
            EXPECT_EQ (restored.irs[0].buffer.getSample (0, 0), loaded.irs[0].buffer.getSample (0, 0));
            EXPECT_EQ (restored.irs[0].sampleRate, loaded.irs[0].sampleRate);
        }
    }
}
