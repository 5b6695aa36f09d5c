#pragma once

#include "RescaleSurface.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vyxRescale
{
    /** What the host, or the standalone window, receives as the plug-in's editor: it owns the real
        fixed-size editor inside a Surface and shows it at 75, 100, 150 or 200 percent. Its size
        changes only through the scale menu; neither the host nor the user resizes it freely. */
    class Editor : public juce::AudioProcessorEditor,
                   private juce::Timer
    {
    public:
        /** `name` is the product ("vyxQOR"); the standalone program's settings get "-Standalone". */
        Editor (juce::AudioProcessor& processor, std::unique_ptr<juce::AudioProcessorEditor> editor,
                const juce::String& name, const juce::Font& font);
        ~Editor() override;

        void resized() override;
        void setControlHighlight (ParameterControlHighlightInfo) override;
        int getControlParameterIndex (juce::Component&) override;
        bool supportsHostMIDIControllerPresence (bool hostMIDIControllerIsAvailable) override;

        Surface& getSurface() noexcept { return surface; }
        juce::AudioProcessorEditor& getWrappedEditor() const noexcept { return wrapped; }

        /** Copies the host context into the wrapped editor (every 200 ms). */
        void timerCallback() override;

    private:
        /** Accepts only the outer sizes of the allowed scales: a bounds request takes the nearest. */
        class ScaleConstrainer : public juce::ComponentBoundsConstrainer
        {
        public:
            explicit ScaleConstrainer (const juce::Component& editor) : inner (editor) {}

            void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                              const juce::Rectangle<int>& limits, bool, bool, bool, bool) override;

        private:
            const juce::Component& inner;
        };

        void applyOuterSize_ (int width, int height);

        juce::AudioProcessorEditor& wrapped;
        ScaleConstrainer scaleConstrainer;
        Surface surface;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
    };
}
