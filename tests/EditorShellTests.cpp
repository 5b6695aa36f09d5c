// The editor shell: its children's places, the meters, the stereo buttons, the dirty-bit refresh,
// the shortcuts and tab strip, and its teardown.

// CTest: threaded
#include "support/ProcessorTestSupport.h"
#include "support/StandaloneTestSupport.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

#include "engine/post/OutputStage.h"
#include "UI/amp/AmpView.h"
#include "UI/cab/CabView.h"
#include "UI/pedals/PedalsView.h"
#include "UI/rack/SFXView.h"
#include "UI/tuner/TunerComponent.h"
#include "UI/editor/PluginEditor.h"
#include "UI/kit/AnimationRegistries.h"
#include "UI/presets/PresetBar.h"
#include "UI/presets/PresetController.h"
#include "UI/presets/PresetDialogs.h"
#include "UI/cab/CabSelector.h"
#include "UI/dialogs/OkConfirmDialogs.h"

#include <cmath>
#include <thread>

// The variable exists so that the registration runs during static initialisation, before
// RUN_ALL_TESTS, which is the latest point at which GoogleTest accepts an environment. GoogleTest
// owns the object from here on, so nothing in this file deletes it.
static const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new vyxtest::GuiFrameworkEnvironment (true));

namespace
{
    using Editor = VyxQorAmpAudioProcessorEditor;
    using vyxtest::GestureCounter;

    // Each test gets a fresh processor, but the editor is built by open(), so a test can first put
    // state into the processor that the editor reads while it is constructed, such as uiLastTab or
    // userIrAttention.
    struct EditorFixture : ::testing::Test
    {
        // Declared before the processor, so it is in place when freshProcessor() runs and is taken
        // down after the processor has gone.
        vyxtest::ScopedTempHome home;
        std::unique_ptr<VyxQorAmpAudioProcessor> processor = vyxtest::freshProcessor();
        std::unique_ptr<Editor> editor;

        // A second call would build the new editor while the old one is still alive, so a test
        // that reopens resets the editor first.
        void open() { editor = std::make_unique<Editor> (*processor); }
        // The editor is built on a reference to the processor, so it has to go first. Tests that
        // have already reset the editor pass through here with an empty pointer, which reset()
        // accepts.
        void TearDown() override { editor.reset(); processor.reset(); }

        /** What the poller does at its next 16 ms tick. */
        void pollerTick() { editor->rtParameterUi.timerCallback(); }

        // The raw value is a float even for a switch, so anything above 0.5 counts as on. The id
        // must exist: an unknown one gives a null pointer, which is dereferenced here.
        bool isOn (const char* id) const { return processor->apvts.getRawParameterValue (id)->load() > 0.5f; }
    };

    juce::Colour pixel (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y); }
}

//==================================================================================================
TEST_F (EditorFixture, ChildrenSitAtTheirFixedRectangles)
{
    open();
    // An assertion that stops the test, because every rectangle below holds for this size alone.
    ASSERT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 992, 720));

    // Rectangles are x, y, width, height in the editor's coordinates. The views start at y = 144
    // and fill the rest of the height, 720 - 144 = 576. A label overlaps its knob on purpose of
    // the layout: the knob ends at 34 + 88 = 122 and the label starts at 110.
    const std::pair<juce::Component*, juce::Rectangle<int>> table[] = {
        { &editor->inputKnob, { 72, 34, 88, 88 } },    { &editor->inputLabel, { 72, 110, 88, 24 } },
        { &editor->gateKnob, { 168, 34, 88, 88 } },    { &editor->gateLabel, { 168, 110, 88, 24 } },
        { &editor->outputKnob, { 840, 34, 88, 88 } },  { &editor->outputLabel, { 840, 110, 88, 24 } },
        { editor->presetBar.get(), { 272, 88, 448, 40 } },
        { &editor->monoStereoButton, { 784, 88, 40, 40 } }, { &editor->tuneButton, { 736, 88, 40, 40 } },
        { &editor->pedalsTabButton, { 336, 40, 48, 32 } }, { &editor->ampsTabButton, { 416, 40, 64, 32 } },
        { &editor->cabsTabButton, { 512, 40, 48, 32 } },   { &editor->sfxTabButton, { 592, 40, 64, 32 } },
        { static_cast<juce::Component*> (editor->pedalsView.get()), { 0, 144, 992, 576 } },
        { static_cast<juce::Component*> (editor->sfxView.get()), { 0, 144, 992, 576 } },
    };
    for (const auto& [child, bounds] : table)
    {
        ASSERT_NE (child, nullptr);
        EXPECT_EQ (child->getBounds(), bounds) << child->getName() << " / " << child->getComponentID();
        // Bounds are relative to the parent, so they mean a place in the editor only if the editor
        // is the direct parent.
        EXPECT_EQ (child->getParentComponent(), editor.get());
    }
    // The meters are plain rectangles rather than child components, so they are not in the table.
    // They mirror each other: 48 pixels from the left edge, and 992 - (936 + 8) = 48 from the
    // right.
    EXPECT_EQ (editor->inputMeterArea, juce::Rectangle<int> (48, 40, 8, 88));
    EXPECT_EQ (editor->outputMeterArea, juce::Rectangle<int> (936, 40, 8, 88));

    EXPECT_EQ (editor->tuneButton.getName(), "TUNER");
    EXPECT_TRUE (editor->tuneButton.getButtonText().isEmpty());
    EXPECT_EQ (editor->inputLabel.getText(), "INPUT");
    EXPECT_EQ (editor->gateLabel.getText(), "GATE");
    EXPECT_EQ (editor->outputLabel.getText(), "OUTPUT");

    // Below the top bar the views shrink to nothing; the tuner card may sit at a negative offset.
    editor->setTunerVisible_ (true);
    // At height 100 the editor ends above y = 144, so a view is pinned to the bottom edge with
    // height 0 instead of a negative one. The tuner card keeps its 608 x 400 size and stays
    // centred: (100 - 400) / 2 = -150.
    editor->setSize (607, 100);
    EXPECT_EQ (static_cast<juce::Component*> (editor->ampView.get())->getBounds(), juce::Rectangle<int> (0, 100, 607, 0));
    EXPECT_EQ (static_cast<juce::Component*> (editor->tunerOverlay.get())->getBounds(), juce::Rectangle<int> (0, -150, 608, 400));
}

