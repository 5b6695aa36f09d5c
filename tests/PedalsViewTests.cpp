// The pedals tab: the places of its controls, the footswitch, LED and mode-switch clicks as host
// gestures, host changes reaching the toggles, LEDs and mode picture, the ZOVEZ LED fading only
// inside its lamp, the knob caps' turning, and PNG screenshots of the tab in the editor at 100 % and
// 200 % (<build>/snapshots/pedals, or $VYX_PEDALS_SNAPSHOT_DIR).

#include "support/ProcessorTestSupport.h"
#include "support/StandaloneTestSupport.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include "UI/editor/PluginEditor.h"
#include "UI/kit/Palette.h"
#include "UI/kit/UiResources.h"
#include "UI/pedals/PedalsView.h"

// GoogleTest takes ownership of the environment, so nothing here deletes it. As a static
// initialiser it is registered before any test starts.
static const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new vyxtest::GuiFrameworkEnvironment (true));

namespace
{
    using M = juce::ModifierKeys;
    using vyxtest::GestureCounter;

    // A square of one flat colour, so a probe inside it tells which picture was drawn, whatever
    // size the view scales it to.
    juce::Image solid (juce::Colour colour, int size = 64)
    {
        juce::Image image (juce::Image::ARGB, size, size, true);
        image.clear (image.getBounds(), colour);
        return image;
    }

    // Members are built in the order declared, so the temporary home exists before the processor
    // is made and is still there when the processor goes. The view stays empty until build(),
    // which lets a test put something in place first, such as a fake clock.
    struct PedalsFixture : ::testing::Test
    {
        vyxtest::ScopedTempHome home;
        std::unique_ptr<VyxQorAmpAudioProcessor> processor = vyxtest::freshProcessor();
        std::unique_ptr<PedalsView> view;

        PedalsFixture() { processor->stateRestored = true; }

        // The rectangles and probe points in these tests are coordinates in a view of 992 x 576,
        // so they hold only for this size.
        void build()
        {
            view = std::make_unique<PedalsView> (*processor);
            view->setBounds (0, 0, 992, 576);
        }

        // The id has to be a real one: getRawParameterValue returns null for an unknown id, and
        // the result is dereferenced at once. Switch parameters are 0 or 1, so 0.5 separates them.
        bool isOn (const char* id) const { return processor->apvts.getRawParameterValue (id)->load() > 0.5f; }

        // The view was built on a reference to the processor, so it has to go first.
        void TearDown() override { view.reset(); processor.reset(); }
    };

    // Pointers to members let one table serve whichever view a test has built. The LED is held by
    // a unique_ptr inside the view, so reaching it takes two steps: (*view).*(p.led) gives the
    // pointer, and one more dereference gives the LED.
    struct Pedal
    {
        const char* name;
        const char* powerId;
        juce::ToggleButton PedalsView::* footswitch;
        std::unique_ptr<PedalsView::LedImage> PedalsView::* led;
        // Both are in view coordinates. Their centres double as pixel probes: the SNAP LED at
        // (136, 272, 64, 64) is probed at (168, 304).
        juce::Rectangle<int> ledArea, footswitchArea;
    };

    const Pedal pedals[] = {
        { "SNAP", "snapPedalOn", &PedalsView::snapFootswitch, &PedalsView::snapLed, { 136, 272, 64, 64 }, { 144, 344, 48, 48 } },
        { "ZERURIDI", "zeruridiPedalOn", &PedalsView::eleFootswitch, &PedalsView::eleLed, { 464, 336, 64, 64 }, { 472, 400, 48, 48 } },
        { "ZOVEZ", "zovezPedalOn", &PedalsView::zovezFootswitch, &PedalsView::zovezLed, { 784, 272, 80, 80 }, { 800, 336, 48, 48 } },
    };
}

