#pragma once

#include "engine/BiquadDesign.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** "unmud": a dynamic cut at 120 Hz. A band-pass detector follows the low band; above the
    threshold a peaking filter cuts with a soft knee and a fixed 4:1 slope, by up to 24 dB. */
class UnmudProcessor
{
public:
    /** Written by the owner before each process call; the working values follow through smoothers. */
    struct Parameters
    {
        float thresholdDb = -6.0f;
        float rangeDb = 24.0f;
        float enabled = 1.0f;
        float stereoLink = 1.0f;
        float kneeDb = 6.0f;
    };

    UnmudProcessor();

    void prepare (int numChannels, double sampleRate);
    void setParameters();
    void updateSmoothers();
    void process (juce::AudioBuffer<float>& buffer);
    /** The same on channels of numSamples samples each, in place. */
    void process (float* const* channelData, int numChannelsIn, int numSamples) noexcept;
    void reset();
    bool isActive() const noexcept;

    /** The unmud law: cut in dB for a detector level (linear) against threshold, knee and depth. */
    static float targetReductionDb (float level, float thresholdDb, float kneeDb, float depthDb) noexcept;

    Parameters params;
    float reductionMeterDb = -1000.0f;

    float getDepthDb() const noexcept { return depthDb; }
    float getCurrentCutDb (int channel) const noexcept { return currentCutDb[(size_t) channel]; }

private:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    struct Channel
    {
        float db0 = 0, db1 = 0, db2 = 0, da1 = 0, da2 = 0;
        float ds1 = 0, ds2 = 0;
        float cb0 = 1, cb1 = 0, cb2 = 0, ca1 = 0, ca2 = 0;
        float cs1 = 0, cs2 = 0;
        float designedCutDb = 0;
    };

    void computeOmegaAndDetectors() noexcept;
    void designCut (Channel& ch, float reductionDb) const noexcept;
    void redesignCuts() noexcept;
    void controlStep() noexcept;
    void advanceRamp() noexcept;
    bool isIdle() const noexcept;
    void clearFilterStates() noexcept;
    static constexpr int maxChannels = 8;
    template <int N>
    float runSamples_ (float* const* data, int numActive, int numSamples) noexcept;

    bool prepared = false;
    float sampleRate = 44100.0f;
    int numChannels = 1;
    vyxdsp::biquad::Angle<float> centre { 0.0f, 0.0f };

    float centreHz = 120.0f, q = 0.5f;
    float thresholdDb = -6.0f, rangeDb = 24.0f, enableAmount = 1.0f, kneeDb = 6.0f, levelFloor = 0.0f;
    bool linkFlag = true;
    float depthDb = 24.0f;
    bool needsStateClear = true;
    // Set once isIdle() held; every call that can move a smoother, the depth or a cut clears it,
    // so an idle processor that is not run answers isActive() without looking again.
    mutable bool idleSeen = false;
    float attackCoeff = 0.0f, releaseCoeff = 0.0f;
    float linkedLevel = 0.0f;

    std::vector<Channel> channels;
    std::vector<float> envelope, meteredCutDb, currentCutDb, targetCutDb, cutStep;
    int rampRemaining = 0;
    bool cutsMoved = true;   // set whenever currentCutDb may differ from the designed cuts
    int controlCounter = 0;
    int controlPeriod = 8;

    Smoother linkSmoother, thresholdSmoother, rangeSmoother, enabledSmoother, kneeSmoother;
};
