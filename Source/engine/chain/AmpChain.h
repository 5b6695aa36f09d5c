#pragma once

#include <initializer_list>

#include "../DspHelpers.h"
#include "../EngineSettings.h"
#include "../cab/CabConvolverSlot.h"
#include "../pedals/SnapPedal.h"
#include "../pedals/ZeruridiPedal.h"
#include "../pedals/ZovezPedal.h"
#include "CabDelayLine.h"
#include "ChainGainStage.h"
#include "FilterDesigns.h"
#include "ShortRoom.h"

#include <array>
#include <cstdint>

/**
    The amp and cabinet chain of one audio channel: input trim, high-pass pair, noise gate, the
    three pedals, the two amp channels, two cabinet paths, the short room and the output stage.

    A plain class holding everything by value. prepare, reset and the destructor run while the
    audio thread does not process the chain; everything the audio thread calls is allocation-free.
    The chain is mono: every block it is given has one channel.

    The operations live in several files: AmpChain.cpp (record, prepare, settings update, reset,
    drivers, output stage), AmpChainStereo.cpp (the stereo pair), AmpChainInput.cpp (input stage and pedals),
    AmpChainAmpSetup.cpp (the amp section's prepare, settings update and reset), AmpChainAmp.cpp
    (its processing) and AmpChainCab.cpp. The pedals are classes of their own (Source/engine/pedals).
*/
class AmpChain
{
public:
    // In double: low corners and high Q put the poles of many of the amp's filters (the 25 and 40 Hz
    // high-passes, the 105 Hz voicing peak, the bass controls) so close to z = 1 that float states
    // add rounding noise of -65 to -90 dBFS below 200 Hz. Double costs the same per sample.
    using Filter = vyxdsp::ChainBiquadDouble;
    using Smoother = juce::SmoothedValue<float>;
    using Context = juce::dsp::ProcessContextReplacing<float>;
    using Shaper = juce::dsp::WaveShaper<float>;
    using Envelope = vyxdsp::PeakFollower;

    /** The slots of toneDesignCache: the value each filter was last designed for. */
    enum ToneDesignSlot
    {
        slotCleanBass = 0,
        slotCleanMid = 1,
        slotCleanTreble = 2,
        slotCrunchBass = 3,
        slotCrunchMid = 4,
        slotCrunchTreble = 5,
        slotHighPass40 = 6,
        slotHighPass180 = 7,
        slotPreampHighPass = 8,
        slotPreampLowPass = 9,
        slotCrunchInputLowPass = 10,
        slotZeruridiLowCut = 11,
        slotZeruridiToneHz = 12,
        slotZeruridiToneQ = 13,
        slotZeruridiBiteDb = 14,
        slotVoicingGain = 15,
        slotPresence = 16,
        slotPresenceUpper = 17,
        slotDepth = 18,
        slotPostMidFrequency = 19,
        slotPostMidGain = 20,
        slotPostTreble = 21,
        numToneDesignSlots
    };

    static constexpr float staleDesign = 1.0e9f;
    static constexpr float designTolerance = 1.0e-4f; // a cached design this close is reused
    static constexpr int numVoicingFilters = 8;
    static constexpr int voicingPeakIndex = 3;
    static constexpr int toneSubBlock = 64; // samples per tone-design step while a tone control glides

    AmpChain();

    //==============================================================================================
    // While the audio thread does not process this chain

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset();

    //==============================================================================================
    // Audio thread (updateSettings and updateRoomMix also from the engine's prepare)

    void updateSettings (const EngineSettings& settings, double sampleRate);

    /** One chain on the mono road: chain, mono short room, output stage. */
    void processMono (const Context& context, const EngineSettings& settings);

    /** Both chains on the stereo road; called on the left chain. mixCurve points at the stereo mix
        of the block's first sample ("Dual Mono" 0 .. "Stereo" 1). While the whole block is at
        "Stereo" the right chain only follows the left one, unless rightMustRun. */
    void processStereoPair (juce::dsp::AudioBlock<float>& leftBlock, juce::dsp::AudioBlock<float>& rightBlock,
                            const EngineSettings& settings, AmpChain& rightChain, const float* mixCurve,
                            bool rightMustRun = false);

