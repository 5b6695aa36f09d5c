/*
 * Runs a mono signal through the pedals, the amp section, the cabinets, a small room and the
 * output voicing, writing over channel 0 in place. prepare sizes the buffers and ramps for one
 * rate and block length, updateSettings redesigns filters whose target or rate has moved, and
 * processMono then runs processChain, adds the room and ends in processOutputStage. The flag
 * ampProcessed carries the result of processChain to the later steps, so the room and voicing
 * apply only to a block the amp has worked on. toneDesignCache records what filters were last
 * designed for, and the seeded flags let the first settings after prepare or reset take hold
 * without a ramp.
 */
#include "AmpChain.h"
#include "FilterDesigns.h"

#include <cmath>

namespace
{

    // Rounds down to whole samples: 0.023 s at 44100 Hz is 1014.3, so 1014 steps. A rate that is
    // zero, negative or NaN gives 0 steps, which makes a smoother jump to its target.
    int rampSteps (double sampleRate, double seconds) noexcept
    {
        return sampleRate > 0.0 ? (int) std::floor (seconds * sampleRate) : 0;
    }

    void prepareSmoother (juce::SmoothedValue<float>& s, int steps, float value) noexcept
    {
        // The step count comes first because it fixes the length of later ramps; the value is then
        // pinned as both current and target, so nothing is moving when this returns.
        s.reset (steps);
        s.setCurrentAndTargetValue (value);
    }

    // The eight output-voicing designs; the fourth follows the active channel.
    BiquadDesign voicingDesign (int index, double fs, float peakGainDb) noexcept
    {
        switch (index)
        {
            case 0:  return vyxdsp::FilterDesigns::peak (fs, 105.0f, 2.0f, 6.0f);
            case 1:  return vyxdsp::FilterDesigns::peak (fs, 625.0f, 1.1f, 1.0f);
            case 2:  return vyxdsp::FilterDesigns::peak (fs, 1500.0f, 0.707f, 2.5f);
            case 3:  return vyxdsp::FilterDesigns::peak (fs, 2150.0f, 0.5f, peakGainDb);
            case 4:  return vyxdsp::FilterDesigns::peak (fs, 4440.0f, 4.0f, -2.0f);
            case 5:  return vyxdsp::FilterDesigns::highShelf (fs, 9000.0f, 0.7f, 10.0f);
            case 6:  return vyxdsp::FilterDesigns::highPass (fs, 25.0f, 0.707f);
            // The cap keeps the cutoff below half the rate: 44100 Hz leaves it at 17000 Hz, while
            // 32000 Hz lowers it to 15680 Hz.
            default: return vyxdsp::FilterDesigns::lowPass (fs, (float) std::min (0.49 * fs, 17000.0), 0.707f);
        }
    }

}

AmpChain::AmpChain()
{
    // Filling the cache with staleDesign drops the record of earlier designs; prepare, reset and a
    // rate change do the same, so that updateSettings designs afresh.
    toneDesignCache.fill (staleDesign);
}

double AmpChain::sampleRateOrDefault() const noexcept
{
    return lastSampleRate > 0.0 ? lastSampleRate : 44100.0;
}

