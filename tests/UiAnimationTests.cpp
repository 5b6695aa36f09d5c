/*
 * Checks the time-driven parts of the UI kit: hover mixes that step towards a target, text colour
 * fades, the power indicator's on/off blend, and the tab button and tab view that paint with them.
 * Hover and text fade entries live in registries shared by the whole test process, so tests that
 * register components purge them by editor before they end. Hover moves only when a test passes a
 * step to stepHoverRegistry, while the fades compare a start stamp with the UI clock, which the
 * timing tests replace with a fake one. Painted results are read back as single pixels from
 * components rendered to images.
 */
#include "support/UiTestSupport.h"

#include "UI/kit/AnimationRegistries.h"
#include "UI/kit/PowerIndicatorFade.h"
#include "UI/kit/TabControls.h"
#include "UI/kit/UiClock.h"

// Registered during static initialisation so that it is in place before the tests run. GoogleTest
// takes ownership of the object, so it must not be deleted here.
static const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new vyxtest::GuiFrameworkEnvironment (true));

// GTEST_SKIP returns from the enclosing function, so this belongs directly in the test body and
// before the first DesktopHost. Inside a helper it would leave only the helper.
#define REQUIRE_DISPLAY() \
    if (! vyxtest::GuiFrameworkEnvironment::hasDisplay()) GTEST_SKIP() << "no X server (Xvfb) for showing components"

namespace
{
    // Draws nothing: the tests using it look at registry entries and fade levels, not at pixels.
    struct Painted : juce::Component
    {
        void paint (juce::Graphics&) override {}
    };

    // A function that returns a value cannot use ASSERT_TRUE, so a failed lookup is recorded and
    // the test carries on. The starting value of -1 lies outside the 0 to 1 range, so it cannot
    // pass for a real mix.
    float mixOf (const juce::Component& c)
    {
        float mix = -1.0f;
        EXPECT_TRUE (getHoverMix (c, mix));
        return mix;
    }
}

//==================================================================================================
TEST (HoverRegistry, RegistrationIsOncePerComponentAndPurgedWithItsEditor)
{
    // The tree is editor > a > b and other > c. Purging editor must therefore reach a grandchild
    // while leaving c alone.
    juce::Component editor, other;
    Painted a, b, c;
    editor.addAndMakeVisible (a);
    a.addAndMakeVisible (b);
    other.addAndMakeVisible (c);

    registerHoverTarget (a, false);
    // The second registration asks for the opposite flag. The first one wins, so includeChildren
    // stays false and no second entry appears.
    registerHoverTarget (a, true);
    registerHoverTarget (b, true);
    registerHoverTarget (c, false);
    registerHoverTarget (editor, false);

    ASSERT_NE (findHoverEntry (a), nullptr);
    EXPECT_FALSE (findHoverEntry (a)->includeChildren);
    EXPECT_EQ (std::count_if (hoverRegistry().begin(), hoverRegistry().end(),
                              [&] (const HoverEntry& e) { return e.target.get() == &a; }), 1);

    // Fades are started on both sides of the tree to show that one purge call clears both
    // registries.
    startTextFade (b, juce::Colours::red, juce::Colours::blue);
    startTextFade (c, juce::Colours::red, juce::Colours::blue);

    purgeRegistriesUnder (editor);
    EXPECT_EQ (findHoverEntry (editor), nullptr);
    EXPECT_EQ (findHoverEntry (a), nullptr);
    EXPECT_EQ (findHoverEntry (b), nullptr);
    EXPECT_NE (findHoverEntry (c), nullptr);
    EXPECT_FALSE (getTextFadeColour (b, Vyxalor::ui::uiNowMs()).has_value());

    purgeRegistriesUnder (other);
    // Holds only if tests that ran earlier in the same process purged their own entries.
    EXPECT_TRUE (hoverRegistry().empty());
    EXPECT_TRUE (textFadeRegistry().empty());
}

