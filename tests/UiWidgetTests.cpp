/*
 * Checks the plugin's small controls by feeding synthetic mouse events to real components and by
 * sampling pixels of rendered images. The slider tests go through a fixture that logs announced
 * values and counts reset gestures, so each press, drag and release can be judged by its effect.
 * The knob and button tests compare geometry and colours with worked numbers. Hover state lives in
 * a registry outside the components, so tests that use it empty it before their components are
 * destroyed.
 */
#include "support/UiTestSupport.h"

#include "UI/kit/AnimationRegistries.h"
#include "UI/kit/InteractiveSlider.h"
#include "UI/kit/MasterKnobLook.h"
#include "UI/kit/Palette.h"
#include "UI/kit/SmallButtons.h"

#include "processor/ParameterOnlyProcessor.h"

// Runs during static initialisation, so the environment is registered before any test starts.
// GoogleTest takes ownership of the object; the pointer exists only to give the call a place to
// run.
static const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new vyxtest::GuiFrameworkEnvironment);

namespace
{
    using M = juce::ModifierKeys;

    using vyxtest::mouseAt;

    // Logs the value the slider holds at the moment of each callback, so a test can tell both how
    // often listeners were told and with which value.
    struct Announcements : juce::Slider::Listener
    {
        void sliderValueChanged (juce::Slider* s) override { values.push_back (s->getValue()); }
        std::vector<double> values;
    };

    struct SliderFixture
    {
        // The 40 by 40 bounds put events at (20, 20) in the centre, and a 0 to 1 range lets a drag
        // distance be read directly as a share of the full travel.
        SliderFixture()
        {
            slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
            slider.setRange (0.0, 1.0);
            slider.setBounds (0, 0, 40, 40);
            slider.addListener (&heard);
            // The hook only counts and leaves the value alone, so a value change seen by a test
            // comes from the slider itself.
            slider.onResetGesture = [this] { resets++; };
        }

        // Members are destroyed in reverse order, heard before slider, so the listener is taken
        // off while both still exist.
        ~SliderFixture() { slider.removeListener (&heard); }

        // Presses and releases on one point with no drag between. The left-button flag is on the
        // press only, because the button is already up when the release arrives.
        void click (int mods, int clicks = 1)
        {
            slider.mouseDown (mouseAt (slider, { 20, 20 }, mods | M::leftButtonModifier));
            slider.mouseUp (mouseAt (slider, { 20, 20 }, mods));
            juce::ignoreUnused (clicks);
        }

        InteractiveSlider slider;
        Announcements heard;
        int resets = 0;
    };
}

