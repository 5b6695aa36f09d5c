/*
 * Implements a layer that fades over the whole window and, on top of it, a message dialog with one
 * button. A timer drives the fade from the clock, not from a count of ticks, so late ticks do not
 * lengthen it. The button and the keyboard both end in close(), which starts the fade-out; the
 * owner's callback runs only after the last step. Card geometry comes from one calculation that
 * layout and painting share, so the two stay aligned.
 */
#include "BrandedAlert.h"

#include "HoverAnimator.h"
#include "UI/kit/Fonts.h"
#include "UI/kit/UiClock.h"

namespace vyxStandaloneUi
{
    AnimatedOverlay::AnimatedOverlay()
    {
        setAlpha (0.0f);
    }

    AnimatedOverlay::~AnimatedOverlay()
    {
        stopTimer();
    }

    void AnimatedOverlay::fadeIn()
    {
        // Clearing the flag and the callback turns a running fade-out around without telling the
        // owner that it ended.
        dismissing = false;
        onDismissed = nullptr;
        setInterceptsMouseClicks (true, true);
        // Starting from the present opacity avoids a jump when a fade is interrupted.
        fadeFrom = getAlpha();
        fadeTo = 1.0f;
        fadeStartMs = Vyxalor::ui::uiNowMs();
        startTimer (16);
    }

    void AnimatedOverlay::dismiss (std::function<void()> whenHidden)
    {
        // Repeated clicks or keys neither restart the fade nor replace the first callback.
        if (dismissing)
            return;

        dismissing = true;
        onDismissed = std::move (whenHidden);
        // Still swallows clicks, but its buttons no longer react.
        setInterceptsMouseClicks (true, false);
        fadeFrom = getAlpha();
        fadeTo = 0.0f;
        fadeStartMs = Vyxalor::ui::uiNowMs();
        startTimer (16);
    }

    void AnimatedOverlay::timerCallback()
    {
        // The lower bound of 0 covers a clock reading earlier than the start.
        const auto elapsed = juce::jmax (0, Vyxalor::ui::elapsedMs (Vyxalor::ui::uiNowMs(), fadeStartMs));
        const auto t = juce::jlimit (0.0f, 1.0f, (float) elapsed / (float) fadeMs);
        // Smoothstep: 50 ms into a fade-in from 0, t is 0.2, e is 0.104 and the level is 27 of
        // 255.
        const auto e = t * t * (3.0f - 2.0f * t);
        const auto level = juce::roundToInt ((fadeFrom + (fadeTo - fadeFrom) * e) * 255.0f);

        // Compared in 8-bit steps, so a tick that would not change the visible opacity sets
        // nothing.
        if (level != juce::roundToInt (getAlpha() * 255.0f))
            setAlpha ((float) level / 255.0f);

        if (t >= 1.0f)
        {
            stopTimer();

            // The member is emptied before the call, so the callback runs once. The dismissing
            // flag stays set, and further dismissals are ignored until fadeIn().
            if (dismissing && onDismissed)
                std::exchange (onDismissed, nullptr)();
        }
    }
}

namespace vyxStandaloneStartup
{
    namespace
    {
        const juce::Identifier startupHoverAlpha ("vyx_startup_hover_alpha");
        const juce::Colour cardTop = juce::Colour::fromString ("#FF202020");
        const juce::Colour cardBottom = juce::Colour::fromString ("#FF050505");
        const juce::Colour buttonBody = juce::Colour::fromString ("#FF2D2D2D");
        const juce::Colour buttonHover = juce::Colour::fromString ("#FFD366AC");
    }

