#pragma once

#include "../EngineSettings.h"
#include "../chain/ChainGainStage.h"
#include "../chain/FilterDesigns.h"

/** ZERURIDI, the overdrive pedal: low cut, drive into a tanh stage between a mid peak and a high
    cut, then tone, bite, level and a fixed trim. prepare runs while the audio thread does not
    process it; the rest is allocation-free. */
class ZeruridiPedal
{
public:
    void prepare (const juce::dsp::ProcessSpec& mono);
    void reset() noexcept;

    /** The knob-driven designs, each remade only when its value moved, and the fixed ones after a
        rate change; filter states are kept. toneDesignCache is the chain's cache, indexed by
        AmpChain::ToneDesignSlot. */
    void updateDesigns (const EngineSettings& settings, double sampleRate, bool rateChanged,
                        float* toneDesignCache) noexcept;

    void process (float* samples, int numSamples, const EngineSettings& settings) noexcept;

    /** process on two pedals' samples together, each pedal's output exactly what process gives (only where
        the lanes are built: see AmpChain::runPedalPair). */
    static void processPair (ZeruridiPedal& a, ZeruridiPedal& b, float* x0, float* x1, int numSamples,
                             const EngineSettings& settings) noexcept;

    /** Takes the leader's gain ramps instead of processing (see AmpChain::followChain). */
    void follow (const ZeruridiPedal& leader) noexcept;

private:
    using Filter = vyxdsp::ChainBiquadDouble;

    Filter zeruridiLowCut, zeruridiMidPeak, zeruridiHighCut, zeruridiToneFilter, zeruridiBitePeak;
    ChainGainStage zeruridiDriveGain, zeruridiTrim, zeruridiLevel;
    // The knobs the gains' targets were last set from: the same ones leave them where they are.
    // NaN after prepare, reset and follow, so the next block sets them.
    float gainsDrive = std::numeric_limits<float>::quiet_NaN(), gainsLevelDb = std::numeric_limits<float>::quiet_NaN();

    void setGains (const EngineSettings& settings) noexcept;
    /** setGains' work when the knobs moved (kept apart so that the check inlines). */
    [[gnu::noinline]] void setNewGains (const EngineSettings& settings) noexcept;
    void applyOutputGains (float* samples, int numSamples) noexcept;
    /** processPair's stages in one loop, while both drive gains are settled. */
    static void runSettledPair (ZeruridiPedal& a, ZeruridiPedal& b, float* x0, float* x1, int numSamples) noexcept;
};
