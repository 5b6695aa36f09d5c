// Impulse-response files: the factory catalogue's header check and reader, and the user files a
// state block names, read with the cabinet panel's limits and resampled as a cabinet slot does.
#include "FuzzSupport.h"

#include "engine/FactoryCabs.h"
#include "engine/cab/CabImpulseLoader.h"
#include "engine/cab/UserIRBank.h"
#include "resources/EmbeddedResources.h"
#include "state/UserIRFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <unistd.h>

namespace
{
    const void* fuzzData = nullptr;
    int fuzzSize = 0;

    const void* lookupFuzzInput (const char*, int& size)
    {
        size = fuzzSize;
        return fuzzData;
    }

    // 32 bits are written as floating point.
    juce::MemoryBlock makeWav (double sampleRate, int channels, int bits, int length)
    {
        juce::AudioBuffer<float> buffer (channels, length);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                buffer.setSample (ch, i, (i == 3 ? 0.9f : 0.5f * std::exp (-0.01f * (float) i)) * (ch == 0 ? 1.0f : -0.7f));

        juce::MemoryBlock block;
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::MemoryOutputStream (block, false), sampleRate,
                                     (unsigned int) channels, bits, {}, 0));
            if (writer != nullptr)
                writer->writeFromAudioSampleBuffer (buffer, 0, length);
        }
        return block;
    }

    juce::File scratchFile()
    {
        static const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                     .getChildFile ("vyxqor-fuzz-" + juce::String ((int) ::getpid()) + ".wav");
        return file;
    }
}

std::vector<juce::MemoryBlock> vyxfuzz::makeSeeds()
{
    initialise();
    std::vector<juce::MemoryBlock> seeds;
    seeds.push_back (makeWav (48000.0, 1, 16, 300));
    seeds.push_back (makeWav (44100.0, 2, 24, 200));
    seeds.push_back (makeWav (96000.0, 1, 32, 150));
    seeds.push_back (makeWav (8000.0, 2, 8, 64));
    seeds.push_back (makeWav (384000.0, 1, 16, 500));

    // The first embedded cabinet, cut to a size the fuzzer handles quickly.
    for (int i = 0; i < embeddedResourceCount; ++i)
    {
        if (! juce::String (embeddedResourceFileNames[i]).endsWithIgnoreCase (".wav"))
            continue;

        int size = 0;
        if (const auto* data = findEmbeddedResource (embeddedResourceNames[i], size))
            seeds.emplace_back (data, (size_t) juce::jmin (size, 8192));
        break;
    }

    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    vyxfuzz::initialise();

    if (size > (1u << 20))
        return 0;

    juce::AudioBuffer<float> destination;
    AmpCore::UserIRBank bank;

    // Factory path: the catalogue keeps only files that pass its header check.
    fuzzData = data;
    fuzzSize = (int) size;
    const char* const names[] = { "Vyx_Cab_1_wav" };
    const char* const fileNames[] = { "Vyx Cab 1.wav" };
    const auto catalogue = vyxdsp::cab::buildFactoryCabList (names, fileNames, 1, lookupFuzzInput);

    if (! catalogue.empty())
        vyxdsp::cab::loadCabImpulseResponse (catalogue, 1, 0, bank, destination, 48000.0);

    // User path: a file on disk, read with the panel's limits.
    const auto file = scratchFile();
    if (! file.replaceWithData (data, size))
        return 0;

    auto loaded = vyxstate::loadUserIRFiles (juce::StringArray (file.getFullPathName()));
    if (loaded.irs.size() != (size_t) loaded.paths.size())
        vyxfuzz::fail ("records and paths differ in number");

    if (! loaded.irs.empty())
    {
        bank.set (std::move (loaded.irs));
        vyxdsp::cab::loadCabImpulseResponse (catalogue, 1, 1, bank, destination, 48000.0);
    }

    return 0;
}
