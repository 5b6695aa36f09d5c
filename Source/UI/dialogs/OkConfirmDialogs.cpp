/*
 * Builds the ready-made message and question dialogs, along with their hover-animated buttons and
 * the look-and-feel for dialogs. A content's constructor fills its labels, measures the message
 * and sets the card size from it, which in turn lays out the children. Mouse clicks and the host's
 * keyboard triggers both go through a button's click handler to answerOnce. That lets only the
 * first answer through and posts the close action and then the answer to the message loop.
 */
#include "OkConfirmDialogs.h"

#include "UI/kit/Fonts.h"

#include <cmath>

namespace
{
    const juce::Colour headerTextColour { 0xFFF2F0E9 };
    constexpr int cardWidth = 480;
    // Must equal cardWidth - 28, the width layoutHeaderAndMessage gives the message; otherwise the
    // height is measured with different line breaks from those painted.
    constexpr int messageWidth = 452;
}

int measureTextWidth (const juce::String& text, const juce::Font& font)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    // Measures the box around all glyphs, leaving out whitespace ones, and rounds up so a fraction
    // of a pixel is not cut off.
    return (int) std::ceil (glyphs.getBoundingBox (0, -1, false).getWidth());
}

//==================================================================================================
VyxDialogButton::VyxDialogButton (const juce::String& caption, juce::Font f)
    : juce::Button (caption), font (std::move (f))
{
    setButtonText (caption);
    // Keeps the focus off the button after a click, so Escape and Return still reach the host.
    setWantsKeyboardFocus (false);
}

VyxDialogButton::~VyxDialogButton()
{
    stopTimer();
}

void VyxDialogButton::animateTo (float target)
{
    // The ramp starts at the present level, so a pointer that leaves halfway through makes the
    // colour turn back without a jump.
    hover.start (target);
    startTimer (16);
}

void VyxDialogButton::mouseEnter (const juce::MouseEvent& e) { juce::Button::mouseEnter (e); animateTo (1.0f); }
void VyxDialogButton::mouseExit (const juce::MouseEvent& e)  { juce::Button::mouseExit (e);  animateTo (0.0f); }
void VyxDialogButton::mouseDown (const juce::MouseEvent& e)  { juce::Button::mouseDown (e);  animateTo (1.0f); }
void VyxDialogButton::mouseUp (const juce::MouseEvent& e)    { juce::Button::mouseUp (e); }

bool VyxDialogButton::keyPressed (const juce::KeyPress& key)
{
    // juce::Button treats Return as a click. Reporting the key as unhandled passes it up to the
    // host, which decides what it does.
    if (key.getKeyCode() == juce::KeyPress::returnKey || key.getKeyCode() == juce::KeyPress::spaceKey)
        return false;

    return juce::Button::keyPressed (key);
}

void VyxDialogButton::timerCallback()
{
    if (! hover.step())
        stopTimer();

    // Repaints after the last step too, so the final level reaches the screen.
    repaint();
}

void VyxDialogButton::paintButton (juce::Graphics& g, bool, bool down)
{
    // The highlight flag is ignored because the animated hover level takes its place.
    Vyxalor::ui::paintDialogButton (g, getLocalBounds(), hover.level, down, getButtonText(), font);
}

//==================================================================================================
VyxJuxDialogLookAndFeel::VyxJuxDialogLookAndFeel() = default;

void VyxJuxDialogLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                             bool vertical, int thumbStart, int thumbSize, bool, bool)
{
    if (thumbSize <= 0)
        return;

    auto thumb = vertical ? juce::Rectangle<int> (x, thumbStart, width, thumbSize)
                          : juce::Rectangle<int> (thumbStart, y, thumbSize, height);
    // Takes 2 px off each side: a 10 px wide bar gets a 6 px thumb, which the 3 px corner radius
    // turns into a pill.
    thumb = thumb.reduced (2);

    g.setColour (accent.withAlpha ((juce::uint8) 0xCC));
    g.fillRoundedRectangle (thumb.toFloat(), 3.0f);
}

int VyxJuxDialogLookAndFeel::getDefaultScrollbarWidth() { return 10; }

