#pragma once

#include "AutomationGestureShield.h"
#include "LevelMeter.h"
#include "processor/MessageThreadPoller.h"
#include "UI/dialogs/DialogHost.h"
#include "UI/kit/InteractiveSlider.h"
#include "UI/kit/MasterKnobLook.h"
#include "UI/kit/ShortcutPreference.h"
#include "UI/kit/TabControls.h"
#include "UI/kit/ValueLabelFader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

class VyxQorAmpAudioProcessor;
class VyxQorPresetImpl;
class PedalsView;
class AmpView;
class CabView;
class SFXView;
class TunerComponent;
class PresetBar;

namespace Vyxalor::presets
{
    class Controller;
    class VyxGlobalLNF;
    class ScopedPresetDialogs;
}

/** The plug-in editor: a fixed 992 x 720 surface (the scaling wrapper scales it) with the master
    knobs and meters, the preset bar, the tuner and mono/stereo buttons and the tab strip above one
    of four tab views. Parameters reach it from any thread through dirty bits served by a 16 ms
    poller; a second 16 ms timer moves the meters and animations. Message thread, apart from
    parameterChanged. */
class VyxQorAmpAudioProcessorEditor : public vyxAaxAutomation::Editor,
                                      public juce::AudioProcessorValueTreeState::Listener,
                                      public juce::ChangeListener,
                                      public juce::Timer,
                                      private juce::FocusChangeListener
{
public:
    using PresetImpl = VyxQorPresetImpl;

    explicit VyxQorAmpAudioProcessorEditor (VyxQorAmpAudioProcessor&);
    ~VyxQorAmpAudioProcessorEditor() override;

    static constexpr int editorWidth = 992;
    static constexpr int editorHeight = 720;
    static constexpr int topBarHeight = 144;

    //==============================================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void timerCallback() override;
    void parentHierarchyChanged() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    //==============================================================================================
    // Dirty bits raised by parameterChanged; see dirtyBitsFor.
    enum DirtyBit : juce::uint32
    {
        ampChannelBit    = 0x0001,
        tubeLabelBit     = 0x0002,
        chorusPrePostBit = 0x0004,
        tabBypassBit     = 0x0008,
        eqPowerBit       = 0x0010,
        delayStereoBit   = 0x0020,
        monoStereoBit    = 0x0040,
        delaySyncBit     = 0x0080,
        zovezTypeBit     = 0x0100,
        delayTimeBit     = 0x0200,
        ampBypassBit     = 0x2000,
        blendPadBit      = 0x4000
    };

    /** The bits a change of `parameterID` raises (exact, case-sensitive match); 0 for the rest. */
    static juce::uint32 dirtyBitsFor (const juce::String& parameterID) noexcept;

    /** The 26 parameters the editor listens to, in registration order. */
    static const std::array<const char*, 26> listenedParameterIds;

    /** Stereo buttons and the channel counts: the mono/stereo button needs two inputs and two
        outputs; the delay's stereo switch only refuses a one-in, one-out device. */
    struct StereoButtonState { bool enabled = false, on = false; };
    static StereoButtonState monoStereoButtonState (int inputs, int outputs, const std::atomic<float>* modeValue) noexcept;
    static StereoButtonState delayStereoSwitchState (int inputs, int outputs, const std::atomic<float>* modeValue) noexcept;

    //==============================================================================================
    void selectTab (int index);
    void setTunerVisible_ (bool show);

    /** The editor's own dialogs: a card over the dimmed editor, answered by click, Return or Escape. */
    Vyxalor::ui::DialogHost* showOkDialog_ (const juce::String& title, const juce::String& message,
                                            std::function<void()> onOk, const juce::String& buttonText);
    Vyxalor::ui::DialogHost* showConfirmDialog_ (const juce::String& title, const juce::String& message,
                                                 std::function<void()> onConfirm, std::function<void()> onCancel,
                                                 const juce::String& confirmText, const juce::String& cancelText);
    void stepOverlayFades_ (double nowMs);
    void bringOverlaysToFront_();
    void updateMonoStereoButton_();
    void syncPresetDisplay_();
    void onPresetApplied();
    void refreshTabBypassIndicators_();
    void onShortcutsChanged() {}

    int getCurrentTab() const noexcept { return currentTab; }
    bool isTunerVisible() const noexcept { return tunerVisible; }

    /** A transparent full-editor layer behind the tuner overlay; a click on it calls the handler. */
    class OverlayClickCatcher : public juce::Component
    {
    public:
        explicit OverlayClickCatcher (std::function<void()> clickHandler);
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override {}

    private:
        std::function<void()> handler;
    };

    //==============================================================================================
    // Members, in construction order; the destructor relies on it.
    std::atomic<juce::uint32> uiDirtyBits { 0 };
    Vyxalor::rt::MessageThreadPoller rtParameterUi;
    std::unique_ptr<OverlayClickCatcher> tunerClickCatcher;
    int lastNumInputs = -1, lastNumOutputs = -1;
    std::atomic<bool> tearingDown { false };
    Vyxalor::ui::DialogStack dialogHosts { *this };
    VyxQorAmpAudioProcessor& ampProcessor;
    juce::Image backgroundImage, scaledBackground, tunerIcon;
    juce::TextButton tuneButton { "TUNER" };
    std::unique_ptr<TunerComponent> tunerOverlay;
    bool tunerMuteRemembered = true;   // MUTE carried from one opening to the next
    vyxUiShortcuts::Subscription shortcutSubscription;
    bool tunerVisible = false;
    bool tunerFading = false;
    float tunerFadeStartAlpha = 0.0f;
    juce::uint32 tunerFadeStartMs = 0;
    int currentTab = 1;
    TabButton pedalsTabButton { "pedals" }, ampsTabButton { "amps" }, cabsTabButton { "cabs" }, sfxTabButton { "sfx" };
    std::array<TabButton*, 4> tabButtons {};
    std::unique_ptr<PedalsView> pedalsView;
    std::unique_ptr<AmpView> ampView;
    std::unique_ptr<CabView> cabView;
    std::unique_ptr<SFXView> sfxView;
    InteractiveSlider inputKnob, outputKnob, gateKnob;
    juce::Label inputLabel, outputLabel, gateLabel;
    std::unique_ptr<ValueLabelFader> inputFader, gateFader, outputFader;
    juce::TextButton monoStereoButton { "MO" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> inputAttachment, outputAttachment, gateAttachment;
    std::unique_ptr<MasterKnobLookAndFeel> masterKnobLnf;
    std::unique_ptr<PresetImpl> presetProvider;
    std::unique_ptr<Vyxalor::presets::VyxGlobalLNF> presetLook;   // the editor's default look
    std::unique_ptr<Vyxalor::presets::Controller> presetController;
    std::unique_ptr<PresetBar> presetBar;
    bool awaitingDefaultPreset = true;
    juce::Rectangle<int> inputMeterArea, outputMeterArea;
    float inputMeterLevel = 0.0f, outputMeterLevel = 0.0f;
    float inputMeterHold = 0.0f, outputMeterHold = 0.0f;
    juce::uint32 lastMeterTickMs = 0;
    juce::uint32 lastHoverTickMs = 0;
    juce::uint32 barFlashStartMs = 0;
    std::unique_ptr<PresetBarLNF> presetBarLnf;
    /** Meter targets, with the decay that runs while no audio block arrives. */
    IdleMeterDecay meterSource;
    /** Meter pixels last painted; the timer repaints a meter only when they change. */
    std::array<int, 2> paintedMeterPixels { -1, -1 };
    std::unique_ptr<Vyxalor::presets::ScopedPresetDialogs> presetDialogs;
    /** Set by the first paint of the editor in a showing window. */
    bool paintedOnScreen = false;
    bool keyboardFocusOffered = false;

    /** Where the keys go: the newest open dialog, else the editor. */
    juce::Component& keyboardTarget_();
    /** Gives the keyboard target the focus when nothing inside the window holds it; the window's
        peer must have the system's focus for this to take. */
    void offerKeyboardFocus_();

private:
    /** Keys that reach the window itself while nothing inside it holds the focus (the system gave
        the window the keys without telling the framework, as after a file chooser closed). */
    struct WindowKeyRelay : juce::KeyListener
    {
        explicit WindowKeyRelay (VyxQorAmpAudioProcessorEditor& e) : editor (e) {}
        bool keyPressed (const juce::KeyPress&, juce::Component* origin) override;
        VyxQorAmpAudioProcessorEditor& editor;
    };

    void globalFocusChanged (juce::Component* focused) override;
    bool windowHoldsNoFocus_() const;
    void watchWindowKeys_ (juce::Component* window);

    WindowKeyRelay windowKeyRelay { *this };
    juce::Component::SafePointer<juce::Component> keyWatchedWindow;

    void tunerCatcherClicked_();
    void refreshFromDirtyBits_();
    void ampChannelRefresh_();
    void rebindAmpChannel_();
    void refreshTubeLabel_();
    void setupMasterKnob_ (InteractiveSlider& knob, juce::Label& label, const juce::String& caption);
    void toggleTabBypass_ (const juce::String& parameterID);
    void renderBackground_();
    void repaintMetersIfChanged_();
    void connectPresetDialogs_();
    void holdHoverWhileDragged_ (InteractiveSlider& knob);
    std::function<juce::String()> valueTextOf (const juce::String& parameterID);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VyxQorAmpAudioProcessorEditor)
};
