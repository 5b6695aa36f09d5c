// The sfx tab: control places, the value texts of the fourteen bubbles, the picture switches, the
// TIME knob's two parameters (re-shaping, drags, a sync flip during a drag, the Alt-click reset), the
// reverb high-pass travel, the bubbles' phases on a test clock, and PNG screenshots of the tab in the
// editor at 100 % and 200 % with bubbles up (<build>/snapshots/rack, or $VYX_RACK_SNAPSHOT_DIR).

#include "support/ProcessorTestSupport.h"
#include "support/StandaloneTestSupport.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include "UI/editor/PluginEditor.h"
#include "UI/kit/Palette.h"
#include "UI/rack/SFXView.h"

#include <cmath>

// Drives the effects rack view, alone or inside the full editor, and checks knobs, switches and
// bubbles against the processor's parameters. The tests set parameters, send mouse events straight
// to components or bubble listeners, then read back knob values, parameter values, rendered pixels
// and a log of the processor's reports. Nothing waits in real time: fades run on a test clock, and
// the editor's timer callbacks are called by hand. A GUI environment must exist before any
// component, so it is registered here during static initialisation; the test framework then owns
// the pointer.
static const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new vyxtest::GuiFrameworkEnvironment (true));

namespace
{
    using M = juce::ModifierKeys;
    using vyxtest::GestureCounter;

    /** Every parameter write and gesture the processor reports, in order. */
    struct ParameterLog : juce::AudioProcessorListener
    {
        // The index is the processor's parameter index, the same number indexOf() returns, so
        // events can be matched to a parameter id.
        struct Event { char kind; int index; float value; };   // 'v' value, 'b' begin, 'e' end