juce::Font VyxJuxDialogLookAndFeel::getTextButtonFont (juce::TextButton&, int) { return makeMediumFont (16.0f); }

void VyxJuxDialogLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 12.0f);
}

void VyxJuxDialogLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // The outline serves as the focus mark; passing true also counts focus held by a child of the
    // editor.
    if (! editor.hasKeyboardFocus (true))
        return;

    g.setColour (accent);
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 12.0f, 2.0f);
}

juce::Font VyxJuxDialogLookAndFeel::getPopupMenuFont() { return makeMediumFont (18.0f); }

void VyxJuxDialogLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardHeight,
                                                         int& idealWidth, int& idealHeight)
{
    // The base class supplies the width; its height is then replaced by a fixed one, whatever
    // `standardHeight` says.
    juce::LookAndFeel_V4::getIdealPopupMenuItemSize (text, isSeparator, standardHeight, idealWidth, idealHeight);
    idealHeight = isSeparator ? 10 : 28;
}

juce::Font VyxJuxDialogLookAndFeel::getLabelFont (juce::Label&) { return makeMediumFont (16.0f); }

// Returns one shared instance, created on first use and kept until the program ends, so components
// can hold a pointer to it. Message thread only.
VyxJuxDialogLookAndFeel& dialogLookAndFeel()
{
    JUCE_ASSERT_MESSAGE_THREAD
    static VyxJuxDialogLookAndFeel look;
    return look;
}

