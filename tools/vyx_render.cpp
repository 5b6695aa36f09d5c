// Offline render: runs a WAV file through the plug-in, as a host would, and writes the result.
//
//   vyx_render [--block N] [--bpm X] [--tail S] input.wav output.wav [id=value ...]
//
// Parameter values are plain units (dB, ms, Hz, knob 0..10; switches 0/1; choices by index).
// Message-thread work that the processor asks for is run after every block, so a render does not
// depend on how fast it runs.
#include "processor/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <iostream>
#include <memory>
#include <optional>

namespace
{
    constexpr const char* usageText =
        "usage: vyx_render [options] <input.wav> <output.wav> [id=value ...]\n"
        "  --block N   host block size in samples (default 512)\n"
        "  --bpm X     tempo reported by the play head (default 120)\n"
        "  --tail S    seconds of silence rendered after the input (default 0)\n"
        "  id=value    parameter override in plain units, e.g. delayRackOn=1 delayRackTime=375\n";

    // An empty problem prints the usage text alone. The return value is the process exit code, so
    // a caller can write `return usage (...)`. Code 2 stands for a request that cannot be
    // rendered, while failures on the output side return 1.
    int usage (const juce::String& problem)
    {
        if (problem.isNotEmpty())
            std::cerr << "vyx_render: " << problem << "\n";

        std::cerr << usageText;
        return 2;
    }

