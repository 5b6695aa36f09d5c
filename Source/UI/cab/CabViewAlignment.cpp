/*
 * Swaps the two cabinets for random ones on request, and aligns them in time and polarity. A click
 * normally ends in armAlignment_, which records the cabinet generations and a start time;
 * alignmentStep_ polls that request, waits for loading selectors, starts the measurement and later
 * passes its outcome to applyAlignment_. The generation counters tie these stages together: a
 * request, a result or a parked message is dropped once they no longer match. Results go to the
 * delay and phase parameters and are reported through the delay faders and selectors.
 */
#include "CabView.h"

#include "engine/FactoryCabs.h"
#include "params/ParameterIds.h"
#include "processor/PluginProcessor.h"
#include "UI/kit/UiClock.h"

// RANDO and ALIGN, and the alignment run the editor timer completes.

using Vyxalor::ui::uiNowMs;

namespace
{
    // Takes the value in the parameter's own units, such as milliseconds, and normalises it,
    // because setValueNotifyingHost expects 0 to 1. An unknown id is ignored.
    void writeParameter (juce::AudioProcessorValueTreeState& state, const char* id, float plainValue)
    {
        auto* parameter = state.getParameter (id);
        if (parameter == nullptr)
            return;
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
        parameter->endChangeGesture();
    }
}

std::int32_t CabView::bankGenerations_() const noexcept
{
    return Vyxalor::ui::align::combineBankGenerations (processor.userIrBank1.getGeneration(), processor.userIrBank2.getGeneration());
}

void CabView::runFirstRunGuarantee_()
{
    processor.runFirstRunStep();
}

std::optional<int> CabView::pickRandomCab_ (int count, int current, int other)
{
    return Vyxalor::ui::align::pickRandomCab (count, current, other, Vyxalor::ui::align::sharedCabGenerator());
}

void CabView::armAlignment_ (int mode)
{
    pendingAlignMessage.clear();
    alignment.mode = (std::uint8_t) mode;
    // Runs before the generations are read, so a cabinet change made by this step belongs to the
    // snapshot and does not cancel the request.
    runFirstRunGuarantee_();
    alignment.irGeneration = processor.cabIrGeneration.load();
    alignment.userBankGenerations = bankGenerations_();
    alignment.pending = true;
    alignment.startMs = uiNowMs();

    for (auto* selector : { cab1Selector.get(), cab2Selector.get() })
        if (selector != nullptr && selector->loading)
        {
            selector->statusText = "LOADING";
            selector->statusStartMs = uiNowMs();
            selector->statusBlinkPhase = 0;
            selector->comboBox.repaint();
        }
}

void CabView::onAlignClicked_()
{
    alignButton.clickFlashStartMs = uiNowMs();
    alignButton.repaint();
    armAlignment_ (0);
}

void CabView::randomiseSlot_ (CabSelector& selector, bool userSlot, int current, std::optional<int> pick, bool& changed)
{
    changed = pick.has_value() && *pick != current;
    if (! changed)
        return;

    if (userSlot)
    {
        selector.selectUserIr (*pick);
        return;
    }

    processor.useFactoryCab (selector.slot);
    selector.sourceMode = 0;
    // Emptying the text also clears the box's selected id, so the selection below counts as a
    // change. Its synchronous notification runs the change handler before this method returns.
    selector.comboBox.setText ({}, juce::dontSendNotification);
    selector.comboBox.setSelectedId (*pick, juce::sendNotificationSync);
}

void CabView::onRandoClicked_()
{
    randoButton.clickFlashStartMs = uiNowMs();
    randoButton.repaint();
    if (cab1Selector == nullptr || cab2Selector == nullptr)
        return;

    runFirstRunGuarantee_();

    const int user1 = processor.cab1UserIrIndex(), user2 = processor.cab2UserIrIndex();
    const bool userSlot1 = user1 > 0, userSlot2 = user2 > 0;
    const auto names1 = processor.getUserIrNames (1), names2 = processor.getUserIrNames (2);
    const int factoryCount = juce::jmax (1, getFactoryCabCount());
    const int count1 = userSlot1 ? names1.size() : factoryCount;
    const int count2 = userSlot2 ? names2.size() : factoryCount;
    const int current1 = userSlot1 ? user1 : juce::roundToInt (Vyxalor::ui::cab::rawValueOr (processor.apvts, vyxparams::id::cab1Index, 1.0f));
    const int current2 = userSlot2 ? user2 : juce::roundToInt (Vyxalor::ui::cab::rawValueOr (processor.apvts, vyxparams::id::cab2Index, 1.0f));

    // Slot 1 is drawn first, with -1 in place of a cabinet to avoid. Slot 2 has to follow, because
    // its exclusion is worked out from slot 1's draw.
    const auto new1 = pickRandomCab_ (count1, current1, -1);
    const int other = Vyxalor::ui::align::slotTwoExclusion (userSlot1, userSlot2, new1, current1, names1, names2);
    const auto new2 = pickRandomCab_ (count2, current2, other);

    bool changed1 = false, changed2 = false;
    randomiseSlot_ (*cab1Selector, userSlot1, current1, new1, changed1);
    randomiseSlot_ (*cab2Selector, userSlot2, current2, new2, changed2);

    for (auto [selector, changed] : { std::pair<CabSelector*, bool> { cab1Selector.get(), changed1 }, { cab2Selector.get(), changed2 } })
        if (changed)
        {
            selector->clickFlashStartMs = uiNowMs();
            selector->repaint();
        }

    // Arms last, so a generation that the selections above change synchronously is already in the
    // snapshot and does not cancel the request. It runs even when neither slot changed.
    armAlignment_ (1);
}