TEST (EditorMeter, PaintsTrackBarAndAlphaByLevel)
{
    // The area leaves a 2 pixel margin inside the 12 x 92 image. Its last row is 2 + 88 - 1 = 89
    // and x = 6 is its middle column, hence the sample point (6, 89) below.
    const juce::Rectangle<int> area (2, 2, 8, 88);
    const juce::Colour track (0xff2d2d2d);

    struct Case { float level; bool bar; float alpha; };
    // The first two levels lie on either side of half a pixel of bar: 0.004 x 88 = 0.35 pixels
    // draws nothing, 0.006 x 88 = 0.53 draws a bar. Levels outside 0 to 1 behave like the nearest
    // end.
    const Case cases[] = { { 0.004f, false, 0.0f }, { 0.006f, true, 0.18f + 0.82f * 0.006f }, { 1.2f, true, 1.0f }, { -1.0f, false, 0.0f } };

    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::ARGB, 12, 92, true);
        {
            // The inner scope destroys the Graphics object before any pixel is read, so the
            // drawing is finished by then.
            juce::Graphics g (image);
            g.fillAll (juce::Colours::black);
            Vyxalor::ui::meter::drawLevelMeter (g, area, c.level);
        }
        SCOPED_TRACE (c.level);
        const auto bottom = pixel (image, 6, 89);
        if (! c.bar)
        {
            EXPECT_TRUE (vyxtest::pixelIs (image, 6, 89, track, 3));
            EXPECT_EQ (Vyxalor::ui::meter::visibleBarPixels (area, c.level), 0);
            continue;
        }

        EXPECT_GT (Vyxalor::ui::meter::visibleBarPixels (area, c.level), 0);
        // White at the foot of the meter, blended over the track by the bar's alpha (and, for the
        // half-pixel bar, by its coverage of the row).
        const int opaque = juce::roundToInt (0x2d + (255 - 0x2d) * c.alpha);
        // For level 0.006 the alpha is about 0.185, so full coverage would give 45 + 210 x 0.185 =
        // 84. The half-covered row is darker than that, so the test accepts a range: clearly
        // brighter than the track, but no brighter than full coverage.
        EXPECT_GT (bottom.getGreen(), 0x2d + 4);
        EXPECT_LE (bottom.getGreen(), opaque + 3);
        // At full alpha the upper bound above is 258 and cannot fail, so the opaque bar gets a
        // lower bound of its own.
        if (c.alpha >= 1.0f)
        {
            EXPECT_GE (bottom.getGreen(), 250);
        }
    }

    // At full scale the top reads red and the bar is opaque.
    juce::Image full (juce::Image::ARGB, 12, 92, true);
    {
        juce::Graphics g (full);
        Vyxalor::ui::meter::drawLevelMeter (g, area, 1.0f);
    }
    // The colour depends on the height in the meter, so the same full bar is red near the top and
    // plain white at y = 60.
    EXPECT_TRUE (vyxtest::pixelIs (full, 6, 6, juce::Colour (0xffc01c2c), 6));
    EXPECT_TRUE (vyxtest::pixelIs (full, 6, 60, juce::Colours::white, 3));
}

