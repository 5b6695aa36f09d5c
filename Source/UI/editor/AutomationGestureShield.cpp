/*
 * Lets a click made with the automation keys held name the parameter under it. When JUCE looks for
 * the component under the mouse, hitTest claims the point only if findParameterIndexAt finds a
 * control there; mouseDown then repeats the search and stores the index, which
 * getControlParameterIndex returns when asked about the shield. Two flags guard against re-entry:
 * searching keeps the shield out of its own search, and raising stops a reorder from triggering
 * another.
 */
#include "AutomationGestureShield.h"

#include "UI/kit/Palette.h"

namespace vyxAaxAutomation
{
    namespace
    {
        using M = juce::ModifierKeys;

        constexpr int gestureKeys = M::ctrlModifier | M::altModifier;
        constexpr int keysExamined = M::shiftModifier | M::ctrlModifier | M::altModifier;

        bool gestureHeldWithLeftButton (M mods) noexcept
        {
            // Exact equality over the masked bits: an added Shift or second mouse button makes it
            // fail, as does hovering with no button down.
            return (mods.getRawFlags() & (keysExamined | M::allMouseButtonModifiers)) == (gestureKeys | M::leftButtonModifier);
        }

        /** Index `i` when it names an automatable parameter of the processor, else -1. */
        int automatableOrNone (juce::AudioProcessor& processor, int i)
        {
            const auto& parameters = processor.getParameters();
            if (i < 0 || i >= parameters.size() || parameters[i] == nullptr || ! parameters[i]->isAutomatable())
                return -1;

            return i;
        }

        bool isInsideTextEditor (juce::Component* c, const juce::Component& editor)
        {
            // Climbs the parents because the hit may be an inner part of the text field.
            for (; c != nullptr && c != &editor; c = c->getParentComponent())
                if (dynamic_cast<juce::TextEditor*> (c) != nullptr)
                    return true;

            return false;
        }
    }

    //==============================================================================================
    Editor::Editor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p)
    {
        if (p.wrapperType == juce::AudioProcessor::wrapperType_AAX)
            gestureShield = std::make_unique<GestureShield> (*this);
    }

    Editor::~Editor()
    {
        // Before the framework editor goes: the shield still listens to it.
        gestureShield.reset();
    }

    int Editor::getControlParameterIndex (juce::Component& component)
    {
        if (gestureShield != nullptr && &component == gestureShield.get())
            return gestureShield->getCachedParameterIndex();

        return -1;
    }

    //==============================================================================================
    Editor::GestureShield::GestureShield (Editor& editorToCover) : owner (editorToCover)
    {
        setOpaque (false);
        setWantsKeyboardFocus (false);
        setMouseClickGrabsKeyboardFocus (false);
        setAccessible (false);

        // Added before the listener is registered, so this insertion does not call back into the
        // shield.
        owner.addAndMakeVisible (this);
        setBounds (owner.getLocalBounds());
        owner.addComponentListener (this);
    }

    Editor::GestureShield::~GestureShield()
    {
        owner.removeComponentListener (this);
    }

    bool Editor::GestureShield::hitTest (int x, int y)
    {
        // The search asks the editor for its component at a point, which tests this topmost child
        // again; answering false then lets it look beneath.
        if (searching || ! gestureHeldWithLeftButton (M::currentModifiers))
            return false;

        if (juce::Component::getCurrentlyModalComponent() != nullptr)
            return false;

        // A found control with index -1 still takes the click.
        return findParameterIndexAt (*this, { x, y }).first;
    }

    void Editor::GestureShield::mouseDown (const juce::MouseEvent& e)
    {
        // Cleared first so that a rejected click cannot leave the previous gesture's index behind.
        cachedParameterIndex = -1;

        const auto keys = M::currentModifiers.getRawFlags() & (keysExamined | M::rightButtonModifier | M::middleButtonModifier);
        const auto buttons = e.mods.getRawFlags() & M::allMouseButtonModifiers;
        if (keys != gestureKeys || buttons != M::leftButtonModifier)
            return;

        const auto [found, index] = findParameterIndexAt (*this, e.getPosition());
        cachedParameterIndex = found ? index : -1;
    }

    void Editor::GestureShield::componentMovedOrResized (juce::Component&, bool, bool)
    {
        setBounds (owner.getLocalBounds());
    }

    void Editor::GestureShield::componentChildrenChanged (juce::Component&)
    {
        if (raising)
            return;

        // toFront changes the child order, which can notify this listener again.
        const juce::ScopedValueSetter<bool> guard (raising, true);
        toFront (false);
    }

    //==============================================================================================
    std::pair<bool, int> findParameterIndexAt (Editor::GestureShield& shield, juce::Point<int> point)
    {
        const juce::ScopedValueSetter<bool> guard (shield.searching, true);
        auto& editor = shield.owner;

        auto* const hit = editor.getComponentAt (editor.getLocalPoint (&shield, point));
        if (hit == nullptr || isInsideTextEditor (hit, editor))
            return { false, -1 };

        // The nearest mapped component wins, and a custom hit test beats the property on the same
        // component. Either ends the climb even with an unusable index: 500 among 40 parameters
        // gives { true, -1 }.
        for (auto* w = hit; w != nullptr && w != &editor; w = w->getParentComponent())
        {
            if (! w->isEnabled())
                return { false, -1 };

            if (auto* custom = dynamic_cast<ParameterHitTest*> (w))
                return { true, automatableOrNone (editor.processor, custom->parameterIndexAt (w->getLocalPoint (&shield, point))) };

            if (const auto* mapped = w->getProperties().getVarPointer (vyxAaxAutomationParameter))
                return { true, automatableOrNone (editor.processor, static_cast<int> (*mapped)) };
        }

        return { false, -1 };
    }
}
