/*
 * Shows a list of items as a popup menu inside a call-out box and tracks the one that is active.
 * showSharedMenu() measures the spec, moves it into a SharedMenuPopup, closes the previous menu
 * and fades the new box in. The popup draws the card and is the model of its own HoverListBox,
 * which works out the hovered row from mouse events. Closing runs on the message thread; requests
 * from other threads are posted there, and a generation counter lets the posted request recognise
 * that a newer menu has opened.
 */
#include "SharedMenu.h"

#include "UI/dialogs/ShadowedCard.h"
#include "UI/kit/Fonts.h"

#include <atomic>

namespace Vyxalor::presets
{
    namespace
    {
        // Removes the box's own background and border, leaving the card painted by SharedMenuPopup
        // as the visible shape.
        class TransparentCalloutLnf : public juce::LookAndFeel_V4
        {
        public:
            void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override {}
            int getCallOutBoxBorderSize (const juce::CallOutBox&) override { return 0; }
        };

        // The safe pointer turns null when the box is deleted, so a menu that closes by itself
        // needs no extra bookkeeping here.
        juce::Component::SafePointer<juce::CallOutBox>& activeSharedMenu()
        {
            static juce::Component::SafePointer<juce::CallOutBox> active;
            return active;
        }

        // Bumped on the message thread whenever a menu opens, so that a close requested from
        // another thread never closes a menu opened after the request.
        std::atomic<juce::uint64> menuGeneration { 0 };

        // Divides each channel's distance from 255 by 1 + amount. For 76 and 0.24, 179 / 1.24
        // truncates to 144, giving 111. The colour's own alpha is ignored in favour of the
        // argument.
        juce::uint32 brightenedArgb (juce::Colour c, float amount, juce::uint8 alpha)
        {
            auto up = [amount] (juce::uint8 v) { return (juce::uint32) (255 - (int) ((float) (255 - v) / (1.0f + amount))); };
            return ((juce::uint32) alpha << 24) | (up (c.getRed()) << 16) | (up (c.getGreen()) << 8) | up (c.getBlue());
        }

        // Divides each channel itself by 1 + amount, moving it towards black: 76 with 0.24 gives
        // 61. Alpha again comes from the argument.
        juce::uint32 darkenedArgb (juce::Colour c, float amount, juce::uint8 alpha)
        {
            auto down = [amount] (juce::uint8 v) { return (juce::uint32) (int) ((float) v / (1.0f + amount)); };
            return ((juce::uint32) alpha << 24) | (down (c.getRed()) << 16) | (down (c.getGreen()) << 8) | down (c.getBlue());
        }

        // Stops a running fade without jumping to its end, then detaches the shared look before
        // the box is dismissed.
        void closeBox (juce::CallOutBox& box)
        {
            juce::Desktop::getInstance().getAnimator().cancelAnimation (&box, false);
            box.setLookAndFeel (nullptr);
            box.dismiss();
        }

        class SharedMenuPopup : public juce::Component,
                                public juce::ListBoxModel,
                                private juce::ComponentListener
        {
        public:
            explicit SharedMenuPopup (SharedMenuSpec s)
                : spec (std::move (s)), list ("SharedMenuList", this)
            {
                addAndMakeVisible (list);
                list.setRowHeight (sharedMenuRowHeight (spec));
                list.updateContent();
                list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
                list.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);

                for (auto* bar : { &list.getVerticalScrollBar(), &list.getHorizontalScrollBar() })
                {
                    bar->setColour (juce::ScrollBar::trackColourId, juce::Colour (0xFF383838));
                    bar->setColour (juce::ScrollBar::thumbColourId, juce::Colours::white.withAlpha ((juce::uint8) 0xCC));
                }

                const int count = (int) spec.items.size();
                // An empty list is handled apart because the upper limit would be -1. With 10
                // items, a requested row of 25 becomes 9.
                scrollRow = count == 0 ? 0 : juce::jlimit (0, count - 1, spec.scrollRow);

                // An owner that goes while its menu is open takes the menu with it.
                if (spec.parent != nullptr)
                {
                    watchedParent = spec.parent;
                    spec.parent->addComponentListener (this);
                }
            }

            // Calling onDismissed from the destructor covers every way of closing, but it may run
            // later than the dismissal itself.
            ~SharedMenuPopup() override
            {
                if (spec.onDismissed)
                    spec.onDismissed();

                if (watchedParent != nullptr)
                    watchedParent->removeComponentListener (this);
            }

