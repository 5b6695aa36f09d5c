#pragma once

#include "CabEq.h"
#include "OutputStage.h"
#include "UnmudProcessor.h"
#include "engine/EngineSettings.h"
#include "engine/chain/AmpChain.h"
#include "engine/rack/RackEffectsEngine.h"

#include <atomic>
#include <cstdint>
#include <vector>

/** The road of one sub-block once the input is taken in: the two chains, the cab EQ stage, unmud,
    the rack, the output gain, the "safeMode" limiter and the tuner mute, with the work buffers
    they share. The chains, the rack, the settings record and the parameter cells stay with their
    owner (the processor, whose other parts use them directly); this road owns everything else.
    prepare() and reset() run while audio is stopped and may allocate; the rest is audio thread
    only and allocates nothing. */
class BlockRoad
{
public:
    /** What the road drives but does not own. */
    struct Parts
    {
        AmpChain& leftChain;
        AmpChain& rightChain;
        RackEffectsEngine& rack;
        EngineSettings& settings;
        const vyxparams::EngineCells::EnginePointers& cells;
        const std::atomic<std::uint32_t>& parameterEpoch;   // bumped after every parameter change
    };

    /** The host side of one sub-block. */
    struct Block
    {
        int numInputChannels = 2;
        int numOutputChannels = 2;
        bool rackNeeded = false;   // an effect is on or still fading
        bool tunerMuted = false;   // the tuner is open and mutes the output
    };

    explicit BlockRoad (const Parts& parts) noexcept;

    /** Sizes the buffers and prepares every stage the road owns. Takes the settings' "safeMode"
        as it stands, so the owner snapshots the settings first. `cabEqChanged` is the owner's
        cab-EQ change flag (the cab EQ consumes it). */
    void prepare (double sampleRate, int maximumBlockSize, int numInputChannels, int numOutputChannels,
                  std::atomic<bool>& cabEqChanged, bool tunerMuted);

    /** Clears the filter histories of the cab EQ and unmud. */
    void reset();

    /** Points the output gains at the settings' output level (they glide there). */
    void updateGainTargets() noexcept;

    /** Runs the block (already input-clamped, unused output channels cleared) from the chains to
        the last output clamp. */
    void process (juce::AudioBuffer<float>& buffer, int numSamples, const Block& block) noexcept;

    /** The unmud cut the last block showed, in dB (0 while unmud is off): the deepest cut of the
        instances that block was heard through. Not limited; the meters limit it. */
    float getUnmudReductionDb() const noexcept { return unmudReductionDb; }

private:
    void setUnmudParameters() noexcept;
    void readSwitches() noexcept;
    void processMonoRoad (juce::AudioBuffer<float>& buffer, int numSamples, bool unmudOn, bool rackNeeded) noexcept;
    void processStereoRoad (juce::AudioBuffer<float>& buffer, int numSamples, int numInputChannels,
                            bool unmudOn, bool rackNeeded, bool applyOutputGain) noexcept;
    void processOutputStage (juce::AudioBuffer<float>& buffer, int numSamples, const Block& block,
                             const float* stereoGainLeft) noexcept;
    float measureUnmudReduction (int numSamples, int numOutputChannels, bool unmudOn) const noexcept;
    float cellValue (int engineCell, float fallback) const noexcept;

    Parts parts;
    double sampleRate = 0.0;

    juce::dsp::Gain<float> stereoOutputGain, monoOutputGain;
    juce::AudioBuffer<float> monoWork, stereoWork, cabEqMonoWork, unmudLinkedWork;
    std::vector<float> monoStereoMixCurve;
    // How many of the curve's first values hold settledMixValue (0 once it glides).
    int settledMixLength = 0;
    float settledMixValue = 0.0f;
    juce::SmoothedValue<float> monoStereoMix;
    // Samples the right chain still runs unheard before a change to "Dual Mono" starts its
    // crossfade; -1 while no change waits.
    int rightChainWarmUp = -1;
    CabEq cabEq;
    UnmudProcessor unmudLeft, unmudRight, unmudLinked;
    vyxdsp::out::SafeModeLimiter safeModeLimiter;
    vyxdsp::out::TunerMute tunerMuteStage;
    float unmudReductionDb = 0.0f;

    // The road's own switches, read again only after a parameter moved.
    struct Switches { bool unmudOn = false, cabEqOn = true, stereo = false; };
    Switches switches;
    std::uint32_t switchesEpoch = 0;
    bool switchesRead = false;

    JUCE_DECLARE_NON_COPYABLE (BlockRoad)
};