        // JUCE reports the value normalised to 0..1, not in the parameter's own unit. The tests
        // therefore count these events and read actual values through plain().
        void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float v) override { events.push_back ({ 'v', i, v }); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { events.push_back ({ 'b', i, 0.0f }); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { events.push_back ({ 'e', i, 0.0f }); }

        int count (char kind, int index) const
        {
            return (int) std::count_if (events.begin(), events.end(), [&] (const Event& e) { return e.kind == kind && e.index == index; });
        }

        std::vector<Event> events;
    };

    juce::Image solid (juce::Colour colour, int size = 64)
    {
        juce::Image image (juce::Image::ARGB, size, size, true);
        image.clear (image.getBounds(), colour);
        return image;
    }

    // The order must match both knobsInOrder() and knobOverlays, because the tests cast a slot to
    // an index into either one. The slots from rate (11) on are the chorus knobs, which the layout
    // test relies on with i >= rate.
    enum Slot { timeSlot, feedback, modDepth, delayMix, level, predelay, decay, hpf, lpf, reverbMix, tail, rate, depth, chorusMix };

    struct RackFixture : ::testing::Test
    {
        // Declared before the processor so that it is constructed first and destroyed after it.
        vyxtest::ScopedTempHome home;
        std::unique_ptr<VyxQorAmpAudioProcessor> processor = vyxtest::freshProcessor();
        std::unique_ptr<SFXView> view;
        ParameterLog log;

        RackFixture() { processor->stateRestored = true; }

        // Kept out of the constructor so that a test can first set parameters, change the channel
        // layout or install a test clock. The editor tests don't call it, because the editor
        // brings its own view; the fixture's view then stays null.
        void build()
        {
            view = std::make_unique<SFXView> (*processor);
            view->setBounds (0, 0, 992, 576);
        }

        int indexOf (const char* id) const { return processor->apvts.getParameter (id)->getParameterIndex(); }
        float plain (const char* id) const { return vyxtest::plainValue (*processor, id); }
        // The comparison is strict, so a raw value of exactly 0.5 reads as off.
        bool isOn (const char* id) const { return processor->apvts.getRawParameterValue (id)->load() > 0.5f; }
        // Clears the log first, so the counts cover just what happens between this call and
        // stopListening(). Writes that prepare a case belong before it.
        void listen() { log.events.clear(); processor->addListener (&log); }
        void stopListening() { processor->removeListener (&log); }

        // Needs build() first, as the bubble belongs to the view.
        rackKnobValueOverlay& bubble (Slot s) { return *view->knobOverlays[(size_t) s]; }

        // An ASSERT that fails leaves its test early, possibly with the log still registered, so
        // the listener is removed here again; removing an unregistered one does nothing. The view
        // goes before the processor because it was built on a reference to it.
        void TearDown() override { processor->removeListener (&log); view.reset(); processor.reset(); }
    };

    // The point is the centre of a 64 x 64 knob and doubles as the position that later drags are
    // measured from. Extra modifiers are added to the left button.
    void press (juce::Slider& knob, int mods = 0)
    {
        knob.mouseDown (vyxtest::mouseAt (knob, { 32, 32 }, M::leftButtonModifier | mods, false, 1, { 32, 32 }));
    }

    // The offset counts from the press point, not from the previous drag: -40 followed by -120
    // ends 120 pixels above the press, not 160.
    void dragTo (juce::Slider& knob, float dy)
    {
        knob.mouseDrag (vyxtest::mouseAt (knob, { 32, 32 + dy }, M::leftButtonModifier, true, 1, { 32, 32 }));
    }

    // No button is down any more at this point, hence the empty modifiers. The flag says whether
    // the mouse moved since the press, which separates a drag from a click.
    void release (juce::Slider& knob, bool dragged)
    {
        knob.mouseUp (vyxtest::mouseAt (knob, { 32, 32 }, 0, dragged, 1, { 32, 32 }));
    }
}

//==================================================================================================
TEST_F (RackFixture, ControlsAndBubblesSitWhereTheRackDrawsThem)
{
    build();
    // Listed in slot order, which is not left to right: tail, at index 10, sits at x = 472 between
    // decay (376) and the high-pass (568).
    const juce::Rectangle<int> knobAreas[] = {
        { 400, 96, 64, 64 }, { 480, 96, 64, 64 }, { 608, 96, 64, 64 }, { 736, 96, 64, 64 }, { 816, 96, 64, 64 },
        { 280, 256, 64, 64 }, { 376, 256, 64, 64 }, { 568, 256, 64, 64 }, { 664, 256, 64, 64 }, { 760, 256, 64, 64 },
        { 472, 256, 64, 64 }, { 360, 416, 64, 64 }, { 488, 416, 64, 64 }, { 616, 416, 64, 64 },
    };

    const auto knobs = view->knobsInOrder();
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (knobs[i]->getBounds(), knobAreas[i]);
        // Chorus bubbles are larger than their knobs and shifted: the rate knob at (360, 416) gets
        // an 80 x 80 bubble at (353, 407). The other bubbles cover their knob exactly.
        const auto expected = i >= rate ? juce::Rectangle<int> (knobAreas[i].getX() - 7, knobAreas[i].getY() - 9, 80, 80) : knobAreas[i];
        auto& b = *view->knobOverlays[i];
        EXPECT_EQ (b.getBounds(), expected);
        EXPECT_FALSE (b.isVisible());
        bool self = true, children = true;
        // The bubble lies over its knob, so it has to let clicks through for itself and its
        // children; otherwise a visible bubble would block the knob beneath it.
        b.getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self || children);
        // A higher child index is drawn later, so this keeps the bubble in front of the knob.
        EXPECT_GT (view->getIndexOfChildComponent (&b), view->getIndexOfChildComponent (knobs[i]));
    }
    EXPECT_EQ (bubble (rate).getBounds(), juce::Rectangle<int> (353, 407, 80, 80));
    // One knob from each effect stands for its group; the addresses are compared, so it must be
    // the view's own look-and-feel object and not an equal one.
    EXPECT_EQ (&view->hpfKnob.getLookAndFeel(), view->reverbKnobLnf.get());
    EXPECT_EQ (&view->rateKnob.getLookAndFeel(), view->chorusKnobLnf.get());
    EXPECT_EQ (&view->timeKnob.getLookAndFeel(), view->delayKnobLnf.get());

    const std::pair<juce::Component*, juce::Rectangle<int>> switches[] = {
        { view->delayPowerSwitch.get(), { 888, 96, 64, 64 } }, { view->syncSwitch.get(), { 312, 87, 80, 80 } },
        { view->modModeSwitch.get(), { 560, 96, 32, 64 } },    { view->stereoSwitch.get(), { 688, 96, 32, 64 } },
        { view->reverbPowerSwitch.get(), { 848, 225, 96, 112 } }, { view->chorusPowerSwitch.get(), { 792, 416, 64, 64 } },
        { view->prePostSwitch.get(), { 704, 416, 64, 64 } },
    };
    for (const auto& [control, area] : switches)
        EXPECT_EQ (control->getBounds(), area);
}

TEST_F (RackFixture, ValueTextsReadTheParametersAsTheRackWritesThem)
{
    build();
    // A case can set several parameters because the TIME text depends on the sync state as well as
    // on the value.
    struct Case { Slot slot; std::vector<std::pair<const char*, float>> set; const char* text; };
    // Two rows show rules that are easy to miss: feedback is not capped at 100%, and decay is not
    // linear, since halfway reads 4.00s where a straight line from 0.10 to 10.00 would give 5.05s.
    // The last row leaves the time at 250 ms, which the check after the loop uses.
    const Case cases[] = {
        { feedback, { { "delayRackFeedback", 0.5f } }, "50%" },
        { feedback, { { "delayRackFeedback", 1.5f } }, "150%" },
        { level, { { "delayRackLevel", 0.0f } }, "0.0dB" },
        { level, { { "delayRackLevel", -12.0f } }, "-12.0dB" },
        { modDepth, { { "delayRackModDepth", 0.33f } }, "33%" },
        { predelay, { { "reverbRackPredelay", 22.0f } }, "22ms" },
        { decay, { { "reverbRackDecay", 0.0f } }, "0.10s" },
        { decay, { { "reverbRackDecay", 0.5f } }, "4.00s" },
        { decay, { { "reverbRackDecay", 1.0f } }, "10.00s" },
        { hpf, { { "reverbRackHpf", 20.0f } }, "20hz" },
        { lpf, { { "reverbRackLpf", 6000.0f } }, "6000hz" },
        { tail, { { "reverbRackTail", 1.0f } }, "100%" },
        { rate, { { "chorusRackRate", 0.15f } }, "0.15hz" },
        { chorusMix, { { "chorusRackMix", 0.5f } }, "50%" },
        { timeSlot, { { "delayRackSync", 1.0f }, { "delayRackDivision", 5.0f } }, "1/4" },
        { timeSlot, { { "delayRackSync", 0.0f }, { "delayRackTime", 250.0f } }, "250ms" },
    };

    for (const auto& c : cases)
    {
        for (const auto& [id, value] : c.set)
            vyxtest::setPlain (*processor, id, value);
        EXPECT_EQ (bubble (c.slot).textFunction(), juce::String (c.text)) << c.text;
    }

    // A sync value of exactly one half counts as off.
    vyxtest::setPlain (*processor, "delayRackDivision", 5.0f);
    // Stored straight into the raw value, so the parameter's own conversion can't move it off one
    // half. With the division at 5 and the time at 250, reading the sync as on would give "1/4"
    // instead.
    processor->apvts.getRawParameterValue ("delayRackSync")->store (0.5f);
    EXPECT_EQ (bubble (timeSlot).textFunction(), "250ms");
}

