/*
 * Advances what moves or is polled in the editor, one step per timer tick: overlay and hover
 * fades, value overlays, meters, the preset display and the channel-dependent buttons. Meter data
 * goes from the processor's atomics through meterSource to the displayed levels, and
 * repaintMetersIfChanged_() then invalidates just the meters that look different. The keyboard
 * focus offer and the first-run default preset are each handled once, guarded by a flag.
 */
#include "PluginEditor.h"

#include <utility>

#include "params/ParameterIds.h"
#include "processor/PluginProcessor.h"
#include "UI/kit/AnimationRegistries.h"
#include "UI/kit/UiClock.h"
#include "UI/presets/PresetBar.h"
#include "UI/presets/PresetController.h"
#include "UI/presets/VyxQorPresetImpl.h"
#include "UI/cab/CabView.h"
#include "UI/rack/SFXView.h"

void VyxQorAmpAudioProcessorEditor::timerCallback()
{
    using Vyxalor::ui::uiNowMs;

    stepOverlayFades_ ((double) uiNowMs());

    // Once the window has been drawn the keys are the editor's, unless something in it already has them.
    if (paintedOnScreen && ! std::exchange (keyboardFocusOffered, true))
        offerKeyboardFocus_();

    ampProcessor.serviceCabSlots();

    {
        const auto* gain = ampProcessor.apvts.getRawParameterValue (vyxparams::id::inputGain);
        IdleMeterDecay::Reading reading;
        // Relaxed loads promise no common moment, so the values may come from different audio
        // blocks; for a meter display that is enough.
        reading.processedSampleCount = ampProcessor.processedSampleCount.load (std::memory_order_relaxed);
        reading.inputPeak = ampProcessor.inputMeterPeak.load (std::memory_order_relaxed);
        reading.outputPeak = ampProcessor.outputMeterPeak.load (std::memory_order_relaxed);
        reading.inputLevel = ampProcessor.inputMeterLevel.load (std::memory_order_relaxed);
        reading.outputLevel = ampProcessor.outputMeterLevel.load (std::memory_order_relaxed);
        reading.inputGainDb = gain != nullptr ? gain->load() : 0.0f;
        meterSource.tick (reading);
    }

    syncPresetDisplay_();

    const auto now = uiNowMs();

    const int inputs = ampProcessor.getTotalNumInputChannels(), outputs = ampProcessor.getTotalNumOutputChannels();
    // Polled on each tick, since both stereo buttons depend on the channel counts.
    if (inputs != lastNumInputs || outputs != lastNumOutputs)
    {
        lastNumInputs = inputs;
        lastNumOutputs = outputs;
        if (sfxView != nullptr)
        {
            sfxView->updateDelayStereoButton();
            sfxView->resized();
        }
        updateMonoStereoButton_();
    }

    // After the first tick the mix moves 4 per second, a full fade in 250 ms: 16 ms gives 0.064.
    // The limit of 0.1 s keeps a stalled timer from stepping more than 0.4, and the unsigned
    // difference stays right when the clock wraps.
    const float hoverStep = lastHoverTickMs == 0 ? 1.0f / 15.0f
                                                 : 4.0f * juce::jlimit (0.0f, 0.1f, (float) (juce::uint32) (now - lastHoverTickMs) / 1000.0f);
    lastHoverTickMs = now;
    stepHoverRegistry (*this, hoverStep);
    stepTextFadeRegistry (uiNowMs());

    if (sfxView != nullptr && sfxView->isVisible())
        sfxView->tickValueOverlays (now);

    for (auto* fader : { inputFader.get(), gateFader.get(), outputFader.get() })
        if (fader != nullptr)
            fader->tick (now);

    if (awaitingDefaultPreset && presetController != nullptr && presetProvider != nullptr)
    {
        // A first run writes the factory presets on another path; show the default once it exists.
        const auto defaultFile = presetProvider->getPresetsFolder().getChildFile ("Factory").getChildFile ("Default.vyx");
        if (defaultFile.existsAsFile())
        {
            presetController->refresh();
            // The rescan can clear the modified mark, so the processor's state is copied over
            // again.
            syncPresetDisplay_();
            awaitingDefaultPreset = false;
        }
    }

    const float dt = Vyxalor::ui::meter::meterTimeStep (uiNowMs(), lastMeterTickMs);
    Vyxalor::ui::meter::stepMeter (inputMeterLevel, inputMeterHold, meterSource.inputTarget, dt);
    Vyxalor::ui::meter::stepMeter (outputMeterLevel, outputMeterHold, meterSource.outputTarget, dt);
    repaintMetersIfChanged_();

    if (cabView != nullptr)
        cabView->timerTick_ (now, cabView->isVisible(), paintedOnScreen);

    // The stamp is cleared in paintOverChildren(), so the first repaint after the flash time both
    // removes the overlay and ends these requests.
    if (presetBar != nullptr && barFlashStartMs != 0)
        if (auto area = presetBar->getBounds().getIntersection (getLocalBounds()); ! area.isEmpty())
            repaint (area);
}

void VyxQorAmpAudioProcessorEditor::repaintMetersIfChanged_()
{
    // Only a change of the painted bar height changes pixels; repaint that meter alone.
    const std::pair<juce::Rectangle<int>, float> meters[] = { { inputMeterArea, inputMeterLevel },
                                                              { outputMeterArea, outputMeterLevel } };
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& [area, level] = meters[i];
        const int pixels = Vyxalor::ui::meter::visibleBarPixels (area, level);
        const int alphaStep = juce::roundToInt (Vyxalor::ui::meter::barAlpha (level) * 255.0f);
        // Packs height and opacity into one number: 40 pixels at alpha step 200 give 10440. With
        // no visible bar the opacity is left out, so it cannot cause a repaint.
        const int signature = pixels * 256 + (pixels > 0 ? alphaStep : 0);
        if (signature == paintedMeterPixels[i] || area.isEmpty())
            continue;

        paintedMeterPixels[i] = signature;
        if (auto clipped = area.getIntersection (getLocalBounds()); ! clipped.isEmpty())
            repaint (clipped);
    }
}
