/*
 * Opens, fades and disposes of modal dialogs laid over an owner component. Opening creates a host,
 * gives its close action to the content factory, adds the host to the owner and starts a
 * timer-driven fade-in. The close action starts the fade-out, whose end callback erases the host
 * from the stack's vector and so deletes it. Hosts under one parent pass the dimming between them
 * when a fade starts, each taking over the current level. Close actions and fade callbacks hold
 * weak references, so they do nothing once the stack or the host is gone.
 */
#include "DialogHost.h"

#include "OkConfirmDialogs.h"
#include "ShadowedCard.h"
#include "UI/kit/UiClock.h"

#include <algorithm>
#include <cmath>

VyxJuxDialogCard::VyxJuxDialogCard()
{
    // The card has rounded corners and translucent colours, so whatever lies behind it must be
    // painted first.
    setOpaque (false);
}

CardStyle dialogCardStyle()
{
    CardStyle style;
    style.shadow1Colour = 0x7A000000;
    style.shadow1Radius = 52;
    style.shadow1Spread = 8.0f;
    style.shadow1OffsetY = 16.0f;
    style.shadow2Colour = 0x3B000000;
    style.shadow2Radius = 32;
    style.shadow2Spread = 4.0f;
    style.shadow2OffsetY = 5.0f;
    style.bodyTopColour = 0xDE0F0F12;
    style.bodyBottomColour = 0xD1030305;
    style.outlineColour = 0x33FFFFFF;
    style.highlightColour = 0x1AFFFFFF;
    style.shadeColour = 0x3D000000;
    style.cornerRadius = 12.0f;
    style.outlineWidth = 1.0f;
    return style;
}

void VyxJuxDialogCard::paint (juce::Graphics& g)
{
    drawShadowedCard (g, dialogCardStyle(), getLocalBounds().toFloat());
}

namespace Vyxalor::ui
{
    // Handles the component itself, then recurses into its children, so nothing in the tree still
    // refers to a look-and-feel when the tree is deleted.
    void clearLookAndFeelTree (juce::Component& root)
    {
        root.setLookAndFeel (nullptr);

        for (auto* child : root.getChildren())
            clearLookAndFeelTree (*child);
    }

    //==============================================================================================
    ModalTransitionHost::ModalTransitionHost()
        : fadeLayer (std::make_unique<juce::Component>())
    {
        fadeLayer->setVisible (true);
        addAndMakeVisible (*fadeLayer);
        // Starts fully transparent, so the content does not flash up before the first timer tick.
        fadeLayer->setAlpha (0.0f);

        setOpaque (false);
        // The host itself takes clicks, which keeps them from what lies behind; its children get
        // none until DialogHost enables that.
        setInterceptsMouseClicks (true, false);
        setWantsKeyboardFocus (true);
        setMouseClickGrabsKeyboardFocus (false);
    }

    ModalTransitionHost::~ModalTransitionHost()
    {
        // A host can be deleted in mid-fade. The timer stops before the fade layer goes, and a
        // pending end action is dropped without running.
        stopTimer();
        setLookAndFeel (nullptr);
        onFadeOutFinished = nullptr;
        fadeLayer.reset();
    }

