// The tuner panel (readings, hold and decay, meter, reference control, fast-mode title, MUTE) on a
// fake UI clock, and its place in the editor: opening, closing, the engine and the output mute.
// Snapshots land in <build>/snapshots/tuner.

// CTest: threaded
#include "support/ProcessorTestSupport.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include "tuner/TunerEngine.h"
#include "UI/editor/PluginEditor.h"
#include "UI/tuner/TunerComponent.h"

#include <cmath>

// Checks the tuner display in two layers. The first fixture owns a bare panel, feeds it a scripted
// reading and calls its timer callback by hand after each 16 ms step of the fake clock, so timings
// come out as exact tick counts. The second builds a real processor and editor, steps the overlay
// fades the same way and compares five state flags at a time. Both share the mouse event helper,
// which calls handlers directly. The GUI environment registered here is set up by GoogleTest
// before the first test runs, and GoogleTest owns it.
static const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new vyxtest::GuiFrameworkEnvironment (true));

namespace
{
    // These are the label colours; the meter band has a blue of its own, which the snapshot test
    // checks separately.
    const juce::Colour green (0xFF00E676), blue (0xFF669BBC);

    // Positions are relative to `c`, which serves as both event component and originator. The
    // press position is passed apart from the current one so that a handler can work out a drag
    // distance, and the event counts as dragged as soon as the two differ.
    juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::Point<float> downAt, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f,
                 0.0f, 0.0f, &c, &c, now, downAt, now, clicks, at != downAt };
    }

    /** A panel fed by a scripted reading, ticked on the fake clock. */
    struct PanelFixture : ::testing::Test
    {
        vyxtest::FakeUiClock clock;
        TunerComponent::Reading reading;
        bool fast = false;
        std::vector<float> pitches;
        std::vector<bool> fastRequests;
        int closeRequests = 0;
        // Declared last because its callbacks capture the fixture: the clock, the reading and the
        // counters already exist when the panel is built and are still alive when it is destroyed.
        TunerComponent panel { [this] { return reading; }, [this] { ++closeRequests; } };

        // The hooks stand in for the processor. Each pitch request is appended and the last one is
        // read back, so a second drag starts from where the first ended; before any request the
        // pitch is 440 Hz.
        PanelFixture()
        {
            panel.getFastMode = [this] { return fast; };
            panel.setFastMode = [this] (bool on) { fast = on; fastRequests.push_back (on); };
            panel.getReferencePitch = [this] { return pitches.empty() ? 440.0f : pitches.back(); };
            panel.setReferencePitch = [this] (float hz) { pitches.push_back (hz); };
        }

        double nowSeconds() const { return clock.nowMs() * 0.001; }

        void note (float hz, int midi, float cents)
        {
            reading = {};
            reading.frequency = hz;
            reading.midiNote = midi;
            reading.cents = cents;
            reading.hasNote = true;
            reading.timestamp = 0.0;   // stamped by the panel: always fresh
        }

        // A fresh reading without a note, as opposed to a note that has grown too old; the stale
        // case has its own test.
        void silence() { reading = {}; reading.timestamp = nowSeconds(); }

        // The clock moves before the callback, so the panel sees the new time. Calling the
        // callback directly means no message loop is needed.
        void tick (int count = 1)
        {
            for (int i = 0; i < count; ++i)
            {
                clock.advance (16);
                // Only a reading without a note is stamped again. A note keeps the timestamp the
                // test gave it, which lets a test hand the panel a reading that goes on ageing.
                if (! reading.hasNote)
                    reading.timestamp = nowSeconds();
                panel.timerCallback();
            }
        }

        /** Ticks until `seconds` have passed. */
        void run (double seconds) { tick ((int) std::ceil (seconds / 0.016)); }

        juce::Colour colourOf (juce::Label& l) const { return l.findColour (juce::Label::textColourId); }
    };
}