            void paint (juce::Graphics& g) override
            {
                drawShadowedCard (g, menuCardStyle (spec.style.menuColour), getLocalBounds().toFloat());
            }

            void resized() override
            {
                // The 4 pixel margin on both sides matches the 8 pixels that sharedMenuSize() adds
                // to the height.
                list.setBounds (4, 4, std::max (0, getWidth() - 8), std::max (0, getHeight() - 8));

                // The list has no useful height before it is laid out, so the first scroll waits
                // until here. The flag keeps later resizes from undoing the user's scrolling.
                if (scrollRow > 0 && ! scrolledToInitialRow)
                {
                    scrolledToInitialRow = true;
                    list.scrollToEnsureRowIsOnscreen (scrollRow);
                }
            }

            int getNumRows() override { return (int) spec.items.size(); }

            void paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool) override
            {
                if (row < 0 || row >= (int) spec.items.size())
                    return;

                const auto& item = spec.items[(size_t) row];

                if (item.separator)
                {
                    g.setColour (spec.style.separatorColour.withAlpha ((juce::uint8) 0x59));
                    g.drawLine (14.0f, (float) (h / 2), (float) (w - 14), (float) (h / 2), 1.0f);
                    return;
                }

                g.setFont (makeMediumFont (18.0f));
                const juce::Rectangle<float> fill (4.0f, 2.0f, (float) std::max (0, w - 8), (float) std::max (0, h - 4));

                // The current row's fill takes precedence over the hover fill, and disabled rows
                // get no hover fill.
                if (item.current)
                {
                    g.setColour (spec.style.currentRowColour);
                    g.fillRoundedRectangle (fill, 12.0f);
                }
                else if (item.enabled && row == list.getHoveredRow())
                {
                    g.setColour (spec.style.hoverColour.withAlpha ((juce::uint8) 0xD9));
                    g.fillRoundedRectangle (fill, 12.0f);
                }

                // Leaves 10 pixels at either side. In a 200 pixel row the text starts at 10 and is
                // 180 wide; on the current row the tick moves it to 26 and leaves 164.
                int x = 10, t = std::max (0, w - 20);

                if (item.current)
                {
                    const int k = std::min (t, 16);
                    drawCheckMark (g, k < 5 ? 0.0f : (float) (k - 4), (float) std::max (0, h - 12));
                    x += k;
                    t -= k;
                }

                g.setColour (item.enabled ? juce::Colours::white : juce::Colours::white.withAlpha ((juce::uint8) 0x59));
                g.drawText (item.label, x, 0, t, std::max (0, h), juce::Justification::centredLeft, true);
            }

            void listBoxItemClicked (int row, const juce::MouseEvent&) override
            {
                if (row < 0 || row >= (int) spec.items.size())
                    return;

                // Copied because the action may close the menu and destroy the popup, and with it
                // the spec that holds the function being run.
                const auto item = spec.items[(size_t) row];

                if (item.separator || ! item.enabled)
                    return;

                // Tells afterwards whether the action has already deleted this popup.
                juce::Component::SafePointer<SharedMenuPopup> self (this);

                if (item.action)
                    item.action();

                // Looks up the popup's own box, not the active one, because the action may have
                // opened another menu.
                if (self != nullptr)
                    if (auto* box = self->findParentComponentOfClass<juce::CallOutBox>())
                        box->dismiss();
            }

        private:
            void componentBeingDeleted (juce::Component& c) override
            {
                // The parent is still being destroyed at this point. Clearing the pointer by hand
                // keeps the popup's destructor from using it again.
                c.removeComponentListener (this);
                watchedParent = nullptr;

                if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
                    closeBox (*box);
            }

