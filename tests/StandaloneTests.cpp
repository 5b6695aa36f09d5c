// CTest: threaded jack-and-x
#include "processor/PluginProcessor.h"
#include "standalone/Recorder.h"
#include "standalone/SettingsFileGuard.h"
#include "state/PresetsFolder.h"
#include "standalone/VyxStandaloneApplication.h"
#include "standalone/VyxStandalonePluginHolder.h"
#include "standalone/VyxStandaloneWindow.h"
#include "standalone/ui/BrandedAlert.h"
#include "standalone/ui/StandaloneContent.h"
#include "support/JackTestSupport.h"
#include "support/StandaloneTestSupport.h"
#include "support/StateTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
    using Holder = juce::vyxqor_standalone::VyxStandalonePluginHolder;
    using Window = juce::vyxqor_standalone::VyxStandaloneWindow;
    using App = juce::vyxqor_standalone::VyxStandaloneApplication;

    using vyxtest::oneInTwoOuts;

    // The setup handed to the device manager as its preferred one, for a start with nothing saved.
    // `useDefaultInputChannels` has to be off, or JUCE would choose the input channels itself and
    // ignore the single bit set here.
    juce::AudioDeviceManager::AudioDeviceSetup programSetup()
    {
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.bufferSize = 128;
        setup.useDefaultInputChannels = false;
        setup.inputChannels.setBit (0);
        return setup;
    }

    using vyxtest::bits;

    // Spells the path out instead of asking `makeSettingsOptions()`, so a test can compare the
    // two. It holds only while `XDG_CONFIG_HOME` is unset, which is why the config folder test
    // clears that variable at its end.
    juce::File settingsFileIn (const juce::File& home)
    {
        return home.getChildFile (".config/vyxQOR/vyxQOR.settings");
    }

    /** A PropertiesFile on the program's settings file, as the program opens it. */
    std::unique_ptr<juce::PropertiesFile> openSettings()
    {
        // The file is read once, on construction. Call this again after the program has written,
        // since an object made earlier keeps the old values.
        return std::make_unique<juce::PropertiesFile> (App::makeSettingsOptions());
    }

    /** The "safeMode" value a saved "filterState" brings back, read through a fresh processor. */
    float safeModeInState (const juce::String& filterState)
    {
        juce::MemoryBlock block;

        // Parameter values lie between 0 and 1, so -1 marks text that could not be decoded or held
        // nothing. Callers rely on it: a check for 0 or for "at least 0" also proves that the
        // state was readable.
        if (! block.fromBase64Encoding (filterState) || block.getSize() == 0)
            return -1.0f;

        // JUCE counts nested initialisers, so this helper works both in tests that already hold
        // one and in those that only start the program as a child process.
        const juce::ScopedJuceInitialiser_GUI juceInit;
        VyxQorAmpAudioProcessor processor;
        processor.setStateInformation (block.getData(), (int) block.getSize());
        return processor.apvts.getParameter ("safeMode")->getValue();
    }

    // The counterpart of `safeModeInState`: it sets the parameter on a fresh processor and encodes
    // its state as base64 text, ready to be stored as "filterState". Passing true here reads back
    // there as 1.0.
    juce::String stateWithSafeMode (bool on)
    {
        const juce::ScopedJuceInitialiser_GUI juceInit;
        VyxQorAmpAudioProcessor processor;
        processor.apvts.getParameter ("safeMode")->setValueNotifyingHost (on ? 1.0f : 0.0f);
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block.toBase64Encoding();
    }

    //==============================================================================================
    // Device preferences, against a scripted device type.

    struct DeviceRuleCase
    {
        const char* name;
        // What the scripted device has to offer. In the rows below, `deviceWith (8, 2, standard,
        // 512)` stands for eight inputs, two outputs, the buffer sizes on offer and the size the
        // device currently has.
        vyxtest::FakeDeviceProfile profile;
        bool saved;                        // a saved device state, else the program's first-start setup
        // Used only when `saved` is true, like the two channel sets after it. First-start rows
        // leave them at zero and empty.
        int savedBufferSize;
        juce::BigInteger savedInputs, savedOutputs;
        // Input names count from 1 while channel bits count from 0, so "In 6" belongs to bit 5. An
        // empty string means that nothing is stored before the rules run.
        juce::String remembered;           // input name stored for this device beforehand
        int expectedBufferSize;
        juce::BigInteger expectedInputs, expectedOutputs;
        juce::String expectedRemembered;
    };

    using vyxtest::deviceWith;

    // Every row takes a fresh manager through the same steps: open the fake device, store a
    // remembered input if there is one, apply the rules, then compare the open device with the
    // expected columns.
    TEST (StandaloneDeviceRules, BufferSizeOutputsAndTheRememberedInput)
    {
        const juce::Array<int> standard { 64, 128, 256, 512 };
        // The rows pin which source wins. With inputs 3 and 4 saved, the choice is ambiguous and
        // the remembered "In 6" gives bit 5, or bit 0 if nothing is remembered. With only bit 5
        // saved, that input stays even though "In 2" was remembered, and "In 6" replaces the
        // memory.
        const DeviceRuleCase cases[] = {
            { "first start: 128, input 0, two outputs", deviceWith (2, 4, standard, 512),
              false, 0, {}, {}, {}, 128, bits ({ 0 }), bits ({ 0, 1 }), "In 1" },
            { "two saved inputs: the remembered one", deviceWith (8, 2, standard, 512),
              true, 256, bits ({ 3, 4 }), bits ({ 0, 1 }), "In 6", 256, bits ({ 5 }), bits ({ 0, 1 }), "In 6" },
            { "two saved inputs, none remembered: channel 0", deviceWith (8, 2, standard, 512),
              true, 256, bits ({ 3, 4 }), bits ({ 0, 1 }), "", 256, bits ({ 0 }), bits ({ 0, 1 }), "In 1" },
            { "one valid active input stays and is remembered", deviceWith (8, 2, standard, 512),
              true, 256, bits ({ 5 }), bits ({ 0, 1 }), "In 2", 256, bits ({ 5 }), bits ({ 0, 1 }), "In 6" },
            { "current 100 and saved 2048 not offered: 128", deviceWith (1, 2, { 32, 64, 128, 256, 512, 1024 }, 100),
              true, 2048, bits ({ 0 }), bits ({ 0, 1 }), "", 128, bits ({ 0 }), bits ({ 0, 1 }), "In 1" },
            { "only 256 and 512 offered: 256", deviceWith (1, 2, { 256, 512 }, 300),
              true, 2048, bits ({ 0 }), bits ({ 0, 1 }), "", 256, bits ({ 0 }), bits ({ 0, 1 }), "In 1" },
            { "no standard size offered: the current one stays", deviceWith (1, 2, { 100, 300 }, 300),
              true, 2048, bits ({ 0 }), bits ({ 0, 1 }), "", 300, bits ({ 0 }), bits ({ 0, 1 }), "In 1" },
            { "outputs 2, 3 and 4 of six: 2 and 3", deviceWith (1, 6, standard, 512),
              true, 128, bits ({ 0 }), bits ({ 2, 3, 4 }), "", 128, bits ({ 0 }), bits ({ 2, 3 }), "In 1" },
            { "no output enabled of six: 0 and 1", deviceWith (1, 6, standard, 512),
              true, 128, bits ({ 0 }), bits ({}), "", 128, bits ({ 0 }), bits ({ 0, 1 }), "In 1" },
            { "a device without outputs", deviceWith (2, 0, standard, 512),
              true, 128, bits ({ 1 }), bits ({}), "", 128, bits ({ 1 }), bits ({}), "In 2" },
            { "a valid single output stays", deviceWith (1, 2, standard, 512),
              true, 128, bits ({ 0 }), bits ({ 1 }), "", 128, bits ({ 0 }), bits ({ 1 }), "In 1" },
        };

        juce::ScopedJuceInitialiser_GUI juceInit;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            // Settings and manager are made anew for each row, so an input remembered in one case
            // cannot decide the next.
            juce::PropertySet settings;
            juce::AudioDeviceManager manager;
            // Added before `initialise`, because JUCE creates the platform's own device types only
            // when the list is still empty. With the fake type in place, no real sound card can
            // take part.
            manager.addAudioDeviceType (std::make_unique<vyxtest::FakeAudioIODeviceType> (c.profile));

            std::unique_ptr<juce::XmlElement> saved;

            if (c.saved)
            {
                // The same form the device manager writes for its own state. Channel sets are
                // binary text with the highest channel first, so inputs 3 and 4 become "11000".
                saved = std::make_unique<juce::XmlElement> ("DEVICESETUP");
                saved->setAttribute ("deviceType", c.profile.typeName);
                saved->setAttribute ("audioOutputDeviceName", c.profile.deviceNames[0]);
                saved->setAttribute ("audioInputDeviceName", c.profile.deviceNames[0]);
                saved->setAttribute ("audioDeviceBufferSize", c.savedBufferSize);
                saved->setAttribute ("audioDeviceInChans", c.savedInputs.toString (2));
                saved->setAttribute ("audioDeviceOutChans", c.savedOutputs.toString (2));
            }

            const auto preferred = programSetup();
            // With no saved XML the preferred setup decides what is opened. With saved XML that
            // takes precedence, and the rules are applied to whatever came up.
            manager.initialise (1, 2, saved.get(), true, {}, &preferred);

            // Has to come after `initialise`, since the key for the name depends on the manager's
            // current device type and device, and before `applyDeviceSetup`, which reads the name.
            if (c.remembered.isNotEmpty())
                Holder::saveLastInputName (manager, &settings, c.remembered);

            EXPECT_EQ (Holder::applyDeviceSetup (manager, &settings, 2), juce::String());

            // Fetched only after the rules have run, because changing the setup can close one
            // device and open another. A pointer taken earlier might no longer be valid.
            auto* device = manager.getCurrentAudioDevice();
            ASSERT_NE (device, nullptr);
            EXPECT_EQ (device->getCurrentBufferSizeSamples(), c.expectedBufferSize);
            EXPECT_EQ (device->getActiveInputChannels(), c.expectedInputs) << device->getActiveInputChannels().toString (2);
            EXPECT_EQ (device->getActiveOutputChannels(), c.expectedOutputs) << device->getActiveOutputChannels().toString (2);
            EXPECT_EQ (Holder::loadLastInputName (manager, &settings), c.expectedRemembered);
        }
    }

    TEST (StandaloneDeviceRules, RememberedInputsAreKeptPerDeviceTypeAndDevice)
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        juce::PropertySet settings;
        juce::AudioDeviceManager manager;

        vyxtest::FakeDeviceProfile profile;
        profile.typeName = "A";
        // Two devices under one type, so that switching from B to C changes only the device part
        // of the key.
        profile.deviceNames = { "B", "C" };
        manager.addAudioDeviceType (std::make_unique<vyxtest::FakeAudioIODeviceType> (profile));
        const auto preferred = programSetup();
        manager.initialise (1, 2, nullptr, true, {}, &preferred);

        // The literal pins the key's exact form. Names are looked up in the settings by this key,
        // so a change to how it is built would leave the inputs remembered earlier unfound.
        EXPECT_EQ (Holder::makeLastInputKey (manager, &settings), "vyxqorStandaloneLastInput_a4f47");
        EXPECT_EQ (Holder::makeLastInputKey (manager, nullptr), juce::String());
        Holder::saveLastInputName (manager, &settings, "In 2");

        // Starts from the current setup and changes only the names, input and output together, so
        // that the buffer size and channels stay as they were.
        auto setup = manager.getAudioDeviceSetup();
        setup.inputDeviceName = setup.outputDeviceName = "C";
        ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());

        // Three sides of the same rule: C gets another key, nothing is found under it, and the
        // name stored for B is still there for when that device returns.
        EXPECT_NE (Holder::makeLastInputKey (manager, &settings), "vyxqorStandaloneLastInput_a4f47");
        EXPECT_EQ (Holder::loadLastInputName (manager, &settings), juce::String()) << "device C has its own memory";
        EXPECT_EQ (settings.getValue ("vyxqorStandaloneLastInput_a4f47"), "In 2");
    }

    //==============================================================================================
    TEST (StandaloneConfigFolder, SettingsAndPresetsFollowXdgConfigHomeWhenItIsAnAbsolutePath)
    {
        vyxtest::PrivateTempHome home;
        // Must outlive the table below, whose "absolute" row keeps a raw pointer into this path's
        // text.
        const auto xdg = home.getHome().getChildFile ("elsewhere").getChildFile ("config");
        const auto standard = home.getHome().getChildFile (".config");

        struct Case { const char* name; const char* value; juce::File expected; };
        // A null value stands for an unset variable and "" for one that is set but empty. They
        // take different branches in the loop yet must both lead to the standard folder.
        const Case cases[] = {
            { "unset", nullptr, standard },
            { "absolute", xdg.getFullPathName().toRawUTF8(), xdg },
            { "relative (invalid)", "relative/config", standard },
            { "empty", "", standard },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);

            if (c.value != nullptr)
                ::setenv ("XDG_CONFIG_HOME", c.value, 1);
            else
                ::unsetenv ("XDG_CONFIG_HOME");

            // Both locations are checked because they sit in different subfolders of the same
            // base: the settings directly in "vyxQOR", the presets below "Vyxalor/vyxQOR". One of
            // them ignoring the variable would split the user's data.
            EXPECT_EQ (App::makeSettingsOptions().getDefaultFile(), c.expected.getChildFile ("vyxQOR").getChildFile ("vyxQOR.settings"));
            EXPECT_EQ (vyxstate::getPresetsRoot(), c.expected.getChildFile ("Vyxalor").getChildFile ("vyxQOR").getChildFile ("Presets"));
        }

        ::unsetenv ("XDG_CONFIG_HOME");
    }

    TEST (StandaloneHolder, SavesAndRestoresDeviceStateMuteAndPluginState)
    {
        vyxtest::PrivateTempHome home;
        juce::ScopedJuceInitialiser_GUI juceInit;
        juce::PropertySet settings;

        {
            // Lives in its own block so that it is destroyed before the settings are inspected.
            // The `PropertySet` outlives it and plays the part of the settings file between two
            // starts.
            Holder holder (&settings, false, {}, nullptr, oneInTwoOuts());
            EXPECT_TRUE (holder.inputMuted.load()) << "muted at first start";
            EXPECT_EQ (holder.processor->wrapperType, juce::AudioProcessor::wrapperType_Standalone);

            vyxtest::useFakeDevice (holder.deviceManager, {});
            Holder::applyDeviceSetup (holder.deviceManager, &settings, 2);
            holder.shouldMuteInput = false;
            juce::vyxqor_standalone::setSafeModeParameter (holder.processor.get(), true);
            holder.savePluginState();
        }

        // The stored device state must be the bare element on a single line, without an XML header
        // or line breaks.
        const auto audioSetup = settings.getValue ("audioSetup");
        EXPECT_TRUE (audioSetup.startsWith ("<DEVICESETUP ")) << audioSetup;
        EXPECT_FALSE (audioSetup.containsAnyOf ("\r\n"));
        EXPECT_TRUE (audioSetup.contains ("deviceType=\"Fake\""));
        EXPECT_EQ (settings.getValue ("shouldMuteInput"), "0");
        // JUCE's text form of a memory block is its size, a dot and the data, so the pattern tells
        // an encoded block from an empty value.
        EXPECT_TRUE (settings.getValue ("filterState").matchesWildcard ("*.*", false));

        Holder restored (&settings, false, {}, nullptr, oneInTwoOuts());
        // The restored mute setting reaches `inputMuted` through the message loop, so the loop has
        // to run before the flag is checked. The check after it catches a wait that simply ran
        // out.
        vyxtest::runMessageLoopUntil ([&] { return ! restored.inputMuted.load(); });
        EXPECT_FALSE (restored.inputMuted.load());
        EXPECT_EQ (juce::vyxqor_standalone::findSafeModeParameter (restored.processor.get())->getValue(), 1.0f);
    }

    TEST (StandaloneHolder, ARefusedSessionIsToldOnceAndItsTextKeptBesideTheSettingsFile)
    {
        vyxtest::PrivateTempHome home;
        juce::ScopedJuceInitialiser_GUI juceInit;
        // The refused text is set aside next to the settings file, so this is the folder that is
        // cleared before each case and searched afterwards.
        const auto folder = settingsFileIn (home.getHome()).getParentDirectory();

        const auto blockText = [] (const juce::String& xml)
        {
            return vyxtest::stateBlockOfText (xml).toBase64Encoding();
        };

        struct Case { const char* what; juce::String filterState; bool refused; };
        // The refused rows fail in different ways: XML that refers to itself, text that does not
        // decode into a block, and well-formed XML with the wrong root. An empty value is no
        // refusal, since a first start has no state at all.
        const std::vector<Case> cases {
            { "a recursive entity", blockText ("<!DOCTYPE VyxQorAmpParameters [<!ENTITY a \"x&a;\">]><VyxQorAmpParameters>&a;</VyxQorAmpParameters>"), true },
            { "a size the text cannot hold", "-1.A", true },
            { "another root", blockText ("<Other/>"), true },
            { "a saved state", stateWithSafeMode (true), false },
            { "none", {}, false },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // Without this, the file set aside for one row would still be there for the next and
            // the count below would be wrong.
            folder.deleteRecursively();

            {
                // The block closes this object before another one opens the same file, so the
                // holder starts from what is on disk.
                auto settings = openSettings();
                settings->setValue ("filterState", c.filterState);
                ASSERT_TRUE (settings->save());
            }

            auto settings = openSettings();
            Holder holder (settings.get(), false, {}, nullptr, oneInTwoOuts());
            const auto aside = folder.findChildFiles (juce::File::findFiles, false, "vyxQOR.settings.unreadable-state-*");

            EXPECT_EQ (holder.refusedStateMessage.isNotEmpty(), c.refused) << holder.refusedStateMessage;
            // Stops the test on a wrong count, since the lines below open the first file found.
            ASSERT_EQ (aside.size(), c.refused ? 1 : 0);

            if (c.refused)
            {
                // The text is kept exactly as it was stored, not decoded or repaired, and the
                // message names the full path so the user can find it.
                EXPECT_EQ (aside[0].loadFileAsString(), c.filterState);
                EXPECT_TRUE (holder.refusedStateMessage.contains (aside[0].getFullPathName())) << holder.refusedStateMessage;
            }
        }
    }

    TEST (StandaloneHolder, ADeviceWithNoOutputOpenPlaysNothingAndKeepsTheInputForTheDiTake)
    {
        vyxtest::PrivateTempHome home;
        juce::ScopedJuceInitialiser_GUI juceInit;
        juce::PropertySet settings;
        Holder holder (&settings, false, {}, nullptr, oneInTwoOuts());

        // The processor takes no layout without an output, so it stays set up for two.
        auto* device = vyxtest::useFakeDevice (holder.deviceManager, deviceWith (1, 0, { 128 }, 128));
        ASSERT_NE (device, nullptr);
        ASSERT_EQ (Holder::applyDeviceSetup (holder.deviceManager, &settings, 2), juce::String());
        // Confirms that the scripted device really runs with one input and no output. Otherwise
        // the blocks below would test the ordinary case.
        ASSERT_EQ (device->numActiveInputs(), 1);
        ASSERT_EQ (device->numActiveOutputs(), 0);
        holder.shouldMuteInput = false;
        vyxtest::runMessageLoopUntil ([&] { return ! holder.inputMuted.load(); });

        // Matches the open device: one input channel, no output channels at all and 128 frames.
        // The single non-zero sample makes the input something other than silence.
        juce::AudioBuffer<float> inputs (1, 128), outputs (0, 128);
        inputs.clear();
        inputs.setSample (0, 3, 0.5f);

        for (int block = 0; block < 4; ++block)
            device->process (inputs, outputs);   // crashed: the processor wrote a second channel

        // There is no output to measure, so the check is that four blocks ran to the end and the
        // holder still reports a running device.
        EXPECT_TRUE (holder.isDeviceRunning());
    }

    TEST (StandaloneHolder, SavedOutputsADeviceDoesNotHaveFallBackToItsFirstOnes)
    {
        vyxtest::PrivateTempHome home;
        juce::ScopedJuceInitialiser_GUI juceInit;
        juce::PropertySet settings;
        Holder holder (&settings, false, {}, nullptr, oneInTwoOuts());
        holder.deviceManager.addAudioDeviceType (std::make_unique<vyxtest::FakeAudioIODeviceType> (deviceWith (1, 2, { 128 }, 128)));

        struct Case { const char* saved; juce::BigInteger expected; };
        // The masks read from right to left. "110" asks for outputs 1 and 2 of a device that has
        // only 0 and 1, so it falls back to the first pair. "10" asks for output 1 alone, which
        // exists, and is kept.
        const Case cases[] = { { "110", bits ({ 0, 1 }) }, { "100", bits ({ 0, 1 }) }, { "10", bits ({ 1 }) }, { "11", bits ({ 0, 1 }) } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.saved);
            juce::XmlElement saved ("DEVICESETUP");
            saved.setAttribute ("deviceType", "Fake");
            saved.setAttribute ("audioOutputDeviceName", "Fake Device");
            saved.setAttribute ("audioInputDeviceName", "Fake Device");
            saved.setAttribute ("audioDeviceInChans", "1");
            saved.setAttribute ("audioDeviceOutChans", c.saved);

            // Goes through the same two steps for each row on one holder, opening the saved device
            // and then applying the rules, so each row also has to overcome the channels left by
            // the one before.
            EXPECT_EQ (holder.openSavedDevice (&saved), juce::String());
            EXPECT_EQ (Holder::applyDeviceSetup (holder.deviceManager, &settings, 2), juce::String());
            auto* device = holder.deviceManager.getCurrentAudioDevice();
            ASSERT_NE (device, nullptr);
            EXPECT_EQ (device->getActiveOutputChannels(), c.expected) << device->getActiveOutputChannels().toString (2);
            // The device's state text is checked as well as the open device. A mask still reading
            // "110" there would ask for the output the device lacks again when it is next
            // restored.
            EXPECT_EQ (holder.deviceManager.createStateXml()->getStringAttribute ("audioDeviceOutChans"), c.expected.toString (2));
        }
    }

    TEST (StandaloneHolder, AFirstStartPrefersARunningJackServer)
    {
        if (! vyxtest::JackServer::isInstalled())
            GTEST_SKIP() << "jackd is not installed (package jackd2)";

        vyxtest::PrivateTempHome home;
        juce::ScopedJuceInitialiser_GUI juceInit;
        vyxtest::JackServer server;
        // The server has to be up before the holder is built, because the empty settings make this
        // a first start and the device type is chosen from what is available.
        ASSERT_TRUE (server.start()) << server.getLog();

        juce::PropertySet settings;
        Holder holder (&settings, false, {}, nullptr, oneInTwoOuts());
        Holder::applyDeviceSetup (holder.deviceManager, &settings, 2);

        // A busy server can refuse the first clients: the program then waits for it.
        EXPECT_TRUE (vyxtest::watchUntil (holder, [&]
        {
            return holder.isDeviceRunning() && holder.deviceManager.getCurrentAudioDeviceType() == "JACK";
        }));
        // Repeats part of the wait's condition so that a failure prints the device type that was
        // chosen instead.
        EXPECT_EQ (holder.deviceManager.getCurrentAudioDeviceType(), "JACK");
        ASSERT_NE (holder.deviceManager.getCurrentAudioDevice(), nullptr);
        // JACK clients take their rate from the server, so a match confirms that the device
        // belongs to the server started here.
        EXPECT_EQ (holder.deviceManager.getCurrentAudioDevice()->getCurrentSampleRate(), (double) vyxtest::JackServer::sampleRate);
    }

    //==============================================================================================
    TEST (StandaloneWindowPosition, SavedPositionsAreClampedIntoTheChosenDisplay)
    {
        using Area = Window::DisplayArea;
        // Each display has its full area and the part left for windows. This one loses a strip of
        // 30 at the top, which is why windows pushed to its top end at y = 30 and not at 0.
        const Area left { { 0, 0, 1000, 800 }, { 0, 30, 1000, 770 } };
        const Area right { { 1000, 0, 800, 600 }, { 1000, 0, 800, 600 } };

        struct Case { const char* name; std::vector<Area> displays; juce::Rectangle<int> saved; juce::Point<int> expected; };
        // A window 400 wide at x = 800 would end at 1200 on a display that ends at 1000, so it
        // moves to 600. On the second display, which spans 1000 to 1800, the same width gives at
        // most 1400. If the window is larger than the area, the left and top edges win.
        const Case cases[] = {
            { "inside stays", { left }, { 100, 100, 400, 300 }, { 100, 100 } },
            { "partly off to the right and bottom", { left }, { 800, 700, 400, 300 }, { 600, 500 } },
            { "partly off to the top-left: the user area's edge", { left }, { -50, 0, 400, 300 }, { 0, 30 } },
            { "larger than the area: left and top edge", { left }, { 300, 300, 1200, 900 }, { 0, 30 } },
            { "mostly on the second display", { left, right }, { 1500, 100, 400, 300 }, { 1400, 100 } },
            { "off every display: the last one", { left, right }, { 5000, 5000, 400, 300 }, { 1400, 300 } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            EXPECT_EQ (Window::clampToDisplays (c.saved, c.displays).getPosition(), c.expected);
            // Clamping may move a window but never narrow it, not even the one of 1200 on a
            // display of 1000.
            EXPECT_EQ (Window::clampToDisplays (c.saved, c.displays).getWidth(), c.saved.getWidth());
        }
    }

    //==============================================================================================
    /** The window in this process, on a private X server. */
    struct StandaloneWindow : ::testing::Test
    {
        vyxtest::PrivateTempHome home;
        // Held by pointer so that `SetUp` can create it after the private display is running. As a
        // plain member it would initialise JUCE before that.
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
        juce::PropertySet settings;

        void SetUp() override
        {
            if (! vyxtest::VirtualDisplay::get().isRunning())
                GTEST_SKIP() << "Xvfb is not installed: the window tests need it (package xvfb)";

            juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        }

        // Every window made in a test shares the fixture's settings, so destroying one and making
        // the next acts like a restart of the program.
        std::unique_ptr<Window> makeWindow()
        {
            return std::make_unique<Window> ("vyxQOR", juce::Colours::black,
                                             std::make_unique<Holder> (&settings, false, juce::String(), nullptr, oneInTwoOuts()));
        }
    };

    TEST_F (StandaloneWindow, FirstStartIsCentredAndLaterStartsUseTheSavedClampedPosition)
    {
        const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        // The expected positions below are worked out for a screen of 1280 by 1024, with its
        // centre at (640, 512). A reserved strip or another size would make them wrong, so the
        // test stops here in that case.
        ASSERT_EQ (screen, juce::Rectangle<int> ({}, vyxtest::VirtualDisplay::screenSize()));

        int w = 0, h = 0;
        {
            auto window = makeWindow();
            w = window->getWidth();
            h = window->getHeight();
            ASSERT_GT (w, 0);
            ASSERT_NE (window->getContentComponent(), nullptr) << "the processor's editor is the window's content";
            // A window 992 wide, for example, has its left edge at 640 - 496 = 144.
            EXPECT_EQ (window->getPosition(), juce::Point<int> (640 - w / 2, 512 - h / 2));
            window->setTopLeftPosition (123, 45);
        }

        // The position reaches the settings when the window is destroyed, at the end of the block
        // above.
        EXPECT_EQ (settings.getIntValue ("windowX"), 123);
        EXPECT_EQ (settings.getIntValue ("windowY"), 45);
        EXPECT_EQ (makeWindow()->getPosition(), juce::Point<int> (123, 45));

        settings.setValue ("windowX", 5000);
        settings.setValue ("windowY", -3000);
        // Each axis is clamped on its own: x is pulled back until the right edge touches the
        // screen's, y is raised to 0. At a width of 992 that gives x = 288.
        EXPECT_EQ (makeWindow()->getPosition(), juce::Point<int> (1280 - w, 0));

        // An x of -100 makes the whole saved position count as unset. The valid y of 200 is
        // therefore ignored too, and the window is centred as on a first start.
        settings.setValue ("windowX", -100);
        settings.setValue ("windowY", 200);
        EXPECT_EQ (makeWindow()->getPosition(), juce::Point<int> (640 - w / 2, 512 - h / 2)) << "-100 means unset";
    }

    TEST_F (StandaloneWindow, ARefusedSessionIsToldInTheBrandedAlert)
    {
        // The first value cannot be decoded and must raise the alert. The empty one means that
        // nothing was saved and must not.
        for (const auto* saved : { "-1.A", "" })
        {
            SCOPED_TRACE (saved);
            settings.setValue ("filterState", saved);
            auto window = makeWindow();
            auto* content = dynamic_cast<juce::vyxqor_standalone::StandaloneContent*> (window->getContentComponent());
            ASSERT_NE (content, nullptr);

            // The alert is posted once the window exists; everything posted before the check has run.
            vyxtest::drainMessages();
            auto* alert = content->getBrandedAlert();
            EXPECT_EQ (alert != nullptr, juce::String (saved).isNotEmpty());

            if (alert != nullptr)
                EXPECT_EQ (alert->getTitle(), "Session not restored");
        }
    }

    TEST_F (StandaloneWindow, RecPressedWithoutAUsableFolderAsksForOneAndCancellingOnlyRemembersTheQuestion)
    {
        if (juce::FileChooser::isPlatformDialogAvailable())
            GTEST_SKIP() << "a desktop file dialog program is installed; this test drives the built-in chooser";

        // Only the path is stored and the folder does not exist yet, so its presence after the
        // click shows that the program made it.
        const auto gone = home.getHome().getChildFile ("Gone");
        settings.setValue ("recordingsFolderPath", gone.getFullPathName());
        auto window = makeWindow();

        window->toggleRecordingFromBanner();
        // The chooser opens asynchronously, so the message loop has to run until it is the one
        // modal component. The assertion further down reports a wait that ran out.
        vyxtest::runMessageLoopUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 1; });
        EXPECT_TRUE (gone.isDirectory()) << "the stored folder is made again as the chooser's start";
        ASSERT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1) << "the folder chooser";

        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        // The answer to a cancelled chooser arrives through the message loop as well. Waiting for
        // the flag and then draining the queue gives an unwanted alert or take time to appear
        // before the checks that rule them out.
        vyxtest::runMessageLoopUntil ([&] { return settings.getBoolValue ("recordingsFolderPrompted"); });
        vyxtest::drainMessages();
        EXPECT_TRUE (settings.getBoolValue ("recordingsFolderPrompted"));
        EXPECT_EQ (settings.getValue ("recordingsFolderPath"), gone.getFullPathName());
        EXPECT_FALSE (window->getPluginHolder().isTakeOpen());
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "no alert after a cancel";

        // With a usable folder, a refusal comes as a "Recording error" alert inside the window.
        window->toggleRecordingFromBanner();
        // The folder made for the chooser now exists, so this second press gets past the question
        // and reaches the attempt to record.
        auto* content = dynamic_cast<juce::vyxqor_standalone::StandaloneContent*> (window->getContentComponent());
        ASSERT_NE (content, nullptr);
        ASSERT_NE (content->getBrandedAlert(), nullptr);
        EXPECT_EQ (content->getBrandedAlert()->getTitle(), "Recording error");
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "no system dialog";
        vyxtest::drainMessages();
    }

    //==============================================================================================
    TEST (StandaloneApplication, QuittingMidTakeSavesTheUsersLimiterSettingNotTheForcedOne)
    {
        vyxtest::PrivateTempHome home;
        vyxtest::VirtualDisplay::get(); // with a window where Xvfb exists, headless otherwise
        juce::ScopedJuceInitialiser_GUI juceInit;

        // The program's main registers its application factory before the application is built.
        const struct ApplicationFactory
        {
            // JUCE builds the application through this global hook. The object holding it is
            // declared before `app`, so on an early return it is destroyed last and the hook stays
            // set for the application's whole life.
            ApplicationFactory()  { juce::JUCEApplicationBase::createInstance = &juce_CreateApplication; }
            ~ApplicationFactory() { juce::JUCEApplicationBase::createInstance = nullptr; }
        } factory;
        std::unique_ptr<juce::JUCEApplicationBase> app (juce::vyxqor_standalone::createStandaloneApplication());
        auto& program = dynamic_cast<App&> (*app);
        // Marks the folder question as already asked. It has to be set before `initialiseApp`, as
        // a first start would otherwise put the question to the user and wait in a chooser.
        program.applicationProperties.getUserSettings()->setValue ("recordingsFolderPrompted", true);
        ASSERT_TRUE (app->initialiseApp());

        // The holder belongs to the main window if there is one and to the application itself when
        // it runs headless. The rest of the test is the same for both.
        auto* holder = program.mainWindow != nullptr ? program.mainWindow->pluginHolder.get() : program.headlessHolder.get();
        ASSERT_NE (holder, nullptr);
        vyxtest::useFakeDevice (holder->deviceManager, {});
        Holder::applyDeviceSetup (holder->deviceManager, holder->settings.get(), 2);
        holder->settings->setValue ("recordingsFolderPath", home.getHome().getChildFile ("Takes").getFullPathName());
        holder->shouldMuteInput = false;
        vyxtest::runMessageLoopUntil ([&] { return ! holder->inputMuted.load(); });

        ASSERT_TRUE (juce::vyxqor_standalone::startRecordingTake (*holder).started);
        // Proves that the take has forced the limiter on while the user's own setting is still
        // off. Without that difference the final check could not tell which of the two was saved.
        ASSERT_EQ (juce::vyxqor_standalone::findSafeModeParameter (holder->processor.get())->getValue(), 1.0f);

        // Quitting is only requested here. The loop has to run until the stop message is sent,
        // because the take is finished on the way.
        app->systemRequestedQuit();
        vyxtest::runMessageLoopUntil ([] { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); });
        EXPECT_TRUE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
        EXPECT_FALSE (holder->isTakeOpen()) << "quitting finishes the take";
        // Shutdown and destruction come before the file is read, so that all the saving on exit is
        // done. The `holder` pointer must not be used from here on.
        app->shutdownApp();
        app.reset();

        const auto file = settingsFileIn (home.getHome());
        ASSERT_TRUE (file.existsAsFile()) << "the settings file lives in ~/.config/vyxQOR";
        auto settings = openSettings();
        EXPECT_EQ (settings->getFile(), file);
        // Zero is the user's setting. A 1 would mean that the forced value was saved, and -1 that
        // the state could not be read.
        EXPECT_EQ (safeModeInState (settings->getValue ("filterState")), 0.0f);
        EXPECT_TRUE (juce::vyxqor_standalone::getTakeFile (home.getHome().getChildFile ("Takes"), 1, true).existsAsFile());
    }

    //==============================================================================================
    // The built program, started as a user would.
    using vyxtest::StandaloneProgram;

    TEST_F (StandaloneProgram, WindowPositionAndStateSurviveARestartAndOffScreenPositionsAreClamped)
    {
        if (! vyxtest::VirtualDisplay::get().isRunning())
            GTEST_SKIP() << "Xvfb is not installed: the window tests need it (package xvfb)";

        // The X libraries that the framework loads and unloads again keep allocations that the
        // leak checker of a sanitizer build can no longer attribute; the in-process window tests
        // cover the program's own code for leaks.
        const auto asanOptions = juce::SystemStats::getEnvironmentVariable ("ASAN_OPTIONS", {});
        // The JACK server name contains this process's id, so no server answers to it and one
        // running on the machine stays out of the test. The leak option is put last because later
        // sanitizer options override earlier ones.
        const std::vector<std::string> env { "DISPLAY=" + vyxtest::VirtualDisplay::get().getName().toStdString(),
                                             "JACK_DEFAULT_SERVER=vyxtest-none-" + std::to_string (getpid()),
                                             "ASAN_OPTIONS=" + (asanOptions.isEmpty() ? juce::String() : asanOptions + ":").toStdString()
                                                 + "detect_leaks=0" };
        int firstX = 0, firstY = 0;

        {
            vyxtest::ChildProgram program;
            startProgram (program, env);
            waitForTheWindow (program);
            terminateAndExpectCleanExit (program);
        }

        {
            // The first program has exited, so the file holds its last save. This block plants an
            // off-screen position and a state with the limiter on, and closes the file before the
            // second start reads it.
            ASSERT_TRUE (settingsFileIn (home.getHome()).existsAsFile());
            auto settings = openSettings();

            for (auto* key : { "windowX", "windowY", "filterState", "audioSetup" })
                EXPECT_TRUE (settings->containsKey (key)) << key;

            EXPECT_TRUE (settings->getBoolValue ("recordingsFolderPrompted")) << "the first start asked for a folder once";
            firstX = settings->getIntValue ("windowX");
            firstY = settings->getIntValue ("windowY");
            // A centred window smaller than the screen has both coordinates above zero, so a zero
            // here would mean that no real position was saved.
            EXPECT_GT (firstX, 0);
            EXPECT_GT (firstY, 0);

            settings->setValue ("windowX", 5000);
            settings->setValue ("windowY", 5000);
            settings->setValue ("filterState", stateWithSafeMode (true));
            ASSERT_TRUE (settings->save());
        }

        {
            vyxtest::ChildProgram program;
            startProgram (program, env);
            waitForTheWindow (program);
            terminateAndExpectCleanExit (program);
        }

        auto settings = openSettings();
        // The window's size is not known here, so it is derived twice. At a width of 992 the first
        // start gives x = 144 and the second x = 288, and both 1280 - 288 and 2 * (640 - 144) are
        // 992. An odd width loses one in the halving, hence the tolerance.
        const auto x = settings->getIntValue ("windowX");
        const auto y = settings->getIntValue ("windowY");

        // Centred first: x1 = 640 - w / 2. Clamped now: x2 = 1280 - w.
        EXPECT_NEAR (1280 - x, 2 * (640 - firstX), 1);
        EXPECT_NEAR (1024 - y, 2 * (512 - firstY), 1);
        EXPECT_EQ (safeModeInState (settings->getValue ("filterState")), 1.0f) << "the saved state came back and was saved again";
    }

    TEST_F (StandaloneProgram, SighupSavesTheStateAndAnUnreadableSettingsFileIsSetAsideForTheLastGoodCopy)
    {
        const auto file = settingsFileIn (home.getHome());
        const auto lastGood = juce::vyxqor_standalone::getLastGoodSettingsFile (file);
        // No program has run in this home yet, so the folder for the planted files has to be made
        // first.
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());

        // The last good copy holds a state with the limiter on, and nothing the program adds on
        // the way out.
        {
            auto settings = openSettings();
            settings->setValue ("filterState", stateWithSafeMode (true));
            ASSERT_TRUE (settings->save());
        }
        // Moved and not copied, so the good state exists only in the last good copy. If it comes
        // back after the run, it can have come from nowhere else.
        ASSERT_TRUE (file.moveFileTo (lastGood));

        // The framework's parser loops forever on this one.
        ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><?pi x?>text</PROPERTIES>"));

        vyxtest::ChildProgram program;
        // The bare "DISPLAY" entry makes this a run without a display, as in the headless test
        // below, so no window takes part.
        startProgram (program, { "DISPLAY", "JACK_DEFAULT_SERVER=vyxtest-none-" + std::to_string (getpid()) });
        program.kill (SIGHUP);
        ASSERT_TRUE (program.wait (vyxtest::defaultPollTimeoutMs)) << "SIGHUP did not end the program";
        EXPECT_EQ (program.getExitStatus(), 0);

        auto settings = openSettings();
        EXPECT_EQ (safeModeInState (settings->getValue ("filterState")), 1.0f) << "the last good copy was used";
        // The last good copy was written with "filterState" alone, so finding this key proves that
        // the program itself saved after the signal.
        EXPECT_TRUE (settings->containsKey ("shouldMuteInput")) << "SIGHUP saved on the way out";

        const auto output = log.loadFileAsString();
        // Equal first and last positions mean that the message appears at most once. They are also
        // equal when it does not appear at all, which the next line rules out.
        EXPECT_EQ (output.indexOf ("could not be read"), output.lastIndexOf ("could not be read")) << "told once";
        EXPECT_TRUE (output.contains ("could not be read")) << output;
        EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "vyxQOR.settings.unreadable-*").size(), 1);
    }

    TEST_F (StandaloneProgram, WithoutADisplayItPlaysHeadlessAndSigtermSavesTheState)
    {
        if (! vyxtest::JackServer::isInstalled())
            GTEST_SKIP() << "jackd is not installed: the headless test plays through JACK (package jackd2)";

        vyxtest::JackServer server;
        vyxtest::JackSignalClient source;
        ASSERT_TRUE (server.start()) << "jackd on the dummy driver did not start:\n" << server.getLog();
        ASSERT_TRUE (source.open()) << "JACK status " << source.lastStatus << "\n" << server.getLog();

        {
            auto settings = openSettings();
            // Stored before the program starts, so that it opens JACK with the test client as its
            // device. The input is unmuted as well, because a first start is muted and would pass
            // no signal on.
            settings->setValue ("audioSetup", vyxtest::jackAudioSetupXml (vyxtest::JackSignalClient::clientName));
            settings->setValue ("shouldMuteInput", false);
            ASSERT_TRUE (settings->save());
        }

        vyxtest::ChildProgram program;
        startProgram (program, { "DISPLAY" });

        // The injected signal comes back through the processor.
        // Measured over stretches of about 100 ms, each from a fresh start.
        source.resetMeasurement();
        const bool flowing = vyxtest::pollUntil ([&]
        {
            // Frames must have arrived before the level means anything. Resetting after each look
            // keeps the silence of the start-up from pulling down the level measured later.
            const bool heard = source.framesReceived() > 0 && source.receivedRms() > 1.0e-3;
            source.resetMeasurement();
            // A program that has died ends the wait at once. The `isRunning()` after the call
            // turns that ending into a failure.
            return heard || ! program.isRunning();
        }, [] {}, vyxtest::defaultPollTimeoutMs, 100) && program.isRunning();

        EXPECT_TRUE (flowing) << "no processed audio reached the test client";
        terminateAndExpectCleanExit (program);

        auto settings = openSettings();
        // Either limiter setting is accepted. Only the -1 for an unreadable or empty state fails.
        EXPECT_GE (safeModeInState (settings->getValue ("filterState")), 0.0f) << "SIGTERM saved a readable state";
        EXPECT_TRUE (settings->getValue ("audioSetup").contains ("deviceType=\"JACK\""));
        // The window writes this key when it is destroyed, so its absence shows that the headless
        // run never made one.
        EXPECT_FALSE (settings->containsKey ("windowX")) << "no window without a display";
    }
}
