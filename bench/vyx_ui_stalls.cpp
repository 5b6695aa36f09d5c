// The longest message-thread stall, and the time until the result shows, of four editor actions:
// a preset change (">" on the preset bar), a cabinet change (">" on cab 1's selector), ALIGN on
// the cabs tab and a load of 100 user impulse responses into cab 2 through the loader's folder path.
//
//   build/release/bench/vyx_ui_stalls [repeats]      (default 5)
//
// Needs an X display (bench/ui-stalls.sh runs it under Xvfb with a temporary HOME). The editor
// opens in a window while a thread plays silence through the processor in 128-sample blocks at
// 48 kHz. A probe thread posts a message every millisecond once the last one arrived; a stall is
// how long such a message waited for the message thread. The result is in the editor's state once
// the preset name, the selector, the alignment's tooltip or status, or the loaded bank on the
// selector says so (checked every millisecond); it is painted with the first paint of the window
// during which that held.

#include "processor/PluginProcessor.h"
#include "UI/cab/CabView.h"
#include "UI/editor/PluginEditor.h"
#include "UI/presets/PresetBar.h"
#include "UI/presets/PresetController.h"
#include "UI/rescale/RescaleEditor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include <dlfcn.h>

namespace
{
    double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

    /** The longest wait of a probe message since the last reset. Reset and read on the message thread. */
    class StallProbe
    {
    public:
        StallProbe() : thread ([this] { run(); }) {}

        /** Message thread: delivers the last probe message before it goes. */
        ~StallProbe()
        {
            stopping = true;
            thread.join();
            const auto end = nowMs() + 1000.0;

            while (inFlight && nowMs() < end)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }

        void reset() { longest = 0.0; }
        double longestMs() const { return longest; }

    private:
        void run()
        {
            while (! stopping)
            {
                if (! inFlight.exchange (true))
                {
                    const auto posted = nowMs();
                    juce::MessageManager::callAsync ([this, posted]
                    {
                        longest = std::max (longest, nowMs() - posted);
                        inFlight = false;
                    });
                }

                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        }

        std::atomic<bool> stopping { false }, inFlight { false };
        double longest = 0.0;
        std::thread thread;
    };

    /** Plays silence through the processor in real time, as a device would. */
    class FakeAudio
    {
    public:
        explicit FakeAudio (juce::AudioProcessor& p) : processor (p), thread ([this] { run(); }) {}

        ~FakeAudio()
        {
            stopping = true;
            thread.join();
        }

        static constexpr double rate = 48000.0;
        static constexpr int block = 128;

    private:
        void run()
        {
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            const auto period = std::chrono::nanoseconds ((long long) (1.0e9 * block / rate));
            auto next = std::chrono::steady_clock::now();

            while (! stopping)
            {
                buffer.clear();
                processor.processBlock (buffer, midi);
                next += period;
                std::this_thread::sleep_until (next);
            }
        }

        juce::AudioProcessor& processor;
        std::atomic<bool> stopping { false };
        std::thread thread;
    };

    /** Painted with every paint of the window it covers (it draws nothing and takes no clicks): the
        first paint at all, and the first one while `shows` held. */
    struct PaintProbe : juce::Component
    {
        PaintProbe() { setInterceptsMouseClicks (false, false); }

        void paint (juce::Graphics&) override
        {
            const auto now = nowMs();
            firstPaintMs = firstPaintMs > 0.0 ? firstPaintMs : now;

            if (shows != nullptr && resultPaintMs == 0.0 && shows())
                resultPaintMs = now;
        }

        double firstPaintMs = 0.0, resultPaintMs = 0.0;
        std::function<bool()> shows;
    };

    struct Host : juce::Component
    {
        explicit Host (juce::AudioProcessorEditor& e) : editor (e)
        {
            addAndMakeVisible (editor);
            addAndMakeVisible (probe);
            setSize (editor.getWidth(), editor.getHeight());
        }

        void resized() override { probe.setBounds (getLocalBounds()); }

        juce::AudioProcessorEditor& editor;
        PaintProbe probe;
    };

