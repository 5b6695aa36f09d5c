/*
 * Shows message, confirmation and name-entry dialogs over a host component. Each show function
 * builds and sizes a card, hands it to a new ModalOverlay that becomes a child of the host, and
 * then connects the caller's callbacks. A click or key goes through answerOnce to the caller's
 * callback, after which the overlay's deletion is posted to the message loop. The overlay owns its
 * card, but the host does not own the overlay: it is deleted by that posted close, by closeAllOn,
 * or by itself when the host is destroyed.
 */
#include "PresetDialogs.h"

#include "UI/dialogs/DialogHost.h"
#include "UI/dialogs/OkConfirmDialogs.h"
#include "UI/kit/Fonts.h"

namespace Vyxalor::presets
{
    namespace
    {
        const juce::Colour accent { 0xFFD368AC };

        // The close is posted because it is requested from inside a click or key handler of the
        // card, and deleting the overlay there would destroy objects whose methods are still
        // running. The overlay may go in the meantime, in which case the pointer is null and
        // nothing happens.
        void postClose (juce::Component::SafePointer<ModalOverlay> overlay)
        {
            juce::MessageManager::callAsync ([overlay]
            {
                auto* o = overlay.getComponent();

                if (o == nullptr)
                    return;

                if (auto* parent = o->getParentComponent())
                {
                    parent->setMouseCursor (juce::MouseCursor::NormalCursor);
                    // Removal triggers the overlay's parentHierarchyChanged, which takes its
                    // listener off the parent before the delete.
                    parent->removeChildComponent (o);
                }

                juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
                delete o;
            });
        }

        /** The caller's callback first, while the dialog is still up; then the close, posted. */
        std::function<void()> deliver (juce::Component::SafePointer<ModalOverlay> overlay, std::function<void()> callback)
        {
            return [overlay, callback]
            {
                if (callback)
                    callback();

                // The callback may have deleted the overlay, for example through closeAllOn. A
                // missing callback still closes the dialog.
                if (overlay != nullptr)
                    postClose (overlay);
            };
        }

        /** Card height for a message: 224 for short texts, growing with it, 360 at most. */
        int cardHeightFor (const juce::Label& message)
        {
            const int t = measureDialogTextHeight (message, 612);
            // The three ranges meet without a jump: 100 gives 224 and 236 gives 360. A text 150
            // high gets a card of 274, whose message label is 274 - 118 = 156 high. The 612 above
            // is the label width on a 640 card.
            return t < 100 ? 224 : t < 236 ? t + 124 : 360;
        }

        void styleMessage (Vyxalor::ui::ModalMessageLabel& label, const juce::String& text, juce::Colour colour)
        {
            label.setFont (makeMediumFont (16.0f));
            label.setColour (juce::Label::textColourId, colour);
            label.setText (text, juce::dontSendNotification);
        }

        bool isReturn (const juce::KeyPress& key)
        {
            const auto c = key.getTextCharacter();
            // Modifiers are not looked at, so Return counts with Shift or Ctrl held too, unlike
            // Escape below.
            return key.getKeyCode() == juce::KeyPress::returnKey || c == '\r' || c == '\n';
        }

        bool isPlainEscape (const juce::KeyPress& key)
        {
            const auto mods = key.getModifiers();
            return key.getKeyCode() == juce::KeyPress::escapeKey
                   && ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown());
        }