TEST (HoverRegistry, MixFollowsTargetOnlyForTheTickingEditorsComponents)
{
    REQUIRE_DISPLAY();

    vyxtest::DesktopHost editorA (200, 100), editorB (200, 100);
    Painted a, b;
    editorA.addAndMakeVisible (a);
    editorB.addAndMakeVisible (b);
    a.setBounds (0, 0, 50, 50);
    b.setBounds (0, 0, 50, 50);
    registerHoverTarget (a, false);
    registerHoverTarget (b, false);
    // The latch stands in for a mouse over the component, giving both entries a target of 1
    // without real pointer input.
    setHoverLatched (a, true);
    setHoverLatched (b, true);

    // 16 ms ticks: 0.064 per tick, a full swing in about 250 ms; B's editor never ticks.
    const float step = 4.0f * 0.016f;
    int ticks = 0;
    // 1 / 0.064 is 15.625, so the sixteenth tick reaches 1 and is held there. The limit of 100
    // keeps a mix that never arrives from hanging the run.
    while (mixOf (a) < 1.0f && ticks < 100)
    {
        stepHoverRegistry (editorA, step);
        ++ticks;
    }
    EXPECT_EQ (ticks, 16);
    EXPECT_FLOAT_EQ (mixOf (b), 0.0f);

    // Held on by latch or drag hold, disabled (directly or through a parent) or hidden goes to 0.
    struct Case { const char* what; std::function<void()> apply, undo; };
    const Case cases[] = {
        { "disabled", [&] { a.setEnabled (false); }, [&] { a.setEnabled (true); } },
        { "parent disabled", [&] { editorA.setEnabled (false); }, [&] { editorA.setEnabled (true); } },
        { "hidden", [&] { a.setVisible (false); }, [&] { a.setVisible (true); } },
    };
    // The component stays latched throughout, so undoing a case is enough to send the mix back up.
    // Twenty ticks cover 20 * 0.064 = 1.28, more than a full swing either way.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.apply();
        for (int i = 0; i < 20; ++i)
            stepHoverRegistry (editorA, step);
        EXPECT_FLOAT_EQ (mixOf (a), 0.0f);
        c.undo();
        for (int i = 0; i < 20; ++i)
            stepHoverRegistry (editorA, step);
        EXPECT_FLOAT_EQ (mixOf (a), 1.0f);
    }

    // No button is held, so a drag hold left behind by a lost drag-end is cleared on the next tick.
    setHoverLatched (a, false);
    setHoverDragHold (a, true);
    stepHoverRegistry (editorA, step);
    EXPECT_FALSE (findHoverEntry (a)->dragHold);
    EXPECT_NEAR (mixOf (a), 1.0f - step, 1e-6);

    // A stalled timer's step is at most 0.4.
    stepHoverRegistry (editorA, 0.4f);
    // 0.936 - 0.4 = 0.536, so the largest step is applied whole.
    EXPECT_NEAR (mixOf (a), 0.6f - step, 1e-6);

    // A deleted component's entry goes with whichever editor ticks first.
    {
        Painted gone;
        editorB.addAndMakeVisible (gone);
        registerHoverTarget (gone, false);
    }
    // Counted after the block has destroyed the component, so the dead entry is still included. It
    // belonged to editorB, yet a tick of editorA removes it.
    const auto before = hoverRegistry().size();
    stepHoverRegistry (editorA, step);
    EXPECT_EQ (hoverRegistry().size(), before - 1);

    purgeRegistriesUnder (editorA);
    purgeRegistriesUnder (editorB);
}

