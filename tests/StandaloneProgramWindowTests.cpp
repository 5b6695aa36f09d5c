// The built program's own window chrome and banner on the private display, driven by xdotool:
// dragging by the banner, our close button, and a take recorded with REC and STOP through JACK.
// Captures land in <build>/snapshots/standalone-window.

// CTest: jack-and-x
#include "standalone/Recorder.h"
#include "standalone/ui/StandaloneLooks.h"
#include "support/JackTestSupport.h"
#include "support/StandaloneTestSupport.h"
#include "support/UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    using namespace juce::vyxqor_standalone;

    using vyxtest::StandaloneProgram;

    // Window coordinates at 100 %.
    const juce::Point<int> closeButtonCentre { 24, 32 }, bannerBlank { 600, 6 }, recButtonCentre { 800, 32 };

    // An invalid capture counts as showing no text, so a failed screenshot cannot satisfy a wait
    // for a message. A wait for the text to be absent has to check `isValid()` itself, as the take
    // test below does.
    bool textIn (const juce::Image& shot, juce::Rectangle<int> area)
    {
        return shot.isValid() && vyxtest::areaContains (shot, area, paletteText, 30);
    }

    TEST_F (StandaloneProgram, BannerDragsTheWindowAndOurCloseButtonSavesTheStateAndQuits)
    {
        if (const auto missing = missingWindowTools(); missing.isNotEmpty())
            GTEST_SKIP() << missing;

        const auto& display = vyxtest::VirtualDisplay::get().getName();
        vyxtest::ChildProgram program;
        const auto window = startShownProgram (program);
        ASSERT_TRUE (window.isNotEmpty());

        // Read before the drag, because the saved `windowX` is compared with it at the end. The
        // next line treats (-1, -1) as a failed query, which would make that comparison
        // meaningless.
        const auto before = vyxtest::windowPosition (display, window);
        ASSERT_NE (before, juce::Point<int> (-1, -1));
        const auto folder = vyxtest::snapshotFolder ("standalone-window", "VYX_STANDALONE_WINDOW_SNAPSHOT_DIR");
        EXPECT_TRUE (vyxtest::writePng (vyxtest::captureWindow (display, window), folder.getChildFile ("program-100.png")));

        EXPECT_TRUE (vyxtest::dragWindowBy (display, window, bannerBlank, { -40, -30 }))
            << "a drag on the banner's background moves the window; it is at "
            << vyxtest::windowPosition (display, window).toString() << ", was " << before.toString();

        // One plain click, not a wait on the picture: success takes the window away, so the proof
        // is the process ending with status 0.
        ASSERT_TRUE (vyxtest::clickInWindow (display, window, closeButtonCentre.x, closeButtonCentre.y));
        ASSERT_TRUE (program.wait (vyxtest::defaultPollTimeoutMs)) << "the close button did not quit the program";
        EXPECT_EQ (program.getExitStatus(), 0);

        // Opened only after the program has exited, since a `PropertiesFile` loads the file when
        // it is constructed and would not see a later save.
        juce::PropertiesFile settings (VyxStandaloneApplication::makeSettingsOptions());
        EXPECT_TRUE (settings.getValue ("filterState").isNotEmpty()) << "closing saves the processor's state";
        // Ties the drag to the save: a window that started at x = 144 and was dragged by -40 must
        // be stored as 104.
        EXPECT_EQ (settings.getIntValue ("windowX"), before.x - 40);
    }

    TEST_F (StandaloneProgram, RecThenStopThroughJackMakesBothFilesAndShowsTheSuccessInTheBanner)
    {
        if (const auto missing = missingWindowTools(); missing.isNotEmpty())
            GTEST_SKIP() << missing;
        if (! vyxtest::JackServer::isInstalled())
            GTEST_SKIP() << "jackd is not installed (package jackd2)";

        const auto& display = vyxtest::VirtualDisplay::get().getName();
        vyxtest::JackServer server;
        vyxtest::JackSignalClient source;
        source.toneHz.store (110.0);
        ASSERT_TRUE (server.start()) << "jackd on the dummy driver did not start:\n" << server.getLog();
        ASSERT_TRUE (source.open()) << "JACK status " << source.lastStatus << "\n" << server.getLog();

        // The folder exists and is in the settings before the program starts. Without a usable
        // folder, REC would open a folder chooser instead of starting a take.
        const auto takes = home.getHome().getChildFile ("Takes");
        ASSERT_TRUE (takes.createDirectory());
        juce::StringPairArray takesFolder;
        takesFolder.set ("recordingsFolderPath", takes.getFullPathName());
        ASSERT_TRUE (saveLiveSettings (vyxtest::jackAudioSetupXml (vyxtest::JackSignalClient::clientName), takesFolder));

        vyxtest::ChildProgram program;
        const auto window = startWithWindow (program, vyxtest::displayEnvironment());
        ASSERT_TRUE (window.isNotEmpty());
        // The wait also ends when the program dies, so a crash fails at once and not after the
        // whole timeout. The second `isRunning()` tells that ending apart from a real connection.
        ASSERT_TRUE (vyxtest::pollUntil ([&] { return source.outputConnections() > 0 || ! program.isRunning(); }) && program.isRunning())
            << "the program did not connect to the test client";

        // Live and not recording: the status text between LIVE and REC is empty.
        const juce::Rectangle<int> statusArea { 330, 12, 400, 40 };
        juce::Image shot;
        ASSERT_TRUE (vyxtest::waitForWindowImage (display, window, [&] (const juce::Image& s) { return s.isValid() && ! textIn (s, statusArea); },
                                                  shot, vyxtest::defaultPollTimeoutMs));

        // The folder is new, so the first take has number 1 and both names are known before the
        // click. The wait below ignores the picture and looks for the DI file, because the same
        // button also stops a take.
        const auto di = getTakeFile (takes, 1, true), amp = getTakeFile (takes, 1, false);
        ASSERT_TRUE (vyxtest::clickUntilShown (display, window, recButtonCentre, [&] (const juce::Image&) { return di.existsAsFile(); }, shot))
            << "REC did not start a take";

        // Counts frames from the moment the take is known to be open. A second of audio is
        // measured in played frames, not in clock time, so a slow machine only takes longer, up to
        // 60 seconds.
        const auto played = source.framesPlayed();
        ASSERT_TRUE (vyxtest::pollUntil ([&] { return source.framesPlayed() - played >= vyxtest::JackServer::sampleRate; }, 60000))
            << "the test client did not play for a second";

        // A single click: the button toggles, so another one could begin a second take. The result
        // is kept in `reported` so that the picture is written before a failure is declared.
        ASSERT_TRUE (vyxtest::clickInWindow (display, window, recButtonCentre.x, recButtonCentre.y));
        const bool reported = vyxtest::waitForWindowImage (display, window, [&] (const juce::Image& s) { return textIn (s, statusArea); }, shot, vyxtest::defaultPollTimeoutMs);
        const auto folder = vyxtest::snapshotFolder ("standalone-window", "VYX_STANDALONE_WINDOW_SNAPSHOT_DIR");
        EXPECT_TRUE (vyxtest::writePng (shot, folder.getChildFile ("program-take-saved.png")));
        EXPECT_TRUE (reported) << "the success message did not show in the banner";

        // The program has to be gone before its files are opened, so that the readers below see
        // finished takes.
        terminateAndExpectCleanExit (program);

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        for (const auto& file : { di, amp })
        {
            SCOPED_TRACE (file.getFileName().toStdString());
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
            ASSERT_NE (reader, nullptr);
            // The tenth of slack covers the time between the counted frames and the clicks: at
            // 48000 frames a second, 43200 would be enough.
            EXPECT_GE ((double) reader->lengthInSamples, 0.9 * vyxtest::JackServer::sampleRate) << "about a second of audio";
            juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
            // Measures the first channel only. The limit is about -60 dB, low enough for a quiet
            // tone to pass while a silent file fails.
            EXPECT_GT (audio.getRMSLevel (0, 0, audio.getNumSamples()), 1.0e-3f) << "the tone is in the take";
        }
    }
}