TEST_F (RackFixture, SwitchesFlipTheirParameterAndDrawTheirPictures)
{
    build();
    const auto lit = juce::Colour (0xFFFF00FF);

    // Member pointers let one loop reach each switch in the view that build() has just made.
    struct Case { std::unique_ptr<SFXView::ImageToggleButton> SFXView::* member; const char* id; bool inverted; };
    const Case cases[] = {
        { &SFXView::delayPowerSwitch, "delayRackOn", false },
        { &SFXView::syncSwitch, "delayRackSync", false },
        { &SFXView::modModeSwitch, "delayRackModMode", true },
        { &SFXView::stereoSwitch, "delayRackStereoMode", false },
        { &SFXView::reverbPowerSwitch, "reverbRackOn", false },
        { &SFXView::chorusPowerSwitch, "chorusRackOn", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& s = *((*view).*(c.member));
        // A flat, unusual colour replaces the real picture, so one exact pixel comparison tells
        // whether the picture is drawn.
        s.onImage = solid (lit, 96);
        // An inverted switch shows its picture while the parameter is off. For delayRackModMode,
        // on (true) compared with inverted (true) gives shows = false.
        EXPECT_EQ (s.invertState, c.inverted);

        // Two clicks test both directions and leave the parameter as it was.
        for (int click = 0; click < 2; ++click)
        {
            const bool before = isOn (c.id);
            GestureCounter gestures;
            processor->addListener (&gestures);
            s.mouseDown (vyxtest::mouseAt (s, { 10, 10 }, M::leftButtonModifier));
            // Messages are drained while the counter is still attached, so a change that arrives
            // through the message queue is counted too.
            ASSERT_TRUE (vyxtest::drainMessages());
            processor->removeListener (&gestures);
            EXPECT_NE (isOn (c.id), before);
            // A click must be exactly one complete gesture, so that a host recording automation
            // sees a matched begin and end.
            EXPECT_EQ (gestures.begun, 1);
            EXPECT_EQ (gestures.ended, 1);

            // Hidden, a switch shows its final state at once, inside and outside its light.
            const bool shows = isOn (c.id) != c.inverted;
            const auto image = vyxtest::renderComponent (s);
            // Samples the centre and a point near the bottom left corner; for a 64 x 64 switch
            // these are (32, 32) and (1, 62).
            for (const auto& at : { juce::Point<int> (s.getWidth() / 2, s.getHeight() / 2), juce::Point<int> (1, s.getHeight() - 2) })
                EXPECT_EQ (image.getPixelAt (at.x, at.y) == lit, shows) << at.toString();
        }
    }

    // The selector shows one of its two pictures, whatever its enablement.
    auto& prePost = *view->prePostSwitch;
    prePost.offImage = solid (juce::Colours::blue);
    prePost.onImage = solid (juce::Colours::red);
    // Unlike the stereo switch, which ignores a click while disabled, this one is expected to flip
    // and change its picture all the same.
    prePost.setEnabled (false);
    for (const bool post : { false, true })
    {
        // Starts from the opposite state, so that the click brings the parameter to the value
        // named by post.
        vyxtest::setPlain (*processor, "chorusRackPrePost", post ? 0.0f : 1.0f);
        prePost.mouseDown (vyxtest::mouseAt (prePost, { 10, 10 }, M::leftButtonModifier));
        ASSERT_TRUE (vyxtest::drainMessages());
        EXPECT_EQ (isOn ("chorusRackPrePost"), post);
        const auto image = vyxtest::renderComponent (prePost);
        for (const auto& at : { juce::Point<int> (32, 32), juce::Point<int> (2, 2) })
            EXPECT_TRUE (vyxtest::pixelIs (image, at.x, at.y, post ? juce::Colours::red : juce::Colours::blue)) << post;
    }
}

TEST_F (RackFixture, ShownSwitchesFadeOnlyInsideTheirLight)
{
    // Fading needs the view to be really on screen; a hidden switch jumps to its final state, and
    // the halfway checks below would fail.
    ASSERT_TRUE (vyxtest::GuiFrameworkEnvironment::hasDisplay());
    // Created before the view, so that the switches work on test time from the start.
    vyxtest::FakeUiClock clock;
    build();
    vyxtest::DesktopHost host (992, 576);
    host.addAndMakeVisible (*view);

    const auto red = juce::Colours::red, blue = juce::Colours::blue;
    auto& sync = *view->syncSwitch;             // light (0.27, 0.30, 0.53, 0.58) of 80 x 80
    sync.onImage = solid (red, 120);
    auto& prePost = *view->prePostSwitch;       // light (0.22, 0.32, 0.55, 0.40) of 64 x 64
    prePost.offImage = solid (blue);
    prePost.onImage = solid (red);
    vyxtest::setPlain (*processor, "delayRackSync", 0.0f);
    vyxtest::setPlain (*processor, "chorusRackPrePost", 0.0f);
    // Longer than the 250 ms fade, so a fade begun by the two writes above has ended before the
    // reference picture is taken.
    clock.advance (300);

    // Records what lies under the sync light while it is off. Halfway through the fade, the pixel
    // must be an even mix of this and red.
    const auto syncBare = vyxtest::renderComponent (sync);
    vyxtest::setPlain (*processor, "delayRackSync", 1.0f);
    vyxtest::setPlain (*processor, "chorusRackPrePost", 1.0f);
    clock.advance (125);

    const auto syncShot = vyxtest::renderComponent (sync);
    EXPECT_TRUE (vyxtest::pixelIs (syncShot, 5, 5, red));                                           // outside: at once
    // The light's four numbers are left, top, width and height. On 80 pixels it spans x 21.6 to 64
    // and y 24 to 70.4, so (40, 48) is inside and (5, 5) outside. 125 ms is half of the fade,
    // hence 0.5; the tolerance of 4 absorbs rounding in the blend.
    EXPECT_TRUE (vyxtest::pixelIs (syncShot, 40, 48, syncBare.getPixelAt (40, 48).interpolatedWith (red, 0.5f), 4));

    const auto prePostShot = vyxtest::renderComponent (prePost);
    // On 64 pixels this light spans about x 14 to 49 and y 20 to 46, so (4, 4) changes at once
    // while (32, 32) mixes the two pictures.
    EXPECT_TRUE (vyxtest::pixelIs (prePostShot, 4, 4, red));
    EXPECT_TRUE (vyxtest::pixelIs (prePostShot, 32, 32, blue.interpolatedWith (red, 0.5f), 4));   // cross-fading

    clock.advance (125);
    EXPECT_TRUE (vyxtest::pixelIs (vyxtest::renderComponent (sync), 40, 48, red));
    EXPECT_TRUE (vyxtest::pixelIs (vyxtest::renderComponent (prePost), 32, 32, red));
    // The host ends with this test, but the fixture owns the view until TearDown, so the view is
    // detached first.
    host.removeChildComponent (view.get());
}

TEST_F (RackFixture, StereoSwitchIsDisabledWithOneInputAndOneOutput)
{
    processor->setPlayConfigDetails (1, 1, 48000.0, 256);
    // Confirms that the processor took the mono layout; if it had not, the checks below would test
    // the wrong case.
    ASSERT_EQ (processor->getTotalNumInputChannels(), 1);
    ASSERT_EQ (processor->getTotalNumOutputChannels(), 1);
    build();

    vyxtest::setPlain (*processor, "delayRackStereoMode", 1.0f);
    // The parameter is on, yet the button must show off: with one input and one output the display
    // departs from the stored value without changing it.
    view->updateDelayStereoButton();
    auto& stereo = *view->stereoSwitch;
    EXPECT_FALSE (stereo.isEnabled());
    EXPECT_FALSE (stereo.button.isEnabled());
    EXPECT_FALSE (stereo.button.getToggleState());

    listen();
    stereo.mouseDown (vyxtest::mouseAt (stereo, { 10, 10 }, M::leftButtonModifier));
    ASSERT_TRUE (vyxtest::drainMessages());
    stopListening();
    EXPECT_TRUE (isOn ("delayRackStereoMode"));
    // An empty log is stronger than an unchanged value: it also rules out a gesture without a
    // write, or a write that is undone again.
    EXPECT_TRUE (log.events.empty());

    // A second output is enough to enable the switch, and the stored on state shows again without
    // a new click.
    processor->setPlayConfigDetails (1, 2, 48000.0, 256);
    view->updateDelayStereoButton();
    EXPECT_TRUE (stereo.isEnabled());
    EXPECT_TRUE (stereo.button.getToggleState());
}

TEST_F (RackFixture, HpfKnobSweeps20To500HzOverHalfItsTravel)
{
    build();
    auto& knob = view->hpfKnob;
    struct Case { double proportion, hertz, tolerance; };
    // The lower half is linear, 20 + 960 x proportion: 1/12 gives 100 Hz and 0.25 gives 260 Hz.
    // The upper half is curved, so 0.75 gives about 4271 Hz, well below the 10250 Hz midway
    // between 500 and 20000.
    const Case cases[] = { { 0.0, 20.0, 1e-6 }, { 1.0 / 12.0, 100.0, 1e-6 }, { 0.25, 260.0, 1e-6 },
                           { 0.5, 500.0, 1e-6 }, { 0.75, 4271.0, 1.0 }, { 1.0, 20000.0, 1e-6 } };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (knob.proportionOfLengthToValue (c.proportion), c.hertz, c.tolerance) << c.proportion;
        EXPECT_NEAR (knob.valueToProportionOfLength (c.hertz), c.proportion, 1e-4) << c.hertz;
    }

    for (int i = 0; i <= 100; ++i)
    {
        const double p = i / 100.0;
        EXPECT_NEAR (knob.valueToProportionOfLength (knob.proportionOfLengthToValue (p)), p, 1e-6) << p;   // the range maps in single precision
    }

    // The bubble reads what the parameter holds once the knob has moved it.
    knob.setValue (knob.proportionOfLengthToValue (0.25), juce::sendNotificationSync);
    EXPECT_EQ (bubble (hpf).textFunction(), "260hz");
}

