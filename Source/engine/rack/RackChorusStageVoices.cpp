/*
 * Turns a left and right channel into two modulated delay signals, in place. prepare() sizes one
 * buffer that holds both delay lines and has to come first: until then process() returns without
 * touching the audio. The setters move ramp targets or, for the centre delay, a plain value, and
 * process() picks a loop with or without ramp reads. That loop copies the voice state into locals
 * and writes phase, feedback and write position back, so the next block continues where this one
 * ended.
 */
#include "RackChorusStageVoices.h"

#include <cmath>

void RackChorusStageVoices::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    phaseStep = twoPi_ / (float) sampleRate;

    // Deepest sweep plus longest centre delay, in samples: (20 * 0.5 + 100) ms at 48 kHz gives
    // 5280. The two extra slots are for the current sample and the interpolation neighbour, and
    // 5282 rounds up to 8192.
    const auto longest = (int) std::ceil ((maximumModulationMs * depthToVolume + longestCentreDelayMs) * sampleRate / 1000.0);
    delayLimit = (float) longest;
    lineSize = (int) juce::nextPowerOfTwo (longest + 2);
    lines.assign ((size_t) (numVoices * lineSize), 0.0f);

    for (auto& v : voices)
        for (auto* ramp : { &v.frequency, &v.volume, &v.feedback })
            ramp->reset (sampleRate, rampSeconds);

    reset();
}

void RackChorusStageVoices::reset() noexcept
{
    std::fill (lines.begin(), lines.end(), 0.0f);
    writePos = 0;

    for (auto& v : voices)
    {
        for (auto* ramp : { &v.frequency, &v.volume, &v.feedback })
            ramp->setCurrentAndTargetValue (ramp->getTargetValue());
        v.phase = 0.0f;
        v.lastOutput = 0.0f;
    }
}

void RackChorusStageVoices::setRate (int voice, float hz) noexcept
{
    voices[(size_t) voice].frequency.setTargetValue (hz);
}

void RackChorusStageVoices::setDepth (int voice, float depth) noexcept
{
    voices[(size_t) voice].volume.setTargetValue (depth * depthToVolume);
}

void RackChorusStageVoices::setCentreDelay (int voice, float ms) noexcept
{
    // Not ramped: run_ reads the centre delay once per call, so a change applies in full from the
    // next block.
    voices[(size_t) voice].centreDelayMs = juce::jlimit (1.0f, longestCentreDelayMs, ms);
}

void RackChorusStageVoices::setFeedback (int voice, float feedback) noexcept
{
    voices[(size_t) voice].feedback.setTargetValue (feedback);
}

bool RackChorusStageVoices::isRamping_() const noexcept
{
    for (const auto& v : voices)
        if (v.frequency.isSmoothing() || v.volume.isSmoothing() || v.feedback.isSmoothing())
            return true;
    return false;
}

void RackChorusStageVoices::process (float* left, float* right, int numSamples) noexcept
{
    if (lines.empty() || numSamples <= 0)
        return;

    // Decided once per block. A ramp that arrives mid-block goes on returning its target, so the
    // ramping loop stays correct to the end; the steady loop would jump to the target and leave
    // the ramp unadvanced.
    if (isRamping_())
        run_<true> (left, right, numSamples);
    else
        run_<false> (left, right, numSamples);
}

template <bool ramping>
void RackChorusStageVoices::run_ (float* left, float* right, int n) noexcept
{
    const auto mask = lineSize - 1;
    const auto rate = sampleRate;
    const auto limit = delayLimit;
    float* const io[numVoices] = { left, right };

    // Steady values, read the way the framework reads a ramp that has arrived.
    float step[numVoices], volume[numVoices], feedback[numVoices];
    for (int k = 0; k < numVoices; ++k)
    {
        step[k] = phaseStep * voices[(size_t) k].frequency.getTargetValue();
        volume[k] = voices[(size_t) k].volume.getTargetValue();
        feedback[k] = voices[(size_t) k].feedback.getTargetValue();
    }

    float phase[numVoices], last[numVoices], centre[numVoices];
    for (int k = 0; k < numVoices; ++k)
    {
        phase[k] = voices[(size_t) k].phase;
        last[k] = voices[(size_t) k].lastOutput;
        centre[k] = voices[(size_t) k].centreDelayMs;
    }

    auto w = writePos;
    for (int i = 0; i < n; ++i, ++w)
    {
        for (int k = 0; k < numVoices; ++k)
        {
            auto& v = voices[(size_t) k];
            if constexpr (ramping)
            {
                step[k] = phaseStep * v.frequency.getNextValue();
                volume[k] = v.volume.getNextValue();
                feedback[k] = v.feedback.getNextValue();
            }

            const auto p = phase[k];
            auto next = p + step[k];
            // A loop rather than one subtraction, because a rate above the sample rate steps more
            // than a full turn.
            while (next >= twoPi_)
                next -= twoPi_;
            phase[k] = next;

            // The sweep may pass below zero, so it is floored at 1 ms: centre 7 ms and volume 0.5
            // reach 7 - 10 = -3 ms, which becomes 1.
            const auto lfo = std::max (1.0f, maximumModulationMs * (std::sin (p - pi_) * volume[k]) + centre[k]);
            const auto delay = juce::jlimit (0.0f, limit, (float) (lfo * rate / 1000.0));
            const auto whole = (int) delay;   // delay >= 0: truncation is the floor
            const auto fraction = delay - (float) whole;

            float* line = lines.data() + k * lineSize;
            const auto x = io[k][i];
            // last holds the previous sample's output times the feedback, so the feedback arrives
            // one sample late and inverted.
            line[w & mask] = x - last[k];
            // The mask wraps negative positions too: w = 3 and whole = 5 give -2, which is slot
            // 8190 in a line of 8192.
            const auto a = line[(w - whole) & mask];
            const auto b = line[(w - whole - 1) & mask];
            const auto y = a + fraction * (b - a);
            last[k] = y * feedback[k];
            // The framework's mixer, fully wet, still adds the dry signal times zero.
            io[k][i] = y + x * 0.0f;
        }
    }

    writePos = w & mask;
    for (int k = 0; k < numVoices; ++k)
    {
        voices[(size_t) k].phase = phase[k];
        voices[(size_t) k].lastOutput = last[k];
    }
}
