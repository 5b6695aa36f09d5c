// The caption fader of the knobs and faders (value while dragged, hold, fade out, caption fade in,
// messages) driven by a test clock, and the cabinet blend label (its text table and its drawing).
// PNG snapshots of both go to <build>/snapshots/valuelabels (or $VYX_VALUE_LABEL_DIR).

#include "support/UiTestSupport.h"

#include "UI/cab/BlendValueLabel.h"
#include "UI/kit/Fonts.h"
#include "UI/kit/ValueLabelFader.h"

#include <cmath>

// Checks two caption displays by expectation rather than by eye. The fader tests drive a slider
// with hand-made mouse events and value changes, move a fake clock, and compare state, text and
// opacity after each step; most of them are scripts of timed steps played by one shared runner.
// The blend tests check the text and arrow flags as a table and a fine sweep, then render the
// label and measure its lit pixel columns. The environment is registered during static
// initialisation, before the test runner starts, and GoogleTest owns the object, so the pointer
// must not be deleted.
static const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new vyxtest::GuiFrameworkEnvironment);

namespace
{
    using State = ValueLabelFader::State;

    // Gives states as text, so a failed comparison prints "Hold" against "FadeOut" instead of two
    // numbers. The switch has no default, which lets compilers warn about an enumerator without a
    // case; a value outside the enum ends at "?".
    const char* name (State s)
    {
        switch (s)
        {
            case State::Caption:       return "Caption";
            case State::Value:         return "Value";
            case State::Hold:          return "Hold";
            case State::FadeOut:       return "FadeOut";
            case State::CaptionFadeIn: return "CaptionFadeIn";
        }
        return "?";
    }

