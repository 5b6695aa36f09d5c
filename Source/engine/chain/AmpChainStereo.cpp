// The stereo road of AmpChain: both chains, the stereo mix and the stereo short room. When the mix
// builds both outputs from the left chain, the right chain only follows the left one's switches
// and fades instead of computing a signal nobody hears.
#include "AmpChain.h"
#include "LaneMath.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
    enum class MixTest { atLeastOne, atMostZero, notAboveZero };

    template <MixTest test>
    bool passes (float m) noexcept
    {
        if constexpr (test == MixTest::atLeastOne)
            return m >= 1.0f;
        else if constexpr (test == MixTest::atMostZero)
            return m <= 0.0f;
        else
            return ! (m > 0.0f);
    }

   #if VYX_LANES_SSE
    /** passes on four samples: each lane the scalar comparison, NaN included. */
    template <MixTest test>
    __m128 passes (__m128 m) noexcept
    {
        if constexpr (test == MixTest::atLeastOne)
            return _mm_cmpge_ps (m, _mm_set1_ps (1.0f));
        else if constexpr (test == MixTest::atMostZero)
            return _mm_cmple_ps (m, _mm_setzero_ps());
        else
            return _mm_cmpngt_ps (m, _mm_setzero_ps());
    }
   #endif

    /** True when every sample of the mix passes the test; four at a time where SSE is there. */
    template <MixTest test>
    bool allSamples (const float* mixCurve, int numSamples) noexcept
    {
        int i = 0;
       #if VYX_LANES_SSE
        for (; i + 4 <= numSamples; i += 4)
            if (_mm_movemask_ps (passes<test> (_mm_loadu_ps (mixCurve + i))) != 0xf)
                return false;
       #endif
        for (; i < numSamples; ++i)
            if (! passes<test> (mixCurve[i]))
                return false;

        return true;
    }

    bool wholeBlockIsStereo (const float* mixCurve, int numSamples) noexcept
    {
        return allSamples<MixTest::atLeastOne> (mixCurve, numSamples);
    }

    bool anyStereo (const float* mixCurve, int numSamples) noexcept
    {
        return ! allSamples<MixTest::notAboveZero> (mixCurve, numSamples);
    }

    /** True when no sample of the mix is above zero or NaN (a NaN is mixed as neither end). */
    bool noneAboveZero (const float* mixCurve, int numSamples) noexcept
    {
        return allSamples<MixTest::atMostZero> (mixCurve, numSamples);
    }

    /** Moves each input pair towards its centre by the stereo mix: both chains hear the centre at
        full stereo. */
    forcedinline void mixStereoInputs (float* L, float* R, const float* mixCurve, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto m = mixCurve[i];
            const auto c = (L[i] + R[i]) * 0.5f;

            if (m >= 1.0f)
            {
                L[i] = c;
                R[i] = c;
            }
            else if (m > 0.0f)
            {
                L[i] = L[i] + m * (c - L[i]);
                R[i] = R[i] + m * (c - R[i]);
            }
        }
    }
}

//==================================================================================================
void AmpChain::followChain (const AmpChain& leader, const float* leaderOut, float* out, int numSamples) noexcept
{
    // Both chains had the same input, so the leader's output is what this chain would give. Only
    // what this chain's output stage reads is taken now; the rest of the leader's control state
    // is taken once, just before this chain's state is next used (catchUpWithLeader).
    std::copy (leaderOut, leaderOut + numSamples, out);

    ampEnable = leader.ampEnable;
    channelFade = leader.channelFade;
    activeChannel = leader.activeChannel;

    // The output stage runs on this chain: its channel's voicing and the amp's dry signal.
    if (! (toneDesignCache[slotVoicingGain] == leader.toneDesignCache[slotVoicingGain]))
        designVoicingPeak (activeChannel, true);

    ampProcessed = leader.ampProcessed;
    ampEnableRamping = leader.ampEnableRamping;
    if (ampEnableRamping)
        ampDryBuffer.copyFrom (0, 0, leader.ampDryBuffer, 0, 0, numSamples);

    stateLeader = &leader;
}

void AmpChain::catchUpWithLeader() noexcept
{
    if (stateLeader != nullptr)
    {
        takeLeaderState (*stateLeader);
        stateLeader = nullptr;
    }
}

