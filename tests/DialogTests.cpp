// The editor's dialogs: the message label's layout, the dialog host's fades, backdrop and focus,
// the OK and confirm contents, and their keyboard mapping.

#include "support/DialogTestSupport.h"

#include "UI/dialogs/DialogHost.h"
#include "UI/dialogs/ModalMessageLabel.h"
#include "UI/dialogs/OkConfirmDialogs.h"
#include "UI/kit/Fonts.h"

// Checks dialog labels, cards and hosts by building them directly or through a DialogStack and
// comparing sizes, levels and answers with fixed numbers. Time comes from a fake clock: a test
// advances it and calls the host's timerCallback itself, so a fade can be stopped halfway or
// finished at once. Button answers travel through the message queue, so tests run the message loop
// before counting them. A host is deleted when its fade-out ends, which is why tests watch hosts
// through SafePointers. The environment below is registered during static initialisation, before
// the tests run, and googletest owns and deletes it.
static const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new vyxtest::GuiFrameworkEnvironment (true));

namespace
{
    using Vyxalor::ui::DialogHost;
    using Vyxalor::ui::DialogStack;


    // About 250 characters without a space, so a layout that breaks only between words could not
    // fit it into a card.
    const juce::String longWord = "C:/Users/guitar/Impulses/" + juce::String::repeatedString ("VeryLongCabinetName", 12) + ".wav";

    // A host component with its own dialog stack. The stack holds on to this component from its
    // construction, so the destructor drops it while the component is still whole.
    struct Owner : vyxtest::EditorSizedHost
    {
        ~Owner() override { dialogs.reset(); }
        std::unique_ptr<DialogStack> dialogs = std::make_unique<DialogStack> (*this);
    };

    // Ends the running fade, in or out, in one step. After a fade-out the pointer passed in must
    // not be used again; callers that need to know the outcome keep a SafePointer.
    void finishFade (DialogHost* host, vyxtest::FakeUiClock& clock)
    {
        clock.advance (Vyxalor::ui::ModalTransitionHost::fadeMs);
        host->timerCallback();   // may delete the host
    }

    // Tells whether this machine lets the owner take the keyboard focus at all. The focus checks
    // depend on the answer, so a run without a usable display skips them instead of failing. The
    // focus can arrive late, hence the wait on the message loop.
    bool focusWorks (juce::Component& owner)
    {
        if (! owner.isShowing())
            return false;

        owner.grabKeyboardFocus();
        vyxtest::runMessageLoopUntil ([&] { return owner.hasKeyboardFocus (true); });
        return owner.hasKeyboardFocus (true);
    }
}

//==================================================================================================
TEST (ModalMessageLabel, MeasuredHeightIsThePaintedHeight)
{
    struct Case { const char* name; juce::String text; };
    const Case cases[] = {
        { "long word without spaces", longWord },
        { "empty", {} },
        { "fifteen lines", vyxtest::numberedLines (15) },
        { "words and a long word", "Could not read " + longWord + " because it is not a WAV file." },
    };

    for (const auto& c : cases)
    {
        Vyxalor::ui::ModalMessageLabel label;
        label.setFont (makeMediumFont (16.0f));
        label.setText (c.text, juce::dontSendNotification);
        // 452 by 248 is the largest message area a card gives: 480 wide less 14 on each side, and
        // 360 high less 112.
        label.setBounds (0, 0, 452, 248);

        const int measured = measureDialogTextHeight (label, 452);
        // The measured height is the layout height rounded up to a whole pixel plus 4 pixels of
        // padding. Card heights are built from it, so a difference here would cut off text or show
        // a needless scroll bar.
        EXPECT_EQ (measured, (int) std::ceil (label.getLayoutHeight()) + 4) << c.name;

        // Nothing runs past the text area, so nothing is clipped off at the side.
        juce::TextLayout layout;
        Vyxalor::ui::layoutDialogText (label, 452, layout);
        // The text may end at 438 at most, which is 452 less 14, with half a pixel allowed for
        // rounding.
        for (int i = 0; i < layout.getNumLines(); ++i)
            EXPECT_LE (layout.getLine (i).getLineBoundsX().getEnd(), 452.0f - 14.0f + 0.5f) << c.name << " line " << i;
    }

    // A label that never received a font, text or bounds still measures as the bare 4 pixels of
    // padding.
    Vyxalor::ui::ModalMessageLabel empty;
    EXPECT_EQ (measureDialogTextHeight (empty, 452), 4);

    // Fifteen lines need fifteen line heights; a long word needs several lines, not one.
    Vyxalor::ui::ModalMessageLabel probe;
    probe.setFont (makeMediumFont (16.0f));
    probe.setText ("x", juce::dontSendNotification);
    // Taking off the 4 pixels of padding leaves the height of the text alone, which can then be
    // multiplied by a line count.
    const int oneLine = measureDialogTextHeight (probe, 452) - 4;
    probe.setText (vyxtest::numberedLines (15), juce::dontSendNotification);
    EXPECT_NEAR (measureDialogTextHeight (probe, 452) - 4, 15 * oneLine, 2);
    probe.setText (longWord, juce::dontSendNotification);
    EXPECT_GE (measureDialogTextHeight (probe, 452) - 4, 3 * oneLine - 2);
}