//==================================================================================================
TEST_F (PedalsFixture, ControlsSitWhereTheFaceplatesDrawThem)
{
    build();
    // The last number of a row picks the pedal's look from the looks array below: 0 SNAP, 1
    // ZERURIDI, 2 ZOVEZ.
    const std::tuple<InteractiveSlider PedalsView::*, const char*, juce::Rectangle<int>, int> knobs[] = {
        { &PedalsView::snapSensitivityKnob, "snapPedalSensitivity", { 64, 96, 80, 80 }, 0 },
        { &PedalsView::snapOutputKnob, "snapPedalOutput", { 192, 96, 80, 80 }, 0 },
        { &PedalsView::snapSnapKnob, "snapPedalSnap", { 128, 176, 80, 80 }, 0 },
        { &PedalsView::eleDriveKnob, "zeruridiPedalDrive", { 400, 96, 80, 80 }, 1 },
        { &PedalsView::eleLevelKnob, "zeruridiPedalLevel", { 512, 96, 80, 80 }, 1 },
        { &PedalsView::eleToneKnob, "zeruridiPedalTone", { 400, 208, 80, 80 }, 1 },
        { &PedalsView::eleBiteKnob, "zeruridiPedalBite", { 512, 208, 80, 80 }, 1 },
        { &PedalsView::zovezDriveKnob, "zovezPedalDrive", { 720, 112, 80, 80 }, 2 },
        { &PedalsView::zovezLevelKnob, "zovezPedalLevel", { 848, 112, 80, 80 }, 2 },
    };
    // The looks are compared by address, so a knob that uses another pedal's look fails even if
    // both would draw alike.
    const juce::LookAndFeel* looks[] = { view->snapKnobLnf.get(), view->eleKnobLnf.get(), view->zovezKnobLnf.get() };

    for (const auto& [member, id, area, look] : knobs)
    {
        auto& knob = (*view).*member;
        SCOPED_TRACE (id);
        EXPECT_EQ (knob.getBounds(), area);
        EXPECT_EQ (&knob.getLookAndFeel(), looks[look]);
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);

        // Bound to its own parameter.
        auto* parameter = processor->apvts.getParameter (id);
        // setPlain takes a value in the parameter's own units, so the normalised 0.8 is converted
        // first. The knob then reads 0.8 of its travel only if its range and skew match those of
        // the parameter it is bound to.
        vyxtest::setPlain (*processor, id, parameter->convertFrom0to1 (0.8f));
        EXPECT_NEAR (knob.valueToProportionOfLength (knob.getValue()), 0.8, 1e-4);
    }

    for (const auto& p : pedals)
    {
        EXPECT_EQ (((*view).*(p.led))->getBounds(), p.ledArea) << p.name;
        EXPECT_EQ (((*view).*(p.footswitch)).getBounds(), p.footswitchArea) << p.name;
    }
    EXPECT_EQ (view->zovezTypeSwitch->getBounds(), juce::Rectangle<int> (800, 184, 48, 48));
    // JUCE paints the last child on top and offers it clicks first, so this pins the mode switch
    // as the front control.
    EXPECT_EQ (view->getChildComponent (view->getNumChildComponents() - 1), view->zovezTypeSwitch.get());

    // A missing LED picture leaves the LED unplaced, so it can be neither seen nor clicked.
    view->snapLed->ledImage = {};
    view->snapLedImage = {};
    // The bounds are emptied by hand first, because build() has already placed the LED. The check
    // then shows that resized() does not place it again.
    view->snapLed->setBounds ({});
    view->resized();
    EXPECT_TRUE (view->snapLed->getBounds().isEmpty());
}

TEST_F (PedalsFixture, EachClickFlipsItsParameterOnceInOneGesture)
{
    build();

    for (const auto& p : pedals)
    {
        SCOPED_TRACE (p.name);
        auto& footswitch = (*view).*(p.footswitch);
        auto& led = *((*view).*(p.led));

        struct Click { const char* what; std::function<void()> click; };
        // Both ways of clicking must move the same parameter. They run one after the other, so the
        // second click undoes the first and the pedal ends as it began.
        const Click clicks[] = {
            { "footswitch", [&] { footswitch.triggerClick(); } },
            { "LED", [&] { led.mouseDown (vyxtest::mouseAt (led, { 30, 30 }, M::leftButtonModifier)); } },
        };

        for (const auto& c : clicks)
        {
            SCOPED_TRACE (c.what);
            const bool before = isOn (p.powerId);
            // A fresh counter for each click, so the expected counts stay at one begin and one
            // end.
            GestureCounter gestures;
            processor->addListener (&gestures);
            c.click();
            // triggerClick only posts a message, so the click has not happened until the queue has
            // run.
            ASSERT_TRUE (vyxtest::drainMessages());
            // The processor keeps a plain pointer to its listeners, so the counter has to be taken
            // off before it leaves scope.
            processor->removeListener (&gestures);

            EXPECT_NE (isOn (p.powerId), before);
            EXPECT_EQ (footswitch.getToggleState(), isOn (p.powerId));
            EXPECT_EQ (gestures.begun, 1);
            EXPECT_EQ (gestures.ended, 1);
        }
    }

    // The ZOVEZ mode switch flips "zovezPedalType" by hand, on then off, one gesture each.
    auto& mode = *view->zovezTypeSwitch;
    // Expecting true first relies on the mode being off in a fresh processor. The queue is not
    // drained here, so the switch must set its parameter within mouseDown itself.
    for (const bool expected : { true, false })
    {
        GestureCounter gestures;
        processor->addListener (&gestures);
        mode.mouseDown (vyxtest::mouseAt (mode, { 24, 24 }, M::leftButtonModifier));
        processor->removeListener (&gestures);
        EXPECT_EQ (isOn ("zovezPedalType"), expected);
        EXPECT_EQ (gestures.begun, 1);
        EXPECT_EQ (gestures.ended, 1);
    }
}

