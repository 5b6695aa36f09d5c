// Runs the processor for a fixed number of blocks and exits, for instruction counts that do not
// drift on a shared machine:
//   valgrind --tool=callgrind --toggle-collect='VyxQorAmpAudioProcessor::processBlock*' \
//       vyx_callgrind_driver worst 500 [block size, default 512] [channels, default 2]
// Instructions per frame = the collected Ir / (blocks x block size).
#include "../bench/BenchSettings.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s default|worst blocks [block size] [channels]\n", argv[0]);
        return 2;
    }

    const juce::String settings (argv[1]);
    const int blocks = std::atoi (argv[2]);
    const int blockSize = argc > 3 ? std::atoi (argv[3]) : 512;
    const int channels = argc > 4 ? std::atoi (argv[4]) : 2;
    constexpr double sampleRate = 48000.0;

    if (blocks < 0 || blockSize < 1 || (channels != 1 && channels != 2))
    {
        std::fprintf (stderr, "bad block count, block size or channel count\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());

    if (! vyxbench::setChannels (*processor, channels) || ! vyxbench::applySettings (*processor, settings))
    {
        std::fprintf (stderr, "unknown settings \"%s\" (default or worst)\n", argv[1]);
        return 2;
    }

    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);

    const auto input = vyxbench::makePluckedInput (sampleRate, (int) (4 * sampleRate));
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    double energy = 0.0;

    for (int b = 0, position = 0; b < blocks; ++b, position += blockSize)
    {
        if (position + blockSize > input.getNumSamples())
            position = 0;
        for (int ch = 0; ch < channels; ++ch)
            block.copyFrom (ch, 0, input, ch, position, blockSize);

        processor->processBlock (block, midi);
        energy += block.getRMSLevel (0, 0, blockSize);
    }

    processor->releaseResources();
    std::printf ("%s: %d blocks of %d, %d channel(s), mean block rms %.4f\n", argv[1], blocks, blockSize, channels,
                 blocks > 0 ? energy / blocks : 0.0);
    return 0;
}
