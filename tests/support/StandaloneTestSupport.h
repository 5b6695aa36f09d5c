#pragma once

#include "TestSupport.h"
#include "XWindowTools.h"

// Helpers for the standalone program's tests: a scripted audio device type, a private X server,
// a private JACK server on the dummy driver, and child processes with their own environment.

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The application factory the program's main registers (defined with the application).
juce::JUCEApplicationBase* juce_CreateApplication();

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vyxtest
{
    /** A channel set with the given bits. */
    inline juce::BigInteger bits (std::initializer_list<int> set)
    {
        juce::BigInteger result;

        for (auto b : set)
            result.setBit (b);

        return result;
    }

    //==============================================================================================
    /** What a scripted device offers. */
    struct FakeDeviceProfile
    {
        juce::String typeName { "Fake" };
        juce::StringArray deviceNames { "Fake Device" };
        int numInputs = 2;
        int numOutputs = 2;
        juce::Array<int> bufferSizes { 64, 128, 256, 512 };
        int defaultBufferSize = 512;
        double sampleRate = 48000.0;
        /** Rates offered besides sampleRate (the one a device opens with by default). */
        juce::Array<double> otherSampleRates;
        /** A listed rate the device fails to open with, as a busy or broken interface does. */
        double refusedSampleRate = 0.0;
        /** Opens refused although the device is listed, as a JACK server that has just come back
            refuses its first clients (shared by every type made from this profile). */
        std::shared_ptr<std::atomic<int>> opensToRefuse = std::make_shared<std::atomic<int>> (0);
        /** Shared by every type made from this profile: an unplugged device is listed nowhere. */
        std::shared_ptr<std::atomic<bool>> unplugged = std::make_shared<std::atomic<bool>> (false);
        /** As the framework's ALSA type: each type lists what its first scan found, for good. */
        bool listsOnlyAtFirstScan = false;
        /** Counts types deleted while a device they made still lives (the framework's JACK device
            calls back into its type, so that is a use after free). */
        std::shared_ptr<std::atomic<int>> typesDeletedBeforeTheirDevices = std::make_shared<std::atomic<int>> (0);
    };

    /** A profile with these channels and buffer sizes. */
    inline FakeDeviceProfile deviceWith (int ins, int outs, juce::Array<int> sizes, int defaultSize)
    {
        FakeDeviceProfile profile;
        profile.numInputs = ins;
        profile.numOutputs = outs;
        profile.bufferSizes = sizes;
        profile.defaultBufferSize = defaultSize;
        return profile;
    }

    /** A device that never runs by itself: the test hands it blocks with process(). */
    class FakeAudioIODevice final : public juce::AudioIODevice
    {
    public:
        FakeAudioIODevice (const juce::String& deviceName, const FakeDeviceProfile& s,
                           std::shared_ptr<std::atomic<int>> madeByTypeAlive = {})
            : juce::AudioIODevice (deviceName, s.typeName), profile (s), currentBufferSize (s.defaultBufferSize),
              currentRate (s.sampleRate), typeDevicesAlive (std::move (madeByTypeAlive))
        {
            if (typeDevicesAlive != nullptr)
                ++*typeDevicesAlive;
        }

        ~FakeAudioIODevice() override
        {
            close();

            if (typeDevicesAlive != nullptr)
                --*typeDevicesAlive;
        }

        juce::StringArray getOutputChannelNames() override { return names ("Out ", profile.numOutputs); }
        juce::StringArray getInputChannelNames() override  { return names ("In ", profile.numInputs); }
        juce::Array<double> getAvailableSampleRates() override
        {
            auto rates = profile.otherSampleRates;
            rates.addIfNotAlreadyThere (profile.sampleRate);
            return rates;
        }
        juce::Array<int> getAvailableBufferSizes() override { return profile.bufferSizes; }
        int getDefaultBufferSize() override { return profile.defaultBufferSize; }

        juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int bufferSize) override
        {
            if (rate > 0.0 && rate == profile.refusedSampleRate)
                return "The device cannot run at " + juce::String (rate) + " Hz";

            for (auto left = profile.opensToRefuse->load(); left > 0;)
                if (profile.opensToRefuse->compare_exchange_weak (left, left - 1))
                    return "No JACK client running";

            if (getAvailableSampleRates().contains (rate))
                currentRate = rate;

            activeIns = ins;
            activeIns.setRange (profile.numInputs, juce::jmax (0, activeIns.getHighestBit() + 1 - profile.numInputs), false);
            activeOuts = outs;
            activeOuts.setRange (profile.numOutputs, juce::jmax (0, activeOuts.getHighestBit() + 1 - profile.numOutputs), false);

            if (profile.bufferSizes.contains (bufferSize))
                currentBufferSize = bufferSize;

            isOpenFlag = true;
            return {};
        }

        void close() override
        {
            stop();
            isOpenFlag = false;
        }

        bool isOpen() override { return isOpenFlag; }

        void start (juce::AudioIODeviceCallback* newCallback) override
        {
            if (isOpenFlag && newCallback != nullptr && callback == nullptr)
            {
                newCallback->audioDeviceAboutToStart (this);
                callback = newCallback;
            }
        }

        void stop() override
        {
            if (auto* old = std::exchange (callback, nullptr))
                old->audioDeviceStopped();
        }

        bool isPlaying() override { return callback != nullptr; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return currentBufferSize; }
        double getCurrentSampleRate() override { return currentRate; }
        int getCurrentBitDepth() override { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return activeOuts; }
        juce::BigInteger getActiveInputChannels() const override { return activeIns; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }

        /** One device block: the active inputs in, the active outputs back. */
        void process (const juce::AudioBuffer<float>& inputs, juce::AudioBuffer<float>& outputs)
        {
            if (callback == nullptr)
                return;

            callback->audioDeviceIOCallbackWithContext (inputs.getArrayOfReadPointers(), inputs.getNumChannels(),
                                                        outputs.getArrayOfWritePointers(), outputs.getNumChannels(),
                                                        inputs.getNumSamples(), {});
        }

        int numActiveInputs() const  { return activeIns.countNumberOfSetBits(); }
        int numActiveOutputs() const { return activeOuts.countNumberOfSetBits(); }

    private:
        static juce::StringArray names (const juce::String& prefix, int count)
        {
            juce::StringArray result;

            for (int i = 0; i < count; ++i)
                result.add (prefix + juce::String (i + 1));

            return result;
        }

        FakeDeviceProfile profile;
        juce::BigInteger activeIns, activeOuts;
        int currentBufferSize;
        double currentRate;
        bool isOpenFlag = false;
        juce::AudioIODeviceCallback* callback = nullptr;
        std::shared_ptr<std::atomic<int>> typeDevicesAlive;
    };

    class FakeAudioIODeviceType final : public juce::AudioIODeviceType
    {
    public:
        explicit FakeAudioIODeviceType (FakeDeviceProfile s) : juce::AudioIODeviceType (s.typeName), profile (std::move (s)) {}

        ~FakeAudioIODeviceType() override
        {
            if (devicesAlive->load() > 0)
                ++*profile.typesDeletedBeforeTheirDevices;
        }

        void scanForDevices() override
        {
            if (! std::exchange (scanned, true))
                namesAtFirstScan = listedNow();
        }

        juce::StringArray getDeviceNames (bool) const override
        {
            return profile.listsOnlyAtFirstScan ? namesAtFirstScan : listedNow();
        }

        int getDefaultDeviceIndex (bool) const override { return 0; }
        bool hasSeparateInputsAndOutputs() const override { return false; }

        int getIndexOfDevice (juce::AudioIODevice* device, bool) const override
        {
            return device != nullptr ? profile.deviceNames.indexOf (device->getName()) : -1;
        }

        juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
        {
            const auto name = outputName.isNotEmpty() ? outputName : inputName;
            return getDeviceNames (false).contains (name) ? new FakeAudioIODevice (name, profile, devicesAlive) : nullptr;
        }

    private:
        juce::StringArray listedNow() const { return profile.unplugged->load() ? juce::StringArray() : profile.deviceNames; }

        FakeDeviceProfile profile;
        bool scanned = false;
        juce::StringArray namesAtFirstScan;
        std::shared_ptr<std::atomic<int>> devicesAlive = std::make_shared<std::atomic<int>> (0);
    };

    /** Switches a device manager over to a fake type and returns its open device. */
    inline FakeAudioIODevice* useFakeDevice (juce::AudioDeviceManager& manager, const FakeDeviceProfile& profile)
    {
        manager.addAudioDeviceType (std::make_unique<FakeAudioIODeviceType> (profile));
        manager.setCurrentAudioDeviceType (profile.typeName, true);
        return dynamic_cast<FakeAudioIODevice*> (manager.getCurrentAudioDevice());
    }

    //==============================================================================================
    /** HOME (and the XDG folders) pointed at a fresh folder made with mkdtemp, so test processes
        running side by side never share one. */
    class PrivateTempHome
    {
    public:
        PrivateTempHome()
        {
            for (auto* name : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" })
                saved.push_back ({ name, std::getenv (name) != nullptr ? std::string (std::getenv (name)) : std::string(), std::getenv (name) != nullptr });

            std::string pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getChildFile ("vyxqor-home-XXXXXX").getFullPathName().toStdString();
            home = juce::File (mkdtemp (pattern.data()));
            ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
            ::unsetenv ("XDG_CONFIG_HOME");
            ::unsetenv ("XDG_DATA_HOME");
            ::unsetenv ("XDG_CACHE_HOME");
        }

        ~PrivateTempHome()
        {
            for (const auto& v : saved)
            {
                if (v.wasSet)
                    ::setenv (v.name.c_str(), v.value.c_str(), 1);
                else
                    ::unsetenv (v.name.c_str());
            }

            home.deleteRecursively();
        }

        juce::File getHome() const { return home; }

    private:
        struct Variable { std::string name, value; bool wasSet; };
        std::vector<Variable> saved;
        juce::File home;
    };

    //==============================================================================================
    inline bool programExists (const char* name)
    {
        for (const auto& dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"), ":", {}))
            if (juce::File (dir).getChildFile (name).existsAsFile())
                return true;

        return false;
    }

    /** Runs the message loop until `done` holds or the deadline passes; returns `done`. */
    inline bool runMessageLoopUntil (const std::function<bool()>& done, int timeoutMs = defaultPollTimeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! done() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        return done();
    }

    /** Runs the message loop until everything posted so far, and what that posts in turn (a few
        hops deep), has been delivered. */
    inline bool drainMessages (int hops = 3)
    {
        for (int hop = 0; hop < hops; ++hop)
        {
            auto delivered = std::make_shared<std::atomic<bool>> (false);
            juce::MessageManager::callAsync ([delivered] { delivered->store (true); });

            if (! runMessageLoopUntil ([delivered] { return delivered->load(); }))
                return false;
        }

        return true;
    }

    //==============================================================================================
    /** A child process with extra or removed environment variables; ended by the owner. */
    class ChildProgram
    {
    public:
        ChildProgram() = default;
        ChildProgram (const ChildProgram&) = delete;
        ~ChildProgram() { kill (SIGKILL); wait (5000); }

        /** env entries "NAME=value" set, "NAME" alone removed. */
        bool start (const std::vector<std::string>& args, const std::vector<std::string>& envChanges,
                    const juce::File& outputFile = {})
        {
            std::vector<std::string> env;

            for (char** e = environ; *e != nullptr; ++e)
            {
                const std::string entry (*e);
                const auto name = entry.substr (0, entry.find ('='));
                bool replaced = false;

                for (const auto& change : envChanges)
                    replaced = replaced || change.substr (0, change.find ('=')) == name;

                if (! replaced)
                    env.push_back (entry);
            }

            for (const auto& change : envChanges)
                if (change.find ('=') != std::string::npos)
                    env.push_back (change);

            std::vector<char*> argv, envp;

            for (auto& a : args)  argv.push_back (const_cast<char*> (a.c_str()));
            for (auto& e : env)   envp.push_back (const_cast<char*> (e.c_str()));
            argv.push_back (nullptr);
            envp.push_back (nullptr);

            // The program's full path, found before forking: the child may only make calls that
            // are safe between fork and exec.
            std::string path = args[0];

            if (path.find ('/') == std::string::npos)
                for (const auto& dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"), ":", {}))
                    if (juce::File (dir).getChildFile (path).existsAsFile())
                    {
                        path = juce::File (dir).getChildFile (args[0]).getFullPathName().toStdString();
                        break;
                    }

            const auto out = outputFile == juce::File() ? std::string ("/dev/null") : outputFile.getFullPathName().toStdString();
            const auto parent = getpid();
            pid = fork();

            if (pid == 0)
            {
                // Servers and programs of a test die with it, even when it is killed or aborts.
                prctl (PR_SET_PDEATHSIG, SIGTERM);

                if (getppid() != parent)
                    _exit (127);

                const int fd = open (out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);

                if (fd >= 0)
                {
                    dup2 (fd, 1);
                    dup2 (fd, 2);
                }

                execve (path.c_str(), argv.data(), envp.data());
                _exit (127);
            }

            return pid > 0;
        }

        bool isRunning()
        {
            return pid > 0 && ! reap (WNOHANG);
        }

        void kill (int signal)
        {
            if (pid > 0 && isRunning())
                ::kill (pid, signal);
        }

        /** Waits for the exit; true when it ended in time. */
        bool wait (int timeoutMs)
        {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

            while (isRunning())
            {
                if (std::chrono::steady_clock::now() > end)
                    return false;

                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }

            return true;
        }

        /** The exit code, or 128 + signal, or -1 while running / never started. */
        int getExitStatus() const { return exitStatus; }
        pid_t getPid() const { return pid; }

        /** True once the child has its own handler for the signal (the caught-signal mask of
            /proc/<pid>/status). */
        bool catchesSignal (int signal) const
        {
            if (pid <= 0)
                return false;

            for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString()))
                if (line.startsWith ("SigCgt:"))
                    return (line.fromFirstOccurrenceOf (":", false, false).trim().getHexValue64() >> (signal - 1)) & 1;

            return false;
        }

    private:
        bool reap (int options)
        {
            if (exited)
                return true;

            int status = 0;

            if (waitpid (pid, &status, options) == pid)
            {
                exited = true;
                exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
                return true;
            }

            return false;
        }

        pid_t pid = -1;
        bool exited = false;
        int exitStatus = -1;
    };

    //==============================================================================================
    /** A private X server for the life of the test process; DISPLAY points at it. */
    class VirtualDisplay
    {
    public:
        static VirtualDisplay& get()
        {
            static VirtualDisplay instance;
            return instance;
        }

        bool isRunning() const { return running; }
        juce::String getName() const { return name; }

        /** Whether a window of that title is mapped and viewable. */
        bool hasViewableWindow (const juce::String& title) const
        {
            return running && findWindowId (name, title).isNotEmpty();
        }

        /** The screen's size; a test program that shows the window at 200 % asks for a larger one
            before the first get(). */
        static juce::Point<int>& screenSize()
        {
            static juce::Point<int> size { 1280, 1024 };
            return size;
        }

    private:
        VirtualDisplay()
        {
            if (! programExists ("Xvfb"))
                return;

            // Away from :0, where the framework goes without DISPLAY, and from xvfb-run's :99 upward.
            // Two processes may pick the same free number: the one whose server's pid the lock file
            // holds has it, the other's server is on its way out while the socket already answers.
            for (int attempt = 0; attempt < 40 && ! running; ++attempt)
            {
                const int number = 300 + (int) ((getpid() * 7 + attempt * 13) % 600);
                const auto lock = juce::File ("/tmp/.X" + juce::String (number) + "-lock");

                if (lock.exists())
                    continue;

                name = ":" + juce::String (number);
                server = std::make_unique<ChildProgram>();
                server->start ({ "Xvfb", name.toStdString(), "-screen", "0",
                                 std::to_string (screenSize().x) + "x" + std::to_string (screenSize().y) + "x24", "-nolisten", "tcp" },
                               {});

                const auto socket = juce::File ("/tmp/.X11-unix/X" + juce::String (number));
                const auto ours = [&] { return lock.loadFileAsString().trim().getIntValue() == server->getPid(); };
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);

                while (server->isRunning() && ! (socket.exists() && ours()) && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for (std::chrono::milliseconds (10));

                running = server->isRunning() && socket.exists() && ours();

                if (! running)
                    server.reset();
            }

            if (running)
            {
                ::setenv ("DISPLAY", name.toRawUTF8(), 1);
                ignoreXErrors();
            }
        }

        // The framework installs its forgiving X error handler only in a real application; in a
        // test process Xlib's default one would end the process on a harmless error (a property
        // that only a window manager defines, and Xvfb runs none).
        static void ignoreXErrors()
        {
            using Handler = int (*) (void*, void*);
            using SetHandler = Handler (*) (Handler);

            if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
                if (auto setHandler = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
                    setHandler ([] (void*, void*) { return 0; });
        }

        ~VirtualDisplay()
        {
            if (server != nullptr)
            {
                server->kill (SIGTERM);
                server->wait (5000);
            }
        }

        std::unique_ptr<ChildProgram> server;
        juce::String name;
        bool running = false;
    };

    /** Why the window tests cannot run here (no Xvfb or xdotool), or empty when they can. */
    inline juce::String missingWindowTools()
    {
        if (! VirtualDisplay::get().isRunning())
            return "Xvfb is not installed: the window tests need it (package xvfb)";
        if (! programExists ("xdotool"))
            return "xdotool is needed (package xdotool)";
        return {};
    }

    /** The program's environment on the private display: `extra`, DISPLAY, and AddressSanitizer's
        options without the leak check at exit. */
    inline std::vector<std::string> displayEnvironment (std::vector<std::string> extra = {})
    {
        const auto asanOptions = juce::SystemStats::getEnvironmentVariable ("ASAN_OPTIONS", {});
        extra.push_back ("DISPLAY=" + VirtualDisplay::get().getName().toStdString());
        extra.push_back ("ASAN_OPTIONS=" + (asanOptions.isEmpty() ? juce::String() : asanOptions + ":").toStdString() + "detect_leaks=0");
        return extra;
    }

    /** The lines of a program's output where the framework's checks fired: an assertion (in a
        debug build; those in `expected`, "juce_Foo.cpp:123", aside) or the leak detector's report
        at exit. */
    inline juce::StringArray programFaults (const juce::String& output, const juce::StringArray& expected = {})
    {
        juce::StringArray faults;

        for (const auto& line : juce::StringArray::fromLines (output))
        {
            const auto assertion = line.fromFirstOccurrenceOf ("JUCE Assertion failure in ", false, false).trim();

            if ((assertion.isNotEmpty() && ! expected.contains (assertion)) || line.contains ("Leaked objects detected"))
                faults.add (line);
        }

        return faults;
    }

#ifdef VYX_TESTS_STANDALONE
}

#include "standalone/VyxStandaloneApplication.h"
#include "standalone/VyxStandalonePluginHolder.h"

#include <gtest/gtest.h>
#include <iostream>

namespace vyxtest
{
    /** The program's channel layout: one input, two outputs. */
    inline juce::Array<juce::vyxqor_standalone::VyxStandalonePluginHolder::PluginInOuts> oneInTwoOuts()
    {
        juce::Array<juce::vyxqor_standalone::VyxStandalonePluginHolder::PluginInOuts> channels;
        channels.add ({ 1, 2 });
        return channels;
    }

    /** Runs the message loop (the processor loads its cabinets there) until `done`, polling the
        holder's device watch at each check instead of waiting for its timer. */
    inline bool watchUntil (juce::vyxqor_standalone::VyxStandalonePluginHolder& holder, const std::function<bool()>& done)
    {
        return runMessageLoopUntil ([&] { holder.deviceWatch->poll(); return done(); });
    }

    /** Where the editor starts in the program's window at 100 %: under the 64-pixel banner. */
    inline constexpr int programBannerHeight = 64;

    /** The tab strip's buttons in the program's window at 100 %: pedals, amps, cabs, sfx. */
    inline const juce::Rectangle<int> programTabButtons[] = { { 336, programBannerHeight + 40, 48, 32 }, { 416, programBannerHeight + 40, 64, 32 },
                                                              { 512, programBannerHeight + 40, 48, 32 }, { 592, programBannerHeight + 40, 64, 32 } };

    /** The tab the program shows (an index into programTabButtons), as the program itself marks
        it: a white dot 12 units above the shown tab's button and none above the others. -1 while
        no single tab is marked. */
    inline int shownProgramTab (const juce::Image& shot, float scale = 1.0f)
    {
        int shown = -1;

        for (int i = 0; i < 4; ++i)
        {
            const auto b = programTabButtons[i];
            const auto at = (juce::Point<float> ((float) b.getCentreX(), (float) (b.getY() - 12)) * scale).roundToInt();

            if (! shot.isValid() || ! shot.getBounds().contains (at))
                return -1;

            const auto c = shot.getPixelAt (at.x, at.y);

            if (c.getRed() > 230 && c.getGreen() > 230 && c.getBlue() > 230)
            {
                if (shown >= 0)
                    return -1;

                shown = i;
            }
        }

        return shown;
    }

    //==============================================================================================
    /** The built program, started as a user would, in a private home. */
    struct StandaloneProgram : ::testing::Test
    {
        vyxtest::PrivateTempHome home;
        juce::ScopedJuceInitialiser_GUI juceInit;   // the settings file saves through a timer
        juce::File log;

        void SetUp() override
        {
            log = home.getHome().getChildFile ("program.log");
            ASSERT_TRUE (vyxtest::standaloneBinary().existsAsFile()) << vyxtest::standaloneBinary().getFullPathName();
        }

        /** Framework assertions the test provokes in the program on purpose ("juce_Foo.cpp:123"). */
        juce::StringArray expectedProgramAssertions;

        // The program is a debug build in the sanitizer run; only its log shows its assertions, and
        // its leak report once it ended on its own (a program still running here is killed).
        void TearDown() override
        {
            const auto output = log.loadFileAsString();

            for (const auto& line : programFaults (output, expectedProgramAssertions))
                ADD_FAILURE() << "the program reported: " << line;

            if (HasFailure())
                std::cerr << "program output:\n" << output << std::endl;
        }

        /** Starts the program and waits until it handles SIGTERM itself (its application object
            exists; the quit request it turns into waits for the start-up to finish). */
        void startProgram (vyxtest::ChildProgram& program, const std::vector<std::string>& env)
        {
            ASSERT_TRUE (program.start ({ vyxtest::standaloneBinary().getFullPathName().toStdString() }, env, log));

            vyxtest::pollUntil ([&] { return ! program.isRunning() || program.catchesSignal (SIGTERM); });

            ASSERT_TRUE (program.catchesSignal (SIGTERM)) << "the program did not come up";
        }

        /** Waits until the program's window is on screen, where its position is final. */
        void waitForTheWindow (vyxtest::ChildProgram& program)
        {
            const auto shown = vyxtest::pollUntil ([&]
            {
                return ! program.isRunning() || vyxtest::VirtualDisplay::get().hasViewableWindow ("vyxQOR");
            }, vyxtest::defaultPollTimeoutMs) && program.isRunning();

            ASSERT_TRUE (shown) << "the window did not appear";
        }

        /** Why the window tests cannot run on this machine, or empty when they can. */
        static juce::String missingWindowTools() { return vyxtest::missingWindowTools(); }

        /** Starts the program on the private display and waits for its window; its id, or empty. */
        juce::String startWithWindow (vyxtest::ChildProgram& program, const std::vector<std::string>& env)
        {
            startProgram (program, env);
            if (! HasFatalFailure())
                waitForTheWindow (program);
            return HasFatalFailure() ? juce::String() : findWindowId (VirtualDisplay::get().getName(), "vyxQOR");
        }

        /** Starts the program on the private display, without a JACK server and past the first
            start's question for a recordings folder (which would hold the clicks), and waits for
            its window. Returns the window's id. */
        juce::String startShownProgram (vyxtest::ChildProgram& program)
        {
            {
                juce::PropertiesFile settings (juce::vyxqor_standalone::VyxStandaloneApplication::makeSettingsOptions());
                settings.setValue ("recordingsFolderPrompted", true);
                EXPECT_TRUE (settings.save());
            }

            return startWithWindow (program, displayEnvironment ({ "JACK_DEFAULT_SERVER=vyxtest-none-" + std::to_string (getpid()) }));
        }

        /** Settings for a start that plays live on the device state `audioSetup`, past the
            recordings-folder question; `extra` adds or overrides keys. */
        static bool saveLiveSettings (const juce::String& audioSetup, const juce::StringPairArray& extra = {})
        {
            juce::PropertiesFile settings (juce::vyxqor_standalone::VyxStandaloneApplication::makeSettingsOptions());
            settings.setValue ("recordingsFolderPrompted", true);
            settings.setValue ("audioSetup", audioSetup);
            settings.setValue ("shouldMuteInput", false);

            for (const auto& key : extra.getAllKeys())
                settings.setValue (key, extra[key]);

            return settings.save();
        }

        void terminateAndExpectCleanExit (vyxtest::ChildProgram& program)
        {
            program.kill (SIGTERM);
            ASSERT_TRUE (program.wait (vyxtest::defaultPollTimeoutMs)) << "SIGTERM did not end the program";
            EXPECT_EQ (program.getExitStatus(), 0);
        }
    };

#endif
}