    /** True when this chain followed another instead of processing in the last stereo block. */
    bool isFollowingLeader() const noexcept { return followingLeader; }

    /** A chain that followed takes the rest of its leader's state now; call before anything
        changes the leader again outside the stereo pair (a settings update). */
    void catchUpWithLeader() noexcept;

    /** The stages up to the cabinet mix, in place; leaves ampProcessed telling whether the amp
        section ran. */
    void processChain (const Context& context, const EngineSettings& settings);

    /** Voicing cascade (unless voicingApplied: the stereo pair runs both chains' cascades
        together), amp on/off blend and channel fade. */
    void processOutputStage (const Context& context, bool voicingApplied = false);

    void updateRoomMix (float roomLevel);

    /** Empties both short rooms: rounding inside them keeps a faint tone going for ever once the
        input is silent. Audio thread. */
    void clearRooms() noexcept;

    /** Cabinet requests: cab 2 when cabSlot is 2, cab 1 otherwise. Any thread. */
    void selectUserIR (int cabSlot, int userIndex) noexcept;
    void selectFactoryIR (int cabSlot) noexcept;

    CabConvolverSlot& getCab1() noexcept { return cab1; }
    CabConvolverSlot& getCab2() noexcept { return cab2; }

    bool wasAmpProcessed() const noexcept { return ampProcessed; }
    const juce::dsp::ProcessSpec& getPreparedSpec() const noexcept { return preparedSpec; }

private:
    /** Notes whether the room runs this block; when it starts from rest, clears the given rooms
        and fades their input in. Scales the inputs while that fade runs. */
    void fadeInRoomFromRest (bool roomRuns, std::initializer_list<ShortRoom*> monoRooms, juce::dsp::Reverb* stereoRoom,
                             std::initializer_list<float*> inputs, int numSamples) noexcept;

    friend struct AmpChainTestAccess;

    //==============================================================================================
    /** Instead of processChain while the stereo mix hears only the leader (the left chain): the
        leader's chain output as this chain's, and the leader's switch, fade and ramp state. */
    void followChain (const AmpChain& leader, const float* leaderOut, float* out, int numSamples) noexcept;
    void takeLeaderState (const AmpChain& leader) noexcept;

    // Stereo rooms (AmpChainStereo.cpp), on the left chain once both chains ran their amps: the
    // wet mix update, then the rooms run on copies of the outputs, then their wet signals added
    // under the stereo mix. Below full stereo each chain's own mono room is heard too; the stereo
    // room only where some of the block has a stereo mix (stereoRoomHeard).
    void processStereoRooms (AmpChain& right, float* L, float* R, const float* mixCurve, int numSamples,
                             const EngineSettings& settings, bool rightFollows, bool stereoRoomHeard);
    bool runStereoRooms (AmpChain& right, const float* L, const float* R, int numSamples, bool rightFollows,
                         bool stereoRoomHeard) noexcept;
    void addStereoRooms (AmpChain& right, float* L, float* R, const float* mixCurve, int numSamples,
                         bool roomRuns, bool rightFollows, bool stereoRoomHeard) noexcept;

    // Frame (AmpChain.cpp)
    void handleChannelSwitch (bool requested) noexcept;
    void designVoicingPeak (bool crunch, bool keepState) noexcept;
    void designFixedFilters() noexcept;
    bool toneSmoothersMoving() const noexcept;
    /** Sets the pedal's blend target and tells whether the pedal runs this block; keeps the dry
        samples when the blend needs them. endPedal blends the pedal's output with them. */
    bool beginPedal (Smoother& mix, bool on, const float* samples, int numSamples) noexcept;
    void endPedal (Smoother& mix, float* samples, int numSamples) noexcept;
    static bool pedalNeedsDry (const Smoother& mix) noexcept;
    template <typename Pedal>
    void runPedal (Smoother& mix, bool on, Pedal& pedal, float* samples, int numSamples,
                   const EngineSettings& settings) noexcept;
    /** runPedal on both chains of the stereo pair, the pedals together where both run. */
    template <typename Pedal>
    void runPedalPair (AmpChain& right, Smoother AmpChain::* mix, bool on, Pedal AmpChain::* pedal,
                       float* L, float* R, int numSamples, const EngineSettings& settings) noexcept;
    double sampleRateOrDefault() const noexcept;