TEST_F (PedalsFixture, HostChangesReachTogglesLedsAndTheModePicture)
{
    build();

    // Distinct colours, so a probe tells which picture is drawn where.
    const auto red = juce::Colours::red, green = juce::Colour (0xFF00FF00), blue = juce::Colours::blue;
    for (const auto& p : pedals)
        ((*view).*(p.led))->ledImage = solid (red);
    view->zovezSwitchImage = solid (blue, 72);
    view->snapToggleImage = view->eleToggleImage = view->zovezToggleImage = solid (green, 72);

    // The centre of the mode switch: 800 + 24 and 184 + 24.
    const juce::Point<int> modeProbe (824, 208);
    // Has to be rendered while the pedals and the mode are still off, because the off checks below
    // compare their pixels with this picture.
    const auto background = vyxtest::renderComponent (*view);

    // On comes first so that both passes are real changes from the state before them.
    for (const bool on : { true, false })
    {
        for (const auto& p : pedals)
            vyxtest::setPlain (*processor, p.powerId, on ? 1.0f : 0.0f);
        vyxtest::setPlain (*processor, "zovezPedalType", on ? 1.0f : 0.0f);

        const auto image = vyxtest::renderComponent (*view);
        for (const auto& p : pedals)
        {
            SCOPED_TRACE (juce::String (p.name) + (on ? " on" : " off"));
            EXPECT_EQ (((*view).*(p.footswitch)).getToggleState(), on);
            // No time is given for a fade here: the view is not in a window, and the level is
            // expected at its end value as soon as the parameter has changed.
            EXPECT_FLOAT_EQ (((*view).*(p.led))->fade.getLevel(), on ? 1.0f : 0.0f);

            const auto centre = p.ledArea.getCentre();
            const auto expected = on ? red : background.getPixelAt (centre.x, centre.y);
            EXPECT_TRUE (vyxtest::pixelIs (image, centre.x, centre.y, expected));
        }

        const auto expectedMode = on ? blue : background.getPixelAt (modeProbe.x, modeProbe.y);
        EXPECT_TRUE (vyxtest::pixelIs (image, modeProbe.x, modeProbe.y, expectedMode)) << (on ? "mode on" : "mode off");
    }

    // A held footswitch shows its pressed picture; released, the view paints it away.
    for (const auto& p : pedals)
    {
        SCOPED_TRACE (p.name);
        auto& footswitch = (*view).*(p.footswitch);
        const auto centre = p.footswitchArea.getCentre();
        // Setting the state directly shows the pressed picture without a click, so the parameter
        // stays as it is.
        footswitch.setState (juce::Button::buttonDown);
        EXPECT_TRUE (vyxtest::pixelIs (vyxtest::renderComponent (*view), centre.x, centre.y, green));
        footswitch.setState (juce::Button::buttonNormal);
        EXPECT_FALSE (vyxtest::pixelIs (vyxtest::renderComponent (*view), centre.x, centre.y, green));
    }
}

