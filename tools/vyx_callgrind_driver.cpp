// Runs the processor for a fixed number of blocks and exits, for instruction counts that do not
// drift on a shared machine:
//   valgrind --tool=callgrind --toggle-collect='VyxQorAmpAudioProcessor::processBlock*'
//       vyx_callgrind_driver default|all-on|preset.txt blocks [block size, default 512] [layout]
// layout: 2 (stereo in and out, the default), 1 (mono in and out) or m (mono in, stereo out).
// Instructions per frame = the collected Ir / (blocks x block size); tools/cost_vs_peer.sh runs it.
#include "../bench/BenchSettings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s default|all-on|preset.txt blocks [block size] [2|1|m]\n", argv[0]);
        return 2;
    }

    const juce::String settings (argv[1]);
    const int blocks = std::atoi (argv[2]);
    const int blockSize = argc > 3 ? std::atoi (argv[3]) : 512;
    const bool monoInStereoOut = argc > 4 && std::strcmp (argv[4], "m") == 0;
    const int channels = monoInStereoOut ? 2 : (argc > 4 ? std::atoi (argv[4]) : 2);
    const int inputChannels = monoInStereoOut ? 1 : channels;
    constexpr double sampleRate = 48000.0;

    if (blocks < 0 || blockSize < 1 || (channels != 1 && channels != 2))
    {
        std::fprintf (stderr, "bad block count, block size or layout\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());

    if (! vyxbench::setChannels (*processor, channels, monoInStereoOut) || ! vyxbench::applySettings (*processor, settings))
    {
        std::fprintf (stderr, "unknown settings \"%s\" (default, all-on or a preset text)\n", argv[1]);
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
        block.clear();
        for (int ch = 0; ch < inputChannels; ++ch)
            block.copyFrom (ch, 0, input, ch, position, blockSize);

        processor->processBlock (block, midi);
        energy += block.getRMSLevel (0, 0, blockSize);
    }

    processor->releaseResources();
    std::printf ("%s: %d blocks of %d, %d channel(s)%s, mean block rms %.4f\n", argv[1], blocks, blockSize, channels,
                 monoInStereoOut ? " from a mono input" : "", blocks > 0 ? energy / blocks : 0.0);
    return 0;
}
