// The cabs tab: the alignment measurement and the RANDO choice as pure functions, the value texts,
// the blend rule, the EQ power and touch rules, the unmud meter and thumb law, the selectors' step and
// status rules, one ALIGN run end to end, and PNG screenshots of the tab at 100 % and 200 %
// (<build>/snapshots/cab, or $VYX_CAB_SNAPSHOT_DIR).

// CTest: threaded
#include "support/ProcessorTestSupport.h"
#include "support/StandaloneTestSupport.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include "engine/FactoryCabs.h"
#include "UI/cab/CabView.h"
#include "UI/editor/PluginEditor.h"
#include "UI/kit/MasterKnobLook.h"
#include "UI/kit/UiClock.h"

#include <chrono>
#include <cmath>
#include <thread>

// Drives the cab tab without a running application: pure functions are called straight from
// tables, while the view tests build a CabView on a fresh processor and check its fields, its
// child components and the parameters. Time in the view tests comes from a fake clock, so a test
// advances the clock and then calls timerTick_ or an update method itself. Clicks and selector
// changes arrive through the message queue, so they need a short run of the message loop before
// their results are read. Parameters are the shared state: a test sets them, acts on the view,
// then reads values and write counts back.
static const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new vyxtest::GuiFrameworkEnvironment (true));

namespace
{
    using M = juce::ModifierKeys;
    using Kind = Vyxalor::ui::align::AlignmentOutcome::Kind;

    /** A decaying noise burst: one clear correlation peak. */
    std::vector<float> burst (int length, unsigned seed)
    {
        // The fixed seed gives the same burst on each run, so a failing lag can be reproduced. The
        // envelope falls to about 0.37 after 300 samples and to about 0.00005 after 3000, so
        // nearly all the energy sits at the start and cutting the tail hardly matters.
        std::mt19937 generator (seed);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        std::vector<float> x ((size_t) length);
        for (int i = 0; i < length; ++i)
            x[(size_t) i] = noise (generator) * std::exp (-(float) i / 300.0f);
        return x;
    }

    /** x arriving `shift` samples later (earlier when negative), scaled by `gain`. */
    std::vector<float> shifted (const std::vector<float>& x, int shift, float gain)
    {
        // The 256 spare samples hold a late copy without cutting its tail; the largest shift in
        // the table is 97. An early copy loses its first samples instead: a shift of -97 drops the
        // first 97.
        std::vector<float> y (x.size() + 256, 0.0f);
        for (size_t i = 0; i < x.size(); ++i)
        {
            // The index is signed because a negative shift would wrap round in size_t and pass the
            // upper bound test wrongly.
            const long j = (long) i + shift;
            if (j >= 0 && j < (long) y.size())
                y[(size_t) j] = gain * x[i];
        }
        return y;
    }

    /** Counts the writes of each parameter. */
    struct WriteCounter : juce::AudioProcessorParameter::Listener
    {
        // Counting starts here, so construct the counter after the setup writes that must not
        // count, or before those that must. It keeps a reference to the processor and unregisters
        // in its destructor, so the processor has to outlive it.
        explicit WriteCounter (juce::AudioProcessor& p) : processor (p)
        {
            for (auto* parameter : processor.getParameters())
                parameter->addListener (this);
        }
        ~WriteCounter() override
        {
            for (auto* parameter : processor.getParameters())
                parameter->removeListener (this);
        }
        // Counts notifications rather than changes of value: a write that repeats the current
        // value still adds one if the listener is called. That is how the tests catch redundant
        // writes.
        void parameterValueChanged (int index, float) override { ++writes[index]; }
        void parameterGestureChanged (int, bool) override {}
        // The id must name an existing ranged parameter, since the cast result is used directly. A
        // parameter that was not written since construction gives 0, because the map creates its
        // entry on first access.
        int of (VyxQorAmpAudioProcessor& p, const char* id)
        {
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p.apvts.getParameter (id));
            return writes[parameter->getParameterIndex()];
        }
        juce::AudioProcessor& processor;
        std::map<int, int> writes;
    };

    struct CabFixture : ::testing::Test
    {
        // Declared before the processor, so it is in place while the processor is constructed and
        // is destroyed after it.
        vyxtest::ScopedTempHome home;
        std::unique_ptr<VyxQorAmpAudioProcessor> processor = vyxtest::freshProcessor();
        // Time for the view passes only when a test calls advance, which makes fades, timeouts and
        // status texts exact instead of dependent on machine speed.
        vyxtest::FakeUiClock clock;

        // Both flags are set before a view or an editor exists, so whatever is built later sees
        // them as already true.
        CabFixture() { processor->stateRestored = true; processor->factoryPresetsInstalled = true; }

        float plain (const char* id) const { return vyxtest::plainValue (*processor, id); }
        void set (const char* id, float v) { vyxtest::setPlain (*processor, id, v); }
    };

    // Keeps the view in a pointer, so that a test can set parameters before the view reads them
    // and can build a second view after resetting the first. The knob look is declared before the
    // view because the view is constructed with it and must be destroyed first.
    struct ViewFixture : CabFixture
    {
        MasterKnobLookAndFeel knobLook;
        std::unique_ptr<CabView> view;

        void build()
        {
            view = std::make_unique<CabView> (*processor, knobLook);
            // The pixel position and the rectangles checked further down are absolute coordinates
            // for this size; changing it means changing them too.
            view->setBounds (0, 0, 992, 576);
        }

        // The view goes first because it was constructed on the processor. Doing both here also
        // ends them while the fake clock and the temporary home still exist.
        void TearDown() override { view.reset(); processor.reset(); }
    };

    // A press and release at one point, with no drag between. The point lies on the centre line of
    // a 48 pixel wide EQ fader. The handlers are called directly, so no hit test applies and the
    // same point also serves the 64 by 64 knobs, although y = 100 lies below them.
    void press (juce::Slider& slider)
    {
        const juce::Point<float> at (24.0f, 100.0f);
        slider.mouseDown (vyxtest::mouseAt (slider, at, M::leftButtonModifier, false, 1, at));
        slider.mouseUp (vyxtest::mouseAt (slider, at, 0, false, 1, at));
    }
}

