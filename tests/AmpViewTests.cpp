// The amps tab: knob places and bindings per channel, the channel and power clicks, the advanced card
// with its toggles, the knob pictures' turning, and PNG screenshots of the tab in the editor at 100 %
// and 200 % (<build>/snapshots/amp, or $VYX_AMP_SNAPSHOT_DIR).

#include "support/ProcessorTestSupport.h"
#include "support/StandaloneTestSupport.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include "UI/amp/AmpView.h"
#include "UI/editor/PluginEditor.h"
#include "UI/kit/AnimationRegistries.h"
#include "UI/kit/Fonts.h"
#include "UI/kit/Palette.h"
#include "UI/kit/UiResources.h"

#include <cmath>

// Registering from a static initializer puts the environment in place before any test runs. gtest
// takes ownership of the pointer, so nothing here may delete it.
static const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new vyxtest::GuiFrameworkEnvironment (true));

namespace
{
    using M = juce::ModifierKeys;
    using vyxtest::GestureCounter;

    // Index n in this table is matched with view->knobs[n], so the order is the left-to-right
    // order on the panel. Both tables must have an entry for each slot below AmpView::numKnobs,
    // because the binding test indexes them with that bound.
    const char* const channelOneKnobs[] = { "ampCh1Vol1", "ampCh1Vol2", "ampCh1Bass", "ampCh1Mid", "ampCh1Treble",
                                            "ampCh1Master", "ampCh1Output", "ampCh1Presence", "ampCh1Depth" };
    // The channel 2 counterpart, slot by slot. The first two slots carry different controls from
    // channel 1; from the third slot on the two lists name the same controls.
    const char* const channelTwoKnobs[] = { "ampCh2Gain", "ampCh2Bloom", "ampCh2Bass", "ampCh2Mid", "ampCh2Treble",
                                            "ampCh2Master", "ampCh2Output", "ampCh2Presence", "ampCh2Depth" };

    // Shared base of the fixtures here. The home is declared before the processor, so it is
    // constructed first and destroyed last, and the processor's whole life falls inside it. Tests
    // talk to the controls through parameters: they set one, let the view react and read the
    // control, or work the control and read the parameter back.
    struct AmpFixture : ::testing::Test
    {
        vyxtest::ScopedTempHome home;
        std::unique_ptr<VyxQorAmpAudioProcessor> processor = vyxtest::freshProcessor();

        // The message loop that delivers clicks also runs the processor's first-run timer, whose
        // default preset would overwrite what a test has set.
        AmpFixture() { processor->stateRestored = true; }

        float plain (const char* id) const { return vyxtest::plainValue (*processor, id); }
        // Reads the raw atomic value and treats anything above 0.5 as on. The id must exist,
        // because the pointer returned for it is dereferenced unchecked.
        bool isOn (const char* id) const { return processor->apvts.getRawParameterValue (id)->load() > 0.5f; }
    };

    /** A view alone, laid out at the tab's size. */
    struct ViewFixture : AmpFixture
    {
        // Held by pointer so that a test can set parameters before the view exists, and can drop
        // one view and build another within the same test.
        std::unique_ptr<AmpView> view;

        // The view takes its first channel from channelSwitch as it stands at this moment, so a
        // test that wants channel 2 from the start sets the parameter first. The expected
        // rectangles in these tests are in the coordinates of this 992 x 576 area.
        void build()
        {
            view = std::make_unique<AmpView> (*processor);
            view->setBounds (0, 0, 992, 576);
        }

        // The view is bound to the processor's parameters, so it has to go while the processor is
        // still alive.
        void TearDown() override { view.reset(); processor.reset(); }
    };

    /** The view inside the editor, refreshed by the editor's poller as in the program. */
    struct EditorFixture : AmpFixture
    {
        // No timer has to fire in these tests: pollerTick() stands for one round of the editor's
        // refresh. A test sets a parameter, ticks, then looks at the view.
        std::unique_ptr<VyxQorAmpAudioProcessorEditor> editor;

        // Must come before amp() or pollerTick(), which both dereference the editor. Selecting tab
        // 1 brings up the amps tab.
        void open()
        {
            editor = std::make_unique<VyxQorAmpAudioProcessorEditor> (*processor);
            editor->selectTab (1);
        }