    /** Runs the message loop until `done` holds; false when `timeoutMs` passed first. */
    template <typename Condition>
    bool runUntil (Condition&& done, int timeoutMs)
    {
        const auto end = nowMs() + timeoutMs;

        while (! done())
        {
            if (nowMs() > end)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }

        return true;
    }

    void settle (int ms)
    {
        const auto end = nowMs() + ms;
        runUntil ([end] { return nowMs() > end; }, ms + 1000);
    }

    struct Sample { double stallMs, reachedMs, shownMs; };

    /** Runs `action`, waits for `resultReached`, then for the first paint that showed it. */
    bool measure (StallProbe& probe, Host& host, const std::function<void()>& action,
                  const std::function<bool()>& resultReached, std::vector<Sample>& samples)
    {
        settle (300);
        host.probe.resultPaintMs = 0.0;
        host.probe.shows = resultReached;
        probe.reset();
        const auto start = nowMs();
        action();

        const bool inState = runUntil (resultReached, 60000);
        const auto reached = nowMs();
        const bool shown = inState && runUntil ([&] { return host.probe.resultPaintMs > 0.0; }, 5000);
        host.probe.shows = nullptr;

        if (! shown)
            return false;

        settle (100);   // what the action leaves for the next ticks counts too
        samples.push_back ({ probe.longestMs(), reached - start, host.probe.resultPaintMs - start });
        return true;
    }