    // Builds a single-click event that did not move: position and mouse-down position are the same
    // point, and so are the two times. The point (20, 20) is the middle of the 40 by 40 knobs used
    // here. Pass the left button for a press and 0 for a release.
    juce::MouseEvent mouseAt (juce::Component& c, int mods)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> centre { 20.0f, 20.0f };
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre, juce::ModifierKeys (mods),
                                 1.0f, 0, 0, 0, 0, &c, &c, now, centre, now, 1, false);
    }

    /** A knob reading 0..10 with its "VOL" caption label; the knob's own handlers count their calls. */
    struct FaderFixture
    {
        // Order matters here: the counting handlers are assigned before the fader is built, so
        // that it finds them on the slider and has something to chain to and later hand back.
        // Assigning them afterwards would replace the fader's own handlers.
        explicit FaderFixture (juce::uint32 startMs = 100000) : clock (startMs)
        {
            slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
            slider.setRange (0.0, 10.0, 0.1);
            // Set without a notification, so the starting 5.0 is not counted as a change.
            slider.setValue (5.0, juce::dontSendNotification);
            slider.setBounds (0, 0, 40, 40);
            label.setBounds (0, 44, 80, 20);
            slider.onValueChange = [this] { calls.add ("value"); };
            slider.onDragStart = [this] { calls.add ("start"); };
            slider.onDragEnd = [this] { calls.add ("end"); };

            // The text function reads the slider when it is called, not when it is made, so 7.0
            // gives "7.0dB" straight after a change. It captures this, so the fixture must stay
            // where it was built.
            fader = std::make_unique<ValueLabelFader> (slider, label, [this] { return juce::String (slider.getValue(), 1) + "dB"; }, "VOL");
        }

        // Calls the slider's mouse handler directly, so no window or real pointer is needed. The
        // slider then runs its drag-start callback, through which the fader learns of the drag.
        void press()   { slider.mouseDown (mouseAt (slider, juce::ModifierKeys::leftButtonModifier)); }
        void release() { slider.mouseUp (mouseAt (slider, 0)); }

        // Declared first, so it exists before the fader and outlives it. The fader is not passed
        // this clock, yet the hold times expected after a release are measured on it.
        vyxtest::FakeUiClock clock;
        juce::Slider slider;
        juce::Label label;
        juce::StringArray calls;
        // Declared last and therefore destroyed first, while the slider and label it works on
        // still exist.
        std::unique_ptr<ValueLabelFader> fader;
    };

    // Only Tick hands the fader a time to advance to; the other acts check what an event changes
    // at once, before a tick follows.
    enum class Act { Tick, Press, Release, Value, Message, FadeOutNow };

    // One act and the label expected right after it. The value is used by Value alone and the
    // message by Message alone; as the fields are filled by position, a message step has to write
    // a placeholder 0.0 for the value first.
    struct Step
    {
        int atMs;
        Act act;
        State state;
        const char* text;
        float alpha;
        double value = 0.0;
        const char* message = "";
    };

    /** Runs the steps at their times (relative to the fixture's start) and checks the label after each. */
    void runSteps (FaderFixture& f, std::initializer_list<Step> steps)
    {
        // Read once, so step times do not add up: a step at 7500 is 7500 ms after the start,
        // whatever came before it. The unsigned sum may wrap past zero, which the wrap test relies
        // on.
        const auto start = f.clock.nowMs();
        for (const auto& s : steps)
        {
            // The clock moves before the act, because a press, release or message takes no time
            // argument.
            f.clock.set (start + (juce::uint32) s.atMs);
            switch (s.act)
            {
                case Act::Tick:       f.fader->tick (f.clock.nowMs()); break;
                case Act::Press:      f.press(); break;
                case Act::Release:    f.release(); break;
                // Sent synchronously so the change handlers have run before the checks below; an
                // asynchronous change would arrive only with a later message loop turn.
                case Act::Value:      f.slider.setValue (s.value, juce::sendNotificationSync); break;
                case Act::Message:    f.fader->showMessage (s.message); break;
                case Act::FadeOutNow: f.fader->fadeOutNow (f.clock.nowMs()); break;
            }

            // The step number is the value of the act (0 for Tick, 1 for Press), not the position
            // in the list; the time is what finds the row.
            const auto where = "at " + juce::String (s.atMs) + " ms, step " + juce::String ((int) s.act);
            EXPECT_STREQ (name (f.fader->getState()), name (s.state)) << where;
            EXPECT_EQ (f.label.getText(), juce::String (s.text)) << where;
            EXPECT_NEAR (f.label.getAlpha(), s.alpha, 0.01f) << where;
            // Fading has to work through opacity alone: the label stays visible even at alpha 0.
            EXPECT_TRUE (f.label.isVisible()) << where;
        }
    }

    juce::File snapshotFolder()
    {
        // A variable that is set but empty counts as unset. JUCE expects an absolute path here.
        if (const char* dir = std::getenv ("VYX_VALUE_LABEL_DIR"); dir != nullptr && *dir != 0)
            return juce::File (dir);

        // tests/ sits in the build folder.
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                   .getParentDirectory().getParentDirectory().getChildFile ("snapshots").getChildFile ("valuelabels");
    }

    void styleBlendLabel (BlendValueLabel& label)
    {
        label.setFont (makeMediumFont (18.0f));
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        label.setJustificationType (juce::Justification::centred);
    }

    /** Column ranges [first, last] of the image that hold any light pixel, left to right. */
    std::vector<juce::Range<int>> inkRuns (const juce::Image& image)
    {
        // The ranges are half-open: lit columns 3, 4 and 5 give {3, 6}, so the length is the
        // number of columns and the end is the first blank one.
        std::vector<juce::Range<int>> runs;
        for (int x = 0; x < image.getWidth(); ++x)
        {
            bool ink = false;
            // Stops at the first light pixel of the column. The 0.5 threshold leaves out the dim
            // edge pixels of antialiased glyphs, which could otherwise join neighbouring runs.
            for (int y = 0; y < image.getHeight() && ! ink; ++y)
                ink = image.getPixelAt (x, y).getBrightness() > 0.5f;

            if (! ink)
                continue;
            // A run is extended only if it ends exactly at this column. With {3, 4} stored, column
            // 4 makes it {3, 5}, while column 6 would start a new run.
            if (! runs.empty() && runs.back().getEnd() == x)
                runs.back().setEnd (x + 1);
            else
                runs.push_back ({ x, x + 1 });
        }
        return runs;
    }

    /** Middle of the light rows within the columns [x0, x1). */
    float inkMiddle (const juce::Image& image, int x0, int x1)
    {
        // Start values that any lit pixel replaces. Without one they give half the image height,
        // so callers should pass columns known to hold ink.
        int top = image.getHeight(), bottom = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = x0; x < x1; ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.5f)
                {
                    top = juce::jmin (top, y);
                    bottom = juce::jmax (bottom, y);
                }
        // The 1 counts the bottom row in full: rows 10 to 19 cover 10 to 20, and their middle is
        // 15.
        return (float) (top + bottom + 1) * 0.5f;
    }
}

