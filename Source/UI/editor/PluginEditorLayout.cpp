/*
 * Places the editor's controls and views at fixed pixel positions and paints what the editor draws
 * itself. resized() renders the background once for the current size, so paint() only has to copy
 * it and add the meters beneath the child components, while paintOverChildren() draws above them.
 * The preset bar flash runs on one shared stamp, barFlashStartMs: a click on the bar sets it, the
 * timer keeps asking for repaints while it is non-zero, and paintOverChildren() sets it back to 0
 * when the time is up.
 */
#include "PluginEditor.h"

#include "params/ParameterIds.h"
#include "processor/PluginProcessor.h"
#include "UI/amp/AmpView.h"
#include "UI/cab/CabView.h"
#include "UI/kit/UiClock.h"
#include "UI/pedals/PedalsView.h"
#include "UI/presets/PresetBar.h"
#include "UI/rack/SFXView.h"
#include "UI/tuner/TunerComponent.h"

namespace
{
    const juce::Colour barFlashColour { 0xff7a7a7a };
    constexpr int barFlashMs = 300;
}

void VyxQorAmpAudioProcessorEditor::resized()
{
    const int w = getWidth(), h = getHeight();

    renderBackground_();

    inputMeterArea = { 48, 40, 8, 88 };
    outputMeterArea = { 936, 40, 8, 88 };

    const std::pair<juce::Slider*, juce::Label*> knobs[] = { { &inputKnob, &inputLabel },
                                                             { &gateKnob, &gateLabel },
                                                             { &outputKnob, &outputLabel } };
    // Matched to knobs by index, so both arrays must keep the same order.
    const juce::Rectangle<int> knobBounds[] = { { 72, 34, 88, 88 }, { 168, 34, 88, 88 }, { 840, 34, 88, 88 } };
    for (size_t i = 0; i < 3; ++i)
    {
        const auto b = knobBounds[i];
        knobs[i].first->setBounds (b);
        // The label starts 12 pixels above the knob's bottom edge: the input knob ends at y 122,
        // so its label covers y 110 to 134.
        knobs[i].second->setBounds (b.getX(), b.getBottom() - 12, b.getWidth(), 24);
    }

    if (presetBar != nullptr)
        presetBar->setBounds (272, 88, 448, 40);

    monoStereoButton.setBounds (784, 88, 40, 40);
    tuneButton.setBounds (736, 88, 40, 40);

    pedalsTabButton.setBounds (336, 40, 48, 32);
    ampsTabButton.setBounds (416, 40, 64, 32);
    cabsTabButton.setBounds (512, 40, 48, 32);
    sfxTabButton.setBounds (592, 40, 64, 32);

    // In an editor shorter than the top bar, top becomes h, so the views get height 0 and not a
    // negative one.
    const int top = juce::jmin (h, topBarHeight);
    for (juce::Component* view : { static_cast<juce::Component*> (pedalsView.get()), static_cast<juce::Component*> (ampView.get()),
                                   static_cast<juce::Component*> (cabView.get()), static_cast<juce::Component*> (sfxView.get()) })
        if (view != nullptr)
            view->setBounds (0, top, w, h - top);

    if (sfxView != nullptr)
    {
        // setBounds() calls resized() only when the size changes, so the SFX view is laid out
        // again explicitly once its stereo button is up to date.
        sfxView->updateDelayStereoButton();
        sfxView->resized();
    }

    if (tunerClickCatcher != nullptr)
        tunerClickCatcher->setBounds (0, 0, w, h);
    // The size must match tunerWidth and tunerHeight in the tuner code, which places the panel
    // when it opens; this line keeps it centred after a resize.
    if (tunerOverlay != nullptr)
        tunerOverlay->setBounds ((w - 608) / 2, (h - 400) / 2, 608, 400);

    updateMonoStereoButton_();
    dialogHosts.layoutHosts();
    bringOverlaysToFront_();
}

void VyxQorAmpAudioProcessorEditor::renderBackground_()
{
    const int w = getWidth(), h = getHeight();

    if (! backgroundImage.isValid() || w <= 0 || h <= 0)
    {
        scaledBackground = {};
        return;
    }

    if (scaledBackground.isValid() && scaledBackground.getWidth() == w && scaledBackground.getHeight() == h)
        return;

    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);

    // Crop the picture to the editor's aspect ratio, centred, covering the whole editor.
    const double sw = backgroundImage.getWidth(), sh = backgroundImage.getHeight();
    const double aspect = (double) w / (double) h;
    juce::Rectangle<int> crop;
    // A picture wider in proportion than the editor loses its sides: 2000 x 1000 for a 900 x 600
    // editor gives aspect 1.5, cw 1500 and a crop starting at x 250.
    if (sw / sh > aspect)
    {
        const double cw = sh * aspect;
        crop = { juce::roundToInt ((sw - cw) / 2.0), 0, juce::roundToInt (cw), (int) sh };
    }
    else
    {
        // A picture taller in proportion loses top and bottom: 1200 x 1200 for a 900 x 600 editor
        // gives ch 800, starting at y 200.
        const double ch = sw / aspect;
        crop = { 0, juce::roundToInt ((sh - ch) / 2.0), (int) sw, juce::roundToInt (ch) };
    }

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (backgroundImage, 0, 0, w, h, crop.getX(), crop.getY(), crop.getWidth(), crop.getHeight());
    scaledBackground = image;
}

void VyxQorAmpAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The window may be drawn long after the editor's first ticks; timed notices wait for this.
    if (! paintedOnScreen && isShowing())
        paintedOnScreen = true;

    if (scaledBackground.isValid())
    {
        const int iw = scaledBackground.getWidth(), ih = scaledBackground.getHeight();
        const auto transform = iw > 0 && ih > 0 ? juce::AffineTransform::scale ((float) getWidth() / (float) iw, (float) getHeight() / (float) ih)
                                                : juce::AffineTransform();
        g.drawImageTransformed (scaledBackground, transform);
    }
    else
    {
        g.fillAll (juce::Colours::black);
    }

    Vyxalor::ui::meter::drawLevelMeter (g, inputMeterArea, inputMeterLevel);
    Vyxalor::ui::meter::drawLevelMeter (g, outputMeterArea, outputMeterLevel);
}

void VyxQorAmpAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    if (presetBar != nullptr && barFlashStartMs != 0)
    {
        const int elapsed = Vyxalor::ui::elapsedMs (Vyxalor::ui::uiNowMs(), barFlashStartMs);
        if (elapsed >= barFlashMs)
        {
            barFlashStartMs = 0;
        }
        else
        {
            // Fades from 0.3 to 0 over barFlashMs, so 150 ms in it is 0.15; the inner limit holds
            // it at 0.3 if elapsed is negative.
            const float alpha = juce::jmax (0.0f, 0.3f * juce::jmin (1.0f, 1.0f - (float) elapsed / (float) barFlashMs));
            g.setColour (barFlashColour.withAlpha (alpha));
            g.fillRoundedRectangle (presetBar->getBounds().toFloat(), 12.0f);
        }
    }

    if (currentTab >= 0 && currentTab < 4)
    {
        const auto b = tabButtons[(size_t) currentTab]->getBounds();
        g.setColour (juce::Colours::white);
        // The dot is centred over the button: one at x 336, y 40 and 48 wide gets a dot from x 356
        // to 364 and y 24 to 32.
        g.fillEllipse ((float) (b.getX() + b.getWidth() / 2 - 4), (float) (b.getY() - 16), 8.0f, 8.0f);
    }

    if (tunerIcon.isValid())
    {
        juce::Graphics::ScopedSaveState save (g);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        const auto centre = tuneButton.getBounds().toFloat().getCentre();
        g.drawImage (tunerIcon, juce::Rectangle<float> (centre.x - 12.0f, centre.y - 12.0f, 24.0f, 24.0f));
    }
}

void VyxQorAmpAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    if (presetBar == nullptr || e.eventComponent != presetBar.get())
        return;

    barFlashStartMs = Vyxalor::ui::uiNowMs();
    if (auto area = presetBar->getBounds().getIntersection (getLocalBounds()); ! area.isEmpty())
        repaint (area);
}

// Each toFront() puts its component above the previous ones, so the order gives catcher, tuner,
// then dialogs on top. The catcher must stay below the panel or it would take the panel's clicks.
// Passing false leaves the keyboard focus where it is.
void VyxQorAmpAudioProcessorEditor::bringOverlaysToFront_()
{
    if (tunerClickCatcher != nullptr)
        tunerClickCatcher->toFront (false);
    if (tunerOverlay != nullptr)
        tunerOverlay->toFront (false);
    dialogHosts.bringHostsToFront();
}

//==================================================================================================
VyxQorAmpAudioProcessorEditor::StereoButtonState
    VyxQorAmpAudioProcessorEditor::monoStereoButtonState (int inputs, int outputs, const std::atomic<float>* mode) noexcept
{
    // The mode counts as stereo only when it truncates to 1, and never without two channels on
    // both sides.
    const bool capable = inputs >= 2 && outputs >= 2;
    return { capable, capable && mode != nullptr && (int) mode->load() == 1 };
}

VyxQorAmpAudioProcessorEditor::StereoButtonState
    VyxQorAmpAudioProcessorEditor::delayStereoSwitchState (int inputs, int outputs, const std::atomic<float>* mode) noexcept
{
    // Looser than the main switch: 1 in and 2 out is enough here, while monoStereoButtonState()
    // refuses it.
    const bool capable = ! (inputs == 1 && outputs == 1);
    return { capable, capable && mode != nullptr && mode->load() > 0.5f };
}

void VyxQorAmpAudioProcessorEditor::updateMonoStereoButton_()
{
    const auto state = monoStereoButtonState (ampProcessor.getTotalNumInputChannels(), ampProcessor.getTotalNumOutputChannels(),
                                              ampProcessor.apvts.getRawParameterValue (vyxparams::id::monoStereoMode));
    monoStereoButton.setEnabled (state.enabled);
    monoStereoButton.setToggleState (state.on, juce::dontSendNotification);

    const juce::String text (state.on ? "S" : "M");
    if (monoStereoButton.getButtonText() != text)
    {
        monoStereoButton.setButtonText (text);
        monoStereoButton.repaint();
    }
}
