// The automation gesture shield: which clicks it takes from the editor's controls, the parameter it
// reports to the host afterwards, and how it stays over the editor. The processors are built as if
// loaded by an AAX host (the wrapper type the shield exists for) or by the standalone program.

#include "support/UiTestSupport.h"

#include "UI/editor/AutomationGestureShield.h"
#include "UI/kit/InteractiveSlider.h"
#include "UI/kit/Palette.h"

#include "processor/ParameterOnlyProcessor.h"

// Initialised before main() runs the tests, so the environment is set up ahead of the first one.
// GoogleTest owns the object and deletes it.
static const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new vyxtest::GuiFrameworkEnvironment (true));

namespace
{
    using M = juce::ModifierKeys;
    using vyxAaxAutomation::Editor;

    // The keys alone, without a mouse button, so that each case can add the button or extra key it
    // is about.
    constexpr int gesture = M::ctrlModifier | M::altModifier;

    /** Three automatable parameters and one the host may not automate. */
    class ShieldProcessor : public vyxparams::ParameterOnlyProcessor
    {
    public:
        // The order of these calls fixes the parameter indices, which the constants below repeat
        // by hand. The processor takes ownership of the parameters.
        ShieldProcessor()
        {
            addParameter (new juce::AudioParameterFloat (juce::ParameterID { "inputGain", 1 }, "Input", 0.0f, 1.0f, 0.5f));
            addParameter (new juce::AudioParameterFloat (juce::ParameterID { "gateThreshold", 1 }, "Gate", 0.0f, 1.0f, 0.5f));
            addParameter (new juce::AudioParameterFloat (juce::ParameterID { "outputGain", 1 }, "Output", 0.0f, 1.0f, 0.5f));
            addParameter (new juce::AudioParameterFloat (juce::ParameterID { "uiOnly", 1 }, "UI only",
                                                         juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f,
                                                         juce::AudioParameterFloatAttributes().withAutomatable (false)));
        }

        // With four parameters the last valid index is 3, so 4 is the first one past the end.
        static constexpr int input = 0, gate = 1, output = 2, notAutomatable = 3, outOfRange = 4;
    };

    std::unique_ptr<ShieldProcessor> makeProcessor (juce::AudioProcessor::WrapperType type)
    {
        // The AudioProcessor constructor reads the wrapper type from this setting, so it must be
        // set before the object is made. Resetting it keeps the type from leaking into a processor
        // created later.
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
        auto processor = std::make_unique<ShieldProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return processor;
    }

    /** A pedal LED: the left half edits the gate, the right half reports no parameter. */
    struct SplitControl : juce::Component, vyxAaxAutomation::ParameterHitTest
    {
        // In the 80-pixel-wide control of the test editor the border is at x = 40: a point at 10
        // gives the gate, one at 70 gives -1. The -1 still counts as an answer, so the shield
        // takes a gesture there and reports no parameter.
        int parameterIndexAt (juce::Point<int> p) override { return p.x < getWidth() / 2 ? ShieldProcessor::gate : -1; }
    };

    // An editor with one control for each situation the shield must tell apart. It has eight
    // direct children of its own; groupChild sits inside group and carries no mapping, so its
    // parameter can only come from its parent.
    struct TestEditor : Editor
    {
        explicit TestEditor (juce::AudioProcessor& p) : Editor (p)
        {
            auto map = [] (juce::Component& c, int index) { c.getProperties().set (vyxAaxAutomationParameter, index); };

            // Without a text box a press in the middle lands on the slider itself and not on a
            // label inside it. With a vertical drag style, starting at 0.5 leaves room for an
            // upward drag to show.
            for (auto* knob : { &inputKnob, &disabledKnob, &uiOnlyKnob, &badIndexKnob })
            {
                knob->setSliderStyle (juce::Slider::RotaryVerticalDrag);
                knob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
                knob->setRange (0.0, 1.0);
                knob->setValue (0.5, juce::dontSendNotification);
            }
            map (inputKnob, ShieldProcessor::input);
            map (disabledKnob, ShieldProcessor::output);
            map (uiOnlyKnob, ShieldProcessor::notAutomatable);
            map (badIndexKnob, ShieldProcessor::outOfRange);
            // The field is mapped on purpose: it must keep its clicks because it is a text field,
            // not because a mapping is absent.
            map (textField, ShieldProcessor::input);
            map (group, ShieldProcessor::output);
            // The knob has a valid, automatable parameter, so being disabled is the one thing that
            // keeps the shield away from it.
            disabledKnob.setEnabled (false);

            addAndMakeVisible (inputKnob);
            addAndMakeVisible (disabledKnob);
            addAndMakeVisible (uiOnlyKnob);
            addAndMakeVisible (badIndexKnob);
            addAndMakeVisible (textField);
            addAndMakeVisible (unmapped);
            addAndMakeVisible (split);
            addAndMakeVisible (group);
            group.addAndMakeVisible (groupChild);

            // The layout leaves the bottom right corner free, and the tests use the point (395,
            // 195) there as bare editor background.
            inputKnob.setBounds (10, 10, 60, 60);
            disabledKnob.setBounds (80, 10, 60, 60);
            uiOnlyKnob.setBounds (150, 10, 60, 60);
            badIndexKnob.setBounds (220, 10, 60, 60);
            textField.setBounds (10, 100, 120, 24);
            unmapped.setBounds (150, 100, 60, 60);
            split.setBounds (220, 100, 80, 40);
            group.setBounds (310, 10, 80, 80);
            groupChild.setBounds (10, 10, 40, 40);

            setSize (400, 200);
            // getComponentAt() finds nothing in an invisible component, so this is needed even in
            // the tests that open no window.
            setVisible (true);
        }