//==================================================================================================
TEST (InteractiveSlider, ReannouncesTheCurrentValueOnceWithoutChangingIt)
{
    struct Case { const char* what; double lo, hi, interval, value; size_t announcements; };
    // JUCE's setValue tells listeners only about a change, so repeating the current value takes a
    // small move and a return. The rows place the value where that move has room, where an
    // interval can round it back, and where it cannot go: a range of 0 to 0.1 with an interval of
    // 1 offers no other step, so nothing is announced although the gesture still runs.
    const Case cases[] = {
        { "middle, no interval", 0.0, 1.0, 0.0, 0.5, 1 },
        { "at the maximum (nudges down)", 0.0, 1.0, 0.0, 1.0, 1 },
        { "at the minimum", 0.0, 1.0, 0.0, 0.0, 1 },
        { "interval 0.1", 0.0, 10.0, 0.1, 3.3, 1 },
        { "interval 0.1 where half a step snaps back", 0.0, 1.0, 0.1, 0.3, 1 },
        { "interval 0.1 at the maximum", 0.0, 10.0, 0.1, 10.0, 1 },
        { "interval 1 on a 0..10 range", 0.0, 10.0, 1.0, 4.0, 1 },
        { "nudge fits neither way", 0.0, 0.1, 1.0, 0.0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SliderFixture f;
        f.slider.setRange (c.lo, c.hi, c.interval);
        // Set silently, so the log holds only what the click causes.
        f.slider.setValue (c.value, juce::dontSendNotification);
        f.click (M::altModifier);

        EXPECT_EQ (f.resets, 1);
        ASSERT_EQ (f.heard.values.size(), c.announcements);
        for (auto v : f.heard.values)
            EXPECT_DOUBLE_EQ (v, c.value);
        EXPECT_DOUBLE_EQ (f.slider.getValue(), c.value);
    }
}

TEST (InteractiveSlider, AltClickAndDoubleClickRunTheResetGestureButAnAltDragDoesNot)
{
    // Alt at either end of the press is enough, which is why the two ends have separate modifiers.
    // The resets figure also serves as the expected number of announcements, since one gesture
    // gives one of each.
    struct Step { int downMods, upMods; bool dragged; int resets; };
    struct Case { const char* what; Step step; };
    const Case cases[] = {
        { "alt-click", { M::altModifier, M::altModifier, false, 1 } },
        { "alt released before the button", { M::altModifier, 0, false, 1 } },
        { "alt pressed only before the release", { 0, M::altModifier, false, 1 } },
        { "plain click", { 0, 0, false, 0 } },
        { "alt-drag", { M::altModifier, M::altModifier, true, 0 } },
        { "ctrl-click (not alt)", { M::ctrlModifier, M::ctrlModifier, false, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SliderFixture f;
        f.slider.setValue (0.25, juce::dontSendNotification);
        f.slider.mouseDown (mouseAt (f.slider, { 20, 20 }, c.step.downMods | M::leftButtonModifier));
        // The drag stays on the press point, so a drag without any distance is already enough to
        // rule the gesture out.
        if (c.step.dragged)
            f.slider.mouseDrag (mouseAt (f.slider, { 20, 20 }, c.step.downMods | M::leftButtonModifier, true));
        f.slider.mouseUp (mouseAt (f.slider, { 20, 20 }, c.step.upMods, c.step.dragged));
        EXPECT_EQ (f.resets, c.step.resets);
        EXPECT_EQ (f.heard.values.size(), (size_t) c.step.resets);

        // The alt state of one press never leaks into the next plain click.
        f.click (0);
        EXPECT_EQ (f.resets, c.step.resets);
    }

    // A double click runs the framework's return-to-value first, then the hook, then re-announces.
    SliderFixture f;
    // Passing noModifiers turns off JUCE's own modifier-click reset, leaving the double click as
    // the only route to 0.75.
    f.slider.setDoubleClickReturnValue (true, 0.75, M::noModifiers);
    f.slider.setValue (0.1, juce::dontSendNotification);
    f.slider.mouseDoubleClick (mouseAt (f.slider, { 20, 20 }, M::leftButtonModifier, false, 2));
    EXPECT_EQ (f.resets, 1);
    EXPECT_DOUBLE_EQ (f.slider.getValue(), 0.75);
    EXPECT_EQ (f.heard.values.back(), 0.75);

    // Disabled through a parent: no drag, no alt-click, no double click.
    juce::Component parent;
    SliderFixture g;
    parent.addAndMakeVisible (g.slider);
    // The slider's own enabled flag stays set. JUCE's isEnabled() also asks the parents, and that
    // combined answer is what the mouse handlers have to respect.
    parent.setEnabled (false);
    g.click (M::altModifier);
    g.slider.mouseDoubleClick (mouseAt (g.slider, { 20, 20 }, M::leftButtonModifier, false, 2));
    g.slider.mouseDown (mouseAt (g.slider, { 20, 20 }, M::leftButtonModifier));
    // On an enabled slider these 50 pixels upwards would give 0.1, so a value of 0 shows that the
    // drag was ignored.
    g.slider.mouseDrag (mouseAt (g.slider, { 20, -30 }, M::leftButtonModifier, true));
    EXPECT_EQ (g.resets, 0);
    EXPECT_TRUE (g.heard.values.empty());
    EXPECT_DOUBLE_EQ (g.slider.getValue(), 0.0);
}

TEST (InteractiveSlider, FullRangeTakes500PixelsOr4000WithShiftSwitchingMidDrag)
{
    // The drag goes 50 pixels up from y = 20 to y = -30: 50 / 500 gives 0.1, and 50 / 4000 with
    // shift gives 0.0125.
    struct Case { const char* what; int mods; int extent; double after50px; };
    const Case cases[] = {
        { "plain", 0, 500, 0.1 },
        { "shift", M::shiftModifier, 4000, 50.0 / 4000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SliderFixture f;
        f.slider.mouseDown (mouseAt (f.slider, { 20, 20 }, c.mods | M::leftButtonModifier));
        EXPECT_EQ (f.slider.getMouseDragSensitivity(), c.extent);
        f.slider.mouseDrag (mouseAt (f.slider, { 20, -30 }, c.mods | M::leftButtonModifier, true));
        EXPECT_NEAR (f.slider.getValue(), c.after50px, 1e-9);
    }

    SliderFixture f;
    // Both extents can be set per slider, and shift may even have the shorter one. Shift goes down
    // only after the press here, so the sensitivity has to be chosen again on a drag, not just in
    // mouseDown.
    f.slider.dragExtent = 2200;
    f.slider.shiftDragExtent = 1100;
    f.slider.mouseDown (mouseAt (f.slider, { 20, 20 }, M::leftButtonModifier));
    EXPECT_EQ (f.slider.getMouseDragSensitivity(), 2200);
    f.slider.mouseDrag (mouseAt (f.slider, { 20, 10 }, M::leftButtonModifier | M::shiftModifier, true));
    EXPECT_EQ (f.slider.getMouseDragSensitivity(), 1100);
}

TEST (ReverbHpfSlider, HalfTheTravelSweeps20To500HzAndTheRestFollowsTheRange)
{
    ReverbHpfSlider knob;
    // A skew that puts 500 Hz at the middle of the range's own mapping.
    juce::NormalisableRange<double> range (20.0, 20000.0, 1.0);
    range.setSkewForCentre (500.0);
    knob.setNormalisableRange (range);

    struct Case { double proportion, value; };
    // Below half travel the value is 20 + 960 * proportion: 0.25 gives 260 and 1/12 gives 100.
    // From the middle up, the range's skewed mapping applies, and both halves meet at 500.
    const Case cases[] = { { 0.0, 20.0 }, { 0.25, 260.0 }, { 0.5, 500.0 }, { 1.0, 20000.0 }, { 1.0 / 12.0, 100.0 } };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (knob.proportionOfLengthToValue (c.proportion), c.value, 1e-6) << c.proportion;
        EXPECT_NEAR (knob.valueToProportionOfLength (c.value), c.proportion, 1e-9) << c.value;
    }

    // Goes there and back on both sides of the join, so the two conversions must change formula at
    // the same point.
    for (double p = 0.0; p <= 1.0; p += 0.05)
        EXPECT_NEAR (knob.valueToProportionOfLength (knob.proportionOfLengthToValue (p)), p, 1e-9);
    EXPECT_NEAR (knob.proportionOfLengthToValue (0.75), range.convertFrom0to1 (0.75), 1e-6);
    // Values outside the range are held at the ends of the travel instead of giving a proportion
    // below 0 or above 1.
    EXPECT_DOUBLE_EQ (knob.valueToProportionOfLength (5.0), 0.0);
    EXPECT_DOUBLE_EQ (knob.valueToProportionOfLength (1.0e6), 1.0);
}

//==================================================================================================
TEST (MasterKnobGeometry, WorkedValues)
{
    struct Case { int size; float R, r, T, k, outerRing, innerRing, dot, dotDistance; };
    // In both rows outerRadius is half the size less 2, and dotDistance is bodyRadius - 0.6 *
    // dotDiameter - 4: 30.6 - 3.672 - 4 = 22.928. The small row covers sizes where the strokes and
    // rings are 1 and the distance turns negative, 1 - 1.5 - 4 = -4.5.
    const Case cases[] = {
        { 88, 42.0f, 39.48f, 3.0f, 30.6f, 1.836f, 1.0f, 6.12f, 22.928f },
        { 10, 3.0f, 2.0f, 1.0f, 1.0f, 1.0f, 1.0f, 2.5f, 1.0f - 1.5f - 4.0f },
    };
    for (const auto& c : cases)
    {
        const auto m = MasterKnobGeometry::forBounds (0, 0, c.size, c.size);
        SCOPED_TRACE (c.size);
        EXPECT_NEAR (m.outerRadius, c.R, 1e-4);
        EXPECT_NEAR (m.arcRadius, c.r, 1e-4);
        EXPECT_NEAR (m.stroke, c.T, 1e-4);
        EXPECT_NEAR (m.bodyRadius, c.k, 1e-4);
        EXPECT_NEAR (m.outerRing, c.outerRing, 1e-4);
        EXPECT_NEAR (m.innerRing, c.innerRing, 1e-4);
        EXPECT_NEAR (m.dotDiameter, c.dot, 1e-4);
        EXPECT_NEAR (m.dotDistance, c.dotDistance, 1e-4);
        EXPECT_FLOAT_EQ (m.cx, (float) c.size / 2.0f);
    }
}

TEST (MasterKnobLookAndFeel, DrawsArcsBodyAndDotAtMinMidMaxAndDisabled)
{
    MasterKnobLookAndFeel look;
    juce::Component parent;
    juce::Slider knob;
    parent.setBounds (0, 0, 88, 88);
    parent.addAndMakeVisible (knob);
    knob.setBounds (0, 0, 88, 88);
    knob.setLookAndFeel (&look);
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // 1.25 pi is 225 degrees and 2.75 pi is 495, so the sweep covers 270 degrees, from -135 to 135
    // measured clockwise from the top.
    knob.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    knob.setRange (0.0, 1.0);

    const juce::Point<float> centre (44.0f, 44.0f);
    // Degrees run clockwise from the top, hence sin for x and a negated cos for y, which grows
    // downwards. At 0 degrees and radius 22.928 the result is (44, 21).
    const auto onArc = [&] (float degrees, float radius)
    {
        const auto a = juce::degreesToRadians (degrees);
        return (centre + juce::Point<float> (std::sin (a), -std::cos (a)) * radius).roundToInt();
    };
    const auto white = juce::Colours::white, grey = juce::Colour (0xFF5A5A5A);

    struct Case { double value; float dotDegrees; };
    const Case cases[] = { { 0.0, -135.0f }, { 0.5, 0.0f }, { 1.0, 135.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        knob.setValue (c.value);
        const auto image = vyxtest::renderComponentOver (knob, juce::Colours::black);

        const auto dot = onArc (c.dotDegrees, 22.928f);
        EXPECT_TRUE (vyxtest::pixelIs (image, dot.x, dot.y, white, 10));
        EXPECT_TRUE (vyxtest::pixelIs (image, 44, 44, juce::Colour (0xFF383838), 1));   // body, no hover

        // The arc left of the top is white once the value passes it; the far end stays grey until the maximum.
        const auto leftOfTop = onArc (-60.0f, 39.48f), nearEnd = onArc (120.0f, 39.48f);
        // The probe at -60 degrees lies 75 / 270 = 0.28 along the sweep and the one at 120 lies
        // 255 / 270 = 0.94, so a value of 0.5 has passed the first but not the second.
        EXPECT_TRUE (vyxtest::pixelIs (image, leftOfTop.x, leftOfTop.y, c.value >= 0.5 ? white : grey, 12));
        EXPECT_TRUE (vyxtest::pixelIs (image, nearEnd.x, nearEnd.y, c.value >= 1.0 ? white : grey, 12));
    }

    // Disabled (through the parent): track at alpha 89, value arc and dot at half alpha.
    knob.setValue (1.0);
    parent.setEnabled (false);
    const auto image = vyxtest::renderComponentOver (knob, juce::Colours::black);
    const auto arc = onArc (120.0f, 39.48f);
    // Layers are blended in drawing order: grey 90 at alpha 89 over black gives about 31, and
    // white at alpha 128 over that gives about 143 per channel.
    const auto disabledArc = juce::Colours::black.overlaidWith (grey.withAlpha ((juce::uint8) 89))
                                                 .overlaidWith (white.withAlpha ((juce::uint8) 128));
    EXPECT_TRUE (vyxtest::pixelIs (image, arc.x, arc.y, disabledArc, 4));
    parent.setEnabled (true);

    // A hover entry at 0.5 puts the body halfway between its two colours, whatever the pointer does.
    registerHoverTarget (knob, false);
    // Halfway between 0x38 and 0x4C is 0x42.
    findHoverEntry (knob)->mix = 0.5f;
    EXPECT_TRUE (vyxtest::pixelIs (vyxtest::renderComponentOver (knob, juce::Colours::black), 44, 44,
                                   juce::Colour (0xFF383838).interpolatedWith (juce::Colour (0xFF4C4C4C), 0.5f), 1));
    // The registry is not owned by this test while the knob is a local, so its entry must go
    // before the knob does.
    purgeRegistriesUnder (parent);
    knob.setLookAndFeel (nullptr);
}

//==================================================================================================
namespace
{
    struct CabParameters
    {
        CabParameters()
            : state (processor, nullptr, "state",
                     { std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "cab1On", 1 }, "Cab 1 On", true),
                       std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "cab1PhaseFlip", 1 }, "Cab 1 Phase", false) })
        {
        }

        void set (const char* id, bool on)
        {
            state.getParameter (id)->setValueNotifyingHost (on ? 1.0f : 0.0f);
        }

        // Declared before state, which is built on the processor and so has to be destroyed first.
        vyxparams::ParameterOnlyProcessor processor;
        juce::AudioProcessorValueTreeState state;
    };
}

