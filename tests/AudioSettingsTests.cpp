// The audio settings panel and its device selector: the channel rules against a scripted 8-in/6-out
// device and a JACK server with as many ports, the rate and buffer boxes, the panel over the
// window (open, close, reopen during the fade, errors as alerts) and snapshots in
// <build>/snapshots/audio-settings.

// CTest: jack-and-x
#include "standalone/VyxStandalonePluginHolder.h"
#include "standalone/VyxStandaloneWindow.h"
#include "standalone/ui/StandaloneContent.h"
#include "standalone/ui/StandaloneSettings.h"
#include "UI/rescale/RescaleSurface.h"
#include "support/JackTestSupport.h"
#include "support/StandaloneTestSupport.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    using namespace juce::vyxqor_standalone;
    using Holder = VyxStandalonePluginHolder;
    using Selector = StyledAudioDeviceSelector;
    using vyxtest::bits;

    // The common starting point: tests copy it and change single fields before opening. Two device
    // names make switching possible, and the 8 and 6 channels match the JACK server's ports
    // further down, so both can run the same toggle steps.
    vyxtest::FakeDeviceProfile eightInSixOut()
    {
        vyxtest::FakeDeviceProfile profile;
        profile.deviceNames = { "Fake A", "Fake B" };
        profile.numInputs = 8;
        profile.numOutputs = 6;
        profile.bufferSizes = { 64, 128, 256, 512 };
        profile.otherSampleRates = { 44100.0, 96000.0 };
        return profile;
    }

    juce::StringArray itemTexts (juce::ComboBox& box)
    {
        juce::StringArray texts;

        for (int i = 0; i < box.getNumItems(); ++i)
            texts.add (box.getItemText (i));

        return texts;
    }

    /** What the box shows: the selected item, else its nothing-selected text. */
    juce::String shownText (juce::ComboBox& box)
    {
        // In a JUCE combo box the id 0 means that nothing is selected.
        return box.getSelectedId() != 0 ? box.getText() : box.getTextWhenNothingSelected();
    }

    // Bit n stands for toggle n, the same layout the device uses for its active channels, so the
    // two can be compared directly.
    juce::BigInteger toggleStates (Selector::ChannelGridContent& grid)
    {
        juce::BigInteger on;

        for (int i = 0; i < grid.getNumToggles(); ++i)
            on.setBit (i, grid.getToggle (i)->getToggleState());

        return on;
    }

    // The synchronous notification runs the box's change handler before this returns, so callers
    // can look at the device right away.
    void selectId (juce::ComboBox& box, int id)
    {
        box.setSelectedId (id, juce::sendNotificationSync);
    }

    /** A selector over a device manager whose only type is the scripted one. */
    struct FakeSelector : ::testing::Test
    {
        // Members are destroyed in reverse, so the order matters: home and JUCE come first and
        // outlive the manager, and the look outlives the selector that uses it.
        vyxtest::PrivateTempHome home;
        juce::ScopedJuceInitialiser_GUI juceInit;
        juce::PropertySet settings;
        juce::AudioDeviceManager manager;
        std::unique_ptr<SettingsLookAndFeel> look;
        std::unique_ptr<Selector> selector;
        // Collects what the selector reports through its message callback. Tests in which nothing
        // should fail check that it stays empty.
        juce::StringArray messages;

        void open (const vyxtest::FakeDeviceProfile& profile, int limit = 2)
        {
            // The type is added before initialise() because JUCE creates the system's own device
            // types when the list is still empty. With the scripted type already there, no real
            // hardware is touched.
            manager.addAudioDeviceType (std::make_unique<vyxtest::FakeAudioIODeviceType> (profile));
            manager.initialise (8, 6, nullptr, true);
            look = std::make_unique<SettingsLookAndFeel>();
            // The selector keeps references to the manager and the look, and its callback captures
            // this fixture, so it must not outlive any of them.
            selector = std::make_unique<Selector> (manager, limit, *look, &settings,
                                                   [this] (const juce::String& m) { messages.add (m); });
        }

        // The selector goes before the look, since components must let go of a look-and-feel
        // before it is destroyed.
        void TearDown() override
        {
            selector = nullptr;
            look = nullptr;
        }

        // Needs an open scripted device, because the cast result is dereferenced. The test without
        // a device asks the manager instead.
        vyxtest::FakeAudioIODevice& device() { return *dynamic_cast<vyxtest::FakeAudioIODevice*> (manager.getCurrentAudioDevice()); }
    };

    //==============================================================================================
    struct ToggleStep
    {
        // One click and the complete state expected after it, for both grids. That way a click on
        // an input that disturbs the outputs is caught as well.
        const char* name;
        int channel;
        bool isInput;
        juce::BigInteger outs, ins;
    };

    // The same clicks on the scripted device and on JACK: at most two outputs, never none, one input.
    const ToggleStep toggleSteps[] = {
        { "a third output is refused",        2, false, bits ({ 0, 1 }), bits ({ 0 }) },
        { "the second output goes off",       1, false, bits ({ 0 }),    bits ({ 0 }) },
        { "the last output stays on",         0, false, bits ({ 0 }),    bits ({ 0 }) },
        { "another output joins",             5, false, bits ({ 0, 5 }), bits ({ 0 }) },
        { "input 5 becomes the only input",   4, true,  bits ({ 0, 5 }), bits ({ 4 }) },
        { "clicking the active input keeps it", 4, true, bits ({ 0, 5 }), bits ({ 4 }) },
        { "input 8 moves the single input",   7, true,  bits ({ 0, 5 }), bits ({ 7 }) },
    };

    // The steps build on each other, so they must run in order from outputs 1 and 2 and input 1.
    // For the outputs, channel 2 is refused at {0, 1}, then 1 goes off leaving {0}, 0 is refused
    // as the last one, and 5 joins to give {0, 5}.
    void runToggleSteps (Selector& selector, juce::AudioDeviceManager& manager, juce::PropertySet& settings)
    {
        ASSERT_EQ (toggleStates (selector.getOutputGrid()), bits ({ 0, 1 }));
        ASSERT_EQ (toggleStates (selector.getInputGrid()), bits ({ 0 }));

        for (const auto& step : toggleSteps)
        {
            SCOPED_TRACE (step.name);
            auto& grid = step.isInput ? selector.getInputGrid() : selector.getOutputGrid();
            // The click is posted, so the grids and the device change while the messages are
            // drained.
            grid.getToggle (step.channel)->triggerClick();
            vyxtest::drainMessages();

            // Fetched anew in each step, because the manager owns the device and may replace it
            // when the setup changes.
            auto* device = manager.getCurrentAudioDevice();
            ASSERT_NE (device, nullptr);
            EXPECT_EQ (device->getActiveOutputChannels(), step.outs) << device->getActiveOutputChannels().toString (2);
            EXPECT_EQ (device->getActiveInputChannels(), step.ins) << device->getActiveInputChannels().toString (2);
            EXPECT_EQ (toggleStates (selector.getOutputGrid()), step.outs);
            EXPECT_EQ (toggleStates (selector.getInputGrid()), step.ins);
            // One input is active at a time, so the highest set bit is that input. Its name must
            // be what the settings remember, not its number: bit 7 is stored as "In 8".
            EXPECT_EQ (Holder::loadLastInputName (manager, &settings),
                       device->getInputChannelNames()[step.ins.getHighestBit()]);
        }
    }

    TEST_F (FakeSelector, ChannelTogglesKeepTwoOutputsAtMostAndOneRememberedInput)
    {
        open (eightInSixOut());
        EXPECT_EQ (selector->getOutputGrid().getNumToggles(), 6);
        EXPECT_EQ (selector->getInputGrid().getNumToggles(), 8);
        runToggleSteps (*selector, manager, settings);
        EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("\n");

        // The remembered input belongs to this device only.
        selectId (selector->getOutputDeviceBox(), 2);
        // Box ids count from 1, so id 2 is the second name in the profile.
        ASSERT_EQ (manager.getCurrentAudioDevice()->getName(), "Fake B");
        EXPECT_EQ (selector->getInputDeviceBox().getText(), "Fake B") << "one box switches both on this type";
        // Nothing has been remembered for Fake B yet, so the test asks just that exactly one input
        // is on and leaves open which.
        EXPECT_EQ (toggleStates (selector->getInputGrid()).countNumberOfSetBits(), 1);
        selector->getInputGrid().getToggle (2)->triggerClick();
        vyxtest::drainMessages();
        EXPECT_EQ (Holder::loadLastInputName (manager, &settings), "In 3");

        // This time the change comes from the input box, and the output box has to follow it.
        selectId (selector->getInputDeviceBox(), 1);
        ASSERT_EQ (manager.getCurrentAudioDevice()->getName(), "Fake A");
        EXPECT_EQ (selector->getOutputDeviceBox().getText(), "Fake A");
        EXPECT_EQ (device().getActiveInputChannels(), bits ({ 7 })) << "coming back brings its input back";
        EXPECT_EQ (toggleStates (selector->getInputGrid()), bits ({ 7 }));
        EXPECT_EQ (Holder::loadLastInputName (manager, &settings), "In 8");

        // Going to Fake B once more shows that each device keeps its own memory: input 3 here,
        // while Fake A kept input 8.
        selectId (selector->getOutputDeviceBox(), 2);
        EXPECT_EQ (device().getActiveInputChannels(), bits ({ 2 }));
    }

    TEST_F (FakeSelector, RateAndBufferBoxesListWhatTheDeviceOffersAndChangesReachIt)
    {
        auto profile = eightInSixOut();
        // A fractional rate, as a device may report. It must appear as 44100 and still be found as
        // the current one.
        profile.sampleRate = 44100.4;
        profile.otherSampleRates = { 48000.0, 96000.0 };
        // Of these, 100 and 4096 must not be listed, which leaves 32 and 256.
        profile.bufferSizes = { 32, 100, 256, 4096 };
        profile.defaultBufferSize = 100;
        open (profile);

        // The rates keep the order in which the device gives them; they are not sorted.
        EXPECT_EQ (itemTexts (selector->getSampleRateBox()), juce::StringArray ({ "48000 Hz", "96000 Hz", "44100 Hz" }));
        // The item's id is the rate itself, rounded to whole hertz, and the buffer box likewise
        // uses the size in samples. This is why the selections below pass 256 and 96000 as ids.
        EXPECT_EQ (selector->getSampleRateBox().getSelectedId(), 44100);
        EXPECT_EQ (itemTexts (selector->getBufferSizeBox()), juce::StringArray ({ "32 samples", "256 samples" }));
        // The list is not empty here, but no item matches the current size, so the box falls back
        // to its nothing-selected text.
        EXPECT_EQ (shownText (selector->getBufferSizeBox()), "No buffer sizes") << "the current 100 is not a standard size";

        selectId (selector->getBufferSizeBox(), 256);
        EXPECT_EQ (device().getCurrentBufferSizeSamples(), 256);
        EXPECT_EQ (shownText (selector->getBufferSizeBox()), "256 samples");

        selectId (selector->getSampleRateBox(), 96000);
        EXPECT_EQ (device().getCurrentSampleRate(), 96000.0);
        EXPECT_EQ (shownText (selector->getSampleRateBox()), "96000 Hz");
        EXPECT_EQ (device().getActiveOutputChannels(), bits ({ 0, 1 })) << "a rate change keeps the channel rules";
        EXPECT_EQ (device().getActiveInputChannels(), bits ({ 0 }));
        EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("\n");
    }

    TEST_F (FakeSelector, WithoutADeviceTheBoxesSaySoAndTheRowsHide)
    {
        auto profile = eightInSixOut();
        // With no names the type offers nothing to open, so the manager ends up without a current
        // device.
        profile.deviceNames.clear();
        open (profile);

        EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
        EXPECT_EQ (shownText (selector->getOutputDeviceBox()), "No device");
        EXPECT_EQ (shownText (selector->getInputDeviceBox()), "No device");
        EXPECT_EQ (shownText (selector->getSampleRateBox()), "No sample rates");
        EXPECT_EQ (shownText (selector->getBufferSizeBox()), "No buffer sizes");

        // The boxes and the test button stay in the panel but must be disabled, as there is
        // nothing to choose or to play on.
        for (auto* c : std::initializer_list<juce::Component*> { &selector->getOutputDeviceBox(), &selector->getInputDeviceBox(),
                                                                 &selector->getSampleRateBox(), &selector->getBufferSizeBox(),
                                                                 &selector->getTestButton() })
            EXPECT_FALSE (c->isEnabled()) << c->getName();

        EXPECT_FALSE (selector->getOutputViewport().isVisible());
        EXPECT_FALSE (selector->getInputViewport().isVisible());
        // The labels of hidden rows have to vanish too, or they would stand beside empty space.
        EXPECT_FALSE (selector->getRowLabel (3).isVisible());
        EXPECT_FALSE (selector->getRowLabel (5).isVisible());
        // The selector keeps its full size without a device, so hiding rows does not resize the
        // panel around it.
        EXPECT_EQ (selector->getBounds(), juce::Rectangle<int> (0, 0, 580, 480));
    }

    TEST (ChannelGrid, TwoColumnsOfThirtyPixelRowsAndFadesAfterTheFirstState)
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        // The fades read this clock, so the test can place itself at exact points in them.
        vyxtest::FakeUiClock clock;
        SettingsLookAndFeel look;
        Selector::ChannelGridContent grid (look, false);

        // Two toggles share a row and rows are 30 apart, with no gap after the last, so the height
        // is rows x 30 - 6. Nine names need five rows, 150 - 6 = 144; four need two, 60 - 6 = 54;
        // none gives 0.
        struct Case { int names, height; };
        // The one grid is renamed over and over, shrinking to nothing and growing again. The last
        // case leaves the four toggles that the checks below use.
        for (auto c : { Case { 9, 144 }, Case { 1, 24 }, Case { 0, 0 }, Case { 4, 54 } })
        {
            juce::StringArray names;
            for (int i = 0; i < c.names; ++i)
                names.add ("Ch " + juce::String (i + 1));

            grid.setChannelNames (names);
            EXPECT_EQ (grid.getNumToggles(), c.names);
            EXPECT_EQ (grid.getBounds(), juce::Rectangle<int> (0, 0, 396, c.height)) << c.names << " channels";
        }

        // Toggles fill row by row: index 1 is the right column of the first row, and index 2
        // starts the second row on the left.
        EXPECT_EQ (grid.getToggle (1)->getBounds(), juce::Rectangle<int> (201, 0, 144, 24));
        EXPECT_EQ (grid.getToggle (2)->getBounds(), juce::Rectangle<int> (0, 30, 144, 24));

        auto& toggle = *grid.getToggle (0);
        // The first state is taken without a fade, so a freshly opened panel does not animate all
        // its channels.
        toggle.setOn (true);
        EXPECT_FLOAT_EQ (toggle.getAlpha(), 1.0f) << "the first state shows at once";
        EXPECT_FALSE (toggle.isTimerRunning());

        // From the second change on the toggle fades over 250 ms, starting at the clock's current
        // time.
        toggle.setOn (false);
        struct Mark { int ms; float alpha; };
        for (auto m : { Mark { 125, 0.5f }, Mark { 250, 0.0f } })
        {
            // Each pass moves on another 125 ms, so the marks fall at half and full length of the
            // fade. The callback is called by hand, as no message loop is running.
            clock.advance (125);
            toggle.timerCallback();
            EXPECT_NEAR (toggle.getAlpha(), m.alpha, 1.0e-4) << m.ms << " ms";
            // The alpha is published as a property as well and must stay equal to the component's
            // own value.
            EXPECT_NEAR ((double) toggle.getProperties()["vyx_channel_alpha"], m.alpha, 1.0e-4);
        }

        // A finished fade must stop its timer, or the toggle would go on waking up for nothing.
        EXPECT_FALSE (toggle.isTimerRunning());
    }

    //==============================================================================================
    juce::Displays::Display bigDisplay()
    {
        // A fixed large screen at scale 1, so the window's size and the card's place do not depend
        // on the machine running the tests.
        juce::Displays::Display d;
        d.totalArea = d.userArea = { 0, 0, 2560, 1600 };
        d.isMain = true;
        d.scale = 1.0;
        d.dpi = 96.0;
        return d;
    }

    /** The program's window on a private X server, with the panel opened from the banner. */
    struct SettingsPanel : ::testing::Test
    {
        // JUCE, the clock and the display source are held by pointer because SetUp() creates them
        // after the check for a virtual display. If it skips, they stay null and TearDown() still
        // runs over them.
        vyxtest::PrivateTempHome home;
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
        juce::PropertySet settings;
        std::unique_ptr<vyxtest::FakeUiClock> clock;
        std::unique_ptr<vyxRescale::ScopedDisplaySource> displays;
        std::unique_ptr<VyxStandaloneWindow> window;
        // Belongs to the window and is valid just as long as the window is.
        StandaloneContent* content = nullptr;

        void SetUp() override
        {
            // Comes before JUCE is initialised, so that its windows open on the virtual screen.
            // GTEST_SKIP returns from SetUp() at once, leaving the rest undone.
            if (! vyxtest::VirtualDisplay::get().isRunning())
                GTEST_SKIP() << "Xvfb is not installed: the panel tests need it (package xvfb)";

            juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
            clock = std::make_unique<vyxtest::FakeUiClock>();
            // Must be in place before the window is created, so that its layout sees the fixed
            // display from the start.
            displays = std::make_unique<vyxRescale::ScopedDisplaySource> ([] { return juce::Array<juce::Displays::Display> { bigDisplay() }; });
        }

        void makeWindow()
        {
            // One input and two outputs for the plugin, whatever the device offers.
            juce::Array<Holder::PluginInOuts> channels;
            channels.add ({ 1, 2 });
            // The holder reads the settings and opens the audio device while being constructed.
            // Tests that need a saved setup have to write it into settings before calling
            // makeWindow().
            window = std::make_unique<VyxStandaloneWindow> ("vyxQOR", juce::Colours::black,
                                                            std::make_unique<Holder> (&settings, false, juce::String(), nullptr, channels));
            content = dynamic_cast<StandaloneContent*> (window->getContentComponent());
            ASSERT_NE (content, nullptr);
            vyxtest::drainMessages();
        }

        // The window goes first, then the messages it left behind are delivered, and the display
        // source and clock they may still consult go last.
        void TearDown() override
        {
            window = nullptr;
            vyxtest::drainMessages();
            displays = nullptr;
            clock = nullptr;
        }

        Holder& holder() { return window->getPluginHolder(); }
        // Looks the panel up afresh and gives null when there is none. The panel deletes itself
        // after fading out, so tests ask here instead of trusting a stored pointer.
        StandaloneSettingsHost* host() { return dynamic_cast<StandaloneSettingsHost*> (content->settingsHost.get()); }

        // Calls the banner's own callback, the same path a press on SETTINGS takes. The ASSERT
        // leaves just this helper, so a caller would carry on after a failure.
        void openFromBanner()
        {
            ASSERT_TRUE (content->getBanner().onSettings != nullptr);
            content->getBanner().onSettings();
        }

        /** Runs the overlays' fades and the posted calls over `ms` of fake time. */
        void runOverlays (int ms)
        {
            // Time moves in whole steps of 16 ms, so the total is rounded up: 300 gives 19 steps
            // or 304 ms, while 96 gives exactly 6.
            for (int t = 0; t < ms; t += 16)
            {
                clock->advance (16);

                // The host is looked up in each step because a step may end the fade and delete
                // the panel. The timer check keeps a finished overlay from being driven further.
                if (auto* h = host(); h != nullptr && h->isTimerRunning())
                    h->timerCallback();

                if (auto* alert = content->getBrandedAlert(); alert != nullptr && alert->isTimerRunning())
                    alert->timerCallback();

                // Delivers the calls posted in this step before the next one, so fades and
                // messages interleave as they would in the program.
                vyxtest::drainMessages (1);
            }

            vyxtest::drainMessages();
        }

        void saveSnapshot (const juce::String& name)
        {
            // Lets a panel that has just been opened finish its fade-in, so the picture shows it
            // fully opaque.
            runOverlays (300);
            const auto folder = vyxtest::snapshotFolder ("audio-settings", "VYX_SNAPSHOT_DIR");
            folder.createDirectory();

            for (auto scale : { 1, 2 })
            {
                const auto image = content->createComponentSnapshot (content->getLocalBounds(), true, (float) scale);
                juce::FileOutputStream out (folder.getChildFile (name + (scale == 2 ? "-200" : "") + ".png"));
                // A FileOutputStream on an existing file starts at its end. Going back to 0 and
                // truncating replaces an earlier picture instead of appending to it.
                out.setPosition (0);
                out.truncate();
                ASSERT_TRUE (out.openedOk());
                juce::PNGImageFormat().writeImageToStream (image, out);
            }
        }
    };

    TEST_F (SettingsPanel, OpensFromTheBannerClosesByEscapeOrOutsideClickAndComesBackDuringTheFade)
    {
        makeWindow();
        openFromBanner();
        // Kept to check that later presses return this very panel. It must not be used once the
        // panel has been deleted near the end of the test.
        auto* first = host();
        ASSERT_NE (first, nullptr);
        EXPECT_EQ (first->getParentComponent(), &content->getScaledChrome());
        EXPECT_EQ (first->getBounds(), content->getScaledChrome().getLocalBounds());
        runOverlays (300);
        EXPECT_FLOAT_EQ (first->getAlpha(), 1.0f);

        auto& card = *first->getCard();
        const auto chrome = content->getScaledChrome().getLocalBounds();
        // The card is centred inside a margin of 16. In a chrome of 1000 x 900 this gives x = 16 +
        // (968 - 644) / 2 = 178 and y = 16 + (868 - 608) / 2 = 146.
        EXPECT_EQ (card.getBounds(), juce::Rectangle<int> (16 + (chrome.getWidth() - 32 - 644) / 2,
                                                           16 + (chrome.getHeight() - 32 - 608) / 2, 644, 608));
        // The viewport leaves 16 at either side of the 644-wide card. It ends at y 544, 8 above
        // the buttons, and the close button's right edge at 628 keeps the same 16.
        EXPECT_EQ (card.getViewport().getBounds(), juce::Rectangle<int> (16, 48, 612, 496));
        EXPECT_EQ (card.getCloseButton().getBounds(), juce::Rectangle<int> (518, 552, 110, 32));

        openFromBanner();
        EXPECT_EQ (host(), first) << "a second press keeps the open panel";

        // Escape starts the fade-out; pressing SETTINGS during it brings the same panel back.
        EXPECT_TRUE (first->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        // An unhandled key must be reported as such, so that it can travel on to other components.
        EXPECT_FALSE (first->keyPressed (juce::KeyPress ('a')));
        // 96 ms stops partway through the fade-out, when the panel is still there but already
        // partly transparent.
        runOverlays (96);
        EXPECT_TRUE (first->isDismissing());
        const auto faded = first->getAlpha();
        EXPECT_LT (faded, 1.0f);
        openFromBanner();
        EXPECT_FALSE (first->isDismissing());
        // Long enough for a complete fade-out, so a deletion still pending from the cancelled one
        // would show here.
        runOverlays (400);
        EXPECT_EQ (host(), first) << "not deleted after the cancelled fade-out";
        EXPECT_FLOAT_EQ (first->getAlpha(), 1.0f);

        // A press beside the card released over it does nothing; a release beside it closes.
        const auto inside = card.getBounds().getCentre().toFloat();
        // A point inside the 16 pixel margin, on the panel but beside the card.
        const auto outside = juce::Point<float> (4.0f, 4.0f);
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        // The press position is the same outside point in each event and just the release position
        // varies, which shows that the release decides.
        const auto event = [&] (juce::Point<float> p)
        {
            return juce::MouseEvent (source, p, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                     first, first, juce::Time::getCurrentTime(), outside, juce::Time::getCurrentTime(), 1, false);
        };
        first->mouseUp (event (inside));
        EXPECT_FALSE (first->isDismissing());
        first->mouseUp (event (outside));
        EXPECT_TRUE (first->isDismissing());
        // first dangles from here on, so the result is read through host().
        runOverlays (400);
        EXPECT_EQ (host(), nullptr) << "deleted once faded out";

        // CLOSE on a fresh panel closes it too.
        openFromBanner();
        ASSERT_NE (host(), nullptr);
        EXPECT_NE (host()->getCard()->getSelector().getOutputGrid().getNumToggles(), -1);
        host()->getCard()->getCloseButton().triggerClick();
        vyxtest::drainMessages();
        runOverlays (400);
        EXPECT_EQ (host(), nullptr);
    }

    TEST_F (SettingsPanel, DeviceErrorsComeAsAnAlertAboveTheOpenPanel)
    {
        makeWindow();
        auto profile = eightInSixOut();
        // The scripted device will refuse to open at this rate, which gives the test a predictable
        // device error.
        profile.refusedSampleRate = 96000.0;
        // Swapped in before the panel is opened, so the selector is built on the scripted device.
        ASSERT_NE (vyxtest::useFakeDevice (holder().deviceManager, profile), nullptr);

        openFromBanner();
        runOverlays (300);
        auto* card = host()->getCard();
        // The failure happens inside this call; the alert then appears while the overlays run.
        selectId (card->getSelector().getSampleRateBox(), 96000);
        runOverlays (300);

        auto* alert = content->getBrandedAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getTitle(), "Audio device unavailable");
        EXPECT_TRUE (alert->getMessageLabel().getText().contains ("96000")) << alert->getMessageLabel().getText();
        // JUCE paints children in list order, so the higher index is in front.
        auto& children = content->getScaledChrome().getChildren();
        EXPECT_GT (children.indexOf (alert), children.indexOf (host())) << "the alert stays above the panel";
        EXPECT_NE (host(), nullptr) << "the panel stays open";
        auto* device = holder().deviceManager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr) << "the setup that worked is opened again";
        EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
        // The box has to fall back together with the device, or it would show a rate that is not
        // running.
        EXPECT_EQ (card->getSelector().getSampleRateBox().getSelectedId(), 48000);
        // Gives a second alert for the same error time to turn up.
        runOverlays (300);
        EXPECT_EQ (content->getBrandedAlert(), alert) << "one error, one alert";

        // Opening the panel again keeps the alert on top.
        openFromBanner();
        EXPECT_GT (children.indexOf (alert), children.indexOf (host()));
    }

    TEST_F (SettingsPanel, MuteFollowsTheBannerAndSmallWindowsShrinkTheCard)
    {
        makeWindow();
        openFromBanner();
        runOverlays (300);
        auto* card = host()->getCard();
        auto* mute = card->getMuteButton();
        ASSERT_NE (mute, nullptr);
        EXPECT_EQ (mute->getBounds(), juce::Rectangle<int> (16, 552, 110, 32));

        // The holder starts muted, so the first click is expected to unmute. The button's text and
        // the shared value must change together each time.
        for (bool muted : { false, true, false })
        {
            mute->triggerClick();
            vyxtest::drainMessages();
            EXPECT_EQ ((bool) holder().shouldMuteInput.getValue(), muted);
            EXPECT_EQ (mute->getButtonText(), muted ? "MUTED" : "LIVE");
        }

        // A juce::Value tells its listeners through a posted message, so the button's text is not
        // checked until the queue has been drained.
        holder().shouldMuteInput = true;
        vyxtest::drainMessages();
        EXPECT_EQ (mute->getButtonText(), "MUTED") << "a change elsewhere (the banner) shows here";

        // Above the minimum, the card takes what the 16 margin leaves, up to 644 x 608: 500 x 400
        // gives 468 x 368. At 40 x 40 just 8 would be left, so the card holds a minimum of 20 x
        // 20, centred at (10, 10).
        struct Case { int w, h; juce::Rectangle<int> card; };
        for (auto c : { Case { 500, 400, { 16, 16, 468, 368 } }, Case { 40, 40, { 10, 10, 20, 20 } },
                        Case { 1000, 900, { 178, 146, 644, 608 } } })
        {
            host()->setSize (c.w, c.h);
            EXPECT_EQ (card->getBounds(), c.card) << c.w << " x " << c.h;
        }

        host()->setSize (500, 400);
        // The small card must let the user scroll to the rows that no longer fit.
        EXPECT_TRUE (card->getViewport().canScrollVertically());
        host()->setBounds (content->getScaledChrome().getLocalBounds());
    }

    TEST_F (SettingsPanel, WithoutAFeedbackPathThereIsNoMuteButton)
    {
        makeWindow();
        // Set before the panel is opened, since the card settles whether it has a mute button when
        // it is made.
        holder().processorHasPotentialFeedbackLoop = false;
        openFromBanner();
        auto* card = host()->getCard();
        EXPECT_EQ (card->getMuteButton(), nullptr);
        EXPECT_EQ (card->getCloseButton().getBounds(), juce::Rectangle<int> (518, 552, 110, 32));
    }

    TEST_F (SettingsPanel, SnapshotOnAScriptedAlsaLikeDevice)
    {
        makeWindow();
        auto profile = eightInSixOut();
        profile.typeName = "ALSA (scripted)";
        // Long names like those ALSA reports show in the picture how the boxes cope with them.
        profile.deviceNames = { "USB Audio Interface, USB Audio; Direct hardware device", "HDA Intel PCH, ALC892 Analog" };
        profile.numInputs = 10;
        ASSERT_NE (vyxtest::useFakeDevice (holder().deviceManager, profile), nullptr);
        openFromBanner();
        saveSnapshot ("panel-alsa");
        EXPECT_EQ (host()->getCard()->getSelector().getInputGrid().getNumToggles(), 10) << "ten inputs scroll";
    }

    //==============================================================================================
    struct JackSettings : SettingsPanel
    {
        // The server is declared before the client, so the client is destroyed first and does not
        // outlive the server it is connected to.
        vyxtest::JackServer server;
        vyxtest::JackSignalClient source;

        void SetUp() override
        {
            SettingsPanel::SetUp();

            // A skip in the base SetUp() returns just from that function, so it has to be checked
            // here before a server is started for nothing.
            if (IsSkipped())
                return;

            if (! vyxtest::JackServer::isInstalled())
                GTEST_SKIP() << "jackd is not installed (package jackd2)";

            // The same 8 inputs and 6 outputs as the scripted device, which lets runToggleSteps()
            // run unchanged against JACK.
            ASSERT_TRUE (server.start (8, 6)) << server.getLog();
            ASSERT_TRUE (source.open()) << "JACK status " << source.lastStatus << "\n" << server.getLog();
        }

        void TearDown() override
        {
            // The window closes its own JACK connection first, while the client and the server are
            // still there.
            SettingsPanel::TearDown();
            source.close();
        }
    };

    TEST_F (JackSettings, ServerPortsAreTheChannelsAndTheServerSetsRateAndBufferSize)
    {
        // Written before the window exists, because the holder opens the saved device while it is
        // constructed.
        settings.setValue ("audioSetup", vyxtest::jackAudioSetupXml ("system", "system"));
        makeWindow();
        // Stops the test if the holder fell back to another device type, as the checks below would
        // then say nothing about JACK.
        ASSERT_EQ (holder().deviceManager.getCurrentAudioDeviceType(), "JACK");
        openFromBanner();
        auto& selector = host()->getCard()->getSelector();

        EXPECT_EQ (selector.getOutputGrid().getNumToggles(), 6);
        EXPECT_EQ (selector.getInputGrid().getNumToggles(), 8);
        // The rate cannot be chosen from here, so the box has the server's rate as its single
        // item. The id remains the plain number even though the text is longer.
        EXPECT_EQ (itemTexts (selector.getSampleRateBox()), juce::StringArray ({ "48000 Hz, set by the JACK server" }));
        EXPECT_EQ (selector.getSampleRateBox().getSelectedId(), 48000);
        EXPECT_EQ (itemTexts (selector.getBufferSizeBox()), juce::StringArray ({ "256 samples, set by the JACK server" }));
        EXPECT_EQ (selector.getBufferSizeBox().getSelectedId(), 256);
        // Asks for "system" among the items and not for the exact list, as other JACK clients,
        // such as this test's own, may appear too.
        EXPECT_TRUE (itemTexts (selector.getOutputDeviceBox()).contains ("system"));
        EXPECT_EQ (selector.getOutputDeviceBox().getText(), "system");
        EXPECT_EQ (selector.getInputDeviceBox().getText(), "system");

        // Taken before the toggle steps, so the picture shows the starting selection.
        saveSnapshot ("panel-jack");
        runToggleSteps (selector, holder().deviceManager, settings);
    }

    TEST_F (JackSettings, TheTestToneReachesTheServer)
    {
        // The output goes to the test's own JACK client, which can then measure what the program
        // plays.
        settings.setValue ("audioSetup", vyxtest::jackAudioSetupXml (vyxtest::JackSignalClient::clientName, "system"));
        makeWindow();
        openFromBanner();
        auto& selector = host()->getCard()->getSelector();
        ASSERT_EQ (selector.getOutputDeviceBox().getText(), vyxtest::JackSignalClient::clientName);
        // Connecting the ports can take a moment. Measuring earlier would find silence whether or
        // not the path works.
        ASSERT_TRUE (vyxtest::pollUntil ([&] { return source.isPortConnected ("vyxQOR:out_1"); }));

        source.resetMeasurement();
        // 4800 frames are 0.1 s at the server's 48 kHz. The message loop runs meanwhile, so the
        // program goes on working as usual.
        ASSERT_TRUE (vyxtest::runMessageLoopUntil ([&] { return source.framesReceived() >= 4800; }));
        EXPECT_LT (source.receivedRms(), 1.0e-3) << "silence before the tone";

        // The click is delivered once the message loop runs below, so the measurement restarted
        // after it still begins with a little silence.
        selector.getTestButton().triggerClick();
        source.resetMeasurement();
        ASSERT_TRUE (vyxtest::runMessageLoopUntil ([&] { return source.framesReceived() >= 24000; }));
        // A full sine of amplitude 0.5 has an RMS of about 0.35. The limit of 0.1 leaves room for
        // the silent start within the half second, 24000 frames, and is still far above the
        // silence measured before.
        EXPECT_GT (source.receivedRms(), 0.1) << "the 440 Hz tone at 0.5";
    }
}