TEST (TextFadeRegistry, FadeRunsForItsDurationAndRestartsOnTheSameEntry)
{
    vyxtest::FakeUiClock clock;
    juce::Component root;
    Painted button;
    root.addAndMakeVisible (button);

    const auto from = juce::Colour (0xFF6C6E6F), to = juce::Colours::white;
    const auto t0 = clock.nowMs();
    startTextFade (button, from, to);

    struct Case { int atMs; std::optional<juce::Colour> expected; };
    // The end is exclusive: 249 ms still gives a colour, 250 ms gives none.
    const Case cases[] = {
        { 0, from },
        { 125, from.interpolatedWith (to, 0.5f) },
        { 249, from.interpolatedWith (to, 249.0f / 250.0f) },
        { 250, std::nullopt },
        { 1000, std::nullopt },
        { -5, std::nullopt },
    };
    for (const auto& c : cases)
    {
        // For -5 the cast wraps, and the unsigned sum becomes t0 - 5, a query from before the fade
        // began.
        const auto got = getTextFadeColour (button, t0 + (juce::uint32) c.atMs);
        EXPECT_EQ (got.has_value(), c.expected.has_value()) << c.atMs;
        if (got && c.expected)
        {
            EXPECT_EQ (got->getARGB(), c.expected->getARGB()) << c.atMs;
        }
    }

    // A click mid-fade restarts the same entry.
    clock.advance (100);
    startTextFade (button, to, from);
    EXPECT_EQ (textFadeRegistry().size(), 1u);
    EXPECT_EQ (getTextFadeColour (button, clock.nowMs())->getARGB(), to.getARGB());

    // The first fade would have ended 150 ms after the restart. An entry still present at 249 ms
    // shows that the time stamp was renewed along with the colours.
    stepTextFadeRegistry (clock.nowMs() + 249);
    EXPECT_EQ (textFadeRegistry().size(), 1u);
    stepTextFadeRegistry (clock.nowMs() + 250);
    EXPECT_TRUE (textFadeRegistry().empty());

    // A stamp of 0 never yields a colour.
    startTextFade (button, from, to);
    // 10 ms would be well inside a 250 ms fade, so the missing colour comes from the zero stamp
    // and not from expiry.
    textFadeRegistry().front().startMs = 0;
    EXPECT_FALSE (getTextFadeColour (button, 10).has_value());
    purgeRegistriesUnder (root);
}

//==================================================================================================
TEST (PowerIndicatorFade, SettlesAtOnceUntilShownThenFadesLinearlyFromTheLevelOnScreen)
{
    REQUIRE_DISPLAY();
    vyxtest::FakeUiClock clock;

    // Hidden: every target jumps.
    Painted hiddenOwner;
    // The owner is never put in a host window, so it counts as not showing.
    PowerIndicatorFade hidden (&hiddenOwner);
    hidden.setTarget (true);
    EXPECT_FLOAT_EQ (hidden.getLevel(), 1.0f);
    hidden.setTarget (false);
    EXPECT_FLOAT_EQ (hidden.getLevel(), 0.0f);
    EXPECT_FALSE (hidden.isTimerRunning());

    vyxtest::DesktopHost host (100, 100);
    Painted owner;
    host.addAndMakeVisible (owner);
    PowerIndicatorFade fade (&owner);

    fade.setTarget (true);   // the first target shows at once
    EXPECT_FLOAT_EQ (fade.getLevel(), 1.0f);
    EXPECT_FALSE (fade.isTimerRunning());

    fade.setTarget (false);
    EXPECT_TRUE (fade.isTimerRunning());
    clock.advance (125);
    EXPECT_FLOAT_EQ (fade.getLevel(), 0.5f);

    fade.setTarget (false);  // same target: no restart
    EXPECT_FLOAT_EQ (fade.getLevel(), 0.5f);

    fade.setTarget (true);   // reversal from the level on screen
    EXPECT_FLOAT_EQ (fade.getLevel(), 0.5f);
    // A reversal takes the full 250 ms even for half the distance: 0.5 + 0.5 * 125 / 250 = 0.75.
    clock.advance (125);
    EXPECT_FLOAT_EQ (fade.getLevel(), 0.75f);
    // This makes 249 ms since the reversal. The timer must survive that tick and stop at 250, so
    // the last step to the full level is not lost.
    clock.advance (124);
    fade.timerCallback();
    EXPECT_TRUE (fade.isTimerRunning());
    clock.advance (1);
    fade.timerCallback();
    EXPECT_FALSE (fade.isTimerRunning());
    EXPECT_FLOAT_EQ (fade.getLevel(), 1.0f);

    // Hiding the owner mid-fade: the next target jumps, and a running tick stops.
    fade.setTarget (false);
    owner.setVisible (false);
    fade.timerCallback();
    EXPECT_FALSE (fade.isTimerRunning());
    fade.setTarget (true);
    EXPECT_FLOAT_EQ (fade.getLevel(), 1.0f);
}

