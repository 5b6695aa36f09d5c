#pragma once

#include "UI/dialogs/ModalMessageLabel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vyxStandaloneUi
{
    /** A full-window layer that fades in and out over 250 ms (smoothstep). Its owner hides or
        deletes it once the fade-out has ended, never inside this layer's own callbacks. */
    class AnimatedOverlay : public juce::Component,
                            public juce::Timer
    {
    public:
        static constexpr int fadeMs = 250;

        AnimatedOverlay();
        ~AnimatedOverlay() override;

        /** Starts (or restarts) the fade to full opacity; cancels a fade-out and drops its callback. */
        void fadeIn();
        /** Starts the fade-out and calls `whenHidden` once fully transparent. Ignored, with its
            callback dropped, while a fade-out already runs. */
        void dismiss (std::function<void()> whenHidden);

        bool isDismissing() const noexcept { return dismissing; }

        /** One 16 ms step (public for tests driving a fake clock). */
        void timerCallback() override;

    private:
        bool dismissing = false;
        float fadeFrom = 0.0f, fadeTo = 1.0f;
        juce::uint32 fadeStartMs = 0;
        std::function<void()> onDismissed;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnimatedOverlay)
    };
}

namespace vyxStandaloneStartup
{
    /** The branded dialog's button: rounded, grey fading to pink under the mouse. */
    class StartupButtonLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override;
        juce::Font getTextButtonFont (juce::TextButton&, int) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override;
    };

    /** A dimmed full-window layer with a centred dark card: a title, a scrollable message and "OK".
        "OK", Return or Escape (without modifiers) closes it. */
    class BrandedOkDialog : public vyxStandaloneUi::AnimatedOverlay
    {
    public:
        BrandedOkDialog (const juce::String& title, const juce::String& message, std::function<void()> onDismiss);
        ~BrandedOkDialog() override;

        void paint (juce::Graphics&) override;
        bool keyPressed (const juce::KeyPress&) override;
        void resized() override;

        /** The card for a dialog of the given size whose message measures `textHeight`. */
        static juce::Rectangle<int> cardBounds (int width, int height, int textHeight);

        juce::Rectangle<int> getCardBounds() const;
        const juce::String& getTitle() const noexcept { return title; }
        juce::TextButton& getOkButton() noexcept { return okButton; }
        Vyxalor::ui::ModalMessageLabel& getMessageLabel() noexcept { return messageLabel; }

        /** Closes as "OK" does. */
        void close();

    private:
        int cardWidthFor (int width) const;

        Vyxalor::ui::ModalMessageLabel messageLabel;
        juce::String title, message;
        std::function<void()> onDismiss;
        StartupButtonLookAndFeel buttonLookAndFeel;
        juce::TextButton okButton;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrandedOkDialog)
    };
}
