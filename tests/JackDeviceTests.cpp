// CTest: threaded jack-and-x
#include "standalone/AudioDeviceWatch.h"
#include "standalone/VyxStandalonePluginHolder.h"
#include "support/JackTestSupport.h"
#include "support/JuceAssertions.h"
#include "support/StandaloneTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

// The program against a private JACK server: the channels it connects and keeps, and what it does
// when the server goes away and comes back. The test client shares the process, and the server
// orders the two through the uninstrumented libjack, so the thread-sanitizer run leaves out the
// tests named ThroughJack.

namespace
{
    using Holder = juce::vyxqor_standalone::VyxStandalonePluginHolder;

    using vyxtest::oneInTwoOuts;

    using vyxtest::bits;

    // Reads the output channel mask from the saved device state. The two fallback texts differ, so
    // a failed comparison tells a missing attribute from a missing state.
    juce::String savedOutputChannels (juce::PropertySet& settings)
    {
        if (auto xml = juce::parseXML (settings.getValue ("audioSetup")))
            return xml->getStringAttribute ("audioDeviceOutChans", "(none)");

        return "(no device state)";
    }

    // Members are destroyed in reverse order: the client first, then the server, the framework and
    // last the temporary home. The framework sits behind a pointer so that SetUp() can start it
    // after the check for JACK and not before.
    struct JackDevice : ::testing::Test
    {
        vyxtest::PrivateTempHome home;
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
        vyxtest::JackServer server;
        vyxtest::JackSignalClient source;

        void SetUp() override
        {
            // A skip during SetUp() keeps the test body from running, so the tests can count on a
            // running server and an open client.
            if (! vyxtest::JackServer::isInstalled())
                GTEST_SKIP() << "jackd is not installed (package jackd2)";

            juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
            ASSERT_TRUE (server.start()) << server.getLog();
            ASSERT_TRUE (source.open()) << "JACK status " << source.lastStatus << "\n" << server.getLog();
        }

        bool bothOutputsConnected() const
        {
            // Asks the server through the test client, so it shows the connections that really
            // exist and not the holder's own idea of them.
            return source.isPortConnected ("vyxQOR:out_1") && source.isPortConnected ("vyxQOR:out_2");
        }

        static bool watchUntil (Holder& holder, const std::function<bool()>& done) { return vyxtest::watchUntil (holder, done); }

        // Judges the sound in windows of at least 4800 frames. When a window is full its RMS is
        // compared with 1.0e-3 and the measurement starts afresh, so silence from the start does
        // not weigh on a later window. heard keeps the result once it is true.
        bool processedAudioArrives (Holder& holder)
        {
            source.resetMeasurement();
            bool heard = false;

            return watchUntil (holder, [&]
            {
                if (! heard && source.framesReceived() >= 4800)
                {
                    heard = source.receivedRms() > 1.0e-3;
                    source.resetMeasurement();
                }

                return heard;
            });
        }
    };

    TEST_F (JackDevice, BothOutputsStayConnectedThroughJackAndSavedWhenTheServerSwitchesGraphsLate)
    {
        // Each start opens the device more than once; a server that is slow to switch to the new
        // connection graph right then made the framework read back only some of the connections.
        for (int start = 0; start < 8; ++start)
        {
            SCOPED_TRACE ("start " + std::to_string (start));
            juce::PropertySet settings;
            settings.setValue ("audioSetup", vyxtest::jackAudioSetupXml (vyxtest::JackSignalClient::clientName));
            // Set up again for each start and before the holder exists, because it waits for the
            // client name that the holder brings.
            source.slowDownWhenClientAppears ("vyxQOR", 6, 30);

            {
                // The inner block ends the holder before the settings are checked, so they show
                // what a finished run leaves behind.
                Holder holder (&settings, false, {}, nullptr, oneInTwoOuts());
                const auto error = Holder::applyDeviceSetup (holder.deviceManager, &settings, 2);
                vyxtest::drainMessages();

                // A loaded server can refuse one of the program's clients; the program then waits
                // for the device and opens it again, as for a server that comes back.
                if (holder.isDeviceRunning() && ! holder.deviceWatch->isWaitingForDevice())
                    EXPECT_EQ (error, juce::String());
                else
                    ASSERT_TRUE (watchUntil (holder, [&] { return holder.isDeviceRunning() && ! holder.deviceWatch->isWaitingForDevice(); }))
                        << "the saved device was not opened again after: " << error;

                // Fetched after any wait for reopening, so that it is the device now in use.
                auto* device = holder.deviceManager.getCurrentAudioDevice();
                ASSERT_NE (device, nullptr);
                EXPECT_EQ (device->getActiveOutputChannels(), bits ({ 0, 1 })) << device->getActiveOutputChannels().toString (2);
                EXPECT_EQ (device->getActiveInputChannels(), bits ({ 0 })) << device->getActiveInputChannels().toString (2);
                EXPECT_TRUE (vyxtest::pollUntil ([&] { return bothOutputsConnected(); }))
                    << "out_1 " << source.isPortConnected ("vyxQOR:out_1") << ", out_2 " << source.isPortConnected ("vyxQOR:out_2");
            }

            // The mask is in base two, one digit per output. With just the first output kept it
            // would read "1", with just the second "10".
            EXPECT_EQ (savedOutputChannels (settings), "11");
        }
    }

