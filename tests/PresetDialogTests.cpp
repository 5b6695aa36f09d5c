// The preset browser's dialogs: sizes, keys, delivery of answers before the close, the name
// prompt, and dialogs left open when their host goes.

#include "support/DialogTestSupport.h"

#include "UI/dialogs/OkConfirmDialogs.h"
#include "UI/kit/Fonts.h"
#include "UI/presets/PresetDialogs.h"

// The initialiser of this static runs before main, so the environment is registered in time for
// the test run; googletest owns it from then on and deletes it. The pointer only gives the call a
// place at namespace scope.
static const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new vyxtest::GuiFrameworkEnvironment (true));

namespace
{
    using namespace Vyxalor::presets;

    struct Host : vyxtest::EditorSizedHost
    {
        // Children are stored back to front, so the search starts at the last index and the first
        // overlay met is the one in front. Other kinds of children are passed over, and a host
        // with no dialog gives nullptr.
        ModalOverlay* topOverlay() const
        {
            for (int i = getNumChildComponents(); --i >= 0;)
                if (auto* o = dynamic_cast<ModalOverlay*> (getChildComponent (i)))
                    return o;
            return nullptr;
        }

        // Needs an open dialog whose card is of the named type: the reference cast throws
        // std::bad_cast for another kind, which ends the test instead of letting it check the
        // wrong card.
        template <typename Card>
        Card& topCard() const { return dynamic_cast<Card&> (*topOverlay()->getDialog()); }

        int overlays() const
        {
            int n = 0;
            for (auto* c : getChildren())
                n += dynamic_cast<ModalOverlay*> (c) != nullptr ? 1 : 0;
            return n;
        }
    };


    // An answered dialog leaves the host only once messages run, so tests come here before
    // counting. Nothing is reported from here; callers compare overlays() themselves afterwards. A
    // non-zero count waits for one dialog of a stack to go.
    void waitUntilClosed (Host& host, int expectedOverlays = 0)
    {
        vyxtest::runMessageLoopUntil ([&] { return host.overlays() == expectedOverlays; });
    }
}

TEST (PresetDialogKit, CardSizesFollowTheMessage)
{
    Host host;

    struct Case { const char* name; juce::String message; };
    for (const auto& c : { Case { "short", "Preset saved." }, Case { "middle", vyxtest::numberedLines (8) }, Case { "long", vyxtest::numberedLines (40) } })
    {
        VyxDialog::showOK (host, "Saved", c.message, {}, {});
        auto& card = host.topCard<VyxOK>();
        // 612 is the card's width of 640 less a margin of 14 on both sides, the same width the
        // message label gets.
        const int t = measureDialogTextHeight (card.messageLabel, 612);
        // The height joins up at both limits: 100 + 124 gives the 224 of short texts and 236 + 124
        // gives the cap of 360. A text 150 high makes a card of 274, whose label gets 274 - 118 =
        // 156, six more than the text.
        const int expected = t < 100 ? 224 : t < 236 ? t + 124 : 360;

        EXPECT_EQ (card.getBounds(), juce::Rectangle<int> ((992 - 640) / 2, (720 - expected) / 2, 640, expected)) << c.name;
        EXPECT_EQ (card.messageLabel.getBounds(), juce::Rectangle<int> (14, 56, 612, expected - 118)) << c.name;
        EXPECT_EQ (host.topOverlay()->getBounds(), host.getLocalBounds());
        // Makes sure the eight lines really land in the growing range with the fonts in use;
        // otherwise the t + 124 branch could go untried without notice.
        if (juce::String (c.name) == "middle")
        {
            EXPECT_TRUE (t >= 100 && t < 236) << t;
        }
        if (juce::String (c.name) == "long")
        {
            EXPECT_TRUE (card.messageLabel.getScrollBar().isVisible());
        }
    }

    // All three dialogs are still stacked here. The count is read with no message loop in between,
    // so closeAllOn has to detach them before it returns.
    VyxDialog::closeAllOn (host);
    EXPECT_EQ (host.overlays(), 0);
}

