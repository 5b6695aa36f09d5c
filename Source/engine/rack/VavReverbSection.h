#pragma once

#include "RackRamp.h"
#include "RackReverbEngine.h"
#include "RackReverbPair.h"
#include "ReverbLineBlocks.h"
#include "engine/DspHelpers.h"
#include "engine/EngineSettings.h"

#include <juce_dsp/juce_dsp.h>

#include <limits>

/** The VAV reverb around its two engines: two crossfaded predelay lines, a main engine whose decay
    follows "Decay" and a darker tail engine that runs only while "Tail" is above silence, the post
    filters and an equal-power wet/dry mix. Switching on from silence flushes and holds the wet mix
    until the predelay has filled; switching off fades and then flushes. Engine output that turns
    non-finite mutes that engine, resets it and fades it back in, at most once per 0.9 s.

    The rack owns one and drives it in its order of work. prepare() allocates; everything else is
    real-time safe. */
class VavReverbSection
{
public:
    using Params = RackReverbEngine::Params;
    using Smoother = juce::SmoothedValue<float>;

    /** One engine's output check: clamps, applies the engine's enable gain, and decides when a
        block with non-finite samples resets the engine (at most once per cooldown). */
    struct OutputGuard
    {
        /** Ramp and cooldown lengths for the rate; enable at 1, cooldown over. */
        void prepare (double sampleRate) noexcept;

        /** Enable instantly at 1, cooldown over, last good samples cleared. */
        void clear() noexcept;

        /** Counts the cooldown down by a block; its end lets the enable fade back in. */
        void countDown (int numSamples) noexcept;

        /** Clamps to ±96 and scales by the enable ramp in place. A block holding any non-finite
            sample is cleared; returns true when the engine must be reset (the first such block
            after the cooldown: the enable then drops to 0 and the cooldown restarts). */
        bool apply (float* left, float* right, int numSamples, const BlockRamp& enableRamp) noexcept;

        Smoother enable;
        int cooldown = 0;
        int cooldownLength = 1;
        int enableRampLength = 0;
        float lastGood[2] {};
    };

    VavReverbSection();

    /** Sizes the buffers and lines, voices both engines and sets every smoother. Allocates. */
    void prepare (double sampleRate, int maxBlockSize);

    /** The section flush: engines, lines, buffers and filters cleared, fades and switch state back to rest. */
    void reset() noexcept;

    /** First in the rack's settings update: switch-off and the smoother targets. wasOn is the
        previous block's reverbOn. */
    void updateSwitchAndTargets (const EngineSettings& settings, bool wasOn) noexcept;

    /** Later in the settings update: mix and on-fade targets, switch-on, transport start. */
    void updateFadesAndTransport (const EngineSettings& settings, bool wasOn) noexcept;

    /** In place on the first one or two channels of the block; further channels are left alone. */
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    /** True while the reverb sounds, fades or holds its wet mix. */
    bool isActive() const noexcept;

    //==============================================================================================
    // The control laws, exposed for tests.

    /** Seconds the reverb rings after the input stops, from the decay time the "Decay" control
        shows, the predelay in ms and whether the tail engine runs. */
    static double tailSeconds (double decayControl, double predelayMs, bool tailOn) noexcept;

    /** The "Decay" control after its low-end curve: x <= 0.1 bends down steeply, above is x. */
    static float shapedDecay (float decayControl) noexcept;

    /** Writes the main engine's decay-dependent fields for a shaped decay d (0..1). */
    static void applyMainDecayLaw (Params& record, float d) noexcept;

    /** The decay time the engine's law gives for the main record's times at shaped decay d. */
    static float mainDecaySeconds (float decayMinSec, float d) noexcept;

    /** The main engine's make-up gain in dB for a decay time in seconds. */
    static float makeUpGainDb (float decaySeconds) noexcept;

    /** Writes the tail engine's fields for a "Tail" amount t (0..1). */
    static void applyTailLaw (Params& record, float t) noexcept;

    /** The staged records as voiced at prepare, before any law runs. */
    static Params mainVoicing() noexcept;
    static Params tailVoicing() noexcept;