        AmpView& amp() { return *editor->ampView; }
        // Calls the timer callback directly, so the refresh has finished when this returns and the
        // test does not depend on real time.
        void pollerTick() { editor->rtParameterUi.timerCallback(); }

        // The editor keeps a reference to its processor, so it is destroyed first.
        void TearDown() override { editor.reset(); processor.reset(); }
    };

    // Plays a press, one drag and a release straight into the slider. Screen y grows downwards, so
    // the drag subtracts pixels from y: 100 pixels from the start at y 24 ends at y -76, which
    // raises the knob.
    void dragUp (juce::Slider& knob, float pixels)
    {
        // The centre of a 48 x 48 knob, the size both channels use.
        const juce::Point<float> start (24.0f, 24.0f);
        knob.mouseDown (vyxtest::mouseAt (knob, start, M::leftButtonModifier, false, 1, start));
        knob.mouseDrag (vyxtest::mouseAt (knob, start.translated (0.0f, -pixels), M::leftButtonModifier, true, 1, start));
        knob.mouseUp (vyxtest::mouseAt (knob, start.translated (0.0f, -pixels), 0, true, 1, start));
    }
}

//==================================================================================================
TEST_F (ViewFixture, KnobsSitAndBindPerChannel)
{
    // Each pass sets the channel first and then builds a fresh view, so this covers the channel
    // chosen at construction. Switching a live view is tested with the editor below.
    for (const bool channelTwo : { false, true })
    {
        SCOPED_TRACE (channelTwo ? "channel 2" : "channel 1");
        vyxtest::setPlain (*processor, "channelSwitch", channelTwo ? 1.0f : 0.0f);
        build();
        ASSERT_EQ (view->isShowingChannelTwo(), channelTwo);

        const auto& ids = channelTwo ? channelTwoKnobs : channelOneKnobs;
        for (int slot = 0; slot < AmpView::numKnobs; ++slot)
        {
            // Channel 1 spaces its knobs 80 pixels apart and channel 2 only 64, on different rows.
            // The last slot, index 8, therefore starts at 128 + 640 = 768 on channel 1 and at 176
            // + 512 = 688 on channel 2.
            auto& knob = view->knobs[(size_t) slot];
            const auto expected = channelTwo ? juce::Rectangle<int> (176 + 64 * slot, 320, 48, 48)
                                             : juce::Rectangle<int> (128 + 80 * slot, 328, 48, 48);
            EXPECT_EQ (knob.getBounds(), expected) << "slot " << slot + 1;
            // Compares addresses, not looks: the knobs of one channel share a single look object,
            // index 0 for channel 1 and index 1 for channel 2. The cast gives both sides the same
            // pointer type.
            EXPECT_EQ (&knob.getLookAndFeel(), static_cast<juce::LookAndFeel*> (view->knobLooks[channelTwo ? 1 : 0].get()));
            EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);

            // The knob follows its own parameter and nothing else.
            const auto* parameter = processor->apvts.getParameter (ids[slot]);
            ASSERT_NE (parameter, nullptr);
            // Converting 0.8 through the parameter's own range gives a plain value at 80 % of its
            // travel, whatever its units. Reading the knob back as a proportion then also proves
            // that the slider has the parameter's range and skew, not just its value.
            vyxtest::setPlain (*processor, ids[slot], parameter->convertFrom0to1 (0.8f));
            EXPECT_NEAR (knob.valueToProportionOfLength (knob.getValue()), 0.8, 1e-4) << ids[slot];
        }

        // Slots 1 and 2 change their tooltip with the channel, slot 7 has the same text on both,
        // and slot 5 must stay without one.
        EXPECT_EQ (view->knobs[0].getTooltip(), channelTwo ? "7170 Gain" : "ampCh1 Vol1");
        EXPECT_EQ (view->knobs[1].getTooltip(), channelTwo ? "7170 Bloom" : "ampCh1 Vol2");
        EXPECT_EQ (view->knobs[6].getTooltip(), "Amp Output (post power amp)");
        EXPECT_TRUE (view->knobs[4].getTooltip().isEmpty());
        // The clickable area follows the drawn switch, which lies on its side on channel 2 (112 x
        // 72) and stands upright on channel 1 (72 x 128).
        EXPECT_EQ (view->bypassHotspot.getBounds(), channelTwo ? juce::Rectangle<int> (752, 304, 112, 72)
                                                                : juce::Rectangle<int> (832, 304, 72, 128));
        EXPECT_EQ (view->plusButton.getBounds(), juce::Rectangle<int> (48, 516, 40, 40));
        EXPECT_EQ (view->channelHitArea.getBounds(), juce::Rectangle<int> (864, 516, 80, 40));
        // Detaches this pass's view before the next pass changes channelSwitch, so no old view
        // reacts to the change.
        view.reset();
    }
}