//==================================================================================================
TEST (CabAlignment, MeasurementTable)
{
    // A positive shift means cab 2 arrives later, so cab 1 has to be delayed; a negative one
    // delays cab 2. The slot names the cabinet whose delay hit the bound: +97 at 48 kHz needs 97
    // samples on cab 1, gets 96 and reports slot 1. In the other rows the slot stays 2.
    struct Case { const char* name; double fs; int shift; float gain; bool cab1Flip; Kind kind; int slot; int applied; bool flip2; };
    const Case cases[] = {
        { "identical 48k",          48000.0,   0,  1.0f, false, Kind::aligned,      2,   0, false },
        { "cab 2 10 later",         48000.0,  10,  1.0f, false, Kind::aligned,      2,  10, false },
        { "cab 2 10 earlier",       48000.0, -10,  1.0f, false, Kind::aligned,      2, -10, false },
        { "inverted",               48000.0,   0, -1.0f, false, Kind::aligned,      2,   0, true },
        { "inverted, cab 1 flipped",48000.0,   0, -1.0f, true,  Kind::aligned,      2,   0, false },
        { "identical, cab 1 flipped",48000.0,  0,  1.0f, true,  Kind::aligned,      2,   0, true },
        { "+96 is the bound",       48000.0,  96,  1.0f, false, Kind::aligned,      2,  96, false },
        { "+97 clamps on cab 1",    48000.0,  97,  1.0f, false, Kind::limitReached, 1,  96, false },
        { "-97 clamps on cab 2",    48000.0, -97,  1.0f, false, Kind::limitReached, 2, -96, false },
        { "silent",                 48000.0,   0,  0.0f, false, Kind::noIr,         2,   0, false },
        { "identical 44.1k",        44100.0,   0,  1.0f, false, Kind::aligned,      2,   0, false },
        { "+89 at 44.1k",           44100.0,  89,  1.0f, false, Kind::aligned,      2,  89, false },
        { "+90 at 44.1k",           44100.0,  90,  1.0f, false, Kind::limitReached, 1,  89, false },
        { "-7 inverted at 44.1k",   44100.0,  -7, -0.5f, false, Kind::aligned,      2,  -7, true },
    };

    const auto x1 = burst (3000, 7);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The lag is known by construction, so the table checks the measurement against a true
        // value and not against another estimate.
        const auto x2 = shifted (x1, c.shift, c.gain);
        const auto out = Vyxalor::ui::align::measureAlignment (x1.data(), (int) x1.size(), x2.data(), (int) x2.size(), c.fs, c.cab1Flip);
        EXPECT_EQ (out.kind, c.kind);
        // Without a usable response only the kind is checked; the remaining fields carry no tested
        // meaning.
        if (c.kind == Kind::noIr)
            continue;
        EXPECT_EQ (out.slot, c.slot);
        // The measured lag is reported unclamped, while the applied one is held to the bound: for
        // +97 at 48 kHz these are 97 and 96.
        EXPECT_EQ (out.bestLag, c.shift);
        EXPECT_EQ (out.appliedLag, c.applied);
        // The flip combines two facts: whether the responses are of opposite polarity and whether
        // cab 1 is already flipped. One of them alone flips cab 2; both together cancel, as in the
        // row that is inverted with cab 1 flipped.
        EXPECT_EQ (out.cab2PhaseFlip, c.flip2);
        // At most one of the delays is above zero, since delaying both would only add latency. Ten
        // samples at 48 kHz give 10 * 1000 / 48000, about 0.208 ms, on cab 1 and 0 on cab 2.
        EXPECT_FLOAT_EQ (out.cab1DelayMs, c.applied > 0 ? (float) (c.applied * 1000.0 / c.fs) : 0.0f);
        EXPECT_FLOAT_EQ (out.cab2DelayMs, c.applied < 0 ? (float) (-c.applied * 1000.0 / c.fs) : 0.0f);
    }

    // The bound is 2 ms rounded up to whole samples: 0.002 * 48000 is 96, 0.002 * 44100 is 88.2
    // and becomes 89, and 0.002 * 192000 is 384.
    EXPECT_EQ (Vyxalor::ui::align::delayBoundSamples (48000.0), 96);
    EXPECT_EQ (Vyxalor::ui::align::delayBoundSamples (44100.0), 89);
    EXPECT_EQ (Vyxalor::ui::align::delayBoundSamples (192000.0), 384);

    // Only the first 100 ms count: a difference after them changes nothing.
    auto late = x1;
    // At 48 kHz the window ends at sample 4800. The spike at sample 6000 is 125 ms in and far
    // louder than the burst, so it would upset the correlation if it were read.
    late.resize (10000, 0.0f);
    auto other = late;
    other[6000] = 50.0f;
    const auto windowed = Vyxalor::ui::align::measureAlignment (late.data(), (int) late.size(), other.data(), (int) other.size(), 48000.0, false);
    EXPECT_EQ (windowed.bestLag, 0);
}

