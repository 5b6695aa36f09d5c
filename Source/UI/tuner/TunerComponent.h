#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <type_traits>

/** The tuner panel (608 x 400) that floats over the editor: note, frequency, cents, a 51-tick meter,
    the reference-pitch control, the fast-mode title and the MUTE toggle. It never touches the
    processor: everything goes through the callbacks its owner installs. Message thread only; its
    own 16 ms timer polls the reading provider and animates the display on the UI clock. */
class TunerComponent : public juce::Component,
                       public juce::Timer,
                       public juce::Button::Listener
{
public:
    struct Reading
    {
        float frequency = 0.0f;     // Hz, 0 without a note
        float cents = 0.0f;
        juce::String noteName;      // with octave, see noteNameWithOctave
        float confidence = 0.0f;
        float level = 0.0f;
        bool hasNote = false;
        int midiNote = 0;
        double timestamp = 0.0;     // seconds on the UI clock; 0 or less: no time of its own
    };

    /** "A: 440 Hz": drag (8 px a hertz), wheel (1 Hz a step), double-click for 440. */
    class ReferenceControl : public juce::Component
    {
    public:
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        bool hitTest (int x, int y) override;
        void paint (juce::Graphics&) override;

        std::function<float()> getPitch;
        std::function<void (float)> setPitch;
        bool dragging = false;
        int dragStartY = 0;
        float dragStartValue = 440.0f;
        float value = 440.0f;

    private:
        void commit_ (float hz);
    };

    class MuteLNF : public juce::LookAndFeel_V4
    {
    public:
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool down) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool over, bool down) override;
    };

    TunerComponent (std::function<Reading()> provider, std::function<void()> onClose);

    template <typename Provider,
              typename = std::enable_if_t<std::is_invocable_r_v<Reading, Provider&>
                                          && ! std::is_same_v<std::decay_t<Provider>, std::function<Reading()>>>>
    TunerComponent (Provider&& readingProvider, std::function<void()> closeRequest)
        : TunerComponent (std::function<Reading()> (std::forward<Provider> (readingProvider)), std::move (closeRequest))
    {
    }

    ~TunerComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;

    /** Colours the title from the fast-mode getter (the owner calls it once after installing it). */
    void refreshTitleFromFastMode();

    static juce::String noteNameWithOctave (int midiNote);   // 69 -> "A4", 0 -> "C-1"
    static juce::String pitchClassName (int midiNote);       // 69 -> "A"

    static constexpr float minReferenceHz = 390.0f, maxReferenceHz = 470.0f;
    static float clampReference (float hz) noexcept { return juce::jlimit (minReferenceHz, maxReferenceHz, hz); }

    std::function<void (bool)> onMuteChanged;
    std::function<float()> getReferencePitch;
    std::function<void (float)> setReferencePitch;
    std::function<bool()> getFastMode;
    std::function<void (bool)> setFastMode;

    // Children, public so the owner can set and read MUTE and tests can look at what is shown.
    juce::Label titleLabel, noteLabel, frequencyLabel, centsLabel;
    juce::TextButton closeButton { "x" }, muteButton { "MUTE" };
    ReferenceControl referenceControl;

    // What the display shows; read by paint and by tests.
    bool isFastModeShown() const noexcept { return fastModeShown; }
    bool isDecaying() const noexcept { return decaying; }
    float getDisplayedCents() const noexcept { return displayedCents; }
    float getHighlightAlpha() const noexcept { return highlightAlpha; }
    float getActivity() const noexcept { return activity.value; }

private:
    struct Ease
    {
        float value = 0.0f, start = 0.0f, target = 0.0f;
        double startTime = 0.0, duration = 0.25;
        bool running = false;
        bool lastHover = false;

        void begin (float newTarget, double now, double newDuration);
        void evaluate (double now);
    };

    struct Rows { int header, note, frequency, meter, cents, innerWidth; };
    Rows rows_() const noexcept;

    void stepHover_ (Ease&, bool hovered, double now);

    // One display tick, step by step.
    void stepControls_ (double now);
    /** Follows or lets go of the latest reading; returns whether it is fresh. */
    bool stepCents_ (double now);
    void stepNoteText_ (double now, bool fresh);
    void stepLabels_ (double now, bool fresh);
    void applyTitleColour_();
    void paintMeter_ (juce::Graphics&) const;

    std::function<Reading()> provider;
    std::function<void()> onClose;
    MuteLNF muteLnf;

    bool fastModeShown = false;
    Reading latest;

    Ease muteHover, referenceHover;
    float clickFlash = 0.0f;
    double clickFlashStart = 0.0;
    bool clickFlashRunning = false;

    float displayedCents = 0.0f, clampedCents = 0.0f;
    double lastFreshTime = 0.0;
    bool inTune = false;
    double inTuneSince = -1.0;
    float highlightAlpha = 0.0f;
    bool decaying = true, decayStarted = true;
    double decayStartTime = 0.0;
    float decayStartAlpha = 1.0f;
    Ease activity { 0.0f, 0.0f, 0.0f, 0.0, 0.1, false, false };

    enum class NotePhase { idle, fadingOut, fadingIn };
    juce::String shownNote { "-" }, pendingNote { "-" };
    float noteMix = 1.0f, shownNoteAlpha = 0.35f, pendingNoteAlpha = 0.35f;
    NotePhase notePhase = NotePhase::idle;
    double notePhaseStart = 0.0;

    // What paint drew last, in steps finer than a pixel; -1 forces the first paint.
    std::array<int, 7> paintedState { -1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TunerComponent)
};