void AmpChain::takeLeaderState (const AmpChain& leader) noexcept
{
    // The leader is still where it was at the end of the last followed block: its switches,
    // fades and ramps continue in step, and this chain's own processing starts from there.
    gateEnvelope = leader.gateEnvelope;
    gateGain = leader.gateGain;
    gateTarget = leader.gateTarget;
    gateHold = leader.gateHold;
    gateOpen = leader.gateOpen;
    gateEnvCoeff = leader.gateEnvCoeff;
    gateAttackCoeff = leader.gateAttackCoeff;
    gateReleaseCoeff = leader.gateReleaseCoeff;
    gateHoldSamples = leader.gateHoldSamples;
    gateReleaseCrunch = leader.gateReleaseCrunch;
    gateReleaseClean = leader.gateReleaseClean;
    gateThresholdCache = leader.gateThresholdCache;
    gateOpenPower = leader.gateOpenPower;
    gateClosePower = leader.gateClosePower;
    gateActiveSeeded = leader.gateActiveSeeded;

    snapPedal.follow (leader.snapPedal);
    zeruridiPedal.follow (leader.zeruridiPedal);
    zovezPedal.follow (leader.zovezPedal);

    const std::pair<ChainGainStage*, const ChainGainStage*> stages[] = { { &inputTrim, &leader.inputTrim }, { &cleanInputGain, &leader.cleanInputGain },
                                 { &cleanVolumeGain, &leader.cleanVolumeGain }, { &cleanTrim, &leader.cleanTrim },
                                 { &crunchDrive, &leader.crunchDrive }, { &crunchBloomGain, &leader.crunchBloomGain },
                                 { &preampMakeup, &leader.preampMakeup }, { &channelOutputGain, &leader.channelOutputGain },
                                 { &cab1Level, &leader.cab1Level }, { &cab2Level, &leader.cab2Level } };
    for (const auto& [mine, theirs] : stages)
        *mine = *theirs;

    const std::pair<Smoother*, const Smoother*> smoothers[] = { { &gateActive, &leader.gateActive }, { &snapMix, &leader.snapMix },
                                 { &zeruridiMix, &leader.zeruridiMix }, { &zovezMix, &leader.zovezMix },
                                 { &ampEnable, &leader.ampEnable }, { &channelFade, &leader.channelFade },
                                 { &cabBypassMix, &leader.cabBypassMix }, { &cab1Enable, &leader.cab1Enable },
                                 { &cab2Enable, &leader.cab2Enable }, { &cabBlendSmoother, &leader.cabBlendSmoother },
                                 { &cleanVolumeMix, &leader.cleanVolumeMix }, { &crunchGainMix, &leader.crunchGainMix },
                                 { &masterDrive, &leader.masterDrive }, { &brightMix, &leader.brightMix },
                                 { &hpfMix, &leader.hpfMix }, { &tightMix, &leader.tightMix },
                                 { &sagDepthSmoother, &leader.sagDepthSmoother }, { &sagEnable, &leader.sagEnable },
                                 { &tubeSelect, &leader.tubeSelect }, { &bassSmoother, &leader.bassSmoother },
                                 { &midSmoother, &leader.midSmoother }, { &trebleSmoother, &leader.trebleSmoother },
                                 { &presenceSmoother, &leader.presenceSmoother }, { &depthSmoother, &leader.depthSmoother },
                                 { &cab1DelaySmoother, &leader.cab1DelaySmoother }, { &cab2DelaySmoother, &leader.cab2DelaySmoother },
                                 { &cab1Polarity, &leader.cab1Polarity }, { &cab2Polarity, &leader.cab2Polarity },
                                 { &roomWetGain, &leader.roomWetGain }, { &roomInputFade, &leader.roomInputFade } };
    for (const auto& [mine, theirs] : smoothers)
        *mine = *theirs;

    // Same sizes on both chains, so these copies never allocate.
    sagEnvelope = leader.sagEnvelope;
    crunchEnvelope = leader.crunchEnvelope;

    ampEnableSeeded = leader.ampEnableSeeded;
    channelStateReady = leader.channelStateReady;
    activeChannel = leader.activeChannel;
    channelSwitching = leader.channelSwitching;
    requestedChannel = leader.requestedChannel;
    cabBypassMixSeeded = leader.cabBypassMixSeeded;
    cabEnablesSeeded = leader.cabEnablesSeeded;
    cabBlendSeeded = leader.cabBlendSeeded;
    cabMixPlan.resting = false;
    cleanVolumeMixSeeded = leader.cleanVolumeMixSeeded;
    crunchGainMixSeeded = leader.crunchGainMixSeeded;
    bloomState = leader.bloomState;
    sagDepthHeld = leader.sagDepthHeld;
    toneSmoothersSeeded = leader.toneSmoothersSeeded;
    roomWetPrimed = leader.roomWetPrimed;
    roomRunning = leader.roomRunning;
}

