#pragma once

#include "ShadowedCard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** The card look of every modal dialog (the editor's and the preset browser's). */
CardStyle dialogCardStyle();

/** Base of every dialog content: paints the whole component as the dialog card. */
class VyxJuxDialogCard : public juce::Component
{
public:
    VyxJuxDialogCard();
    void paint (juce::Graphics&) override;
};

/** A dialog content the host can drive from the keyboard. */
class VyxJuxModalContent : public VyxJuxDialogCard
{
public:
    /** Whether a plain Return presses the primary button. */
    virtual bool acceptsReturnKey() const = 0;
    /** Click the primary / cancelling button, asynchronously, through the button's click trigger. */
    virtual void triggerPrimary() = 0;
    virtual void triggerCancel() = 0;
};

namespace Vyxalor::ui
{
    /** A full-size layer over its parent that fades a content in and out over 250 ms and dims
        everything behind it. Of several hosts under one parent only one paints the dimming. */
    class ModalTransitionHost : public juce::Component,
                                public juce::Timer
    {
    public:
        static constexpr int fadeMs = 250;

        ModalTransitionHost();
        ~ModalTransitionHost() override;

        void paint (juce::Graphics&) override;
        void timerCallback() override;

        /** Starts the fade-in; call once, right after the host was added to its parent. */
        void fadeIn();
        /** Starts the fade-out and runs `whenDone` once it has ended. Ignored (and `whenDone`
            dropped unrun) when the host is already closing. */
        void fadeOut (std::function<void()> whenDone);

        bool isClosing() const noexcept { return closing; }
        bool isPaintingBackdrop() const noexcept { return paintsBackdrop; }
        float getBackdropLevel() const noexcept { return backdropLevel; }
        juce::Component& getFadeLayer() noexcept { return *fadeLayer; }

    private:
        std::unique_ptr<juce::Component> fadeLayer;
        std::function<void()> onFadeOutFinished;
        juce::uint32 transitionStartMs = 0;
        float fadeLayerStartAlpha = 0.0f;
        float backdropStartLevel = 0.0f;
        float backdropLevel = 0.0f;
        bool closing = false;
        bool paintsBackdrop = true;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalTransitionHost)
    };

    /** One open dialog: owns its content (centred on the fade layer at the content's own size),
        maps Escape and Return to the content's buttons and swallows clicks around the card. */
    class DialogHost : public ModalTransitionHost
    {
    public:
        DialogHost (std::unique_ptr<juce::Component> content, std::function<void()> closeAction);
        ~DialogHost() override;

        bool keyPressed (const juce::KeyPress&) override;
        void resized() override;

        /** Replaces the content (the previous one is deleted) and shows it on the fade layer. */
        void setContent (std::unique_ptr<juce::Component> newContent);
        juce::Component* getContent() const noexcept { return content.get(); }

        /** The action that closes this dialog; the host never runs it itself. */
        std::function<void()> closeAction;

    private:
        std::unique_ptr<juce::Component> content;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogHost)
    };

    /** The open dialogs of one owner component (the editor), last = topmost. The owner keeps one
        of these as a member; every host is a child of the owner and lives here from its opening
        until the end of its fade-out. Message thread only. */
    class DialogStack
    {
    public:
        explicit DialogStack (juce::Component& owner);
        /** Tears every open dialog down without running any of its actions. */
        ~DialogStack();

        /** Opens a message with one button; an empty `buttonText` means "OK". */
        DialogHost* showOkDialog_ (const juce::String& title, const juce::String& message,
                                   std::function<void()> onOk, const juce::String& buttonText);

        /** Opens a question with a confirm (left) and a cancel (right) button. */
        DialogHost* showConfirmDialog_ (const juce::String& title, const juce::String& message,
                                        std::function<void()> onConfirm, std::function<void()> onCancel,
                                        const juce::String& confirmText, const juce::String& cancelText);

        /** Opens a dialog whose content `makeContent` builds, given the host's close action. */
        DialogHost* openDialog (const std::function<std::unique_ptr<juce::Component> (std::function<void()> closeAction)>& makeContent);

        /** Fades the host out, then removes and deletes it. Safe with null and more than once. */
        void releaseDialog_ (DialogHost* host);

        /** Removes and deletes every open dialog without running any of its actions, and tears
            the stack down (as its destructor does). */
        void closeAllUnanswered();

        /** From now on close actions and ends of fades leave the owner alone; the owner calls this
            first thing in its destructor. */
        void beginTeardown() noexcept { tearingDown = true; }
        bool isTearingDown() const noexcept { return tearingDown; }

        /** Brings every host to the front in list order, without taking focus. */
        void bringHostsToFront();
        /** Gives every host the owner's full local bounds. */
        void layoutHosts();

        const std::vector<std::unique_ptr<DialogHost>>& getHosts() const noexcept { return dialogHosts; }
        bool hasOpenDialogs() const noexcept { return ! dialogHosts.empty(); }

        /** The owner's overlay restacking (tuner layers, then the hosts); bringHostsToFront when empty. */
        std::function<void()> restackOverlays;

    private:
        juce::Component& owner;
        std::vector<std::unique_ptr<DialogHost>> dialogHosts;
        bool tearingDown = false;

        JUCE_DECLARE_WEAK_REFERENCEABLE (DialogStack)
        JUCE_DECLARE_NON_COPYABLE (DialogStack)
    };

    /** Sets the look-and-feel of a component and of everything below it back to none. */
    void clearLookAndFeelTree (juce::Component& root);
}
