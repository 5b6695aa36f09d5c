// Clean-state bookkeeping and the state block. The preset document, the installer and the default
// preset load replace the placeholder bodies below when the state code lands.
#include "PluginProcessor.h"

//==================================================================================================
void VyxQorAmpAudioProcessor::setCurrentPreset (const juce::String& path)
{
    const auto key = path.isEmpty() ? juce::String ("Factory/Default") : path;
    const auto text = buildCleanSnapshotText_();

    {
        const juce::ScopedLock lock (presetLock);
        currentPresetPath = key;
        cleanSnapshot = text;
        cleanSnapshotValid = text.isNotEmpty();
    }

    auto& table = cleanSnapshotTable;

    for (int i = 0; i < table.count; ++i)
    {
        float value = 0.0f;

        if (auto* parameter = apvts.getParameter (table.ids[(size_t) i]))
            value = juce::jlimit (0.0f, 1.0f, parameter->getValue());

        table.cleanValues[(size_t) i].store (value);
    }

    {
        const auto signature = buildUserIrSignature_();
        const juce::ScopedLock lock (presetLock);
        table.cleanUserIrSignature = signature;
    }

    table.clearMask();
    table.userIrModified.store (false);
    presetModified.store (false);
    requestChangeMessage();
}

void VyxQorAmpAudioProcessor::refreshUserIRModified()
{
    if (applyingPreset.load())
        return;

    juce::String clean;
    {
        const juce::ScopedLock lock (presetLock);
        clean = cleanSnapshotTable.cleanUserIrSignature;
    }

    const bool userIrModified = clean != buildUserIrSignature_();
    cleanSnapshotTable.userIrModified.store (userIrModified);

    const bool modified = userIrModified || cleanSnapshotTable.anyModified();

    if (presetModified.exchange (modified) != modified)
        requestChangeMessage();
}

//==================================================================================================
juce::String VyxQorAmpAudioProcessor::buildCleanSnapshotText_()
{
    // Placeholder until the preset document writer exists: the parameter tree as XML.
    if (auto xml = apvts.copyState().createXml())
        return xml->toString();

    return {};
}

void VyxQorAmpAudioProcessor::installFactoryPresets()
{
    // Filled in by the factory preset installer.
}

void VyxQorAmpAudioProcessor::loadDefaultPreset()
{
    // Filled in with the presets folder: reads "Factory/Default.vyx" and applies it.
}

//==================================================================================================
void VyxQorAmpAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = apvts.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void VyxQorAmpAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    const bool wasApplying = applyingPreset.exchange (true);
    apvts.replaceState (juce::ValueTree::fromXml (*xml));
    applyingPreset.store (wasApplying);

    stateRestored.store (true);

    for (auto* flag : { &generalChanged, &toneStackChanged, &presenceDepthChanged, &cabRoomChanged, &cabEqChanged, &rackChanged })
        flag->exchange (true);

    forcedRefreshBlocks.store (16);

    juce::String path;
    {
        const juce::ScopedLock lock (presetLock);
        path = currentPresetPath;
    }

    setCurrentPreset (path);
    rtAsync.request();
}