    //==============================================================================================
    void StartupButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                         bool, bool down)
    {
        float h = 0.0f;

        // A disabled button keeps h at 0 and shows no hover colour. Without the animated property
        // the colour switches straight between its two ends.
        if (button.isEnabled())
        {
            if (const auto* v = button.getProperties().getVarPointer (startupHoverAlpha))
                h = juce::jlimit (0.0f, 1.0f, (float) (double) *v);
            else
                h = button.isMouseOver (true) ? 1.0f : 0.0f;
        }

        const auto area = button.getLocalBounds().toFloat();
        g.setColour (buttonBody.interpolatedWith (buttonHover, h));
        g.fillRoundedRectangle (area, 12.0f);

        if (down)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x80));
            g.fillRoundedRectangle (area, 12.0f);
        }
    }

    juce::Font StartupButtonLookAndFeel::getTextButtonFont (juce::TextButton&, int)
    {
        return makeMediumFont (16.0f);
    }

    void StartupButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
    {
        g.setColour (juce::Colours::white);
        g.setFont (getTextButtonFont (button, button.getHeight()));
        g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, false);
    }

    //==============================================================================================
    BrandedOkDialog::BrandedOkDialog (const juce::String& titleText, const juce::String& messageText,
                                      std::function<void()> onDismissToUse)
        : title (titleText), message (messageText), onDismiss (std::move (onDismissToUse))
    {
        setOpaque (false);
        setInterceptsMouseClicks (true, true);
        // Lets the dialog take keyboard focus, which keyPressed depends on; it does not grab it
        // here.
        setWantsKeyboardFocus (true);

        addAndMakeVisible (messageLabel);
        messageLabel.setFont (makeMediumFont (15.0f));
        messageLabel.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha ((juce::uint8) 0xEB));
        messageLabel.setText (message, juce::dontSendNotification);

        okButton.setButtonText ("OK");
        addAndMakeVisible (okButton);
        okButton.setLookAndFeel (&buttonLookAndFeel);
        attachStartupHoverAnimator (okButton);
        okButton.onClick = [this] { close(); };

        fadeIn();
    }

    BrandedOkDialog::~BrandedOkDialog()
    {
        // Detached while both members still exist, so the button never refers to a destroyed
        // look-and-feel.
        okButton.setLookAndFeel (nullptr);
    }

    void BrandedOkDialog::close()
    {
        // Passes a copy, so the dialog keeps its callback if it is faded in and closed again.
        dismiss (onDismiss);
    }

    juce::Rectangle<int> BrandedOkDialog::cardBounds (int width, int height, int textHeight)
    {
        // The card keeps 32 pixels of margin on each side up to a width of 480, and never gets
        // narrower than 260.
        const auto cardW = juce::jmin (480, width >= 325 ? width - 64 : 260);
        // A text height of 100 gives 234. In an 800 x 600 window the card is then 480 x 234 at
        // (160, 183). The height stays between 190 and 360 unless the window forces it lower, down
        // to 156.
        const auto fromText = textHeight < 56 ? 190 : (textHeight <= 226 ? textHeight + 134 : 360);
        const auto fromWindow = height >= 221 ? height - 64 : 156;
        const auto cardH = juce::jmin (fromText, fromWindow);
        return { (width - cardW) / 2, (height - cardH) / 2, cardW, cardH };
    }

    int BrandedOkDialog::cardWidthFor (int width) const
    {
        // The width does not depend on either height, so zeros will do. This lets the text be
        // measured at its final width before the card's height is known.
        return cardBounds (width, 0, 0).getWidth();
    }

    juce::Rectangle<int> BrandedOkDialog::getCardBounds() const
    {
        const auto textH = measureDialogTextHeight (messageLabel, cardWidthFor (getWidth()) - 64);
        return cardBounds (getWidth(), getHeight(), textH);
    }

    void BrandedOkDialog::resized()
    {
        const auto card = getCardBounds();
        // The label gets the card's height less 130: 58 above it and 72 below for the button. A
        // text of 100 in a 234 card gets 104; text beyond the card's maximum has to scroll.
        messageLabel.setBounds (card.getX() + 32, card.getY() + 58, card.getWidth() - 64, card.getHeight() - 130);
        okButton.setBounds (card.getX() + card.getWidth() / 2 - 64, card.getBottom() - 48, 128, 32);
    }

    void BrandedOkDialog::paint (juce::Graphics& g)
    {
        g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x94));

        const auto card = getCardBounds().toFloat();
        g.setGradientFill (juce::ColourGradient::vertical (cardTop, card.getY(), cardBottom, card.getBottom()));
        g.fillRoundedRectangle (card, 12.0f);

        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x21));
        // The half-pixel inset centres the 1 pixel outline on whole pixels, inside the card's
        // edge.
        g.drawRoundedRectangle (card.getX() + 0.5f, card.getY() + 0.5f,
                                juce::jmax (0.0f, card.getWidth() - 1.0f), juce::jmax (0.0f, card.getHeight() - 1.0f),
                                12.0f, 1.0f);

        g.setColour (juce::Colours::white);
        g.setFont (makeBoldFont (17.0f));
        // The title starts at 24 and is at most 34 high, so it ends at 58, where the message
        // begins.
        g.drawFittedText (title,
                          juce::Rectangle<int> ((int) card.getX() + 32, (int) card.getY() + 24, (int) card.getWidth() - 64,
                                                juce::jmin (34, juce::jmax ((int) card.getHeight() - 106, 0))),
                          juce::Justification::centred, 2);
    }

    bool BrandedOkDialog::keyPressed (const juce::KeyPress& key)
    {
        const auto code = key.getKeyCode();
        const auto mods = key.getModifiers();

        // Other keys, and these two with a modifier, return false and so pass on to the parent.
        if ((code == juce::KeyPress::returnKey || code == juce::KeyPress::escapeKey)
            && ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown()))
        {
            close();
            return true;
        }

        return false;
    }
}