TEST (ModalMessageLabel, ScrollsOnlyWhenTheTextOverflowsAndATextChangeScrollsToTheTop)
{
    Vyxalor::ui::ModalMessageLabel label;
    label.setFont (makeMediumFont (16.0f));
    label.setText ("Short.", juce::sendNotificationSync);
    label.setBounds (0, 0, 452, 120);
    EXPECT_FALSE (label.getScrollBar().isVisible());

    label.setText (vyxtest::numberedLines (30), juce::sendNotificationSync);
    ASSERT_TRUE (label.getScrollBar().isVisible());
    // Scrolls away from the top first. The assertion after it makes sure there is a position to
    // lose, or the final check would pass without proving anything.
    label.getScrollBar().setCurrentRangeStart (200.0);
    ASSERT_GT (label.getScrollBar().getCurrentRangeStart(), 0.0);

    // Only one line fewer than before, so the scroll range hardly changes and the return to 0
    // comes from the new text, not from the old position being clamped to a shorter range.
    label.setText (vyxtest::numberedLines (29), juce::sendNotificationSync);
    EXPECT_EQ (label.getScrollBar().getCurrentRangeStart(), 0.0);
}

//==================================================================================================
TEST (OkConfirmDialogs, CardSizesFollowTheMessage)
{
    // The height is the message height plus 112, held between 180 and 360. That leaves the message
    // 68 to 248 pixels, and a longer text scrolls.
    struct Case { const char* name; juce::String message; int height; bool scrolls; };
    const Case cases[] = {
        { "one line", "Loaded 3 impulse responses.", 180, false },
        { "empty", {}, 180, false },
        { "very long", vyxtest::numberedLines (40), 360, true },
    };

    for (const auto& c : cases)
    {
        VyxJuxOkDialogContent ok ("User IRs", c.message, {}, {}, {});
        VyxJuxConfirmDialogContent confirm ("Delete", c.message, {}, {}, {}, "YES", "NO");

        // The two contents have different types, so the casts give the list one common base
        // pointer type.
        for (auto* content : { static_cast<VyxJuxHeaderedContent*> (&ok), static_cast<VyxJuxHeaderedContent*> (&confirm) })
        {
            EXPECT_EQ (content->getWidth(), 480) << c.name;
            EXPECT_EQ (content->getHeight(), c.height) << c.name;
            // The 112 pixels around the message are 46 above it and 66 below; 14 + 452 + 14 gives
            // the card width of 480.
            EXPECT_EQ (content->messageLabel.getBounds(), juce::Rectangle<int> (14, 46, 452, c.height - 112)) << c.name;
            EXPECT_EQ (content->messageLabel.getScrollBar().isVisible(), c.scrolls) << c.name;
        }
    }

    // A message between the limits: the card is the message height plus 112.
    VyxJuxOkDialogContent middle ("T", vyxtest::numberedLines (6), {}, {}, {});
    const int h = measureDialogTextHeight (middle.messageLabel, 452);
    // Both assertions keep the six lines strictly useful as a middle case: outside 68 to 248 the
    // card height would come from a limit and not from the message.
    ASSERT_GE (h, 68);
    ASSERT_LE (h, 248);
    EXPECT_EQ (middle.getHeight(), h + 112);
}