TEST_F (EditorFixture, CrunchSwitchRebindsTheKnobsAndTheHitAreaSwitchesBack)
{
    // Covers a live switch in both directions. A change of channelSwitch reaches the knobs through
    // a poller tick, so each switch is followed by one before the view is examined.
    open();
    pollerTick();
    ASSERT_FALSE (amp().isShowingChannelTwo());

    vyxtest::setPlain (*processor, "channelSwitch", 1.0f);
    pollerTick();
    ASSERT_TRUE (amp().isShowingChannelTwo());
    EXPECT_EQ (amp().knobs[0].getBounds(), juce::Rectangle<int> (176, 320, 48, 48));

    // Both values are taken after the switch and before the drag. The same slot 0 knob drives one
    // of them at a time, so the drag has to move the gain and leave the channel 1 volume exactly
    // where it was.
    const float vol1 = plain ("ampCh1Vol1");
    const float gain = plain ("ampCh2Gain");
    dragUp (amp().knobs[0], 100.0f);
    // The margin of one plain unit makes sure the drag really moved the parameter, beyond any
    // rounding.
    EXPECT_GT (plain ("ampCh2Gain"), gain + 1.0f);
    EXPECT_FLOAT_EQ (plain ("ampCh1Vol1"), vol1);

    // The corner icon is a button: back to channel 1, one gesture, and the knobs follow.
    GestureCounter gestures;
    processor->addListener (&gestures);
    // triggerClick() posts the click as a message, so nothing has happened until the queue is
    // drained.
    amp().channelHitArea.triggerClick();
    ASSERT_TRUE (vyxtest::drainMessages());
    // The counter lives on the stack and the processor outlives it, so it must be taken off the
    // list. Doing it here also keeps the later drag out of the count.
    processor->removeListener (&gestures);
    EXPECT_FALSE (isOn ("channelSwitch"));
    // A host records automation between a gesture's begin and end, so one click must give exactly
    // one pair.
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);

    pollerTick();
    EXPECT_FALSE (amp().isShowingChannelTwo());
    EXPECT_EQ (amp().knobs[0].getBounds(), juce::Rectangle<int> (128, 328, 48, 48));
    dragUp (amp().knobs[0], 100.0f);
    EXPECT_GT (plain ("ampCh1Vol1"), vol1 + 1.0f);
}