//==================================================================================================
void AmpChain::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto fs = spec.sampleRate;
    // A host block of 0 still gets one sample of room. Later blocks must not exceed this length,
    // since the work buffers below are sized by it.
    const auto blockSize = (int) std::max<juce::uint32> (1, spec.maximumBlockSize);
    const juce::dsp::ProcessSpec mono { fs, (juce::uint32) blockSize, 1 };

    preparedSpec = spec;
    lastSampleRate = fs;

    for (auto* f : { &hpfLow40, &hpfHigh180 })
        f->prepare (mono);

    for (auto& f : voicingCascade)
        f.prepare (mono);

    for (auto* g : { &inputTrim, &cab1Level, &cab2Level })
        g->gain.prepare (mono);

    snapPedal.prepare (mono);
    zeruridiPedal.prepare (mono);
    zovezPedal.prepare (mono);

    cab1.prepare (mono);
    cab2.prepare (mono);

    // Room for 30 ms, about 1440 samples at 48 kHz. The second line is prepared from the maximum
    // the first one returned, so that both are asked for the same range.
    const auto delaySize = vyxdsp::prepareDelayLine (cab1DelayLine, std::max (1, (int) std::ceil (0.03 * fs)), mono);
    vyxdsp::prepareDelayLine (cab2DelayLine, delaySize.maximumDelay, mono);
    cabDelayMaximum = delaySize.maximumDelay;

    shortRoom.prepare (fs);
    shortRoomStereo.prepare ({ fs, (juce::uint32) blockSize, 2 });

    roomStereoBuffer.setSize (2, blockSize);
    for (auto* b : { &cab1Buffer, &cab2Buffer, &roomMonoBuffer, &scratchBufferA, &scratchBufferB, &ampDryBuffer })
        b->setSize (1, blockSize);
    // setSize leaves new samples undefined, so the buffers are zeroed before anything can read
    // them.
    for (auto* b : { &roomStereoBuffer, &cab1Buffer, &cab2Buffer, &roomMonoBuffer, &scratchBufferA,
                     &scratchBufferB, &ampDryBuffer })
        b->clear();

    for (auto* g : { &inputTrim, &cab1Level, &cab2Level })
        g->gain.setRampDurationSeconds (0.023f);

    prepareInputStage();

    const auto steps23 = rampSteps (fs, 0.023);
    const auto steps25 = rampSteps (fs, 0.025);
    const auto steps30 = rampSteps (fs, 0.030);

    // These zeros are placeholders for the smoothers that have a seeded flag: the first real value
    // is set outright rather than ramped to from here.
    for (auto* s : { &gateActive, &snapMix, &zeruridiMix, &zovezMix, &cabBypassMix, &cab1Enable, &cab2Enable,
                     &cabBlendSmoother, &cab1DelaySmoother, &cab2DelaySmoother, &roomWetGain })
        prepareSmoother (*s, steps23, 0.0f);
    prepareSmoother (roomInputFade, steps23, 1.0f);
    // With roomRunning false, the next block that needs the room counts as a start from rest, so
    // the room is emptied and its input faded in.
    roomRunning = followingLeader = stereoRoomStale = false;
    stateLeader = nullptr;
    // Wet levels lie in 0 to 1, so -1 matches none of them and the next updateRoomMix is certain
    // to send room parameters.
    roomSizeWetLevel = -1.0f;
    prepareSmoother (cab1Polarity, steps23, 1.0f);
    prepareSmoother (cab2Polarity, steps23, 1.0f);
    prepareSmoother (hpfMix, steps25, 0.0f);
    prepareSmoother (channelFade, steps30, 1.0f);

    gateActiveSeeded = cabBypassMixSeeded = cabEnablesSeeded = cabBlendSeeded = roomWetPrimed = false;
    cabMixPlan.resting = false;
    // With channelStateReady false, the first handleChannelSwitch adopts the requested channel
    // without a fade.
    channelStateReady = activeChannel = channelSwitching = requestedChannel = false;

    // Fixed designs.
    setBiquadCoefficients (hpfLow40, vyxdsp::FilterDesigns::highPass (fs, 40.0f, 0.707f));
    setBiquadCoefficients (hpfHigh180, vyxdsp::FilterDesigns::highPass (fs, 180.0f, 0.707f));

    for (int i = 0; i < numVoicingFilters; ++i)
        setBiquadCoefficients (voicingCascade[(size_t) i], voicingDesign (i, fs, 3.0f));

    prepareAmpSection (mono);

    toneDesignCache.fill (staleDesign);
    sampleRateChanged = false;
}

//==================================================================================================
void AmpChain::designVoicingPeak (bool crunch, bool keepState) noexcept
{
    // The gain is both designed and recorded in the cache below; without that record
    // updateSettings would repeat the design on each call.
    const auto gainDb = crunch ? 4.0f : 3.0f;
    const auto design = voicingDesign (voicingPeakIndex, sampleRateOrDefault(), gainDb);

    if (keepState)
        vyxdsp::FilterDesigns::assign (voicingPeak, design);
    else
        setBiquadCoefficients (voicingPeak, design);

    toneDesignCache[slotVoicingGain] = gainDb;
}