//==================================================================================================
TEST (TunerNames, NoteNamesWithAndWithoutOctave)
{
    // The octave is the note number divided by 12, less one: 60 / 12 - 1 = 4 gives C4. The last
    // two rows lie outside 0 to 127 and must be clamped, -5 to note 0 and 300 to note 127. Black
    // keys are spelled as flats.
    const std::tuple<int, const char*, const char*> table[] = {
        { 69, "A4", "A" }, { 60, "C4", "C" }, { 0, "C-1", "C" }, { 127, "G9", "G" }, { 40, "E2", "E" },
        { 70, "Bb4", "Bb" }, { -5, "C-1", "C" }, { 300, "G9", "G" }
    };
    for (const auto& [midi, full, pitchClass] : table)
    {
        EXPECT_EQ (TunerComponent::noteNameWithOctave (midi), full) << midi;
        EXPECT_EQ (TunerComponent::pitchClassName (midi), pitchClass) << midi;
    }
}

TEST_F (PanelFixture, ChildrenSitAtTheirRectangles)
{
    // The panel sets its own size, since nothing here gives it bounds. The note label spans y 48
    // to 208 and so overlaps the title, reference and MUTE controls (y 40 to 80) and the top of
    // the frequency label (from y 192); stacking order and click handling matter there.
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 608, 400));
    EXPECT_EQ (panel.titleLabel.getBounds(), juce::Rectangle<int> (18, 40, 192, 40));
    EXPECT_EQ (panel.referenceControl.getBounds(), juce::Rectangle<int> (256, 40, 96, 40));
    EXPECT_EQ (panel.muteButton.getBounds(), juce::Rectangle<int> (480, 40, 96, 40));
    EXPECT_EQ (panel.closeButton.getBounds(), juce::Rectangle<int> (572, 8, 28, 28));
    EXPECT_EQ (panel.noteLabel.getBounds(), juce::Rectangle<int> (8, 48, 592, 160));
    EXPECT_EQ (panel.frequencyLabel.getBounds(), juce::Rectangle<int> (8, 192, 592, 30));
    EXPECT_EQ (panel.centsLabel.getBounds(), juce::Rectangle<int> (8, 350, 592, 24));
    EXPECT_TRUE (panel.muteButton.getToggleState());
    EXPECT_EQ (panel.titleLabel.getText(), "TUNER");
}

// A fresh A440 shows "A", "440 Hz" and "+0 Cents", green for a quarter second; after the reading
// goes, the texts hold for the hold time, then the note fades to "-" at 40 % and the labels clear.
TEST_F (PanelFixture, InTuneReadingThenHoldAndDecayInBothModes)
{
    struct Mode { bool fast; double hold; };
    // Fast mode holds the texts longer, 0.32 s against 0.25 s. Both rounds share one panel, so
    // each first runs back to the resting state.
    for (const auto& mode : { Mode { false, 0.25 }, Mode { true, 0.32 } })
    {
        SCOPED_TRACE (mode.fast ? "fast" : "normal");
        fast = mode.fast;
        silence();
        run (2.0);   // back to rest from the previous round
        ASSERT_TRUE (panel.isDecaying());
        ASSERT_EQ (panel.noteLabel.getText(), "-");

        // Frequency, cents and colour must be right on the very first tick. The note letter is
        // checked only later, because it fades in.
        note (440.0f, 69, 0.0f);
        tick();
        EXPECT_EQ (panel.frequencyLabel.getText(), "440 Hz");
        EXPECT_EQ (panel.centsLabel.getText(), "+0 Cents");
        EXPECT_EQ (colourOf (panel.frequencyLabel), green);
        EXPECT_EQ (colourOf (panel.centsLabel), green);
        EXPECT_FALSE (panel.isDecaying());

        run (0.22);
        EXPECT_EQ (panel.noteLabel.getText(), "A");
        EXPECT_NEAR (colourOf (panel.noteLabel).getFloatAlpha(), 1.0f, 0.01f);
        EXPECT_EQ (colourOf (panel.centsLabel), green);   // still within 0.25 s of entering

        // Four more ticks bring the time since the note's first tick from 224 ms to 288 ms, past
        // the quarter second of green.
        run (0.06);
        EXPECT_EQ (colourOf (panel.frequencyLabel), blue);
        EXPECT_EQ (colourOf (panel.centsLabel), blue);

        silence();
        // Stops just short of the hold time: 14 ticks or 224 ms of 250 in normal mode, 19 ticks or
        // 304 ms of 320 in fast mode.
        run (mode.hold - 0.03);
        EXPECT_FALSE (panel.isDecaying());
        EXPECT_EQ (panel.noteLabel.getText(), "A");
        EXPECT_EQ (panel.frequencyLabel.getText(), "440 Hz");

        // Four further ticks cross the limit in both modes, reaching 288 ms and 368 ms. The number
        // labels clear at once, while the note letter still has its fade to go through.
        run (0.05);
        EXPECT_TRUE (panel.isDecaying());
        EXPECT_TRUE (panel.frequencyLabel.getText().isEmpty());
        EXPECT_TRUE (panel.centsLabel.getText().isEmpty());

        run (0.25);
        EXPECT_EQ (panel.noteLabel.getText(), "-");
        EXPECT_NEAR (colourOf (panel.noteLabel).getFloatAlpha(), 0.4f, 0.01f);
    }
}

