// The standalone window's content: the banner over the scaled editor, the branded alerts, the
// window controls of our own title bar, the looks and the hover fades. In this process on a private
// X server; snapshots land in <build>/snapshots/standalone-window. The built program's window is
// driven in StandaloneProgramWindowTests.

// CTest: threaded jack-and-x
#include "standalone/VyxStandalonePluginHolder.h"
#include "standalone/VyxStandaloneWindow.h"
#include "standalone/ui/BrandedAlert.h"
#include "standalone/ui/HoverAnimator.h"
#include "standalone/ui/SettingsLookAndFeel.h"
#include "standalone/ui/StandaloneContent.h"
#include "standalone/ui/StandaloneLooks.h"
#include "UI/rescale/RescaleEditor.h"
#include "UI/rescale/RescaleSurface.h"
#include "support/StandaloneTestSupport.h"
#include "support/UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    using namespace juce::vyxqor_standalone;
    using Holder = VyxStandalonePluginHolder;
    using vyxStandaloneStartup::BrandedOkDialog;

    // Stands in for the monitor the rescale code is told about. At 2560 x 1600 the largest size
    // the tests choose, 200 percent with 1984 x 1568 pixels including the banner, still fits, so
    // no requested scale has to give way to a small screen. The X server's own screen is a
    // different one: the resize menu test works with edges at 1280 x 1024.
    juce::Displays::Display bigDisplay()
    {
        juce::Displays::Display d;
        d.totalArea = d.userArea = { 0, 0, 2560, 1600 };
        d.isMain = true;
        d.scale = 1.0;
        d.dpi = 96.0;
        return d;
    }

    // Builds a real window around a holder, a fake clock and a fake display for each test. Time
    // moves only when a test advances the clock, and a test then calls the timer callbacks itself,
    // so fades can be checked at exact moments. Member order matters: destruction runs backwards,
    // so the settings outlive the window that was given their address, and JUCE and the private
    // home outlive them both.
    struct StandaloneContentTest : ::testing::Test
    {
        vyxtest::PrivateTempHome home;
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
        juce::PropertySet settings;
        std::unique_ptr<vyxtest::FakeUiClock> clock;
        std::unique_ptr<vyxRescale::ScopedDisplaySource> displays;
        std::unique_ptr<VyxStandaloneWindow> window;
        // Not owned: it points into the window, so it dangles as soon as TearDown has reset the
        // window.
        StandaloneContent* content = nullptr;

        // The skip returns from SetUp at once, leaving the pointers null, and the test body does
        // not run.
        void SetUp() override
        {
            if (! vyxtest::VirtualDisplay::get().isRunning())
                GTEST_SKIP() << "Xvfb is not installed: the window tests need it (package xvfb)";

            // JUCE comes first because components and messages need it. The clock and the display
            // source follow, and the window is built last so that its construction already sees
            // the fake time and the fake monitor.
            juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
            clock = std::make_unique<vyxtest::FakeUiClock>();
            displays = std::make_unique<vyxRescale::ScopedDisplaySource> ([] { return juce::Array<juce::Displays::Display> { bigDisplay() }; });

            juce::Array<Holder::PluginInOuts> channels;
            channels.add ({ 1, 2 });
            window = std::make_unique<VyxStandaloneWindow> ("vyxQOR", juce::Colours::black,
                                                            std::make_unique<Holder> (&settings, false, juce::String(), nullptr, channels));
            // The cast gives null if the window holds some other content, and the fatal assertion
            // below then keeps the test body from running on a null pointer.
            content = dynamic_cast<StandaloneContent*> (window->getContentComponent());
            ASSERT_NE (content, nullptr);
            // Delivers what construction posted, so that each test starts from a settled window.
            vyxtest::drainMessages();
        }

        // Takes things down in the reverse of SetUp: the window first, then the messages its
        // destruction may have left, and only then the display source and the clock it was built
        // under. JUCE itself stays up until the fixture is destroyed.
        void TearDown() override
        {
            window = nullptr;
            vyxtest::drainMessages();
            displays = nullptr;
            clock = nullptr;
        }

        Holder& holder() { return window->getPluginHolder(); }
        StandaloneBanner& banner() { return content->getBanner(); }
        // Casting to a reference makes a wrong editor type throw std::bad_cast instead of yielding
        // a null that would be dereferenced.
        vyxRescale::Editor& wrapper() { return dynamic_cast<vyxRescale::Editor&> (*content->getEditor()); }

        // Asks for the scale and then drives the surface's timer until the editor has the expected
        // width, for example 992 * 75 / 100 = 744. It gives up silently after 20 rounds, or 4 s of
        // fake time, so a test that depends on the size has to assert the width afterwards.
        void setScale (int percent)
        {
            wrapper().getSurface().setScale (percent, false);

            for (int i = 0; i < 20 && wrapper().getWidth() != 992 * percent / 100; ++i)
            {
                wrapper().getSurface().timerCallback();
                clock->advance (200);
                vyxtest::drainMessages (1);
            }
        }

        /** Runs the banner's timer over `ms` of fake time in 16 ms steps. */
        void runBanner (int ms)
        {
            // Whole steps only, so the time is rounded up to a multiple of 16: 300 runs 19 steps,
            // or 304 ms, which is enough to finish a 250 ms fade. The clock moves before the
            // callback, so each tick sees the new time.
            for (int t = 0; t < ms; t += 16)
            {
                clock->advance (16);
                banner().timerCallback();
            }
        }

        /** Runs the alert's fade and the controls' dimming over `ms` of fake time. */
        void runOverlays (int ms)
        {
            // The alert is looked up again on each step because the message drain at the end of a
            // step can delete it. Its timer is called only while running, so a dialog that has
            // finished fading is not ticked again. The controls are updated after the alert, so
            // they follow the alpha it has just taken.
            for (int t = 0; t < ms; t += 16)
            {
                clock->advance (16);

                if (auto* alert = content->getBrandedAlert(); alert != nullptr && alert->isTimerRunning())
                    alert->timerCallback();

                content->setWindowControlsAlpha();
                vyxtest::drainMessages (1);
            }
        }

        /** Every branded dialog inside the content's scaled layer. */
        int dialogsShown()
        {
            // Counts the layer's children instead of asking for the current alert, which would not
            // reveal a replaced dialog still left in the layer.
            int n = 0;
            for (auto* child : content->getScaledChrome().getChildren())
                n += dynamic_cast<BrandedOkDialog*> (child) != nullptr ? 1 : 0;
            return n;
        }

        // The expectation covers only the writing of the PNG. No reference picture is compared, so
        // a change in looks has to be seen by eye or caught by the pixel checks in the tests.
        void snapshot (const juce::String& name, float scale)
        {
            const auto folder = vyxtest::snapshotFolder ("standalone-window", "VYX_STANDALONE_WINDOW_SNAPSHOT_DIR");
            EXPECT_TRUE (vyxtest::writePng (vyxtest::renderComponentOver (*content, paletteWindowBackdrop, scale),
                                            folder.getChildFile (name + ".png")));
        }
    };

    //==============================================================================================
    TEST_F (StandaloneContentTest, BannerAndEditorFollowTheScaleAndTheWindowFitsThem)
    {
        struct Case { int percent, banner; };

        // The banner is 64 units times the scale, so 75 percent gives 48 pixels and 150 percent
        // gives 96. The list ends at 100 again to show that coming down from 200 leaves nothing
        // behind.
        for (const auto c : { Case { 100, 64 }, Case { 75, 48 }, Case { 150, 96 }, Case { 200, 128 }, Case { 100, 64 } })
        {
            SCOPED_TRACE (c.percent);
            setScale (c.percent);
            ASSERT_EQ (wrapper().getWidth(), 992 * c.percent / 100);

            const auto s = (float) c.percent / 100.0f;
            EXPECT_FLOAT_EQ (content->getUiScale(), s);
            EXPECT_EQ (content->getWidth(), wrapper().getWidth());
            EXPECT_EQ (content->getHeight(), wrapper().getHeight() + c.banner);
            EXPECT_EQ (wrapper().getBounds().getTopLeft(), juce::Point<int> (0, c.banner)) << "the editor sits under the banner";
            EXPECT_EQ (window->getWidth(), content->getWidth()) << "no frame, no native title bar";
            EXPECT_EQ (window->getHeight(), content->getHeight());

            // The layer covers the whole content in unscaled units; the banner is 64 of them.
            auto& layer = content->getScaledChrome();
            // These numbers stay the same at every scale because the layer is laid out in unscaled
            // units and only its transform changes. At 75 percent its 992 x 784 units cover 744 x
            // 588 pixels.
            EXPECT_EQ (layer.getWidth(), 992);
            EXPECT_EQ (layer.getHeight(), 720 + 64);
            EXPECT_EQ (banner().getBounds(), juce::Rectangle<int> (0, 0, 992, 64));
            // Converting the banner's area into the content's coordinates goes through the layer's
            // transform, which shows the banner's height in real pixels.
            EXPECT_EQ (content->getLocalArea (&banner(), banner().getLocalBounds()).getHeight(), c.banner);
        }
    }

    TEST_F (StandaloneContentTest, BannerLayoutLeavesTheWindowButtonsTheirGap)
    {
        auto& chrome = *window->chrome;
        // The buttons live in the scaled layer, not directly in the window, so they grow with the
        // banner. Their y of 24 is (64 - 16) / 2.
        EXPECT_EQ (chrome.closeButton.getParentComponent(), &content->getScaledChrome());
        EXPECT_EQ (chrome.closeButton.getBounds(), juce::Rectangle<int> (16, 24, 16, 16)) << "16 units in, centred on the banner";
        // The second button starts 8 units after the first one ends: 16 + 16 + 8 = 40. It ends at
        // 56, which is the gap the banner is told to keep free.
        EXPECT_EQ (chrome.minimiseButton.getBounds(), juce::Rectangle<int> (40, 24, 16, 16));
        EXPECT_FLOAT_EQ (banner().trafficLightGap, 56.0f) << "the right edge of the last button";
        EXPECT_EQ (banner().titleLabel.getX(), 80);

        struct Case { float gap; int titleX; };

        // The title starts 24 units after the gap, rounded up to a whole unit: 70 gives 94, while
        // 56.4 gives 80.4 and therefore 81. Rounding to nearest would give 80 and let the title
        // come closer than 24 units.
        for (const auto c : { Case { 70.0f, 94 }, Case { 64.0f, 88 }, Case { 56.4f, 81 } })
        {
            banner().trafficLightGap = c.gap;
            // Writing the gap field lays nothing out by itself, so the layout is requested by
            // hand.
            banner().resized();
            EXPECT_EQ (banner().titleLabel.getX(), c.titleX) << c.gap;
            EXPECT_EQ (banner().muteButton.getX(), banner().titleLabel.getRight() + 16);
        }

        // The gap is still 56.4 here, which does not matter to the right-hand side: the settings
        // button is placed from the right edge, 16 units in and 112 wide. The status label takes
        // what is left between the mute and REC buttons, with 8 units on either side.
        EXPECT_EQ (banner().settingsButton.getBounds(), juce::Rectangle<int> (992 - 128, 12, 112, 40));
        EXPECT_EQ (banner().recButton.getRight(), banner().settingsButton.getX() - 8);
        EXPECT_EQ (banner().statusLabel.getX(), banner().muteButton.getRight() + 8);
        EXPECT_EQ (banner().statusLabel.getRight(), banner().recButton.getX() - 8);
    }

    TEST_F (StandaloneContentTest, TheTitleDimsWhileTheWindowIsInactive)
    {
        // Activation is granted by the X server, not by the call, so this test runs the message
        // loop until the state arrives instead of advancing the fake clock.
        window->setVisible (true);
        window->toFront (true);
        ASSERT_TRUE (vyxtest::runMessageLoopUntil ([&] { return window->isActiveWindow(); })) << "the window never became active";
        vyxtest::runMessageLoopUntil ([&] { return banner().titleLabel.getAlpha() == 1.0f; });
        EXPECT_EQ (banner().titleLabel.getAlpha(), 1.0f);

        {
            // A second desktop window takes the focus away. It is destroyed at the end of the
            // block, before the first window is brought back to the front.
            juce::DocumentWindow other ("other", juce::Colours::black, 0, true);
            other.setBounds (1100, 900, 100, 100);
            other.setVisible (true);
            other.toFront (true);
            EXPECT_TRUE (vyxtest::runMessageLoopUntil ([&] { return banner().titleLabel.getAlpha() < 1.0f; }));
            // Checked as soon as the alpha has dropped below 1, so the title has to go straight to
            // its dimmed value of about 0.45; a gradual fade would be caught on the way.
            EXPECT_FLOAT_EQ (banner().titleLabel.getAlpha(), 115.0f / 255.0f);
            EXPECT_EQ (banner().muteButton.getAlpha(), 1.0f) << "only the title dims";
        }

        window->toFront (true);
        EXPECT_TRUE (vyxtest::runMessageLoopUntil ([&] { return banner().titleLabel.getAlpha() == 1.0f; }));
    }

    TEST_F (StandaloneContentTest, BannerShowsMuteRecordingAndSettingsStates)
    {
        auto& b = banner();

        // Start-up: muted (the holder's default), REC unavailable, the hint shown.
        EXPECT_EQ (b.muteButton.getButtonText(), "MUTED");
        EXPECT_TRUE (b.muteButton.getToggleState());
        EXPECT_FALSE (b.recButton.isEnabled());
        EXPECT_FLOAT_EQ (b.getRecDangerAlpha(), 1.0f) << "the timer has not run: the disabled REC keeps its tint";
        EXPECT_TRUE (b.settingsButton.isEnabled());
        EXPECT_TRUE (b.statusLabel.isVisible());
        EXPECT_EQ (b.statusLabel.getText(), "Check your audio settings before unmuting.");

        struct Step { const char* name; bool muted, recording; const char* mute; const char* rec; bool recEnabled, settingsEnabled, hint; };
        // The steps build on one another, so their order matters. Recording locks the settings
        // button but leaves REC usable as STOP, while muting disables REC and brings the hint
        // back.
        const Step steps[] = {
            { "live",              false, false, "LIVE",  "REC",  true,  true,  false },
            { "live, recording",   false, true,  "LIVE",  "STOP", true,  false, false },
            { "live, take ended",  false, false, "LIVE",  "REC",  true,  true,  false },
            { "muted again",       true,  false, "MUTED", "REC",  false, true,  true },
        };

        for (const auto& s : steps)
        {
            SCOPED_TRACE (s.name);
            // Both are set as values whose listeners are told by a posted message, so the banner
            // shows the new state only after the messages have been drained.
            holder().shouldMuteInput = s.muted;
            holder().recordingValue = s.recording;
            vyxtest::drainMessages();

            EXPECT_EQ (b.muteButton.getButtonText(), s.mute);
            EXPECT_EQ (b.recButton.getButtonText(), s.rec);
            EXPECT_EQ (b.recButton.getToggleState(), s.recording);
            EXPECT_EQ (b.recButton.isEnabled(), s.recEnabled);
            EXPECT_EQ (b.settingsButton.isEnabled(), s.settingsEnabled);
            EXPECT_EQ (b.statusLabel.isVisible(), s.hint);

            if (s.recording)
            {
                // The marks lie just on either side of the 500 ms limit. The dot is noted at 16
                // ms, must be unchanged at 496 ms and must have flipped by 528 ms.
                runBanner (16);
                const auto dot = b.isBlinkOn();
                runBanner (480);
                EXPECT_EQ (b.isBlinkOn(), dot);
                runBanner (32);
                EXPECT_NE (b.isBlinkOn(), dot) << "the dot's centre blinks every 500 ms";
            }

            // Longer than the 250 ms tint fade, so the next step, and the check after the loop,
            // start from a finished fade.
            runBanner (300);
        }

        // MUTED faded the REC tint out over 250 ms; LIVE fades it back.
        EXPECT_FLOAT_EQ (b.getRecDangerAlpha(), 0.0f);
        holder().shouldMuteInput = false;
        vyxtest::drainMessages();
        // 128 of 250 ms is about 0.51; the tolerance leaves room for one 16 ms tick more or less.
        // The further 160 ms pass the end, where the value has to be exactly 1.
        runBanner (128);
        EXPECT_NEAR (b.getRecDangerAlpha(), 0.5f, 0.07f);
        runBanner (160);
        EXPECT_FLOAT_EQ (b.getRecDangerAlpha(), 1.0f);
        EXPECT_FALSE (b.isAnimating()) << "nothing moves: the timer stops";
    }

    TEST_F (StandaloneContentTest, StatusMessageFadesInHoldsAndFadesOutThenTheHintReturns)
    {
        auto& b = banner();
        // The first message runs for 64 ms and so reaches an alpha of about 0.25. Without that
        // head start, the check that the second one begins again at 0 would prove nothing.
        content->showStatusMessage ("first");
        runBanner (64);
        content->showStatusMessage ("Rec 3 DI + Amp saved successfully.");
        EXPECT_EQ (b.getStatusAlpha(), 0.0f) << "a second message restarts from alpha 0";

        struct Mark { int atMs, phase; float alpha; };
        int elapsed = 0;

        // The marks go through the phases in order: 1 fades in, 2 holds, 3 fades out and 0 is
        // idle. They lie just inside the boundaries: the fade-in is over by 256 ms, the hold still
        // lasts at 1744 ms, and all is gone by 2032 ms.
        for (const auto m : { Mark { 128, 1, 0.5f }, Mark { 256, 2, 1.0f }, Mark { 1744, 2, 1.0f },
                              Mark { 1888, 3, 0.5f }, Mark { 2032, 0, 0.0f } })
        {
            // The marks count from the start of the message, so only the difference is run. Each
            // difference is a multiple of 16, which keeps runBanner from rounding up and drifting
            // away from the marks.
            runBanner (m.atMs - elapsed);
            elapsed = m.atMs;
            SCOPED_TRACE (m.atMs);
            EXPECT_EQ (b.getStatusPhase(), m.phase);
            EXPECT_NEAR (b.getStatusAlpha(), m.alpha, 0.07f);

            // At phase 0 the label no longer carries the message, so its text is compared only
            // while the message is up.
            if (m.phase != 0)
            {
                EXPECT_EQ (b.statusLabel.getText(), "Rec 3 DI + Amp saved successfully.");
            }
        }

        EXPECT_EQ (b.statusLabel.getText(), "Check your audio settings before unmuting.") << "still muted: the hint is back";
        // The label is opaque again for the hint even though the status alpha has ended at 0: the
        // message's fade must not leave the hint invisible.
        EXPECT_EQ (b.statusLabel.getAlpha(), 1.0f);
        EXPECT_FALSE (b.isAnimating());
    }

    TEST_F (StandaloneContentTest, MutingDuringATakeEndsTheTakeFirstAndReportsItFinished)
    {
        // A take needs an audio device, so a fake one is put into the holder's device manager
        // before the setup is applied. The recordings folder lies inside the private home, which
        // is why the take gets number 1 below.
        vyxtest::useFakeDevice (holder().deviceManager, {});
        Holder::applyDeviceSetup (holder().deviceManager, holder().settings.get(), 2);
        const auto folder = home.getHome().getChildFile ("Takes");
        ASSERT_TRUE (folder.createDirectory());
        // Written into the fixture's own settings object, the one the holder was given by address,
        // so the recorder finds the folder there.
        settings.setValue ("recordingsFolderPath", folder.getFullPathName());
        holder().shouldMuteInput = false;
        // The atomic flag follows the value only after its change has been handled, so the test
        // waits until the input is really live before it starts a take.
        vyxtest::runMessageLoopUntil ([&] { return ! holder().inputMuted.load(); });

        window->toggleRecordingFromBanner();
        ASSERT_TRUE (holder().isTakeOpen());
        vyxtest::drainMessages();
        EXPECT_EQ (banner().recButton.getButtonText(), "STOP");

        // The click handler is called directly and no message is delivered before the next two
        // checks. The take must therefore be closed, and the mute set, by the time the handler
        // returns.
        banner().muteButton.onClick();
        EXPECT_FALSE (holder().isTakeOpen()) << "the take ends before the input is muted";
        EXPECT_TRUE ((bool) holder().shouldMuteInput.getValue());
        vyxtest::drainMessages();

        EXPECT_EQ (content->getBrandedAlert(), nullptr) << "reported as finished, not as an error";
        // A take cut short by muting still reports success in the banner, and both of its files
        // have to exist.
        EXPECT_EQ (banner().statusLabel.getText(), "Rec 1 DI + Amp saved successfully.");
        EXPECT_EQ (banner().recButton.getButtonText(), "REC");
        EXPECT_TRUE (getTakeFile (folder, 1, true).existsAsFile());
        EXPECT_TRUE (getTakeFile (folder, 1, false).existsAsFile());
    }

    //==============================================================================================
    TEST_F (StandaloneContentTest, AlertCardFollowsTheWindowAndTheMessage)
    {
        struct Case { int w, h, textH; juce::Rectangle<int> card; };
        // In a large window the height is the text plus 134, kept between 190 and 360: a text of
        // 20 counts as 56, 100 gives 234, and 300 is cut to 360. The width is at most 480 and
        // leaves 32 on either side, so 500 gives 436. The card is centred, hence y = (800 - 234) /
        // 2 = 283.
        const Case cases[] = {
            { 300, 200, 20,  { 20, 22, 260, 156 } },     // small window: fixed card, whatever the text
            { 300, 200, 400, { 20, 22, 260, 156 } },
            { 1000, 800, 20,  { 260, 305, 480, 190 } },  // one line
            { 1000, 800, 56,  { 260, 305, 480, 190 } },
            { 1000, 800, 100, { 260, 283, 480, 234 } },  // text + 134
            { 1000, 800, 226, { 260, 220, 480, 360 } },
            { 1000, 800, 300, { 260, 220, 480, 360 } },  // capped: the label scrolls
            { 500, 300, 100,  { 32, 33, 436, 234 } },    // the window's height wins
            { 324, 600, 20,   { 32, 205, 260, 190 } },
        };

        for (const auto& c : cases)
            EXPECT_EQ (BrandedOkDialog::cardBounds (c.w, c.h, c.textH), c.card) << c.w << "x" << c.h << " text " << c.textH;

        // A real message lays out inside the card.
        BrandedOkDialog dialog ("Recording error", "Couldn't create the WAV writer.", [] {});
        // Setting the size lays the dialog out without a window. The heights add up to the
        // smallest card: 58 above the message, 60 for it, 24 between, 32 for the button and 16
        // below make 190.
        dialog.setSize (1000, 800);
        EXPECT_EQ (dialog.getCardBounds(), juce::Rectangle<int> (260, 305, 480, 190));
        EXPECT_EQ (dialog.getMessageLabel().getBounds(), juce::Rectangle<int> (292, 363, 416, 60));
        EXPECT_EQ (dialog.getOkButton().getBounds(), juce::Rectangle<int> (436, 447, 128, 32));
        EXPECT_EQ (dialog.getOkButton().getButtonText(), "OK");

        juce::String longText;
        // About 1400 characters in a column 416 wide are far taller than the card allows, so the
        // height has to stop at the cap.
        for (int i = 0; i < 40; ++i)
            longText << "A line of the message that goes on. ";
        BrandedOkDialog tall ("Recording error", longText, [] {});
        tall.setSize (1000, 800);
        EXPECT_EQ (tall.getCardBounds().getHeight(), 360);
    }

    TEST_F (StandaloneContentTest, AlertReplacesTheShownOneClosesOnceAndTheControlsComeBackIn250Ms)
    {
        auto& chrome = *window->chrome;
        content->showBrandedAlert ("Recording error", "first");
        // Kept only to compare addresses. The second call replaces this dialog, so the pointer
        // must not be followed after it.
        auto* first = content->getBrandedAlert();
        content->showBrandedAlert ("Recording error", "Couldn't create the WAV writer.");
        EXPECT_NE (content->getBrandedAlert(), first);
        EXPECT_EQ (dialogsShown(), 1) << "the first is replaced at once, not faded out";

        auto* alert = content->getBrandedAlert();
        EXPECT_EQ (alert->getBounds(), content->getScaledChrome().getLocalBounds());
        // The controls fade against the dialog: at the dialog's alpha of 0 they are still fully
        // shown, and once it is opaque they are gone.
        EXPECT_FLOAT_EQ (content->getWindowControlsAlpha(), 1.0f) << "still transparent";
        runOverlays (256);
        EXPECT_EQ (alert->getAlpha(), 1.0f);
        EXPECT_EQ (content->getWindowControlsAlpha(), 0.0f);
        EXPECT_FALSE (chrome.closeButton.isVisible()) << "hidden below 0.01";
        EXPECT_FALSE (chrome.closeButton.isEnabled()) << "inert while an overlay shows";
        EXPECT_FALSE (chrome.minimiseButton.isEnabled());

        // Modifiers keep Escape and Return from closing it.
        EXPECT_FALSE (alert->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0)));
        EXPECT_FALSE (alert->keyPressed (juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::altModifier, 0)));
        EXPECT_FALSE (alert->isDismissing());

        // Plain Escape is consumed and only starts the fade-out. The dialog stays alive, and the
        // pointer valid, until the fade has ended and the posted deletion is delivered.
        EXPECT_TRUE (alert->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        EXPECT_TRUE (alert->isDismissing());
        // If this second close restarted the fade, the alpha after 128 ms would not be near 1 -
        // 128 / 250, or about 0.49.
        alert->getOkButton().onClick();   // a second close does nothing more
        runOverlays (128);
        EXPECT_NEAR (alert->getAlpha(), 0.5f, 0.1f);

        // The controls come back as the dialog fades, at most 1/250 per millisecond; until fully
        // back a click on them goes to what lies below.
        const auto halfway = content->getWindowControlsAlpha();
        EXPECT_GT (halfway, 0.2f);
        EXPECT_LE (halfway, 0.5f);
        // The call writes its answers into these two variables. Starting from true makes the false
        // checked below a real answer and not a leftover.
        bool intercepts = true, children = true;
        chrome.closeButton.getInterceptsMouseClicks (intercepts, children);
        EXPECT_FALSE (intercepts);

        // Together with the 128 ms before, this makes 272 ms, past the end of the fade. The drain
        // inside runOverlays then delivers the deletion, so the alert pointer dangles from here
        // on.
        runOverlays (144);
        EXPECT_EQ (content->getBrandedAlert(), nullptr) << "deleted after its fade-out";
        EXPECT_EQ (dialogsShown(), 0);
        // The controls may still lag behind the dialog because their return is limited in speed.
        // Another 256 ms is enough for a whole fade, after which their timer has to stop as well.
        runOverlays (256);
        EXPECT_EQ (content->getWindowControlsAlpha(), 1.0f);
        EXPECT_FALSE (content->isControlsFadeRunning());
        EXPECT_TRUE (chrome.closeButton.isVisible());
        EXPECT_TRUE (chrome.closeButton.isEnabled());
        EXPECT_EQ (chrome.closeButton.getAlpha(), 1.0f);
        chrome.closeButton.getInterceptsMouseClicks (intercepts, children);
        EXPECT_TRUE (intercepts);
    }

    TEST_F (StandaloneContentTest, AScaleChosenFromTheResizeMenuKeepsTheWindowOnScreenAndItsButtonsWorking)
    {
        auto& chrome = *window->chrome;
        auto& surface = wrapper().getSurface();
        window->setVisible (true);
        setScale (75);
        ASSERT_EQ (window->getBounds().getWidth(), 744);
        // At 75 percent the window is 744 x 588, so its corner goes to (536, 436). Grown from
        // there to 992 x 784 it would reach to (1528, 1220), well off the screen; it has to move
        // to (288, 240).
        window->setTopLeftPosition (1280 - 744, 1024 - 588);   // the screen's lower right corner
        for (int tick = 0; tick < 2; ++tick)
            surface.timerCallback();   // the size is confirmed on two ticks; only then does the menu open

        // The menu is still modal while the window takes the size of the row chosen in it.
        surface.showMenu();
        ASSERT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
        // Calls the surface directly and not the fixture's setScale, which drains messages between
        // its ticks. The window must take its new size before this call returns, while the menu is
        // still open.
        surface.setScale (100, false);
        ASSERT_EQ (wrapper().getWidth(), 992);
        EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (1280 - 992, 1024 - 784, 992, 784)) << "moved back onto the screen, not at " << window->getBounds().toString();
        EXPECT_FALSE (chrome.closeButton.isEnabled()) << "inert while the menu is modal";
        EXPECT_TRUE (content->isControlsFadeRunning()) << "watching for the menu to go";

        // The menu leaves its modal state by way of messages, so the count reaches zero only after
        // the drain. The buttons stay inert until the controls' next tick notices that the menu
        // has gone.
        surface.closeMenu();
        vyxtest::drainMessages();
        ASSERT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
        content->setWindowControlsAlpha();   // the next tick of the controls' fade
        EXPECT_TRUE (chrome.closeButton.isEnabled());
        EXPECT_TRUE (chrome.minimiseButton.isEnabled());
        EXPECT_FALSE (content->isControlsFadeRunning());
    }

    TEST_F (StandaloneContentTest, AnAlertShownWhileTheLastOneIsBeingDeletedStays)
    {
        content->showBrandedAlert ("Recording error", "first");
        content->getBrandedAlert()->close();

        // The faded dialog's deletion is posted; a new alert comes before it is delivered.
        for (int t = 0; t < 300; t += 16)
        {
            clock->advance (16);
            content->getBrandedAlert()->timerCallback();
        }

        content->showBrandedAlert ("Recording error", "second");
        // Delivers the first dialog's deletion while the second is on show. It has to apply to the
        // dialog it was posted for and not to whichever one is current.
        vyxtest::drainMessages();
        ASSERT_NE (content->getBrandedAlert(), nullptr) << "the posted deletion of the first took the second";
        EXPECT_EQ (content->getBrandedAlert()->getMessageLabel().getText(), "second");
        EXPECT_EQ (dialogsShown(), 1);
    }

    TEST_F (StandaloneContentTest, RecorderRefusalsAndErrorsComeAsBrandedAlerts)
    {
        // The window's own refusals and the holder's error callback end in the same kind of alert;
        // the second replaces the first, so only the text needs checking again. Device problems
        // take another route, into the banner's status line.
        window->showRecordingError ("No active audio device is available.");
        ASSERT_NE (content->getBrandedAlert(), nullptr);
        EXPECT_EQ (content->getBrandedAlert()->getTitle(), "Recording error");
        EXPECT_EQ (content->getBrandedAlert()->getMessageLabel().getText(), "No active audio device is available.");
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "no system dialog";

        holder().onRecordingError ("Couldn't create the WAV writer.");
        EXPECT_EQ (content->getBrandedAlert()->getMessageLabel().getText(), "Couldn't create the WAV writer.");

        holder().reportDeviceProblem ("The JACK device went away.");
        EXPECT_EQ (banner().statusLabel.getText(), "The JACK device went away.") << "device problems in the banner";
    }

    //==============================================================================================
    TEST_F (StandaloneContentTest, HoverFadesAreLinearOnTheBannerAndEasedOnTheDialogButton)
    {
        auto& button = banner().recButton;
        auto* animator = findHoverAnimator (button);
        ASSERT_NE (animator, nullptr);
        // Attaching twice must keep the first animator. A second one would leave two of them
        // writing the same hover property on one button.
        attachHoverAnimator (button);
        EXPECT_EQ (findHoverAnimator (button), animator) << "attached once";

        // The mouse events are passed to the animator by hand, so no real pointer is needed and
        // the fade starts exactly at the clock's current time.
        const auto mouse = vyxtest::mouseAt (button, { 5.0f, 5.0f }, 0);
        animator->mouseEnter (mouse);
        clock->advance (100);
        animator->timerCallback();
        EXPECT_NEAR (animator->getAlpha(), 0.4f, 1.0e-4f);
        // The alpha is published as a property on the button, under the same name that the button
        // look reads when it draws the background.
        EXPECT_NEAR ((double) button.getProperties()["vyx_hover_alpha"], 0.4, 1.0e-4);

        animator->mouseExit (mouse);   // from 0.4: still 250 ms to 0
        // The way back takes the full 250 ms from wherever it starts: after 100 ms, 0.4 * (1 - 100
        // / 250) = 0.24. The 150 ms that follow complete it at exactly 0.
        clock->advance (100);
        animator->timerCallback();
        EXPECT_NEAR (animator->getAlpha(), 0.24f, 1.0e-4f);
        clock->advance (150);
        animator->timerCallback();
        EXPECT_EQ (animator->getAlpha(), 0.0f);
        EXPECT_FALSE (animator->isFading());

        BrandedOkDialog dialog ("t", "m", [] {});
        auto* eased = findHoverAnimator (dialog.getOkButton());
        ASSERT_NE (eased, nullptr);
        eased->mouseEnter (vyxtest::mouseAt (dialog.getOkButton(), { 5.0f, 5.0f }, 0));
        clock->advance (125);
        eased->timerCallback();
        EXPECT_NEAR ((double) dialog.getOkButton().getProperties()["vyx_startup_hover_alpha"], 0.5, 1.0e-4) << "smoothstep at half time";
        // Half time alone proves little, as a linear fade would also give 0.5 there. At 150 ms the
        // share is 0.6 and smoothstep gives 3 * 0.36 - 2 * 0.216 = 0.648, which tells the two
        // apart.
        clock->advance (25);
        eased->timerCallback();
        EXPECT_NEAR (eased->getAlpha(), 0.648f, 1.0e-3f);
    }

    TEST_F (StandaloneContentTest, AnAnimatorOutlivingItsComponentNeverTouchesIt)
    {
        // The reference-counted pointer keeps the animator alive after the button in the inner
        // block has been destroyed in the middle of a fade. The next tick has to notice the
        // missing component and end the fade instead of writing to it.
        juce::ReferenceCountedObjectPtr<HoverAnimator> kept;
        {
            juce::TextButton button;
            attachHoverAnimator (button);
            kept = findHoverAnimator (button);
            kept->mouseEnter (vyxtest::mouseAt (button, { 1.0f, 1.0f }, 0));
        }
        clock->advance (16);
        kept->timerCallback();
        EXPECT_FALSE (kept->isFading());
    }

    TEST_F (StandaloneContentTest, ButtonLookMixesWarningHoverAndDisabledColours)
    {
        ButtonLookAndFeel look;
        juce::TextButton b;
        b.setSize (112, 40);

        struct Case { const char* name; bool on, dangerOn, dangerOff; double danger, hover; bool down, enabled; juce::Colour expected; };
        const auto mid = [] (const char* a, const char* c) { return juce::Colour::fromString (a).interpolatedWith (juce::Colour::fromString (c), 0.5f); };
        // The warning colour needs a matching flag for the current toggle state, and the danger
        // alpha blends it with the plain colour. Hover moves towards a lighter shade of either, so
        // at half warning the two hover colours are mixed. A disabled button ignores hover and
        // keeps the plain colour with its alpha lowered to 0x73.
        const Case cases[] = {
            { "plain",                  false, false, false, 1.0, 0.0, false, true, juce::Colour (0xFF2D2D2D) },
            { "plain hovered",          false, false, false, 1.0, 1.0, false, true, juce::Colour (0xFF4C4C4C) },
            { "pressed, hovered",       false, false, false, 1.0, 1.0, true,  true, juce::Colour (0xFF525252) },
            { "warning when on",        true,  true,  false, 1.0, 0.0, false, true, juce::Colour (0xFF952020) },
            { "warning at half",        true,  true,  false, 0.5, 0.0, false, true, mid ("#FF2D2D2D", "#FF952020") },
            { "warning hover at half",  true,  true,  false, 0.5, 1.0, false, true, mid ("#FF4C4C4C", "#FFB03030") },
            { "warning either way",     false, true,  true,  1.0, 0.0, false, true, juce::Colour (0xFF952020) },
            { "not on: no warning",     false, true,  false, 1.0, 0.0, false, true, juce::Colour (0xFF2D2D2D) },
            { "disabled ignores hover", false, false, false, 1.0, 1.0, false, false, juce::Colour (0x732D2D2D) },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            b.setToggleState (c.on, juce::dontSendNotification);
            // All the properties are written in each round, so nothing from the previous case
            // carries over.
            b.getProperties().set ("dangerWhenOn", c.dangerOn);
            b.getProperties().set ("dangerWhenOff", c.dangerOff);
            b.getProperties().set ("vyx_danger_alpha", c.danger);
            b.getProperties().set ("vyx_hover_alpha", c.hover);
            b.setEnabled (c.enabled);

            juce::Image image (juce::Image::ARGB, 112, 40, true);
            juce::Graphics g (image);
            // The highlight argument stays false even in the hovered cases, which shows that the
            // hover shade comes from the property alone. The image starts transparent, so the
            // disabled colour keeps its own alpha in the pixel that is read.
            look.drawButtonBackground (g, b, {}, false, c.down);
            EXPECT_TRUE (vyxtest::pixelIs (image, 56, 20, c.expected, 1));
        }
    }

    TEST_F (StandaloneContentTest, SettingsLookDrawsMeterTicksAndOpensMenusInTheScaledLayer)
    {
        SettingsLookAndFeel look;

        struct MeterCase { float level; int lit; };

        // The lit count is the level times 7, rounded up and limited to 7: 0.5 gives 3.5 and so 4
        // blocks, and 2.0 still gives 7.
        for (const auto c : { MeterCase { 0.0f, 0 }, MeterCase { 0.5f, 4 }, MeterCase { 1.0f, 7 }, MeterCase { 2.0f, 7 } })
        {
            juce::Image image (juce::Image::ARGB, 142, 12, true);
            juce::Graphics g (image);
            look.drawLevelMeter (g, 142, 12, c.level);

            for (int i = 0; i < 7; ++i)
            {
                // Blocks repeat every 20 pixels, and the probe is taken 7 pixels into each. The
                // last block has the peak colour only when lit; below full level it is as empty as
                // the other unlit ones.
                const auto expected = i >= c.lit ? paletteField : (i == 6 ? paletteMeterPeak : paletteMeterLit);
                EXPECT_TRUE (vyxtest::pixelIs (image, 1 + i * 20 + 7, 6, expected, 1)) << "level " << c.level << " block " << i;
            }
        }

        // The channel toggle's animated on-state fades the accent fill.
        juce::ToggleButton toggle;
        toggle.setSize (24, 24);
        struct TickCase { bool ticked; juce::var channelAlpha; juce::Colour centre; };
        // An empty value here means that the property is absent, and the ticked state alone
        // decides the fill. With 0.5 set, the fill is half accent and half field colour although
        // the box counts as ticked.
        const TickCase ticks[] = {
            { true,  {},  paletteAccent },
            { false, {},  paletteField },
            { true,  0.5, paletteField.interpolatedWith (paletteAccent, 0.5f) },
        };

        for (const auto& c : ticks)
        {
            toggle.getProperties().remove ("vyx_channel_alpha");
            if (! c.channelAlpha.isVoid())
                toggle.getProperties().set ("vyx_channel_alpha", c.channelAlpha);

            juce::Image image (juce::Image::ARGB, 24, 24, true);
            juce::Graphics g (image);
            look.drawTickBox (g, toggle, 2.0f, 2.0f, 20.0f, 20.0f, c.ticked, true, false, false);
            EXPECT_TRUE (vyxtest::pixelIs (image, 12, 12, c.centre, 2));
        }

        // A menu of a control inside the content's layer opens in that layer, at the UI scale.
        juce::ComboBox box;
        // The layer does not own this box, which is a local of the test, so it is removed again at
        // the end. A control with no parent yields itself and null yields null, so findPopupParent
        // copes with menus that have no such layer.
        content->getScaledChrome().addAndMakeVisible (box);
        EXPECT_EQ (findPopupParent (&box), &content->getScaledChrome());
        EXPECT_EQ (look.getParentComponentForMenuOptions (juce::PopupMenu::Options().withTargetComponent (&box)), &content->getScaledChrome());
        juce::Label loose;
        EXPECT_EQ (findPopupParent (&loose), &loose);
        EXPECT_EQ (findPopupParent (nullptr), nullptr);
        content->getScaledChrome().removeChildComponent (&box);
    }

    TEST_F (StandaloneContentTest, PopupItemHighlightFadesInOverAQuarterSecond)
    {
        SettingsLookAndFeel look;
        juce::Component menuWindow;
        look.preparePopupMenuWindow (menuWindow);
        EXPECT_FALSE (menuWindow.isOpaque());

        juce::Image image (juce::Image::ARGB, 200, 30, true);
        juce::Graphics g (image);
        // Drawing a highlighted row is what registers it: the state keeps one entry per item text
        // and starts its timer. The later lookups by that text find the entry made here.
        look.popupHoverState.drawHoverBackground (g, { 0, 0, 200, 30 }, "44100 Hz", true, true, false);
        clock->advance (125);
        look.popupHoverState.timerCallback();
        EXPECT_NEAR (look.popupHoverState.getItems().at ("44100 Hz").current, 0.5f, 1.0e-3f) << "smoothstep at half time";
        clock->advance (125);
        look.popupHoverState.timerCallback();
        EXPECT_EQ (look.popupHoverState.getItems().at ("44100 Hz").current, 1.0f);
        EXPECT_FALSE (look.popupHoverState.isTimerRunning());

        // Entries are kept by item text, so a later menu with a row of the same name would open
        // with that row already lit if they were not cleared here.
        look.preparePopupMenuWindow (menuWindow);
        EXPECT_TRUE (look.popupHoverState.getItems().empty()) << "a new menu starts afresh";
    }

    //==============================================================================================
    TEST_F (StandaloneContentTest, SnapshotsAt100And200PercentActiveInactiveAndWithAnAlert)
    {
        holder().shouldMuteInput = false;
        vyxtest::drainMessages();
        // Lets the REC tint finish fading in after unmuting, so the pictures do not catch it
        // halfway.
        runBanner (300);

        for (const auto percent : { 100, 200 })
        {
            setScale (percent);
            const auto s = (float) percent / 100.0f;
            const auto tag = juce::String (percent);
            // The content already has its scaled size at this point, so rendering at 1 gives real
            // pixels. Passing the percentage here as well would enlarge it twice.
            const auto scaleForRender = 1.0f;

            // Sets the active look directly on the banner, so the pictures do not depend on which
            // window the X server has given the focus.
            banner().setWindowActive (true);
            snapshot ("window-" + tag + "-active", scaleForRender);
            const auto shot = vyxtest::renderComponentOver (*content, paletteWindowBackdrop);
            // The title's bounds are in the banner's unscaled units, while the picture is in
            // content pixels. The conversion doubles them at 200 percent, so an x of 80 becomes
            // 160.
            const auto titleArea = content->getLocalArea (&banner(), banner().titleLabel.getBounds());
            EXPECT_TRUE (vyxtest::areaContains (shot, titleArea, paletteText, 40)) << "the title is drawn";
            // Probes 3 units inside the button's left edge at half its height: (19, 32) at 100
            // percent and (38, 64) at 200.
            EXPECT_TRUE (vyxtest::pixelIs (shot, juce::roundToInt (19 * s), juce::roundToInt (32 * s), paletteButton, 3)) << "close button";

            banner().setWindowActive (false);
            snapshot ("window-" + tag + "-inactive", scaleForRender);
            EXPECT_FLOAT_EQ (banner().titleLabel.getAlpha(), 115.0f / 255.0f);

            banner().setWindowActive (true);
            content->showBrandedAlert ("Recording error", "Couldn't open the recording file:\n/home/user/Recordings/vyxQOR Rec 4 DI.wav");
            runOverlays (300);
            snapshot ("window-" + tag + "-alert", scaleForRender);
            content->getBrandedAlert()->close();
            // Long enough for the dialog to fade out and be deleted and for the controls to
            // return, so the pictures at the next scale start without remains of the alert.
            runOverlays (600);
        }
    }
}