TEST (EditorMeter, BallisticsRiseHoldFallAndStall)
{
    // First tick: dt = 1/60 s and 0 -> 1 moves to 1 - e^(-(1/60)/0.04).
    juce::uint32 last = 0;
    float shown = 0.0f, hold = 0.0f;
    // A last time of 0 means that there was no tick before, so the step is one 60 Hz frame and not
    // the 5000 ms since zero. The call also stores the current time in last, which the steps below
    // build on.
    const float dt = Vyxalor::ui::meter::meterTimeStep (5000, last);
    EXPECT_FLOAT_EQ (dt, 1.0f / 60.0f);
    Vyxalor::ui::meter::stepMeter (shown, hold, 1.0f, dt);
    EXPECT_NEAR (shown, 0.341f, 0.001f);
    // A rising meter refills the hold time, so the 0.1 s wait counts from the last rise.
    EXPECT_FLOAT_EQ (hold, 0.1f);

    // Rise to the top, then the meter stands still for 0.1 s before it falls.
    juce::uint32 now = 5000;
    // 40 ticks of 16 ms are 640 ms, sixteen times the 0.04 s rise constant, which leaves no
    // visible distance to 1.
    for (int i = 0; i < 40; ++i)
        Vyxalor::ui::meter::stepMeter (shown, hold, 1.0f, Vyxalor::ui::meter::meterTimeStep (now += 16, last));
    ASSERT_FLOAT_EQ (shown, 1.0f);

    int stillTicks = 0;
    // The hold of 0.1 s loses 0.016 s per tick. After six ticks 0.004 s is left, so the seventh
    // still stands and the eighth is the first to fall, which ends the loop without being counted.
    while (true)
    {
        Vyxalor::ui::meter::stepMeter (shown, hold, 0.0f, Vyxalor::ui::meter::meterTimeStep (now += 16, last));
        if (shown < 1.0f)
            break;
        ++stillTicks;
    }
    EXPECT_EQ (stillTicks, 7);   // the hold still runs at the start of the 7th tick (96 ms)
    // The fall uses a constant of 0.42 s, about ten times slower than the rise. One 16 ms tick
    // leaves e^(-0.016 / 0.42) = 0.963 of the level.
    EXPECT_NEAR (shown, 1.0f - (1.0f - std::exp (-0.016f / 0.42f)), 1.0e-4f);

    // A 5 s stall counts as 0.25 s; the fall is limited to 5 x dt.
    EXPECT_FLOAT_EQ (Vyxalor::ui::meter::meterTimeStep (now + 5000, last), 0.25f);
    // With the hold already used up, the single step below is pure fall.
    shown = 1.0f;
    hold = 0.0f;
    Vyxalor::ui::meter::stepMeter (shown, hold, 0.0f, 0.25f);
    // The limit of 5 x 0.25 = 1.25 does not bite here, so the exponential alone decides and leaves
    // e^(-0.25 / 0.42) = 0.55.
    EXPECT_NEAR (shown, 1.0f - (1.0f - std::exp (-0.25f / 0.42f)), 1.0e-4f);

    // Non-finite values never reach the screen.
    shown = std::numeric_limits<float>::quiet_NaN();
    Vyxalor::ui::meter::stepMeter (shown, hold, std::numeric_limits<float>::infinity(), 0.016f);
    EXPECT_TRUE (std::isfinite (shown));
}

// The decay tells running audio from a stopped stream by processedSampleCount: a changed count
// passes the levels through, an unchanged one counts as an idle tick. The same reading is passed
// in repeatedly here to act as a stream that has stopped.
TEST (EditorMeter, IdleDecayStartsOnTheSecondIdleTickWithoutAJump)
{
    IdleMeterDecay decay;
    IdleMeterDecay::Reading reading;
    reading.processedSampleCount = 512;
    reading.inputPeak = 0.1f;    // -20 dB, shown at -8 dB
    reading.outputPeak = 0.25f;
    reading.inputGainDb = 12.0f;
    reading.inputLevel = vyxdsp::out::peakToMeterPosition (reading.inputPeak, reading.inputGainDb);
    reading.outputLevel = vyxdsp::out::peakToMeterPosition (reading.outputPeak, 0.0f);

    // The count differs from the decay's starting state, so this tick counts as a new block and
    // takes the level over unchanged.
    decay.tick (reading);
    EXPECT_FLOAT_EQ (decay.inputTarget, reading.inputLevel);

    decay.tick (reading);   // first idle tick: could fall between two blocks
    EXPECT_FLOAT_EQ (decay.inputTarget, reading.inputLevel);
    EXPECT_FLOAT_EQ (decay.inputPeak, 0.1f);

    decay.tick (reading);   // second: decays, with the same input-gain offset
    // The decay works on the linear peak and not on the meter position, so the position is worked
    // out again with the 12 dB input gain and does not jump when the decay begins.
    EXPECT_FLOAT_EQ (decay.inputPeak, 0.1f * Vyxalor::ui::meter::idleDecayPerTick);
    // The meter spans 60 dB, so a drop of x dB moves the position by x / 60.
    EXPECT_NEAR (decay.inputTarget, reading.inputLevel - 20.0f * std::log10 (1.0f / Vyxalor::ui::meter::idleDecayPerTick) / 60.0f, 1.0e-4f);

    int ticks = 0;
    // Multiplying by a factor alone would take very long to reach zero, so this loop also shows
    // that small peaks are set to exactly 0. The limit of 200 ticks keeps a failure from looping
    // for ever.
    while (decay.inputPeak > 0.0f || decay.outputPeak > 0.0f)
    {
        decay.tick (reading);
        ASSERT_LT (++ticks, 200);
    }
    EXPECT_EQ (decay.inputTarget, 0.0f);
    EXPECT_EQ (decay.outputTarget, 0.0f);

    // The next block takes over at once.
    reading.processedSampleCount += 512;
    decay.tick (reading);
    EXPECT_FLOAT_EQ (decay.inputTarget, reading.inputLevel);
    // The idle count starts again from 0, so the next pause gets its one tick of grace too.
    EXPECT_EQ (decay.idleTicks, 0);
}

