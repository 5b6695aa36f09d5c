#pragma once

#include "../EngineSettings.h"
#include "../chain/ChainGainStage.h"
#include "../chain/FilterDesigns.h"

/** ZOVEZ, the distortion pedal with two modes: mode false is a filtered polynomial tanh stage,
    mode true a slew-limited tanh between knob-driven tone filters. A mode change crossfades the
    two paths over 30 ms. prepare runs while the audio thread does not process it; the rest is
    allocation-free. */
class ZovezPedal
{
public:
    void prepare (const juce::dsp::ProcessSpec& mono);
    void reset() noexcept;

    /** The chain's sample rate after a settings update (0 before the first prepare). */
    void setSampleRate (double sampleRate) noexcept
    {
        lastSampleRate = sampleRate;
        settledDriveKnob = false;
    }

    /** The fixed designs and the knob filters again, keeping the filter states; after a
        sample-rate change. */
    void redesignFixedFilters() noexcept;

    void process (float* samples, int numSamples, const EngineSettings& settings) noexcept;

    /** process on two pedals' samples together, each pedal's output exactly what process gives (only where
        the lanes are built: see AmpChain::runPedalPair);
        pedals in different modes or fades run one after the other. */
    static void processPair (ZovezPedal& a, ZovezPedal& b, float* x0, float* x1, int numSamples,
                             const EngineSettings& settings) noexcept;

    /** Takes the leader's running state instead of processing (see AmpChain::followChain). */
    void follow (const ZovezPedal& leader) noexcept;

private:
    friend struct AmpChainTestAccess;

    using Filter = vyxdsp::ChainBiquadDouble;
    using Smoother = juce::SmoothedValue<float>;

    struct ZovezDrive
    {
        float driveFalse = 1.0f, driveTrue = 1.0f, compensation = 1.0f, slewLimit = 0.5f, wet = 0.0f;
    };

    static ZovezDrive zovezDriveCurve (float drive) noexcept;
    /** zovezDriveCurve of a settled drive, worked out again only when its bits change. */
    const ZovezDrive& settledDriveCurve (float drive) noexcept;
    /** The block's control, before its samples: knob, mode request, knob filters. True while the
        drive glides. */
    bool beginBlock (const EngineSettings& settings) noexcept;
    /** beginBlock's work when drive or mode may have moved (kept apart so that the check inlines). */
    [[gnu::noinline]] bool followDriveAndMode (const EngineSettings& settings) noexcept;
    void runSamples (float* samples, int numSamples, bool driveMoving) noexcept;
    /** The block's end: a finished mode fade settles, and the level is applied unless the samples
        already carry it. */
    void endBlock (float* samples, int numSamples, bool applyLevel) noexcept;
    /** runSamples on both pedals' samples as lanes, the level included when withLevel. */
    static void runSampleLanes (ZovezPedal& a, ZovezPedal& b, float* x0, float* x1, int numSamples,
                                bool driveMovingA, bool driveMovingB, bool withLevel) noexcept;
    float zovezPath (bool mode, float x, const ZovezDrive& drive) noexcept;
    void followModeRequest() noexcept;
    void designFixedFilters (bool keepState) noexcept;
    void updateKnobFilters (float drive) noexcept;
    void resetInputFilters() noexcept;
    void resetToneFilters() noexcept;
    double designRate() const noexcept { return lastSampleRate > 0.0 ? lastSampleRate : 44100.0; }

    ChainGainStage zovezLevel;
    Filter zovezLowCut, zovezLowPeak, zovezLowShelf, zovezMidPeak, zovezHighPeak, zovezHighPeakWide;
    float zovezSlew = 0.0f, zovezOutputGain1 = 1.0f, zovezOutputGain0 = 1.0f, zovezDriveKnob = 0.0f;
    bool zovezModeRequested = false, zovezMode = false, zovezModeFading = false, zovezModeFrom = false,
         zovezModeTo = false;
    Smoother zovezDriveSmoother, zovezModeFade;
    float zovezKnobFilterDrive = -1000.0f;
    double lastSampleRate = 0.0;
    float settledCurveDrive = std::numeric_limits<float>::quiet_NaN();
    ZovezDrive settledCurve;
    // The level knob its gain was last set from (NaN after prepare, reset and follow).
    float levelKnobDb = std::numeric_limits<float>::quiet_NaN();
    // The drive setting of the last full beginBlock, and whether its drive then stood still (false
    // after prepare, reset, follow, a rate change and a redesign, so that the next block works through).
    float settledDriveSetting = 0.0f;
    bool settledDriveKnob = false;
};
