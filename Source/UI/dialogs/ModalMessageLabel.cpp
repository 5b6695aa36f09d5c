/*
 * Draws a dialog message as a centred paragraph and scrolls it when it is too tall. One layout
 * function serves both the label and the free measuring function, so a card sized from the
 * measurement wraps its text the same way. A change of size, text or colour rebuilds the stored
 * layout and the scroll range. Painting only draws that stored layout at the scroll offset, so
 * moving the bar needs no more than a repaint.
 */
#include "ModalMessageLabel.h"

#include <cmath>

namespace
{
    // The strip is kept free even while the bar is hidden, so the line width does not depend on
    // whether the bar shows. It leaves 4 px between the text and the 10 px bar.
    constexpr int scrollStripWidth = 14;
    constexpr int scrollBarWidth = 10;

    /* The framework breaks lines only between words, so a run of characters wider than the line
       (a long file name, a path) would run past the edge. Such runs get line breaks between
       characters, greedily, so each piece fits. */
    juce::String breakLongWords (const juce::String& text, const juce::Font& font, float maxWidth)
    {
        juce::String out;
        juce::String word;
        out.preallocateBytes (text.getNumBytesAsUTF8() + 16);

        // Appends the collected word to the output, whole if it fits and otherwise in pieces. If a
        // line holds ten equally wide characters, a run of 25 becomes pieces of 10, 10 and 5.
        auto flushWord = [&]
        {
            if (word.isEmpty())
                return;

            if (font.getStringWidthFloat (word) <= maxWidth)
            {
                out << word;
            }
            else
            {
                juce::String piece;

                for (auto p = word.getCharPointer(); ! p.isEmpty();)
                {
                    const auto c = p.getAndAdvance();
                    const auto candidate = piece + juce::String::charToString (c);

                    // The check for a non-empty piece gives each line at least one character, even
                    // when a single glyph is wider than the line.
                    if (piece.isNotEmpty() && font.getStringWidthFloat (candidate) > maxWidth)
                    {
                        out << piece << "\n";
                        piece = juce::String::charToString (c);
                    }
                    else
                    {
                        piece = candidate;
                    }
                }

                // The last piece gets no break, so the text after it can continue on the same
                // line.
                out << piece;
            }

            word.clear();
        };

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();

            if (juce::CharacterFunctions::isWhitespace (c))
            {
                flushWord();
                // Whitespace is copied unchanged, which preserves line breaks already in the
                // message.
                out << juce::String::charToString (c);
            }
            else
            {
                word << juce::String::charToString (c);
            }
        }

        // The final word has no whitespace after it to flush it.
        flushWord();
        return out;
    }
}

namespace Vyxalor::ui
{
    void layoutDialogText (const juce::Label& label, int labelWidth, juce::TextLayout& layout)
    {
        // A 452 px label wraps at 438 px; the lower bound of 1 keeps the width positive for labels
        // not yet sized.
        const auto width = (float) std::max (1, labelWidth - scrollStripWidth);
        const auto font = label.getFont();

        juce::AttributedString text;
        text.append (breakLongWords (label.getText(), font, width), font, label.findColour (juce::Label::textColourId));
        text.setJustification (juce::Justification::centred);
        text.setWordWrap (juce::AttributedString::byChar);
        text.setLineSpacing (0.0f);
        text.setReadingDirection (juce::AttributedString::natural);

        layout.createLayout (text, width);
    }

    ModalMessageLabel::ModalMessageLabel()
        : juce::Label ({}, {})
    {
        setEditable (false, false, false);
        setWantsKeyboardFocus (false);

        scrollBar.setAutoHide (true);
        scrollBar.setColour (juce::ScrollBar::thumbColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x80));
        scrollBar.setColour (juce::ScrollBar::trackColourId, juce::Colours::transparentBlack);
        scrollBar.setSingleStepSize (20.0);
        scrollBar.addListener (this);
        // Added hidden; resized() decides whether the bar is needed.
        addChildComponent (scrollBar);
    }

    ModalMessageLabel::~ModalMessageLabel()
    {
        scrollBar.removeListener (this);
    }

    void ModalMessageLabel::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
    {
        if (! scrollBar.isVisible())
            return;

        // Wheel deltas are scaled to pixels: a notched delta of 0.25 scrolls up by 35 px. The bar
        // limits the new start to its range and notifies scrollBarMoved, which repaints.
        const double step = wheel.isSmooth ? 512.0 : 140.0;
        scrollBar.setCurrentRangeStart (scrollBar.getCurrentRangeStart() - wheel.deltaY * step);
    }

    void ModalMessageLabel::paint (juce::Graphics& g)
    {
        const int w = getWidth(), h = getHeight();
        g.reduceClipRegion (0, 0, std::max (0, w - scrollStripWidth), h);

        const float layoutHeight = layout.getHeight();
        // Scrolled text starts above the top edge by the bar's position; text that fits is
        // centred, so a 40 px layout in a 68 px label starts at y = 14.
        const float y = scrollBar.isVisible() ? (float) -scrollBar.getCurrentRangeStart()
                                              : std::max (0.0f, ((float) h - layoutHeight) / 2.0f);

        layout.draw (g, { 0.0f, y, (float) std::max (1, w - scrollStripWidth), layoutHeight });
    }

    void ModalMessageLabel::resized()
    {
        const int w = getWidth(), h = getHeight();
        layoutDialogText (*this, w, layout);

        // The same 4 px margin as in measureDialogTextHeight, so a label given its measured height
        // needs no bar: a 40.3 px layout measures 45 and needs 44.3 here. Change both together.
        const double contentHeight = (double) layout.getHeight() + 4.0;
        scrollBar.setBounds (w - scrollBarWidth, 0, scrollBarWidth, h);
        scrollBar.setRangeLimits (0.0, std::max (contentHeight, (double) h), juce::dontSendNotification);
        // Keeps the scroll position across a resize, as far as the new limits allow.
        scrollBar.setCurrentRange (scrollBar.getCurrentRangeStart(), (double) h, juce::dontSendNotification);
        scrollBar.setVisible (contentHeight > (double) h);
    }

    void ModalMessageLabel::colourChanged()
    {
        // The text colour is stored in the layout, so a repaint alone would still show the old
        // one.
        resized();
        repaint();
    }

    void ModalMessageLabel::textWasChanged()
    {
        // New text is shown from its beginning, not at the old text's scroll position.
        scrollBar.setCurrentRangeStart (0.0, juce::dontSendNotification);
        resized();
        repaint();
    }

    void ModalMessageLabel::scrollBarMoved (juce::ScrollBar*, double)
    {
        repaint();
    }
}

int measureDialogTextHeight (const juce::Label& label, int width)
{
    // Uses a layout of its own, so measuring leaves the label untouched.
    juce::TextLayout layout;
    Vyxalor::ui::layoutDialogText (label, width, layout);
    return (int) std::ceil (layout.getHeight()) + 4;
}