TEST_F (RackFixture, SyncReshapesTheTimeKnobWithoutWritingAParameter)
{
    // Set before build(), so the check for 400 below proves that the knob takes its value from the
    // parameter at construction.
    vyxtest::setPlain (*processor, "delayRackTime", 400.0f);
    vyxtest::setPlain (*processor, "delayRackDivision", 3.0f);
    build();
    auto& knob = view->timeKnob;
    const auto* timeParameter = dynamic_cast<juce::AudioParameterFloat*> (processor->apvts.getParameter ("delayRackTime"));

    EXPECT_EQ (knob.getMinimum(), 20.0);
    EXPECT_EQ (knob.getMaximum(), 2000.0);
    // The knob must use the parameter's own skew, or equal travel would mean different times on
    // the knob and in the host.
    EXPECT_DOUBLE_EQ (knob.getSkewFactor(), (double) timeParameter->getNormalisableRange().skew);
    EXPECT_EQ (knob.getValue(), 400.0);

    // The sync writes below are logged too, but the final counts look at the time and the division
    // alone. A re-shape that changed the knob with a notification would show up there.
    listen();
    vyxtest::setPlain (*processor, "delayRackSync", 1.0f);
    view->updateDelayTimeKnob_();
    EXPECT_EQ (knob.getMinimum(), 0.0);
    EXPECT_EQ (knob.getMaximum(), 13.0);
    EXPECT_EQ (knob.getInterval(), 1.0);
    EXPECT_EQ (knob.getSkewFactor(), 1.0);
    EXPECT_EQ (knob.getValue(), 3.0);

    // The 14 divisions spread over 270 degrees, from -135 at index 0.
    const auto arc = knob.getRotaryParameters();
    EXPECT_NEAR (arc.endAngleRadians - arc.startAngleRadians, juce::MathConstants<float>::pi * 1.5f, 1e-5);
    // A start angle may be given a full turn higher; std::remainder folds it into -pi..pi, so 1.25
    // pi and -0.75 pi both pass.
    EXPECT_NEAR (std::remainder (arc.startAngleRadians, juce::MathConstants<float>::twoPi), -juce::MathConstants<float>::pi * 0.75f, 1e-5);

    vyxtest::setPlain (*processor, "delayRackSync", 0.0f);
    view->updateDelayTimeKnob_();
    EXPECT_EQ (knob.getMaximum(), 2000.0);
    // The 400 ms survived the spell in sync mode, although the knob showed a division index
    // meanwhile.
    EXPECT_EQ (knob.getValue(), 400.0);
    stopListening();

    EXPECT_EQ (log.count ('v', indexOf ("delayRackTime")), 0);
    EXPECT_EQ (log.count ('v', indexOf ("delayRackDivision")), 0);

    // The sync switch re-shapes the knob itself, without the editor.
    view->syncSwitch->mouseDown (vyxtest::mouseAt (*view->syncSwitch, { 40, 40 }, M::leftButtonModifier));
    ASSERT_TRUE (vyxtest::drainMessages());
    EXPECT_EQ (knob.getMaximum(), 13.0);
}