    TEST_F (JackDevice, AServerThatGoesAwayIsReportedOnceAndPlaysThroughJackAgainWhenItIsBack)
    {
        juce::PropertySet settings;
        settings.setValue ("audioSetup", vyxtest::jackAudioSetupXml (vyxtest::JackSignalClient::clientName));
        // With the input muted, the test client's signal could not come through to be measured.
        settings.setValue ("shouldMuteInput", false);

        Holder holder (&settings, false, {}, nullptr, oneInTwoOuts());
        // The result is an error text, and an empty one means that the device opened.
        ASSERT_EQ (Holder::applyDeviceSetup (holder.deviceManager, &settings, 2), juce::String());
        ASSERT_NE (holder.deviceWatch, nullptr);

        juce::StringArray reports;
        holder.onDeviceProblem = [&] (const juce::String& message) { reports.add (message); };

        // Waits through the holder, so that its device watch gets its turns while the test waits.
        const auto pollUntil = [&] (std::function<bool()> done) { return watchUntil (holder, std::move (done)); };
        const auto processedAudioArrives = [&] { return JackDevice::processedAudioArrives (holder); };

        ASSERT_TRUE (holder.isDeviceRunning());
        // Shows that sound came through before the stop, so a silence later can be put down to the
        // restart.
        ASSERT_TRUE (processedAudioArrives()) << "no processed audio before the server stopped";
        EXPECT_TRUE (reports.isEmpty());

        // The test client is closed before its server goes and is opened again once the server is
        // back.
        source.close();
        {
            // The framework asserts when the server shuts its client down; here that is the point.
            const vyxtest::ScopedExpectedAssertion serverShutdown ("juce_linux_JackAudio.cpp:549");
            server.stop();
            // The wait belongs inside the block as well, since news of the shutdown may reach the
            // program after stop() has returned.
            ASSERT_TRUE (pollUntil ([&] { return reports.size() > 0; }));
        }
        EXPECT_FALSE (holder.isDeviceRunning());
        // Two more looks at a server that is still away. A report at each poll would bring the
        // count to three.
        holder.deviceWatch->poll();
        holder.deviceWatch->poll();
        EXPECT_EQ (reports.size(), 1) << "told once while it is away: " << reports.joinIntoString ("; ");
        EXPECT_TRUE (reports[0].contains ("\"vyxsrc\"")) << reports[0];
        EXPECT_TRUE (holder.deviceWatch->isWaitingForDevice());

        ASSERT_TRUE (server.start()) << server.getLog();
        ASSERT_TRUE (source.open()) << server.getLog();

        ASSERT_TRUE (pollUntil ([&] { return holder.isDeviceRunning(); }));
        EXPECT_FALSE (holder.deviceWatch->isWaitingForDevice());
        // The count stays at one: coming back is not reported as a problem.
        EXPECT_EQ (reports.size(), 1) << reports.joinIntoString ("; ");

        // Looked up again, because the device was closed and reopened and an older pointer need
        // not be valid.
        auto* device = holder.deviceManager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getTypeName(), "JACK");
        EXPECT_EQ (device->getActiveInputChannels(), bits ({ 0 }));
        EXPECT_TRUE (pollUntil ([&] { return bothOutputsConnected(); }));
        EXPECT_TRUE (processedAudioArrives()) << "no processed audio after the server came back";
    }

    TEST_F (JackDevice, ASavedServerDownAtStartIsKeptAndWaitedForAndPlaysThroughJackOnceItRuns)
    {
        // SetUp() has started both, so they are taken down to get a server that is installed but
        // not running.
        source.close();
        server.stop();

        juce::PropertySet settings;
        const auto saved = vyxtest::jackAudioSetupXml (vyxtest::JackSignalClient::clientName);
        settings.setValue ("audioSetup", saved);
        settings.setValue ("shouldMuteInput", false);
        juce::StringArray reports;

        {
            Holder holder (&settings, false, {}, nullptr, oneInTwoOuts());
            holder.onDeviceProblem = [&] (const juce::String& message) { reports.add (message); };
            // The callback is set after the constructor has finished, so the report has to come
            // later, from the message loop. One made during construction would not be seen here.
            ASSERT_TRUE (vyxtest::runMessageLoopUntil ([&] { return reports.size() > 0; }));
            EXPECT_TRUE (reports[0].contains ("JACK device \"vyxsrc\" is not available")) << reports[0];
            EXPECT_TRUE (holder.deviceWatch->isWaitingForDevice());
        }

        // A run that did not get its device must leave the saved text exactly as it was, or the
        // next start would have lost the user's choice.
        EXPECT_EQ (settings.getValue ("audioSetup"), saved) << "ending before the server starts keeps the choice";

        // Emptied so that the count at the end belongs to the second holder alone.
        reports.clear();
        Holder holder (&settings, false, {}, nullptr, oneInTwoOuts());
        holder.onDeviceProblem = [&] (const juce::String& message) { reports.add (message); };
        ASSERT_TRUE (vyxtest::runMessageLoopUntil ([&] { return reports.size() > 0; }));
        // Another look while the server is still down; it must not add a report to the one already
        // made.
        holder.deviceWatch->poll();
        EXPECT_TRUE (holder.deviceWatch->isWaitingForDevice());

        ASSERT_TRUE (server.start()) << server.getLog();
        ASSERT_TRUE (source.open()) << server.getLog();
        // Driven by the device watch: nothing here tells the holder that the server has started.
        ASSERT_TRUE (watchUntil (holder, [&] { return ! holder.deviceWatch->isWaitingForDevice(); }));
        EXPECT_TRUE (holder.isDeviceRunning());
        EXPECT_EQ (holder.deviceManager.getCurrentAudioDeviceType(), "JACK");
        EXPECT_EQ (reports.size(), 1) << reports.joinIntoString ("; ");
        EXPECT_TRUE (watchUntil (holder, [&] { return bothOutputsConnected(); }));
        EXPECT_TRUE (processedAudioArrives (holder)) << "no processed audio once the server runs";
    }

    TEST (DeviceProblemReport, GoesToStandardErrorUntilSomethingShowsIt)
    {
        vyxtest::PrivateTempHome home;
        ::setenv ("JACK_DEFAULT_SERVER", ("vyxtest-none-" + std::to_string (getpid())).c_str(), 1);
        // Comes after the variable is set, because libjack takes its default server name from
        // there. The process id in the name keeps it apart from servers that are running, so this
        // test needs no JACK and stands outside the fixture.
        juce::ScopedJuceInitialiser_GUI juceInit;
        juce::PropertySet settings;
        Holder holder (&settings, false, {}, nullptr, oneInTwoOuts());

        // The capture surrounds this single call, so output from starting the holder does not get
        // into the comparison.
        testing::internal::CaptureStderr();
        holder.reportDeviceProblem ("gone");
        const auto printed = testing::internal::GetCapturedStderr();
        EXPECT_NE (printed.find ("Audio device unavailable: gone"), std::string::npos) << printed;

        juce::String shown;
        holder.onDeviceProblem = [&] (const juce::String& message) { shown = message; };
        testing::internal::CaptureStderr();
        holder.reportDeviceProblem ("gone again");
        // Once a callback is set, the message goes there instead of to standard error, and it
        // arrives without the printed prefix.
        EXPECT_EQ (testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ (shown, "gone again");
    }
}