            // Declared before the list because getNumRows() reads spec.items, and the list uses
            // this object as its model from construction. It also outlives the list on
            // destruction.
            SharedMenuSpec spec;
            HoverListBox list;
            int scrollRow = 0;
            bool scrolledToInitialRow = false;
            juce::Component::SafePointer<juce::Component> watchedParent;

            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SharedMenuPopup)
        };
    }

    //==============================================================================================
    CardStyle menuCardStyle (juce::Colour base)
    {
        // Derives the body and the second shadow from the base colour. A base of 0xFF4C4C4C gives
        // a top of 0xE6656565 and a bottom of 0xD63D3D3D.
        CardStyle style;
        style.shadow1Colour = 0x4C000000;
        style.shadow1Radius = 36;
        style.shadow1Spread = 5.0f;
        style.shadow1OffsetY = 10.0f;
        style.shadow2Colour = brightenedArgb (base, 0.24f, 0x24);
        style.shadow2Radius = 24;
        style.shadow2Spread = 2.0f;
        style.shadow2OffsetY = 2.0f;
        style.bodyTopColour = brightenedArgb (base, 0.16f, 0xE6);
        style.bodyBottomColour = darkenedArgb (base, 0.24f, 0xD6);
        style.outlineColour = 0x2EFFFFFF;
        style.highlightColour = 0x08FFFFFF;
        style.shadeColour = 0x2E000000;
        style.cornerRadius = 12.0f;
        style.outlineWidth = 1.0f;
        return style;
    }

    // An override of 1 or more wins; 0 or less falls back to the style's height. The outer limit
    // keeps the result at 1 or above even when the style's height is not positive.
    int sharedMenuRowHeight (const SharedMenuSpec& spec)
    {
        return std::max (1, spec.rowHeightOverride >= 1 ? spec.rowHeightOverride : spec.style.rowHeight);
    }

    // The width is the larger of the target's width and minWidth. With 28 pixel rows and a limit
    // of 15, 3 items give a height of 92, while 20 items stop at 428 and scroll.
    juce::Rectangle<int> sharedMenuSize (const SharedMenuSpec& spec)
    {
        const int rowH = sharedMenuRowHeight (spec);
        const int rows = (int) spec.items.size();
        return { std::max (spec.targetArea.getWidth(), spec.minWidth),
                 std::min (rowH * spec.style.visibleRowLimit, rowH * rows) + 8 };
    }

    juce::LookAndFeel& transparentCalloutLookAndFeel()
    {
        JUCE_ASSERT_MESSAGE_THREAD
        static TransparentCalloutLnf look;
        return look;
    }

    juce::CallOutBox* getActiveSharedMenu()
    {
        return activeSharedMenu().getComponent();
    }

    void showSharedMenu (SharedMenuSpec spec)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        const auto size = sharedMenuSize (spec);
        // The area and parent are read here because spec is moved into the popup just below.
        const auto area = spec.targetArea;
        auto* parent = spec.parent;

        auto popup = std::make_unique<SharedMenuPopup> (std::move (spec));
        // The box takes its size from its content, so the popup is sized before launch.
        popup->setSize (size.getWidth(), size.getHeight());

        // Must come before the new box is stored, since it clears the active pointer.
        dismissActiveSharedMenu();
        ++menuGeneration;

        auto& box = juce::CallOutBox::launchAsynchronously (std::move (popup), area, parent);
        box.setLookAndFeel (&transparentCalloutLookAndFeel());
        activeSharedMenu() = &box;
        box.setArrowSize (0.0f);
        // A click outside closes the menu without also pressing the control under it.
        box.setDismissalMouseClicksAreAlwaysConsumed (true);
        box.setAlpha (0.0f);
        // The target bounds are the present ones, so the animation changes nothing but the
        // opacity, from 0 to 1 over 250 ms.
        juce::Desktop::getInstance().getAnimator().animateComponent (&box, box.getBounds(), 1.0f, 250, false, 1.0, 1.0);
    }

    void dismissActiveSharedMenu()
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();

        if (mm == nullptr)
            return;

        if (mm->isThisTheMessageThread())
        {
            if (auto* box = activeSharedMenu().getComponent())
                closeBox (*box);

            // A dismissed box can exist for a while longer, so the pointer is cleared by hand
            // instead of waiting for its deletion.
            activeSharedMenu() = nullptr;
            return;
        }

        // The generation is captured now and compared when the message arrives. A request made at
        // 4 does nothing if a menu has since opened and raised the counter to 5.
        juce::MessageManager::callAsync ([generation = menuGeneration.load()]
        {
            if (menuGeneration.load() == generation)
                dismissActiveSharedMenu();
        });
    }

    void dismissCalloutSafely (juce::Component::SafePointer<juce::CallOutBox>& ref)
    {
        if (ref == nullptr)
            return;

        // The copy is taken before the caller's reference is cleared. The caller sees null at
        // once, and a repeated call returns early.
        juce::Component::SafePointer<juce::CallOutBox> box (ref);
        ref = nullptr;

        auto* mm = juce::MessageManager::getInstanceWithoutCreating();

        if (mm == nullptr)
            return;

        if (mm->isThisTheMessageThread())
        {
            closeBox (*box);
            return;
        }

        juce::MessageManager::callAsync ([box]
        {
            // The box may have been deleted between the request and this callback, so it is
            // checked again.
            if (auto* b = box.getComponent())
                closeBox (*b);
        });
    }

    // Places three points as fractions of bw and bh, offset by 12 and 6. A 28 pixel row passes 12
    // and 16, giving (13.8, 14.8), (16.8, 18.8) and (22.2, 9.2), which ends before the label at
    // 26.
    void drawCheckMark (juce::Graphics& g, float bw, float bh)
    {
        juce::Path tick;
        tick.startNewSubPath (12.0f + 0.15f * bw, 6.0f + 0.55f * bh);
        tick.lineTo (12.0f + 0.4f * bw, 6.0f + 0.8f * bh);
        tick.lineTo (12.0f + 0.85f * bw, 6.0f + 0.2f * bh);
        g.setColour (juce::Colours::white);
        g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    //==============================================================================================
    HoverListBox::HoverListBox (const juce::String& name, juce::ListBoxModel* rowModel)
        : juce::ListBox (name, rowModel)
    {
    }

    HoverListBox::~HoverListBox()
    {
        // This runs before the base class destroys its viewport, so the row holder normally still
        // exists to be released.
        if (listeningToRows && rowHolder != nullptr)
            rowHolder->removeMouseListener (this);
    }

    void HoverListBox::resized()
    {
        juce::ListBox::resized();

        if (! listeningToRows)
            if (auto* holder = getViewport()->getViewedComponent())
            {
                rowHolder = holder;
                // Listening to nested children matters because the rows are separate components
                // that receive the mouse events themselves. The flag prevents a second
                // registration on later resizes.
                holder->addMouseListener (this, true);
                listeningToRows = true;
            }
    }

    void HoverListBox::trackRowAt (juce::Point<int> p)
    {
        int row = -1;

        if (p.x >= 0 && p.x < getWidth())
        {
            auto* view = getViewport();
            const int rowH = std::max (1, getRowHeight());
            // Converts the point to a distance from the top of the first row. At y 30 with the
            // view at 0 and scrolled by 56, the offset is 86, which is row 3 at 28 pixels each.
            const int offset = p.y + view->getViewPositionY() - view->getY();
            // The sign is tested first because integer division rounds towards zero, and an offset
            // of -5 would otherwise count as row 0.
            row = offset < 0 ? -1 : offset / rowH;

            // Empty space below the last row counts as no row.
            if (row >= getModel()->getNumRows())
                row = -1;
        }

        if (row != hoveredRow)
        {
            const int old = hoveredRow;
            hoveredRow = row;
            // Repaints the row that lost the hover and the one that gained it; -1 is ignored by
            // repaintRowStrip().
            repaintRowStrip (old);
            repaintRowStrip (row);
        }
    }

    void HoverListBox::repaintRowStrip (int row)
    {
        if (row < 0)
            return;

        auto* view = getViewport();
        const int rowH = getRowHeight();
        // The inverse of the sum in trackRowAt(): row 3 at 28 pixels, scrolled by 56, starts at
        // 28. Clipping to the list leaves nothing to repaint for a row scrolled out of sight.
        const int top = view->getY() + row * rowH - view->getViewPositionY();
        repaint (juce::Rectangle<int> (view->getX(), top, view->getWidth(), rowH).getIntersection (getLocalBounds()));
    }

    // Events may come from a row component, so their position is converted to this list's
    // coordinates first.
    void HoverListBox::mouseMove (const juce::MouseEvent& e) { trackRowAt (e.getEventRelativeTo (this).getPosition()); }
    void HoverListBox::mouseDrag (const juce::MouseEvent& e) { trackRowAt (e.getEventRelativeTo (this).getPosition()); }

    void HoverListBox::mouseExit (const juce::MouseEvent& e)
    {
        // Exits from one row's component into the next arrive here too; only leaving the list counts.
        if (hoveredRow >= 0 && ! getLocalBounds().contains (e.getEventRelativeTo (this).getPosition()))
        {
            const int old = hoveredRow;
            hoveredRow = -1;
            repaintRowStrip (old);
        }
    }

    // Wheel events over the rows also arrive through the nested mouse listener, so handing on a
    // smooth one would scroll the list twice.
    void HoverListBox::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
    {
        // The viewport scrolls for smooth wheels over the rows already.
        if (wheel.isSmooth && rowHolder != nullptr && e.originalComponent != nullptr
            && (e.originalComponent == rowHolder.getComponent() || rowHolder->isParentOf (e.originalComponent)))
            return;

        juce::ListBox::mouseWheelMove (e, wheel);
    }
}