//==================================================================================================
TEST (EditorStereo, CapabilityTable)
{
    // The mode parameter is passed as a pointer to its raw value, where 1 is stereo and 0 is dual
    // mono.
    std::atomic<float> stereo { 1.0f }, dual { 0.0f };
    struct Case { int in, out; std::atomic<float>* mode; bool monoEnabled, monoOn, delayEnabled, delayOn; };
    // The mono/stereo button needs two inputs and two outputs. The delay switch is looser: of
    // these layouts only one in, one out disables it. A disabled mono button also shows off
    // although the mode says stereo, and a null mode reads as off without disabling either
    // control.
    const Case cases[] = {
        { 1, 1, &stereo, false, false, false, false },
        { 2, 1, &stereo, false, false, true, true },
        { 2, 2, &stereo, true, true, true, true },
        { 2, 2, &dual, true, false, true, false },
        { 0, 0, &stereo, false, false, true, true },
        { 2, 2, nullptr, true, false, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.in) + " in, " + juce::String (c.out) + " out");
        const auto mono = Editor::monoStereoButtonState (c.in, c.out, c.mode);
        const auto delay = Editor::delayStereoSwitchState (c.in, c.out, c.mode);
        EXPECT_EQ (mono.enabled, c.monoEnabled);
        EXPECT_EQ (mono.on, c.monoOn);
        EXPECT_EQ (delay.enabled, c.delayEnabled);
        EXPECT_EQ (delay.on, c.delayOn);
    }
}

TEST_F (EditorFixture, MonoStereoButtonFollowsParameterAndChannelCounts)
{
    open();
    EXPECT_EQ (editor->monoStereoButton.getButtonText(), "M");

    vyxtest::setPlain (*processor, "monoStereoMode", 1.0f);
    // Writing the parameter only marks the button for a refresh; the poller's tick is what
    // repaints its state and letter.
    pollerTick();
    EXPECT_TRUE (editor->monoStereoButton.isEnabled());
    EXPECT_TRUE (editor->monoStereoButton.getToggleState());
    EXPECT_EQ (editor->monoStereoButton.getButtonText(), "S");

    // A one-input device turns it off and "M" at the next editor tick, without touching the parameter.
    processor->setPlayConfigDetails (1, 2, 48000.0, 256);
    editor->timerCallback();
    EXPECT_FALSE (editor->monoStereoButton.isEnabled());
    EXPECT_EQ (editor->monoStereoButton.getButtonText(), "M");
    EXPECT_EQ (vyxtest::plainValue (*processor, "monoStereoMode"), 1.0f);

    // A click writes the choice.
    processor->setPlayConfigDetails (2, 2, 48000.0, 256);
    // The tick enables the button again first, because a disabled button ignores triggerClick().
    editor->timerCallback();
    editor->monoStereoButton.triggerClick();
    // triggerClick() posts the click as a message, so nothing has happened until the message loop
    // has run.
    vyxtest::drainMessages (1);
    EXPECT_EQ (vyxtest::plainValue (*processor, "monoStereoMode"), 0.0f);
    EXPECT_EQ (editor->monoStereoButton.getButtonText(), "M");
}