TEST (CabAlignment, RandomChoiceTable)
{
    // One seeded generator serves the whole test, so a failing round can be repeated. The order of
    // the calls matters, because each pick advances the generator.
    std::mt19937 generator (1234);

    // 26 factory cabinets on 3 and 7: never the current ids, never the same id in both slots.
    for (int round = 0; round < 300; ++round)
    {
        const auto new1 = Vyxalor::ui::align::pickRandomCab (26, 3, -1, generator);
        ASSERT_TRUE (new1.has_value());
        EXPECT_NE (*new1, 3);
        // With both slots on factory cabinets the exclusion is slot 1's new id, not its old one.
        // Slot 2 must therefore be chosen after slot 1, or the two could end up equal.
        const int other = Vyxalor::ui::align::slotTwoExclusion (false, false, new1, 3, {}, {});
        const auto new2 = Vyxalor::ui::align::pickRandomCab (26, 7, other, generator);
        ASSERT_TRUE (new2.has_value());
        EXPECT_NE (*new2, 7);
        EXPECT_NE (*new2, *new1);
    }

    // The pick first leaves out both the current id and the other slot's id, and if nothing
    // remains it leaves out the current id alone. With two cabinets, current 1 and other 2, the
    // first pool is empty and the second holds just 2. No result means that the slot stays as it
    // is.
    struct Case { int count, current, other; std::optional<int> result; };
    const Case cases[] = {
        { 2, 1, -1, 2 },             // the two-cab swap: slot 1 on 1 becomes 2 ...
        { 2, 2, 2, 1 },              // ... and slot 2 on 2, avoiding 2, becomes 1
        { 2, 1, 2, 2 },              // both on 1: slot 2's candidates run out, the fallback gives 2
        { 1, 1, -1, std::nullopt },  // a single cabinet keeps its place
        { 0, 0, -1, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Vyxalor::ui::align::pickRandomCab (c.count, c.current, c.other, generator), c.result) << c.count << " " << c.current;

    // Both user lists: slot 2 avoids the entry named like slot 1's choice, or nothing when absent.
    const juce::StringArray names1 { "a.wav", "b.wav", "c.wav" }, names2 { "x.wav", "c.wav", "b.wav" };
    // Ids count from 1 and the match is by name, not by position: choice 2 in the first list is
    // b.wav, which is entry 3 of the second list.
    EXPECT_EQ (Vyxalor::ui::align::slotTwoExclusion (true, true, 2, 1, names1, names2), 3);
    // A name missing from the second list gives 0 and an exclusion that does not apply gives -1.
    // Neither is a valid id, so both exclude nothing.
    EXPECT_EQ (Vyxalor::ui::align::slotTwoExclusion (true, true, 1, 3, names1, names2), 0);
    // With no new choice the current id of slot 1 counts instead. Here it is 9, beyond the three
    // names, so there is no name to look up.
    EXPECT_EQ (Vyxalor::ui::align::slotTwoExclusion (true, true, std::nullopt, 9, names1, names2), -1);
    EXPECT_EQ (Vyxalor::ui::align::slotTwoExclusion (true, false, 2, 1, names1, names2), -1);
    EXPECT_EQ (Vyxalor::ui::align::slotTwoExclusion (false, true, 2, 1, names1, names2), -1);
}

TEST_F (CabFixture, ValueTexts)
{
    struct Level { float value; const char* text; };
    for (const auto& c : { Level { -3.5f, "-3.5dB" }, Level { 0.0f, "0.0dB" }, Level { -60.0f, "-60.0dB" } })
    {
        set ("cab1Vol", c.value);
        EXPECT_EQ (Vyxalor::ui::cab::levelText (processor->apvts, "cab1Vol"), c.text);
    }
    for (const auto& c : { Level { 0.25f, "0.250ms" }, Level { 0.0f, "0.000ms" }, Level { 2.0f, "2.000ms" } })
    {
        set ("cab2Delay", c.value);
        EXPECT_EQ (Vyxalor::ui::cab::delayText (processor->apvts, "cab2Delay"), c.text);
    }
    // An unknown id gives an empty text instead of failing.
    EXPECT_EQ (Vyxalor::ui::cab::levelText (processor->apvts, "noSuchParameter"), "");

    struct Room { double value; const char* text; };
    // The value is held to 0..1 and rounded to a whole percent: 0.004 is 0.4 % and shows 0, 0.006
    // is 0.6 % and shows 1.
    for (const auto& c : { Room { 0.004, "0%" }, Room { 0.006, "1%" }, Room { 0.37, "37%" }, Room { -1.0, "0%" }, Room { 1.5, "100%" } })
        EXPECT_EQ (Vyxalor::ui::cab::roomText (c.value), c.text) << c.value;

    struct Blend { double value; const char* text; };
    // The two shares must add up to 100. At 0.333 the left share is 66.7 and shows 66, and the
    // right one shows the remaining 34; rounding 33.3 on its own would have given 33. At either
    // end the text shrinks to a single figure.
    for (const auto& c : { Blend { 0.333, "66% | 34%" }, Blend { 0.5, "50% | 50%" }, Blend { 0.0, "100%" }, Blend { 1.0, "100%" } })
        EXPECT_EQ (BlendValueLabel::textForBlend (c.value), c.text) << c.value;
}

//==================================================================================================
TEST_F (ViewFixture, BlendRuleNeverWritesTheBlend)
{
    set ("cabBlend", 0.3f);
    build();

    struct Case { bool on1, on2; double pad; bool enabled; const char* text; bool left, right; };
    const Case cases[] = {
        { true,  true,  0.3, true,  "70% | 30%", true,  true },
        { true,  false, 0.0, false, "100%",      true,  false },
        { false, true,  1.0, false, "100%",      false, true },
        { false, false, 0.5, false, "50% | 50%", true,  true },
    };

    // The cases share one view and run in order, so they also show that the pad leaves its forced
    // position again. With one cabinet on, the pad goes to that cabinet's end and is disabled;
    // with both off it rests in the middle. The stored blend of 0.3 must survive all of this, so
    // that it returns when both cabinets are on.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.on1) + juce::String ((int) c.on2));
        // Created before the switches are set, so a blend write caused by switching a cabinet
        // would be counted as well as one from the update below.
        WriteCounter writes (*processor);
        set ("cab1On", c.on1 ? 1.0f : 0.0f);
        set ("cab2On", c.on2 ? 1.0f : 0.0f);
        view->updateBlendPad_();
        EXPECT_NEAR (view->blendPad.getValue(), c.pad, 1.0e-6);
        EXPECT_EQ (view->blendPad.isEnabled(), c.enabled);
        EXPECT_EQ (view->blendValueLabel.getText(), c.text);
        EXPECT_EQ (view->blendValueLabel.showLeftArrow, c.left);
        EXPECT_EQ (view->blendValueLabel.showRightArrow, c.right);
        EXPECT_NEAR (plain ("cabBlend"), 0.3f, 1.0e-6f);
        EXPECT_EQ (writes.of (*processor, "cabBlend"), 0);
    }
}

TEST_F (ViewFixture, EqPowerClickIsOneInvertedGestureAndLightsTheLed)
{
    // The parameter is a bypass, so 1 means the EQ is off and the power button shows the opposite
    // of the stored value.
    set ("cabEqBypass", 1.0f);
    set ("unmudOn", 0.0f);
    build();
    EXPECT_FALSE (view->eqPowerToggle.getToggleState());

    auto ledPixel = [this]
    {
        const auto image = vyxtest::renderComponent (*view);
        // The toggle covers x 344 to 456 and y 288 to 384, so this point is on its vertical centre
        // line, 34 pixels below its top. Moving the toggle moves the point to sample.
        return image.getPixelAt (400, 322);   // the LED's lens
    };
    const auto dark = ledPixel();

    vyxtest::GestureCounter gestures;
    processor->addListener (&gestures);
    WriteCounter writes (*processor);
    view->eqPowerToggle.triggerClick();
    // triggerClick posts a message instead of acting at once, so nothing has changed until the
    // queue has run.
    vyxtest::drainMessages (1);
    // Removed before the second click, so the gesture counts cover the first click alone and the
    // processor keeps no pointer to a local object.
    processor->removeListener (&gestures);

    EXPECT_EQ (plain ("cabEqBypass"), 0.0f);
    EXPECT_EQ (writes.of (*processor, "cabEqBypass"), 1);
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);
    EXPECT_TRUE (view->eqPowerToggle.getToggleState());
    EXPECT_TRUE (view->eqCard->eqEnabled);

    const auto lit = ledPixel();
    // The margin of 40 asks for a clearly lit lens, so a slight difference in drawing does not
    // pass as light.
    EXPECT_GT (lit.getGreen(), dark.getGreen() + 40) << dark.toString() << " " << lit.toString();

    view->eqPowerToggle.triggerClick();
    vyxtest::drainMessages (1);
    EXPECT_EQ (plain ("cabEqBypass"), 1.0f);
    EXPECT_FALSE (view->eqCard->eqEnabled);
}