        InteractiveSlider inputKnob, disabledKnob, uiOnlyKnob, badIndexKnob;
        juce::TextEditor textField;
        juce::Component unmapped, group, groupChild;
        SplitControl split;
    };

    /** Sets the modifiers the framework reads while it hit-tests, restoring them afterwards. */
    struct HeldModifiers
    {
        // hitTest() is given coordinates only, so code that depends on keys or buttons during it
        // has to read this static. The object must therefore stay alive for the whole query.
        explicit HeldModifiers (int flags) : saved (M::currentModifiers) { M::currentModifiers = M (flags); }
        ~HeldModifiers() { M::currentModifiers = saved; }
        M saved;
    };

    struct ShieldFixture
    {
        ShieldFixture() : processor (makeProcessor (juce::AudioProcessor::wrapperType_AAX)), editor (*processor) {}

        /** The component a press at `p` with `flags` held would go to. */
        juce::Component* targetAt (juce::Point<int> p, int flags)
        {
            const HeldModifiers held (flags);
            // The search goes through the children from front to back. Where the shield declines
            // the point, it carries on to the control underneath, and that control is then the
            // result.
            return editor.getComponentAt (p);
        }

        // Valid only because the fixture's processor is of the AAX type; for the other wrapper
        // types tested here the editor returns a null pointer.
        Editor::GestureShield& shield() { return *editor.getGestureShield(); }

        // Declared before the editor, which keeps a reference to it, so that it is built first and
        // destroyed last.
        std::unique_ptr<ShieldProcessor> processor;
        TestEditor editor;
    };

    /** Records which component each press went to. */
    struct PressLog : juce::MouseListener
    {
        // The listener is registered on the editor for all nested children, so eventComponent
        // names the component that was actually pressed.
        void mouseDown (const juce::MouseEvent& e) override { targets.push_back (e.eventComponent); }
        std::vector<juce::Component*> targets;
    };

    /** Presses, drags upwards and releases through the editor's window, the way the window system's
        events arrive: the modifiers are current before the press is dispatched. */
    void dragThroughWindow (juce::Component& window, juce::Point<int> from, int dy, int flags, int button = M::leftButtonModifier)
    {
        // The clock is static so that it keeps running forward over several drags, and each event
        // moves it on by a millisecond.
        static juce::int64 time = juce::Time::currentTimeMillis();
        time += 2000; // never a double click
        auto* peer = window.getPeer();
        // The window must already be on the desktop, or there is no peer. A failed ASSERT leaves
        // only this helper, and the calling test goes on.
        ASSERT_NE (peer, nullptr);

        const auto send = [&] (juce::Point<int> p, int mods)
        {
            M::currentModifiers = M (mods);
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p.toFloat(), M (mods),
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time++);
        };

        // A hover comes first, so that the pointer is in place before the button goes down. With
        // dy = -40 the drag passes -20 and ends at -40. The button is then released while the keys
        // are still held, and the last event lets go of the keys so that none carry over into the
        // next drag.
        send (from, flags);
        send (from, flags | button);
        send (from.translated (0, dy / 2), flags | button);
        send (from.translated (0, dy), flags | button);
        send (from.translated (0, dy), flags);
        send (from.translated (0, dy), 0);
    }
}

