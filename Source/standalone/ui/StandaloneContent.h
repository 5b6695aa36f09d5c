#pragma once

#include "BrandedAlert.h"
#include "StandaloneBanner.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace vyxStandaloneUi
{
    /** The layer drawn at the editor's scale over the whole content: the banner and every in-window
        overlay. Clicks on its empty parts reach the editor below. */
    class ScaledChrome : public juce::Component
    {
    public:
        ScaledChrome();
    };

    /** A timer that runs a function. */
    class CallbackTimer : public juce::Timer
    {
    public:
        explicit CallbackTimer (std::function<void()> f) : callback (std::move (f)) {}
        ~CallbackTimer() override { stopTimer(); }
        void timerCallback() override { callback(); }

    private:
        std::function<void()> callback;
    };
}

namespace juce::vyxqor_standalone
{
class VyxStandaloneWindow;

/** The standalone window's content: the processor's editor under the banner, both at the editor's
    UI scale, with the in-window alerts on top. Its size is always the editor's plus the banner's. */
class StandaloneContent : public Component,
                          private ComponentListener
{
public:
    using Banner = StandaloneBanner;

    static constexpr int baseBannerHeight = StandaloneBanner::height;
    static constexpr int controlsFadeMs = 250;

    explicit StandaloneContent (VyxStandaloneWindow& window);
    ~StandaloneContent() override;

    void resized() override;

    /** A transient message in the banner's status text. */
    void showStatusMessage (const String& text);

    /** A branded dialog over the content; replaces one still shown, at once. */
    void showBrandedAlert (const String& title, const String& message);

    /** One step of the window controls' dimming while an overlay is shown. */
    void setWindowControlsAlpha();

    /** The audio settings; there is no settings overlay yet, so the window's hook opens them. */
    void showAudioSettingsDialog();

    /** The editor's UI scale (wrapper width over wrapped width), 1 for any other editor. */
    static float uiScaleOf (const AudioProcessorEditor* editor);
    /** The banner's height in content pixels for that editor. */
    static int bannerHeightFor (const AudioProcessorEditor* editor);

    float getUiScale() const { return uiScaleOf (editor.get()); }
    Banner& getBanner() noexcept { return banner; }
    Component& getScaledChrome() noexcept { return scaledChrome; }
    AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }
    vyxStandaloneStartup::BrandedOkDialog* getBrandedAlert() const noexcept { return brandedAlert.get(); }
    float getWindowControlsAlpha() const noexcept { return windowControlsAlpha; }
    bool isControlsFadeRunning() const { return trafficLightFade.isTimerRunning(); }

    /** The settings overlay slot, for the audio settings panel. */
    std::unique_ptr<vyxStandaloneUi::AnimatedOverlay> settingsHost;

private:
    void componentMovedOrResized (Component&, bool wasMoved, bool wasResized) override;
    void adaptSizeToEditor();
    void toggleMute (bool muted);
    bool anyOverlayOrModalShown() const;

    VyxStandaloneWindow& window;
    vyxStandaloneUi::ScaledChrome scaledChrome;
    Banner banner;
    std::unique_ptr<AudioProcessorEditor> editor;
    std::unique_ptr<vyxStandaloneStartup::BrandedOkDialog> brandedAlert;
    bool preventResizingEditor = false;
    float windowControlsAlpha = 1.0f;
    uint32 lastControlsTickMs = 0;
    vyxStandaloneUi::CallbackTimer trafficLightFade { [this] { setWindowControlsAlpha(); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (StandaloneContent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneContent)
};

} // namespace juce::vyxqor_standalone
