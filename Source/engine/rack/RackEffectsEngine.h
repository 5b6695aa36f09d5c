#pragma once

#include "DudDelay.h"
#include "RackChorusStage.h"
#include "VavReverbSection.h"
#include "engine/EngineSettings.h"

#include <juce_dsp/juce_dsp.h>

/** The rack of time effects that ends the signal chain: the DUD delay, the DD chorus before
    ("Pre") or after ("Post") the VAV reverb, and the reverb itself. Every switch and time change
    is faded; an effect switched off is processed until its fade is over and then flushed, after
    which the rack reports itself inactive and the block routine skips it.

    prepare() and reset() run while audio is stopped and may allocate; updateSettings(),
    process() and isActive() run on the audio thread and allocate nothing. */
class RackEffectsEngine
{
public:
    RackEffectsEngine() = default;

    /** Sizes and voices every effect for the ProcessSpec (maximum block size at least 1), then resets. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Returns every effect to silence. */
    void reset();

    /** Takes the rack fields of one block's settings. Call every block, also while inactive. */
    void updateSettings (const EngineSettings& settings, const juce::dsp::ProcessSpec& spec);

    /** Runs delay, chorus if "Pre", reverb, chorus if "Post", in place on one or two channels. */
    void process (const juce::dsp::ProcessContextReplacing<float>& context);

    /** False only when every effect is off and every fade is over: then process may be skipped. */
    bool isActive() const noexcept;

    /** Clears the delay's lines, filters and tap state. */
    void flushDelaySection();

    /** Clears the reverb section. */
    void resetReverbs();

private:
    double resolveDelayTimeMs_ (const EngineSettings& settings) noexcept;

    // The reverb section's places in the order of work.
    void updateReverbSwitchAndTargets_ (const EngineSettings& settings) noexcept;
    void updateReverbFadesAndTransport_ (const EngineSettings& settings) noexcept;
    void processReverb_ (const juce::dsp::AudioBlock<float>& block) noexcept;
    bool isReverbActive_() const noexcept;

    double sampleRate = 44100.0;
    int maxBlockSize = 1;
    bool prevDelayOn = false, prevReverbOn = false, prevChorusOn = false;
    // Set once isActive() found the rack idle; every call that can change an effect clears it, so
    // a rack that is neither run nor set answers without asking its effects again.
    mutable bool idleSeen = false;
    double lastGoodBpm = 120.0;

    DudDelay delay;
    VavReverbSection reverb;
    RackChorusStage chorus;

    JUCE_DECLARE_NON_COPYABLE (RackEffectsEngine)
};