TEST_F (ViewFixture, TouchRuleSwitchesOnlyTheTouchedSection)
{
    set ("cabEqBypass", 1.0f);
    set ("unmudOn", 0.0f);
    build();
    auto& card = *view->eqCard;

    {
        // Each block has its own counter and so starts from zero, but the parameter values carry
        // over from one block to the next.
        WriteCounter writes (*processor);
        press (*card.sliders[5]);   // 1 kHz
        EXPECT_EQ (plain ("cabEqBypass"), 0.0f);
        EXPECT_EQ (writes.of (*processor, "cabEqBypass"), 1);
        EXPECT_EQ (writes.of (*processor, "unmudOn"), 0);

        press (*card.sliders[5]);   // already on: nothing more
        EXPECT_EQ (writes.of (*processor, "cabEqBypass"), 1);
    }
    {
        // Bypassed again on purpose: the unmud press has to leave it so, and the reset in the next
        // block needs a bypassed EQ to start from.
        set ("cabEqBypass", 1.0f);
        WriteCounter writes (*processor);
        press (*card.sliders[CabEqCard::unmudIndex]);
        EXPECT_EQ (plain ("unmudOn"), 1.0f);
        EXPECT_EQ (writes.of (*processor, "unmudOn"), 1);
        EXPECT_EQ (writes.of (*processor, "cabEqBypass"), 0);
    }
    {
        // A double-click reset of a bypassed EQ fader also switches the EQ on.
        WriteCounter writes (*processor);
        card.sliders[0]->onResetGesture();
        EXPECT_EQ (plain ("cabEqBypass"), 0.0f);
        EXPECT_EQ (writes.of (*processor, "cabEqBypass"), 1);
    }
}

TEST_F (ViewFixture, DimFadeTakes250MsAndAStallCountsAsAtMost100)
{
    build();
    auto& card = *view->eqCard;
    card.setActiveStates (true, true);
    // The first call has no earlier time to subtract, so it must not move the fade, whatever the
    // clock says.
    card.advanceDimFade (1000);   // starts the clock only
    EXPECT_EQ (card.eqAlpha, 1.0f);

    card.setActiveStates (false, true);
    struct Step { juce::uint32 now; float eq; };
    // A step of 100 ms is 0.4 of the 250 ms fade, which takes the level from 1.0 to 0.6 and then
    // to 0.2. The last step spans 1000 ms and ends at 0, not below it.
    for (const auto& s : { Step { 1100, 0.6f }, Step { 1200, 0.2f }, Step { 2200, 0.0f } })
    {
        card.advanceDimFade (s.now);
        EXPECT_NEAR (card.eqAlpha, s.eq, 1.0e-5f) << s.now;
        EXPECT_NEAR (card.captions[0]->getAlpha(), s.eq, 1.0e-5f);
        // The two sections fade separately: unmud is still active, so its level must stay at 1
        // while the EQ dims.
        EXPECT_EQ (card.unmudAlpha, 1.0f);
    }
}

TEST_F (ViewFixture, UnmudMeterSequenceAndThumbLaw)
{
    build();
    auto& card = *view->eqCard;

    // (reduction, counter) -> shown dB and peak dB after the tick.
    struct Tick { float db; int counter; float shown; float peak; };
    // The bar closes 45 % of its distance to the peak on each tick. From 0 towards 6 that is 2.7,
    // then 2.7 + 0.45 * 9.3 = 6.885 towards 12. On the next tick the peak has dropped to 10.6875
    // and the bar gains 0.45 * 3.8025, reaching 8.596. A NaN counts as no reduction, so the peak
    // falls on to 9.375 and the meter's state stays finite.
    const Tick ticks[] = {
        { 6.0f,  0, 0.0f,    0.0f },      // the counter has not moved since start: stale, target 0
        { 6.0f,  1, 2.7f,    6.0f },      // rises 45 % of the way
        { 30.0f, 2, 6.885f,  12.0f },     // above 12 dB: clamped to the scale's top
        { 0.0f,  3, 8.596125f, 10.6875f },// the peak falls 1.3125 dB, the bar 45 % up towards it
        { std::numeric_limits<float>::quiet_NaN(), 4, 8.946619f, 9.375f },
    };
    for (const auto& t : ticks)
    {
        card.updateUnmudMeter (t.db, t.counter);
        EXPECT_NEAR (card.unmudMeterDb, t.shown, 1.0e-3f) << t.counter;
        EXPECT_NEAR (card.unmudPeakDb, t.peak, 1.0e-4f) << t.counter;
    }

    // Without new audio the target drops to 0 from the sixth tick on and the bar settles at 0.
    for (int i = 0; i < 200; ++i)
        card.updateUnmudMeter (9.0f, 4);
    EXPECT_EQ (card.unmudMeterDb, 0.0f);

    // The full 12 dB scale covers 176 pixels, the same as the thumb travel from 216 to 40. Values
    // outside the scale are held to its ends.
    EXPECT_FLOAT_EQ (CabEqCard::meterBarHeight (12.0f), 176.0f);
    EXPECT_FLOAT_EQ (CabEqCard::meterBarHeight (24.0f), 176.0f);
    EXPECT_FLOAT_EQ (CabEqCard::meterBarHeight (-3.0f), 0.0f);

    // The high-pass is skewed; its ends still sit at the track's ends.
    auto& hpf = *card.sliders[0];
    // Screen y grows downwards, so the minimum sits at 216 and the maximum at 40. The proportion
    // comes from the slider itself, which applies the skew.
    EXPECT_FLOAT_EQ (CabEqCard::thumbCentreY (hpf.valueToProportionOfLength (hpf.getMinimum())), 216.0f);
    EXPECT_FLOAT_EQ (CabEqCard::thumbCentreY (hpf.valueToProportionOfLength (hpf.getMaximum())), 40.0f);

    // The gaps are not uniform: they alternate in pairs of 80 and 72 pixels, so a column centre
    // cannot be found by multiplying one fixed step.
    const int centres[] = { 96, 176, 256, 328, 400, 480, 560, 632, 704, 784, 864 };
    for (int i = 0; i < CabEqCard::numControls; ++i)
    {
        EXPECT_EQ (CabEqCard::columnCentre (i), centres[i]);
        EXPECT_EQ (card.sliders[(size_t) i]->getBounds(), juce::Rectangle<int> (centres[i] - 24, 16, 48, 224));
    }
}