    void ModalTransitionHost::paint (juce::Graphics& g)
    {
        if (! paintsBackdrop)
            return;

        // Full dimming is 55 % black: level 1.0 gives 0.55 * 255 = 140.25, so alpha 140, and level
        // 0.5 gives 70.
        const float a = backdropLevel * 0.55f;
        const auto alpha = a <= 0.0f ? 0 : a >= 1.0f ? 255 : (int) std::lround (a * 255.0f);
        g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) alpha));
    }

    void ModalTransitionHost::fadeIn()
    {
        if (auto* parent = getParentComponent())
        {
            // Takes the dimming over from a sibling that paints it. Starting at the sibling's
            // level avoids a jump: if it stood at 1.0, this host's backdrop stays at 1.0 for the
            // whole fade-in.
            for (auto* child : parent->getChildren())
            {
                auto* other = dynamic_cast<ModalTransitionHost*> (child);

                if (other != nullptr && other != this && other->paintsBackdrop)
                {
                    backdropStartLevel = other->backdropLevel;
                    other->paintsBackdrop = false;
                    other->repaint();
                }
            }
        }

        backdropLevel = backdropStartLevel;
        transitionStartMs = uiNowMs();
        startTimer (16);
    }

    void ModalTransitionHost::fadeOut (std::function<void()> whenDone)
    {
        // A second request must neither restart the fade nor replace the first callback.
        if (closing)
            return;

        closing = true;
        onFadeOutFinished = std::move (whenDone);
        // Closing may begin halfway through the fade-in, so both ramps start from their present
        // values; a layer at alpha 0.5 fades from 0.5 to 0.
        fadeLayerStartAlpha = fadeLayer->getAlpha();
        backdropStartLevel = backdropLevel;

        // Hands the dimming to the topmost sibling that is not closing, at the current level, so
        // the area behind stays dark while only this content fades. With no such sibling this host
        // keeps painting and fades the dimming out itself.
        if (paintsBackdrop)
        {
            if (auto* parent = getParentComponent())
            {
                auto& children = parent->getChildren();

                for (int i = children.size(); --i >= 0;)
                {
                    auto* other = dynamic_cast<ModalTransitionHost*> (children.getUnchecked (i));

                    if (other != nullptr && other != this && ! other->closing)
                    {
                        other->paintsBackdrop = true;
                        other->backdropLevel = backdropLevel;
                        other->backdropStartLevel = backdropLevel;
                        other->repaint();
                        paintsBackdrop = false;
                        break;
                    }
                }
            }
        }

        // Disabling the layer disables the content below it, so its buttons cannot be clicked
        // during the fade-out.
        fadeLayer->setEnabled (false);
        transitionStartMs = uiNowMs();
        startTimer (16);
    }

    void ModalTransitionHost::timerCallback()
    {
        // Progress comes from the clock and not from counting ticks, so late ticks do not lengthen
        // the fade. The smoothstep curve eases both ends: 125 ms gives p = 0.5 and e = 0.5, while
        // p = 0.25 gives only e = 0.156.
        const float p = juce::jlimit (0.0f, 1.0f, (float) elapsedMs (uiNowMs(), transitionStartMs) / (float) fadeMs);
        const float e = p * p * (3.0f - 2.0f * p);

        const float alpha = closing ? (1.0f - e) * fadeLayerStartAlpha : e;
        fadeLayer->setAlpha ((float) std::lround (alpha * 255.0f) / 255.0f);

        // Closing runs from the start level down to 0, opening from the start level up to 1: a
        // start of 0.4 at e = 0.5 gives 0.7.
        backdropLevel = closing ? (1.0f - e) * backdropStartLevel
                                : backdropStartLevel + (1.0f - backdropStartLevel) * e;
        repaint();

        if (p >= 1.0f)
        {
            stopTimer();

            if (closing && onFadeOutFinished)
            {
                // The action may delete this host: nothing below touches a member.
                auto finished = std::move (onFadeOutFinished);
                // A moved-from std::function has an unspecified state, so it is emptied
                // explicitly.
                onFadeOutFinished = nullptr;
                finished();
            }
        }
    }

    //==============================================================================================
    DialogHost::DialogHost (std::unique_ptr<juce::Component> c, std::function<void()> close)
        : closeAction (std::move (close))
    {
        // Turns clicks on children back on, which the base class had switched off, so the
        // content's buttons work.
        setInterceptsMouseClicks (true, true);
        setWantsKeyboardFocus (true);
        // Keeps Tab traversal inside the dialog.
        setFocusContainerType (FocusContainerType::keyboardFocusContainer);
        setMouseClickGrabsKeyboardFocus (false);
        setContent (std::move (c));
    }

    DialogHost::~DialogHost()
    {
        closeAction = nullptr;
        // The content is a child of the base class's fade layer, so it is deleted here while that
        // parent still exists.
        content.reset();
    }

    void DialogHost::setContent (std::unique_ptr<juce::Component> newContent)
    {
        content = std::move (newContent);

        if (content != nullptr)
        {
            content->setVisible (true);
            getFadeLayer().addAndMakeVisible (*content);
            resized();
        }
    }

    void DialogHost::resized()
    {
        getFadeLayer().setBounds (getLocalBounds());

        if (content != nullptr)
        {
            // Content without a size of its own falls back to 640 x 384. Centring puts a 480 px
            // card in an 800 px host at x = 160.
            const int w = content->getWidth() < 1 ? 640 : content->getWidth();
            const int h = content->getHeight() < 1 ? 384 : content->getHeight();
            content->setBounds ((getWidth() - w) / 2, (getHeight() - h) / 2, w, h);
        }
    }

    bool DialogHost::keyPressed (const juce::KeyPress& key)
    {
        // Swallows every key during the fade-out, so none reaches the owner or triggers a second
        // answer.
        if (isClosing())
            return true;

        auto* modal = dynamic_cast<VyxJuxModalContent*> (content.get());

        if (modal == nullptr)
            return false;

        if (key.getKeyCode() == juce::KeyPress::escapeKey)
        {
            modal->triggerCancel();
            return true;
        }

        // Plain Return needs the content's consent; with Ctrl or Command held it presses the
        // primary button regardless.
        if (key.getKeyCode() == juce::KeyPress::returnKey
            && (modal->acceptsReturnKey() || key.getModifiers().isCommandDown() || key.getModifiers().isCtrlDown()))
        {
            modal->triggerPrimary();
            return true;
        }

        return false;
    }

    //==============================================================================================
    DialogStack::DialogStack (juce::Component& o) : owner (o) {}

    DialogStack::~DialogStack()
    {
        closeAllUnanswered();
    }

    void DialogStack::closeAllUnanswered()
    {
        // Set before anything is removed. The contents may hold their own copies of the close
        // action, which clearing the host's member does not reach; this flag makes those copies do
        // nothing.
        tearingDown = true;

        for (auto& host : dialogHosts)
        {
            host->closeAction = nullptr;
            clearLookAndFeelTree (*host);
            owner.removeChildComponent (host.get());
        }

        dialogHosts.clear();
    }

    DialogHost* DialogStack::openDialog (const std::function<std::unique_ptr<juce::Component> (std::function<void()>)>& makeContent)
    {
        // Created empty, because the close action needs a pointer to the host and the content
        // needs the close action.
        auto owned = std::make_unique<DialogHost> (nullptr, nullptr);
        auto* host = owned.get();
        host->setLookAndFeel (&dialogLookAndFeel());

        host->closeAction = [stack = juce::WeakReference<DialogStack> (this), target = juce::Component::SafePointer<DialogHost> (host)]
        {
            if (stack != nullptr && target != nullptr && ! stack->tearingDown)
                stack->releaseDialog_ (target.getComponent());
        };

        if (makeContent)
            host->setContent (makeContent (host->closeAction));

        owner.addAndMakeVisible (*host);
        host->setBounds (owner.getLocalBounds());
        // setBounds calls resized() only when the size changes, so this makes sure the content is
        // centred in any case.
        host->resized();

        // Stored before the restacking below, which goes through this list. Moving the unique_ptr
        // leaves `host` valid.
        dialogHosts.push_back (std::move (owned));
        host->fadeIn();

        if (restackOverlays)
            restackOverlays();
        else
            bringHostsToFront();

        // A hidden owner (a closed plug-in window) cannot take the focus; the dialog still opens.
        if (host->isShowing())
            host->grabKeyboardFocus();
        return host;
    }

    void DialogStack::releaseDialog_ (DialogHost* host)
    {
        if (host == nullptr)
            return;

        // The host stays in the list until the fade has ended; only then does this callback remove
        // it.
        host->fadeOut ([stack = juce::WeakReference<DialogStack> (this), target = juce::Component::SafePointer<DialogHost> (host)]
        {
            if (stack == nullptr || target == nullptr)
                return;

            auto& hosts = stack->dialogHosts;
            auto it = std::find_if (hosts.begin(), hosts.end(), [&] (auto& h) { return h.get() == target.getComponent(); });

            if (it == hosts.end())
                return;

            (*it)->closeAction = nullptr;
            clearLookAndFeelTree (**it);
            stack->owner.removeChildComponent (it->get());
            // Deletes the host while its timerCallback is still running. This lambda was moved
            // into a local there, so its captures, `stack` among them, remain usable afterwards.
            hosts.erase (it);

            if (stack->tearingDown)
                return;

            // Focus goes to the last remaining dialog, or to the owner when none is left.
            juce::Component& next = hosts.empty() ? stack->owner : *hosts.back();
            if (next.isShowing())
                next.grabKeyboardFocus();
        });
    }

    void DialogStack::bringHostsToFront()
    {
        // Each call lifts a host above the earlier ones, so the last in the list ends up on top.
        for (auto& host : dialogHosts)
            host->toFront (false);
    }

    void DialogStack::layoutHosts()
    {
        for (auto& host : dialogHosts)
            host->setBounds (owner.getLocalBounds());
    }

    DialogHost* DialogStack::showOkDialog_ (const juce::String& title, const juce::String& message,
                                            std::function<void()> onOk, const juce::String& buttonText)
    {
        // Capturing by reference and moving `onOk` out is fine here because openDialog runs the
        // factory once, before it returns.
        return openDialog ([&] (std::function<void()> close) -> std::unique_ptr<juce::Component>
        {
            return std::make_unique<VyxJuxOkDialogContent> (title, message, std::move (close), std::move (onOk), buttonText);
        });
    }

    DialogHost* DialogStack::showConfirmDialog_ (const juce::String& title, const juce::String& message,
                                                 std::function<void()> onConfirm, std::function<void()> onCancel,
                                                 const juce::String& confirmText, const juce::String& cancelText)
    {
        return openDialog ([&] (std::function<void()> close) -> std::unique_ptr<juce::Component>
        {
            return std::make_unique<VyxJuxConfirmDialogContent> (title, message, std::move (close), std::move (onConfirm),
                                                                 std::move (onCancel), confirmText, cancelText);
        });
    }
}