// The panel lies over the whole editor, so every repaint redraws the views beneath it: a still
// display asks for no repaint, a moving needle does. Repaints of the panel and its labels are
// counted where they reach the panel's image cache.
TEST_F (PanelFixture, RepaintsOnlyWhileSomethingDrawnMoves)
{
    // Draws nothing and only counts. A child's repaint is passed up through its parent, so the
    // labels' requests arrive here too. Returning false tells JUCE to carry the request no
    // further.
    struct CountingCache final : juce::CachedComponentImage
    {
        int requests = 0;
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { ++requests; return false; }
        bool invalidate (const juce::Rectangle<int>&) override { ++requests; return false; }
        void releaseResources() override {}
    };

    auto* cache = new CountingCache();
    panel.setCachedComponentImage (cache);   // owned by the panel
    // JUCE drops repaint requests of a component that is not visible, so without this the counter
    // would stay at zero and the stillness checks would prove nothing.
    panel.setVisible (true);
    // Returns the running total, not the count for the interval. Two equal totals therefore mean
    // that no repaint was asked for between them.
    auto requestsAfter = [&] (double seconds) { run (seconds); return cache->requests; };

    silence();
    const auto settled = requestsAfter (3.0);
    EXPECT_EQ (requestsAfter (1.0), settled) << "no note, nothing moving";

    note (440.0f, 69, 12.0f);
    const auto moving = requestsAfter (0.1);
    EXPECT_GT (moving, settled) << "the needle moving towards +12 cents";
    // Gives the needle three seconds to arrive before the quiet second is measured; its last small
    // steps would otherwise still count as movement.
    const auto held = requestsAfter (3.0);
    EXPECT_EQ (requestsAfter (1.0), held) << "a steady note once the needle has arrived";

    // This deletes the cache, so the raw pointer must not be used after it.
    panel.setCachedComponentImage (nullptr);
}

TEST_F (PanelFixture, StaleReadingsCountAsNoNote)
{
    // The note is set first because it resets the timestamp, which the next line then puts half a
    // second back. Ticks leave a note's timestamp alone, so the reading only gets older during the
    // run.
    note (82.41f, 40, 0.0f);
    reading.timestamp = nowSeconds() - 0.5;   // older than 0.35 s on arrival
    run (1.0);
    EXPECT_TRUE (panel.isDecaying());
    EXPECT_EQ (panel.noteLabel.getText(), "-");
    EXPECT_TRUE (panel.frequencyLabel.getText().isEmpty());
}