TEST_F (EditorFixture, ShortcutAndPlusToggleTheCardAndItsText)
{
    // The same card is worked by the keyboard shortcut and by the plus button. Both must leave the
    // card, the button's text and toggle state and the visibility of the six toggles in agreement.
    open();
    auto& view = amp();
    // Listed in left-to-right order on the card, which the layout loop below relies on when it
    // pairs them with texts.
    const auto toggles = { &view.hpfToggle, &view.tightToggle, &view.brightToggle, &view.sagToggle, &view.tubeToggle, &view.safeToggle };

    ASSERT_FALSE (view.isAdvancedCardOpen());
    for (auto* t : toggles)
        EXPECT_FALSE (t->isVisible()) << t->getButtonText();

    // The key goes straight to the editor's handler, so the test needs no keyboard focus.
    ASSERT_TRUE (editor->keyPressed (juce::KeyPress ('i', 0, 'i')));
    EXPECT_TRUE (view.advancedCard.isVisible());
    EXPECT_EQ (view.plusButton.getButtonText(), "-");
    EXPECT_TRUE (view.plusButton.getToggleState());

    // One row on the card: 16 in, 8 apart, widths from the font, the tube toggle measured on "EL84".
    const auto width = [] (const char* text) { return (int) std::ceil (makeMediumFont (18.0f).getStringWidthFloat (text)) + 16; };
    // The tube toggle's entry is "EL84", the text it is measured on even when it shows something
    // else. Widths are computed with the live font, so the expected layout follows the font.
    const char* texts[] = { "HPF", "TIGHT", "BRIGHT", "SAG", "EL84", "SAFE" };
    // x starts at the card's left edge, 96, plus the 16 inset, so the first toggle sits at 112.
    // Were it 50 wide, the next would start at 112 + 50 + 8 = 170. total gathers the widths for
    // the card's own size.
    int x = 96 + 16, total = 0;
    size_t i = 0;
    for (auto* t : toggles)
    {
        EXPECT_TRUE (t->isVisible()) << texts[i];
        EXPECT_EQ (t->getBounds(), juce::Rectangle<int> (x, 524, width (texts[i]), 24)) << texts[i];
        x += width (texts[i]) + 8;
        total += width (texts[i]);
        ++i;
    }
    // The 72 is everything on the card that is not a toggle: two insets of 16 and five gaps of 8,
    // so 32 + 40.
    EXPECT_EQ (view.advancedCard.getBounds(), juce::Rectangle<int> (96, 516, total + 72, 40));

    vyxtest::setPlain (*processor, "ampCh1PowerAmp6L6", 1.0f);
    pollerTick();
    // The text changes but the width stays as measured on "EL84", so the toggles to its right do
    // not shift when the tube is switched.
    EXPECT_EQ (view.tubeToggle.getButtonText(), "6973");
    EXPECT_EQ (view.tubeToggle.getWidth(), width ("EL84"));

    view.plusButton.triggerClick();
    ASSERT_TRUE (vyxtest::drainMessages());
    EXPECT_FALSE (view.isAdvancedCardOpen());
    EXPECT_EQ (view.plusButton.getButtonText(), "+");
    EXPECT_FALSE (view.plusButton.getToggleState());
    for (auto* t : toggles)
        EXPECT_FALSE (t->isVisible());

    // Hidden toggles keep their bindings.
    vyxtest::setPlain (*processor, "ampCh1HPF", 1.0f);
    // No poller tick comes before this check: the toggle follows its parameter directly, even
    // while hidden, so the card is right as soon as it opens again.
    EXPECT_TRUE (view.hpfToggle.getToggleState());

    view.plusButton.triggerClick();
    ASSERT_TRUE (vyxtest::drainMessages());
    EXPECT_TRUE (view.isAdvancedCardOpen());
    EXPECT_EQ (view.plusButton.getButtonText(), "-");
}

TEST_F (ViewFixture, TogglesFollowTheChannelAndSafeStaysBound)
{
    // The pointer to member lets one table name a button without a view at hand; it is resolved
    // against the live view in the loop.
    struct Case { const char* channelOne; const char* channelTwo; juce::TextButton AmpView::* toggle; };
    const Case cases[] = {
        { "ampCh1HPF", "ampCh2HPF", &AmpView::hpfToggle },
        { "ampCh1Djent", "ampCh2Djent", &AmpView::tightToggle },
        { "ampCh1Bright", "ampCh2Bright", &AmpView::brightToggle },
        { "ampCh1SagOn", "ampCh2SagOn", &AmpView::sagToggle },
        { "ampCh1PowerAmp6L6", "ampCh2PowerAmp6L6", &AmpView::tubeToggle },
        { "safeMode", "safeMode", &AmpView::safeToggle },
    };

    build();
    for (const bool channelTwo : { false, true })
    {
        // Rebinds directly and leaves channelSwitch alone, so the bindings are tested apart from
        // the way a channel switch is noticed.
        view->bindChannel_ (channelTwo);
        for (const auto& c : cases)
        {
            const char* id = channelTwo ? c.channelTwo : c.channelOne;
            const char* other = channelTwo ? c.channelOne : c.channelTwo;
            auto& toggle = (*view).*(c.toggle);
            SCOPED_TRACE (id);

            vyxtest::setPlain (*processor, id, 1.0f);
            EXPECT_TRUE (toggle.getToggleState());
            vyxtest::setPlain (*processor, id, 0.0f);
            EXPECT_FALSE (toggle.getToggleState());
            // safeMode has the same id in both columns and so has no twin on the other channel to
            // test. juce::String compares the text; comparing the raw pointers would not be a
            // reliable test.
            if (juce::String (id) != other)
            {
                // The toggle is off at this point, so a binding left over from the other channel
                // would show by switching it on. The parameter is put back afterwards so that it
                // does not carry into later cases.
                vyxtest::setPlain (*processor, other, 1.0f);
                EXPECT_FALSE (toggle.getToggleState());
                vyxtest::setPlain (*processor, other, 0.0f);
            }
        }
    }
}