        void open (juce::Component& host, std::unique_ptr<VyxDialogBase> card, bool focusCard)
        {
            auto* cardPtr = card.get();
            auto* overlay = new ModalOverlay (std::move (card));
            overlay->setBounds (host.getLocalBounds());
            // The target must be set before the overlay is added, because adding it runs
            // parentHierarchyChanged, which moves the focus there.
            overlay->setFocusTarget (focusCard ? cardPtr : nullptr);
            overlay->repaint();
            host.addAndMakeVisible (overlay);
        }
    }

    //==============================================================================================
    ModalOverlay::ModalOverlay (std::unique_ptr<juce::Component> d)
        : dialog (std::move (d))
    {
        setOpaque (false);
        // The overlay takes clicks on the dimmed area itself, so they don't reach the host below;
        // by the next line such a click does not pull the keyboard focus away either.
        setInterceptsMouseClicks (true, true);
        setMouseClickGrabsKeyboardFocus (false);

        if (dialog != nullptr)
            addAndMakeVisible (*dialog);
    }

    ModalOverlay::~ModalOverlay()
    {
        if (watchedParent != nullptr)
            watchedParent->removeComponentListener (this);

        dialog.reset();
    }

    void ModalOverlay::parentHierarchyChanged()
    {
        auto* parent = getParentComponent();

        // This method also runs when something further up the hierarchy changes, so the listener
        // moves only when the direct parent is a different one.
        if (parent != watchedParent.getComponent())
        {
            if (watchedParent != nullptr)
                watchedParent->removeComponentListener (this);

            watchedParent = parent;

            if (parent != nullptr)
                parent->addComponentListener (this);
        }

        if (parent == nullptr)
            return;

        setBounds (parent->getLocalBounds());
        toFront (true);

        // toFront (true) may take the focus for the overlay, so the target has to ask for it
        // afterwards.
        if (auto* target = focusTarget.getComponent())
            target->grabKeyboardFocus();
    }

    // Arrives through the listener that parentHierarchyChanged put on the parent. No member may be
    // touched after the delete; a close that is already posted finds its pointer null.
    void ModalOverlay::componentBeingDeleted (juce::Component&)
    {
        // The host goes with this dialog still open: nobody else would delete it. No answer runs.
        delete this;
    }

    void ModalOverlay::paint (juce::Graphics& g)
    {
        // 0x80 is 128 of 255, about half opaque. The cast selects the 8-bit overload of withAlpha
        // rather than the float one.
        g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    }

    void ModalOverlay::resized()
    {
        if (dialog == nullptr)
            return;

        const int w = dialog->getWidth() < 1 ? 640 : dialog->getWidth();
        const int h = dialog->getHeight() < 1 ? 384 : dialog->getHeight();
        // In a 1000 x 700 host a 640 x 224 card lands at x = 500 - 320 = 180 and y = 350 - 112 =
        // 238. In a host 600 wide x is -20, so the card is cut equally on both sides.
        dialog->setBounds (getWidth() / 2 - w / 2, getHeight() / 2 - h / 2, w, h);
    }

    //==============================================================================================
    DialogButton::DialogButton (const juce::String& caption) : juce::TextButton (caption)
    {
        // Clicking a button leaves the keyboard focus where it is, so the card or its editor goes
        // on receiving Return and Escape.
        setWantsKeyboardFocus (false);
    }

    void DialogButton::mouseEnter (const juce::MouseEvent& e) { juce::TextButton::mouseEnter (e); hover.start (1.0f); startTimer (16); }
    void DialogButton::mouseExit (const juce::MouseEvent& e)  { juce::TextButton::mouseExit (e);  hover.start (0.0f); startTimer (16); }
    void DialogButton::mouseDown (const juce::MouseEvent& e)  { juce::TextButton::mouseDown (e);  hover.start (1.0f); startTimer (16); }

    void DialogButton::timerCallback()
    {
        if (! hover.step())
            stopTimer();

        // Also runs after the last step, so the final hover level is drawn.
        repaint();
    }

    void DialogButton::paintButton (juce::Graphics& g, bool, bool down)
    {
        Vyxalor::ui::paintDialogButton (g, getLocalBounds(), hover.level, down, getButtonText(), makeMediumFont (16.0f));
    }

    //==============================================================================================
    VyxDialogBase::VyxDialogBase (const juce::String& t) : title (t)
    {
        setWantsKeyboardFocus (true);

        brandLabel.setText ("Vyxalor  |", juce::dontSendNotification);
        brandLabel.setFont (makeBoldFont (16.0f));
        // The brand label is exactly as wide as its text: without side insets it is not squeezed.
        brandLabel.setBorderSize ({ 1, 0, 1, 0 });
        titleLabel.setText (title, juce::dontSendNotification);
        titleLabel.setFont (makeMediumFont (16.0f));

        for (auto* label : { &brandLabel, &titleLabel })
        {
            label->setColour (juce::Label::textColourId, titleColour);
            label->setJustificationType (juce::Justification::centredLeft);
            addAndMakeVisible (*label);
        }
    }

    void VyxDialogBase::paint (juce::Graphics& g)
    {
        drawShadowedCard (g, dialogCardStyle(), getLocalBounds().toFloat());
        g.setColour (separatorColour);
        g.fillRect (12, std::min (getHeight(), 48), getWidth() - 24, 1);
    }

    void VyxDialogBase::resized()
    {
        const int a = std::max (0, getWidth() - 24);
        // On a 640 card the two labels share a = 616. If the brand text measures 80, the title
        // starts at 92 and gets 536; a brand text wider than a leaves the title no width.
        const int n = std::min (a, measureTextWidth (brandLabel.getText(), brandLabel.getFont()));
        const int r = getHeight() >= 48 ? 36 : std::max (0, getHeight() - 12);
        brandLabel.setBounds (12, 6, n, r);
        titleLabel.setBounds (12 + n, 6, a - n, r);
    }

    void VyxDialogBase::answerOnce (const std::function<void()>& answer)
    {
        // A second click that arrives before the posted close has run is not answered again.
        if (answered)
            return;

        // Set before the call, so a callback that leads back here is not answered twice.
        answered = true;
        auto call = answer;   // the answer may delete this card, and the stored function with it

        if (call)
            call();
    }

    //==============================================================================================
    VyxOK::VyxOK (const juce::String& t, const juce::String& m, const juce::String& text)
        : VyxDialogBase (t), message (m), buttonText (text.isEmpty() ? juce::String ("OK") : text), button (buttonText)
    {
        styleMessage (messageLabel, message, messageColour);
        addAndMakeVisible (messageLabel);
        addAndMakeVisible (button);
        // onOk is read at the click, not here, which lets showOK assign it after the card has been
        // built.
        button.onClick = [this] { answerOnce (onOk); };
    }

    bool VyxOK::keyPressed (const juce::KeyPress& key)
    {
        // Other keys return false and so can travel on to the parent components.
        if (! (isReturn (key) || isPlainEscape (key)))
            return false;

        answerOnce (onOk);
        return true;
    }

    void VyxOK::resized()
    {
        VyxDialogBase::resized();
        const int w = getWidth(), h = getHeight();
        // The label ends 8 pixels above the button: at height 224 it covers 56 to 162 and the
        // button starts at 170.
        messageLabel.setBounds (14, 56, std::max (0, w - 28), h < 119 ? 0 : h - 118);
        button.setBounds ((w - 128) / 2, h - 54, 128, 32);
    }

    //==============================================================================================
    VyxConfirm::VyxConfirm (const juce::String& t, const juce::String& m, const juce::String& confirm, const juce::String& cancel)
        : VyxDialogBase (t), message (m),
          confirmText (confirm.isEmpty() ? juce::String ("OK") : confirm),
          cancelText (cancel.isEmpty() ? juce::String ("CANCEL") : cancel),
          confirmButton (confirmText), cancelButton (cancelText)
    {
        styleMessage (messageLabel, message, messageColour);
        addAndMakeVisible (messageLabel);
        addAndMakeVisible (confirmButton);
        addAndMakeVisible (cancelButton);
        confirmButton.onClick = [this] { answerOnce (onConfirm); };
        cancelButton.onClick = [this] { answerOnce (onCancel); };
    }

    bool VyxConfirm::keyPressed (const juce::KeyPress& key)
    {
        if (isPlainEscape (key))
        {
            answerOnce (onCancel);
            return true;
        }

        // Return means confirm whatever the question is, so it also accepts a destructive one.
        if (isReturn (key))
        {
            answerOnce (onConfirm);
            return true;
        }

        return false;
    }

    void VyxConfirm::resized()
    {
        VyxDialogBase::resized();
        const int w = getWidth(), h = getHeight();
        messageLabel.setBounds (14, 56, std::max (0, w - 28), h < 119 ? 0 : h - 118);
        // 276 is two 128 wide buttons with a gap of 20. On a 640 card they start at 182 and 330.
        const int m = (w - 276) / 2;
        confirmButton.setBounds (m, h - 54, 128, 32);
        cancelButton.setBounds (m + 148, h - 54, 128, 32);
    }

    //==============================================================================================
    void VyxNamePrompt::FocusTextEditor::focusGained (FocusChangeType cause)
    {
        juce::TextEditor::focusGained (cause);

        if (onFocusIn)
            onFocusIn();
    }

    void VyxNamePrompt::FocusTextEditor::focusLost (FocusChangeType cause)
    {
        juce::TextEditor::focusLost (cause);

        if (onFocusOut)
            onFocusOut();
    }

    void VyxNamePrompt::EditorBg::paint (juce::Graphics& g)
    {
        g.setColour (juce::Colour (0xFF2D2D2D));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 12.0f);

        if (focused)
        {
            g.setColour (juce::Colours::white);
            // The half-pixel inset and the size less 1 keep the one-pixel stroke inside the
            // bounds.
            g.drawRoundedRectangle (0.5f, 0.5f, (float) std::max (0, getWidth() - 1), (float) std::max (0, getHeight() - 1), 12.0f, 1.0f);
        }
    }

    VyxNamePrompt::VyxNamePrompt (const juce::String& t, const juce::String& prompt, const juce::String& initialText,
                                  bool single, const juce::String& confirmText)
        : VyxDialogBase (t), singleLine (single),
          confirmButton (confirmText.isEmpty() ? juce::String ("SAVE") : confirmText), cancelButton ("CANCEL")
    {
        promptLabel.setText (prompt, juce::dontSendNotification);
        promptLabel.setFont (makeMediumFont (15.0f));
        promptLabel.setColour (juce::Label::textColourId, juce::Colours::white);
        promptLabel.setJustificationType (juce::Justification::centred);
        addAndMakeVisible (promptLabel);

        // Added before the editor so that it lies behind it. It draws the field and its focus
        // ring, which is why the editor's own background and outlines are transparent below.
        addAndMakeVisible (editorBg);
        addAndMakeVisible (editor);

        // The initial text is drawn in the dialog font too, not in the editor's default one.
        editor.setText (initialText, false);
        editor.applyFontToAllText (makeMediumFont (16.0f), true);
        editor.setSelectAllWhenFocused (singleLine);
        editor.setMultiLine (! singleLine, true);
        editor.setReturnKeyStartsNewLine (! singleLine);
        editor.setJustification (singleLine ? juce::Justification::centred : juce::Justification::topLeft);

        editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
        editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
        editor.setColour (juce::TextEditor::textColourId, juce::Colours::white);
        editor.setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
        editor.setColour (juce::TextEditor::highlightColourId, accent.withAlpha ((juce::uint8) 0x42));
        editor.setColour (juce::CaretComponent::caretColourId, accent);
        editor.setColour (juce::ScrollBar::thumbColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x80));
        editor.setColour (juce::ScrollBar::trackColourId, juce::Colour (0xFF383838));

        editor.onFocusIn = [this] { editorBg.focused = true; editorBg.repaint(); };
        editor.onFocusOut = [this] { editorBg.focused = false; editorBg.repaint(); };
        // In multi-line mode Return starts a new line, so the text is submitted by the button
        // alone.
        editor.onReturnKey = [this] { if (singleLine) submit(); };
        editor.onEscapeKey = [this] { cancel(); };

        addAndMakeVisible (confirmButton);
        addAndMakeVisible (cancelButton);
        confirmButton.onClick = [this] { submit(); };
        cancelButton.onClick = [this] { cancel(); };
    }

    void VyxNamePrompt::submit()
    {
        // The callback and the text are copied out first, because the callback may delete this
        // card and the editor with it. An empty text is delivered as well; refusing it is up to
        // the caller.
        auto submitCallback = onSubmit;
        const auto text = editor.getText().trim();
        answerOnce ([submitCallback, text] { if (submitCallback) submitCallback (text); });
    }

    void VyxNamePrompt::cancel()
    {
        answerOnce (onCancel);
    }

    void VyxNamePrompt::parentHierarchyChanged()
    {
        // The first call comes from the overlay's constructor, before the overlay is in the host,
        // and another follows when it is added. The flag keeps that second call, or a later one,
        // from selecting the text again while the user types.
        if (! initialFocusScheduled)
        {
            initialFocusScheduled = true;
            scheduleInitialFocus_();
        }
    }

    void VyxNamePrompt::scheduleInitialFocus_()
    {
        // Posted so that it runs after the overlay is in the host and has focused the card; the
        // editor then ends up with the focus. The card may be closed before that, hence the
        // SafePointer. With the text selected, typing replaces it.
        juce::MessageManager::callAsync ([field = juce::Component::SafePointer<juce::TextEditor> (&editor)]
        {
            if (auto* e = field.getComponent())
            {
                e->grabKeyboardFocus();
                e->selectAll();
            }
        });
    }

    void VyxNamePrompt::resized()
    {
        VyxDialogBase::resized();
        const int W = getWidth(), H = getHeight();
        const int m = std::min (H, 48);
        const int t = measureDialogTextHeight (promptLabel, W - 24);
        const int L = t < 24 ? 24 : t > 36 ? 36 : t;
        // Centres prompt and field between the header and the buttons. For a 640 x 224 card and a
        // prompt of 24, u = (224 - 48 - 24 - 12 - 94) / 2 = 23, which puts the prompt at 77 and
        // the field at 115 to 147, above the buttons at 170.
        const int u = std::max (0, (H - m - L - 12 - 94) / 2);

        promptLabel.setBounds (12, m + u + 6, std::max (0, W - 24), L);
        editorBg.setBounds (24, m + u + L + 20, std::max (0, W - 48), 32);
        editor.setBounds (editorBg.getBounds());
        confirmButton.setBounds ((W - 276) / 2, H - 54, 128, 32);
        cancelButton.setBounds ((W - 276) / 2 + 148, H - 54, 128, 32);
    }

    //==============================================================================================
    void VyxDialog::showOK (juce::Component& host, const juce::String& title, const juce::String& message,
                            std::function<void()> onOk, const juce::String& buttonText)
    {
        auto card = std::make_unique<VyxOK> (title, message, buttonText);
        // The size has to be set before open, since the overlay centres the card by it and uses
        // 640 x 384 for one without a size.
        card->setSize (640, cardHeightFor (card->messageLabel));
        auto* ok = card.get();
        open (host, std::move (card), false);
        // Connected only now because the overlay to close exists only after open. The raw pointer
        // was taken before the move and stays valid while the overlay owns the card.
        ok->onOk = deliver (ok->findParentComponentOfClass<ModalOverlay>(), std::move (onOk));
    }

    void VyxDialog::showConfirm (juce::Component& host, const juce::String& title, const juce::String& message,
                                 std::function<void()> onConfirm, std::function<void()> onCancel,
                                 const juce::String& confirmText, const juce::String& cancelText)
    {
        auto card = std::make_unique<VyxConfirm> (title, message, confirmText, cancelText);
        card->setSize (640, cardHeightFor (card->messageLabel));
        auto* confirm = card.get();
        open (host, std::move (card), false);
        auto* overlay = confirm->findParentComponentOfClass<ModalOverlay>();
        // Both answers close the same overlay, and answerOnce lets only the first of them through.
        confirm->onConfirm = deliver (overlay, std::move (onConfirm));
        confirm->onCancel = deliver (overlay, std::move (onCancel));
    }

    void VyxDialog::showTextInput (juce::Component& host, const juce::String& title, const juce::String& prompt,
                                   const juce::String& initialText, bool singleLine,
                                   std::function<void (juce::String)> onSubmit, std::function<void()> onCancel,
                                   const juce::String& confirmText)
    {
        auto card = std::make_unique<VyxNamePrompt> (title, prompt, initialText, singleLine, confirmText);
        // The fixed height is enough because the layout limits the prompt to 36 pixels.
        card->setSize (640, 224);
        auto* namePrompt = card.get();
        open (host, std::move (card), true);

        juce::Component::SafePointer<ModalOverlay> overlay (namePrompt->findParentComponentOfClass<ModalOverlay>());
        // deliver takes callbacks without arguments, so its order is repeated here for the text:
        // the caller first, then the posted close.
        namePrompt->onSubmit = [overlay, onSubmit] (juce::String text)
        {
            if (onSubmit)
                onSubmit (text);

            if (overlay != nullptr)
                postClose (overlay);
        };
        namePrompt->onCancel = deliver (overlay, std::move (onCancel));
    }

    void VyxDialog::closeAllOn (juce::Component& host)
    {
        // Collected first because deleting an overlay removes it from the child list being walked.
        // These deletes happen at once and run no answer callback.
        juce::Array<ModalOverlay*> open;

        for (auto* child : host.getChildren())
            if (auto* overlay = dynamic_cast<ModalOverlay*> (child))
                open.add (overlay);

        for (auto* overlay : open)
            delete overlay;
    }
}