    // The whole text has to be one finite number: strtod stops at the first character it cannot
    // use, so "12ms" leaves end on 'm' and is refused, as is "1e999", which overflows to infinity.
    std::optional<double> parseNumber (const juce::String& text)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty())
            return std::nullopt;

        char* end = nullptr;
        const double value = std::strtod (trimmed.toRawUTF8(), &end);

        if (end == nullptr || *end != 0 || ! std::isfinite (value))
            return std::nullopt;

        return value;
    }

    // Derives the transport position from samplePosition, which render() must set before each
    // processBlock call. Tempo and 4/4 metre stay fixed for the whole run.
    class FakePlayHead final : public juce::AudioPlayHead
    {
    public:
        FakePlayHead (double bpmToUse, double sampleRateToUse) : bpm (bpmToUse), sampleRate (sampleRateToUse) {}

        juce::Optional<PositionInfo> getPosition() const override
        {
            const double seconds = (double) samplePosition / sampleRate;
            const double ppq = seconds * bpm / 60.0;

            PositionInfo info;
            info.setBpm (bpm);
            info.setTimeSignature (TimeSignature { 4, 4 });
            info.setIsPlaying (true);
            info.setTimeInSamples (samplePosition);
            info.setTimeInSeconds (seconds);
            info.setPpqPosition (ppq);
            // Rounds down to a multiple of four quarter notes, one 4/4 bar. At 120 BPM, 3 seconds
            // give ppq 6, so the last bar started at 4.
            info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
            return info;
        }

        juce::int64 samplePosition = 0;

    private:
        double bpm, sampleRate;
    };

    // The initial values here are the defaults that usageText states by hand, so change both
    // together.
    struct Options
    {
        int blockSize = 512;
        double bpm = 120.0;
        double tailSeconds = 0.0;
        juce::File input, output;
        juce::StringPairArray overrides;
    };

    // The result is the problem found, so an empty optional means success. On a problem, options
    // may already be partly filled.
    std::optional<juce::String> parseArguments (const juce::StringArray& args, Options& options)
    {
        juce::StringArray positional;

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];

            if (arg == "--block" || arg == "--bpm" || arg == "--tail")
            {
                if (i + 1 >= args.size())
                    return arg + " needs a value";

                // The following argument is consumed whatever it looks like, so "--bpm -5" reaches
                // the range check instead of being taken for an unknown option. arg still refers
                // to the option name after the increment, and args[i] is now its value.
                const auto value = parseNumber (args[++i]);

                if (! value)
                    return arg + " needs a number, not \"" + args[i] + "\"";

                if (arg == "--block")
                {
                    // The range is checked before the cast below, so the conversion to int can
                    // neither overflow nor drop a fraction.
                    if (*value < 1 || *value > 65536 || *value != std::floor (*value))
                        return juce::String ("--block must be a whole number from 1 to 65536");
                    options.blockSize = (int) *value;
                }
                else if (arg == "--bpm")
                {
                    if (*value <= 0 || *value > 999)
                        return juce::String ("--bpm must be above 0 and at most 999");
                    options.bpm = *value;
                }
                else
                {
                    if (*value < 0 || *value > 600)
                        return juce::String ("--tail must be from 0 to 600 seconds");
                    options.tailSeconds = *value;
                }
            }
            else if (arg.startsWith ("-"))
            {
                return "unknown option " + arg;
            }
            else if (arg.contains ("="))
            {
                // An argument containing '=' lands here even if it was meant as a file name. The
                // split is at the first '='.
                const auto id = arg.upToFirstOccurrenceOf ("=", false, false).trim();
                const auto value = arg.fromFirstOccurrenceOf ("=", false, false).trim();

                if (id.isEmpty() || ! parseNumber (value))
                    return "bad override \"" + arg + "\" (expected id=number)";

                // Kept as text, already known to parse. Setting an id again replaces its value, so
                // the last one on the command line wins.
                options.overrides.set (id, value);
            }
            else
            {
                positional.add (arg);
            }
        }

        if (positional.size() != 2)
            return juce::String ("expected an input and an output file");

        options.input = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
        options.output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[1]);
        return std::nullopt;
    }

    juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
    {
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                if (ranged->getParameterID() == id)
                    return ranged;

        return nullptr;
    }

    int render (const Options& options)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));

        if (reader == nullptr)
            return usage ("cannot read " + options.input.getFullPathName());

        const int inputChannels = (int) reader->numChannels;

        if (inputChannels < 1 || inputChannels > 2)
            return usage ("the input must be mono or stereo");

        // Half the int range is left free for the tail, so totalLength fits: 600 seconds at 192
        // kHz add 115,200,000 samples to at most 1,073,741,823.
        if (reader->lengthInSamples > std::numeric_limits<int>::max() / 2)
            return usage ("the input is too long");

        const double sampleRate = reader->sampleRate;
        const int inputLength = (int) reader->lengthInSamples;
        const int totalLength = inputLength + (int) std::ceil (options.tailSeconds * sampleRate);

        // An empty input still gets a buffer of one sample, while inputLength stays 0 and governs
        // what is read and copied.
        juce::AudioBuffer<float> input (inputChannels, juce::jmax (1, inputLength));
        input.clear();
        reader->read (&input, 0, inputLength, 0, true, true);

        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        auto* vyx = dynamic_cast<VyxQorAmpAudioProcessor*> (processor.get());

        if (vyx != nullptr)
        {
            // A render starts from the parameter defaults plus the overrides: no preset files.
            vyx->factoryPresetsInstalled = true;
            vyx->defaultPresetHandled = true;
        }

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (inputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());

        if (! processor->setBusesLayout (layout))
            return usage ("the processor refuses this channel layout");

        // Overrides go in before prepareToPlay, so the processor is prepared with the values it
        // will render with.
        for (const auto& id : options.overrides.getAllKeys())
        {
            auto* parameter = findParameter (*processor, id);

            if (parameter == nullptr)
                return usage ("no parameter \"" + id + "\"");

            // The dereference relies on parseArguments having accepted this text. The parameter
            // takes a normalised 0..1 value, hence the conversion from plain units, which also
            // snaps to a legal value.
            const auto value = (float) *parseNumber (options.overrides[id]);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        FakePlayHead playHead (options.bpm, sampleRate);
        processor->setPlayHead (&playHead);
        processor->setNonRealtime (true);
        processor->setRateAndBufferSizeDetails (sampleRate, options.blockSize);
        processor->prepareToPlay (sampleRate, options.blockSize);

        // Calls the timer callback directly, because the block loop occupies this thread and no
        // message loop runs to fire it.
        const auto runMessageThreadWork = [vyx]
        {
            if (vyx != nullptr)
                vyx->rtAsync.timerCallback();
        };
        // Handles work left by the overrides and prepareToPlay before the first block is
        // processed.
        runMessageThreadWork();

        const int outputChannels = processor->getTotalNumOutputChannels();
        // processBlock works in place, so the block needs room for the larger of the two channel
        // counts: mono in and stereo out need two.
        const int bufferChannels = juce::jmax (inputChannels, outputChannels);
        juce::AudioBuffer<float> output (outputChannels, juce::jmax (1, totalLength));
        output.clear();
        juce::AudioBuffer<float> block (bufferChannels, options.blockSize);
        juce::MidiBuffer midi;

        for (int position = 0; position < totalLength; position += options.blockSize)
        {
            const int n = juce::jmin (options.blockSize, totalLength - position);
            // The last block may be shorter: 1000 samples at block size 512 run as 512 and 488.
            // The final argument keeps the existing allocation when shrinking.
            block.setSize (bufferChannels, n, false, false, true);
            // The block still holds the previous output. Clearing it makes the tail and a channel
            // without input silent.
            block.clear();

            // With 700 input samples and a total of 1000, the block at 512 copies 188 samples and
            // leaves the other 300 silent.
            for (int ch = 0; ch < inputChannels; ++ch)
                if (position < inputLength)
                    block.copyFrom (ch, 0, input, ch, position, juce::jmin (n, inputLength - position));

            playHead.samplePosition = position;
            processor->processBlock (block, midi);

            // Output is stored at the position of its input, so any latency of the processor
            // remains in the file.
            for (int ch = 0; ch < outputChannels; ++ch)
                output.copyFrom (ch, position, block, ch, 0, n);

            runMessageThreadWork();
        }

        processor->releaseResources();
        // playHead is destroyed before processor, being declared later, so the pointer is cleared
        // first.
        processor->setPlayHead (nullptr);

        // An output stream on an existing file starts at its end, so the old file has to go or the
        // new data would be appended.
        options.output.deleteFile();
        auto stream = options.output.createOutputStream();

        if (stream == nullptr)
        {
            std::cerr << "vyx_render: cannot write " << options.output.getFullPathName() << "\n";
            return 1;
        }

        juce::WavAudioFormat wav;
        // In JUCE's WAV format 32 bits means floating point, so peaks beyond full scale are not
        // clipped.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) outputChannels, 32, {}, 0));

        if (writer == nullptr)
        {
            std::cerr << "vyx_render: cannot create a WAV writer\n";
            return 1;
        }

        // Released after the null check, because a failed createWriterFor leaves the stream with
        // the caller.
        stream.release();   // owned by the writer now

        // Uses totalLength, not the buffer size, which is at least 1 even when there is nothing to
        // write.
        if (! writer->writeFromAudioSampleBuffer (output, 0, totalLength))
        {
            std::cerr << "vyx_render: writing " << options.output.getFullPathName() << " failed\n";
            return 1;
        }

        return 0;
    }
}

int main (int argc, char* argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // Help wins wherever it appears, before any other argument is checked.
    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << usageText;
        return 0;
    }

    if (args.isEmpty())
        return usage ({});

    Options options;

    if (const auto problem = parseArguments (args, options))
        return usage (*problem);

    // Has to outlive the processor, which render() creates and destroys within the call. A bad
    // command line returns before JUCE is started.
    const juce::ScopedJuceInitialiser_GUI juce;
    return render (options);
}