// The follow step: 18 % (26 % fast) of the gap beyond 4 cents, 10 % (14 %) within; cents beyond 45
// are compressed so the highlight never leaves the meter; non-finite cents never reach the screen.
TEST_F (PanelFixture, FollowCoefficientsCompressionAndGuards)
{
    struct Case { bool fast; float cents; float afterOneTick; };
    // Each value is the gap times the step, starting from zero: 20 x 0.18 = 3.6, 20 x 0.26 = 5.2,
    // 3 x 0.10 = 0.3 and 3 x 0.14 = 0.42.
    const Case cases[] = { { false, 20.0f, 3.6f }, { true, 20.0f, 5.2f }, { false, 3.0f, 0.3f }, { true, 3.0f, 0.42f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.cents) + (c.fast ? " fast" : ""));
        fast = c.fast;
        silence();
        // The needle must be back at zero before each case, since the step depends on the gap
        // between the shown and the target value and not on the target alone.
        run (3.0);
        ASSERT_NEAR (panel.getDisplayedCents(), 0.0f, 0.01f);
        note (440.0f, 69, c.cents);
        tick();
        EXPECT_NEAR (panel.getDisplayedCents(), c.afterOneTick, 0.01f);
    }

    fast = false;
    // Even an absurd 1000 cents settles just under 50 on the meter, and the text reads +50 rather
    // than the raw value.
    note (440.0f, 69, 1000.0f);
    run (5.0);
    EXPECT_NEAR (panel.getDisplayedCents(), 49.975f, 0.01f);
    EXPECT_EQ (panel.centsLabel.getText(), "+50 Cents");

    note (440.0f, 69, -7.2f);
    run (5.0);
    EXPECT_EQ (panel.centsLabel.getText(), "-7 Cents");

    // The not-a-number arrives while the needle stands near -7. It must not enter the follow step,
    // where it would stay in the displayed value through every later tick.
    note (440.0f, 69, std::numeric_limits<float>::quiet_NaN());
    run (0.1);
    EXPECT_TRUE (std::isfinite (panel.getDisplayedCents()));
    EXPECT_EQ (panel.centsLabel.getText(), "+0 Cents");
}

TEST_F (PanelFixture, ReferenceControlDragWheelAndDoubleClick)
{
    auto& ref = panel.referenceControl;
    const juce::Point<float> start (40.0f, 20.0f);

    // Moving 80 pixels up raises the pitch by 10 Hz, from 440 to 450. Releasing at the same spot
    // must leave it there and end the drag.
    ref.mouseDown (mouseAt (ref, start, start));
    ref.mouseDrag (mouseAt (ref, start.translated (0.0f, -80.0f), start));
    EXPECT_FLOAT_EQ (pitches.back(), 450.0f);
    ref.mouseUp (mouseAt (ref, start.translated (0.0f, -80.0f), start));
    EXPECT_FLOAT_EQ (pitches.back(), 450.0f);
    EXPECT_FALSE (ref.dragging);

    ref.mouseDown (mouseAt (ref, start, start));
    // Far beyond the range, so the result is the lower limit of 390 Hz. The wheel steps below
    // start from that value.
    ref.mouseDrag (mouseAt (ref, start.translated (0.0f, 5000.0f), start));
    EXPECT_FLOAT_EQ (pitches.back(), 390.0f);
    ref.mouseUp (mouseAt (ref, start.translated (0.0f, 5000.0f), start));

    juce::MouseWheelDetails wheel {};
    // Only the direction of the wheel counts, not its size: 0.01 and 3.0 both add 1 Hz, and -0.5
    // takes 1 Hz away.
    for (const auto& [delta, expected] : { std::pair { 0.01f, 391.0f }, { 3.0f, 392.0f }, { -0.5f, 391.0f } })
    {
        wheel.deltaY = delta;
        ref.mouseWheelMove (mouseAt (ref, start, start), wheel);
        EXPECT_FLOAT_EQ (pitches.back(), expected) << delta;
    }
    // A zero delta must not even call the setter, so the number of requests is compared and not
    // just the pitch.
    const auto calls = pitches.size();
    wheel.deltaY = 0.0f;
    ref.mouseWheelMove (mouseAt (ref, start, start), wheel);
    EXPECT_EQ (pitches.size(), calls);

    ref.mouseDoubleClick (mouseAt (ref, start, start, 2));
    EXPECT_FLOAT_EQ (pitches.back(), 440.0f);
}