TEST_F (PedalsFixture, ZovezLedFadesOnlyInsideItsLamp)
{
    // The fade is checked on a view that is really showing, which takes a window and so a display.
    ASSERT_TRUE (vyxtest::GuiFrameworkEnvironment::hasDisplay());
    // Made before the view, so time stands still from the start and moves only when the test
    // advances it.
    vyxtest::FakeUiClock clock;
    build();
    vyxtest::DesktopHost host (992, 576);
    host.addAndMakeVisible (*view);
    ASSERT_TRUE (view->isShowing());

    const auto red = juce::Colours::red;
    for (const auto& p : pedals)
        ((*view).*(p.led))->ledImage = solid (red, 80);
    // Taken before anything is switched on, as the unlit end of the fades.
    const auto background = vyxtest::renderComponent (*view);

    // The ZOVEZ lamp is (16, 34, 47, 26) of the 80 x 80 LED; SNAP fades as a whole.
    const juce::Point<int> zovezInside (784 + 40, 272 + 47), zovezOutside (784 + 40, 272 + 10), snapCentre (168, 304);
    // The colour expected at half the fade. The mix starts from the colour being left, so rounding
    // goes the same way as the fade.
    const auto halfway = [&] (juce::Point<int> at, bool on)
    {
        const auto under = background.getPixelAt (at.x, at.y);
        return on ? under.interpolatedWith (red, 0.5f) : red.interpolatedWith (under, 0.5f);
    };

    for (const bool on : { true, false })
    {
        SCOPED_TRACE (on ? "switching on" : "switching off");
        vyxtest::setPlain (*processor, "zovezPedalOn", on ? 1.0f : 0.0f);
        vyxtest::setPlain (*processor, "snapPedalOn", on ? 1.0f : 0.0f);

        // Half of the fade: the two advances of 125 make up its whole length, so the level stands
        // at 0.5 here and at its end after the second.
        clock.advance (125);
        const auto image = vyxtest::renderComponent (*view);
        // Outside the lamp the picture has already jumped to its final state, while the lamp
        // itself is only halfway there.
        EXPECT_TRUE (vyxtest::pixelIs (image, zovezOutside.x, zovezOutside.y, on ? red : background.getPixelAt (zovezOutside.x, zovezOutside.y)));
        EXPECT_TRUE (vyxtest::pixelIs (image, zovezInside.x, zovezInside.y, halfway (zovezInside, on), 4));
        EXPECT_TRUE (vyxtest::pixelIs (image, snapCentre.x, snapCentre.y, halfway (snapCentre, on), 4));

        clock.advance (125);
        const auto done = vyxtest::renderComponent (*view);
        EXPECT_TRUE (vyxtest::pixelIs (done, zovezInside.x, zovezInside.y, on ? red : background.getPixelAt (zovezInside.x, zovezInside.y)));
    }

    // The host is local to this test, but the view lives on until TearDown, so the view is taken
    // out before the host goes.
    host.removeChildComponent (view.get());
}

TEST_F (PedalsFixture, KnobCapsTurnByTheSlidersTravel)
{
    build();

    // An asymmetric cap: one red mark from the centre up, nothing below.
    juce::Image cap (juce::Image::ARGB, 80, 80, true);
    // The mark spans x 36 to 44 and y 4 to 36, so its centroid sits 20 pixels straight above the
    // centre (40, 40). Its bearing is therefore 0 degrees when the cap is not turned, and any turn
    // shows directly as an angle.
    cap.clear ({ 36, 4, 8, 32 }, juce::Colours::red);
    PedalsView::ImageKnobLookAndFeel look (cap);
    view->snapSnapKnob.setLookAndFeel (&look);

    // The second number is in multiples of pi. The three rows lie on one line, 1.2 + 1.6 * value /
    // 100.
    struct Case { float value; float radians; };
    const Case cases[] = { { 0.0f, 1.2f }, { 50.0f, 2.0f }, { 100.0f, 2.8f } };
    for (const auto& c : cases)
    {
        vyxtest::setPlain (*processor, "snapPedalSnap", c.value);
        for (const float scale : { 1.0f, 2.0f })
        {
            const auto image = vyxtest::renderComponent (view->snapSnapKnob, scale);
            const auto centroid = vyxtest::markerCentroid (image, [] (juce::Colour px) { return px.getAlpha() > 128 && px.getRed() > 200; });
            // An angle means little for a centroid close to the centre, so a cap that was not
            // drawn or was smeared around stops the test here. A proper mark lies about 20 * scale
            // away.
            ASSERT_GT (centroid.getDistanceFromOrigin(), 5.0f * scale);
            // std::remainder folds the angle into -pi to pi. 1.2 pi (216 degrees) becomes -144, 2
            // pi becomes 0 and 2.8 pi becomes 144.
            const float expected = juce::radiansToDegrees (std::remainder (c.radians * juce::MathConstants<float>::pi,
                                                                           juce::MathConstants<float>::twoPi));
            EXPECT_NEAR (vyxtest::bearingDegrees (centroid), expected, 2.0f) << c.value << " at " << scale;
        }
    }
    // The knob outlives the local look, so it gets the pedal's own look back before that one is
    // destroyed.
    view->snapSnapKnob.setLookAndFeel (view->snapKnobLnf.get());
}