// The fourth voicing filter gets 3 dB here whichever channel plays. updateSettings drops the cache
// before calling this, and its later voicing check restores 4 dB if the crunch channel is active.
void AmpChain::designFixedFilters() noexcept
{
    const auto fs = sampleRateOrDefault();

    // The order the settings update uses after a sample-rate change; the amp's own fixed filters
    // are redone by updateAmpSettings.
    for (int i : { 4, 0, 1, 2, 3, 5, 6, 7 })
        vyxdsp::FilterDesigns::assign (voicingCascade[(size_t) i], voicingDesign (i, fs, 3.0f));

    vyxdsp::FilterDesigns::assign (hpfLow40, vyxdsp::FilterDesigns::highPass (fs, 40.0f, 0.707f));
    vyxdsp::FilterDesigns::assign (hpfHigh180, vyxdsp::FilterDesigns::highPass (fs, 180.0f, 0.707f));
    zovezPedal.redesignFixedFilters(); // ZERURIDI redoes its own in its design update
}

void AmpChain::updateSettings (const EngineSettings& settings, double sampleRate)
{
    // The flag may already be set, so it is only raised here and lowered further down, once the
    // rate change is being dealt with.
    if (! (sampleRate == lastSampleRate))
    {
        sampleRateChanged = true;
        toneDesignCache.fill (staleDesign);
    }
    lastSampleRate = sampleRate;
    zovezPedal.setSampleRate (sampleRate);

    updateGateTiming (sampleRate);

    if (! gateActiveSeeded)
    {
        // A threshold of -0.05 dB or higher counts as gate off: -40 gives 1, 0 gives 0. Setting it
        // outright keeps the first block from fading between the two.
        gateActive.setCurrentAndTargetValue (settings.gateThresholdDb < -0.05f ? 1.0f : 0.0f);
        gateActiveSeeded = true;
    }

    if (! cabBypassMixSeeded)
    {
        cabBypassMix.setCurrentAndTargetValue (settings.cabBypass ? 1.0f : 0.0f);
        cabBypassMixSeeded = true;
    }

    // Copied before the flag is lowered, because the amp and the ZERURIDI pedal further down must
    // still learn of the change.
    const bool rateChanged = sampleRateChanged;

    if (rateChanged)
    {
        sampleRateChanged = false;
        designFixedFilters();
    }

    const auto fs = sampleRateOrDefault();

    // The target is constant, so this design runs only after the cache has been dropped, then
    // stays quiet until the next drop.
    if (std::abs (40.0f - toneDesignCache[slotHighPass40]) > designTolerance)
    {
        vyxdsp::FilterDesigns::assign (hpfLow40, vyxdsp::FilterDesigns::highPass (fs, 40.0f, 0.707f));
        toneDesignCache[slotHighPass40] = 40.0f;
    }

    if (std::abs (180.0f - toneDesignCache[slotHighPass180]) > designTolerance)
    {
        vyxdsp::FilterDesigns::assign (hpfHigh180, vyxdsp::FilterDesigns::highPass (fs, 180.0f, 0.707f));
        toneDesignCache[slotHighPass180] = 180.0f;
    }

    updateAmpSettings (settings, rateChanged);
    zeruridiPedal.updateDesigns (settings, fs, rateChanged, toneDesignCache.data());

    // Follows activeChannel, not the requested one: while a switch is fading out, the old channel
    // is still heard and must keep its own voicing.
    const auto voicingGain = activeChannel ? 4.0f : 3.0f;
    if (std::abs (voicingGain - toneDesignCache[slotVoicingGain]) > designTolerance)
        designVoicingPeak (activeChannel, true);

    snapPedal.updateDetectorTimes (settings.snapSnap);
    updateRoomMix (settings.shortRoomMix);

    cab1Level.setDecibels (settings.cab1LevelDb);
    cab2Level.setDecibels (settings.cab2LevelDb);
}