TEST_F (PanelFixture, TitleClickTogglesFastModeAndOtherClicksDoNot)
{
    const auto title = panel.titleLabel.getBounds().getCentre().toFloat();
    // The event goes to the panel itself, so the position inside the title's bounds is what
    // selects the toggle.
    panel.mouseUp (mouseAt (panel, title, title));
    EXPECT_TRUE (fast);
    EXPECT_EQ (colourOf (panel.titleLabel), juce::Colour (0xFF669CBD));

    panel.mouseUp (mouseAt (panel, { 300.0f, 300.0f }, { 300.0f, 300.0f }));
    // The whole list of requests is compared, which would also reveal a redundant call that left
    // the mode unchanged.
    EXPECT_EQ (fastRequests, std::vector<bool> { true });

    panel.mouseUp (mouseAt (panel, title, title));
    EXPECT_EQ (fastRequests, (std::vector<bool> { true, false }));
    EXPECT_EQ (colourOf (panel.titleLabel), juce::Colour (0xFFE6E7E8));

    // A change made elsewhere shows within one tick.
    fast = true;
    // The mode was changed behind the panel's back, so only the timer callback can pick it up.
    tick();
    EXPECT_TRUE (panel.isFastModeShown());
    EXPECT_EQ (colourOf (panel.titleLabel), juce::Colour (0xFF669CBD));
}

TEST_F (PanelFixture, MuteClickNotifiesAndFlashesAndCloseButtonCloses)
{
    std::vector<bool> mutes;
    panel.onMuteChanged = [&] (bool on) { mutes.push_back (on); };

    // The synchronous notification makes the callback run before the next line reads the list.
    panel.muteButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (mutes, std::vector<bool> { false });
    tick();
    const double flash = panel.muteButton.getProperties()["vyx_muteClickFlashMix"];
    EXPECT_GT (flash, 0.5);
    run (0.3);
    // A missing property would also read as 0.0; the check above 0.5 one tick after the click is
    // what shows that the flash took place.
    EXPECT_EQ ((double) panel.muteButton.getProperties()["vyx_muteClickFlashMix"], 0.0);

    // The body colour follows the toggle: red while on, grey while off.
    panel.muteButton.setBounds (0, 0, 96, 40);
    auto body = vyxtest::renderComponent (panel.muteButton).getPixelAt (48, 4);
    EXPECT_EQ (body, juce::Colour (0xFF383838));
    // No notification is sent, so the colour has to come from the toggle state itself and not from
    // the click path.
    panel.muteButton.setToggleState (true, juce::dontSendNotification);
    body = vyxtest::renderComponent (panel.muteButton).getPixelAt (48, 4);
    EXPECT_EQ (body, juce::Colour (0xFFC1131F));

    panel.buttonClicked (&panel.closeButton);
    EXPECT_EQ (closeRequests, 1);
}

// No note, in tune (green centre), +20 cents and fast mode, at 100 % and 200 %.
TEST_F (PanelFixture, Snapshots)
{
    const auto folder = vyxtest::snapshotFolder ("tuner", "VYX_TUNER_SNAPSHOT_DIR");
    // Writes the panel at both scales, then returns a separate render at the default scale, so the
    // areas checked below are given in panel coordinates.
    auto shoot = [&] (const char* name)
    {
        for (float scale : { 1.0f, 2.0f })
        {
            const auto image = vyxtest::renderComponentOver (panel, juce::Colour (0xFF202020), scale);
            EXPECT_TRUE (vyxtest::writePng (image, folder.getChildFile (juce::String ("tuner-") + name
                                                                         + (scale > 1.0f ? "@2x" : "") + ".png")));
        }
        return vyxtest::renderComponentOver (panel, juce::Colour (0xFF202020));
    };

    silence();
    run (1.0);
    auto shot = shoot ("no-note");
    EXPECT_TRUE (vyxtest::areaContains (shot, { 300, 234, 9, 104 }, juce::Colour (0xFFFF4040), 40));   // red idle centre

    note (440.0f, 69, 0.0f);
    run (0.21);   // the note has faded in; the labels are still green
    shot = shoot ("in-tune");
    EXPECT_TRUE (vyxtest::areaContains (shot, { 300, 234, 9, 104 }, juce::Colour (0xFF00E676), 40));

    note (445.1f, 69, 20.0f);   // 440 Hz x 2^(20 / 1200)
    // Long enough for the needle to arrive: about nine ticks at 18 % bring the gap from 20 to
    // under 4 cents, and the rest at 10 % shrink it to almost nothing. The band then lies 102
    // pixels right of the centre at x = 304.5, or 5.1 pixels per cent.
    run (1.5);
    shot = shoot ("plus-20-cents");
    // The band sits at tick 35 (x = 406.5), blue away from the centre.
    EXPECT_TRUE (vyxtest::areaContains (shot, { 402, 250, 9, 60 }, juce::Colour (0xFF3399FF), 60));
    EXPECT_EQ (panel.centsLabel.getText(), "+20 Cents");

    fast = true;
    note (82.41f, 40, -3.0f);
    run (1.0);
    shoot ("fast-mode");
    EXPECT_EQ (panel.noteLabel.getText(), "E");
}