TEST_F (PedalsFixture, UnderAaxLedsAnswerWithTheirFootswitchsParameter)
{
    // The type holds for processors created after this call, so it is set just before the one that
    // needs it and put back straight after. The fixture's own processor already exists and keeps
    // its type.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_AAX);
    auto aax = vyxtest::freshProcessor();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    const auto indexOf = [&] (const char* id) { return aax->apvts.getParameter (id)->getParameterIndex(); };
    // A component without the property yields -1, the same value an LED gives when it has no
    // parameter to report.
    const auto tag = [] (juce::Component& c) { return (int) c.getProperties().getWithDefault (vyxAaxAutomationParameter, -1); };

    {
        PedalsView aaxView (*aax);
        EXPECT_EQ (tag (aaxView.zovezDriveKnob), indexOf ("zovezPedalDrive"));
        EXPECT_EQ (tag (*aaxView.zovezTypeSwitch), indexOf ("zovezPedalType"));
        EXPECT_EQ (aaxView.eleLed->parameterIndexAt ({}), indexOf ("zeruridiPedalOn"));
        // Only the parent is disabled. The LED has to notice that through its parents and stop
        // reporting a parameter.
        aaxView.setEnabled (false);
        EXPECT_EQ (aaxView.eleLed->parameterIndexAt ({}), -1);
    }

    // The same view on the ordinary processor: neither the LED nor the mode switch carries an
    // index.
    build();
    EXPECT_EQ (view->snapLed->parameterIndexAt ({}), -1);
    EXPECT_EQ (tag (*view->zovezTypeSwitch), -1);
}

//==================================================================================================
TEST_F (PedalsFixture, Screenshots)
{
    const auto folder = vyxtest::snapshotFolder ("pedals", "VYX_PEDALS_SNAPSHOT_DIR");
    auto editor = std::make_unique<VyxQorAmpAudioProcessorEditor> (*processor);
    editor->selectTab (0);

    auto& pedalsTab = *editor->pedalsView;
    struct Shot { const char* name; bool on, pressed; };
    for (const auto& shot : { Shot { "pedals-off", false, false }, Shot { "pedals-on", true, false }, Shot { "pedals-pressed", true, true } })
    {
        const bool on = shot.on;
        for (const char* id : { "snapPedalOn", "zeruridiPedalOn", "zovezPedalOn", "zovezPedalType" })
            vyxtest::setPlain (*processor, id, on ? 1.0f : 0.0f);
        // The message loop does not run in this test, so the editor's timer step is called by hand
        // to carry the new values to the controls.
        editor->rtParameterUi.timerCallback();
        // The pressed look is a button state apart from the parameter, so it is set separately on
        // top of the on state.
        for (auto* footswitch : { &pedalsTab.snapFootswitch, &pedalsTab.eleFootswitch, &pedalsTab.zovezFootswitch })
            footswitch->setState (shot.pressed ? juce::Button::buttonDown : juce::Button::buttonNormal);

        for (const float scale : { 1.0f, 2.0f })
        {
            const auto image = vyxtest::renderComponent (*editor, scale);
            ASSERT_EQ (image.getWidth(), juce::roundToInt (992 * scale));
            const auto file = folder.getChildFile (juce::String (shot.name) + "@"
                                                   + juce::String ((int) (scale * 100)) + ".png");
            EXPECT_TRUE (vyxtest::writePng (image, file)) << file.getFullPathName();
        }
    }
    // The editor refers to the fixture's processor, so it has to go before TearDown destroys that.
    editor.reset();
}