TEST_F (RackFixture, TimeDragWritesTheParameterCapturedAtItsStart)
{
    build();
    auto& knob = view->timeKnob;
    const int timeIndex = indexOf ("delayRackTime"), divisionIndex = indexOf ("delayRackDivision");

    struct Case { bool synced; bool flipMidDrag; };
    for (const auto& c : { Case { false, false }, Case { true, false }, Case { false, true }, Case { true, true } })
    {
        SCOPED_TRACE (juce::String (c.synced ? "synced" : "free") + (c.flipMidDrag ? ", sync flipped mid-drag" : ""));
        vyxtest::setPlain (*processor, "delayRackSync", c.synced ? 1.0f : 0.0f);
        vyxtest::setPlain (*processor, "delayRackTime", 250.0f);
        vyxtest::setPlain (*processor, "delayRackDivision", 2.0f);
        // Run before the drag, so that the knob has the shape of this case; the previous case may
        // have left it in the other one.
        view->updateDelayTimeKnob_();

        const int active = c.synced ? divisionIndex : timeIndex, other = c.synced ? timeIndex : divisionIndex;
        const float otherBefore = c.synced ? plain ("delayRackTime") : plain ("delayRackDivision");

        // Listening starts after the setup writes, so a value event for the time or the division
        // can come from the drag alone.
        listen();
        press (knob);
        dragTo (knob, -40.0f);
        if (c.flipMidDrag)
        {
            // Host automation flips the sync; the editor's poller re-shapes, which waits for the release.
            vyxtest::setPlain (*processor, "delayRackSync", c.synced ? 0.0f : 1.0f);
            view->updateDelayTimeKnob_();
        }
        // Moves again after the flip, to show that the drag goes on writing to the parameter it
        // began with.
        dragTo (knob, -120.0f);
        release (knob, true);
        stopListening();

        // Two drag steps still make one gesture, closed on the same parameter even if the sync
        // changed in between.
        EXPECT_EQ (log.count ('b', active), 1);
        EXPECT_EQ (log.count ('e', active), 1);
        EXPECT_GT (log.count ('v', active), 0);
        EXPECT_EQ (log.count ('b', other), 0);
        EXPECT_EQ (log.count ('e', other), 0);
        EXPECT_EQ (log.count ('v', other), 0);
        EXPECT_FLOAT_EQ (c.synced ? plain ("delayRackTime") : plain ("delayRackDivision"), otherBefore);

        // The parameter holds what the knob shows, in its own unit.
        if (c.synced)
            EXPECT_FLOAT_EQ (plain ("delayRackDivision"), (float) knob.getValue());
        else
            EXPECT_NEAR (plain ("delayRackTime"), knob.getValue(), 0.5);

        // Released, the knob follows the sync state again.
        view->updateDelayTimeKnob_();
        // After a flip the shape is the opposite of the case's start: a synced case ends with sync
        // off and a maximum of 2000.
        EXPECT_EQ (knob.getMaximum(), isOn ("delayRackSync") ? 13.0 : 2000.0);
    }

    // Sync flipped by the host before the poller re-shaped the knob: a drag then still writes the
    // milliseconds the knob shows to the time, never to the division.
    vyxtest::setPlain (*processor, "delayRackSync", 0.0f);
    // Gives the knob its free shape; the sync is then turned on without another re-shape, so knob
    // and parameter disagree on purpose.
    view->updateDelayTimeKnob_();
    vyxtest::setPlain (*processor, "delayRackSync", 1.0f);
    vyxtest::setPlain (*processor, "delayRackDivision", 2.0f);
    // The division was set to 2 before this point, so a division event in the log could come from
    // nothing but the drag.
    listen();
    press (knob);
    dragTo (knob, -60.0f);
    release (knob, true);
    stopListening();
    EXPECT_EQ (log.count ('v', divisionIndex), 0);
    EXPECT_EQ (log.count ('b', timeIndex), 1);
    EXPECT_FLOAT_EQ (plain ("delayRackDivision"), 2.0f);
}