    // Input stage (AmpChainInput.cpp)
    void prepareInputStage() noexcept;
    void updateGateTiming (double sampleRate) noexcept;
    void processInputStage (float* samples, int numSamples, const EngineSettings& settings) noexcept;
    void processGate (float* samples, int numSamples, float threshold) noexcept;
    void resetGate() noexcept;

    // ---- cabinet mix: implemented in AmpChainCab.cpp ----
    /** Cabinet paths, blend and final clamp, after the amp section's fixed trim. */
    void processCabinetMix (float* samples, int numSamples, const EngineSettings& settings) noexcept;
    void processCabDelay (float* samples, int numSamples, vyxdsp::CabDelayLine& line,
                          Smoother& delaySmoother) noexcept;
    void processCabinetBlock (float* samples, int numSamples, const EngineSettings& settings) noexcept;
    void processCabinetPieces (float* samples, int numSamples, const EngineSettings& settings) noexcept;
    void processCabinetPath (CabConvolverSlot& slot, juce::AudioBuffer<float>& buffer,
                             vyxdsp::CabDelayLine& line,
                             Smoother& delaySmoother, ChainGainStage& level, Smoother& polarity,
                             const float* input, int numSamples) noexcept;
    void restCabinetPath (CabConvolverSlot& slot, juce::AudioBuffer<float>& buffer, vyxdsp::CabDelayLine& line,
                          Smoother& delaySmoother, int numSamples) noexcept;
    void setCabDelay (vyxdsp::CabDelayLine& line,
                      float delayMs) noexcept;
    void planCabinetMix (const EngineSettings& settings) noexcept;
    // ---- end of cabinet mix ----

    // ---- amp section: implemented in AmpChainAmpSetup.cpp and AmpChainAmp.cpp ----
    // The frame sizes every buffer (ampDryBuffer included), marks every toneDesignCache slot stale
    // and handles the channel switch; these four cover the amp members of the record (preamp, tone
    // stack, master saturator, power amp, sag, channel output).

    /** Prepare steps for the amp members: filters cleared and at their fixed/placeholder designs,
        gain stages, crunchEnvelope/sagEnvelope, smoother ramps and seeded flags, shapers. */
    void prepareAmpSection (const juce::dsp::ProcessSpec& spec);

    /** Settings-update steps for the amp members: first-update seeding (ampEnable, the tone
        smoothers), the fixed redesign when rateChanged, the cached preamp designs (slotPreampHighPass,
        slotPreampLowPass, slotCrunchInputLowPass). */
    void updateAmpSettings (const EngineSettings& settings, bool rateChanged) noexcept;

    /** Reset steps for the amp members (everything but the tone smoothers' seeding). */
    void resetAmpSection() noexcept;

    /** Amp gate through the fixed -13 dB trim. Returns false when the section is skipped (amp off
        and settled); otherwise sets ampEnableRamping (filling ampDryBuffer when it is) and the
        frame then runs the cabinet mix and sets ampProcessed. */
    bool processAmpSection (float* samples, int numSamples, const EngineSettings& settings) noexcept;

    /** The amp gate of processAmpSection: false when the section is skipped. */
    bool ampSectionRuns (float* samples, int numSamples, const EngineSettings& settings) noexcept;

    /** The chains whose amp sections run: one, or the stereo pair's two in step (both on the
        same amp channel), each lane computing exactly what it computes alone. */
    struct AmpLanes
    {
        std::array<AmpChain*, 2> chains {};
        std::array<float*, 2> samples {};
        int count = 1;
    };

    /** A side path that runs every block and is blended in by its switch: sets each lane's mix
        target and returns the pointers of the lanes' scratch buffers, which the path fills from
        the lanes' samples. */
    static std::array<float*, 2> sidePathBuffers (const AmpLanes& lanes, Smoother AmpChain::* mix, bool on,
                                                  juce::AudioBuffer<float> AmpChain::* scratch) noexcept;

    /** processAmpSection after its gate, for the lanes together. */
    static void runAmpSections (const AmpLanes& lanes, int numSamples, const EngineSettings& settings) noexcept;

