#pragma once

// A private JACK server on the dummy driver and a test client that plays a known signal.

#include "StandaloneTestSupport.h"

#include <jack/jack.h>

#include <atomic>
#include <cmath>
#include <cstdint>

namespace vyxtest
{
    /** The test signal: 20-bit values scaled by 2^-23, so 24-bit files hold them exactly; looks
        like noise, so any 8 consecutive samples tell where in the sequence they came from. */
    inline float knownSignal (std::int64_t index)
    {
        auto z = (std::uint64_t) index + 0x9e3779b97f4a7c15ull;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        return (float) ((int) (z & 0xfffff) - 0x80000) / 8388608.0f;
    }

    /** Finds where `samples` starts in knownSignal, searching [from, limit); -1 when nowhere. */
    inline std::int64_t findInKnownSignal (const float* samples, int count, std::int64_t from, std::int64_t limit,
                                           float tolerance)
    {
        const int probe = std::min (count, 8);

        for (std::int64_t start = std::max<std::int64_t> (0, from); start < limit; ++start)
        {
            bool match = true;

            for (int i = 0; i < probe && match; ++i)
                match = std::abs (samples[i] - knownSignal (start + i)) <= tolerance;

            if (match)
                return start;
        }

        return -1;
    }

    //==============================================================================================
    /** jackd on the dummy driver under a name of its own; JACK_DEFAULT_SERVER points at it. */
    class JackServer
    {
    public:
        static constexpr int sampleRate = 48000;
        static constexpr int period = 256;

        static bool isInstalled() { return programExists ("jackd"); }

        ~JackServer()
        {
            stop();
            log.deleteFile();
        }

        /** What jackd printed, for a failure message. */
        juce::String getLog() const { return log.loadFileAsString(); }

        /** Starts the server with the given numbers of capture and playback ports of "system". */
        bool start (int capturePorts = 2, int playbackPorts = 2)
        {
            // Not the process id alone: ids come round again on a busy machine, and a server killed
            // with clients connected leaves its name in JACK's machine-wide registry and its
            // semaphores in /dev/shm, where a later server of that name finds them and its clients
            // fail to connect.
            static std::atomic<int> counter { 0 };
            name = "vyxtest-" + std::to_string (getpid()) + "-" + std::to_string (++counter) + "-"
                 + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).toStdString();
            ::setenv ("JACK_DEFAULT_SERVER", name.c_str(), 1);
            ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);

            // JACK allows only a few servers on a machine at once: wait for a free place when
            // other test processes hold them all.
            const auto giveUp = juce::Time::getMillisecondCounter() + 120000;

            while (juce::Time::getMillisecondCounter() < giveUp)
            {
                log.deleteFile();
                server = std::make_unique<ChildProgram>();

                // A generous client timeout: test machines run many processes at once.
                if (! server->start ({ "jackd", "--no-realtime", "-t", "5000", "-n", name, "-d", "dummy",
                                       "-r", std::to_string (sampleRate), "-p", std::to_string (period),
                                       "-C", std::to_string (capturePorts), "-P", std::to_string (playbackPorts) }, {}, log))
                {
                    log.appendText ("(jackd could not be started)\n");
                    return false;
                }

                const auto connectBy = std::chrono::steady_clock::now() + std::chrono::seconds (60);

                while (server->isRunning() && std::chrono::steady_clock::now() < connectBy)
                {
                    jack_status_t status {};

                    if (auto* probe = jack_client_open ("vyxprobe", JackNoStartServer, &status))
                    {
                        jack_client_close (probe);
                        return true;
                    }

                    std::this_thread::sleep_for (std::chrono::milliseconds (10));
                }

                if (server->isRunning())
                {
                    log.appendText ("(no client could connect in time)\n");
                    return false;
                }

                if (! log.loadFileAsString().contains ("Too many servers"))
                    break;

                std::this_thread::sleep_for (std::chrono::milliseconds (250));
            }

