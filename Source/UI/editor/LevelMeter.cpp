/*
 * Draws a vertical level bar and works out how it moves between frames. A frame can take its time
 * step from meterTimeStep, ease the shown level towards a target with stepMeter and paint it with
 * drawLevelMeter; these functions keep no state, so the caller owns the shown level, the hold time
 * and the last tick. IdleMeterDecay supplies targets that sink to zero once the processed sample
 * count stops changing.
 */
#include "LevelMeter.h"

#include "engine/post/OutputStage.h"

#include <cmath>

namespace Vyxalor::ui::meter
{
    namespace
    {
        const juce::Colour trackColour { 0xff2d2d2d };
        const juce::Colour hotColour { 0xffc01c2c };
        constexpr float cornerSize = 3.0f;

        float finiteUnit (float v) noexcept
        {
            // Infinity counts as 0, like NaN, rather than as a full bar.
            return std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f;
        }
    }

    float barAlpha (float level) noexcept
    {
        return juce::jlimit (0.0f, 1.0f, 0.18f + 0.82f * level);
    }

    int visibleBarPixels (juce::Rectangle<int> area, float level) noexcept
    {
        const float barHeight = finiteUnit (level) * (float) area.getHeight();
        // Same cutoff as drawLevelMeter: at height 100, level 0.004 gives 0.4 and no bar, while
        // 0.006 gives one row.
        return barHeight <= 0.5f ? 0 : (int) std::ceil (barHeight);
    }

    void drawLevelMeter (juce::Graphics& g, juce::Rectangle<int> area, float level)
    {
        const auto bounds = area.toFloat();
        g.setColour (trackColour);
        g.fillRoundedRectangle (bounds, cornerSize);

        level = finiteUnit (level);
        const float h = bounds.getHeight();
        const float barHeight = level * h;
        if (barHeight <= 0.5f)
            return;

        const juce::Rectangle<float> bar (bounds.getX(), bounds.getBottom() - barHeight, bounds.getWidth(), barHeight);
        juce::Path path;
        path.addRoundedRectangle (bar, cornerSize);

        const float alpha = barAlpha (level);
        const float span = juce::jmax (1.0f, h);
        const float cx = bounds.getCentreX();
        // The gradient spans the full track, so the hue depends on height, not level: at height
        // 100 the added stops sit at 0.08 and 0.24, and a bar of 50 stays white.
        juce::ColourGradient gradient (hotColour.withAlpha (alpha), cx, bounds.getY(),
                                       juce::Colours::white.withAlpha (alpha), cx, bounds.getBottom(), false);
        gradient.addColour (juce::jlimit (0.0, 1.0, 8.0 / span), hotColour.withAlpha (alpha));
        gradient.addColour (juce::jlimit (0.0, 1.0, 24.0 / span), juce::Colours::white.withAlpha (alpha));

        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (bar.getSmallestIntegerContainer());
        g.setGradientFill (gradient);
        g.fillPath (path);
    }

    float meterTimeStep (juce::uint32 nowMs, juce::uint32& lastTickMs) noexcept
    {
        float dt = 1.0f / 60.0f;
        if (lastTickMs != 0)
        {
            // Unsigned subtraction survives the counter's wrap: from 4294967280 to 16 is 32 ms.
            const float elapsed = (float) (juce::uint32) (nowMs - lastTickMs) * 0.001f;
            dt = std::isfinite (elapsed) ? juce::jlimit (0.0f, 0.25f, elapsed) : 1.0f / 60.0f;
        }
        lastTickMs = nowMs;
        return dt;
    }

    void stepMeter (float& shown, float& holdSeconds, float target, float dt) noexcept
    {
        const float s = finiteUnit (shown);
        float t = finiteUnit (target);

        if (t >= s)
        {
            holdSeconds = 0.1f;
        }
        else if (holdSeconds > 0.0f)
        {
            // During the hold the target is the shown level, so nothing moves; a target at or
            // above it rearms the 0.1 s.
            holdSeconds = juce::jmax (0.0f, holdSeconds - dt);
            t = s;
        }

        const float tau = t > s ? 0.04f : 0.42f;
        // At 1/60 s a rise covers about 34 percent of the gap and a fall about 4.
        float k = 1.0f - std::exp (-dt / tau);
        k = std::isfinite (k) ? juce::jlimit (0.0f, 1.0f, k) : 1.0f;

        float v = s + (t - s) * k;
        if (v - s > 24.0f * dt)
            v = s + 24.0f * dt;
        if (v - s < -5.0f * dt)
            v = s - 5.0f * dt;
        // Easing alone only creeps closer; this lands it on the target.
        if (std::abs (v - t) < 0.002f)
            v = t;

        shown = finiteUnit (v);
    }

    void IdleMeterDecay::tick (const Reading& reading) noexcept
    {
        if (reading.processedSampleCount != lastSeenSampleCount)
        {
            lastSeenSampleCount = reading.processedSampleCount;
            idleTicks = 0;
            inputPeak = reading.inputPeak;
            outputPeak = reading.outputPeak;
            inputTarget = reading.inputLevel;
            outputTarget = reading.outputLevel;
            return;
        }

        // The first idle tick may just fall between two blocks: leave the readings alone.
        if (idleTicks++ == 0)
            return;

        inputPeak *= idleDecayPerTick;
        outputPeak *= idleDecayPerTick;

        // The negated comparisons make NaN count as silent too; one audible side keeps both
        // decaying.
        if (! (inputPeak >= idleZeroPeak) && ! (outputPeak >= idleZeroPeak))
        {
            inputPeak = outputPeak = inputTarget = outputTarget = 0.0f;
            return;
        }

        inputTarget = vyxdsp::out::peakToMeterPosition (inputPeak, reading.inputGainDb);
        outputTarget = vyxdsp::out::peakToMeterPosition (outputPeak, 0.0f);
    }
}
