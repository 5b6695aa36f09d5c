#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

/** The master meters: the painter, the ballistics of the shown level and the decay of the targets
    while no audio block arrives. Message thread. */
namespace Vyxalor::ui::meter
{
    inline constexpr float idleDecayPerTick = 0.87517333f;   // e^(-0.016 / 0.12): 120 ms at 16 ms
    inline constexpr float idleZeroPeak = 1.0e-5f;

    /** One vertical meter: a dark track, and a bar whose top 8 pixels read red, shading to white. */
    void drawLevelMeter (juce::Graphics& g, juce::Rectangle<int> area, float level);

    /** Opacity of the bar at `level`: a quiet signal shows a faint bar, full scale an opaque one. */
    float barAlpha (float level) noexcept;

    /** Height in whole pixels of the bar drawLevelMeter paints (0 when it paints none), so a repaint
        can be skipped when nothing visible changed. */
    int visibleBarPixels (juce::Rectangle<int> area, float level) noexcept;

    /** Seconds since the previous tick (0..0.25; 1/60 on the first tick), then remembers now. */
    float meterTimeStep (juce::uint32 nowMs, juce::uint32& lastTickMs) noexcept;

    /** One step of a shown level toward its target: 40 ms rise, 0.1 s hold, 0.42 s fall, slew
        limits and a snap to the target. */
    void stepMeter (float& shown, float& holdSeconds, float target, float dt) noexcept;

    /** What the editor shows as the meters' targets. While blocks arrive it takes the processor's
        readings; from the second tick without a block it decays its own copies of the peaks and
        recomputes the targets with the processor's own formula, input-gain offset included, so the
        input meter does not jump when audio stops. */
    struct IdleMeterDecay
    {
        std::int64_t lastSeenSampleCount = -1;
        int idleTicks = 0;
        float inputPeak = 0.0f, outputPeak = 0.0f;
        float inputTarget = 0.0f, outputTarget = 0.0f;

        struct Reading
        {
            std::int64_t processedSampleCount = 0;
            float inputPeak = 0.0f, outputPeak = 0.0f;     // held peaks, linear, before the input gain
            float inputLevel = 0.0f, outputLevel = 0.0f;   // the processor's 0..1 positions
            float inputGainDb = 0.0f;
        };

        void tick (const Reading& reading) noexcept;
    };
}

using Vyxalor::ui::meter::IdleMeterDecay;