    /** The filters, members of each lane's chain, in order over the given buffers of the lanes. */
    template <std::size_t N>
    static void runFilterLanes (const AmpLanes& lanes, const std::array<float*, 2>& buffers, int numSamples,
                                const std::array<Filter AmpChain::*, N>& filters) noexcept;

    /** One such filter from the lanes' samples into the outputs, the samples left as they are. */
    static void runFilterLanesInto (const AmpLanes& lanes, const std::array<float*, 2>& outputs, int numSamples,
                                    Filter AmpChain::* filter) noexcept;

    /** The stages before the amp section: channel switch, input stage, pedals. */
    void processChainFront (float* samples, int numSamples, const EngineSettings& settings) noexcept;

    /** processChainFront on both chains of the stereo pair, their pedals together. */
    void processChainFrontPair (AmpChain& right, float* L, float* R, int numSamples, const EngineSettings& settings) noexcept;

    /** processChain on both chains of the stereo pair, their amp sections together. */
    void processChainPair (AmpChain& right, float* L, float* R, int numSamples, const EngineSettings& settings);

    // Helpers of the above.
    void designAmpFixedFilters (bool keepState);
    bool toneDesignMoved (ToneDesignSlot slot, float value) noexcept;
    static void processCleanPreamps (const AmpLanes& lanes, int numSamples, const EngineSettings& settings,
                                     const float* bass, const float* mid, const float* treble) noexcept;
    static void processCrunchPreamps (const AmpLanes& lanes, int numSamples, const EngineSettings& settings,
                                      const float* bass, const float* mid, const float* treble) noexcept;
    void processCrunchCore (float* samples, int numSamples, float k1, float k2, float k3) noexcept;
    static void processCrunchCorePair (AmpChain& a, AmpChain& b, float* x0, float* x1, int numSamples,
                                       float k1, float k2, float k3) noexcept;
    void processMasterSaturator (float* samples, int numSamples, float master) noexcept;
    void setMasterDriveTarget (float master) noexcept;
    /** The preamp makeup gain and the master saturator. */
    void finishPreamp (float* samples, int numSamples, float master) noexcept;
    /** The clean preamp's last steps, then finishPreamp: volume gain, hard saturator, trim. */
    void finishCleanPreamp (float* samples, int numSamples, float master) noexcept;
    static void processPowerAmps (const AmpLanes& lanes, int numSamples, float master, bool tube6973) noexcept;
    enum class SagMode { ramping, steady, followOnly };
    SagMode updateSag (float sagDepth) noexcept;
    void processSag (float* samples, int numSamples, SagMode mode) noexcept;
    static void processSags (const AmpLanes& lanes, int numSamples, float sagDepth) noexcept;
    void designCleanPostSag (float presence, float depth) noexcept;
    void designCrunchPostSag (float mid, float treble) noexcept;
    // ---- end of amp section ----

    //==============================================================================================
    // The record, in declaration order.

    Filter hpfLow40, hpfHigh180;
    ChainGainStage inputTrim;
    float gateEnvelope = 0.0f, gateGain = 1.0f, gateTarget = 1.0f;
    int gateHold = 0;
    bool gateOpen = true;
    float gateEnvCoeff = 0.0f, gateAttackCoeff = 0.0f, gateReleaseCoeff = 0.0f;
    int gateHoldSamples = 0;
    float gateReleaseCrunch = 0.0f, gateReleaseClean = 0.0f, gateThresholdCache = 1000.0f,
          gateOpenPower = 0.0f, gateClosePower = 0.0f;
    Smoother gateActive;
    bool gateActiveSeeded = false;

    SnapPedal snapPedal;
    ZeruridiPedal zeruridiPedal;

    // The pedals' on/off blends, run by the chain around each pedal.
    Smoother snapMix, zeruridiMix, zovezMix;

    ZovezPedal zovezPedal;

    Smoother ampEnable;
    bool ampEnableSeeded = false;
    juce::AudioBuffer<float> ampDryBuffer;

    Smoother channelFade;
    bool channelStateReady = false, activeChannel = false, channelSwitching = false, requestedChannel = false;

    Smoother cabBypassMix;
    bool cabBypassMixSeeded = false;
    Smoother cab1Enable, cab2Enable;
    bool cabEnablesSeeded = false;
    Smoother cabBlendSmoother;
    bool cabBlendSeeded = false;

