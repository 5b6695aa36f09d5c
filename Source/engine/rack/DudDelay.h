#pragma once

#include "engine/DspHelpers.h"
#include "engine/EngineSettings.h"
#include "engine/chain/FilterDesigns.h"
#include "ReverbLineBlocks.h"

#include <juce_dsp/juce_dsp.h>

struct BlockRamp;

/** The DUD delay: a modulated echo on one or two channels with a saturating feedback loop,
    click-free time changes (a two-tap crossfade for division, modulation-type and stereo-mode
    changes) and faded on/off transitions. The rack owns one and drives it every block.

    prepare() and reset() allocate nothing on the audio thread's behalf and run while audio is
    stopped; everything else is real-time safe. */
class DudDelay
{
public:
    DudDelay();

    /** Sizes and voices everything; leaves the delay off and silent. Allocates. */
    void prepare (double sampleRate, int maxBlockSize);

    /** Back to silence: lines, filters, tap state and flags. The on fades and the parameter
        smoothers keep their state. */
    void reset();

    /** Seconds the echoes ring after the input stops: the repeats until they have fallen by
        100 dB, plus one, and the loop's filters; +infinity when the loop does not die away
        (feedback above unity through the drive) or a value is not finite. */
    static double tailSeconds (double feedback, double timeMs, bool synced) noexcept;

    /** Clears the lines, filters, modulation and tap state. */
    void flush();

    /** Maps the settings of one block; timeMs is the resolved delay time (free or synced, 20..2000). */
    void updateSettings (const EngineSettings& settings, double timeMs);

    /** Runs the delay in place on the first two channels of the block. */
    void process (const juce::dsp::AudioBlock<float>& block);

    /** True while the delay is on or still fading out. */
    bool isActive() const noexcept;

    /** The multipliers of the division choices "1/1" .. "1/32", for the synced time. */
    static double divisionMultiplier (int division) noexcept;

private:
    using LinearLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;
    using Smoother = juce::SmoothedValue<float>;

    struct Derived
    {
        float loopGain = 0.0f, drive = 1.0f;
        float wobbleAmount = 0.0f;
        float depthL = 0.0f, depthR = 0.0f;
        float minDelay = 4.0f, upperDelay = 5.0f;
        float baseDelay = 4.0f;
        double omegaL = 0.0, omegaR = 0.0;
        float phaseOffset = 0.0f;
        float wetTrim = 1.0f;
        float stereo = 0.0f, depth = 0.0f;
    };

    Derived derive_ (float timeMs, float feedback, float timeChange, float stereo, float depth, float lfoRate) const noexcept;
    /** derive_ at a block's start, kept while every value it reads stays exactly the same. */
    const Derived& deriveAtStart_ (float timeMs, float feedback, float timeChange, float stereo, float depth, float lfoRate) noexcept;
    /** What a two-tap crossfade is for: a new synced division, modulation type or stereo mode. */
    enum class CrossfadeKind { division, modMode, stereoMode };

    void requestCrossfade_ (float targetSamples, CrossfadeKind kind) noexcept;

    // The steps of a block and of one sample of process().
    struct BlockRamps;
    struct SampleState;
    BlockRamps readRamps_ (int n) noexcept;
    SampleState beginSample_ (const Derived& d, const BlockRamps& r, float t) noexcept;
    float runChannel_ (int c, const Derived& d, const SampleState& s, float haasMix, float input, float dry,
                       float maxDelay) noexcept;
    void followChannelsAndModes_ (int channels) noexcept;
    void setTimeChangeTarget_ (const BlockRamp& time, int n) noexcept;
    void stepCrossfade_ (const Derived& d, float& oldGain, float& newGain) noexcept;
    static float saturateLoop_ (float v, float drive) noexcept;
    void updateDryWetGains_ (float x) noexcept;
    void startPendingCrossfade_ (const Derived& d) noexcept;
    void stepFreeTimeDip_ (float timeChange) noexcept;
    float toneCutoffStep_ (bool crossfading) noexcept;
    void stepWobble_ (const Derived& d, float (&wobble)[2]) noexcept;
    float readTap_ (int c, const Derived& d, bool crossfading, float oldGain, float newGain,
                    float wobble, float maxDelay) noexcept;
    float divisionCutGain_ (int c, float filtered, float divFadeIn) noexcept;
    float limiterGain_ (int c, float wetSample) noexcept;
    void endSample_ (bool divisionFade, bool crossfading) noexcept;
    void finishBlock_ (float* const* out, int channels, int n, const BlockRamp& level, const BlockRamp& fade, float invLast) noexcept;
    void clearTapState_ (float delaySamples) noexcept;
    void updateLoopFilters_ (float cutoffHz) noexcept;
    void setLoopHighPass_ (float cutoffHz) noexcept;
    float delaySamplesForReset_() const noexcept;