TEST (OkConfirmDialogs, ButtonCaptionsAndLayout)
{
    struct Case { juce::String given, shown; };
    // A missing caption falls back to OK, and a given one is shown in capitals.
    for (const auto& c : { Case { {}, "OK" }, Case { "ok", "OK" }, Case { "Got it", "GOT IT" } })
    {
        VyxJuxOkDialogContent ok ("T", "m", {}, {}, c.given);
        EXPECT_EQ (ok.okButton.getButtonText(), c.shown);
        // Centred in the card: 176 + 128 + 176 = 480.
        EXPECT_EQ (ok.okButton.getBounds(), juce::Rectangle<int> (176, 126, 128, 32));
    }

    VyxJuxConfirmDialogContent confirm ("T", "m", {}, {}, {}, "Delete", "Keep");
    // Unlike the OK button, the confirm buttons keep the case of their captions.
    EXPECT_EQ (confirm.confirmButton.getButtonText(), "Delete");
    EXPECT_EQ (confirm.cancelButton.getButtonText(), "Keep");
    EXPECT_EQ (confirm.confirmButton.getBounds(), juce::Rectangle<int> (102, 126, 128, 32));
    // The pair is centred with a gap of 20: 102 + 128 + 20 + 128 + 102 = 480.
    EXPECT_EQ (confirm.cancelButton.getBounds(), juce::Rectangle<int> (250, 126, 128, 32));

    const int brandWidth = measureTextWidth ("Vyxalor  |", makeBoldFont (16.0f));
    // Guards the two checks below, which would still agree with each other if the text measured as
    // zero.
    EXPECT_GT (brandWidth, 40);
    EXPECT_EQ (confirm.brandLabel.getBounds(), juce::Rectangle<int> (12, 6, brandWidth + 10, 28));
    // The title starts where the brand label ends, 12 + brandWidth + 10, and runs to 468, leaving
    // 12 at the right edge whatever the brand's width.
    EXPECT_EQ (confirm.titleLabel.getBounds(), juce::Rectangle<int> (22 + brandWidth, 6, 456 - brandWidth - 10, 28));

    // Trailing spaces do not count.
    EXPECT_EQ (measureTextWidth ("Vyxalor   ", makeBoldFont (16.0f)), measureTextWidth ("Vyxalor", makeBoldFont (16.0f)));
}