    double median (std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        return v.empty() ? 0.0 : (v.size() % 2 == 1 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]));
    }

    void report (const char* name, const std::vector<Sample>& samples)
    {
        std::vector<double> stalls, reached, shown;

        for (const auto& s : samples)
        {
            stalls.push_back (s.stallMs);
            shown.push_back (s.shownMs);
            reached.push_back (s.reachedMs);
        }

        const auto worst = [] (const std::vector<double>& v) { return *std::max_element (v.begin(), v.end()); };
        std::printf ("%-16s longest stall %6.1f ms median, %6.1f worst | in the editor's state %6.1f ms median, %6.1f worst"
                     " | painted %6.1f ms median, %6.1f worst  (%d runs)\n",
                     name, median (stalls), worst (stalls), median (reached), worst (reached), median (shown), worst (shown),
                     (int) samples.size());
        std::fflush (stdout);
    }

    bool writeImpulseResponses (const juce::File& folder, int count)
    {
        std::mt19937 generator (7);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        juce::WavAudioFormat wav;

        for (int n = 0; n < count; ++n)
        {
            juce::AudioBuffer<float> ir (1, 4096);

            for (int i = 0; i < ir.getNumSamples(); ++i)
                ir.setSample (0, i, 0.5f * noise (generator) * std::exp (-(float) i / 400.0f));

            auto stream = folder.getChildFile ("ir-" + juce::String (n + 1).paddedLeft ('0', 3) + ".wav").createOutputStream();

            if (stream == nullptr)
                return false;

            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), FakeAudio::rate, 1, 24, {}, 0));

            if (writer == nullptr)
                return false;

            stream.release();

            if (! writer->writeFromAudioSampleBuffer (ir, 0, ir.getNumSamples()))
                return false;
        }

        return true;
    }

    // The framework installs its forgiving X error handler only in a real application; Xlib's
    // default one would end this program on a harmless error (Xvfb runs no window manager).
    void ignoreXErrors()
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);

        if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
            if (auto setHandler = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
                setHandler ([] (void*, void*) { return 0; });
    }

    int run (int repeats)
    {
        std::unique_ptr<juce::AudioProcessor> base (createPluginFilter());
        auto* processor = dynamic_cast<VyxQorAmpAudioProcessor*> (base.get());

        if (processor == nullptr)
            return 1;

        processor->setRateAndBufferSizeDetails (FakeAudio::rate, FakeAudio::block);
        processor->prepareToPlay (FakeAudio::rate, FakeAudio::block);
        FakeAudio audio (*processor);

        std::unique_ptr<juce::AudioProcessorEditor> outer (processor->createEditorIfNeeded());
        auto* scaled = dynamic_cast<vyxRescale::Editor*> (outer.get());
        auto* editor = scaled != nullptr ? dynamic_cast<VyxQorAmpAudioProcessorEditor*> (&scaled->getWrappedEditor()) : nullptr;

        if (editor == nullptr)
            return 1;

        Host host (*outer);
        host.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        host.setVisible (true);

        if (! runUntil ([&] { return host.probe.firstPaintMs > 0.0; }, 30000))
        {
            std::fprintf (stderr, "the window was never painted\n");
            return 1;
        }

        StallProbe probe;
        settle (2000);   // the first start's factory presets and default preset
        probe.reset();
        settle (2000);
        std::printf ("%-16s longest stall %6.1f ms over 2 s\n", "idle (amps tab)", probe.longestMs());

        std::vector<Sample> presets, cabs, aligns, userIrs;

        for (int i = 0; i < repeats; ++i)
        {
            const auto before = editor->presetController->currentKey;

            if (! measure (probe, host, [&] { editor->presetBar->nextButton.triggerClick(); },
                           [&] { return editor->presetController->currentKey != before; }, presets))
                std::fprintf (stderr, "preset change: no result\n");
        }

        report ("preset change", presets);

        editor->selectTab (2);
        settle (500);
        auto& cabView = *editor->cabView;

        for (int i = 0; i < repeats; ++i)
        {
            auto& selector = *cabView.cab1Selector;
            const auto before = selector.comboBox.getSelectedId();

            if (! measure (probe, host, [&] { selector.nextButton.triggerClick(); },
                           [&] { return selector.comboBox.getSelectedId() != before; }, cabs))
                std::fprintf (stderr, "cabinet change: no result\n");
        }

        report ("cabinet change", cabs);

        for (int i = 0; i < repeats; ++i)
        {
            const juce::String unset ("-");
            cabView.alignButton.setTooltip (unset);

            for (auto* selector : { cabView.cab1Selector.get(), cabView.cab2Selector.get() })
                selector->statusText.clear();

            // A different pair each time, so each run has a delay to find.
            cabView.cab1Selector->nextButton.triggerClick();
            settle (300);

            if (! measure (probe, host, [&] { cabView.alignButton.triggerClick(); },
                           [&]
                           {
                               return cabView.alignButton.getTooltip() != unset
                                   || cabView.cab1Selector->statusText.isNotEmpty()
                                   || cabView.cab2Selector->statusText.isNotEmpty();
                           }, aligns))
                std::fprintf (stderr, "ALIGN: no result\n");
        }

        report ("ALIGN", aligns);

        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vyx-user-irs", "", false);
        constexpr int irCount = 100;

        if (! folder.createDirectory() || ! writeImpulseResponses (folder, irCount))
        {
            std::fprintf (stderr, "could not write the impulse responses into %s\n", folder.getFullPathName().toRawUTF8());
            return 1;
        }

        for (int i = 0; i < repeats; ++i)
        {
            auto& selector = *cabView.cab2Selector;
            selector.setSourceMode_ (0);   // back on a factory cabinet, so each load shows anew
            settle (300);

            if (! measure (probe, host, [&] { selector.loadChosenFiles_ ({ folder }); },
                           [&]
                           {
                               return selector.sourceMode == 1 && ! selector.loading
                                   && processor->getUserIrNames (2).size() == irCount;
                           }, userIrs))
                std::fprintf (stderr, "user IRs: no result\n");
        }

        report ("100 user IRs", userIrs);
        folder.deleteRecursively();

        host.removeFromDesktop();
        host.removeChildComponent (outer.get());
        outer.reset();
        return presets.empty() || cabs.empty() || aligns.empty() || userIrs.empty() ? 1 : 0;
    }
}

int main (int argc, char** argv)
{
    const int repeats = argc > 1 ? std::max (1, std::atoi (argv[1])) : 5;
    juce::ScopedJuceInitialiser_GUI framework;
    ignoreXErrors();

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        std::fprintf (stderr, "no display: run it through bench/ui-stalls.sh, or set DISPLAY\n");
        return 2;
    }

    return run (repeats);
}
