#pragma once

#include "../EngineSettings.h"
#include "../chain/ChainGainStage.h"

/** SNAP, the compressor pedal: a peak detector driving a fixed-ratio gain computer, makeup and
    output level, then a soft clip. prepare runs while the audio thread does not process it; the
    rest is allocation-free. */
class SnapPedal
{
public:
    void prepare (const juce::dsp::ProcessSpec& mono);
    void reset() noexcept;

    /** Attack and release from the snap knob; on every settings update. */
    void updateDetectorTimes (float snap) noexcept;

    void process (float* samples, int numSamples, const EngineSettings& settings) noexcept;

    /** Takes the leader's running state instead of processing (see AmpChain::followChain). */
    void follow (const SnapPedal& leader) noexcept;

private:
    juce::dsp::BallisticsFilter<float> snapDetector;
    ChainGainStage snapMakeup, snapLevel;
};