//==================================================================================================
TEST (GestureShield, TakesOnlyTheGestureOverAParameterControl)
{
    ShieldFixture f;
    auto& e = f.editor;
    auto* const shield = &f.shield();
    const auto knob = e.inputKnob.getBounds().getCentre();

    struct Case { const char* what; juce::Point<int> at; int flags; juce::Component* expected; };
    // The shield wants Ctrl, Alt and the left button, and nothing besides: adding Shift or another
    // button, or having no button down, hands the point back to the control. Whether the parameter
    // can be reported plays no part here. A gesture on a non-automatable knob, on index 4 or on
    // the split control's right half is still taken, so that it does not operate the control.
    const Case cases[] = {
        { "plain click on a knob",                knob, M::leftButtonModifier, &e.inputKnob },
        { "Ctrl click",                           knob, M::ctrlModifier | M::leftButtonModifier, &e.inputKnob },
        { "Alt click",                            knob, M::altModifier | M::leftButtonModifier, &e.inputKnob },
        { "gesture",                              knob, gesture | M::leftButtonModifier, shield },
        { "gesture with Shift",                   knob, gesture | M::shiftModifier | M::leftButtonModifier, &e.inputKnob },
        { "gesture with the right button",        knob, gesture | M::rightButtonModifier, &e.inputKnob },
        { "gesture with left and middle buttons", knob, gesture | M::leftButtonModifier | M::middleButtonModifier, &e.inputKnob },
        { "gesture keys while hovering",          knob, gesture, &e.inputKnob },
        { "gesture on a disabled knob",           e.disabledKnob.getBounds().getCentre(), gesture | M::leftButtonModifier, &e.disabledKnob },
        { "gesture on a component without mapping", e.unmapped.getBounds().getCentre(), gesture | M::leftButtonModifier, &e.unmapped },
        { "gesture on the editor's background",   { 395, 195 }, gesture | M::leftButtonModifier, &e },
        { "gesture on a non-automatable knob",    e.uiOnlyKnob.getBounds().getCentre(), gesture | M::leftButtonModifier, shield },
        { "gesture on an index out of range",     e.badIndexKnob.getBounds().getCentre(), gesture | M::leftButtonModifier, shield },
        { "gesture on a child of a mapped group", e.group.getPosition() + e.groupChild.getBounds().getCentre(), gesture | M::leftButtonModifier, shield },
        { "gesture on a custom control's parameter", e.split.getPosition().translated (10, 20), gesture | M::leftButtonModifier, shield },
        { "gesture on a custom control's blank half", e.split.getPosition().translated (70, 20), gesture | M::leftButtonModifier, shield },
    };

    for (const auto& c : cases)
        EXPECT_EQ (f.targetAt (c.at, c.flags), c.expected) << c.what;

    // A text field keeps its clicks even when it carries a mapping; its inner parts do too.
    auto* const field = f.targetAt (e.textField.getBounds().getCentre(), gesture | M::leftButtonModifier);
    // A text editor holds child components of its own, and the hit may be one of those, so
    // comparing with the field alone would be too strict.
    EXPECT_TRUE (field == &e.textField || e.textField.isParentOf (field));
}

TEST (GestureShield, FindsTheAutomatableParameterUnderThePoint)
{
    ShieldFixture f;
    auto& e = f.editor;
    using P = ShieldProcessor;

    struct Case { const char* what; juce::Point<int> at; bool found; int index; };
    // The pair gives two separate answers: whether a mapped, usable control lies under the point,
    // and which parameter the host may be told about. Found with -1 means the click is taken but
    // nothing is reported. The group's child is hit at (340, 40), has no mapping itself and takes
    // index 2 from its parent.
    const Case cases[] = {
        { "mapped knob",                   e.inputKnob.getBounds().getCentre(), true, P::input },
        { "child of a mapped group",       e.group.getPosition() + e.groupChild.getBounds().getCentre(), true, P::output },
        { "custom control",                e.split.getPosition().translated (10, 20), true, P::gate },
        { "custom control without one",    e.split.getPosition().translated (70, 20), true, -1 },
        { "parameter not automatable",     e.uiOnlyKnob.getBounds().getCentre(), true, -1 },
        { "index past the last parameter", e.badIndexKnob.getBounds().getCentre(), true, -1 },
        { "disabled knob",                 e.disabledKnob.getBounds().getCentre(), false, -1 },
        { "text field",                    e.textField.getBounds().getCentre(), false, -1 },
        { "no mapping up to the editor",   e.unmapped.getBounds().getCentre(), false, -1 },
        { "editor background",             { 395, 195 }, false, -1 },
    };

    for (const auto& c : cases)
    {
        // No modifiers are set here, so the lookup has to depend on the point alone.
        const auto [found, index] = vyxAaxAutomation::findParameterIndexAt (f.shield(), c.at);
        EXPECT_EQ (found, c.found) << c.what;
        EXPECT_EQ (index, c.index) << c.what;
    }

    // A disabled parent disables the mapping of everything inside it.
    e.group.setEnabled (false);
    // The child's own enabled flag is unchanged; isEnabled() also takes the parents into account.
    // The same point gave the output parameter in the table above.
    EXPECT_FALSE (vyxAaxAutomation::findParameterIndexAt (f.shield(), e.group.getPosition() + e.groupChild.getBounds().getCentre()).first);
}