TEST_F (ViewFixture, LayoutIsFixedAndStable)
{
    build();
    // Building the view has already laid it out once. A second pass must give the same rectangles,
    // which fails if a layout step builds on the bounds left by the one before.
    view->resized();
    struct Place { juce::Component* c; juce::Rectangle<int> r; };
    const Place places[] = {
        { view->cab1Selector.get(), { 48, 392, 384, 40 } }, { view->cab2Selector.get(), { 560, 392, 384, 40 } },
        { &view->cab1VolSlider, { 104, 448, 64, 64 } }, { &view->cab2DelaySlider, { 808, 448, 64, 64 } },
        { &view->cab1VolLabel, { 88, 512, 96, 16 } }, { &view->cab2DelayLabel, { 792, 512, 96, 16 } },
        { &view->blendPad, { 394, 458, 204, 34 } }, { &view->roomBar, { 394, 506, 204, 34 } },
        { &view->blendValueLabel, { 400, 486, 192, 24 } }, { &view->roomLabel, { 400, 534, 192, 24 } },
        { &view->eqPowerToggle, { 344, 288, 112, 96 } }, { &view->unmudToggle, { 544, 288, 112, 96 } },
        { view->eqCard.get(), { 16, 16, 960, 272 } },
        { &view->randoButton, { 448, 392, 40, 40 } }, { &view->alignButton, { 504, 392, 40, 40 } },
    };
    for (const auto& p : places)
        EXPECT_EQ (p.c->getBounds(), p.r) << p.c->getName();

    EXPECT_EQ (view->cab1DelaySlider.dragExtent, 2200);
    EXPECT_EQ (view->cab1DelaySlider.shiftDragExtent, 1100);
    EXPECT_EQ (view->cab1VolSlider.dragExtent, 500);
    EXPECT_EQ (view->blendPad.dragExtent, 425);
}

//==================================================================================================
TEST_F (ViewFixture, SelectorStepsWrapAndStatusChevronsCount)
{
    build();
    auto& selector = *view->cab1Selector;
    const int n = getFactoryCabCount();
    ASSERT_GE (n, 2);

    // Ids run from 1 to n, so the wrap goes from n to 1 and back, and 0 is not a cabinet.
    struct Step { int from; int direction; int to; };
    for (const auto& s : { Step { n, 1, 1 }, Step { 1, -1, n }, Step { 1, 1, 2 }, Step { 2, -1, 1 } })
    {
        selector.comboBox.setSelectedId (s.from, juce::sendNotificationSync);
        selector.step_ (s.direction);
        // Lets queued selector notifications arrive before the parameter is compared with the box.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        EXPECT_EQ (selector.comboBox.getSelectedId(), s.to);
        EXPECT_EQ (juce::roundToInt (plain ("cab1Index")), s.to);
    }

    // User mode with an empty bank: the steps only flash.
    selector.sourceMode = 1;
    selector.userIndex = 1;
    selector.step_ (1);
    EXPECT_EQ (selector.userIndex, 1);

    // A bank of three: ">" from the last gives 1, "<" from 1 gives the last.
    std::vector<AmpCore::UserIRBank::IR> irs;
    for (auto* name : { "one", "two\tand\u00a0half ", "three" })
    {
        irs.push_back (vyxtest::fakeIr ("/tmp/ir.wav"));
        irs.back().name = juce::String (juce::CharPointer_UTF8 (name));
    }
    // The bank takes the list over by move, so the local list is not to be read after this.
    processor->userIrBank1.set (std::move (irs));
    selector.selectUserIr (3);
    selector.step_ (1);
    EXPECT_EQ (selector.userIndex, 1);
    selector.step_ (-1);
    EXPECT_EQ (selector.userIndex, 3);
    selector.selectUserIr (2);
    // The tab, the no-break space and the trailing space in the stored name are cleaned for
    // display, so the text stays on one line with single spaces.
    EXPECT_EQ (selector.comboBox.getText(), "User: two and half");
    // An index below 1 is raised to the first entry, and the processor is told the corrected
    // index. An index past the end behaves differently: 9 in a bank of three shows the general
    // text instead of a name.
    selector.selectUserIr (0);
    EXPECT_EQ (selector.userIndex, 1);
    EXPECT_EQ (processor->cab1UserIrIndex(), 1);
    selector.selectUserIr (9);
    EXPECT_EQ (selector.comboBox.getText(), "User cabs");

    selector.userIndex = 3;
    // Three rows come before the cabinets, so entry 3 is row 5, and the menu opens one row above
    // it to show some context. With the first entry current it starts at row 0, so the commands
    // are visible.
    EXPECT_EQ (selector.menuInitialRow_(), 4);
    selector.setSourceMode_ (0);
    EXPECT_EQ (selector.sourceMode, 0);
    EXPECT_EQ (selector.comboBox.getSelectedId(), 1);
    EXPECT_EQ (selector.menuInitialRow_(), 0);

    using Look = CabSelector::CabSelectorLookAndFeel;
    // The text gains a chevron every 400 ms and gives way to the plain text at 1200 ms. The values
    // on both sides of each step fix the boundaries: 399 still shows one chevron, 400 shows two.
    struct Chevron { juce::uint32 ms; const char* text; };
    for (const auto& c : { Chevron { 0, "NO IR >" }, Chevron { 399, "NO IR >" }, Chevron { 400, "NO IR > >" },
                           Chevron { 799, "NO IR > >" }, Chevron { 800, "NO IR > > >" }, Chevron { 1199, "NO IR > > >" },
                           Chevron { 1200, "plain" } })
        EXPECT_EQ (Look::statusDisplayText ("NO IR", c.ms, "plain"), c.text) << c.ms;
    EXPECT_EQ (Look::pressedFill(), juce::Colour (0xFF545454));

    EXPECT_EQ (collapseWhitespace (juce::String (juce::CharPointer_UTF8 ("  a\t\n b\u202f\u2007c "))), "a b c");
}