TEST (PresetDialogKit, KeysAnswerTheCard)
{
    enum class Answer { none, ok, confirm, cancel };
    struct Case { const char* name; bool confirmKind; juce::KeyPress key; Answer answer; };
    const juce::KeyPress escape (juce::KeyPress::escapeKey);
    const juce::KeyPress shiftEscape (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0);
    const juce::KeyPress enter (juce::KeyPress::returnKey);
    const juce::KeyPress ctrlEnter (juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier, 0);
    // Key code 0 with a newline as its character: the card must go by the character here, since
    // the code is not that of Return.
    const juce::KeyPress lineFeed (0, {}, '\n');
    const juce::KeyPress letter ('x', {}, 'x');

    const Case cases[] = {
        { "OK, Return", false, enter, Answer::ok },
        { "OK, Ctrl+Return", false, ctrlEnter, Answer::ok },
        { "OK, line feed", false, lineFeed, Answer::ok },
        { "OK, Escape", false, escape, Answer::ok },
        { "OK, Shift+Escape", false, shiftEscape, Answer::none },
        { "OK, letter", false, letter, Answer::none },
        { "confirm, Return", true, enter, Answer::confirm },
        { "confirm, Ctrl+Return", true, ctrlEnter, Answer::confirm },
        { "confirm, Escape", true, escape, Answer::cancel },
        { "confirm, Shift+Escape", true, shiftEscape, Answer::none },
    };

    for (const auto& c : cases)
    {
        Host host;
        std::vector<Answer> answers;
        auto record = [&answers] (Answer a) { return [&answers, a] { answers.push_back (a); }; };

        if (c.confirmKind)
            VyxDialog::showConfirm (host, "Delete", "Sure?", record (Answer::confirm), record (Answer::cancel), {}, {});
        else
            VyxDialog::showOK (host, "Saved", "Done.", record (Answer::ok), {});

        auto* card = host.topOverlay()->getDialog();
        // The key goes straight to the card, so no focus or window is needed. The result says
        // whether the card consumed it; Shift+Escape and the letter have to be passed on
        // unconsumed.
        EXPECT_EQ (card->keyPressed (c.key), c.answer != Answer::none) << c.name;

        if (c.answer == Answer::none)
        {
            EXPECT_TRUE (answers.empty()) << c.name;
            continue;
        }

        // The answer comes at once, while the dialog is still up; the close follows.
        ASSERT_EQ (answers.size(), 1u) << c.name;
        EXPECT_EQ (answers.front(), c.answer) << c.name;
        EXPECT_EQ (host.overlays(), 1) << c.name;
        EXPECT_TRUE (card->keyPressed (c.key));   // a second answer is not given
        waitUntilClosed (host);
        EXPECT_EQ (host.overlays(), 0) << c.name;
        EXPECT_EQ (answers.size(), 1u) << c.name;
    }
}

TEST (PresetDialogKit, ButtonTextsAndDefaults)
{
    Host host;
    VyxDialog::showOK (host, "T", "m", {}, {});
    EXPECT_EQ (host.topCard<VyxOK>().button.getButtonText(), "OK");

    // The header's brand fits its label whole (a label squeezes text wider than its inner area).
    const auto& brand = host.topCard<VyxOK>().brandLabel;
    EXPECT_LE (measureTextWidth (brand.getText(), brand.getFont()) + brand.getBorderSize().getLeftAndRight(), brand.getWidth());
    VyxDialog::showConfirm (host, "T", "m", {}, {}, {}, {});
    EXPECT_EQ (host.topCard<VyxConfirm>().confirmButton.getButtonText(), "OK");
    EXPECT_EQ (host.topCard<VyxConfirm>().cancelButton.getButtonText(), "CANCEL");
    // The two buttons are centred as a pair: 128 + 20 + 128 = 276, and (640 - 276) / 2 = 182. The
    // second one starts at 182 + 128 + 20 = 330.
    EXPECT_EQ (host.topCard<VyxConfirm>().confirmButton.getBounds(), juce::Rectangle<int> (182, 170, 128, 32));
    EXPECT_EQ (host.topCard<VyxConfirm>().cancelButton.getBounds(), juce::Rectangle<int> (330, 170, 128, 32));
    VyxDialog::showTextInput (host, "New preset", "Name", "Lead", true, {}, {}, "SAVE");
    EXPECT_EQ (host.topCard<VyxNamePrompt>().confirmButton.getButtonText(), "SAVE");
    EXPECT_EQ (host.overlays(), 3);
    VyxDialog::closeAllOn (host);
}

