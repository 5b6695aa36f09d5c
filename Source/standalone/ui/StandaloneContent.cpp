/*
 * Stacks the processor's editor under the banner and keeps window content, editor and scaled layer
 * the same size. Sizing runs both ways: a change in the editor reaches adaptSizeToEditor, which
 * sizes the content, while a change of the content reaches resized, which hands the room below the
 * banner to the editor. preventResizingEditor marks the first direction, so that resized then only
 * moves the editor. Banner clicks return through callbacks installed in the constructor, and
 * setWindowControlsAlpha dims and blocks the window buttons while an overlay or modal component is
 * up.
 */
#include "StandaloneContent.h"

#include "standalone/VyxStandaloneWindow.h"
#include "UI/kit/UiClock.h"
#include "UI/rescale/RescaleEditor.h"

namespace vyxStandaloneUi
{
    ScaledChrome::ScaledChrome()
    {
        setInterceptsMouseClicks (false, true);
    }
}

namespace juce::vyxqor_standalone
{

float StandaloneContent::uiScaleOf (const AudioProcessorEditor* e)
{
    // A wrapper 1500 wide around an editor 1000 wide gives 1.5. A wrapped editor without a width
    // yet would mean a division by zero, so it falls through to 1.
    if (auto* wrapper = dynamic_cast<const vyxRescale::Editor*> (e))
        if (const auto inner = wrapper->getWrappedEditor().getWidth(); inner > 0)
            return (float) wrapper->getWidth() / (float) inner;

    return 1.0f;
}

int StandaloneContent::bannerHeightFor (const AudioProcessorEditor* e)
{
    // At scale 1.25 the 64-unit banner takes 80 content pixels.
    return dynamic_cast<const vyxRescale::Editor*> (e) != nullptr ? roundToInt ((float) baseBannerHeight * uiScaleOf (e))
                                                                   : baseBannerHeight;
}

StandaloneContent::StandaloneContent (VyxStandaloneWindow& w)
    : window (w),
      banner (w.getPluginHolder().shouldMuteInput, w.getPluginHolder().recordingValue)
{
    // findPopupParent looks for this property, so menus open inside the layer and take its scale.
    scaledChrome.getProperties().set (StandaloneProps::scaledChrome, true);

    if (auto* processor = window.getPluginHolder().processor.get())
    {
        if (processor->hasEditor())
            editor.reset (processor->createEditorIfNeeded());
        else
            editor = std::make_unique<GenericAudioProcessorEditor> (*processor);
    }

    if (editor != nullptr)
    {
        editor->getProperties().set ("vyxStandaloneBannerHeight", baseBannerHeight);
        editor->addComponentListener (this);
        addAndMakeVisible (*editor);

        // setSize calls resized() at once. With the flag set, resized() leaves the editor's size
        // alone instead of pushing one back into the editor it was just read from.
        const ScopedValueSetter<bool> adapting (preventResizingEditor, true);
        adaptSizeToEditor();
    }

    // Added after the editor, so the banner and overlays are drawn above it.
    addAndMakeVisible (scaledChrome);
    scaledChrome.addAndMakeVisible (banner);

    if (auto* chrome = window.chrome.get())
        chrome->attach (scaledChrome, banner);

    banner.onMuteToggle = [this] (bool muted) { toggleMute (muted); };
    banner.onRecord = [this] { window.toggleRecordingFromBanner(); };
    banner.onSettings = [this]
    {
        if (auto* content = dynamic_cast<StandaloneContent*> (window.getContentComponent()))
            content->showAudioSettingsDialog();
    };
    banner.onWindowDrag = [this]
    {
        if (auto* chrome = window.chrome.get())
            chrome->beginWindowDrag();
    };
}

StandaloneContent::~StandaloneContent()
{
    // The overlays are children of scaledChrome and go first, while the layer and the window still
    // exist. settingsHost is declared before the layer and would otherwise outlive it.
    brandedAlert = nullptr;
    settingsHost = nullptr;

    if (auto* chrome = window.chrome.get())
        chrome->detach();

    if (editor != nullptr)
    {
        // No move or resize may call back during teardown, and the processor must drop its pointer
        // to the editor before the editor is deleted.
        editor->removeComponentListener (this);

        if (auto* processor = window.getPluginHolder().processor.get())
            processor->editorBeingDeleted (editor.get());

        editor = nullptr;
    }
}

//==================================================================================================
void StandaloneContent::resized()
{
    const auto s = getUiScale();
    const auto bh = editor != nullptr ? bannerHeightFor (editor.get()) : baseBannerHeight;
    // A content shorter than the banner gives it all the height there is and leaves none for the
    // editor.
    const auto c = jmin (getHeight(), bh);

    scaledChrome.setTransform (s == 1.0f ? AffineTransform() : AffineTransform::scale (s));
    const auto layerW = roundToInt ((float) getWidth() / s);
    // The layer is sized in unscaled units and rounded up to cover the last pixel row. At scale
    // 1.5 and height 1000 the banner takes 96, so (904 + 96) / 1.5 gives 667. The layer keeps at
    // least a full banner's height even when the content is shorter.
    const auto layerH = (int) std::ceil ((float) ((getHeight() - c) + roundToInt ((float) baseBannerHeight * s)) / s);
    scaledChrome.setBounds (0, 0, layerW, layerH);
    banner.setBounds (0, 0, layerW, jmin (layerH, baseBannerHeight));

    auto gap = (float) baseBannerHeight;

    if (auto* chrome = window.chrome.get())
        gap = chrome->layout (banner.getHeight());

    banner.trafficLightGap = gap;
    // The gap is not part of the bounds, so setBounds with an unchanged size would not lay the
    // banner out again.
    banner.resized();

    if (editor != nullptr)
    {
        // The editor's position is set before its own transform applies, so the point below the
        // banner goes through the inverse. With a transform of 2 and a banner of 64, y becomes 32.
        const auto newPos = Point<float> (0.0f, (float) c).transformedBy (editor->getTransform().inverted());

        if (preventResizingEditor)
        {
            editor->setTopLeftPosition (newPos.roundToInt());
        }
        else
        {
            // The room below the banner, in the editor's own coordinates. The editor's constrainer
            // may settle on another size; componentMovedOrResized then fits the content to it.
            const auto area = editor->getLocalArea (this, Rectangle<int> (0, c, getWidth(), getHeight() - c))
                                  .withPosition (newPos.roundToInt());
            editor->setBoundsConstrained (area);
        }
    }

    // The alert comes last, so it ends up above the settings. An overlay takes the focus only when
    // it is showing.
    for (auto* overlay : { static_cast<Component*> (settingsHost.get()), static_cast<Component*> (brandedAlert.get()) })
    {
        if (overlay != nullptr)
        {
            overlay->setBounds (0, 0, layerW, layerH);
            overlay->toFront (overlay->isShowing());
        }
    }

    setWindowControlsAlpha();
}

void StandaloneContent::componentMovedOrResized (Component&, bool, bool)
{
    const ScopedValueSetter<bool> adapting (preventResizingEditor, true);
    adaptSizeToEditor();
}

void StandaloneContent::adaptSizeToEditor()
{
    if (editor == nullptr)
        return;

    // getLocalArea includes the editor's transform, so this is the size the editor covers in
    // content pixels.
    const auto a = getLocalArea (editor.get(), editor->getLocalBounds());
    setSize (a.getWidth(), a.getHeight() + bannerHeightFor (editor.get()));
}

//==================================================================================================
void StandaloneContent::toggleMute (bool muted)
{
    auto& holder = window.getPluginHolder();

    // The take ends before the input goes quiet, so no take holds the muted stretch.
    if (muted && holder.isTakeOpen())
    {
        holder.recordingValue = false;
        holder.stopRecordingInternal (true, {});
    }

    holder.shouldMuteInput = muted;
}

void StandaloneContent::showStatusMessage (const String& text)
{
    banner.showStatusMessage (text);
}

void StandaloneContent::showAudioSettingsDialog()
{
    window.openAudioSettings();
}

//==================================================================================================
void StandaloneContent::showBrandedAlert (const String& title, const String& message)
{
    auto dialog = std::make_unique<vyxStandaloneStartup::BrandedOkDialog> (title, message,
        [weak = WeakReference<StandaloneContent> (this)]
        {
            // Never deleted inside its own callback.
            MessageManager::callAsync ([weak]
            {
                // Null when the content was deleted between posting this message and running it.
                auto* content = weak.get();

                // A newer alert may have replaced the faded one meanwhile; it stays.
                if (content != nullptr && content->brandedAlert != nullptr
                    && content->brandedAlert->isDismissing() && ! content->brandedAlert->isTimerRunning())
                {
                    content->brandedAlert = nullptr;
                    content->repaint();
                    content->setWindowControlsAlpha();
                }
            });
        });

    // Assigning deletes an alert still shown, and a deleted component leaves its parent, so the
    // layer does not hold two.
    brandedAlert = std::move (dialog);
    brandedAlert->setVisible (true);
    scaledChrome.addChildComponent (*brandedAlert);
    brandedAlert->setBounds (scaledChrome.getLocalBounds());
    // A hidden or minimised window cannot take the focus; the alert still shows when it comes back.
    brandedAlert->toFront (brandedAlert->isShowing());

    // JUCE asserts when a component that is not showing asks for the focus.
    if (brandedAlert->isShowing())
        brandedAlert->grabKeyboardFocus();
    setWindowControlsAlpha();
}

bool StandaloneContent::anyOverlayOrModalShown() const
{
    // An overlay counts as soon as it is visible, even at alpha 0. The modal count covers the
    // whole process, so an open popup menu blocks the window buttons too.
    return (brandedAlert != nullptr && brandedAlert->isVisible())
        || (settingsHost != nullptr && settingsHost->isVisible())
        || ModalComponentManager::getInstance()->getNumModalComponents() > 0;
}

void StandaloneContent::setWindowControlsAlpha()
{
    float o = 0.0f;

    for (auto* overlay : { static_cast<Component*> (settingsHost.get()), static_cast<Component*> (brandedAlert.get()) })
        if (overlay != nullptr && overlay->isVisible())
            o = jmax (o, jlimit (0.0f, 1.0f, overlay->getAlpha()));

    const auto now = Vyxalor::ui::uiNowMs();
    // 0 means there was no earlier step, so the first one adds no time; that is why a clock
    // reading of 0 is stored as 1. The limit of 50 ms keeps a stalled message thread from making
    // the fade jump.
    const auto dt = lastControlsTickMs == 0 ? 0 : jlimit (0, 50, Vyxalor::ui::elapsedMs (now, lastControlsTickMs));
    lastControlsTickMs = now == 0 ? 1 : now;

    const auto target = 1.0f - o;

    // Dimming follows the overlay at once: alpha 0.4 puts the controls at 0.6. Coming back is
    // gradual: a 16 ms step adds 16 / 250 = 0.064, so a full return takes about 16 steps.
    if (windowControlsAlpha >= target)
        windowControlsAlpha = target;
    else
        windowControlsAlpha = jmin (target, windowControlsAlpha + (float) dt / (float) controlsFadeMs);

    const auto blocked = anyOverlayOrModalShown();

    if (auto* chrome = window.chrome.get())
    {
        chrome->setControlsAlpha (windowControlsAlpha);
        chrome->setBlocked (blocked);
    }

    // Nothing else tells the buttons when a modal component goes (the resize menu is still modal
    // while the window takes its new scale): the fade keeps checking until they are free again.
    if (o <= 0.0f && windowControlsAlpha >= 1.0f && ! blocked)
    {
        trafficLightFade.stopTimer();
        // The next fade must not count the idle time since this one.
        lastControlsTickMs = 0;
    }
    else if (! trafficLightFade.isTimerRunning())
    {
        trafficLightFade.startTimer (16);
    }
}

} // namespace juce::vyxqor_standalone
