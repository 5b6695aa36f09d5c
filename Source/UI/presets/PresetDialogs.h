#pragma once

#include "UI/dialogs/DialogButtonLook.h"
#include "UI/dialogs/ModalMessageLabel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Vyxalor::presets
{
    /** A dimming layer over the whole host that swallows clicks and carries one dialog card,
        centred at the card's own size. Added to the host as a child and owned by nobody until its
        close step deletes it; a host that goes first takes its open overlays with it (no callback
        runs then). */
    class ModalOverlay : public juce::Component,
                         private juce::ComponentListener
    {
    public:
        explicit ModalOverlay (std::unique_ptr<juce::Component> dialog);
        ~ModalOverlay() override;

        void parentHierarchyChanged() override;
        void paint (juce::Graphics&) override;
        void resized() override;

        juce::Component* getDialog() const noexcept { return dialog.get(); }
        void setFocusTarget (juce::Component* target) { focusTarget = target; }

    private:
        void componentBeingDeleted (juce::Component&) override;

        std::unique_ptr<juce::Component> dialog;
        juce::Component::SafePointer<juce::Component> focusTarget;
        juce::Component::SafePointer<juce::Component> watchedParent;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalOverlay)
    };

    /** The preset browser's dialog button: rounded, easing to the accent on hover. */
    class DialogButton : public juce::TextButton,
                         public juce::Timer
    {
    public:
        explicit DialogButton (const juce::String& text);

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        void timerCallback() override;

    private:
        Vyxalor::ui::HoverRamp hover;
    };

    /** The card every preset dialog draws: the header (maker and title) and a separator line. */
    class VyxDialogBase : public juce::Component
    {
    public:
        explicit VyxDialogBase (const juce::String& title);

        void paint (juce::Graphics&) override;
        void resized() override;

        const juce::Colour titleColour { 0xFFF2F0E9 };
        const juce::Colour messageColour { 0xFFE6E3DA };
        const juce::Colour separatorColour { 0xFF2E2E2E };
        juce::String title;
        juce::Label brandLabel, titleLabel;

    protected:
        /** Runs `answer` once per dialog; later answers are ignored. The call must be the last
            thing the card does: the answer may delete it. */
        void answerOnce (const std::function<void()>& answer);

    private:
        bool answered = false;
    };

    class VyxOK : public VyxDialogBase
    {
    public:
        VyxOK (const juce::String& title, const juce::String& message, const juce::String& buttonText);

        bool keyPressed (const juce::KeyPress&) override;
        void resized() override;

        std::function<void()> onOk;
        Vyxalor::ui::ModalMessageLabel messageLabel;
        juce::String message, buttonText;
        DialogButton button;
    };

    class VyxConfirm : public VyxDialogBase
    {
    public:
        VyxConfirm (const juce::String& title, const juce::String& message,
                    const juce::String& confirmText, const juce::String& cancelText);

        bool keyPressed (const juce::KeyPress&) override;
        void resized() override;

        std::function<void()> onConfirm, onCancel;
        Vyxalor::ui::ModalMessageLabel messageLabel;
        juce::String message, confirmText, cancelText;
        DialogButton confirmButton, cancelButton;
    };

    class VyxNamePrompt : public VyxDialogBase
    {
    public:
        class FocusTextEditor : public juce::TextEditor
        {
        public:
            void focusGained (FocusChangeType) override;
            void focusLost (FocusChangeType) override;

            std::function<void()> onFocusIn, onFocusOut;
        };

        class EditorBg : public juce::Component
        {
        public:
            void paint (juce::Graphics&) override;
            bool focused = false;
        };

        VyxNamePrompt (const juce::String& title, const juce::String& prompt, const juce::String& initialText,
                       bool singleLine, const juce::String& confirmText);

        void parentHierarchyChanged() override;
        void paintOverChildren (juce::Graphics&) override {}
        void resized() override;

        std::function<void (juce::String)> onSubmit;
        std::function<void()> onCancel;
        const bool singleLine;
        bool initialFocusScheduled = false;
        Vyxalor::ui::ModalMessageLabel promptLabel;
        FocusTextEditor editor;
        EditorBg editorBg;
        DialogButton confirmButton, cancelButton;

    private:
        void submit();
        void cancel();
        void scheduleInitialFocus_();
    };

    /** The preset browser's three dialogs. Each returns at once; the answer comes through the
        callbacks, which run before the dialog goes (it closes itself right after, asynchronously).
        Message thread only. */
    struct VyxDialog
    {
        static void showOK (juce::Component& host, const juce::String& title, const juce::String& message,
                            std::function<void()> onOk, const juce::String& buttonText);

        static void showConfirm (juce::Component& host, const juce::String& title, const juce::String& message,
                                 std::function<void()> onConfirm, std::function<void()> onCancel,
                                 const juce::String& confirmText, const juce::String& cancelText);

        static void showTextInput (juce::Component& host, const juce::String& title, const juce::String& prompt,
                                   const juce::String& initialText, bool singleLine,
                                   std::function<void (juce::String)> onSubmit, std::function<void()> onCancel,
                                   const juce::String& confirmText);

        /** Deletes every dialog open on `host` without running any of its callbacks. */
        static void closeAllOn (juce::Component& host);
    };

    /** Held by a dialog host as a member declared after everything the dialogs' callbacks reach,
        so that the open dialogs go first, unanswered. */
    class ScopedPresetDialogs
    {
    public:
        explicit ScopedPresetDialogs (juce::Component& h) : host (h) {}
        ~ScopedPresetDialogs() { VyxDialog::closeAllOn (host); }

    private:
        juce::Component& host;
        JUCE_DECLARE_NON_COPYABLE (ScopedPresetDialogs)
    };
}
