#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <utility>

/** Host automation gestures under AAX. The host asks the editor which parameter a component edits
    (getControlParameterIndex) and claims clicks made with the automation keys held; the editor's
    controls are plain sliders and buttons, so a transparent shield over the whole editor takes those
    clicks when they land on a parameter control and remembers the parameter found there.

    The gesture is Ctrl + Alt + left click: JUCE's Command is Control on Linux, so the two keys the host
    uses elsewhere would collapse into a plain Ctrl click. Shift and the other buttons must be up.

    Under any other wrapper type (the standalone program's included) there is no shield and every answer
    is -1. Message thread only. */
namespace vyxAaxAutomation
{
    /** Implemented beside juce::Component by a custom control that knows which parameter lies under a
        point; ordinary controls carry the int property vyxAaxAutomationParameter instead. */
    class ParameterHitTest
    {
    public:
        virtual ~ParameterHitTest() = default;

        /** `point` is in the implementing component's coordinates; -1 when no parameter lies there. */
        virtual int parameterIndexAt (juce::Point<int> point) = 0;
    };

    /** Base of the plug-in editor: owns the shield when the processor runs under AAX. */
    class Editor : public juce::AudioProcessorEditor
    {
    public:
        explicit Editor (juce::AudioProcessor& processor);
        ~Editor() override;

        /** The index found by the last gesture when asked with the shield, else -1. */
        int getControlParameterIndex (juce::Component& component) override;

        class GestureShield;

        /** Null unless the processor's wrapper type is AAX. */
        GestureShield* getGestureShield() const noexcept { return gestureShield.get(); }

    private:
        std::unique_ptr<GestureShield> gestureShield;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
    };

    /** Laid over the whole editor and kept on top of its other children; takes a click only while the
        gesture is held over a parameter control, so every other click reaches the control beneath. */
    class Editor::GestureShield final : public juce::Component,
                                        private juce::ComponentListener
    {
    public:
        explicit GestureShield (Editor& editorToCover);
        ~GestureShield() override;

        void mouseDown (const juce::MouseEvent&) override;
        // A taken click has no further effect.
        void mouseDrag (const juce::MouseEvent&) override {}
        void mouseUp (const juce::MouseEvent&) override {}
        void mouseDoubleClick (const juce::MouseEvent&) override {}
        bool hitTest (int x, int y) override;

        int getCachedParameterIndex() const noexcept { return cachedParameterIndex; }

    private:
        void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
        void componentChildrenChanged (juce::Component&) override;

        friend std::pair<bool, int> findParameterIndexAt (GestureShield&, juce::Point<int>);

        int cachedParameterIndex = -1;
        Editor& owner;
        bool searching = false;
        bool raising = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GestureShield)
    };

    /** The parameter control under `point` (in the shield's coordinates): found is false where the click
        belongs to the component beneath (nothing there, a text field, a disabled control, no mapping
        below the editor); a found control whose index is out of range or not automatable gives -1. */
    std::pair<bool, int> findParameterIndexAt (Editor::GestureShield& shield, juce::Point<int> point);
}