//==================================================================================================
TEST (DialogHost, KeysMapToTheContentsButtons)
{
    enum class Answer { none, ok, confirm, cancel };
    struct Case { const char* name; bool confirmKind; juce::KeyPress key; bool consumed; Answer answer; };
    const juce::KeyPress escape (juce::KeyPress::escapeKey), enter (juce::KeyPress::returnKey);
    const juce::KeyPress ctrlEnter (juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier, 0);
    const juce::KeyPress letter ('a', {}, 'a');

    // Escape answers OK on a one-button dialog but cancels a confirm dialog. Other keys must be
    // reported as not consumed.
    const Case cases[] = {
        { "OK, Escape", false, escape, true, Answer::ok },
        { "OK, Return", false, enter, true, Answer::ok },
        { "OK, Ctrl+Return", false, ctrlEnter, true, Answer::ok },
        { "OK, letter", false, letter, false, Answer::none },
        { "confirm, Return", true, enter, true, Answer::confirm },
        { "confirm, Ctrl+Return", true, ctrlEnter, true, Answer::confirm },
        { "confirm, Escape", true, escape, true, Answer::cancel },
        { "confirm, letter", true, letter, false, Answer::none },
    };

    vyxtest::FakeUiClock clock;

    for (const auto& c : cases)
    {
        Owner owner;
        std::vector<Answer> answers;
        // Builds a callback that notes which answer arrived, so a wrong or repeated answer shows
        // up in the list.
        auto record = [&answers] (Answer a) { return [&answers, a] { answers.push_back (a); }; };

        auto* host = c.confirmKind ? owner.dialogs->showConfirmDialog_ ("T", "Sure?", record (Answer::confirm), record (Answer::cancel), "YES", "NO")
                                   : owner.dialogs->showOkDialog_ ("T", "Done.", record (Answer::ok), {});
        juce::Component::SafePointer<DialogHost> watched (host);
        finishFade (host, clock);

        // Calls the handler directly, so the mapping is tested without needing the keyboard focus.
        EXPECT_EQ (host->keyPressed (c.key), c.consumed) << c.name;

        if (c.answer == Answer::none)
        {
            EXPECT_FALSE (host->isClosing()) << c.name;
            continue;
        }

        // The answer is delivered through the message loop and not inside keyPressed. From here on
        // the host is reached through the SafePointer.
        vyxtest::runMessageLoopUntil ([&] { return ! answers.empty(); });
        ASSERT_EQ (answers.size(), 1u) << c.name;
        EXPECT_EQ (answers.front(), c.answer) << c.name;
        ASSERT_NE (watched, nullptr);
        EXPECT_TRUE (watched->isClosing()) << c.name;

        // While closing every key is swallowed and does nothing.
        EXPECT_TRUE (watched->keyPressed (escape)) << c.name;
        EXPECT_TRUE (watched->keyPressed (enter)) << c.name;
    }
}

TEST (DialogHost, TheCallbackRunsOnceAndAfterTheClose)
{
    vyxtest::FakeUiClock clock;
    Owner owner;
    int calls = 0;
    bool closingWhenCalled = false;
    juce::Component::SafePointer<DialogHost> watched;

    // The lambda reads watched by reference. It is still null here and is set on the next line,
    // before the message loop can deliver the answer.
    auto* host = owner.dialogs->showOkDialog_ ("T", "Done.", [&] { ++calls; closingWhenCalled = watched != nullptr && watched->isClosing(); }, {});
    watched = host;
    finishFade (host, clock);

    // Three presses before the first answer has been delivered: one answer.
    auto& ok = dynamic_cast<VyxJuxOkDialogContent&> (*host->getContent());
    ok.triggerPrimary();
    ok.triggerCancel();
    ok.okButton.triggerClick();
    vyxtest::runMessageLoopUntil ([&] { return calls > 0; });

    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (closingWhenCalled);
    EXPECT_FALSE (host->getContent()->getParentComponent()->isEnabled());   // the card no longer reacts

    // This second fade is the fade-out that the answer started; its end removes the host from the
    // stack and from the owner.
    finishFade (host, clock);
    EXPECT_EQ (watched, nullptr);
    EXPECT_FALSE (owner.dialogs->hasOpenDialogs());
    EXPECT_EQ (owner.getNumChildComponents(), 0);
}

