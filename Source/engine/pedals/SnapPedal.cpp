#include "SnapPedal.h"

#include <cmath>

void SnapPedal::prepare (const juce::dsp::ProcessSpec& mono)
{
    for (auto* g : { &snapMakeup, &snapLevel })
        g->gain.prepare (mono);

    snapDetector.prepare (mono);

    for (auto* g : { &snapMakeup, &snapLevel })
        g->gain.setRampDurationSeconds (0.023f);
}

void SnapPedal::reset() noexcept
{
    snapDetector.reset();
    snapMakeup.restart();
    snapLevel.restart();
}

void SnapPedal::follow (const SnapPedal& leader) noexcept
{
    snapMakeup = leader.snapMakeup;
    snapLevel = leader.snapLevel;

    // Same sizes on both chains, so this copy never allocates.
    snapDetector = leader.snapDetector;
}

void SnapPedal::updateDetectorTimes (float snap) noexcept
{
    const auto d = juce::jlimit (0.0f, 100.0f, vyxdsp::finiteOr (snap, 0.0f)) / 100.0f;

    float attack, release;

    if (d <= 0.5f)
    {
        attack = 4.0f * d + 1.0f;
        release = 300.0f * d + 30.0f;
    }
    else
    {
        attack = 74.0f * (d - 0.5f) + 3.0f;
        release = 640.0f * (d - 0.5f) + 180.0f;
    }

    snapDetector.setAttackTime (attack);
    snapDetector.setReleaseTime (release);
}

void SnapPedal::process (float* x, int numSamples, const EngineSettings& settings) noexcept
{
    const auto sensitivity = settings.snapSensitivity;
    auto threshold = (-30.0f * sensitivity) / 10.0f - 10.0f;
    const auto snap = juce::jlimit (0.0f, 100.0f, settings.snapSnap);

    if (snap > 50.0f)
        threshold -= 6.0f * (snap - 50.0f) / 50.0f;

    snapMakeup.setDecibels (9.0f * sensitivity / 10.0f + 3.0f);

    // Above the threshold the gain is 10^(-(5/6) (20 log10 (level) - threshold) / 20), i.e.
    // (level / thresholdLevel)^(-5/6); at or below it, exactly 1. Clearly below, the samples skip
    // the power (the margin is far wider than its rounding).
    const auto thresholdLevel = std::pow (10.0f, threshold / 20.0f);
    const auto surelyBelow = thresholdLevel * 0.999f;
    const auto overScale = 1.0f / thresholdLevel;

    for (int i = 0; i < numSamples; ++i)
    {
        // The detector only ever sees finite input, so one bad sample cannot poison it.
        const auto e = snapDetector.processSample (0, vyxdsp::finiteOr (x[i], 0.0f));
        const auto level = e + 1.0e-9f;
        if (level < surelyBelow)
            continue;
        const auto over = level * overScale;
        if (over > 1.0f)
            x[i] *= over < 1.0e6f ? vyxdsp::fastPow (over, -0.8333333f) : 0.0f;   // 120 dB over: silence
    }

    snapDetector.snapToZero();

    snapMakeup.process (x, numSamples);
    snapLevel.setDecibels (settings.snapOutputDb - 2.0f);
    snapLevel.process (x, numSamples);

    for (int i = 0; i < numSamples; ++i)
        x[i] = vyxdsp::fastTanh (1.8f * x[i]);
}