    double sampleRate = 44100.0;
    int maxBlockSize = 1;

    ReverbLagrangeLine delayLine;   // both channels; the same sums as the framework's Lagrange line, inline
    vyxdsp::DelayLineSize lineSize;
    vyxdsp::ChainBiquad loopHighPassL, loopHighPassR;
    LinearLine haasLine;
    juce::dsp::StateVariableTPTFilter<float> toneLowPassL, toneLowPassR;
    float toneCutoff[2] { 7000.0f, 7000.0f };
    float toneGlideStep = 1.0f;   // Hz per sample: a 4000/7000 Hz switch glides over 2 ms
    juce::AudioBuffer<float> dryCopy;

    double lfoPhase[2] { 0.0, 0.0 };
    double wobblePhase[2] { 0.0, 1.1623893 };
    double wobbleIncrement[2] { 0.0, 0.0 };
    // The right channel's phase before a stereo-mode change, read by the old tap while the
    // crossfade runs so that realigning the phases never jumps the read position.
    double oldPhaseR = 0.0;
    bool phaseRealignPending = false;
    bool oldPhaseActive = false;

    Smoother delayTimeMs, wetAmount, feedbackAmount, levelGain, modDepthAmount;
    vyxdsp::LastValue levelGainOf;   // the "Level" knob's gain, worked out when the knob moves
    Smoother onFade, feedbackFade, wetRamp, lfoRateHz, stereoAmount, haasAmount, timeChangeAmount;
    Smoother freeTimeDip, syncCrossfadeDip, divisionDip, divisionFadeIn, loopHighPassHz;
    // Fades the line input in after a switch-on flush, so the echo of the first written sample
    // is no step (the Haas copy of it arrives while the wet return is already opening).
    Smoother writeFade;

    // tap state, delays in samples
    float currentDelay = 0.0f, crossfadeFrom = 0.0f, crossfadeTo = 0.0f;
    int crossfadeLength = 1, crossfadeRemaining = 0;
    int cooldownRemaining = 0, cooldownExtra = 1;
    bool pendingFlag = false;
    float pendingTarget = 0.0f;
    CrossfadeKind pendingKind = CrossfadeKind::division;
    CrossfadeKind activeKind = CrossfadeKind::division;
    int divisionCounter = 0;
    int freeDipHold = 0, freeDipHoldLength = 1;
    bool zeroCrossPending[2] { false, false };
    int zeroCrossTimeout[2] { 0, 0 };
    float zeroCrossLast[2] { 0.0f, 0.0f };
    float lastFiltered[2] { 0.0f, 0.0f };
    float crossingCut[2] { 0.0f, 0.0f };   // 0 -> 1 over 1 ms from a channel's zero crossing
    float crossingCutStep = 1.0f;
    float limiterEnvelope[2] { 1.0f, 1.0f };
    float limiterRelease = 0.0f;
    double lastCoefficientRate = 0.0;
    float lastLoopCutoff = -1.0f;

    // flags and counters
    bool delayOnCopy = false;
    bool delayOffTail = false;
    int startHold = 0;
    bool restarted = false;
    int lastChannelCount = 0;
    bool lastStereoMode = false;
    bool syncCopy = false;
    bool stereoModeCopy = false;
    bool modModeCopy = false;

    // the previous block's settings
    bool prevDelayOn = false, prevModMode = false, prevStereoMode = false, prevSync = false;
    int prevDivision = 0;

    // deriveAtStart_'s last result and everything it was worked out from
    struct DerivedKey
    {
        float values[6] {};
        bool sync = false;
        double sampleRate = 0.0;
        int lineSize = -1;
    };
    DerivedKey startKey;
    Derived startDerived;

    // dry/wet law cache
    float lastWetX = -1.0f, dryGain = 1.0f, wetGain = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (DudDelay)
};