//==================================================================================================
TEST (EditorDirtyBits, ParameterTable)
{
    struct Case { const char* id; juce::uint32 bits; };
    // One parameter may raise several bits: tabBypassAmp gives 0x2008, which is 0x2000 together
    // with the 0x0008 shared by all four tab bypasses. The rows with 0 cover parameters that need
    // no refresh, an id in the wrong case and an empty id.
    const Case cases[] = {
        { "channelSwitch", 0x0001 }, { "ampCh1PowerAmp6L6", 0x0002 }, { "ampCh2PowerAmp6L6", 0x0002 },
        { "chorusRackPrePost", 0x0004 }, { "tabBypassPedals", 0x0008 }, { "tabBypassAmp", 0x2008 },
        { "tabBypassCab", 0x0008 }, { "tabBypassSfx", 0x0008 }, { "cabEqBypass", 0x0010 }, { "unmudOn", 0x0010 },
        { "delayRackStereoMode", 0x0020 }, { "monoStereoMode", 0x0040 }, { "delayRackSync", 0x0080 },
        { "zovezPedalType", 0x0100 }, { "delayRackTime", 0x0200 }, { "delayRackDivision", 0x0200 },
        { "cab1On", 0x4000 }, { "cab2On", 0x4000 }, { "cabBlend", 0x4000 },
        { "cabBypass", 0 }, { "delayRackOn", 0 }, { "snapPedalOn", 0 }, { "ChannelSwitch", 0 }, { "", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Editor::dirtyBitsFor (c.id), c.bits) << c.id;

    // Every listened parameter exists, and every parameter that raises a bit is listened to.
    auto processor = vyxtest::freshProcessor();
    for (auto* id : Editor::listenedParameterIds)
        EXPECT_NE (processor->apvts.getParameter (id), nullptr) << id;
    for (const auto& c : cases)
        if (c.bits != 0)
        {
            // The ids are compared as strings, since comparing two const char pointers would
            // compare addresses.
            EXPECT_NE (std::find_if (Editor::listenedParameterIds.begin(), Editor::listenedParameterIds.end(),
                                     [&] (const char* id) { return juce::String (id) == c.id; }),
                       Editor::listenedParameterIds.end()) << c.id;
        }
}

TEST_F (EditorFixture, ChangesFromAnotherThreadShowAfterOnePollerTick)
{
    open();
    // Settles the editor first, so that the checks after the thread can be put down to its three
    // writes.
    pollerTick();
    ASSERT_FALSE (editor->ampView->isShowingChannelTwo());
    ASSERT_FLOAT_EQ (editor->cabsTabButton.powerFade.getLevel(), 1.0f);

    // The writes come from another thread, where the listener may raise bits but must not touch
    // components. Joining before the checks keeps the reads below free of a race.
    std::thread automation ([this]
    {
        vyxtest::setPlain (*processor, "channelSwitch", 1.0f);
        vyxtest::setPlain (*processor, "tabBypassCab", 1.0f);
        vyxtest::setPlain (*processor, "monoStereoMode", 1.0f);
    });
    automation.join();

    // Three changes are gathered in one set of bits, with one pending flag that tells the poller
    // there is work.
    EXPECT_NE (editor->uiDirtyBits.load(), 0u);
    EXPECT_TRUE (editor->rtParameterUi.pending.load());

    pollerTick();
    // The tick takes all bits at once, so a single pass shows all three changes.
    EXPECT_EQ (editor->uiDirtyBits.load(), 0u);
    EXPECT_TRUE (editor->ampView->isShowingChannelTwo());
    EXPECT_FLOAT_EQ (editor->cabsTabButton.powerFade.getLevel(), 0.0f);   // not showing: jumps
    EXPECT_EQ (editor->monoStereoButton.getButtonText(), "S");

    // A parameter that raises nothing leaves the poller idle.
    vyxtest::setPlain (*processor, "delayRackOn", 1.0f);
    EXPECT_FALSE (editor->rtParameterUi.pending.load());
}

TEST_F (EditorFixture, TeardownStopsRefreshWhileAnotherThreadAutomates)
{
    open();
    std::atomic<bool> run { true };
    std::thread automation ([this, &run]
    {
        // The value alternates between 0 and 1, so each write is a real change and reaches the
        // listeners.
        for (int i = 0; run.load(); ++i)
            vyxtest::setPlain (*processor, "channelSwitch", (float) (i & 1));
    });

    // Waits until the thread's changes have reached the editor, so that the teardown below really
    // overlaps with automation.
    vyxtest::pollUntil ([this] { return editor->uiDirtyBits.load() != 0; });
    const auto registered = hoverRegistry().size();
    // A check that lets the test go on: returning early here would destroy a thread that has not
    // been joined, which ends the whole program.
    EXPECT_GT (registered, 0u);
    // The editor goes while the thread is still writing, so its listeners must be gone before its
    // members are. The processor stays alive until after the join, because the thread uses it.
    editor.reset();
    run.store (false);
    automation.join();

    // A null target would be an entry of the destroyed editor that was left in the list.
    for (const auto& entry : hoverRegistry())
        EXPECT_NE (entry.target.get(), nullptr);
}

//==================================================================================================
TEST_F (EditorFixture, LastTabIsClampedAndRemembered)
{
    // Pairs of stored and shown tab: 7 is clamped to the last tab, 3, and -1 to the first, 0,
    // while 2 is kept.
    for (const auto& [stored, shown] : { std::pair { 7, 3 }, std::pair { -1, 0 }, std::pair { 2, 2 } })
    {
        // Stored before open(), because the editor picks its tab while it is constructed.
        processor->uiLastTab.store (stored);
        open();
        EXPECT_EQ (editor->getCurrentTab(), shown) << stored;
        const std::array<juce::Component*, 4> views { static_cast<juce::Component*> (editor->pedalsView.get()),
                                                      static_cast<juce::Component*> (editor->ampView.get()),
                                                      static_cast<juce::Component*> (editor->cabView.get()),
                                                      static_cast<juce::Component*> (editor->sfxView.get()) };
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (views[(size_t) i]->isVisible(), i == shown);
            EXPECT_EQ (editor->tabButtons[(size_t) i]->isSelected(), i == shown);
        }
        editor.reset();
    }

    open();
    // In contrast to a stored -1, which opens the first tab, selecting -1 here leaves no button
    // selected, and the remembered index becomes 3.
    editor->selectTab (-1);
    EXPECT_EQ (processor->uiLastTab.load(), 3);
    for (auto* tab : editor->tabButtons)
        EXPECT_FALSE (tab->isSelected());
}