//==================================================================================================
void AmpChain::reset()
{
    // The fallback of 1014 is the same 23 ms at 44100 Hz, for a reset that comes before a rate is
    // known.
    const auto window = lastSampleRate > 0.0 ? (int) std::floor (0.023 * lastSampleRate) : 1014;

    vyxdsp::FilterDesigns::clear (hpfLow40);
    vyxdsp::FilterDesigns::clear (hpfHigh180);
    inputTrim.restart();

    resetGate();
    gateEnvCoeff = gateAttackCoeff = gateReleaseCoeff = 0.0f;

    snapPedal.reset();

    prepareSmoother (gateActive, window, 0.0f);
    gateActiveSeeded = false;

    zeruridiPedal.reset();

    resetAmpSection();

    for (auto& f : voicingCascade)
        vyxdsp::FilterDesigns::clear (f);

    zovezPedal.reset();

    const auto pedalSteps = rampSteps (preparedSpec.sampleRate, 0.023);
    for (auto* s : { &snapMix, &zeruridiMix, &zovezMix })
        prepareSmoother (*s, pedalSteps, 0.0f);

    // Only the value is set from here on; the ramp lengths chosen in prepare stay in force.
    hpfMix.setCurrentAndTargetValue (0.0f);

    channelFade.setCurrentAndTargetValue (1.0f);

    for (auto* s : { &cab1Enable, &cab2Enable, &cabBlendSmoother, &cab1DelaySmoother, &cab2DelaySmoother,
                     &cabBypassMix })
        s->setCurrentAndTargetValue (0.0f);
    cabBypassMixSeeded = cabEnablesSeeded = cabBlendSeeded = false;
    cabMixPlan.resting = false;
    channelStateReady = activeChannel = channelSwitching = requestedChannel = false;

    toneDesignCache.fill (staleDesign);

    cab1.reset();
    cab2.reset();
    cab1DelayLine.reset();
    cab2DelayLine.reset();
    cab1Level.restart();
    cab2Level.restart();

    shortRoom.reset();
    shortRoomStereo.reset();
    roomRunning = followingLeader = stereoRoomStale = false;
    stateLeader = nullptr;
    roomSizeWetLevel = -1.0f;
}

//==================================================================================================
void AmpChain::handleChannelSwitch (bool requested) noexcept
{
    // Nothing has been heard yet, so there is no old channel to fade from: the request becomes
    // active at full level and the voicing is designed for it at once.
    if (! channelStateReady)
    {
        channelFade.setCurrentAndTargetValue (1.0f);
        activeChannel = requestedChannel = requested;
        channelSwitching = false;
        channelStateReady = true;
        designVoicingPeak (requested, true);
    }

    // A switch has three steps spread over calls: fade to 0, change channel in silence, fade back
    // to 1. The fade itself advances in processOutputStage, so this function only starts it and
    // tests whether it has ended.
    bool testSwitchOver = false;

    if (channelSwitching)
    {
        requestedChannel = requested;

        // The request went back to the channel still playing before the change took place: the
        // fade turns round from its present level and no filter is touched.
        if (requested == activeChannel)
        {
            channelSwitching = false;
            vyxdsp::setTarget (channelFade, 1.0f);
        }
        else
        {
            testSwitchOver = true;
        }
    }
    else if (requested != activeChannel)
    {
        requestedChannel = requested;
        channelSwitching = true;
        vyxdsp::setTarget (channelFade, 0.0f);
        testSwitchOver = true;
    }

    // Both tests are needed, so that the change waits for the ramp to be finished as well as low.
    // With 512-sample blocks at 48 kHz the 30 ms ramp ends in the third block, and a call made
    // before each block changes channel on the fourth.
    if (testSwitchOver && channelFade.getCurrentValue() <= 1.0e-4f && ! channelFade.isSmoothing())
    {
        activeChannel = requested;
        channelSwitching = false;
        vyxdsp::setTarget (channelFade, 1.0f);
        // The gain of the voicing peak jumps between 3 and 4 dB here, which goes unheard because
        // the output is at zero.
        designVoicingPeak (activeChannel, true);
    }
}

bool AmpChain::toneSmoothersMoving() const noexcept
{
    return bassSmoother.isSmoothing() || midSmoother.isSmoothing() || trebleSmoother.isSmoothing()
        || presenceSmoother.isSmoothing() || depthSmoother.isSmoothing();
}