            log.appendText ("(jackd ended with status " + juce::String (server->getExitStatus()) + ")\n");
            return false;
        }

        void stop()
        {
            if (server != nullptr)
            {
                server->kill (SIGTERM);

                if (! server->wait (5000))
                {
                    server->kill (SIGKILL);
                    server->wait (5000);
                }

                server.reset();

                for (const auto& semaphore : juce::File ("/dev/shm").findChildFiles (juce::File::findFiles, false, "jack_sem.*_" + juce::String (name) + "_*"))
                    semaphore.deleteFile();
            }
        }

        bool isRunning() { return server != nullptr && server->isRunning(); }

    private:
        std::string name;
        std::unique_ptr<ChildProgram> server;
        juce::File log { juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getNonexistentChildFile ("vyxtest-jackd-" + juce::String (getpid()), ".log", false) };
    };

    //==============================================================================================
    /** Client "vyxsrc": out_1 plays knownSignal from index 0; in_1 and in_2 measure what arrives. */
    class JackSignalClient
    {
    public:
        static constexpr const char* clientName = "vyxsrc";

        ~JackSignalClient() { close(); }

        bool open()
        {
            const auto openBy = std::chrono::steady_clock::now() + std::chrono::seconds (60);

            while (client == nullptr && std::chrono::steady_clock::now() < openBy)
            {
                jack_status_t status {};
                client = jack_client_open (clientName, (jack_options_t) (JackNoStartServer | JackUseExactName), &status);
                lastStatus = (int) status;

                if (client == nullptr)
                    std::this_thread::sleep_for (std::chrono::milliseconds (100));
            }

            if (client == nullptr)
                return false;

            output = jack_port_register (client, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            inputs[0] = jack_port_register (client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            inputs[1] = jack_port_register (client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            jack_on_shutdown (client, [] (void* arg) { static_cast<JackSignalClient*> (arg)->serverGone = true; }, this);
            jack_set_client_registration_callback (client, [] (const char* name, int registered, void* arg)
            {
                auto& self = *static_cast<JackSignalClient*> (arg);

                if (registered != 0 && self.slowClientName == name)
                    if (const auto cycles = self.slowCyclesArmed.exchange (0); cycles > 0)
                        self.slowCyclesLeft.store (cycles);
            }, this);
            jack_set_process_callback (client, process, this);
            return jack_activate (client) == 0;
        }

        void close()
        {
            if (client != nullptr)
            {
                if (! serverGone)
                    jack_client_close (client);

                client = nullptr;
            }
        }

        /** Frames played so far. */
        std::int64_t framesPlayed() const { return played.load(); }

        /** Sum of squares and count of the samples that reached in_1 since the last reset. */
        void resetMeasurement() { energy.store (0.0); measured.store (0); }
        double receivedRms() const
        {
            const auto n = measured.load();
            return n > 0 ? std::sqrt (energy.load() / (double) n) : 0.0;
        }
        std::int64_t framesReceived() const { return measured.load(); }

        /** Connections of out_1, the port the other clients take their input from. */
        int outputConnections() const
        {
            return client != nullptr && ! serverGone ? jack_port_connected (output) : 0;
        }

        bool hasPort (const char* fullName) const
        {
            return client != nullptr && ! serverGone && jack_port_by_name (client, fullName) != nullptr;
        }

        /** When a client of that name next appears, `cycles` cycles of this client take `delayMs`
            each: meanwhile the server holds back its switch to a changed connection graph, as a
            loaded machine does now and then. */
        void slowDownWhenClientAppears (const std::string& name, int cycles, int delayMs)
        {
            slowClientName = name;
            cycleDelayMs.store (delayMs);
            slowCyclesArmed.store (cycles);
        }

        /** Whether a port of another client is connected to anything, as the server reports it now. */
        bool isPortConnected (const char* fullName) const
        {
            if (client == nullptr || serverGone)
                return false;

            auto* port = jack_port_by_name (client, fullName);
            return port != nullptr && jack_port_connected (port) > 0;
        }

    private:
        static int process (jack_nframes_t frames, void* arg)
        {
            auto& self = *static_cast<JackSignalClient*> (arg);

            if (self.slowCyclesLeft.load() > 0)
            {
                self.slowCyclesLeft.fetch_sub (1);
                std::this_thread::sleep_for (std::chrono::milliseconds (self.cycleDelayMs.load()));
            }

            auto* out = static_cast<float*> (jack_port_get_buffer (self.output, frames));
            const auto first = self.played.load();

            const double tone = self.toneHz.load();
            const float level = self.toneLevel.load();
            for (jack_nframes_t i = 0; i < frames; ++i)
                out[i] = tone > 0.0 ? level * (float) std::sin (2.0 * M_PI * tone * (double) (first + (std::int64_t) i) / sampleRateOf (self))
                                    : knownSignal (first + (std::int64_t) i);

            self.played.store (first + (std::int64_t) frames);

            auto* in = static_cast<const float*> (jack_port_get_buffer (self.inputs[0], frames));
            double sum = 0.0;

            for (jack_nframes_t i = 0; i < frames; ++i)
                sum += (double) in[i] * (double) in[i];

            self.energy.store (self.energy.load() + sum);
            self.measured.store (self.measured.load() + (std::int64_t) frames);
            return 0;
        }

        static double sampleRateOf (const JackSignalClient& self) { return (double) jack_get_sample_rate (self.client); }

    public:
        /** The JACK status bits of the last attempt to open the client. */
        int lastStatus = 0;
        /** When above 0, out_1 plays a sine of this frequency (amplitude 0.3) instead of knownSignal. */
        std::atomic<double> toneHz { 0.0 };
        /** The tone's amplitude; 0 plays silence. */
        std::atomic<float> toneLevel { 0.3f };

    private:
        jack_client_t* client = nullptr;
        jack_port_t* output = nullptr;
        jack_port_t* inputs[2] {};
        std::atomic<std::int64_t> played { 0 }, measured { 0 };
        std::atomic<double> energy { 0.0 };
        std::atomic<bool> serverGone { false };
        std::atomic<int> cycleDelayMs { 0 }, slowCyclesArmed { 0 }, slowCyclesLeft { 0 };
        std::string slowClientName;
    };

    /** A device state for the settings file: JACK, the test client (or inputClient) as input, outputs as given. */
    inline juce::String jackAudioSetupXml (const juce::String& outputClient,
                                           const juce::String& inputClient = JackSignalClient::clientName)
    {
        juce::XmlElement xml ("DEVICESETUP");
        xml.setAttribute ("deviceType", "JACK");
        xml.setAttribute ("audioOutputDeviceName", outputClient);
        xml.setAttribute ("audioInputDeviceName", inputClient);
        xml.setAttribute ("audioDeviceRate", JackServer::sampleRate);
        xml.setAttribute ("audioDeviceBufferSize", JackServer::period);
        xml.setAttribute ("audioDeviceInChans", "1");
        xml.setAttribute ("audioDeviceOutChans", "11");
        return xml.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }
}