TEST (GestureShield, NothingIsTakenWhileAComponentIsModal)
{
    ShieldFixture f;
    const auto knob = f.editor.inputKnob.getBounds().getCentre();

    juce::Component dialog;
    // The dialog neither covers the editor nor belongs to it, so the modal state alone must make
    // the shield step aside.
    dialog.enterModalState (false);
    EXPECT_EQ (f.targetAt (knob, gesture | M::leftButtonModifier), &f.editor.inputKnob);

    dialog.exitModalState (0);
    // The shield has to answer again straight after the modal state ends, with no turn of the
    // message loop in between.
    EXPECT_EQ (f.targetAt (knob, gesture | M::leftButtonModifier), &f.shield());
}

TEST (GestureShield, AGestureLeavesTheKnobAloneAndTellsTheHostItsParameter)
{
    // This test sends events through a real window. The others query the components directly and
    // need no display.
    if (! vyxtest::GuiFrameworkEnvironment::hasDisplay())
        GTEST_SKIP() << "no X server for a window";

    ShieldFixture f;
    auto& e = f.editor;
    // Creates the peer that dragThroughWindow() sends its events to.
    e.addToDesktop (0);
    e.setVisible (true);
    PressLog log;
    // With true the log also hears presses on nested children, the shield among them.
    e.addMouseListener (&log, true);
    const auto knob = e.inputKnob.getBounds().getCentre();

    // The gesture: the knob neither sees the press nor moves; the host learns the input gain.
    dragThroughWindow (e, knob, -40, gesture);
    EXPECT_EQ (e.inputKnob.getValue(), 0.5);
    // Checked with ASSERT because the next line reads the first entry.
    ASSERT_EQ (log.targets.size(), 1u);
    EXPECT_EQ (log.targets[0], &f.shield());
    // The host asks for a parameter by component. Just the shield gives an answer, the one from
    // its last gesture, while the knob itself reports -1 in spite of its mapping.
    EXPECT_EQ (e.getControlParameterIndex (f.shield()), ShieldProcessor::input);
    EXPECT_EQ (e.getControlParameterIndex (e.inputKnob), -1);

    // A plain drag moves the knob and leaves the last gesture's answer in place.
    dragThroughWindow (e, knob, -40, 0);
    // The same distance as in the gesture, so this also shows that the drag is long enough to move
    // a knob that receives it.
    EXPECT_GT (e.inputKnob.getValue(), 0.5);
    ASSERT_EQ (log.targets.size(), 2u);
    EXPECT_EQ (log.targets[1], &e.inputKnob);
    EXPECT_EQ (e.getControlParameterIndex (f.shield()), ShieldProcessor::input);

    // Taken over a parameter the host may not automate: the answer becomes -1.
    dragThroughWindow (e, e.uiOnlyKnob.getBounds().getCentre(), -40, gesture);
    EXPECT_EQ (e.uiOnlyKnob.getValue(), 0.5);
    EXPECT_EQ (log.targets.back(), &f.shield());
    // The input gain from the earlier gesture must not linger here, or the host would act on the
    // wrong control.
    EXPECT_EQ (e.getControlParameterIndex (f.shield()), -1);

    // The gesture with Shift reaches the knob.
    const auto before = e.inputKnob.getValue();
    dragThroughWindow (e, knob, -40, gesture | M::shiftModifier);
    EXPECT_EQ (log.targets.back(), &e.inputKnob);
    EXPECT_NE (e.inputKnob.getValue(), before);

    // The log is destroyed before the fixture, so it is taken off the editor while both still
    // exist.
    e.removeMouseListener (&log);
    e.removeFromDesktop();
}