//==================================================================================================
void AmpChain::processStereoPair (juce::dsp::AudioBlock<float>& leftBlock, juce::dsp::AudioBlock<float>& rightBlock,
                                  const EngineSettings& settings, AmpChain& right, const float* mixCurve,
                                  bool rightMustRun)
{
    const juce::ScopedNoDenormals noDenormals;

    const auto numSamples = (int) std::min (leftBlock.getNumSamples(), rightBlock.getNumSamples());

    if (numSamples < 1 || numSamples > (int) preparedSpec.maximumBlockSize
        || leftBlock.getNumChannels() == 0 || rightBlock.getNumChannels() == 0 || mixCurve == nullptr)
        return;

    // A right chain still behind the leader has the leader's tone smoothers.
    if (numSamples > toneSubBlock && (toneSmoothersMoving() || (right.stateLeader == nullptr && right.toneSmoothersMoving())))
    {
        for (int start = 0; start < numSamples; start += toneSubBlock)
        {
            const auto length = (size_t) std::min (toneSubBlock, numSamples - start);
            auto l = leftBlock.getSubBlock ((size_t) start, length);
            auto r = rightBlock.getSubBlock ((size_t) start, length);
            processStereoPair (l, r, settings, right, mixCurve + start, rightMustRun);
        }
        return;
    }

    auto* L = leftBlock.getChannelPointer (0);
    auto* R = rightBlock.getChannelPointer (0);

    // At full stereo mix both chains get the same input and the right output is built from the
    // left chain: the right chain's own signal would never be heard.
    const bool rightFollows = ! rightMustRun && wholeBlockIsStereo (mixCurve, numSamples);
    right.followingLeader = rightFollows;
    if (! rightFollows)
        right.catchUpWithLeader();

    // Below any stereo mix (the dual-mono road) the inputs stay as they are.
    const bool stereoHeard = anyStereo (mixCurve, numSamples);
    if (stereoHeard)
        mixStereoInputs (L, R, mixCurve, numSamples);

    auto leftMono = leftBlock.getSingleChannelBlock (0).getSubBlock (0, (size_t) numSamples);
    auto rightMono = rightBlock.getSingleChannelBlock (0).getSubBlock (0, (size_t) numSamples);
    const Context leftContext (leftMono), rightContext (rightMono);

    if (rightFollows)
    {
        processChain (leftContext, settings);
        right.followChain (*this, L, R, numSamples);
    }
    else
    {
        processChainPair (right, L, R, numSamples, settings);
    }

    if (ampProcessed && right.ampProcessed)
        processStereoRooms (right, L, R, mixCurve, numSamples, settings, rightFollows, stereoHeard);

    // The two chains' voicing cascades, together.
    const bool voicingPair = ampProcessed && right.ampProcessed;
    if (voicingPair)
        vyxdsp::FilterDesigns::processCascadePair (voicingCascade, right.voicingCascade, L, R, numSamples);

    processOutputStage (leftContext, voicingPair);
    right.processOutputStage (rightContext, voicingPair);
}

void AmpChain::processChainPair (AmpChain& right, float* L, float* R, int numSamples, const EngineSettings& settings)
{
    // Denormals are already off: processStereoPair, the one caller, turns them off.
    ampProcessed = right.ampProcessed = false;

    if (numSamples <= 0)
        return;

    processChainFrontPair (right, L, R, numSamples, settings);

    const bool leftRuns = ampSectionRuns (L, numSamples, settings);
    const bool rightRuns = right.ampSectionRuns (R, numSamples, settings);

    // In step only on the same amp channel; otherwise each runs alone.
    if (leftRuns && rightRuns && activeChannel == right.activeChannel)
    {
        runAmpSections ({ { this, &right }, { L, R }, 2 }, numSamples, settings);
    }
    else
    {
        if (leftRuns)
            runAmpSections ({ { this, nullptr }, { L, nullptr }, 1 }, numSamples, settings);
        if (rightRuns)
            runAmpSections ({ { &right, nullptr }, { R, nullptr }, 1 }, numSamples, settings);
    }

    if (leftRuns)
    {
        processCabinetMix (L, numSamples, settings);
        ampProcessed = true;
    }
    if (rightRuns)
    {
        right.processCabinetMix (R, numSamples, settings);
        right.ampProcessed = true;
    }
}

void AmpChain::processStereoRooms (AmpChain& right, float* L, float* R, const float* mixCurve, int numSamples,
                                   const EngineSettings& settings, bool rightFollows, bool stereoRoomHeard)
{
    updateRoomMix (settings.shortRoomMix);
    if (! rightFollows)
        right.updateRoomMix (settings.shortRoomMix);

    const bool roomRuns = runStereoRooms (right, L, R, numSamples, rightFollows, stereoRoomHeard);
    addStereoRooms (right, L, R, mixCurve, numSamples, roomRuns, rightFollows, stereoRoomHeard);

    if (rightFollows)
    {
        right.roomWetGain = roomWetGain;
        right.roomInputFade = roomInputFade;
        right.roomWetPrimed = roomWetPrimed;
    }
}

