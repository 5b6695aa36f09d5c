#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Vyxalor::ui
{
    /** The text of a dialog message laid out for a label `labelWidth` wide: the label's text, font
        and text colour, centred, wrapped at max(1, labelWidth - 14). Words wider than that width are
        broken between characters, so nothing overflows the line. Painting and measuring both
        lay out through here, so the measured height is always the painted one. */
    void layoutDialogText (const juce::Label& label, int labelWidth, juce::TextLayout& layout);

    /** A label that draws its text as a centred, wrapped paragraph, centred vertically when it
        fits and scrolled with a thin vertical bar when it does not. */
    class ModalMessageLabel : public juce::Label,
                              private juce::ScrollBar::Listener
    {
    public:
        ModalMessageLabel();
        ~ModalMessageLabel() override;

        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void paint (juce::Graphics&) override;
        void resized() override;
        void colourChanged() override;
        void textWasChanged() override;

        float getLayoutHeight() const { return layout.getHeight(); }
        juce::ScrollBar& getScrollBar() { return scrollBar; }

    private:
        void scrollBarMoved (juce::ScrollBar*, double) override;

        juce::TextLayout layout;
        juce::ScrollBar scrollBar { true };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalMessageLabel)
    };
}

/** Height in pixels that the label's text needs in a label `width` pixels wide (layout height
    rounded up, plus 4). Works on any label: it reads only the text, font and text colour. */
int measureDialogTextHeight (const juce::Label& label, int width);