TEST_F (ViewFixture, TubeTextFollowsTheShownChannel)
{
    // The two tube parameters have opposite values in each row, so reading the wrong channel gives
    // the wrong text. In the first row channel 1 is shown with its tube off, giving "EL84";
    // channel 2's value would have given "6973".
    struct Case { float channel, tube1, tube2; const char* text; };
    const Case cases[] = {
        { 0.0f, 0.0f, 1.0f, "EL84" }, { 0.0f, 1.0f, 0.0f, "6973" },
        { 1.0f, 1.0f, 0.0f, "EL84" }, { 1.0f, 0.0f, 1.0f, "6973" },
    };

    build();
    // The tube toggle names a valve in either state, so its off text is flagged to stay white
    // instead of turning grey.
    EXPECT_TRUE (view->tubeToggle.getProperties()[Vyxalor::ui::props::forceWhiteOffText]);
    for (const auto& c : cases)
    {
        vyxtest::setPlain (*processor, "channelSwitch", c.channel);
        vyxtest::setPlain (*processor, "ampCh1PowerAmp6L6", c.tube1);
        vyxtest::setPlain (*processor, "ampCh2PowerAmp6L6", c.tube2);
        // No poller runs in this fixture, so the label is refreshed by hand.
        view->updateTubeLabel_();
        EXPECT_EQ (view->tubeToggle.getButtonText(), c.text) << c.channel << " " << c.tube1 << " " << c.tube2;
    }
}

TEST_F (ViewFixture, ToggleClickFadesItsTextFromTheColourOnScreen)
{
    // Created before the view, and not advanced in this test, so the start time of a fade can be
    // compared exactly with the clock.
    vyxtest::FakeUiClock clock;
    build();

    // For the tube toggle the off colour is white as well, so its fade is expected to run from
    // white to white.
    struct Case { juce::TextButton AmpView::* toggle; const char* id; juce::Colour offColour; };
    const Case cases[] = {
        { &AmpView::hpfToggle, "ampCh1HPF", juce::Colour (0xFF6C6E6F) },
        { &AmpView::tubeToggle, "ampCh1PowerAmp6L6", juce::Colours::white },
    };

    for (const auto& c : cases)
    {
        auto& toggle = (*view).*(c.toggle);
        SCOPED_TRACE (c.id);

        const bool initiallyOn = isOn (c.id);
        // Starts from the opposite of whatever the default is and then returns to it, so both
        // directions of the fade are covered without assuming the default.
        for (const bool nowOn : { ! initiallyOn, initiallyOn })
        {
            toggle.triggerClick();
            ASSERT_TRUE (vyxtest::drainMessages());
            EXPECT_EQ (isOn (c.id), nowOn);

            auto& fades = textFadeRegistry();
            // Finds the entry by the button's address and takes the first match. The second click
            // must therefore not leave the earlier fade in front, as its colours would be the
            // wrong way round for the HPF toggle.
            const auto entry = std::find_if (fades.begin(), fades.end(), [&] (const TextFadeEntry& e) { return e.target.get() == &toggle; });
            ASSERT_NE (entry, fades.end());
            EXPECT_EQ (entry->startMs, clock.nowMs());
            EXPECT_EQ (entry->durationMs, 250);
            EXPECT_EQ (entry->fromColour, nowOn ? c.offColour : juce::Colours::white);
            EXPECT_EQ (entry->toColour, nowOn ? juce::Colours::white : c.offColour);
        }
    }
}