//==================================================================================================
namespace
{
    using Editor = VyxQorAmpAudioProcessorEditor;

    // The temporary home and the fake clock are declared before the processor and editor, so they
    // are in place when those are built and outlive them.
    struct OverlayFixture : ::testing::Test
    {
        vyxtest::ScopedTempHome home;
        vyxtest::FakeUiClock clock;
        std::unique_ptr<VyxQorAmpAudioProcessor> processor = vyxtest::freshProcessor();
        std::unique_ptr<Editor> editor;

        void SetUp() override
        {
            processor->prepareToPlay (48000.0, 256);
            editor = std::make_unique<Editor> (*processor);
        }

        // The editor holds a reference to the processor and has to go first. Resources are
        // released while the processor still exists.
        void TearDown() override
        {
            editor.reset();
            processor->releaseResources();
            processor.reset();
        }

        // Steps the fades in whole 16 ms frames, rounding up: 300 becomes 19 frames or 304 ms,
        // while 128 and 272 are exact.
        void fade (int ms)
        {
            for (int t = 0; t < ms; t += 16)
            {
                clock.advance (16);
                editor->stepOverlayFades_ ((double) clock.nowMs());
            }
        }

        // Filled by position in the expectations below, so changing the order of the fields would
        // silently change what each table row means.
        struct State { bool panel, running, enabled, requested, mute; };
        State state()
        {
            // The lock covers the engine pointer and the request flag while they are read. The
            // editor is tested for null because one test destroys it and then asks for the state.
            const juce::ScopedLock lock (processor->tunerLock);
            return { editor != nullptr && editor->tunerOverlay != nullptr,
                     processor->tunerEngine != nullptr && processor->tunerEngine->isThreadRunning(),
                     processor->tunerEnabled.load(), processor->tunerRequested, processor->tunerMute.load() };
        }

        static std::string describe (const State& s)
        {
            // The states are compared as text so that a failure shows all five flags side by side,
            // each as 0 or 1.
            return "panel " + std::to_string (s.panel) + ", running " + std::to_string (s.running) + ", enabled "
                   + std::to_string (s.enabled) + ", requested " + std::to_string (s.requested) + ", mute " + std::to_string (s.mute);
        }

        void expectState (const State& expected, const char* where)
        {
            const auto s = state();
            EXPECT_EQ (describe (s), describe (expected)) << where;
        }
    };
}

TEST_F (OverlayFixture, OpenCloseStateTable)
{
    expectState ({ false, false, false, false, false }, "closed");

    editor->setTunerVisible_ (true);
    expectState ({ true, true, true, true, true }, "opening: the first opening mutes");
    ASSERT_NE (editor->tunerClickCatcher, nullptr);
    EXPECT_EQ (editor->tunerClickCatcher->getBounds(), editor->getLocalBounds());
    EXPECT_EQ (static_cast<juce::Component*> (editor->tunerOverlay.get())->getBounds(), juce::Rectangle<int> (192, 160, 608, 400));
    EXPECT_TRUE (editor->tuneButton.getToggleState());
    // Opening only starts the fade; the panel stays fully transparent until the first step.
    EXPECT_FLOAT_EQ (static_cast<juce::Component*> (editor->tunerOverlay.get())->getAlpha(), 0.0f);

    // Eight frames reach about half opacity, which puts the whole fade near 256 ms. The ten frames
    // that follow carry it past the end.
    fade (128);
    EXPECT_NEAR (static_cast<juce::Component*> (editor->tunerOverlay.get())->getAlpha(), 0.5f, 0.05f);
    fade (160);
    EXPECT_FLOAT_EQ (static_cast<juce::Component*> (editor->tunerOverlay.get())->getAlpha(), 1.0f);
    EXPECT_FALSE (editor->tunerFading);
    expectState ({ true, true, true, true, true }, "open");

    editor->setTunerVisible_ (false);
    // The engine stops and the request is dropped immediately, but the panel object lives on until
    // its fade has finished.
    expectState ({ true, false, false, false, false }, "closing: the output is unmuted at once");
    EXPECT_FALSE (editor->tuneButton.getToggleState());
    // Both start as true, so the check passes only if the panel really reports that it and its
    // children ignore clicks.
    bool self = true, children = true;
    static_cast<juce::Component*> (editor->tunerOverlay.get())->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);

    fade (272);
    expectState ({ false, false, false, false, false }, "closed again");
    EXPECT_EQ (editor->tunerClickCatcher, nullptr);
}