TEST_F (EditorFixture, TabClicksSelectAndToggleBypass)
{
    open();
    // Starts on a tab other than cabs, so that an unwanted change of tab would show.
    editor->selectTab (1);
    auto& cabs = editor->cabsTabButton;
    GestureCounter gestures;
    processor->addListener (&gestures);

    // A right-click (and a Ctrl-click) toggles the section without changing the tab.
    cabs.mouseDown (vyxtest::mouseAt (cabs, { 10, 10 }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE (isOn ("tabBypassCab"));
    EXPECT_EQ (editor->getCurrentTab(), 1);
    cabs.mouseDown (vyxtest::mouseAt (cabs, { 10, 10 }, juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier));
    EXPECT_FALSE (isOn ("tabBypassCab"));
    EXPECT_EQ (editor->getCurrentTab(), 1);
    // Each bypass toggle is one complete host gesture, so on and off again make two begins and two
    // ends.
    EXPECT_EQ (gestures.begun, 2);
    EXPECT_EQ (gestures.ended, 2);

    // A double click: the first press selects, the double click toggles once.
    cabs.mouseDown (vyxtest::mouseAt (cabs, { 10, 10 }, juce::ModifierKeys::leftButtonModifier));
    // The handlers are called directly, so the press and the double click that the system would
    // send are both given by hand. Only the second writes a parameter, which is why the gesture
    // count goes from 2 to 3.
    cabs.mouseDoubleClick (vyxtest::mouseAt (cabs, { 10, 10 }, juce::ModifierKeys::leftButtonModifier, false, 2));
    EXPECT_EQ (editor->getCurrentTab(), 2);
    EXPECT_TRUE (isOn ("tabBypassCab"));
    EXPECT_EQ (gestures.begun, 3);
    // The counter is a local object, so it has to be unregistered before it goes out of scope.
    processor->removeListener (&gestures);
}

TEST_F (EditorFixture, ShortcutTable)
{
    open();
    editor->selectTab (1);
    using K = juce::KeyPress;
    using M = juce::ModifierKeys;

    struct Case { K key; bool consumed; bool tunerAfter; };
    // The rows build on each other: each expects the tuner state left by the one before. Shift is
    // allowed with a letter, while Ctrl and Alt are refused so that such combinations can reach
    // the host.
    const Case cases[] = {
        { K ('t'), true, true },
        { K ('T'), true, false },
        { K ('T', M::shiftModifier, 'T'), true, true },
        { K ('t', M::ctrlModifier, 0), false, true },
        { K ('t', M::altModifier, 0), false, true },
        { K ('b'), false, true },
        { K ('5'), false, true },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (editor->keyPressed (c.key), c.consumed) << c.key.getTextDescription();
        EXPECT_EQ (editor->isTunerVisible(), c.tunerAfter) << c.key.getTextDescription();
    }

    // The order makes each key change the tab, 1 to 0 to 3 to 2 to 1, so a key that did nothing
    // would be caught. It ends on the amp tab, which the checks below rely on.
    for (const auto& [letter, tab] : { std::pair { 'p', 0 }, std::pair { 'S', 3 }, std::pair { 'c', 2 }, std::pair { 'A', 1 } })
    {
        EXPECT_TRUE (editor->keyPressed (K (letter)));
        EXPECT_EQ (editor->getCurrentTab(), tab) << letter;
    }

    EXPECT_TRUE (editor->keyPressed (K ('i')));
    EXPECT_TRUE (editor->ampView->isAdvancedCardOpen());
    EXPECT_TRUE (editor->keyPressed (K ('I')));
    EXPECT_FALSE (editor->ampView->isAdvancedCardOpen());

    // Refused with the flag off, and while a dialog is open.
    processor->uiShortcutsEnabled.store (vyxUiShortcuts::settledBit);
    EXPECT_FALSE (editor->keyPressed (K ('p')));
    processor->uiShortcutsEnabled.store (vyxUiShortcuts::settledBit | vyxUiShortcuts::enabledBit);

    editor->dialogHosts.showOkDialog_ ("Title", "Message", {}, {});
    EXPECT_FALSE (editor->keyPressed (K ('p')));
    EXPECT_EQ (editor->getCurrentTab(), 1);
}

TEST_F (EditorFixture, ShortcutsLeaveAFocusedTextEditorAlone)
{
    if (! vyxtest::GuiFrameworkEnvironment::hasDisplay())
        GTEST_SKIP() << "no X server (Xvfb) for keyboard focus";

    open();
    // Keyboard focus needs a native window, so the editor is put on the desktop by itself.
    editor->addToDesktop (0);
    editor->setVisible (true);
    juce::TextEditor field;
    editor->addAndMakeVisible (field);
    field.setBounds (10, 200, 100, 24);
    field.grabKeyboardFocus();
    // The window system grants focus with a delay. Without it the key check below would prove
    // nothing, so the test stops here if it does not arrive.
    ASSERT_TRUE (vyxtest::pollUntil ([&] { return field.hasKeyboardFocus (true); }));

    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('p')));
    EXPECT_EQ (editor->getCurrentTab(), 1);
    editor->removeChildComponent (&field);
}

TEST_F (EditorFixture, LoaderMessagesOpenInTheEditorsDialogHost)
{
    open();
    // Most of this test works without a display; only the part about keyboard focus at the end
    // depends on it.
    const bool onScreen = vyxtest::GuiFrameworkEnvironment::hasDisplay();
    if (onScreen)
    {
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    // A folder without audio files: the loader answers at once with its message.
    const auto folder = home.getHome().getChildFile ("Empty IRs");
    ASSERT_TRUE (folder.createDirectory());
    // Calls the loader directly with the folder, in place of going through a file chooser.
    editor->cabView->cab1Selector->loadChosenFiles_ ({ folder });

    ASSERT_EQ (editor->dialogHosts.getHosts().size(), 1u);
    auto* host = editor->dialogHosts.getHosts().front().get();
    auto* card = dynamic_cast<VyxJuxOkDialogContent*> (host->getContent());
    ASSERT_NE (card, nullptr);
    EXPECT_EQ (card->title, "User IRs");
    EXPECT_EQ (card->message, "No valid cabs could be loaded from Empty IRs.");
    EXPECT_EQ (card->getWidth(), 480);
    EXPECT_EQ (card->okButton.getButtonText(), "OK");
    for (auto* child : editor->getChildren())
        EXPECT_EQ (dynamic_cast<Vyxalor::presets::ModalOverlay*> (child), nullptr) << "the preset browser's dialog";

    // Snapshots once it has faded in (<build>/snapshots/editor).
    ASSERT_TRUE (vyxtest::runMessageLoopUntil ([&] { return host->getFadeLayer().getAlpha() >= 1.0f; }));
    const auto snapshots = vyxtest::snapshotFolder ("editor", "VYX_EDITOR_SNAPSHOT_DIR");
    for (float scale : { 1.0f, 2.0f })
        EXPECT_TRUE (vyxtest::writePng (vyxtest::renderComponent (*editor, scale),
                                        snapshots.getChildFile ("user-irs-message@" + juce::String ((int) (scale * 100)) + ".png")));

    // The tuner opened over it stays under it.
    editor->setTunerVisible_ (true);
    // The last child is the topmost in JUCE, so the dialog is still drawn over the tuner and gets
    // the mouse first.
    EXPECT_EQ (editor->getChildren().getLast(), host);
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('p')));

    if (! onScreen)
        return;

    // Return answers it, and the keys are the editor's again.
    ASSERT_TRUE (vyxtest::pollUntil ([&] { return host->hasKeyboardFocus (true); }));
    EXPECT_TRUE (host->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (vyxtest::runMessageLoopUntil ([&] { return ! editor->dialogHosts.hasOpenDialogs(); }));
    // The argument false asks for the editor itself to have the focus, not one of its children.
    EXPECT_TRUE (editor->hasKeyboardFocus (false));
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('p')));
    EXPECT_EQ (editor->getCurrentTab(), 0);
}