TEST (PresetDialogKit, AnAnswerThatOpensAnotherDialogStacksItAbove)
{
    Host host;
    VyxDialog::showConfirm (host, "Overwrite", "Replace it?", [&host]
    {
        VyxDialog::showOK (host, "Saved", "Preset saved.", {}, {});
    }, {}, {}, {});

    // triggerClick posts the click instead of running it, so the message loop has to run before
    // the callback can open the second dialog.
    host.topCard<VyxConfirm>().confirmButton.triggerClick();
    vyxtest::runMessageLoopUntil ([&] { return dynamic_cast<VyxOK*> (host.topOverlay()->getDialog()) != nullptr; });
    // The confirm card closes after its answer, beneath the new dialog. Waiting for one overlay
    // rather than none shows that this close takes the answered dialog and leaves the newer one.
    waitUntilClosed (host, 1);
    ASSERT_EQ (host.overlays(), 1);
    EXPECT_NE (dynamic_cast<VyxOK*> (host.topOverlay()->getDialog()), nullptr);
    VyxDialog::closeAllOn (host);
}

TEST (PresetDialogKit, NamePromptSubmitsTrimmedTextAndCancels)
{
    // A name of blanks only is trimmed to an empty string and still submitted, not refused, so a
    // receiver has to deal with an empty name.
    struct Case { const char* name; juce::String typed; bool viaReturn; juce::String submitted; };
    const Case cases[] = {
        { "spaces around", "  Crunch Lead  ", true, "Crunch Lead" },
        { "only spaces", "    ", false, "" },
        { "button", "Clean", false, "Clean" },
    };

    for (const auto& c : cases)
    {
        Host host;
        juce::StringArray submitted;
        int cancels = 0;
        VyxDialog::showTextInput (host, "New preset", "Name your preset", "Preset 1", true,
                                  [&] (juce::String s) { submitted.add (s); }, [&] { ++cancels; }, "SAVE");
        auto& prompt = host.topCard<VyxNamePrompt>();
        prompt.editor.setText (c.typed, false);

        if (c.viaReturn)
            prompt.editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        else
            prompt.confirmButton.triggerClick();

        vyxtest::runMessageLoopUntil ([&] { return ! submitted.isEmpty(); });
        ASSERT_EQ (submitted.size(), 1) << c.name;
        EXPECT_EQ (submitted[0], c.submitted) << c.name;
        waitUntilClosed (host);
        EXPECT_EQ (host.overlays(), 0) << c.name;
        EXPECT_EQ (cancels, 0);
    }

    // Escape in the field cancels.
    Host host;
    int cancels = 0;
    VyxDialog::showTextInput (host, "New preset", "Name", "x", true, {}, [&] { ++cancels; }, "SAVE");
    host.topCard<VyxNamePrompt>().editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    vyxtest::runMessageLoopUntil ([&] { return cancels > 0; });
    EXPECT_EQ (cancels, 1);
    waitUntilClosed (host);
}

TEST (PresetDialogKit, MultiLinePromptTakesReturnAsALineBreak)
{
    Host host;
    int submits = 0;
    // The false makes the prompt multi-line; the prompts above pass true, with which Return
    // submits.
    VyxDialog::showTextInput (host, "Notes", "Notes", "", false, [&] (juce::String) { ++submits; }, {}, "SAVE");
    auto& prompt = host.topCard<VyxNamePrompt>();
    prompt.editor.insertTextAtCaret ("a");
    prompt.editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    prompt.editor.insertTextAtCaret ("b");
    EXPECT_EQ (prompt.editor.getText(), "a\nb");
    EXPECT_EQ (submits, 0);
    VyxDialog::closeAllOn (host);
}