//==================================================================================================
TEST (ValueLabelFader, ConstructionStylesTheLabelAndShowsTheCaption)
{
    FaderFixture f;
    EXPECT_EQ (f.label.getText(), "VOL");
    EXPECT_EQ (f.label.getFont(), makeMediumFont (18.0f));
    EXPECT_EQ (f.label.findColour (juce::Label::textColourId), juce::Colour (0xFFFFFFFF));
    // Both start as true, so the checks below pass only if the label really reports false.
    bool clicks = true, childClicks = true;
    f.label.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);
    EXPECT_TRUE (f.label.isVisible());
    EXPECT_EQ (f.label.getAlpha(), 1.0f);
    EXPECT_EQ (f.fader->getState(), State::Caption);
    EXPECT_FALSE (f.fader->isActive());
}

TEST (ValueLabelFader, ValueWhileDraggedThenHoldFadeOutAndCaptionFadeIn)
{
    // The row times follow from a 2500 ms hold and 250 ms fades. A release at 5000 ends the hold
    // at 7500, opacity is half at 7625, the caption takes over at 7750 with alpha 0 and is fully
    // back at 8000. Value changes rewrite the text while the value is on show, but leave the
    // caption alone and do not extend the hold.
    FaderFixture f;
    runSteps (f, {
        { 0,    Act::Tick,    State::Caption,       "VOL",   1.0f },
        { 0,    Act::Value,   State::Caption,       "VOL",   1.0f, 7.0 },  // automation at rest
        { 10,   Act::Press,   State::Value,         "7.0dB", 1.0f },       // at once, without moving
        { 20,   Act::Value,   State::Value,         "6.0dB", 1.0f, 6.0 },
        { 5000, Act::Tick,    State::Value,         "6.0dB", 1.0f },       // no time-out while held
        { 5000, Act::Release, State::Hold,          "6.0dB", 1.0f },
        { 6000, Act::Value,   State::Hold,          "6.5dB", 1.0f, 6.5 },  // follows during the hold
        { 7499, Act::Tick,    State::Hold,          "6.5dB", 1.0f },
        { 7500, Act::Tick,    State::FadeOut,       "6.5dB", 1.0f },
        { 7625, Act::Tick,    State::FadeOut,       "6.5dB", 0.5f },
        { 7625, Act::Value,   State::FadeOut,       "6.2dB", 0.5f, 6.2 },
        { 7750, Act::Tick,    State::CaptionFadeIn, "VOL",   0.0f },
        { 7750, Act::Value,   State::CaptionFadeIn, "VOL",   0.0f, 3.0 },
        { 7875, Act::Tick,    State::CaptionFadeIn, "VOL",   0.5f },
        { 8000, Act::Tick,    State::Caption,       "VOL",   1.0f },
        { 9000, Act::Value,   State::Caption,       "VOL",   1.0f, 4.0 },
        { 9000, Act::Tick,    State::Caption,       "VOL",   1.0f },
    });
    EXPECT_FALSE (f.fader->isActive());
}