    ChainGainStage cleanInputGain;
    Filter brightShelf, gainBrightShelf;
    Smoother cleanVolumeMix;
    bool cleanVolumeMixSeeded = false;
    Filter cleanBassShelf, cleanMidPeak, cleanTrebleShelf;
    ChainGainStage cleanVolumeGain;
    ChainGainStage cleanTrim;

    Filter tightPeak, crunchBassPeak, crunchMidPeak, crunchTreblePeak, crunchInputLowPass, crunchPeak1200,
           preampHighPass, preampLowPass;
    ChainGainStage crunchDrive;
    Filter crunchHighPass35;
    Smoother crunchGainMix;
    bool crunchGainMixSeeded = false;
    float bloomState = 0.0f;
    ChainGainStage crunchBloomGain;
    Shaper crunchShaper2;
    ChainGainStage preampMakeup;

    Smoother masterDrive;
    vyxdsp::LastValue masterOffset;   // the master saturator's P (0.085 k), for its settled drive k
    vyxdsp::LastValue powerAmpOffset; // the power amp's tanh (k b)
    Envelope sagEnvelope, crunchEnvelope;

    Filter cleanPostLowShelf, cleanPostPeak, depthPeak, presencePeak, presenceUpperPeak, tube6973LowShelf,
           tube6973MidPeak, tube6973HighShelf;
    Smoother brightMix, hpfMix, tightMix, sagDepthSmoother, sagEnable;
    float sagDepthHeld = 5.25f;
    Smoother tubeSelect;

    Filter crunchNotch2400, crunchNotch5500, crunchPostMidPeak, crunchPostTreblePeak;
    ChainGainStage channelOutputGain;

    std::array<float, numToneDesignSlots> toneDesignCache;

    Smoother bassSmoother, midSmoother, trebleSmoother, presenceSmoother, depthSmoother;
    bool toneSmoothersSeeded = false;

    CabConvolverSlot cab1, cab2;
    // Third-order interpolation: a gliding read position under linear interpolation sweeps a
    // low-pass up and down every sample or so, which is heard as hiss. Whole-sample delays read
    // the stored samples exactly either way.
    vyxdsp::CabDelayLine cab1DelayLine, cab2DelayLine;
    int cabDelayMaximum = 1; // samples; the read limit of both delay lines
    Smoother cab1DelaySmoother, cab2DelaySmoother, cab1Polarity, cab2Polarity;
    ChainGainStage cab1Level, cab2Level;
    juce::AudioBuffer<float> cab1Buffer, cab2Buffer;

    // The settings the cabinet targets were last set from and, while the blend, the enables and
    // the bypass rest, the paths' activity and blend weights: a block with the same settings bits
    // sets no target again and reuses them. Whatever else moves those smoothers clears `resting`.
    struct CabMixPlan
    {
        std::uint64_t key[2] {};
        bool resting = false, active1 = false, active2 = false;
        float share = 0.0f, w1 = 0.0f, w2 = 0.0f, gain = 0.0f;
    };
    CabMixPlan cabMixPlan;

    std::array<Filter, numVoicingFilters> voicingCascade;
    Filter& voicingPeak = voicingCascade[(size_t) voicingPeakIndex];

    juce::AudioBuffer<float> scratchBufferA, scratchBufferB;

    ShortRoom shortRoom;
    juce::dsp::Reverb shortRoomStereo;
    juce::AudioBuffer<float> roomStereoBuffer;
    bool ampProcessed = false, ampEnableRamping = false, followingLeader = false;
    const AmpChain* stateLeader = nullptr;   // set while this chain's control state lags its leader's
    juce::AudioBuffer<float> roomMonoBuffer;
    Smoother roomWetGain, roomInputFade;
    bool roomWetPrimed = false, roomRunning = false;
    bool stereoRoomStale = false;     // the stereo room skipped blocks while it ran unheard
    float roomSizeWetLevel = -1.0f;   // the wet level the rooms' parameters were last set for

    juce::dsp::ProcessSpec preparedSpec { 0.0, 0, 0 };
    double lastSampleRate = 0.0;
    bool sampleRateChanged = false;

    JUCE_DECLARE_NON_COPYABLE (AmpChain)
};