TEST (DialogHost, StackedDialogsShareOneBackdropAndHandFocusBack)
{
    vyxtest::FakeUiClock clock;
    Owner owner;
    const bool focus = focusWorks (owner);
    // Without focus the test goes on only if there is no display; with one, a failed grab is an
    // error.
    EXPECT_TRUE (focus || ! vyxtest::GuiFrameworkEnvironment::hasDisplay()) << "the owner could not take the focus";

    auto* first = owner.dialogs->showOkDialog_ ("First", "One.", {}, {});
    EXPECT_EQ (first->getBounds(), owner.getLocalBounds());
    // Centred in a 992 by 720 host: (992 - 480) / 2 = 256 and (720 - 180) / 2 = 270.
    EXPECT_EQ (first->getContent()->getBounds(), juce::Rectangle<int> (256, 270, 480, 180));
    clock.advance (125);
    first->timerCallback();
    EXPECT_NEAR (first->getBackdropLevel(), 0.5f, 0.01f);
    finishFade (first, clock);
    EXPECT_FLOAT_EQ (first->getBackdropLevel(), 1.0f);

    // The second starts at the full level; the first stops painting it.
    auto* second = owner.dialogs->showConfirmDialog_ ("Second", "Two?", {}, {}, "YES", "NO");
    EXPECT_FLOAT_EQ (second->getBackdropLevel(), 1.0f);
    EXPECT_TRUE (second->isPaintingBackdrop());
    EXPECT_FALSE (first->isPaintingBackdrop());
    finishFade (second, clock);
    // The last child is the frontmost one, so the second dialog lies over the first.
    EXPECT_EQ (owner.getChildComponent (owner.getNumChildComponents() - 1), second);
    if (focus)
    {
        EXPECT_TRUE (second->hasKeyboardFocus (true));
    }

    // Closing the top one twice: one fade-out, one removal; the backdrop stays where it was.
    juce::Component::SafePointer<DialogHost> watchedSecond (second);
    owner.dialogs->releaseDialog_ (second);
    owner.dialogs->releaseDialog_ (second);
    owner.dialogs->releaseDialog_ (nullptr);
    // The first dialog takes the backdrop over as soon as the second starts to close, not when it
    // is gone, so the dimming never dips.
    EXPECT_TRUE (first->isPaintingBackdrop());
    EXPECT_FLOAT_EQ (first->getBackdropLevel(), 1.0f);
    finishFade (second, clock);
    EXPECT_EQ (watchedSecond, nullptr);
    ASSERT_EQ (owner.dialogs->getHosts().size(), 1u);
    EXPECT_FLOAT_EQ (first->getBackdropLevel(), 1.0f);
    if (focus)
    {
        EXPECT_TRUE (first->hasKeyboardFocus (true));
    }

    // The last one fades the backdrop out itself and gives the focus back to the owner.
    owner.dialogs->releaseDialog_ (first);
    clock.advance (125);
    first->timerCallback();
    EXPECT_NEAR (first->getBackdropLevel(), 0.5f, 0.01f);
    finishFade (first, clock);
    EXPECT_FALSE (owner.dialogs->hasOpenDialogs());
    if (focus)
    {
        // Passing false asks for the owner itself, as focus left in a child would not count.
        EXPECT_TRUE (owner.hasKeyboardFocus (false));
    }
}

TEST (DialogHost, ADialogOpenedDuringAFadeOutStartsFromItsLevelAndEmptyContentGetsTheDefaultSize)
{
    vyxtest::FakeUiClock clock;
    Owner owner;

    auto* first = owner.dialogs->showOkDialog_ ("First", "One.", {}, {});
    finishFade (first, clock);
    owner.dialogs->releaseDialog_ (first);
    clock.advance (125);
    first->timerCallback();
    const float level = first->getBackdropLevel();
    // The level must lie clearly between the ends, or the comparison below could not tell an
    // inherited level from a fresh start at 0 or 1.
    ASSERT_GT (level, 0.1f);
    ASSERT_LT (level, 0.9f);

    // The factory ignores the function it is handed and returns a component without a size, which
    // makes the host fall back to 640 by 384.
    auto* second = owner.dialogs->openDialog ([] (std::function<void()>) { return std::make_unique<juce::Component>(); });
    EXPECT_FLOAT_EQ (second->getBackdropLevel(), level);
    EXPECT_EQ (second->getContent()->getBounds(), juce::Rectangle<int> (176, 168, 640, 384));
    EXPECT_FALSE (second->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));   // not a modal content

    owner.setSize (800, 600);
    owner.dialogs->layoutHosts();
    // Centred again after the resize: (800 - 640) / 2 = 80 and (600 - 384) / 2 = 108.
    EXPECT_EQ (second->getContent()->getBounds(), juce::Rectangle<int> (80, 108, 640, 384));
}