TEST_F (EditorFixture, PowerSwitchTakesLeftClicksAndBypassHidesTheSwitchPicture)
{
    open();
    auto& view = amp();
    auto& hotspot = view.bypassHotspot;
    // Each centre is the switch area's origin plus an offset, in view coordinates: (782, 340) on
    // channel 2 and (868, 334) on channel 1. The offsets swap x and y because one switch lies down
    // and the other stands.
    const auto lampCentre = [] (bool channelTwo) { return channelTwo ? juce::Point<int> (752 + 30, 304 + 36)
                                                                      : juce::Point<int> (832 + 36, 304 + 30); };
    // Judges the lamp by what is painted: it renders the view and calls the lamp lit when the red
    // at its centre is above 180.
    const auto lampIsLit = [&] (bool channelTwo)
    {
        const auto image = vyxtest::renderComponent (view);
        const auto p = lampCentre (channelTwo);
        return image.getPixelAt (p.x, p.y).getRed() > 180;
    };

    for (const bool channelTwo : { false, true })
    {
        SCOPED_TRACE (channelTwo ? "channel 2" : "channel 1");
        vyxtest::setPlain (*processor, "channelSwitch", channelTwo ? 1.0f : 0.0f);
        pollerTick();
        // The second pass depends on the first having switched the bypass off again, so this stops
        // the test early if it did not.
        ASSERT_FALSE (isOn ("tabBypassAmp"));
        EXPECT_TRUE (lampIsLit (channelTwo));

        GestureCounter gestures;
        processor->addListener (&gestures);
        // A right press on the switch must neither change the bypass nor open a gesture.
        hotspot.mouseDown (vyxtest::mouseAt (hotspot, { 10, 10 }, M::rightButtonModifier));
        EXPECT_FALSE (isOn ("tabBypassAmp"));
        EXPECT_EQ (gestures.begun, 0);

        // The switch acts on the press itself; no release is sent.
        hotspot.mouseDown (vyxtest::mouseAt (hotspot, { 10, 10 }, M::leftButtonModifier));
        processor->removeListener (&gestures);
        EXPECT_TRUE (isOn ("tabBypassAmp"));
        EXPECT_EQ (gestures.begun, 1);
        EXPECT_EQ (gestures.ended, 1);
        // Rendered without a poller tick in between, so the lamp has to go dark straight from the
        // click.
        EXPECT_FALSE (lampIsLit (channelTwo));

        // The tab's own bypass (a right click on the tab button) turns the amp back on.
        editor->ampsTabButton.mouseDown (vyxtest::mouseAt (editor->ampsTabButton, { 10, 10 }, M::rightButtonModifier));
        pollerTick();
        EXPECT_FALSE (isOn ("tabBypassAmp"));
        EXPECT_TRUE (lampIsLit (channelTwo));
        // The clickable area must still be the one of the shown channel after bypassing and coming
        // back.
        EXPECT_EQ (hotspot.getBounds(), AmpView::switchArea (channelTwo));
    }
}

TEST_F (ViewFixture, CornerIconShowsTheOtherChannelUnderACappedHighlight)
{
    build();
    const auto iconPixel = [] (const char* resource)
    {
        // The icon's own middle-left lamp, in the view's 80 x 40 area.
        auto icon = Vyxalor::ui::loadUiImage (resource);
        // Scales the lamp's place from the 80-wide area to the picture's real width: column 15 of
        // 80 becomes column 45 in a 240-wide picture. Multiplying first matters, since 15 / 80 is
        // 0 in integer arithmetic.
        return icon.getPixelAt (icon.getWidth() * 15 / 80, icon.getHeight() / 2);
    };
    // The same lamp in view coordinates, (879, 536), counted from the corner area's origin.
    const juce::Point<int> lamp (864 + 15, 516 + 20);

    for (const bool channelTwo : { false, true })
    {
        // Nothing is rebound or polled here, so the icon has to follow the parameter by the next
        // paint.
        vyxtest::setPlain (*processor, "channelSwitch", channelTwo ? 1.0f : 0.0f);
        const auto shown = vyxtest::renderComponent (*view).getPixelAt (lamp.x, lamp.y);
        const auto expected = iconPixel (channelTwo ? "QOR_CH1_Icon_png" : "QOR_CH2_Icon_png");
        // The tolerance of 24 leaves room for the smoothing when the picture is drawn at another
        // size.
        EXPECT_TRUE (vyxtest::pixelIs (vyxtest::renderComponent (*view), lamp.x, lamp.y, expected, 24))
            << (channelTwo ? "channel 2 shows the CH 1 icon" : "channel 1 shows the CH 2 icon") << " " << shown.toDisplayString (true);
    }

    // The hover veil is white at 0.15 of the mix, the mix capped at 1; a negative mix draws none.
    auto* entry = findHoverEntry (view->channelHitArea);
    // The entry is the one the painter reads, so writing its mix stands in for the hover
    // animation.
    ASSERT_NE (entry, nullptr);
    // A point near the top edge of the icon area. What it looks like without a veil is recorded
    // first, and the later colours are derived from that.
    const juce::Point<int> probe (864 + 40, 516 + 3);
    entry->mix = 0.0f;
    const auto bare = vyxtest::renderComponent (*view).getPixelAt (probe.x, probe.y);
    for (const float mix : { 1.0f, 3.0f })
    {
        entry->mix = mix;
        // 38 is 0.15 as a byte, since 0.15 x 255 = 38.25. A mix of 3 must give the same colour as
        // a mix of 1; without the cap the veil would be three times as strong.
        const auto lit = bare.overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) 38));
        EXPECT_TRUE (vyxtest::pixelIs (vyxtest::renderComponent (*view), probe.x, probe.y, lit, 2)) << mix;
    }
    // With a negative mix the pixel must equal the bare one exactly, hence the tolerance of 0.
    entry->mix = -0.5f;
    EXPECT_TRUE (vyxtest::pixelIs (vyxtest::renderComponent (*view), probe.x, probe.y, bare, 0));
}