TEST_F (OverlayFixture, PressedTwiceWithinTheFadeReusesThePanelAndRestartsTheEngine)
{
    editor->setTunerVisible_ (true);
    fade (300);
    auto* panel = editor->tunerOverlay.get();
    panel->muteButton.setToggleState (false, juce::sendNotificationSync);   // MUTE off while open
    expectState ({ true, true, true, true, false }, "MUTE off");

    editor->setTunerVisible_ (! editor->isTunerVisible());   // T
    // Six frames, or 96 ms, stop inside the fade-out, when the panel has not yet been deleted.
    fade (96);
    const float midway = static_cast<juce::Component*> (panel)->getAlpha();
    EXPECT_LT (midway, 1.0f);
    EXPECT_GT (midway, 0.0f);

    editor->setTunerVisible_ (! editor->isTunerVisible());   // T
    // The same pointer shows that the fading panel was taken back into use and not replaced by a
    // new one.
    EXPECT_EQ (editor->tunerOverlay.get(), panel);
    EXPECT_FALSE (panel->muteButton.getToggleState());
    expectState ({ true, true, true, true, false }, "reopened: MUTE as it was, engine running");
    fade (300);
    EXPECT_FLOAT_EQ (static_cast<juce::Component*> (panel)->getAlpha(), 1.0f);

    // A full close and reopen also keeps MUTE off.
    editor->setTunerVisible_ (false);
    // This fade runs to its end, so the next opening makes a new panel and the MUTE choice has to
    // be remembered outside it.
    fade (300);
    editor->setTunerVisible_ (true);
    EXPECT_NE (editor->tunerOverlay, nullptr);
    EXPECT_FALSE (editor->tunerOverlay->muteButton.getToggleState());
    expectState ({ true, true, true, true, false }, "reopened after the fade");
}

TEST_F (OverlayFixture, ClicksOnTheCatcherAndCloseButtonClose)
{
    editor->setTunerVisible_ (true);
    fade (300);
    const juce::Point<float> at (10.0f, 10.0f);
    editor->tunerClickCatcher->mouseDown (mouseAt (*editor->tunerClickCatcher, at, at));
    EXPECT_FALSE (editor->isTunerVisible());
    fade (300);
    EXPECT_EQ (editor->tunerOverlay, nullptr);

    editor->setTunerVisible_ (true);
    editor->tunerOverlay->buttonClicked (&editor->tunerOverlay->closeButton);
    EXPECT_FALSE (editor->isTunerVisible());
    expectState ({ true, false, false, false, false }, "closed by x");

    // While closing, MUTE reaches neither the editor nor the processor.
    editor->tunerOverlay->muteButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (processor->tunerMute.load());
    fade (300);
    editor->setTunerVisible_ (true);
    // The new panel shows MUTE on, so the click made during closing was not remembered, unlike one
    // made while the tuner is open.
    EXPECT_TRUE (editor->tunerOverlay->muteButton.getToggleState());
}