TEST (ValueLabelFader, ASecondDragRestoresTheValueAndRestartsTheHoldFromItsRelease)
{
    // The tick at 2700 lies past 2600, where the hold of the first release would have ended, so it
    // proves that the second press cancelled it. The new hold runs from 2700 to 5200. At 5300 the
    // fade has used 100 of 250 ms, hence 0.6, and the press at 5310 brings back full opacity at
    // once.
    FaderFixture f;
    runSteps (f, {
        { 0,    Act::Press,   State::Value,   "5.0dB", 1.0f },
        { 100,  Act::Release, State::Hold,    "5.0dB", 1.0f },
        { 1000, Act::Press,   State::Value,   "5.0dB", 1.0f },             // during the hold
        { 2700, Act::Tick,    State::Value,   "5.0dB", 1.0f },
        { 2700, Act::Release, State::Hold,    "5.0dB", 1.0f },
        { 5199, Act::Tick,    State::Hold,    "5.0dB", 1.0f },
        { 5200, Act::Tick,    State::FadeOut, "5.0dB", 1.0f },
        { 5300, Act::Tick,    State::FadeOut, "5.0dB", 0.6f },
        { 5310, Act::Press,   State::Value,   "5.0dB", 1.0f },             // during the fade-out
        { 5320, Act::Value,   State::Value,   "8.0dB", 1.0f, 8.0 },
        { 9000, Act::Release, State::Hold,    "8.0dB", 1.0f },
        { 11499, Act::Tick,   State::Hold,    "8.0dB", 1.0f },
        { 11500, Act::Tick,   State::FadeOut, "8.0dB", 1.0f },
    });
}

TEST (ValueLabelFader, MessagesHoldFadeAndGiveWayOnlyToADrag)
{
    // The change to 9.0 at 100 ms leaves the message standing and shows up only as "9.0dB" once
    // the press at 3030 ends it. The early fade-out asked for at 2600 must not restart the running
    // one: 0.5 at 2625 still counts from 2500. A new message may also interrupt the caption's
    // fade-in, as at 2800.
    FaderFixture f;
    runSteps (f, {
        { 0,    Act::Message,    State::Caption,       "VOL",      1.0f, 0.0, "" },  // empty: nothing
        { 0,    Act::Message,    State::Hold,          "+0.42 ms", 1.0f, 0.0, "+0.42 ms" },
        { 100,  Act::Value,      State::Hold,          "+0.42 ms", 1.0f, 9.0 },
        { 2500, Act::Tick,       State::FadeOut,       "+0.42 ms", 1.0f },
        { 2550, Act::Tick,       State::FadeOut,       "+0.42 ms", 0.8f },
        { 2600, Act::FadeOutNow, State::FadeOut,       "+0.42 ms", 0.8f },           // already fading: not restarted
        { 2625, Act::Tick,       State::FadeOut,       "+0.42 ms", 0.5f },
        { 2750, Act::Tick,       State::CaptionFadeIn, "VOL",      0.0f },
        { 2760, Act::FadeOutNow, State::CaptionFadeIn, "VOL",      0.0f },           // no message shown
        { 2800, Act::Message,    State::Hold,          "ALIGNED",  1.0f, 0.0, "ALIGNED" },
        { 2900, Act::FadeOutNow, State::FadeOut,       "ALIGNED",  1.0f },
        { 3025, Act::Tick,       State::FadeOut,       "ALIGNED",  0.5f },
        { 3030, Act::Press,      State::Value,         "9.0dB",    1.0f },           // a drag replaces it
        { 3040, Act::Release,    State::Hold,          "9.0dB",    1.0f },
    });
    EXPECT_TRUE (f.fader->getMessageText().isEmpty());

    // The early fade-out continues from the opacity on screen.
    f.fader->showMessage ("-0.10 ms");
    // Sets an opacity by hand to stand for a label that is not fully opaque when the early
    // fade-out begins.
    f.label.setAlpha (0.4f);
    f.fader->fadeOutNow (f.clock.nowMs());
    f.fader->tick (f.clock.nowMs());
    EXPECT_NEAR (f.label.getAlpha(), 0.4f, 0.01f);
    // The speed stays that of a full fade: 50 of 250 ms take off 0.2, so 0.4 becomes 0.2.
    // Stretching the rest over a whole fade would give 0.32 instead.
    f.fader->tick (f.clock.nowMs() + 50);
    EXPECT_NEAR (f.label.getAlpha(), 0.2f, 0.01f);
}

