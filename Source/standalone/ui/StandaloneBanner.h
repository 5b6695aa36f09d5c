#pragma once

#include "StandaloneLooks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace juce::vyxqor_standalone
{

/** The 64-unit strip above the editor: product name, MUTED/LIVE, a status text, REC/STOP and
    SETTINGS. It shows the holder's mute and recording values and acts only through the callbacks
    the content installs (MUTED/LIVE writes the mute value itself when none is installed). */
class StandaloneBanner : public Component,
                         private Value::Listener,
                         private Timer
{
public:
    static constexpr int height = 64;
    static constexpr int messageFadeMs = 250, messageHoldMs = 1500, blinkMs = 500, recFadeMs = 250;

    StandaloneBanner (Value& muteValue, Value& recordingValue);
    ~StandaloneBanner() override;

    std::function<void()> onWindowDrag;
    std::function<void()> onSettings;
    std::function<void()> onRecord;
    std::function<void (bool)> onMuteToggle;

    /** Width kept free for the window buttons at the left, in banner units. */
    float trafficLightGap = 64.0f;

    /** Fades `text` in for 250 ms, holds it for 1500 ms and fades it out for 250 ms; a new
        message restarts from alpha 0. */
    void showStatusMessage (const String& text);

    /** Dims the product name while the window is inactive (alpha 115/255). */
    void setWindowActive (bool active);

    void refreshMuteButton();
    void refreshRecButton();
    void refreshStatusLabel();

    void mouseDown (const MouseEvent&) override;
    void parentHierarchyChanged() override;
    void paint (Graphics&) override;
    void paintOverChildren (Graphics&) override;
    void resized() override;

    /** One 16 ms step (public for tests driving a fake clock). */
    void timerCallback() override;
    bool isAnimating() const { return isTimerRunning(); }

    TextButton muteButton, recButton, settingsButton;
    Label statusLabel, titleLabel;

    int getStatusPhase() const noexcept { return statusPhase; }
    float getStatusAlpha() const noexcept { return statusAlpha; }
    float getRecDangerAlpha() const noexcept { return recDangerAlpha; }
    bool isBlinkOn() const noexcept { return blinkOn; }

private:
    void valueChanged (Value&) override;
    void updateTimer();

    Value& muteValue;
    Value& recordingValue;
    ButtonLookAndFeel buttonLookAndFeel;

    String statusText;
    int statusPhase = 0;
    float statusAlpha = 0.0f;
    uint32 statusPhaseStartMs = 0;
    uint32 lastBlinkMs = 0;
    bool blinkOn = false;
    float recDangerAlpha = 1.0f, recFadeFrom = 1.0f, recFadeTo = 1.0f;
    uint32 recFadeStartMs = 0;
    bool recFading = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneBanner)
};

namespace BannerText
{
    inline constexpr const char* title      = "vyxQOR";
    inline constexpr const char* unmuteHint = "Check your audio settings before unmuting.";
    inline constexpr const char* muted      = "MUTED";
    inline constexpr const char* live       = "LIVE";
    inline constexpr const char* rec        = "REC";
    inline constexpr const char* stop       = "STOP";
    inline constexpr const char* settings   = "SETTINGS";
}

} // namespace juce::vyxqor_standalone
