// The plug-in state block, as a host or a settings file hands it to setStateInformation.
#include "FuzzSupport.h"

#include "processor/PluginProcessor.h"

#include <memory>
#include <random>

namespace
{
    juce::MemoryBlock stateOf (juce::AudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }
}

std::vector<juce::MemoryBlock> vyxfuzz::makeSeeds()
{
    initialise();
    std::vector<juce::MemoryBlock> seeds;
    std::mt19937 random (1u);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    for (int k = 0; k < 4; ++k)
    {
        VyxQorAmpAudioProcessor p;
        if (k > 0)
            for (auto* parameter : p.getParameters())
                parameter->setValueNotifyingHost (unit (random));
        seeds.push_back (stateOf (p));
    }

    // A block naming user impulse responses that do not exist.
    if (auto state = juce::AudioProcessor::getXmlFromBinary (seeds.back().getData(), (int) seeds.back().getSize()))
    {
        const auto text = state->toString().replace ("cab1UserPath=\"\"", "cab1UserPath=\"/nonexistent/a.wav\"").replace ("cab1UseUser=\"0\"", "cab1UseUser=\"1\"");
        if (auto xml = juce::parseXML (text))
        {
            juce::MemoryBlock block;
            juce::AudioProcessor::copyXmlToBinary (*xml, block);
            seeds.push_back (block);
        }
    }

    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    vyxfuzz::initialise();

    if (size > (1u << 20))
        return 0;

    // One processor, put back to the same state before every input.
    static VyxQorAmpAudioProcessor p;
    static const auto baseline = stateOf (p);
    p.setStateInformation (baseline.getData(), (int) baseline.getSize());

    p.setStateInformation (data, (int) size);
    const auto after = stateOf (p);

    if (after.isEmpty())
        vyxfuzz::fail ("no state after a restore");

    if (after == baseline)
        return 0;

    // An accepted block leaves a state that restores to itself.
    p.setStateInformation (after.getData(), (int) after.getSize());
    if (! (stateOf (p) == after))
        vyxfuzz::fail ("a restored state does not restore to itself");

    return 0;
}