TEST_F (EditorFixture, NoIrOfARestoredStateStartsOnceTheWindowIsDrawn)
{
    if (! vyxtest::GuiFrameworkEnvironment::hasDisplay())
        GTEST_SKIP() << "no X server (Xvfb) to draw the window";

    // A restored state named a user impulse response for cab 1 that is gone; the cabs tab comes up.
    vyxtest::FakeUiClock clock;
    processor->uiLastTab.store (2);
    processor->userIrAttention.store (1);
    open();
    ASSERT_EQ (editor->getCurrentTab(), 2);
    auto& selector = *editor->cabView->cab1Selector;
    const auto before = vyxtest::renderComponent (selector.comboBox);

    // Two seconds of ticks while the window is still on its way: the word waits.
    for (int i = 0; i < 125; ++i)
    {
        // 125 ticks of 16 ms are 2000 ms, longer than the notice lasts. A notice started too early
        // would have come and gone unseen by now.
        clock.advance (16);
        editor->timerCallback();
    }
    EXPECT_EQ (processor->userIrAttention.load(), 1);
    EXPECT_TRUE (selector.statusText.isEmpty());

    // Drawn on screen: the next tick starts it, and it is drawn for its 1200 ms.
    vyxtest::DesktopHost window (992, 720);
    window.addAndMakeVisible (*editor);
    // Rendering into an image, as done above, does not count as drawn; the flag needs a real paint
    // in the window.
    ASSERT_TRUE (vyxtest::runMessageLoopUntil ([&] { return editor->paintedOnScreen; }));
    clock.advance (16);
    editor->timerCallback();
    EXPECT_EQ (selector.statusText, "NO IR");
    const auto notice = vyxtest::renderComponent (selector.comboBox);
    EXPECT_GT (vyxtest::meanPixelDifference (notice, before, notice.getBounds()), 0);

    // Runs the ticks at 16 to 1184 ms after the start, 74 in all. The one after the loop lands on
    // exactly 1200 ms, and that is the tick that clears the word.
    for (int elapsed = 16; elapsed < 1200; elapsed += 16)
    {
        clock.advance (16);
        editor->timerCallback();
    }
    clock.advance (16);
    editor->timerCallback();
    EXPECT_TRUE (selector.statusText.isEmpty());
    EXPECT_GT (vyxtest::meanPixelDifference (vyxtest::renderComponent (selector.comboBox), notice, notice.getBounds()), 0);
    // The editor belongs to the fixture and outlives this local window, so it is taken out before
    // the window goes.
    window.removeChildComponent (editor.get());
}

TEST_F (EditorFixture, ChannelShortcutIsOneGestureEachWay)
{
    open();
    GestureCounter gestures;
    processor->addListener (&gestures);

    // Values between the ends are judged by the 0.5 threshold: 0.7 counts as on and goes to 0, 0.3
    // counts as off and goes to 1. The result is a full 0 or 1 and not a mirrored 0.3 or 0.7.
    for (const auto& [before, after] : { std::pair { 0.7f, 0.0f }, std::pair { 0.3f, 1.0f } })
    {
        processor->apvts.getParameter ("channelSwitch")->setValueNotifyingHost (before);
        // Counted after the value has been set, so that only what the key press does is measured.
        const int begun = gestures.begun;
        EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('m')));
        EXPECT_EQ (processor->apvts.getRawParameterValue ("channelSwitch")->load(), after);
        EXPECT_EQ (gestures.begun, begun + 1);
        EXPECT_EQ (gestures.ended, gestures.begun);
    }
    processor->removeListener (&gestures);
}

//==================================================================================================
TEST_F (EditorFixture, TeardownWithTwoDialogsRunsNoCloseAction)
{
    const auto hoverEntriesBefore = hoverRegistry().size();
    open();

    bool answered = false;
    editor->dialogHosts.showOkDialog_ ("One", "First", [&] { answered = true; }, {});
    editor->dialogHosts.showConfirmDialog_ ("Two", "Second", [&] { answered = true; }, [&] { answered = true; }, "Yes", "No");
    ASSERT_EQ (editor->dialogHosts.getHosts().size(), 2u);

    editor.reset();
    // Gives any close action that was posted during teardown the time to run, since it would
    // otherwise go unnoticed.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (answered);

    // The temporary component has no children and lives until the call returns.
    purgeRegistriesUnder (*std::make_unique<juce::Component>());
    std::size_t live = 0;
    for (const auto& entry : hoverRegistry())
        live += entry.target != nullptr ? 1u : 0u;
    // An upper bound, as entries that existed before the test may have gone in the meantime.
    EXPECT_LE (live, hoverEntriesBefore);
}

