#pragma once

#include "RackChorusStageVoices.h"
#include "engine/chain/FilterDesigns.h"

#include <juce_dsp/juce_dsp.h>

struct BlockRamp;

/** The DD chorus: two fully wet chorus voices (one per channel, slightly detuned), a
    -3 dB high shelf on the wet signal, a short micro delay blended into the right wet channel,
    and an equal-power dry/wet crossfade scaled by the mix, an on/off fade and a fade used while
    the stage moves before or after the reverb.

    Switching on primes the chorus lines while the dry signal passes, then fades the wet part in;
    switching off fades out and then resets; a move fades out, waits, and fades back in.
    prepare() allocates; everything else is real-time safe. */
class RackChorusStage
{
public:
    RackChorusStage();

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset();

    /** In place on channels 0 and 1 of the block. Blocks longer than prepared are left alone. */
    void process (const juce::dsp::AudioBlock<float>& block);

    /** Whether the stage still has work to do. */
    bool isActive() const noexcept;

    // ---- driven by the rack's settings update, in this order each block -------------------------
    /** Rate (Hz), depth and mix targets. */
    void setTargets (float rate, float depth, float mix) noexcept;
    /** On/off and the wanted position (true: after the reverb). */
    void updateSwitchAndPosition (bool chorusOn, bool post) noexcept;
    /** Fade-out, switch-on and transport-start transitions. */
    void updateTransitions (bool chorusOn, bool wasOn, bool playStarted, float mix) noexcept;

    // ---- driven by the rack's block routine --------------------------------------------------
    /** Moves the stage once a pending position change has faded out. */
    void applyPendingMove() noexcept;
    /** True while the stage runs after the reverb. */
    bool isPost() const noexcept { return position; }

private:
    void clearAudioState_() noexcept;

    // The steps of process(), in its order.
    void countDownWaits_ (int numSamples) noexcept;
    void followInputWidth_ (const float* dryL, const float* dryR, int numSamples) noexcept;
    void updateChorusUnits_ (const BlockRamp& rateRamp, const BlockRamp& depthRamp) noexcept;
    void renderWet_ (int numSamples, const BlockRamp& blendRamp, float invLast) noexcept;
    /** True while the lines prime (the block then passes dry); counts the priming down. */
    bool countDownPriming_ (int numSamples) noexcept;
    void mixIntoOutput_ (const juce::dsp::AudioBlock<float>& block, int numSamples, const BlockRamp& mixRamp,
                         const BlockRamp& onRamp, const BlockRamp& posRamp, float invLast) noexcept;
    int primingLength_() const noexcept;

    using Smoother = juce::SmoothedValue<float>;

    int maxBlockSize = 1;
    double sampleRate = 44100.0;
    juce::AudioBuffer<float> dryBlock, wetBlock;
    vyxdsp::ChainBiquad wetShelfL, wetShelfR;
    RackChorusStageVoices voices;
    // The micro delay: a whole number of samples, read as a linearly interpolated line reads it.
    std::vector<float> microLine;
    int microMask = 0, microWrite = 0, microDelaySamples = 0;
    float microFraction = 0.0f;
    Smoother rateSmoother, depthSmoother, mixSmoother, onGain, positionGain;
    int positionWaitSamples = 0;
    bool positionWaitPending = false;
    Smoother microDelayBlend;
    // Fades the chorus input in after the lines were cleared, so that the first sample written is
    // no step for the chorus feedback to repeat into the fade-in.
    Smoother inputFade;
    const float centreDelayMs = 25.0f;
    const float chorusFeedback = 0.25f;
    float appliedRate = -1.0f, appliedDepth = -1.0f, appliedCentreDelay = -1.0f, appliedFeedback = -2.0f;
    bool position = true;
    bool switchPending = false;
    bool pendingPosition = true;
    bool positionInitialised = false;
    bool fadingOut = false;
    bool on = false;
    bool priming = false;
    int primingSamples = 0;

    // The crossfade gains of the last mix amount, kept from block to block: a steady mix costs no sine.
    float lastGain = -1.0f, sinGain = 0.0f, cosGain = 1.0f;

    JUCE_DECLARE_NON_COPYABLE (RackChorusStage)
};
