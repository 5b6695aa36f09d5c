// The tuner overlay's place in the editor: opening and closing, the engine behind it, the output
// mute while tuning and the 250 ms fade.

#include "PluginEditor.h"

#include "processor/PluginProcessor.h"
#include "UI/kit/UiClock.h"
#include "UI/tuner/TunerComponent.h"

namespace
{
    constexpr int tunerWidth = 608, tunerHeight = 400;
    constexpr double tunerFadeMs = 250.0;

    TunerComponent::Reading readTunerResult (TunerResult& result)
    {
        const auto r = result.read();

        TunerComponent::Reading reading;
        reading.frequency = r.frequency;
        reading.cents = r.cents;
        reading.noteName = TunerComponent::noteNameWithOctave (r.midiNote);
        reading.confidence = r.confidence;
        reading.level = r.level;
        reading.hasNote = r.hasNote;
        reading.midiNote = r.midiNote;

        // The engine stamps its readings on the high-resolution counter; the panel lives on the UI
        // clock, so the reading keeps its age and moves onto that clock.
        if (r.timestamp > 0.0)
        {
            const double ageSeconds = juce::jmax (0.0, juce::Time::getMillisecondCounterHiRes() * 0.001 - r.timestamp);
            reading.timestamp = Vyxalor::ui::uiNowMs() * 0.001 - ageSeconds;
        }
        return reading;
    }
}

VyxQorAmpAudioProcessorEditor::OverlayClickCatcher::OverlayClickCatcher (std::function<void()> clickHandler)
    : handler (std::move (clickHandler))
{
    setOpaque (false);
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void VyxQorAmpAudioProcessorEditor::OverlayClickCatcher::mouseDown (const juce::MouseEvent&)
{
    if (handler)
        handler();
}

//==================================================================================================
void VyxQorAmpAudioProcessorEditor::setTunerVisible_ (bool show)
{
    if (show == tunerVisible)
        return;

    stepOverlayFades_ ((double) Vyxalor::ui::uiNowMs());

    if (show)
    {
        if (tunerOverlay == nullptr)
        {
            tunerClickCatcher = std::make_unique<OverlayClickCatcher> ([this] { tunerCatcherClicked_(); });
            addAndMakeVisible (*tunerClickCatcher);
            tunerClickCatcher->toFront (false);
            tunerClickCatcher->setBounds (0, 0, getWidth(), getHeight());

            tunerOverlay = std::make_unique<TunerComponent> ([this] { return readTunerResult (ampProcessor.tunerResult); },
                                                             [this] { setTunerVisible_ (! tunerVisible); });
            tunerOverlay->getReferencePitch = [this] { return ampProcessor.tunerReferenceHz; };
            tunerOverlay->setReferencePitch = [this] (float hz) { ampProcessor.setTunerReferenceHz (TunerComponent::clampReference (hz)); };
            tunerOverlay->getFastMode = [this] { return ampProcessor.tunerFastMode.load(); };
            tunerOverlay->setFastMode = [this] (bool fast) { ampProcessor.setTunerFastMode (fast); };
            tunerOverlay->refreshTitleFromFastMode();
            tunerOverlay->onMuteChanged = [this] (bool mute)
            {
                // A closing panel's MUTE changes nothing; the output is never muted while closed.
                if (! tunerVisible)
                    return;
                tunerMuteRemembered = mute;
                ampProcessor.tunerMute.store (mute);
            };

            tunerOverlay->setAlpha (0.0f);
            addAndMakeVisible (*tunerOverlay);
            tunerOverlay->toFront (false);
            tunerOverlay->setBounds ((getWidth() - tunerWidth) / 2, (getHeight() - tunerHeight) / 2, tunerWidth, tunerHeight);
        }

        tunerOverlay->muteButton.setToggleState (tunerMuteRemembered, juce::dontSendNotification);
        tunerOverlay->repaint();
        ampProcessor.tunerMute.store (tunerMuteRemembered);

        // An open dialog keeps the keys.
        if (isShowing())
            keyboardTarget_().grabKeyboardFocus();
    }
    else
    {
        if (tunerOverlay != nullptr)
        {
            tunerMuteRemembered = tunerOverlay->muteButton.getToggleState();
            if (isShowing() && (tunerOverlay->hasKeyboardFocus (true)))
                grabKeyboardFocus();
        }
    }

    // Starts or stops the analysis thread under the processor's tuner lock.
    ampProcessor.setTunerRequested (show);

    if (! show)
        ampProcessor.tunerMute.store (false);

    if (tunerOverlay != nullptr)
    {
        // A closing panel lets clicks through to the catcher, which only reopens from the TUNE area.
        tunerOverlay->setInterceptsMouseClicks (show, show);
        tunerFadeStartAlpha = tunerOverlay->getAlpha();
        tunerFading = true;
        tunerFadeStartMs = Vyxalor::ui::uiNowMs();
    }

    tunerVisible = show;
    tuneButton.setToggleState (show, juce::dontSendNotification);
    bringOverlaysToFront_();
    repaint();
}

void VyxQorAmpAudioProcessorEditor::stepOverlayFades_ (double nowMs)
{
    if (! tunerFading || tunerOverlay == nullptr)
        return;

    const double t = juce::jlimit (0.0, 1.0, (nowMs - (double) tunerFadeStartMs) / tunerFadeMs);
    const float target = tunerVisible ? 1.0f : 0.0f;
    tunerOverlay->setAlpha (tunerFadeStartAlpha + (target - tunerFadeStartAlpha) * (float) t);

    if (t < 1.0)
        return;

    tunerFading = false;
    if (! tunerVisible)
    {
        tunerOverlay.reset();
        tunerClickCatcher.reset();
    }
}

void VyxQorAmpAudioProcessorEditor::tunerCatcherClicked_()
{
    if (tunerVisible)
    {
        setTunerVisible_ (false);
        return;
    }

    // Fading out: only the TUNE button's area brings the tuner back.
    const auto screen = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    const auto local = getLocalPoint (nullptr, screen);
    const juce::Point<int> point (juce::roundToInt (local.x), juce::roundToInt (local.y));
    if (tuneButton.getBounds().contains (point))
        setTunerVisible_ (! tunerVisible);
}