//==================================================================================================
void AmpChain::processChain (const Context& context, const EngineSettings& settings)
{
    const juce::ScopedNoDenormals noDenormals;

    // Cleared before the early return, so an empty block cannot leave the previous block's result
    // standing.
    ampProcessed = false;

    auto& block = context.getOutputBlock();
    const auto numSamples = (int) block.getNumSamples();

    if (numSamples <= 0 || block.getNumChannels() == 0)
        return;

    auto* samples = block.getChannelPointer (0);

    processChainFront (samples, numSamples, settings);

    // When the amp section returns false the cabinets are skipped too, and the samples stay as the
    // steps before left them.
    if (processAmpSection (samples, numSamples, settings))
    {
        processCabinetMix (samples, numSamples, settings);
        ampProcessed = true;
    }
}

void AmpChain::processMono (const Context& context, const EngineSettings& settings)
{
    const juce::ScopedNoDenormals noDenormals;

    auto& block = context.getOutputBlock();
    const auto numSamples = (int) block.getNumSamples();

    if (numSamples <= 0 || block.getNumChannels() == 0)
        return;

    // While a tone control moves, long blocks are cut up so that work done once per call follows
    // the control more closely. Were toneSubBlock 32, a block of 100 would run as 32, 32, 32 and
    // 4. The pieces are never longer than toneSubBlock, so the recursion goes one level deep.
    if (numSamples > toneSubBlock && toneSmoothersMoving())
    {
        for (int start = 0; start < numSamples; start += toneSubBlock)
        {
            auto sub = block.getSubBlock ((size_t) start, (size_t) std::min (toneSubBlock, numSamples - start));
            processMono (Context (sub), settings);
        }
        return;
    }

    processChain (context, settings);

    if (ampProcessed)
    {
        updateRoomMix (settings.shortRoomMix);

        // A wet level heading for 0 keeps the room running until its ramp is over, so the tail
        // fades instead of being cut.
        const bool roomRuns = roomWetGain.isSmoothing() || roomWetGain.getTargetValue() > 1.0e-6f;
        auto* out = block.getChannelPointer (0);
        if (roomRuns)
            roomMonoBuffer.copyFrom (0, 0, out, numSamples);
        // Called even when the room is off, because that is how roomRunning returns to false and
        // the next start is seen as one. The input fade works on the copy, leaving the direct
        // signal in out untouched.
        fadeInRoomFromRest (roomRuns, { &shortRoom }, nullptr, { roomMonoBuffer.getWritePointer (0) }, numSamples);

        if (roomRuns)
        {
            shortRoom.process (roomMonoBuffer.getWritePointer (0), numSamples);

            const auto* wet = roomMonoBuffer.getReadPointer (0);
            // The room is added on top of the direct signal, which keeps its full level; the wet
            // gain moves one step per sample.
            for (int i = 0; i < numSamples; ++i)
                out[i] = std::fma (wet[i], roomWetGain.getNextValue(), out[i]);
        }
    }

    // Runs even if the amp did not, so that the channel fade and the amp's enable ramp keep
    // advancing.
    processOutputStage (context);
}

// Pass voicingApplied as true when the caller has already run the voicing cascade on this block;
// otherwise it would be filtered twice.
void AmpChain::processOutputStage (const Context& context, bool voicingApplied)
{
    auto& block = context.getOutputBlock();
    const auto numSamples = (int) block.getNumSamples();

    if (numSamples <= 0 || block.getNumChannels() == 0)
        return;

    auto* x = block.getChannelPointer (0);

    if (ampProcessed)
    {
        if (! voicingApplied)
            vyxdsp::FilterDesigns::processCascade (voicingCascade, x, numSamples);

        if (ampEnableRamping)
        {
            const auto* dry = ampDryBuffer.getReadPointer (0);

            for (int i = 0; i < numSamples; ++i)
            {
                const auto a = ampEnable.getNextValue();
                // A crossfade from the stored dry signal: with dry 0.8, processed 0.4 and a at
                // 0.25 the result is 0.7.
                x[i] = dry[i] + a * (x[i] - dry[i]);
            }
        }
    }
    else if (numSamples > 1)
    {
        // Moves the ramp through a block that has nothing to blend, so it does not resume later
        // from an old position.
        ampEnable.skip (numSamples - 1);
    }

    if (channelFade.isSmoothing())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto f = channelFade.getNextValue();

            // The ends are snapped: gains up to 0.00001 give exact silence, and from 0.9999 up the
            // sample passes unchanged.
            if (f <= 1.0e-5f)
                x[i] = 0.0f;
            else if (f < 0.9999f)
                x[i] *= f;
        }
    }
    else if (channelFade.getTargetValue() <= 0.5f)
    {
        // The fade has settled at the bottom of a channel switch; silence holds until
        // handleChannelSwitch sends the target back to 1.
        block.clear();
    }
}

