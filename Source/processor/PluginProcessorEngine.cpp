// Engine side of the processor. Until the amp chains, the rack, the cabinet slots and the tuner
// exist, a prepared processor passes audio through and an unprepared one outputs silence; each
// hook below marks where those parts plug in.
#include "PluginProcessor.h"

//==================================================================================================
void VyxQorAmpAudioProcessor::prepareEngine (double sampleRate, int maximumBlockSize)
{
    // To come, in order: both AmpChains (their cabinet slots load at once), the rack, the output
    // gains, the cab EQ, the limiter state and work buffers, a settings snapshot, a fresh
    // TunerSampleRing and TunerEngine under tunerLock, the three unmud stages.
    engineSampleRate.store (sampleRate);
    engineBlockSize.store (juce::jmax (1, maximumBlockSize));

    forcedRefreshBlocks.store (16);
    cabEqChanged.exchange (true);
}

void VyxQorAmpAudioProcessor::processSubBlock (juce::AudioBuffer<float>& buffer, int hostBlockSamples)
{
    const int numSamples = buffer.getNumSamples();

    if (! (engineSampleRate.load (std::memory_order_relaxed) > 0.0))
    {
        buffer.clear();
        return;
    }

    // The block road replaces what follows: settings rebuilds, chains, rack and output stage.
    if (hostBlockSamples > 0)
        takePendingChanges();

    const int numIns = getTotalNumInputChannels();

    for (int ch = juce::jmax (1, numIns); ch < buffer.getNumChannels(); ++ch)
    {
        if (numIns == 1)
            buffer.copyFrom (ch, 0, buffer, 0, 0, numSamples);
        else
            buffer.clear (ch, 0, numSamples);
    }

    processedSampleCount.fetch_add (numSamples, std::memory_order_relaxed);
}

//==================================================================================================
void VyxQorAmpAudioProcessor::resetEngineState_()
{
    // AmpChain::reset (left, right), RackEffectsEngine::reset, the limiter gains, the cab EQ
    // filters and the unmud stages go here.
}

void VyxQorAmpAudioProcessor::stopTunerThread_()
{
    // Signals the TunerEngine thread to exit, wakes it, waits for it in 2 ms steps and deletes it.
}

void VyxQorAmpAudioProcessor::queueFactoryCabs_ (int, int) noexcept
{
    // CabConvolverSlot::setFactoryIndex on left cab 1, left cab 2, right cab 1, right cab 2.
}

void VyxQorAmpAudioProcessor::serviceCabSlots_()
{
    // CabConvolverSlot::serviceRequests on left cab 1, left cab 2, right cab 1, right cab 2.
}

juce::String VyxQorAmpAudioProcessor::buildUserIrSignature_() const
{
    // "cab1=", "cab2=" (left chain slot user indexes) then "ir1=", "ir2=" (bank paths).
    return {};
}