TEST (ValueLabelFader, TimesAreTakenAcrossTheCounterWrapAndAZeroFadeEndsInOneTick)
{
    // The release at 3000 is before the wrap and the end of its hold after it, when the counter
    // reads 1404. Only the unsigned difference of the two readings gives 2500; comparing against a
    // stored end time with a plain less-than would fail.
    FaderFixture f (0xFFFFF000u); // 4096 ms before the counter wraps
    runSteps (f, {
        { 0,    Act::Press,   State::Value,   "5.0dB", 1.0f },
        { 3000, Act::Release, State::Hold,    "5.0dB", 1.0f },
        { 4095, Act::Tick,    State::Hold,    "5.0dB", 1.0f },
        { 5499, Act::Tick,    State::Hold,    "5.0dB", 1.0f },             // after the wrap
        { 5500, Act::Tick,    State::FadeOut, "5.0dB", 1.0f },
        { 5625, Act::Tick,    State::FadeOut, "5.0dB", 0.5f },
    });

    FaderFixture g;
    // A zero length must not be used as a divisor. Each tick still moves on by one state only, so
    // the fade-out is seen at full opacity at 2500, the caption appears at alpha 0 on the next
    // tick and is opaque on the one after.
    g.fader->fadeMs = 0;
    runSteps (g, {
        { 0,    Act::Press,   State::Value,         "5.0dB", 1.0f },
        { 0,    Act::Release, State::Hold,          "5.0dB", 1.0f },
        { 2500, Act::Tick,    State::FadeOut,       "5.0dB", 1.0f },
        { 2516, Act::Tick,    State::CaptionFadeIn, "VOL",   0.0f },
        { 2532, Act::Tick,    State::Caption,       "VOL",   1.0f },
    });
}

TEST (ValueLabelFader, RunsTheKnobsOwnHandlersFirstAndHandsThemBack)
{
    FaderFixture f;
    f.press();
    f.slider.setValue (6.0, juce::sendNotificationSync);
    f.release();
    EXPECT_EQ (f.calls.joinIntoString (","), "start,value,end");
    EXPECT_EQ (f.label.getText(), "6.0dB");

    // A handler wrapped around the fader's later goes with it.
    f.slider.onDragStart = [&f, inner = f.slider.onDragStart] { f.calls.add ("wrapper"); inner(); };
    f.fader.reset();
    f.calls.clear();
    f.press();
    f.slider.setValue (7.0, juce::sendNotificationSync);
    f.release();
    // No "wrapper" in the list: the fader's destructor put back the handlers it had found at
    // construction, not the ones present when it went.
    EXPECT_EQ (f.calls.joinIntoString (","), "start,value,end");
    EXPECT_EQ (f.label.getText(), "6.0dB"); // the label keeps what it showed
}