TEST_F (OverlayFixture, ReferencePitchAndFastModeReachProcessorAndEngine)
{
    editor->setTunerVisible_ (true);
    auto& panel = *editor->tunerOverlay;

    // Requests are limited to 390 to 470 Hz, and the processor and the running engine must hold
    // the same limited value.
    for (const auto& [asked, stored] : { std::pair { 500.0f, 470.0f }, { 300.0f, 390.0f }, { 432.0f, 432.0f } })
    {
        panel.setReferencePitch (asked);
        EXPECT_FLOAT_EQ (processor->tunerReferenceHz, stored) << asked;
        EXPECT_FLOAT_EQ (processor->tunerEngine->getReferencePitch(), stored) << asked;
    }

    auto& ref = panel.referenceControl;
    const juce::Point<float> start (40.0f, 20.0f);
    ref.mouseDown (mouseAt (ref, start, start));
    ref.mouseDrag (mouseAt (ref, start.translated (0.0f, -80.0f), start));
    ref.mouseUp (mouseAt (ref, start.translated (0.0f, -80.0f), start));
    // The drag starts from the 432 Hz stored last, and 80 pixels up add 10 Hz.
    EXPECT_FLOAT_EQ (processor->tunerReferenceHz, 442.0f);
    EXPECT_FLOAT_EQ (processor->tunerEngine->getReferencePitch(), 442.0f);

    const auto title = panel.titleLabel.getBounds().getCentre().toFloat();
    panel.mouseUp (mouseAt (panel, title, title));
    EXPECT_TRUE (processor->tunerFastMode.load());
    EXPECT_TRUE (processor->tunerEngine->isFastMode());
    expectState ({ true, true, true, true, true }, "fast mode: the engine runs again");
    panel.mouseUp (mouseAt (panel, title, title));
    EXPECT_FALSE (processor->tunerFastMode.load());
}

TEST_F (OverlayFixture, ANewEditorReopensARequestedTuner)
{
    editor->setTunerVisible_ (true);
    // Destroying the editor is not the same as closing the tuner: the request, the engine and the
    // mute stay on in the processor, and the next editor's constructor opens the panel from them.
    editor.reset();
    expectState ({ false, true, true, true, true }, "editor gone, analysis still requested");   // panel: no editor

    editor = std::make_unique<Editor> (*processor);
    EXPECT_TRUE (editor->isTunerVisible());
    EXPECT_NE (editor->tunerOverlay, nullptr);
}

// While the panel fades out the catcher still lies on top: a click on the TUNE button's area reopens
// the tuner, a click anywhere else does nothing. The catcher reads the pointer's live position.
TEST_F (OverlayFixture, DuringTheFadeOutOnlyTheTuneAreaReopens)
{
    if (! vyxtest::GuiFrameworkEnvironment::hasDisplay())
        GTEST_SKIP() << "no X server (Xvfb) for the pointer position";

    // The assertion inside leaves only this lambda, not the test. The wait is there because the
    // pointer may take a moment to move.
    auto clickWithPointerAt = [this] (juce::Point<int> at)
    {
        auto mouse = juce::Desktop::getInstance().getMainMouseSource();
        mouse.setScreenPosition (editor->localPointToGlobal (at).toFloat());
        ASSERT_TRUE (vyxtest::pollUntil ([&] { return mouse.getScreenPosition().roundToInt() == editor->localPointToGlobal (at); }))
            << "the pointer did not move";
        // The event carries the same position for both clicks, so a different outcome can only
        // come from where the pointer is.
        const juce::Point<float> local (1.0f, 1.0f);
        editor->tunerClickCatcher->mouseDown (mouseAt (*editor->tunerClickCatcher, local, local));
    };

    editor->setTunerVisible_ (true);
    fade (300);
    editor->setTunerVisible_ (false);
    // Three frames leave the fade well short of its end, and the clicks do not advance the clock,
    // so the catcher and the panel still exist for both of them.
    fade (48);
    auto* panel = editor->tunerOverlay.get();

    clickWithPointerAt ({ 100, 600 });
    EXPECT_FALSE (editor->isTunerVisible());
    clickWithPointerAt (editor->tuneButton.getBounds().getCentre());
    EXPECT_TRUE (editor->isTunerVisible());
    EXPECT_EQ (editor->tunerOverlay.get(), panel);
    expectState ({ true, true, true, true, true }, "reopened from the TUNE area");
}