TEST (PowerIndicatorFade, BlendsBothPicturesPerPixelAtTheShownLevel)
{
    REQUIRE_DISPLAY();
    vyxtest::FakeUiClock clock;
    vyxtest::DesktopHost host (100, 100);

    // Pictures at 1.5 times the drawn size, as the artwork is embedded.
    juce::Image off (juce::Image::ARGB, 60, 30, true), on (juce::Image::ARGB, 60, 30, true);
    off.clear (off.getBounds(), juce::Colour (0xFF204060));
    on.clear (on.getBounds(), juce::Colour (0xFFE0C0A0));

    struct Owner : juce::Component
    {
        void paint (juce::Graphics& g) override { fade.drawBlendedImage (g, { getWidth(), getHeight() }, offImage, onImage); }
        PowerIndicatorFade fade { this };
        juce::Image offImage, onImage;
    } owner;
    owner.offImage = off;
    owner.onImage = on;
    host.addAndMakeVisible (owner);
    owner.setBounds (0, 0, 40, 20);

    owner.fade.setTarget (false);
    EXPECT_TRUE (vyxtest::pixelIs (vyxtest::renderComponent (owner), 20, 10, juce::Colour (0xFF204060)));

    owner.fade.setTarget (true);
    clock.advance (125);
    // a = round (0.5 * 255) = 128: each channel off + (on - off) * 128 / 256.
    const auto half = juce::Colour ((juce::uint8) 0x80, (juce::uint8) 0x80, (juce::uint8) 0x80, (juce::uint8) 0xFF);
    const auto mid = vyxtest::renderComponent (owner);
    EXPECT_TRUE (vyxtest::pixelIs (mid, 20, 10, half, 0));
    EXPECT_TRUE (vyxtest::pixelIs (mid, 1, 1, half, 0));
    EXPECT_TRUE (vyxtest::pixelIs (mid, 38, 18, half, 0));

    // Only the "on" picture: drawn at the level's opacity.
    owner.offImage = {};
    const auto single = vyxtest::renderComponentOver (owner, juce::Colours::black);
    // Half of E0, C0 and A0 over black is 70, 60 and 50, with one step allowed for rounding.
    EXPECT_TRUE (vyxtest::pixelIs (single, 20, 10, juce::Colour (0xFF706050), 1));

    clock.advance (125);
    owner.offImage = off;
    EXPECT_TRUE (vyxtest::pixelIs (vyxtest::renderComponent (owner), 20, 10, juce::Colour (0xFFE0C0A0)));
}

