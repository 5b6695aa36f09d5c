// The preset document reader: bytes of a preset file or a state block, as a user's folder or a
// host hands them over.
#include "FuzzSupport.h"

#include "resources/EmbeddedResources.h"
#include "processor/PluginProcessor.h"
#include "state/DocumentReading.h"
#include "state/PresetDocument.h"

#include <cmath>
#include <memory>

namespace
{
    VyxQorAmpAudioProcessor& processor()
    {
        static std::unique_ptr<VyxQorAmpAudioProcessor> instance = []
        {
            vyxfuzz::initialise();
            return std::make_unique<VyxQorAmpAudioProcessor>();
        }();
        return *instance;
    }
}

std::vector<juce::MemoryBlock> vyxfuzz::makeSeeds()
{
    std::vector<juce::MemoryBlock> seeds;

    for (int i = 0; i < embeddedResourceCount; ++i)
    {
        if (! juce::String (embeddedResourceFileNames[i]).endsWithIgnoreCase (".vyx"))
            continue;

        int size = 0;
        if (const auto* data = findEmbeddedResource (embeddedResourceNames[i], size))
            seeds.emplace_back (data, (size_t) size);
    }

    juce::MemoryBlock block;
    processor().getStateInformation (block);
    seeds.push_back (block);
    seeds.emplace_back ("<VyxQorAmpParameters><PARAM id=\"inputGain\" value=\"1e3\"/></VyxQorAmpParameters>", 79);
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;

    auto& apvts = processor().apvts;
    const auto text = vyxfuzz::textOf (data, size);

    // The number readers must stay defined on any text.
    double number = 0.0;
    if (vyxstate::parseStrictNumber (text, number) && ! std::isfinite (number))
        vyxfuzz::fail ("parseStrictNumber accepted a non-finite number");
    (void) vyxstate::readLeadingDouble (text);
    (void) vyxstate::readLeadingInt (text);

    juce::ValueTree document;
    if (! vyxstate::parsePresetDocument (apvts, data, (int) size, document))
        return 0;

    if (! document.isValid())
        vyxfuzz::fail ("a parsed document is no tree");

    // A document the reader accepted reads back, as its own text, to the same document.
    const auto written = document.toXmlString();
    juce::ValueTree again;
    if (! vyxstate::parsePresetDocument (apvts, written.toRawUTF8(), (int) written.getNumBytesAsUTF8(), again))
        vyxfuzz::fail ("the text of an accepted document is refused");

    if (! again.isEquivalentTo (document))
        vyxfuzz::fail ("an accepted document changes when read again");

    return 0;
}