TEST_F (ViewFixture, PresetLoadPutsTheSelectorsOnTheirCabinets)
{
    build();
    auto& selector = *view->cab2Selector;
    auto* index = processor->apvts.getParameter ("cab2Index");
    // Taken from the parameter itself, so the test still holds if the default cabinet changes.
    const int defaultId = juce::roundToInt (index->convertFrom0to1 (index->getDefaultValue()));

    // User IRs the preset asks for are not loaded: the parameter's default factory cabinet.
    view->syncSelectorAfterPreset_ (2, true, 3);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (selector.sourceMode, 0);
    EXPECT_EQ (selector.comboBox.getSelectedId(), defaultId);

    std::vector<AmpCore::UserIRBank::IR> irs;
    irs.push_back (vyxtest::fakeIr ("/tmp/a.wav"));
    irs.push_back (vyxtest::fakeIr ("/tmp/b.wav"));
    processor->userIrBank2.set (std::move (irs));
    // Index 5 is past the end of a bank of two, so the last entry is taken, and the processor must
    // receive that corrected index too.
    view->syncSelectorAfterPreset_ (2, true, 5);
    EXPECT_EQ (selector.sourceMode, 1);
    EXPECT_EQ (selector.userIndex, 2);
    EXPECT_EQ (processor->cab2UserIrIndex(), 2);

    view->syncSelectorAfterPreset_ (2, false, 2);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (selector.sourceMode, 0);
    EXPECT_EQ (juce::roundToInt (plain ("cab2Index")), 2);
    // An index below 1 means that the slot plays no user response. Without this reset the factory
    // choice would show while the user one stayed selected in the processor.
    EXPECT_LT (processor->cab2UserIrIndex(), 1);
}

TEST_F (ViewFixture, LoadedUserImpulseResponsesTakeTheSlotAndReloadGoesBack)
{
    build();
    auto& selector = *view->cab2Selector;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("cabirs", "", false);
    ASSERT_TRUE (folder.createDirectory());
    for (auto* name : { "alpha.wav", "beta.wav" })
    {
        juce::AudioBuffer<float> impulse (1, 256);
        impulse.clear();
        impulse.setSample (0, 3, 0.8f);
        impulse.setSample (0, 9, -0.3f);
        std::unique_ptr<juce::OutputStream> stream (folder.getChildFile (name).createOutputStream().release());
        ASSERT_NE (stream, nullptr);
        // The writer takes over the stream only when it is created successfully. Ownership is
        // therefore released after the null check, so the stream is deleted once in either case.
        // The writer is destroyed at the end of each pass, which completes the WAV file before it
        // is loaded.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 48000.0, 1, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (impulse, 0, impulse.getNumSamples()));
    }

    selector.loadChosenFiles_ ({ folder.getChildFile ("beta.wav") });   // a file stands for its folder
    // Loading finishes later than the call, so the test waits for the user mode and for the end of
    // loading together; either alone could be seen too early.
    ASSERT_TRUE (vyxtest::runMessageLoopUntil ([&selector] { return selector.sourceMode == 1 && ! selector.loading; }));
    // One file was chosen, yet both files of its folder are in the list.
    EXPECT_EQ (processor->getUserIrNames (2).size(), 2);
    EXPECT_EQ (processor->cab2UserIrIndex(), selector.userIndex);
    EXPECT_TRUE (selector.comboBox.getText().startsWith ("User: ")) << selector.comboBox.getText();
    // Item 1 goes back to the factory cabinets and is enabled because user responses are active;
    // with factory cabinets showing it is disabled.
    EXPECT_TRUE (selector.menuItems_()[1].enabled);

    selector.menuItems_()[1].action();   // "Reload Factory IRs"
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (selector.sourceMode, 0);
    EXPECT_LT (processor->cab2UserIrIndex(), 1);
    EXPECT_EQ (juce::roundToInt (plain ("cab2Index")), 1);
    folder.deleteRecursively();
}

TEST_F (ViewFixture, CancelledLoadThenCancelledChooserIsNotLoading)
{
    build();
    auto& selector = *view->cab2Selector;
    // Set by hand to stand for a load in progress, so the outcome does not depend on the speed of
    // a real one. The empty list must not switch the flag on again, or the selector would show a
    // load that nothing ends.
    selector.loading = true;
    selector.cancelLoading_();
    selector.loadChosenFiles_ ({});   // the chooser was cancelled
    EXPECT_FALSE (selector.loading);
}

//==================================================================================================
TEST_F (ViewFixture, AlignRunWritesThreeGesturesAndTheTooltip)
{
    // The same cabinet in both slots makes the expected lag 0 with equal polarity. Since cab 1 is
    // flipped and cab 2 is not, cab 2 has to be flipped to match. The 1 ms already on cab 1 must
    // be replaced by the result, not added to it.
    set ("cab1Index", 4.0f);
    set ("cab2Index", 4.0f);
    set ("cab1PhaseFlip", 1.0f);
    set ("cab2PhaseFlip", 0.0f);
    set ("cab1Delay", 1.0f);
    build();

    WriteCounter writes (*processor);
    view->alignButton.triggerClick();
    vyxtest::drainMessages (1);
    ASSERT_TRUE (view->alignment.pending);

    // The deadline uses real time because the measurement needs real work to finish, while the
    // fake clock moves 16 ms per tick. Without it a run that yields no result would loop forever.
    const auto deadline = juce::Time::getMillisecondCounter() + vyxtest::defaultPollTimeoutMs;
    while (plain ("cab2PhaseFlip") < 0.5f && juce::Time::getMillisecondCounter() < deadline)
    {
        clock.advance (16);
        view->timerTick_ (Vyxalor::ui::uiNowMs(), true);
        std::this_thread::yield();
    }

    EXPECT_FALSE (view->alignment.pending);
    EXPECT_EQ (plain ("cab1Delay"), 0.0f);
    EXPECT_EQ (plain ("cab2Delay"), 0.0f);
    EXPECT_EQ (plain ("cab2PhaseFlip"), 1.0f);   // identical cabinets: the same polarity as cab 1
    EXPECT_EQ (writes.of (*processor, "cab1Delay"), 1);
    EXPECT_EQ (writes.of (*processor, "cab2PhaseFlip"), 1);
    // The tooltip and the fader message report a result of zero too, so the user can tell that the
    // run has finished.
    EXPECT_EQ (view->alignButton.getTooltip(), "Cab 1: 0.000 ms; Cab 2: 0.000 ms.");
    EXPECT_EQ (view->cab2DelayFader->getMessageText(), "+0.000 ms");
}

TEST_F (ViewFixture, RunsAbandonedByTimeOrACabinetChangeReportNothing)
{
    build();
    const auto tooltip = view->alignButton.getTooltip();

    view->armAlignment_ (0);
    // Moves past the time limit in one jump, so the following tick sees an expired run and drops
    // it without touching the tooltip.
    clock.advance (1500);
    view->timerTick_ (Vyxalor::ui::uiNowMs(), true);
    EXPECT_FALSE (view->alignment.pending);

    view->armAlignment_ (0);
    set ("cab1Index", 2.0f);
    // The generation is advanced by hand to signal that the cabinet responses have changed. A
    // result measured on the old ones would no longer fit, so the run ends.
    processor->cabIrGeneration.fetch_add (1);
    view->timerTick_ (Vyxalor::ui::uiNowMs(), true);
    EXPECT_FALSE (view->alignment.pending);

    // A loading selector holds the run and shows LOADING.
    view->cab1Selector->loading = true;
    view->armAlignment_ (0);
    EXPECT_EQ (view->cab1Selector->statusText, "LOADING");
    view->timerTick_ (Vyxalor::ui::uiNowMs(), true);
    // While a selector is loading the run is kept, not abandoned, since the response to be
    // measured is still on its way.
    EXPECT_TRUE (view->alignment.pending);
    view->cab1Selector->loading = false;
    EXPECT_EQ (view->alignButton.getTooltip(), tooltip);
}

