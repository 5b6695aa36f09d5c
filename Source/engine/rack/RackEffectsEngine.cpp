/*
 * Drives a delay, a chorus and a reverb as one in-place chain. For each block updateSettings()
 * passes the new settings on, isActive() tells whether there is anything to run, and process()
 * runs the effects in series. The previous switch states are shared between these calls: the
 * reverb and chorus updates compare against them, and isActive() counts a switch that is on as
 * activity.
 */
#include "RackEffectsEngine.h"

#include "engine/DspHelpers.h"

#include <cmath>

void RackEffectsEngine::prepare (const juce::dsp::ProcessSpec& spec)
{
    idleSeen = false;
    sampleRate = spec.sampleRate;
    // At least 1, so that a spec with a block size of zero still gives the effects a usable size.
    maxBlockSize = std::max (1, (int) spec.maximumBlockSize);

    delay.prepare (sampleRate, maxBlockSize);
    reverb.prepare (sampleRate, maxBlockSize);
    chorus.prepare ({ sampleRate, (juce::uint32) maxBlockSize, 2 });

    reset();
}

void RackEffectsEngine::reset()
{
    idleSeen = false;
    delay.reset();
    resetReverbs();
    chorus.reset();
    lastGoodBpm = 120.0;
}

void RackEffectsEngine::flushDelaySection()
{
    idleSeen = false;
    delay.flush();
}

void RackEffectsEngine::resetReverbs()
{
    idleSeen = false;
    reverb.reset();
}

// Synced times come from the host tempo, and a missing or unusable tempo falls back to the last
// good one. At 120 bpm the beat is 60000 / 120 = 500 ms before the division multiplier; if the
// host then reports 0, the 120 stays in use. Either way the result is held to 20..2000 ms.
double RackEffectsEngine::resolveDelayTimeMs_ (const EngineSettings& s) noexcept
{
    double ms;

    if (s.delaySync)
    {
        double bpm;
        if (std::isfinite (s.hostBpm) && s.hostBpm > 1.0f)
            bpm = lastGoodBpm = (double) s.hostBpm;
        else if (lastGoodBpm > 1.0)
            bpm = lastGoodBpm;
        else
            bpm = lastGoodBpm = 120.0;

        ms = 60000.0 / bpm * DudDelay::divisionMultiplier (s.delayDivision);
    }
    else
    {
        ms = (double) vyxdsp::finiteOr (s.delayTimeMs, 250.0f);
    }

    return juce::jlimit (20.0, 2000.0, ms);
}

//==============================================================================
void RackEffectsEngine::updateSettings (const EngineSettings& s, const juce::dsp::ProcessSpec&)
{
    idleSeen = false;
    updateReverbSwitchAndTargets_ (s);

    chorus.setTargets (s.chorusRateHz, s.chorusDepth, s.chorusMix);

    delay.updateSettings (s, resolveDelayTimeMs_ (s));

    chorus.updateSwitchAndPosition (s.chorusOn, s.chorusPost);

    updateReverbFadesAndTransport_ (s);

    chorus.updateTransitions (s.chorusOn, prevChorusOn, s.hostPlayStarted, s.chorusMix);

    // Stored last, because the reverb and chorus calls above need the previous block's switches to
    // see a change.
    prevDelayOn = s.delayOn;
    prevReverbOn = s.reverbOn;
    prevChorusOn = s.chorusOn;
}

bool RackEffectsEngine::isActive() const noexcept
{
    if (idleSeen)
        return false;

    // The switches are tested as well as the effects, so an effect that is switched on keeps the
    // rack running even if it reports itself inactive.
    idleSeen = ! (prevDelayOn || prevReverbOn || prevChorusOn
                  || delay.isActive() || isReverbActive_() || chorus.isActive());
    return ! idleSeen;
}

void RackEffectsEngine::process (const juce::dsp::ProcessContextReplacing<float>& context)
{
    idleSeen = false;
    const auto& block = context.getOutputBlock();

    if (block.getNumSamples() == 0 || block.getNumChannels() == 0)
        return;

    // Comes before isActive() and isPost() are read, so that a move takes effect ahead of choosing
    // the chorus's place in this block.
    chorus.applyPendingMove();
    const bool chorusRuns = chorus.isActive();

    delay.process (block);

    if (chorusRuns && ! chorus.isPost())
        chorus.process (block);

    processReverb_ (block);

    if (chorusRuns && chorus.isPost())
        chorus.process (block);
}

//==============================================================================
void RackEffectsEngine::updateReverbSwitchAndTargets_ (const EngineSettings& s) noexcept
{
    reverb.updateSwitchAndTargets (s, prevReverbOn);
}

void RackEffectsEngine::updateReverbFadesAndTransport_ (const EngineSettings& s) noexcept
{
    reverb.updateFadesAndTransport (s, prevReverbOn);
}

void RackEffectsEngine::processReverb_ (const juce::dsp::AudioBlock<float>& block) noexcept
{
    reverb.process (block);
}

bool RackEffectsEngine::isReverbActive_() const noexcept
{
    return reverb.isActive();
}