TEST_F (EditorFixture, PresetBarShowsCurrentPresetAndFlashesOnClick)
{
    {
        const juce::ScopedLock lock (processor->presetLock);
        // A path of nothing but spaces counts as no preset, so the controller falls back to the
        // factory default.
        processor->currentPresetPath = "   ";
    }
    vyxtest::FakeUiClock clock;
    open();
    EXPECT_EQ (editor->presetController->currentKey, "Factory/Default");

    processor->presetModified.store (true);
    // Called directly, so the test need not wait for the change message to be delivered.
    editor->changeListenerCallback (processor.get());
    EXPECT_TRUE (editor->presetBar->displayButton.getButtonText().endsWith (" *"));

    editor->mouseDown (vyxtest::mouseAt (*editor->presetBar, { 5, 5 }, juce::ModifierKeys::leftButtonModifier));
    // The start time also serves as the flag: 0 means that no flash is running.
    EXPECT_EQ (editor->barFlashStartMs, clock.nowMs());

    const auto flashAt = [&] (int ms)
    {
        clock.set (editor->barFlashStartMs + (juce::uint32) ms);
        return vyxtest::renderComponent (*editor);
    };
    // The early image has to come first, because painting after the flash has run out resets the
    // start time that flashAt() counts from.
    const auto early = flashAt (10);
    EXPECT_NE (editor->barFlashStartMs, 0u);
    const auto late = flashAt (300);
    EXPECT_EQ (editor->barFlashStartMs, 0u);
    // The point lies just inside the preset bar, which starts at (272, 88), so it shows the flash
    // and not the button text.
    EXPECT_NE (early.getPixelAt (280, 90), late.getPixelAt (280, 90));
}

TEST_F (EditorFixture, ClosingTheEditorWithThePresetListOpen)
{
    if (! vyxtest::GuiFrameworkEnvironment::hasDisplay())
        GTEST_SKIP() << "needs the private display";

    open();
    editor->presetBar->showPopup();
    EXPECT_FALSE (editor->presetBar->isPopupOpen()) << "a hidden editor shows no list";

    vyxtest::DesktopHost window (992, 720);
    window.addAndMakeVisible (*editor);
    editor->presetBar->showPopup();
    // A SafePointer turns null when the box is deleted, which lets the wait below see that moment
    // without touching freed memory.
    juce::Component::SafePointer<juce::CallOutBox> box (editor->presetBar->getPopupBox());
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getParentComponent(), editor.get());
    EXPECT_TRUE (Vyxalor::presets::presetPopupOpen.load());

    editor.reset();
    // The box is removed through the message loop, so it may outlive the editor for a short while.
    // The flag and the modal count are checked once it has gone.
    EXPECT_TRUE (vyxtest::runMessageLoopUntil ([&] { return box == nullptr; }));
    EXPECT_FALSE (Vyxalor::presets::presetPopupOpen.load());
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

//==================================================================================================
TEST_F (EditorFixture, SnapshotOfEveryTab)
{
    vyxtest::FakeUiClock clock;
    open();
    processor->inputMeterLevel.store (0.8f);
    processor->outputMeterLevel.store (0.45f);
    // 30 ticks of 16 ms are 480 ms, twelve times the 0.04 s rise constant, so the meters have
    // settled at their targets.
    for (int i = 0; i < 30; ++i)
    {
        // Without a changing sample count the second tick would count as idle and the levels would
        // start to decay.
        processor->processedSampleCount.fetch_add (256);   // audio keeps arriving
        clock.advance (16);
        editor->timerCallback();
    }
    EXPECT_FLOAT_EQ (editor->inputMeterLevel, 0.8f);

    const auto folder = vyxtest::snapshotFolder ("editor", "VYX_EDITOR_SNAPSHOT_DIR");
    const char* names[] = { "pedals", "amps", "cabs", "sfx" };
    for (int tab = 0; tab < 4; ++tab)
    {
        editor->selectTab (tab);
        for (float scale : { 0.75f, 1.0f, 1.5f, 2.0f })
        {
            const auto image = vyxtest::renderComponent (*editor, scale);
            ASSERT_EQ (image.getWidth(), juce::roundToInt (992 * scale));
            EXPECT_TRUE (vyxtest::writePng (image, folder.getChildFile (juce::String ("editor-") + names[tab] + "-"
                                                                        + juce::String (juce::roundToInt (scale * 100)) + ".png")));
        }
        // The marker over the selected tab.
        const auto image = vyxtest::renderComponent (*editor);
        const auto b = editor->tabButtons[(size_t) tab]->getBounds();
        // The marker sits above the button: for the pedals tab the sample is at x = 336 + 24 = 360
        // and y = 40 - 12 = 28.
        EXPECT_TRUE (vyxtest::pixelIs (image, b.getX() + b.getWidth() / 2, b.getY() - 12, juce::Colours::white, 8)) << names[tab];
    }

    // The meter bars were drawn.
    const auto image = vyxtest::renderComponent (*editor);
    // The point is near the foot of the input meter. At level 0.8 the bar's alpha is 0.18 + 0.82 x
    // 0.8 = 0.836, which over the track gives about 221 instead of 255, hence the wide tolerance
    // of 40.
    EXPECT_TRUE (vyxtest::pixelIs (image, 52, 125, juce::Colours::white, 40));
}