//==================================================================================================
void CabView::alignmentStep_ (juce::uint32 now)
{
    // A finished result is collected before the pending check, because the request that started it
    // was cleared when the measurement began.
    if (auto outcome = measurement.takeResult())
    {
        // A cabinet that changed while the worker measured makes the result stale.
        if (processor.cabIrGeneration.load() == measurementGeneration && bankGenerations_() == measurementBankGenerations)
            applyAlignment_ (*outcome, measurement.getMode());
    }

    if (! alignment.pending)
        return;

    // The unsigned difference stays right when the millisecond counter wraps. A request armed at
    // 10000 is still alive at 11499 and dropped at 11500, even if a selector is still loading.
    // Dropping it writes no parameter and shows no message.
    if ((juce::uint32) (now - alignment.startMs) > 1499
        || processor.cabIrGeneration.load() != alignment.irGeneration
        || bankGenerations_() != alignment.userBankGenerations)
    {
        alignment.pending = false;
        return;
    }

    if ((cab1Selector != nullptr && cab1Selector->loading) || (cab2Selector != nullptr && cab2Selector->loading))
        return;

    alignment.pending = false;

    Vyxalor::ui::align::AlignmentInputs inputs;
    const double rate = processor.getSampleRate();
    inputs.sampleRate = rate > 0.0 ? rate : 48000.0;
    inputs.factory1 = (int) Vyxalor::ui::cab::rawValueOr (processor.apvts, vyxparams::id::cab1Index, 1.0f);
    inputs.factory2 = (int) Vyxalor::ui::cab::rawValueOr (processor.apvts, vyxparams::id::cab2Index, 1.0f);
    inputs.user1 = processor.cab1UserIrIndex();
    inputs.user2 = processor.cab2UserIrIndex();
    // Cab 1's polarity is an input and cab 2's is an output: applyAlignment_ writes the flip to
    // cab 2 and leaves cab 1's switch alone.
    inputs.cab1PhaseFlipped = Vyxalor::ui::cab::rawValueOr (processor.apvts, vyxparams::id::cab1PhaseFlip, 0.0f) > 0.5f;
    inputs.bank1 = &processor.userIrBank1;
    inputs.bank2 = &processor.userIrBank2;

    // Taken from the request rather than loaded again, so a cabinet replaced just after the check
    // above still makes the result stale.
    measurementGeneration = alignment.irGeneration;
    measurementBankGenerations = alignment.userBankGenerations;
    measurement.start (inputs, alignment.mode);
}