TEST (DialogHost, TearingDownWithDialogsOpenRunsNothing)
{
    vyxtest::FakeUiClock clock;
    int answers = 0;
    // Declared outside the inner block, like the counter, so they can still be read after the
    // owner is gone.
    juce::Component::SafePointer<DialogHost> fading, open;

    {
        Owner owner;
        auto* a = owner.dialogs->showOkDialog_ ("A", "a", [&] { ++answers; }, {});
        finishFade (a, clock);
        owner.dialogs->releaseDialog_ (a);   // fading out when the owner goes
        fading = a;
        open = owner.dialogs->showConfirmDialog_ ("B", "b", [&] { ++answers; }, [&] { ++answers; }, "Y", "N");
        dynamic_cast<VyxJuxModalContent&> (*open->getContent()).triggerPrimary();   // click still queued
        owner.dialogs->beginTeardown();
    }

    EXPECT_EQ (fading, nullptr);
    EXPECT_EQ (open, nullptr);
    // Delivers whatever is still queued, including the click posted before the teardown. A
    // callback that outlived its dialog would run here and raise the count.
    EXPECT_TRUE (vyxtest::drainMessages());
    EXPECT_EQ (answers, 0);
}

//==================================================================================================
TEST (DialogSnapshots, OkAndConfirmOverAnEditorSizedHost)
{
    vyxtest::FakeUiClock clock;
    Owner owner;

    auto* ok = owner.dialogs->showOkDialog_ ("User IRs",
                                             "488 cabs couldn't be loaded.\nLeft out, only 512 cabs are kept: ir0512.wav, ir0513.wav, "
                                             "ir0514.wav and 485 more.\nToo many channels: " + longWord + ".",
                                             {}, "ok");
    finishFade (ok, clock);
    auto& okCard = *ok->getContent();

    for (float scale : { 1.0f, 2.0f })
    {
        const auto image = vyxtest::renderComponentOver (okCard, juce::Colour (0xFF2A2A30), scale);
        EXPECT_TRUE (vyxtest::writePng (image, vyxtest::dialogSnapshotFile ("ok-dialog", scale)));
        // The OK button shows its idle fill under the caption.
        const auto button = okCard.getChildComponent (okCard.getNumChildComponents() - 1)->getBounds();
        // The bounds are in component units, so they are scaled to image pixels before the search,
        // for example 128 by 32 becoming 256 by 64 at scale 2.
        EXPECT_TRUE (vyxtest::areaContains (image, (button.toFloat() * scale).toNearestInt(), juce::Colour (0xFF2D2D2D), 3));
    }

    owner.dialogs->releaseDialog_ (ok);
    finishFade (ok, clock);

    auto* confirm = owner.dialogs->showConfirmDialog_ ("Delete preset", "Delete \"Crunch Lead\" for good? This cannot be undone.",
                                                       {}, {}, "DELETE", "CANCEL");
    finishFade (confirm, clock);

    for (float scale : { 1.0f, 2.0f })
    {
        // Renders the whole owner, not just the card, so that the backdrop is in the picture. The
        // pixel tested below, at 10, 10, lies well outside the centred card.
        const auto image = vyxtest::renderComponentOver (owner, juce::Colour (0xFF2A2A30), scale);
        EXPECT_TRUE (vyxtest::writePng (image, vyxtest::dialogSnapshotFile ("confirm-over-host", scale)));
        // The backdrop dims the host at 0.55 black: #2A2A30 becomes about #13131 6.
        EXPECT_TRUE (vyxtest::pixelIs (image, juce::roundToInt (10 * scale), juce::roundToInt (10 * scale),
                                       juce::Colour (0xFF2A2A30).interpolatedWith (juce::Colours::black, 0.55f), 3));
    }
}
