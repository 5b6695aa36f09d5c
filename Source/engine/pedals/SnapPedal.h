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

    /** process on two pedals' samples together, each pedal's output exactly what process gives (only where
        the lanes are built: see AmpChain::runPedalPair). */
    static void processPair (SnapPedal& a, SnapPedal& b, float* x0, float* x1, int numSamples,
                             const EngineSettings& settings) noexcept;

    /** Takes the leader's running state instead of processing (see AmpChain::followChain). */
    void follow (const SnapPedal& leader) noexcept;

private:
    /** The gain computer's constants, from the settings alone. */
    struct Curve
    {
        float surelyBelow, overScale;
    };

    Curve beginBlock (const EngineSettings& settings) noexcept;
    /** beginBlock's work when the settings moved (kept apart so that the check inlines). */
    [[gnu::noinline]] Curve newCurve (const EngineSettings& settings) noexcept;
    /** After the compressor's loop: makeup, level and the soft clip. */
    void endBlock (float* samples, int numSamples) noexcept;
    void snapDetectorToZero() noexcept;
    void setDetectorConstants() noexcept;

    // The framework's peak ballistics filter, inline: its constants from its default times and
    // rate until prepare and the snap knob set them.
    vyxdsp::PeakFollower snapDetector;
    double detectorExpFactor = -0.142;
    float detectorAttackMs = 1.0f, detectorReleaseMs = 100.0f;
    ChainGainStage snapMakeup, snapLevel;
    vyxdsp::LastValue thresholdLevelOf;
    // The settings the last curve came from: the same ones make the same curve and leave the gains'
    // targets where they are. NaN after prepare, reset and follow, so the next block works it out.
    float curveSensitivity = std::numeric_limits<float>::quiet_NaN(), curveSnap = 0.0f, curveOutputDb = 0.0f;
    Curve lastCurve { 0.0f, 1.0f };
};