TEST_F (RackFixture, AltClickResetsOnlyTheActiveTimeParameter)
{
    build();
    auto& knob = view->timeKnob;

    struct Case { bool synced; const char* target; float expected; const char* untouched; };
    // Expected values are the defaults: division index 5, which the bubble reads as "1/4", and 250
    // ms. The values set in the loop, 9 and 700, differ from both, so a reset can't go unnoticed.
    const Case cases[] = { { true, "delayRackDivision", 5.0f, "delayRackTime" },
                           { false, "delayRackTime", 250.0f, "delayRackDivision" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target);
        vyxtest::setPlain (*processor, "delayRackSync", c.synced ? 1.0f : 0.0f);
        vyxtest::setPlain (*processor, "delayRackTime", 700.0f);
        vyxtest::setPlain (*processor, "delayRackDivision", 9.0f);
        view->updateDelayTimeKnob_();

        // A drag with Alt held, or an Alt release on another knob, leaves TIME alone.
        const auto draggedUp = vyxtest::mouseAt (knob, { 32, 32 }, M::altModifier, true, 1, { 32, 60 });
        view->mouseUp (draggedUp);
        view->mouseUp (vyxtest::mouseAt (view->feedbackKnob, { 32, 32 }, M::altModifier));
        EXPECT_FLOAT_EQ (plain (c.target), c.synced ? 9.0f : 700.0f);

        press (knob, M::altModifier);
        const auto up = vyxtest::mouseAt (knob, { 32, 32 }, M::altModifier, false, 1, { 32, 32 });
        knob.mouseUp (up);
        // The view does the reset in its own mouseUp, after the knob has handled the release and
        // ended its press.
        view->mouseUp (up);

        EXPECT_FLOAT_EQ (plain (c.target), c.expected);
        EXPECT_FLOAT_EQ (plain (c.untouched), c.synced ? 700.0f : 9.0f);
        // The knob itself has to move along with the parameter, not just the stored value.
        EXPECT_EQ (knob.getValue(), (double) c.expected);
        EXPECT_EQ (bubble (timeSlot).textFunction(), c.synced ? "1/4" : "250ms");

        // A double click returns there too.
        vyxtest::setPlain (*processor, c.target, c.synced ? 9.0f : 700.0f);
        view->updateDelayTimeKnob_();
        knob.mouseDoubleClick (vyxtest::mouseAt (knob, { 32, 32 }, M::leftButtonModifier, false, 2));
        EXPECT_FLOAT_EQ (plain (c.target), c.expected);
    }
}