//==================================================================================================
TEST (TabButton, PressSelectsModifiedPressTogglesBypassAndHoverVeils)
{
    REQUIRE_DISPLAY();

    vyxtest::DesktopHost host (200, 100);
    TabButton tab ("amps");
    host.addAndMakeVisible (tab);
    tab.setBounds (0, 0, 100, 40);
    // The identifier is kept in the button's own name field, and the juce::Component name stays
    // empty.
    EXPECT_TRUE (tab.getName().isEmpty());
    EXPECT_EQ (tab.name, "amps");
    EXPECT_NE (findHoverEntry (tab), nullptr);

    juce::String log;
    tab.onClick = [&] { log << "click "; };
    tab.onSecondaryClick = [&] { log << "secondary "; };
    tab.onDoubleClick = [&] { log << "double "; };

    using M = juce::ModifierKeys;
    struct Case { int mods; const char* expected; };
    const Case cases[] = {
        { M::leftButtonModifier, "click " },
        { M::leftButtonModifier | M::ctrlModifier, "secondary " },
        { M::rightButtonModifier, "secondary " },
        { M::leftButtonModifier | M::altModifier, "click " },
        { M::leftButtonModifier | M::shiftModifier, "click " },
    };
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    for (const auto& c : cases)
    {
        log.clear();
        // Events are built by hand and passed straight to the handlers. Each case expects a single
        // word, so a press and its release together must fire just one hook.
        const juce::MouseEvent e (source, { 10.0f, 10.0f }, juce::ModifierKeys (c.mods), 1.0f, 0, 0, 0, 0,
                                  &tab, &tab, juce::Time::getCurrentTime(), { 10.0f, 10.0f }, juce::Time::getCurrentTime(), 1, false);
        tab.mouseDown (e);
        tab.mouseUp (e);
        EXPECT_EQ (log, c.expected) << c.mods;
    }

    log.clear();
    tab.onSecondaryClick = nullptr;   // without the hook a modified press selects
    const juce::MouseEvent ctrl (source, { 10.0f, 10.0f }, juce::ModifierKeys (M::leftButtonModifier | M::ctrlModifier), 1.0f, 0, 0, 0, 0,
                                 &tab, &tab, juce::Time::getCurrentTime(), { 10.0f, 10.0f }, juce::Time::getCurrentTime(), 1, false);
    // No mouseUp is sent, so the logged click shows that selection happens on the press.
    tab.mouseDown (ctrl);
    tab.mouseDoubleClick (ctrl);
    EXPECT_EQ (log, "click double ");

    // The hover veil: white at 0.15 x mix over the picture, none while disabled.
    juce::Image black (juce::Image::ARGB, 150, 60, true);
    black.clear (black.getBounds(), juce::Colours::black);
    tab.offImage = tab.onImage = black;
    findHoverEntry (tab)->mix = 1.0f;
    // 0.15 * 255 = 38.25, which is 0x26 in each channel over black.
    EXPECT_TRUE (vyxtest::pixelIs (vyxtest::renderComponent (tab), 50, 20, juce::Colour (0xFF262626), 1));
    // Values outside 0 to 1 are limited when painting. Unlimited, a mix of 3 would give 0.45
    // opacity, about 0x73.
    findHoverEntry (tab)->mix = 3.0f;
    EXPECT_TRUE (vyxtest::pixelIs (vyxtest::renderComponent (tab), 50, 20, juce::Colour (0xFF262626), 1));
    findHoverEntry (tab)->mix = -1.0f;
    EXPECT_TRUE (vyxtest::pixelIs (vyxtest::renderComponent (tab), 50, 20, juce::Colours::black, 0));
    findHoverEntry (tab)->mix = 1.0f;
    // Only the parent is disabled and the mix stays at 1, so the veil must depend on the inherited
    // enabled state.
    host.setEnabled (false);
    EXPECT_TRUE (vyxtest::pixelIs (vyxtest::renderComponent (tab), 50, 20, juce::Colours::black, 0));
    purgeRegistriesUnder (host);
}

TEST (TabView, PaintsItsBackgroundStretchedOrBlack)
{
    juce::Image red (juce::Image::ARGB, 30, 15, true);
    red.clear (red.getBounds(), juce::Colours::red);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (red, png);

    // The view takes encoded image bytes, and null data with size 0 selects the black background.
    TabView withPicture (png.getData(), (int) png.getDataSize()), without (nullptr, 0);
    withPicture.setBounds (0, 0, 20, 10);
    without.setBounds (0, 0, 20, 10);

    const auto a = vyxtest::renderComponent (withPicture);
    // Red in both opposite corners shows that the 30 by 15 picture was fitted to the whole 20 by
    // 10 view.
    EXPECT_TRUE (vyxtest::pixelIs (a, 0, 0, juce::Colours::red));
    EXPECT_TRUE (vyxtest::pixelIs (a, 19, 9, juce::Colours::red));
    EXPECT_TRUE (vyxtest::pixelIs (vyxtest::renderComponent (without), 10, 5, juce::Colours::black));
}