//==================================================================================================
VyxJuxHeaderedContent::VyxJuxHeaderedContent (const juce::String& t, const juce::String& m)
    : title (t), message (m)
{
    setOpaque (false);

    brandLabel.setText ("Vyxalor  |", juce::dontSendNotification);
    brandLabel.setJustificationType (juce::Justification::centredLeft);
    brandLabel.setColour (juce::Label::textColourId, headerTextColour);
    brandLabel.setFont (makeBoldFont (16.0f));
    addAndMakeVisible (brandLabel);

    titleLabel.setText (title, juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setColour (juce::Label::textColourId, headerTextColour);
    titleLabel.setFont (makeMediumFont (16.0f));
    addAndMakeVisible (titleLabel);

    messageLabel.setText (message, juce::dontSendNotification);
    messageLabel.setJustificationType (juce::Justification::centred);
    messageLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    messageLabel.setFont (makeMediumFont (16.0f));
    // Setting a font does not itself call resized(), so the layout is rebuilt by hand once text,
    // colour and font are in place.
    messageLabel.resized();
    messageLabel.repaint();
    addAndMakeVisible (messageLabel);
}

int VyxJuxHeaderedContent::cardHeightFor (const juce::Label& label)
{
    const int h = measureDialogTextHeight (label, messageWidth);
    // The 112 px are what layoutHeaderAndMessage takes from the card height (100 + 12), so the
    // message label gets exactly `h`. A height of 45 gives the minimum card of 180, 100 gives 212,
    // and 300 is capped at 248, giving a 360 px card whose message scrolls.
    return h < 68 ? 180 : std::min (h, 248) + 112;
}

void VyxJuxHeaderedContent::layoutHeaderAndMessage()
{
    const int W = getWidth(), H = getHeight();
    const int hh = std::min (H, 40);
    const int lh = std::max (0, hh - 12);
    const int a = std::max (0, W - 24);
    // The extra 10 px cover the label's default side borders of 5 px each; without them the text
    // would not fit its own label.
    const int bw = std::min (measureTextWidth (brandLabel.getText(), brandLabel.getFont()) + 10, a);

    brandLabel.setBounds (12, 6, bw, lh);
    titleLabel.setBounds (12 + bw, 6, std::max (0, a - bw), lh);
    // In a 480 x 180 card this gives x = 14, y = 46, width 452 and height 68, ending above the
    // buttons at y = 126. Cards of 112 px or less get a message height of 0.
    messageLabel.setBounds (14, hh + 6, std::max (0, W - 28),
                            std::max (0, std::min (H - hh, std::max (H, 100) - 100) - 12));
}

void VyxJuxHeaderedContent::answerOnce (const std::function<void()>& close, const std::function<void()>& answer)
{
    // A second press (a double click, or Escape right after a click) would otherwise post the
    // answer twice before the first post has started the fade-out.
    if (answered)
        return;

    answered = true;
    // Posted, so the button's click handler has returned before the dialog starts to close. The
    // lambda holds copies and not `this`, because the content may be deleted before the message
    // arrives. Closing comes first, so an answer that opens another dialog finds this one already
    // fading out.
    juce::MessageManager::callAsync ([close, answer]
    {
        if (close)
            close();

        if (answer)
            answer();
    });
}

//==================================================================================================
VyxJuxOkDialogContent::VyxJuxOkDialogContent (const juce::String& t, const juce::String& m, std::function<void()> close,
                                              std::function<void()> ok, const juce::String& buttonText)
    : VyxJuxHeaderedContent (t, m),
      closeAction (std::move (close)),
      onOk (std::move (ok)),
      okButton (buttonText.isEmpty() ? juce::String ("OK") : buttonText, makeMediumFont (16.0f))
{
    addAndMakeVisible (okButton);
    okButton.setButtonText (okButton.getButtonText().toUpperCase());
    okButton.onClick = [this] { answerOnce (closeAction, onOk); };

    // Comes last because setSize calls resized(), which places the button, and because the height
    // depends on the message set up by the base class.
    setSize (cardWidth, cardHeightFor (messageLabel));
}

VyxJuxOkDialogContent::~VyxJuxOkDialogContent() = default;

void VyxJuxOkDialogContent::resized()
{
    layoutHeaderAndMessage();
    // In a 480 px card the button starts at x = 176 and leaves 22 px free below it.
    okButton.setBounds ((getWidth() - 128) / 2, getHeight() - 54, 128, 32);
}

void VyxJuxOkDialogContent::triggerPrimary() { okButton.triggerClick(); }
// With a single button, Escape counts as pressing it, so `onOk` runs then as well.
void VyxJuxOkDialogContent::triggerCancel()  { okButton.triggerClick(); }

//==================================================================================================
VyxJuxConfirmDialogContent::VyxJuxConfirmDialogContent (const juce::String& t, const juce::String& m, std::function<void()> close,
                                                        std::function<void()> confirm, std::function<void()> cancel,
                                                        const juce::String& confirmText, const juce::String& cancelText)
    : VyxJuxHeaderedContent (t, m),
      closeAction (std::move (close)),
      onConfirm (std::move (confirm)),
      onCancel (std::move (cancel)),
      confirmButton ("CONFIRM", makeMediumFont (16.0f)),
      cancelButton ("CANCEL", makeMediumFont (16.0f))
{
    addAndMakeVisible (confirmButton);
    addAndMakeVisible (cancelButton);
    // An empty text keeps the built-in caption rather than leaving a blank button.
    if (confirmText.isNotEmpty())
        confirmButton.setButtonText (confirmText);

    if (cancelText.isNotEmpty())
        cancelButton.setButtonText (cancelText);
    // Both handlers share one answered flag, so pressing confirm and cancel in quick succession
    // delivers only the first.
    confirmButton.onClick = [this] { answerOnce (closeAction, onConfirm); };
    cancelButton.onClick = [this] { answerOnce (closeAction, onCancel); };

    setSize (cardWidth, cardHeightFor (messageLabel));
}

VyxJuxConfirmDialogContent::~VyxJuxConfirmDialogContent() = default;

void VyxJuxConfirmDialogContent::resized()
{
    layoutHeaderAndMessage();
    // 276 is two 128 px buttons and a 20 px gap; a 480 px card puts them at x = 102 and x = 250.
    const int x0 = (getWidth() - 276) / 2;
    confirmButton.setBounds (x0, getHeight() - 54, 128, 32);
    cancelButton.setBounds (x0 + 148, getHeight() - 54, 128, 32);
}

void VyxJuxConfirmDialogContent::triggerPrimary() { confirmButton.triggerClick(); }
// Escape arrives here and acts as a real press of the cancel button, so `onCancel` runs.
void VyxJuxConfirmDialogContent::triggerCancel()  { cancelButton.triggerClick(); }