TEST_F (RackFixture, BubblePhasesFollowPressReleaseAndTheClock)
{
    vyxtest::FakeUiClock clock;
    build();
    vyxtest::setPlain (*processor, "delayRackFeedback", 0.5f);
    auto& knob = view->feedbackKnob;
    auto& b = bubble (feedback);
    using P = rackKnobValueOverlay::Phase;

    // Calls the bubble's listener directly, so the phases are tested without starting a drag on
    // the knob itself.
    const auto down = [&] { b.listener.mouseDown (vyxtest::mouseAt (knob, { 32, 32 }, M::leftButtonModifier)); };
    const auto up = [&] { b.listener.mouseUp (vyxtest::mouseAt (knob, { 32, 32 }, 0)); };
    const auto tick = [&] { view->tickValueOverlays (clock.nowMs()); };

    struct Step { const char* what; std::function<void()> action; int advanceMs; P phase; float alpha; bool visible; };
    // Fade-in lasts 50 ms, hold 2500, fade-out 250. After 20 ms alpha is 20 / 50 = 0.4, and an
    // early release freezes it there for the hold. The fade-out then counts from full: 125 of 250
    // ms gives 0.5, not 0.2. A press during the fade-out goes straight to Shown at full alpha.
    const Step steps[] = {
        { "press", down, 0, P::FadingIn, 0.0f, true },
        { "20 ms in", tick, 20, P::FadingIn, 0.4f, true },
        { "released before the fade-in ends", up, 0, P::Holding, 0.4f, true },
        { "holding", tick, 2499, P::Holding, 0.4f, true },
        { "hold over", tick, 1, P::FadingOut, 0.4f, true },
        { "fade-out starts from full", tick, 125, P::FadingOut, 0.5f, true },
        { "pressed again while fading", down, 10, P::Shown, 1.0f, true },
        { "shown while held", tick, 5000, P::Shown, 1.0f, true },
        { "released", up, 0, P::Holding, 1.0f, true },
        { "hold over again", tick, 2500, P::FadingOut, 1.0f, true },
        { "faded out", tick, 250, P::Hidden, 0.0f, false },
        { "a release while hidden does nothing", up, 0, P::Hidden, 0.0f, false },
    };

    for (const auto& s : steps)
    {
        // Time moves before the action, so a step's milliseconds have already passed when its
        // press, release or tick runs.
        clock.advance (s.advanceMs);
        s.action();
        EXPECT_EQ (b.phase, s.phase) << s.what;
        // JUCE keeps a component's alpha in 8 bits, so the result may be off by half a step of
        // 1/255.
        EXPECT_NEAR (b.getAlpha(), s.alpha, 0.5f / 255.0f + 1e-4f) << s.what;
        EXPECT_EQ (b.isVisible(), s.visible) << s.what;
    }
    EXPECT_EQ (b.text, "50%");

    // While up, the text follows the knob; the TIME bubble reads the parameter the knob just wrote.
    down();
    // No tick is needed for the text: it changes within the value change itself.
    knob.setValue (1.5, juce::sendNotificationSync);
    EXPECT_EQ (b.text, "150%");

    auto& timeBubble = bubble (timeSlot);
    auto& timeKnob = view->timeKnob;
    timeBubble.listener.mouseDown (vyxtest::mouseAt (timeKnob, { 32, 32 }, M::leftButtonModifier));
    // The bubble's text comes from the parameter, so the knob has to write it before the bubble
    // reads; the other order would show the old time.
    timeKnob.setValue (480.0, juce::sendNotificationSync);
    EXPECT_EQ (timeBubble.text, "480ms");
    EXPECT_FLOAT_EQ (plain ("delayRackTime"), 480.0f);

    // A press on another component is not the knob's.
    auto& other = bubble (depth);
    // The event carries the rate knob as its component, which is how the listener can tell that
    // the press is not for its own knob.
    other.listener.mouseDown (vyxtest::mouseAt (view->rateKnob, { 32, 32 }, M::leftButtonModifier));
    EXPECT_EQ (other.phase, P::Hidden);
}

