#pragma once

#include "DialogButtonLook.h"
#include "DialogHost.h"
#include "ModalMessageLabel.h"

/** Width of `text` set on one line in `font`: the glyphs' bounding box without the whitespace at
    the ends, rounded up to whole pixels. */
int measureTextWidth (const juce::String& text, const juce::Font& font);

/** A rounded dialog button whose fill eases between grey and the accent over 250 ms on hover.
    Never takes the keyboard focus; Return and Space pass through to the dialog host. */
class VyxDialogButton : public juce::Button,
                        public juce::Timer
{
public:
    VyxDialogButton (const juce::String& text, juce::Font font);
    ~VyxDialogButton() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    void timerCallback() override;

    float getHoverAmount() const noexcept { return hover.level; }

private:
    void animateTo (float target);

    juce::Font font;
    Vyxalor::ui::HoverRamp hover;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VyxDialogButton)
};

/** The look every dialog host carries: accent scroll thumbs, rounded text fields and Montserrat
    Medium for labels, buttons and menus. */
class VyxJuxDialogLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VyxJuxDialogLookAndFeel();

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool vertical,
                        int thumbStart, int thumbSize, bool mouseOver, bool mouseDown) override;
    int getDefaultScrollbarWidth() override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String&, bool isSeparator, int standardHeight, int& idealWidth, int& idealHeight) override;
    juce::Font getLabelFont (juce::Label&) override;

    juce::Colour accent { 0xFFD368AC };
};

/** The one dialog look of the process, built on first use on the message thread. */
VyxJuxDialogLookAndFeel& dialogLookAndFeel();

/** Parts shared by the OK and the confirm content: the header labels and the message. */
class VyxJuxHeaderedContent : public VyxJuxModalContent
{
public:
    VyxJuxHeaderedContent (const juce::String& title, const juce::String& message);

    /** The card's height for its message: 180 for short texts, up to 360 when the message scrolls. */
    static int cardHeightFor (const juce::Label& message);

    juce::String title, message;
    juce::Label brandLabel, titleLabel;
    Vyxalor::ui::ModalMessageLabel messageLabel;

protected:
    /** Lays the header and the message out; returns nothing, buttons are the subclass's. */
    void layoutHeaderAndMessage();

    /** Posts one call that runs `close` and then `answer`; later presses of any button are ignored. */
    void answerOnce (const std::function<void()>& close, const std::function<void()>& answer);

private:
    bool answered = false;
};

class VyxJuxOkDialogContent : public VyxJuxHeaderedContent
{
public:
    VyxJuxOkDialogContent (const juce::String& title, const juce::String& message, std::function<void()> closeAction,
                           std::function<void()> onOk, const juce::String& buttonText);
    ~VyxJuxOkDialogContent() override;

    void resized() override;
    bool acceptsReturnKey() const override { return true; }
    void triggerPrimary() override;
    void triggerCancel() override;

    std::function<void()> closeAction;
    std::function<void()> onOk;
    VyxDialogButton okButton;
};

class VyxJuxConfirmDialogContent : public VyxJuxHeaderedContent
{
public:
    VyxJuxConfirmDialogContent (const juce::String& title, const juce::String& message, std::function<void()> closeAction,
                                std::function<void()> onConfirm, std::function<void()> onCancel,
                                const juce::String& confirmText, const juce::String& cancelText);
    ~VyxJuxConfirmDialogContent() override;

    void resized() override;
    bool acceptsReturnKey() const override { return true; }
    void triggerPrimary() override;
    void triggerCancel() override;

    std::function<void()> closeAction;
    std::function<void()> onConfirm, onCancel;
    VyxDialogButton confirmButton, cancelButton;
};