TEST (SmallButtons, TextAndBackgroundFollowParameterHoverAndPress)
{
    CabParameters p;
    OnOffButton onOff (p.state, "cab1On");
    PhaseFlipButton phase (p.state, "cab1PhaseFlip");
    OnOffButton missing (p.state, "noSuchParameter");
    for (juce::Button* b : { (juce::Button*) &onOff, (juce::Button*) &phase, (juce::Button*) &missing })
        b->setBounds (0, 0, 56, 40);
    EXPECT_TRUE (onOff.getClickingTogglesState());

    const auto red = juce::Colour (0xFFD90429), white = juce::Colours::white;
    struct Case { juce::Button* button; const char* id; bool on; juce::Colour text; };
    // Red marks "off" on one button and "on" on the other. A button whose parameter ID does not
    // exist must still draw, and shows the off colour.
    const Case cases[] = {
        { &onOff, "cab1On", true, white },
        { &onOff, "cab1On", false, red },
        { &phase, "cab1PhaseFlip", true, red },
        { &phase, "cab1PhaseFlip", false, white },
        { &missing, nullptr, false, red },
    };
    for (const auto& c : cases)
    {
        if (c.id != nullptr)
            p.set (c.id, c.on);
        const auto image = vyxtest::renderComponent (*c.button);
        // The wide tolerance allows for smoothed text edges; the point (28, 4) below lies above
        // the text and shows the plain background.
        EXPECT_TRUE (vyxtest::areaContains (image, { 10, 10, 36, 20 }, c.text, 40)) << c.button->getName() << " " << c.on;
        EXPECT_TRUE (vyxtest::pixelIs (image, 28, 4, juce::Colour (0xFF383838), 1));
    }

    // Hover mix from the registry; pressed is the hover colour brightened by 5 % whatever the mix.
    findHoverEntry (onOff)->mix = 1.0f;
    EXPECT_TRUE (vyxtest::pixelIs (vyxtest::renderComponent (onOff), 28, 4, juce::Colour (0xFF4C4C4C), 1));
    onOff.setState (juce::Button::buttonDown);
    // Setting the mix back to 0 separates the two effects: 0x54 can then only come from the
    // pressed state, which takes 0x4C (76) up to 84.
    findHoverEntry (onOff)->mix = 0.0f;
    EXPECT_TRUE (vyxtest::pixelIs (vyxtest::renderComponent (onOff), 28, 4, juce::Colour (0xFF545454), 0));
    onOff.setState (juce::Button::buttonNormal);

    hoverRegistry().clear();
}