void CabView::applyAlignment_ (const Vyxalor::ui::align::AlignmentOutcome& outcome, std::uint8_t mode)
{
    using Kind = Vyxalor::ui::align::AlignmentOutcome::Kind;
    const bool rando = mode == 1;

    if (outcome.kind == Kind::noIr)
    {
        if (rando)
            showAlignmentDelays (0.0f, 0.0f);
        showSelectorStatus (outcome.slot, "NO IR");
        return;
    }

    auto& state = processor.apvts;
    writeParameter (state, vyxparams::id::cab1Delay, outcome.cab1DelayMs);
    writeParameter (state, vyxparams::id::cab2Delay, outcome.cab2DelayMs);
    writeParameter (state, vyxparams::id::cab2PhaseFlip, outcome.cab2PhaseFlip ? 1.0f : 0.0f);
    // Read back after the writes, so the texts show the values the parameters hold rather than the
    // ones requested.
    const float r1 = Vyxalor::ui::cab::rawValueOr (state, vyxparams::id::cab1Delay, 0.0f), r2 = Vyxalor::ui::cab::rawValueOr (state, vyxparams::id::cab2Delay, 0.0f);

    // Tested after the writes, so the delays and phase of this outcome are kept, while the ALIGN
    // tooltip stays as it was.
    if (outcome.kind == Kind::limitReached)
    {
        if (rando)
            showAlignmentDelays (0.0f, 0.0f);
        showSelectorStatus (outcome.slot, "LIMIT REACHED");
        return;
    }

    if (rando)
    {
        // flushParkedMessage_ compares a parked message with this generation, so it is brought up
        // to date before showAlignmentDelays can park one.
        alignment.irGeneration = processor.cabIrGeneration.load();
        showAlignmentDelays (r1, r2);
    }
    else
    {
        // ALIGN reports one cabinet: a positive lag shows cab 1's delay, while zero or a negative
        // lag shows cab 2's.
        const bool cab1Later = outcome.appliedLag > 0;
        if (auto* fader = (cab1Later ? cab1DelayFader : cab2DelayFader).get())
            fader->showMessage ("+" + juce::String (cab1Later ? r1 : r2, 3) + " ms");
    }

    alignButton.setTooltip ("Cab 1: " + juce::String (r1, 3) + " ms; Cab 2: " + juce::String (r2, 3) + " ms"
                            + (outcome.correlation < 0.0 ? "; polarity corrected." : "."));
}

// Zero is judged on the three-decimal text, so 0.0004 ms counts as no delay. For 0 and 0.25 ms,
// cab 1's reading fades out and cab 2 gets "+0.250 ms". If both are non-zero, cab 1's delay is the
// one shown.
void CabView::showAlignmentDelays (float d1, float d2)
{
    const auto t1 = juce::String (d1, 3), t2 = juce::String (d2, 3);
    const auto now = uiNowMs();
    ValueLabelFader* target = nullptr;
    ValueLabelFader* other = nullptr;
    int slot = 0;
    juce::String text;

    if (t1 == "0.000")
    {
        if (cab1DelayFader != nullptr)
            cab1DelayFader->fadeOutNow (now);
        pendingAlignMessage.clear();
        if (t2 == "0.000")
        {
            if (cab2DelayFader != nullptr)
                cab2DelayFader->fadeOutNow (now);
            return;
        }
        target = cab2DelayFader.get();
        other = cab1DelayFader.get();
        slot = 2;
        text = "+" + t2 + " ms";
    }
    else
    {
        if (cab2DelayFader != nullptr)
            cab2DelayFader->fadeOutNow (now);
        pendingAlignMessage.clear();
        target = cab1DelayFader.get();
        other = cab2DelayFader.get();
        slot = 1;
        text = "+" + t1 + " ms";
    }

    // While the other fader is still active the text is parked, and flushParkedMessage_ shows it
    // once that fader is idle.
    if (other != nullptr && other->isActive())
    {
        pendingAlignMessageSlot = slot;
        pendingAlignMessage = text;
    }
    else if (target != nullptr)
    {
        target->showMessage (text);
    }
}

void CabView::flushParkedMessage_ (juce::uint32)
{
    if (pendingAlignMessage.isEmpty())
        return;

    auto* own = (pendingAlignMessageSlot == 1 ? cab1DelayFader : cab2DelayFader).get();
    auto* other = (pendingAlignMessageSlot == 1 ? cab2DelayFader : cab1DelayFader).get();

    // An active fader with empty message text is busy with something other than a message, so the
    // parked text gives way and is dropped. It is also dropped when a cabinet has changed, because
    // its delay then belongs to the old pair.
    const bool ownTaken = own != nullptr && own->isActive() && own->getMessageText().isEmpty();
    const bool otherTaken = other != nullptr && other->isActive() && other->getMessageText().isEmpty();
    if (ownTaken || otherTaken || processor.cabIrGeneration.load() != alignment.irGeneration
        || bankGenerations_() != alignment.userBankGenerations)
    {
        pendingAlignMessage.clear();
        return;
    }

    if (other != nullptr && other->isActive())
        return;

    if (own != nullptr)
        own->showMessage (pendingAlignMessage);
    pendingAlignMessage.clear();
}

void CabView::showSelectorStatus (int slot, const juce::String& text)
{
    auto* selector = (slot == 2 ? cab2Selector : cab1Selector).get();
    if (selector == nullptr)
        return;

    selector->statusText = text;
    selector->statusStartMs = uiNowMs();
    selector->statusBlinkPhase = -1;
    if (text.isNotEmpty())
    {
        selector->statusBlinkPhase = 0;
        selector->comboBox.repaint();
    }
}