TEST (GestureShield, ARightButtonPressOnTheShieldDoesNotCountAsAGesture)
{
    ShieldFixture f;
    auto& shield = f.shield();
    const auto at = f.editor.inputKnob.getBounds().getCentre().toFloat();

    // Calls mouseDown() directly, past the hit test that would normally filter the press. The keys
    // the framework reports and those the event carries are set separately, so that they can
    // disagree. The position needs no conversion because the shield covers the editor from its
    // origin.
    const auto press = [&] (int held, int eventMods)
    {
        const HeldModifiers keys (held);
        const auto now = juce::Time::getCurrentTime();
        shield.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, M (eventMods), 1.0f, 0, 0, 0, 0,
                                            &shield, &shield, now, at, now, 1, false));
        return f.editor.getControlParameterIndex (shield);
    };

    // A valid gesture first stores the input gain, so the -1 that follows shows an answer being
    // cleared and not one that was never set.
    EXPECT_EQ (press (gesture | M::leftButtonModifier, gesture | M::leftButtonModifier), ShieldProcessor::input);
    EXPECT_EQ (press (gesture | M::rightButtonModifier, gesture | M::rightButtonModifier), -1);
    // The held modifiers form a perfect gesture here, while the event also has the right button.
    // Expecting -1 means the event's own modifiers must count.
    EXPECT_EQ (press (gesture | M::leftButtonModifier, gesture | M::leftButtonModifier | M::rightButtonModifier), -1);
    EXPECT_EQ (press (gesture | M::shiftModifier | M::leftButtonModifier, gesture | M::shiftModifier | M::leftButtonModifier), -1);
}

TEST (GestureShield, CoversTheEditorAndStaysOnTop)
{
    ShieldFixture f;
    auto& e = f.editor;
    EXPECT_EQ (f.shield().getBounds(), e.getLocalBounds());
    // The last child in the list is the one in front.
    EXPECT_EQ (e.getChildren().getLast(), &f.shield());
    EXPECT_TRUE (f.shield().isVisible());
    // An opaque shield would stop the editor being painted beneath it, and one that took the
    // keyboard focus would pull it away from the text field.
    EXPECT_FALSE (f.shield().isOpaque());
    EXPECT_FALSE (f.shield().getWantsKeyboardFocus());
    EXPECT_FALSE (f.shield().getMouseClickGrabsKeyboardFocus());
    EXPECT_FALSE (f.shield().isAccessible());

    e.setSize (640, 480);
    EXPECT_EQ (f.shield().getBounds(), juce::Rectangle<int> (0, 0, 640, 480));

    // A dialog or overlay added later lies under the shield.
    juce::Component overlay;
    // Adding a child and calling toFront() both put the overlay last in the list, so the shield
    // has to move itself back each time.
    e.addAndMakeVisible (overlay);
    EXPECT_EQ (e.getChildren().getLast(), &f.shield());
    overlay.toFront (false);
    EXPECT_EQ (e.getChildren().getLast(), &f.shield());
    e.removeChildComponent (&overlay);
    EXPECT_EQ (e.getChildren().getLast(), &f.shield());
}

TEST (GestureShield, OnlyTheAaxWrapperGetsAShield)
{
    for (auto type : { juce::AudioProcessor::wrapperType_Standalone, juce::AudioProcessor::wrapperType_VST3,
                       juce::AudioProcessor::wrapperType_LV2, juce::AudioProcessor::wrapperType_Undefined })
    {
        auto processor = makeProcessor (type);
        TestEditor editor (*processor);
        EXPECT_EQ (editor.getGestureShield(), nullptr) << juce::AudioProcessor::getWrapperTypeDescription (type);
        // These are the editor's eight direct children; a shield would be the ninth.
        EXPECT_EQ (editor.getNumChildComponents(), 8);

        // With the full gesture held, the knob must still be the target, just as it is for a plain
        // click.
        const HeldModifiers held (gesture | M::leftButtonModifier);
        EXPECT_EQ (editor.getComponentAt (editor.inputKnob.getBounds().getCentre()), &editor.inputKnob);
        for (auto* c : editor.getChildren())
            EXPECT_EQ (editor.getControlParameterIndex (*c), -1);
    }
}