TEST (PresetDialogKit, NamePromptOpensFocusedWithItsTextSelectedInTheDialogFont)
{
    // Keyboard focus needs a real window on a display, so the test is skipped where there is none
    // instead of failing.
    if (! vyxtest::GuiFrameworkEnvironment::hasDisplay())
        GTEST_SKIP() << "needs the private display";

    Host host;
    VyxDialog::showTextInput (host, "New preset", "Name your preset", "Preset 7", true, {}, {}, "SAVE");
    auto& prompt = host.topCard<VyxNamePrompt>();
    vyxtest::runMessageLoopUntil ([&] { return prompt.editor.hasKeyboardFocus (false); });

    EXPECT_TRUE (prompt.editor.hasKeyboardFocus (false));
    EXPECT_EQ (prompt.editor.getHighlightedText(), "Preset 7");
    EXPECT_TRUE (prompt.editorBg.focused);
    EXPECT_EQ (prompt.editor.getFont().getTypefaceName(), makeMediumFont (16.0f).getTypefaceName());
    VyxDialog::closeAllOn (host);
}

TEST (PresetDialogKit, AHostThatGoesTakesItsOpenDialogsWithoutAnswering)
{
    int answers = 0;
    juce::Component::SafePointer<ModalOverlay> first, second;

    struct Owner : Host
    {
        int* answers = nullptr;
        std::unique_ptr<int> controller = std::make_unique<int> (0);   // stands for what the answers reach
        // Declared last so that it is destroyed first: members go in reverse order, so the dialogs
        // are closed while controller and the component base still exist.
        ScopedPresetDialogs dialogs { *this };
    };

    {
        Owner owner;
        owner.answers = &answers;
        VyxDialog::showOK (owner, "T", "m", [&answers] { ++answers; }, {});
        first = owner.topOverlay();
        VyxDialog::showConfirm (owner, "T", "m", [&answers] { ++answers; }, [&answers] { ++answers; }, {}, {});
        second = owner.topOverlay();
        owner.topCard<VyxConfirm>().confirmButton.triggerClick();   // queued, never delivered
    }

    // A SafePointer turns null when its component is deleted, so this shows the overlays were
    // destroyed and not merely taken off the host.
    EXPECT_EQ (first, nullptr);
    EXPECT_EQ (second, nullptr);

    // Without the scoped keeper the overlays still go with their host.
    {
        Host plain;
        VyxDialog::showTextInput (plain, "T", "p", "x", true, [&answers] (juce::String) { ++answers; }, {}, "SAVE");
        first = plain.topOverlay();
        plain.topCard<VyxNamePrompt>().confirmButton.triggerClick();
    }

    EXPECT_EQ (first, nullptr);
    // The clicks triggered above may still be queued. Draining the queue gives them their chance
    // to arrive, and only then does a count of zero say anything.
    EXPECT_TRUE (vyxtest::drainMessages());
    EXPECT_EQ (answers, 0);
}

TEST (PresetDialogSnapshots, NamePromptAndInformation)
{

    Host host;
    VyxDialog::showTextInput (host, "New preset", "Name your preset", "Crunch Lead 2", true, {}, {}, "SAVE");
    vyxtest::runMessageLoopUntil ([&] { return host.topCard<VyxNamePrompt>().editorBg.focused; });

    for (float scale : { 1.0f, 2.0f })
    {
        const auto image = vyxtest::renderComponentOver (host, juce::Colour (0xFF2A2A30), scale);
        EXPECT_TRUE (vyxtest::writePng (image, vyxtest::dialogSnapshotFile ("name-prompt", scale)));
        // The field's dark rounded background is there.
        const auto field = host.topCard<VyxNamePrompt>().editorBg.getBounds()
                               + host.topOverlay()->getDialog()->getPosition();
        // The bounds of editorBg are relative to the card, so the card's position is added; the
        // overlay covers the host from its origin, so that gives host coordinates. The scale then
        // turns them into pixels: x = 100 becomes 200 at scale 2.
        EXPECT_TRUE (vyxtest::areaContains (image, (field.toFloat() * scale).toNearestInt(), juce::Colour (0xFF2D2D2D), 3));
    }

    VyxDialog::closeAllOn (host);
    VyxDialog::showConfirm (host, "Delete preset", "Delete \"User/Crunch Lead\"? This cannot be undone.", {}, {}, "DELETE", {});

    for (float scale : { 1.0f, 2.0f })
        EXPECT_TRUE (vyxtest::writePng (vyxtest::renderComponentOver (host, juce::Colour (0xFF2A2A30), scale),
                                        vyxtest::dialogSnapshotFile ("preset-confirm", scale)));

    VyxDialog::closeAllOn (host);
}