bool AmpChain::runStereoRooms (AmpChain& right, const float* L, const float* R, int numSamples,
                               bool rightFollows, bool stereoRoomHeard) noexcept
{
    // Dual-mono rooms are only heard below full stereo mix, the stereo room only above none; a
    // room at rest reads no input.
    const bool monoRoomsHeard = ! rightFollows;
    const bool roomRuns = roomWetGain.isSmoothing() || roomWetGain.getTargetValue() > 1.0e-6f;
    if (monoRoomsHeard && roomRuns)
    {
        roomMonoBuffer.copyFrom (0, 0, L, numSamples);
        right.roomMonoBuffer.copyFrom (0, 0, R, numSamples);
    }
    if (stereoRoomHeard && roomRuns)
    {
        roomStereoBuffer.copyFrom (0, 0, L, numSamples);
        roomStereoBuffer.clear (1, 0, numSamples);
    }
    float* const monoL = roomMonoBuffer.getWritePointer (0);
    float* const monoR = right.roomMonoBuffer.getWritePointer (0);
    float* const stereoIn = roomStereoBuffer.getWritePointer (0);
    const std::initializer_list<ShortRoom*> rooms { &shortRoom, &right.shortRoom };
    if (monoRoomsHeard && stereoRoomHeard)
        fadeInRoomFromRest (roomRuns, rooms, &shortRoomStereo, { monoL, monoR, stereoIn }, numSamples);
    else if (monoRoomsHeard)
        fadeInRoomFromRest (roomRuns, rooms, &shortRoomStereo, { monoL, monoR }, numSamples);
    else
        fadeInRoomFromRest (roomRuns, rooms, &shortRoomStereo, { stereoIn }, numSamples);

    if (roomRuns)
    {
        if (monoRoomsHeard)
        {
            ShortRoom::processPair (shortRoom, right.shortRoom, monoL, monoR, numSamples);
        }

        // Skipped while unheard, the stereo room would come back with a tail from before it
        // stopped: it starts empty instead, under a stereo mix that rises from none.
        if (stereoRoomHeard)
        {
            if (stereoRoomStale)
                shortRoomStereo.reset();
            auto stereo = juce::dsp::AudioBlock<float> (roomStereoBuffer).getSubBlock (0, (size_t) numSamples);
            shortRoomStereo.process (Context (stereo));
        }
        stereoRoomStale = ! stereoRoomHeard;
    }

    return roomRuns;
}

void AmpChain::addStereoRooms (AmpChain& right, float* L, float* R, const float* mixCurve, int numSamples,
                               bool roomRuns, bool rightFollows, bool stereoRoomHeard) noexcept
{
    // Rooms at rest under no stereo mix leave both outputs as they are.
    if (! roomRuns && (rightFollows || ! right.roomWetGain.isSmoothing()) && ! stereoRoomHeard
        && noneAboveZero (mixCurve, numSamples))
        return;

    const bool monoRoomsHeard = ! rightFollows;
    const auto* roomL = roomMonoBuffer.getReadPointer (0);
    const auto* roomR = right.roomMonoBuffer.getReadPointer (0);
    const auto* stereo0 = roomStereoBuffer.getReadPointer (0);
    const auto* stereo1 = roomStereoBuffer.getReadPointer (1);

    // Settled wet gains give their targets every sample.
    const bool gainsSettled = ! roomWetGain.isSmoothing() && (rightFollows || ! right.roomWetGain.isSmoothing());
    const auto settledL = roomWetGain.getTargetValue();
    const auto settledR = rightFollows ? settledL : right.roomWetGain.getTargetValue();

    for (int i = 0; i < numSamples; ++i)
    {
        const auto gL = gainsSettled ? settledL : roomWetGain.getNextValue();
        const auto gR = gainsSettled ? settledR : (rightFollows ? gL : right.roomWetGain.getNextValue());
        const auto l = L[i], r = R[i];

        float p = l, q = r, sl = l, sr = l;

        if (roomRuns)
        {
            if (monoRoomsHeard)
            {
                p = std::fma (gL, roomL[i], l);
                q = std::fma (gR, roomR[i], r);
            }
            if (stereoRoomHeard)
            {
                sl = std::fma (gL, stereo0[i], l);
                sr = std::fma (gL, stereo1[i], l);
            }
        }

        const auto m = mixCurve[i];

        if (m <= 0.0f)
        {
            L[i] = p;
            R[i] = q;
        }
        else if (m >= 1.0f)
        {
            L[i] = sl;
            R[i] = sr;
        }
        else
        {
            L[i] = p + m * (sl - p);
            R[i] = q + m * (sr - q);
        }
    }
}