//==================================================================================================
void AmpChain::clearRooms() noexcept
{
    shortRoom.reset();
    shortRoomStereo.reset();
}

// The inputs are scaled in place, so pass buffers that only feed the rooms. Call it before the
// rooms process the block, and also for blocks where they rest; stereoRoom may be null.
void AmpChain::fadeInRoomFromRest (bool roomRuns, std::initializer_list<ShortRoom*> monoRooms,
                                   juce::dsp::Reverb* stereoRoom, std::initializer_list<float*> inputs,
                                   int numSamples) noexcept
{
    // A room's first echo comes a comb length after it starts, at whatever level the wet ramp has
    // reached by then: a hard onset, or the rest of a tail left from long ago. Started empty with
    // its input faded in, its echoes fade in too.
    if (roomRuns && ! roomRunning)
    {
        for (auto* room : monoRooms)
            room->reset();
        if (stereoRoom != nullptr)
            stereoRoom->reset();
        // Setting 0 outright and then the target 1 starts a fresh 23 ms ramp, even if an earlier
        // one was cut short.
        roomInputFade.setCurrentAndTargetValue (0.0f);
        roomInputFade.setTargetValue (1.0f);
    }
    roomRunning = roomRuns;

    if (! roomRuns || ! roomInputFade.isSmoothing())
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        // One gain is drawn per sample and shared by the inputs, which keeps a left and right pair
        // at equal level and the ramp at its proper length.
        const auto g = roomInputFade.getNextValue();
        for (auto* x : inputs)
            x[i] *= g;
    }
}

void AmpChain::updateRoomMix (float roomLevel)
{
    // A non-finite level is replaced by 0 before clamping, so NaN never reaches the smoother or
    // the power below.
    const auto level = juce::jlimit (0.0f, 1.0f, vyxdsp::finiteOr (roomLevel, 0.0f));

    if (! roomWetPrimed)
    {
        roomWetGain.setCurrentAndTargetValue (level);
        roomWetPrimed = true;
    }
    else
    {
        vyxdsp::setTarget (roomWetGain, level);
    }

    // The rooms' smoothers take an equal target as no change: only a moved wet level needs new
    // parameters.
    const auto wet = roomWetGain.getCurrentValue();
    // The current level is compared, not the target, so the room size follows the wet ramp step by
    // step as processMono calls this for its blocks.
    if (wet == roomSizeWetLevel)
        return;
    roomSizeWetLevel = wet;

    juce::Reverb::Parameters p;
    // The size grows slowly at first: wet 0 gives 0.08, 0.5 gives about 0.22 and 1 gives 0.50.
    p.roomSize = 0.08f + 0.42f * std::pow (wet, 1.6f);
    p.damping = 0.5f;
    // The room gives out its wet signal alone, since roomWetGain does the mixing; a dry share here
    // would add the direct signal a second time.
    p.wetLevel = 1.0f;
    p.dryLevel = 0.0f;
    p.width = 1.0f;
    p.freezeMode = 0.0f;
    shortRoom.setParameters (p);
    shortRoomStereo.setParameters (p);
}

//==================================================================================================
void AmpChain::selectUserIR (int cabSlot, int userIndex) noexcept
{
    (cabSlot == 2 ? cab2 : cab1).selectUserIR (userIndex);
}

// Slot 2 means the second cabinet and any other number the first, here as in selectUserIR; no slot
// number is rejected.
void AmpChain::selectFactoryIR (int cabSlot) noexcept
{
    (cabSlot == 2 ? cab2 : cab1).selectFactoryIR();
}