TEST_F (RackFixture, BubbleGoesBeforeItsKnobAndHandsBackTheHandler)
{
    InteractiveSlider knob;
    int calls = 0;
    // Set before the bubble exists, which hooks into the same handler. The bubble must pass calls
    // on while it lives and restore the handler when it goes.
    knob.onValueChange = [&] { ++calls; };
    {
        rackKnobValueOverlay b (knob, [] { return juce::String ("x"); }, 2500, 50, 250);
        knob.setValue (3.0, juce::sendNotificationSync);
        EXPECT_EQ (calls, 1);
    }
    // The bubble is gone by now. A handler still pointing into it would use a destroyed object;
    // the count of 2 shows that the original one is back.
    knob.setValue (4.0, juce::sendNotificationSync);
    EXPECT_EQ (calls, 2);

    // The knob going first leaves the bubble harmless.
    auto owned = std::make_unique<InteractiveSlider>();
    // The text function is empty as well, so the bubble must cope with having neither a knob nor a
    // text.
    rackKnobValueOverlay orphan (*owned, {}, 2500, 50, 250);
    owned.reset();
    // The knob no longer exists, so the bubble itself serves as the event's component.
    orphan.listener.mouseDown (vyxtest::mouseAt (orphan, { 1, 1 }, M::leftButtonModifier));
    orphan.tick (5);
    EXPECT_EQ (orphan.phase, rackKnobValueOverlay::Hidden);
}

TEST_F (RackFixture, EditorKeepsTheTimeKnobAndStereoSwitchInStep)
{
    auto editor = std::make_unique<VyxQorAmpAudioProcessorEditor> (*processor);
    editor->selectTab (3);
    auto& rack = *editor->sfxView;
    // Runs one round of the poller directly, which makes the moment of the update exact and needs
    // no message loop.
    const auto poll = [&] { editor->rtParameterUi.timerCallback(); };

    // Host changes reach the knob through the editor's poller, without writing anything back.
    listen();
    vyxtest::setPlain (*processor, "delayRackDivision", 8.0f);
    vyxtest::setPlain (*processor, "delayRackSync", 1.0f);
    // Both changes arrive in one round: the knob must take the range 0 to 13 as well as the value
    // 8, which the old minimum of 20 would not have allowed.
    poll();
    EXPECT_EQ (rack.timeKnob.getMaximum(), 13.0);
    EXPECT_EQ (rack.timeKnob.getValue(), 8.0);
    vyxtest::setPlain (*processor, "delayRackSync", 0.0f);
    vyxtest::setPlain (*processor, "delayRackTime", 640.0f);
    poll();
    stopListening();
    EXPECT_EQ (rack.timeKnob.getValue(), 640.0);
    // Counts gestures rather than values, because the host-style writes above log value events of
    // their own.
    EXPECT_EQ (log.count ('b', indexOf ("delayRackTime")) + log.count ('b', indexOf ("delayRackDivision")), 0);

    vyxtest::setPlain (*processor, "delayRackStereoMode", 0.0f);
    poll();
    EXPECT_FALSE (rack.stereoSwitch->button.getToggleState());
    // The editor refers to the processor, so it goes before TearDown destroys the processor.
    editor.reset();
}

//==================================================================================================
TEST_F (RackFixture, ScreenshotsWithBubbles)
{
    vyxtest::FakeUiClock clock;
    const auto folder = vyxtest::snapshotFolder ("rack", "VYX_RACK_SNAPSHOT_DIR");
    auto editor = std::make_unique<VyxQorAmpAudioProcessorEditor> (*processor);
    editor->selectTab (3);
    auto& rack = *editor->sfxView;

    for (const bool on : { false, true })
    {
        for (const char* id : { "delayRackOn", "delayRackSync", "delayRackModMode", "reverbRackOn", "chorusRackOn", "chorusRackPrePost" })
            vyxtest::setPlain (*processor, id, on ? 1.0f : 0.0f);
        // Lets the poller re-shape TIME to the new sync state before its bubble opens, so that
        // knob and text agree in the picture.
        editor->rtParameterUi.timerCallback();

        // Bubbles up over TIME, HPF and RATE, brought in by the editor's own timer.
        for (const auto slot : { timeSlot, hpf, rate })
        {
            auto& knob = *rack.knobsInOrder()[(size_t) slot];
            rack.knobOverlays[(size_t) slot]->listener.mouseDown (vyxtest::mouseAt (knob, { 32, 32 }, M::leftButtonModifier));
        }
        // Ten milliseconds more than the 50 ms fade-in, so the bubbles are at full alpha in the
        // pictures.
        clock.advance (60);
        editor->timerCallback();
        EXPECT_EQ (rack.knobOverlays[timeSlot]->phase, rackKnobValueOverlay::Shown);
        EXPECT_FLOAT_EQ (rack.knobOverlays[rate]->getAlpha(), 1.0f);

        for (const float scale : { 1.0f, 2.0f })
        {
            const auto image = vyxtest::renderComponent (*editor, scale);
            // Checks that the scale enlarges the image itself: 992 pixels at 1.0, 1984 at 2.0.
            ASSERT_EQ (image.getWidth(), juce::roundToInt (992 * scale));
            // Gives four files in all: rack-off and rack-on, at @100 and @200.
            const auto file = folder.getChildFile (juce::String (on ? "rack-on" : "rack-off") + "@"
                                                   + juce::String ((int) (scale * 100)) + ".png");
            EXPECT_TRUE (vyxtest::writePng (image, file)) << file.getFullPathName();
        }
    }
    editor.reset();
}