    const RackReverbEngine& getMainEngine() const noexcept   { return mainEngine; }
    const RackReverbEngine& getTailEngine() const noexcept   { return tailEngine; }
    bool isTailRunning() const noexcept                      { return tailRunning; }

private:
    /** Every smoother's ramp over one block. */
    struct BlockRamps
    {
        BlockRamp onFade, restart, mix, fill, hp, lp, predelay, decay, tailAmt, tailIn, tailRet, mainEn, tailEn;
    };

    // The steps of process(), in its order.
    BlockRamps readRamps_ (int numSamples) noexcept;
    void readInput_ (const juce::dsp::AudioBlock<float>& block, int numSamples, const BlockRamps& ramps) noexcept;
    void updateMainEngine_ (const BlockRamp& decay) noexcept;
    void updateTailEngine_ (int numSamples, const BlockRamps& ramps) noexcept;
    void runEngines_ (int numSamples, const BlockRamps& ramps) noexcept;

    template <typename Gain, typename Fn>
    static void overBlock_ (int n, bool steady, Gain&& g, Fn&& fn) noexcept;

    void startPredelaySwitchIfNeeded_() noexcept;
    void runPredelay_ (int numSamples) noexcept;
    void runPostFilters_ (int numSamples, const BlockRamp& hp, const BlockRamp& lp, const BlockRamp& decay) noexcept;
    void mixIntoOutput_ (const juce::dsp::AudioBlock<float>& block, int numSamples,
                         const BlockRamp& mix, const BlockRamp& fill, const BlockRamp& onFadeRamp) noexcept;
    void setPostCutoffs_ (float highPassCutoff, float lowPassCutoff) noexcept;
    void resetTailEngine_() noexcept;
    float predelayToSamples_ (float ms) const noexcept;

    double sampleRate = 44100.0;
    int maxBlockSize = 1;

    juce::AudioBuffer<float> wetBuffer, dryBuffer, tailBuffer;
    ReverbLagrangeLine predelayLine;   // both crossfaded predelays read it: they are fed the same
    float predelayReadLimit = 1.0f;
    // The taps of the two predelays, with the delays they were worked out for.
    float tapDelays[2] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN() };
    ReverbLagrangeLine::Tap tapsAtDelays[2];

    RackReverbEngine mainEngine, tailEngine;
    RackReverbPair enginePair;   // runs the two side by side while the tail engine runs
    Params mainRecord, tailRecord;
    OutputGuard mainGuard, tailGuard;   // their enables are mainEnable and tailEnable

    ReverbTptFilter postHighPass[2], postLowPass[2];

    Smoother reverbOnFade, restartFade, wetMix, fillRamp, highPassHz, lowPassHz, predelayTimeMs;
    Smoother decayShapedValue, tailAmount, tailInputGain, tailReturnGain;

    // predelay switching
    float predelaySamples = 0.0f;
    float lineDelay[2] {};
    int incomingLine = 1;
    int switchRemaining = 0, switchLength = 1;
    int switchHold = 0, switchHoldLength = 1;

    bool reverbOffTail = false;
    bool tailActive = false;
    bool tailRunning = false;
    int fillHold = 0;
    float lastDecayApplied = -1.0f, lastTailApplied = -1.0f;
    float lastHighPassHz = -1.0f, lastLowPassHz = -1.0f;
    vyxdsp::LastValue tailInputLaw, tailReturnLaw, openingLaw;   // the powers of steady controls
    float latestPredelayMs = 22.0f;      // the clamped request of the latest settings
    float lastMixAmount = -1.0f, dryGain = 1.0f, wetGain = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (VavReverbSection)
};

// Calls fn (i, g (t)) over a block, t running 0..1. Where every ramp g reads is steady, g is read
// once: a steady ramp gives the same value at every t (t * 0 adds +0), so the samples are the same.
template <typename Gain, typename Fn>
void VavReverbSection::overBlock_ (int n, bool steady, Gain&& g, Fn&& fn) noexcept
{
    if (steady)
    {
        const auto value = g (0.0f);
        for (int i = 0; i < n; ++i)
            fn (i, value);
        return;
    }

    const float step = n > 1 ? 1.0f / (float) (n - 1) : 0.0f;
    for (int i = 0; i < n; ++i)
        fn (i, g ((float) i * step));
}