TEST_F (ViewFixture, UnloadableRestoredResponseShowsNoIrOnlyOnceTheTabIsShown)
{
    build();
    // The value 2 concerns cab 2 alone, which is why cab 1's selector must stay without a status
    // below.
    processor->userIrAttention.store (2);

    view->timerTick_ (Vyxalor::ui::uiNowMs(), false);
    EXPECT_EQ (processor->userIrAttention.load(), 2) << "a hidden tab leaves the word in the processor";
    EXPECT_TRUE (view->cab2Selector->statusText.isEmpty());

    view->timerTick_ (Vyxalor::ui::uiNowMs(), true);
    // Reading the word clears it, so one failure is reported once. Had the hidden tab taken it,
    // the message would have run out before anyone could see it.
    EXPECT_EQ (processor->userIrAttention.load(), 0);
    EXPECT_TRUE (view->cab1Selector->statusText.isEmpty());
    EXPECT_EQ (view->cab2Selector->statusText, "NO IR");

    // Matches the length of the status display, three chevron steps of 400 ms, after which the
    // selector returns to its normal text.
    clock.advance (1200);
    view->timerTick_ (Vyxalor::ui::uiNowMs(), true);
    EXPECT_TRUE (view->cab2Selector->statusText.isEmpty());
}

TEST_F (ViewFixture, ParkedRandoMessageWaitsForTheOtherFaderAndIsDroppedByAChange)
{
    // RANDO gives cab 1 a delay while cab 2's DELAY fader still shows an older message: the new
    // message waits until that one has faded, unless something changed meanwhile.
    enum class Meanwhile { nothing, cabinetChanged, bankReplaced, otherKnobDragged };
    struct Case { const char* name; Meanwhile meanwhile; bool shown; };
    const Case cases[] = { { "nothing", Meanwhile::nothing, true },
                           { "a cabinet changed", Meanwhile::cabinetChanged, false },
                           { "cab 2's bank replaced", Meanwhile::bankReplaced, false },
                           { "cab 2's DELAY dragged", Meanwhile::otherKnobDragged, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        build();
        auto& own = *view->cab1DelayFader;
        auto& other = *view->cab2DelayFader;

        other.showMessage ("+0.250 ms");
        view->armAlignment_ (1);
        // Cleared by hand so that the ticks below do not measure and the delays passed next are
        // the only result in play.
        view->alignment.pending = false;   // the run has measured
        view->showAlignmentDelays (1.0f, 0.0f);
        // The message is parked with its slot while cab 2's fader is busy, and cab 1's fader stays
        // empty until then.
        ASSERT_EQ (view->pendingAlignMessage, "+1.000 ms");
        EXPECT_EQ (view->pendingAlignMessageSlot, 1);
        EXPECT_TRUE (own.getMessageText().isEmpty());

        switch (c.meanwhile)
        {
            case Meanwhile::nothing: break;
            // Stands for a changed cabinet. The parked text belongs to the earlier pair of
            // responses, so showing it later would report a delay for a combination that no longer
            // exists.
            case Meanwhile::cabinetChanged: processor->cabIrGeneration.fetch_add (1); break;
            case Meanwhile::bankReplaced: processor->userIrBank2.set ({}); break;
            case Meanwhile::otherKnobDragged: press (view->cab2DelaySlider); break;
        }

        // Tick as the editor does until cab 2's fader is at rest; cab 1 never shares the screen with it.
        int ticks = 0;
        // Ends when cab 2's fader is at rest and the parked text is gone, whether shown or
        // dropped. The limit of 1000 ticks is 16 s of fake time; reaching it is a failure, checked
        // after the loop.
        for (; ticks < 1000 && (other.isActive() || view->pendingAlignMessage.isNotEmpty()); ++ticks)
        {
            clock.advance (16);
            view->timerTick_ (Vyxalor::ui::uiNowMs(), true);
            if (other.isActive())
                EXPECT_TRUE (own.getMessageText().isEmpty()) << "tick " << ticks;
        }
        ASSERT_LT (ticks, 1000);

        EXPECT_TRUE (view->pendingAlignMessage.isEmpty());
        EXPECT_EQ (own.getMessageText(), c.shown ? "+1.000 ms" : "");
        EXPECT_EQ (own.isActive(), c.shown);
        // The next case builds a new view and so starts with idle faders and nothing parked. The
        // processor is shared, so a changed generation or bank carries over.
        view.reset();
    }
}

TEST_F (ViewFixture, RandoPicksTwoDifferentFactoryCabinets)
{
    if (getFactoryCabCount() < 3)
        GTEST_SKIP() << "needs three factory cabinets";

    set ("cab1Index", 3.0f);
    set ("cab2Index", 7.0f);
    build();
    // The choice is random, so one round could pass by luck. Each round starts from the cabinets
    // chosen by the one before.
    for (int round = 0; round < 20; ++round)
    {
        const int before1 = juce::roundToInt (plain ("cab1Index")), before2 = juce::roundToInt (plain ("cab2Index"));
        view->randoButton.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        const int after1 = juce::roundToInt (plain ("cab1Index")), after2 = juce::roundToInt (plain ("cab2Index"));
        EXPECT_NE (after1, before1);
        EXPECT_NE (after2, before2);
        EXPECT_NE (after1, after2);
        // The button also starts an alignment run, in mode 1 where the tests of a plain run use 0.
        // It stays pending because no tick is called here.
        EXPECT_TRUE (view->alignment.pending);
        EXPECT_EQ (view->alignment.mode, 1);
    }
}

//==================================================================================================
TEST_F (CabFixture, LongestAlignmentTickAt192k)
{
    // Set before the view exists and before the run is armed, so the whole measurement works at
    // 192 kHz, where the lag bound is 384 samples instead of 96.
    processor->setRateAndBufferSizeDetails (192000.0, 512);
    MasterKnobLookAndFeel knobLook;
    CabView view (*processor, knobLook);
    view.setBounds (0, 0, 992, 576);
    set ("cab1Index", 1.0f);
    set ("cab2Index", 2.0f);

    view.armAlignment_ (0);
    const auto before = view.alignButton.getTooltip();
    const auto deadline = juce::Time::getMillisecondCounter() + vyxtest::defaultPollTimeoutMs;
    // The tooltip changes when a run reports its result, so it serves as the finish signal. The
    // real deadline ends the loop otherwise, and the check below then fails.
    while (view.alignButton.getTooltip() == before && juce::Time::getMillisecondCounter() < deadline)
    {
        clock.advance (16);
        view.timerTick_ (Vyxalor::ui::uiNowMs(), true);
        std::this_thread::yield();
    }
    EXPECT_NE (view.alignButton.getTooltip(), before);
    std::cout << "longest alignment step of one editor tick at 192 kHz: " << view.longestAlignmentStepMs << " ms\n";

    // What one tick would take if it measured itself (for comparison only; nothing asserts on time).
    Vyxalor::ui::align::AlignmentInputs inputs;
    inputs.sampleRate = 192000.0;
    inputs.factory1 = 1;
    inputs.factory2 = 2;
    inputs.bank1 = &processor->userIrBank1;
    inputs.bank2 = &processor->userIrBank2;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // Runs the measurement in one call on this thread, with the same two factory cabinets as the
    // stepped run, so the printed times can be compared.
    EXPECT_EQ (Vyxalor::ui::align::loadAndMeasure (inputs).kind != Kind::noIr, true);
    std::cout << "the whole measurement at 192 kHz: " << juce::Time::getMillisecondCounterHiRes() - started << " ms\n";
    RecordProperty ("longestAlignmentStepMs", juce::String (view.longestAlignmentStepMs, 3).toStdString());
}

//==================================================================================================
TEST_F (CabFixture, Screenshots)
{
    const auto folder = vyxtest::snapshotFolder ("cab", "VYX_CAB_SNAPSHOT_DIR");
    auto editor = std::make_unique<VyxQorAmpAudioProcessorEditor> (*processor);
    editor->selectTab (2);

    struct Shot { const char* name; float eqBypass; float unmud; float cab2On; };
    const Shot shots[] = {
        { "eq-on-unmud-on", 0.0f, 1.0f, 1.0f },
        { "eq-on-unmud-off", 0.0f, 0.0f, 1.0f },
        { "both-off", 1.0f, 0.0f, 0.0f },
    };

    set ("cabBlend", 0.3f);
    set ("eq1k", 4.0f);
    set ("eq60", -6.0f);
    for (const auto& s : shots)
    {
        set ("cabEqBypass", s.eqBypass);
        set ("unmudOn", s.unmud);
        set ("cab2On", s.cab2On);
        // Called by hand to bring the new parameter values into the editor without waiting for its
        // timer.
        editor->rtParameterUi.timerCallback();
        processor->unmudReductionDb = s.unmud > 0.5f ? 6.0f : 0.0f;
        // Thirty ticks of 16 ms are 480 ms, longer than the 250 ms dim fade, so the picture shows
        // a settled state. The meter sequence must advance on each tick, or the meter would take
        // the reading as stale and fall to 0.
        for (int i = 0; i < 30; ++i)
        {
            clock.advance (16);
            processor->unmudMeterSequence.fetch_add (1);
            editor->timerCallback();
        }

        for (const float scale : { 1.0f, 2.0f })
        {
            const auto image = vyxtest::renderComponent (*editor, scale);
            // The image must have real pixels for the scale: 992 wide at 100 % and 1984 at 200 %.
            ASSERT_EQ (image.getWidth(), juce::roundToInt (992 * scale));
            const auto file = folder.getChildFile (juce::String (s.name) + "@" + juce::String ((int) (scale * 100)) + ".png");
            EXPECT_TRUE (vyxtest::writePng (image, file)) << file.getFullPathName();
        }
    }

    // The first selector's menu, opened on entry 12: rows 0..2 are the commands and the separator.
    auto& selector = *editor->cabView->cab1Selector;
    selector.comboBox.setSelectedId (12, juce::sendNotificationSync);
    const auto rows = selector.menuItems_();
    // Checked with an assertion because the lines below index into the list; a shorter one has to
    // stop the test here.
    ASSERT_EQ ((int) rows.size(), 3 + getFactoryCabCount());
    EXPECT_EQ (rows[0].label, "Select User IRs");
    EXPECT_EQ (rows[1].label, "Reload Factory IRs");
    EXPECT_FALSE (rows[1].enabled);
    EXPECT_TRUE (rows[2].separator);
    // Entry 12 is the twelfth cabinet after the three leading rows, so its row is 3 + 11 = 14. The
    // menu opens at row 13, one above it.
    EXPECT_TRUE (rows[3 + 11].current);
    EXPECT_EQ (selector.menuInitialRow_(), 13);

    // A call-out lives only in a window on the desktop.
    vyxtest::DesktopHost host (992, 720);
    host.addAndMakeVisible (*editor);
    selector.comboBox.mouseDown (vyxtest::mouseAt (selector.comboBox, { 20.0f, 20.0f }, M::leftButtonModifier));
    ASSERT_TRUE (selector.menuOpen);
    auto* box = Vyxalor::presets::getActiveSharedMenu();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getParentComponent(), editor.get()) << "inside the editor, so the menu takes the editor's scale";
    {
        // At 200 % the menu is drawn twice as large as its size in the editor's units.
        editor->setScaleFactor (2.0f);
        // The screen width doubles while the box's own width stays the same, which shows that the
        // scale comes from the editor as parent and is not applied twice.
        EXPECT_EQ (box->getScreenBounds().getWidth(), 2 * box->getWidth());
        editor->setScaleFactor (1.0f);
    }
    EXPECT_GT (box->getBounds().getCentreX(), selector.getScreenX() - editor->getScreenX());   // pointed right of the box
    // Waits for the menu to fade in fully, so the pictures do not catch it half transparent.
    vyxtest::runMessageLoopUntil ([box] { return box->getAlpha() >= 0.999f; });

    for (const float scale : { 1.0f, 2.0f })
    {
        const auto image = vyxtest::renderComponent (host, scale);
        const auto file = folder.getChildFile ("selector-menu@" + juce::String ((int) (scale * 100)) + ".png");
        EXPECT_TRUE (vyxtest::writePng (image, file)) << file.getFullPathName();
    }

    Vyxalor::presets::dismissActiveSharedMenu();
    // The menu closes through the message loop, and the selector clears its flag when that is
    // done. The box pointer must not be used after the dismissal.
    vyxtest::runMessageLoopUntil ([&selector] { return ! selector.menuOpen; });
    EXPECT_FALSE (selector.menuOpen);

    // The editor is owned by this test and not by the host, so it is taken out of the window
    // before it is destroyed.
    host.removeChildComponent (editor.get());
    editor.reset();
}