TEST (ValueLabelFader, ALabelOrKnobDeletedFirstLeavesTheFaderInert)
{
    vyxtest::FakeUiClock clock;
    auto slider = std::make_unique<juce::Slider>();
    auto label = std::make_unique<juce::Label>();
    slider->setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider->setBounds (0, 0, 40, 40);
    int ownCalls = 0;
    slider->onDragStart = [&] { ++ownCalls; };
    // Built with an empty text function, and after the counting handler is set, so that the
    // handler is chained.
    ValueLabelFader fader (*slider, *label, {}, "ROOM");

    // The label goes before any event, so each call below has to notice its absence by itself. The
    // knob's own handler must still run, which the count of 1 shows, and the state must not leave
    // Caption.
    label.reset();
    slider->mouseDown (mouseAt (*slider, juce::ModifierKeys::leftButtonModifier));
    slider->mouseUp (mouseAt (*slider, 0));
    fader.showMessage ("text");
    fader.fadeOutNow (clock.nowMs());
    // Far beyond hold and fades together, so a timer started by mistake would have shown itself.
    fader.tick (clock.nowMs() + 10000);
    EXPECT_EQ (ownCalls, 1);
    EXPECT_EQ (fader.getState(), State::Caption);
    EXPECT_FALSE (fader.isActive());

    slider.reset(); // the fader's destructor then has nobody to hand the handlers to
}