TEST (AmpKnobPictures, PointUpUnturnedAndTurnCleanly)
{
    // The pointer is recognised by colour, near-white on one picture and red on the other. The
    // alpha limit leaves out half-transparent edge pixels, which would blur the measured
    // direction.
    struct Case { const char* resource; std::function<bool (juce::Colour)> isPointer; };
    const Case cases[] = {
        { "QOR_AMP_VADE_KNOB_png", [] (juce::Colour c) { return c.getAlpha() > 200 && c.getRed() > 225 && c.getGreen() > 225 && c.getBlue() > 225; } },
        { "QOR_AMP_RIZI_KNOB_png", [] (juce::Colour c) { return c.getAlpha() > 200 && c.getRed() > 170 && c.getGreen() < 60 && c.getBlue() < 80; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.resource);
        const auto picture = Vyxalor::ui::loadUiImage (c.resource);
        ASSERT_TRUE (picture.isValid());
        EXPECT_EQ (picture.getWidth(), 72);
        EXPECT_EQ (picture.getHeight(), 72);

        // Nothing outside the inscribed circle, so no turn cuts an edge.
        int outside = 0;
        // Adding 0.5 measures from pixel centres: the corner pixel lies about 50.2 from the
        // middle, outside the radius of 36. An alpha of up to 2 is let through as invisible.
        for (int y = 0; y < 72; ++y)
            for (int x = 0; x < 72; ++x)
                if (std::hypot (x + 0.5 - 36.0, y + 0.5 - 36.0) > 36.0 && picture.getPixelAt (x, y).getAlpha() > 2)
                    ++outside;
        EXPECT_EQ (outside, 0);

        // Drawn by the look at 200 % with the framework's default travel: the middle points up, the
        // ends 144 degrees either side.
        KnobLookAndFeel look (picture);
        // Used for its default rotary angles. JUCE's run from 1.2 pi to 2.8 pi, or 216 to 504
        // degrees; the middle is 360, straight up, and each end is 144 away from it.
        juce::Slider slider;
        const auto params = slider.getRotaryParameters();
        for (const auto& [position, degrees] : { std::pair { 0.5f, 0.0f }, std::pair { 0.0f, -144.0f }, std::pair { 1.0f, 144.0f } })
        {
            juce::Image image (juce::Image::ARGB, 96, 96, true);
            {
                // The inner scope ends the Graphics before the image is read, so the drawing is
                // complete by then.
                juce::Graphics g (image);
                g.addTransform (juce::AffineTransform::scale (2.0f));
                look.drawRotarySlider (g, 0, 0, 48, 48, position, params.startAngleRadians, params.endAngleRadians, slider);
            }
            const auto centroid = vyxtest::markerCentroid (image, c.isPointer);
            // A marker close to the middle has no useful direction, and a picture without matching
            // pixels would have none at all, so this guards the bearing check below.
            ASSERT_GT (centroid.getDistanceFromOrigin(), 10.0f) << position;
            EXPECT_NEAR (vyxtest::bearingDegrees (centroid), degrees, 3.0f) << position;
        }
    }
}

TEST_F (AmpFixture, UnderAaxEveryControlNamesItsParameter)
{
    // The wrapper type is picked up by the next processor constructed, so it is set just before
    // and put back just after. Left in place, later processors would take themselves for AAX too.
    // The fixture's own processor already exists and is not affected.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_AAX);
    auto aax = vyxtest::freshProcessor();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    const auto indexOf = [&] (const char* id) { return aax->apvts.getParameter (id)->getParameterIndex(); };
    // A missing tag reads as -1, which cannot be mistaken for a parameter index.
    const auto tag = [] (juce::Component& c) { return (int) c.getProperties().getWithDefault (vyxAaxAutomationParameter, -1); };

    {
        AmpView view (*aax);
        view.setBounds (0, 0, 992, 576);
        EXPECT_EQ (tag (view.knobs[0]), indexOf ("ampCh1Vol1"));
        EXPECT_EQ (tag (view.tubeToggle), indexOf ("ampCh1PowerAmp6L6"));
        EXPECT_EQ (tag (view.safeToggle), indexOf ("safeMode"));
        EXPECT_EQ (tag (view.channelHitArea), indexOf ("channelSwitch"));
        EXPECT_EQ (tag (view.bypassHotspot), indexOf ("tabBypassAmp"));

        // Rebinding has to rewrite the tags along with the bindings, while the safe toggle keeps
        // its single parameter.
        view.bindChannel_ (true);
        EXPECT_EQ (tag (view.knobs[0]), indexOf ("ampCh2Gain"));
        EXPECT_EQ (tag (view.knobs[8]), indexOf ("ampCh2Depth"));
        EXPECT_EQ (tag (view.hpfToggle), indexOf ("ampCh2HPF"));
        EXPECT_EQ (tag (view.safeToggle), indexOf ("safeMode"));
    }

    // Elsewhere the controls carry no tag.
    AmpView plainView (*processor);
    // The fixture's processor was made without the AAX type, so views on it must leave the
    // property unset.
    EXPECT_EQ (tag (plainView.knobs[0]), -1);
    EXPECT_EQ (tag (plainView.bypassHotspot), -1);
}

//==================================================================================================
TEST_F (EditorFixture, Screenshots)
{
    const auto folder = vyxtest::snapshotFolder ("amp", "VYX_AMP_SNAPSHOT_DIR");
    open();

    struct Shot { const char* name; float channel; float bypass; bool card; };
    const Shot shots[] = {
        { "channel1", 0.0f, 0.0f, false },
        { "channel2", 1.0f, 0.0f, false },
        { "channel1-bypassed", 0.0f, 1.0f, false },
        { "channel2-bypassed", 1.0f, 1.0f, false },
        { "channel1-card", 0.0f, 0.0f, true },
        { "channel2-card", 1.0f, 0.0f, true },
    };

    for (const auto& s : shots)
    {
        vyxtest::setPlain (*processor, "channelSwitch", s.channel);
        vyxtest::setPlain (*processor, "tabBypassAmp", s.bypass);
        // On for each shot, so the channel 2 card is pictured with "6973" while the channel 1 card
        // keeps its own tube setting.
        vyxtest::setPlain (*processor, "ampCh2PowerAmp6L6", 1.0f);
        pollerTick();
        // toggleAdvancedCard() flips the state and the shots share one editor, so it is called
        // just where the state differs: it opens for "channel1-card" and stays open for
        // "channel2-card".
        if (amp().isAdvancedCardOpen() != s.card)
            amp().toggleAdvancedCard();

        for (const float scale : { 1.0f, 2.0f })
        {
            const auto image = vyxtest::renderComponent (*editor, scale);
            // The scale must reach the rendered picture: 992 wide at 100 % and 1984 at 200 %.
            ASSERT_EQ (image.getWidth(), juce::roundToInt (992 * scale));
            const auto file = folder.getChildFile (juce::String (s.name) + "@" + juce::String ((int) (scale * 100)) + ".png");
            EXPECT_TRUE (vyxtest::writePng (image, file)) << file.getFullPathName();
        }
    }
}