TEST (CabIconButton, FlashRisesFor60MsFallsFor260AndClearsItsStamp)
{
    struct Case { int elapsed; float t; bool cleared; };
    const Case cases[] = {
        { 0, 0.0f, false }, { 30, 0.5f, false }, { 60, 1.0f, false }, { 190, 0.5f, false },
        { 319, 1.0f / 260.0f, false }, { 320, 0.0f, true }, { 5000, 0.0f, true },
    };
    for (const auto& c : cases)
    {
        // The stamp is passed by reference because flashAmount also ends the flash: it sets the
        // stamp to 0, which means "no flash", once 60 + 260 = 320 ms have passed. At 190 ms the
        // fall is half done, 1 - 130 / 260 = 0.5.
        juce::uint32 stamp = 1000;
        EXPECT_NEAR (CabIconButton::flashAmount (stamp, 1000u + (juce::uint32) c.elapsed), c.t, 1e-6) << c.elapsed;
        EXPECT_EQ (stamp == 0, c.cleared) << c.elapsed;
    }
    juce::uint32 none = 0;
    EXPECT_EQ (CabIconButton::flashAmount (none, 12345), 0.0f);

    vyxtest::FakeUiClock clock;
    CabIconButton rando (0), align (1);
    EXPECT_EQ (rando.getName(), "RANDO");
    EXPECT_EQ (align.getName(), "ALIGN");
    EXPECT_FALSE (rando.getWantsKeyboardFocus());
    for (auto* b : { &rando, &align })
    {
        b->setBounds (0, 0, 40, 40);
        const auto plain = vyxtest::renderComponent (*b);
        EXPECT_TRUE (vyxtest::areaContains (plain, { 10, 10, 20, 20 }, juce::Colours::white, 8)) << b->getName();

        // With the fake clock, 30 ms have passed, so the flash is at 0.5 and the overlay alpha is
        // 0.5 * 0.4 = 0.2, or 51 of 255.
        b->clickFlashStartMs = clock.nowMs() - 30;
        const auto flashing = vyxtest::renderComponent (*b);
        // Half of the 0.4 maximum: white at alpha 51 over the background.
        EXPECT_TRUE (vyxtest::pixelIs (flashing, 20, 2, juce::Colour (0xFF383838).interpolatedWith (juce::Colours::white, 51.0f / 255.0f), 2));
    }
    hoverRegistry().clear();
}