TEST (ValueLabelFader, AnEmptyValueTextFunctionShowsAnEmptyText)
{
    vyxtest::FakeUiClock clock;
    juce::Slider slider;
    juce::Label label;
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setBounds (0, 0, 40, 40);
    // Calling an empty std::function throws std::bad_function_call, so the fader has to test it
    // before use. The drag still enters Value, only with no text.
    ValueLabelFader fader (slider, label, {}, "HPF");

    slider.mouseDown (mouseAt (slider, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (fader.getState(), State::Value);
    EXPECT_TRUE (label.getText().isEmpty());
    slider.mouseUp (mouseAt (slider, 0));
}

//==================================================================================================
TEST (BlendValueLabel, TextAndArrowsTable)
{
    // The blend is the share of cabinet 2. At or beyond an end there is a lone "100%" with one
    // arrow, left for cabinet 1 and right for cabinet 2; anything between has both shares and both
    // arrows.
    struct Case { double v; const char* text; bool left, right; };
    // Cabinet 1's percentage is cut down and cabinet 2 gets the rest: 0.0101 leaves 98.99, so 98
    // and 2. Near the upper end the cut would give 0, so cabinet 1 is kept at 1, as for 0.999999.
    // The float 0.34 lies slightly above the decimal one and leaves just under 66, which must
    // still read as 66.
    const Case cases[] = {
        { 0.0,          "100%",      true,  false },
        { 1.0,          "100%",      false, true },
        { -0.2,         "100%",      true,  false },
        { 1.5,          "100%",      false, true },
        { 0.5,          "50% | 50%", true,  true },
        { 0.3,          "70% | 30%", true,  true },
        { 0.25,         "75% | 25%", true,  true },
        { 0.333,        "66% | 34%", true,  true },   // cabinet 1 truncated, not rounded
        // Formerly without a text of their own: just above 0, and a float 0.34 read as 65% | 35%.
        { 1.0e-9,       "99% | 1%",  true,  true },
        { (double) std::numeric_limits<float>::denorm_min(), "99% | 1%", true, true },
        { 0.34,         "66% | 34%", true,  true },
        { (double) 0.34f, "66% | 34%", true,  true },
        { 0.01,         "99% | 1%",  true,  true },
        { 0.0101,       "98% | 2%",  true,  true },
        { 0.98,         "2% | 98%",  true,  true },
        { 0.985,        "1% | 99%",  true,  true },
        { 0.999999,     "1% | 99%",  true,  true },
        { (double) std::nextafter (1.0f, 0.0f), "1% | 99%", true, true },
    };

    for (const auto& c : cases)
    {
        // A new label for each case, so arrow flags cannot carry over from the one before.
        BlendValueLabel label;
        label.showBlend (c.v);
        EXPECT_EQ (label.getText(), juce::String (c.text)) << c.v;
        EXPECT_EQ (label.showLeftArrow, c.left) << c.v;
        EXPECT_EQ (label.showRightArrow, c.right) << c.v;
    }
}

TEST (BlendValueLabel, EveryBlendBetweenTheEndsHasOneTextAndTheRangesJoin)
{
    // Cabinet 2's share over a fine sweep never falls and never skips a percent.
    int previous = 1;
    for (int i = 1; i < 1000000; ++i)
    {
        // Goes through float to get the values a float parameter can hold, with their rounding
        // errors.
        const auto v = (double) (float) (i * 1.0e-6);
        const auto text = BlendValueLabel::textForBlend (v);
        // Splits "70% | 30%" at its separator into 70 and 30.
        const auto left = text.upToFirstOccurrenceOf ("% | ", false, false).getIntValue();
        const auto right = text.fromFirstOccurrenceOf ("% | ", false, false).upToFirstOccurrenceOf ("%", false, false).getIntValue();
        // Assertions rather than expectations: the first bad blend ends the sweep instead of
        // reporting up to a million failures.
        ASSERT_TRUE (text.contains ("% | ")) << v;
        ASSERT_EQ (left + right, 100) << v;
        // Starting from 1, each step may keep the percentage or raise it by one, so together with
        // the final 99 no whole percent is left out.
        ASSERT_TRUE (right >= previous && right <= previous + 1) << v << " gives " << text << " after " << previous;
        previous = right;
    }
    EXPECT_EQ (previous, 99);

    // Each whole percent, as the float parameter stores it, is the last blend of its own text.
    for (int k = 1; k <= 99; ++k)
        EXPECT_EQ (BlendValueLabel::textForBlend ((double) ((float) k / 100.0f)),
                   juce::String (100 - k) + "% | " + juce::String (k) + "%") << k;
}

TEST (BlendValueLabel, ArrowsFlankTheCentredTextAPixelAboveItsMiddle)
{
    BlendValueLabel label;
    styleBlendLabel (label);
    label.setBounds (0, 0, 220, 28);

    struct Case { double v; bool left, right; };
    for (const auto& c : { Case { 0.3, true, true }, Case { 0.0, true, false }, Case { 1.0, false, true } })
    {
        label.showBlend (c.v);
        const auto image = vyxtest::renderComponentOver (label, juce::Colours::black);
        const auto runs = inkRuns (image);
        // Even the shortest case, one arrow beside "100%", has to give three separate runs; the
        // indexing below depends on there being several.
        ASSERT_GE (runs.size(), 3u) << c.v;

        // The whole group sits in the middle.
        const auto leftBlank = runs.front().getStart();
        const auto rightBlank = image.getWidth() - runs.back().getEnd();
        EXPECT_NEAR (leftBlank, rightBlank, 2) << c.v;

        const auto arrowRun = [&] (bool first) { return first ? runs.front() : runs.back(); };
        // An arrow, where present, is the outermost run on its side, so the text begins at the
        // second run or ends at the last but one. For 0.0 there is only a left arrow, and the text
        // reaches to the last run.
        const auto textStart = c.left ? runs[1].getStart() : runs.front().getStart();
        const auto textEnd = c.right ? runs[runs.size() - 2].getEnd() : runs.back().getEnd();
        const auto textMiddle = inkMiddle (image, textStart, textEnd);

        for (bool first : { true, false })
        {
            // Skips the side that has no arrow in this case; its outermost run is a glyph.
            if (first ? ! c.left : ! c.right)
                continue;
            const auto arrow = arrowRun (first);
            EXPECT_NEAR (arrow.getLength(), 8, 2) << c.v << (first ? " left" : " right");
            // The tolerance accepts an arrow from level with the text's middle to two pixels above
            // it.
            EXPECT_NEAR (inkMiddle (image, arrow.getStart(), arrow.getEnd()), textMiddle - 1.0f, 1.0f) << c.v;
            const auto gap = first ? textStart - arrow.getEnd() : arrow.getStart() - textEnd;
            EXPECT_GE (gap, 5) << c.v;
            EXPECT_LE (gap, 12) << c.v;
        }
    }
}

TEST (ValueLabelSnapshots, BlendLabelAndFaderLabelInTheirStates)
{
    vyxtest::FakeUiClock clock;
    juce::Component sheet;
    sheet.setBounds (0, 0, 480, 200);

    std::array<BlendValueLabel, 4> blends;
    const double blendValues[] = { 0.0, 0.3, 0.5, 1.0 };
    for (size_t i = 0; i < blends.size(); ++i)
    {
        styleBlendLabel (blends[i]);
        blends[i].showBlend (blendValues[i]);
        sheet.addAndMakeVisible (blends[i]);
        // Two columns and two rows: indices 0 and 1 at y 10, 2 and 3 at y 50, with odd indices on
        // the right.
        blends[i].setBounds (i % 2 == 0 ? 10 : 250, i < 2 ? 10 : 50, 220, 28);
    }

    // A knob's caption label at rest, while dragged, half faded out and showing a message.
    std::array<juce::Slider, 4> knobs;
    std::array<juce::Label, 4> captions;
    std::vector<std::unique_ptr<ValueLabelFader>> faders;
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        knobs[i].setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knobs[i].setRange (-60.0, 12.0, 0.1);
        knobs[i].setValue (-3.5, juce::dontSendNotification);
        knobs[i].setBounds (0, 0, 40, 40);
        captions[i].setJustificationType (juce::Justification::centred);
        sheet.addAndMakeVisible (captions[i]);
        captions[i].setBounds (10 + (int) i * 115, 110, 110, 28);
        // The text function keeps a reference to the array element, not to the loop variable, so
        // it stays valid after this pass.
        auto& knob = knobs[i];
        faders.push_back (std::make_unique<ValueLabelFader> (knob, captions[i], [&knob] { return juce::String (knob.getValue(), 1) + "dB"; }, "VOL"));
    }
    knobs[1].mouseDown (mouseAt (knobs[1], juce::ModifierKeys::leftButtonModifier));
    knobs[2].mouseDown (mouseAt (knobs[2], juce::ModifierKeys::leftButtonModifier));
    knobs[2].mouseUp (mouseAt (knobs[2], 0));
    // Two ticks are needed: the first ends the hold, the second takes the fade to its middle. The
    // clock itself stands still, so only this fader moves on.
    faders[2]->tick (clock.nowMs() + 2500);
    faders[2]->tick (clock.nowMs() + 2625);
    faders[3]->showMessage ("+0.42 ms");

    const juce::Colour background (0xFF1E1E1E);
    for (float scale : { 1.0f, 2.0f })
    {
        const auto image = vyxtest::renderComponentOver (sheet, background, scale);
        const auto file = snapshotFolder().getChildFile (scale > 1.0f ? "valuelabels@200.png" : "valuelabels@100.png");
        EXPECT_TRUE (vyxtest::writePng (image, file)) << file.getFullPathName();
        // Component bounds are in logical units and the image in pixels, so they are scaled first:
        // the caption at (10, 110) is looked for at (20, 220) in the double-size image.
        EXPECT_TRUE (vyxtest::areaContains (image, (captions[0].getBounds().toFloat() * scale).toNearestInt(), juce::Colours::white, 8));
        EXPECT_TRUE (vyxtest::areaContains (image, (blends[1].getBounds().toFloat() * scale).toNearestInt(), juce::Colours::white, 8));
    }

    // Ends the drag left open for the picture, while its fader still exists.
    knobs[1].mouseUp (mouseAt (knobs[1], 0));
    for (auto& c : captions)
        sheet.removeChildComponent (&c);
    for (auto& b : blends)
        sheet.removeChildComponent (&b);
    // Destroys the faders before the knobs and captions they refer to.
    faders.clear();
}
