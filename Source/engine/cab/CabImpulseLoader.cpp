/*
 * Turns a cabinet impulse response, either a WAV image in memory or a record of the user bank,
 * into one mono buffer at the requested sample rate. The loader picks the source by userIndex,
 * copies its first channel, trims the quiet ends and resamples if the rates differ. It works in
 * local buffers, so the destination is untouched until the source and both rates have passed their
 * checks. The level is not changed on this path; normaliseAtOwnRate is a separate step. Factory
 * numbers and user indices both count from 1.
 */
#include "CabImpulseLoader.h"

#include "UserIRBank.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace vyxdsp::cab
{
    namespace
    {
        constexpr int maxFactorySamples = 1048576;
        // Equals -80 dB relative to full scale.
        constexpr float quietThreshold = 0.0001f;

        // Needs userIndex >= 1, which the caller checks; 0 would wrap around in the index below.
        // With three records, 3 reads element 2 and 4 fails.
        bool readUserLeftChannel (const AmpCore::UserIRBank& bank, int userIndex,
                                  juce::AudioBuffer<float>& samples, double& sampleRate)
        {
            // Our own reference keeps the records alive even if the bank is replaced meanwhile.
            const auto snapshot = bank.getSnapshot();

            if ((std::size_t) userIndex > snapshot->size())
                return false;

            const auto& ir = (*snapshot)[(std::size_t) userIndex - 1];
            const auto length = ir.buffer.getNumSamples();

            if (ir.buffer.getNumChannels() < 1 || length < 1)
                return false;

            samples.setSize (1, length);
            samples.copyFrom (0, 0, ir.buffer, 0, 0, length);
            sampleRate = ir.sampleRate;
            return true;
        }

        // Cuts only the ends: 0, 0.5, 0.00005, -0.2, 0 becomes 0.5, 0.00005, -0.2. Cutting the
        // front also removes any delay before the first audible sample. An entirely quiet response
        // becomes a single zero sample, so the result is never empty.
        juce::AudioBuffer<float> trimQuietEdges (const juce::AudioBuffer<float>& samples)
        {
            const auto* data = samples.getReadPointer (0);
            const auto length = samples.getNumSamples();

            int first = 0;
            while (first < length && std::abs (data[first]) < quietThreshold)
                ++first;

            juce::AudioBuffer<float> trimmed (1, 1);

            if (first == length)
            {
                trimmed.clear();
                return trimmed;
            }

            int last = length - 1;
            while (last > first && std::abs (data[last]) < quietThreshold)
                --last;

            trimmed.setSize (1, last - first + 1);
            trimmed.copyFrom (0, 0, samples, 0, first, last - first + 1);
            return trimmed;
        }
    }

    bool readFactoryCab (const std::vector<FactoryCabEntry>& catalogue, int number,
                                 juce::AudioBuffer<float>& samples, double& sampleRate)
    {
        if (catalogue.empty())
            return false;

        // An out-of-range number is not an error: 0 gives the first cabinet and a number past the
        // end gives the last.
        const auto& entry = catalogue[(std::size_t) (clampCabNumber (number, catalogue.size()) - 1)];
        if (entry.data == nullptr || entry.size == 0)
            return false;

        juce::WavAudioFormat wav;
        // The stream reads the entry's bytes in place, so they must outlive the reader. The reader
        // owns the stream, and the final true has it deleted if no reader can be made.
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (new juce::MemoryInputStream (entry.data, (std::size_t) entry.size, false), true));

        if (reader == nullptr || reader->lengthInSamples < 1 || reader->numChannels == 0)
            return false;

        // Longer files are cut off at the limit, which also keeps the 64-bit length within int.
        const auto length = (int) juce::jmin ((juce::int64) maxFactorySamples, reader->lengthInSamples);
        juce::AudioBuffer<float> all ((int) reader->numChannels, length);

        if (! reader->read (all.getArrayOfWritePointers(), all.getNumChannels(), 0, length))
            return false;

        // Written as a negation so that NaN is refused too.
        if (! (reader->sampleRate > 0.0))
            return false;

        samples.setSize (1, length);
        samples.copyFrom (0, 0, all, 0, 0, length);
        sampleRate = reader->sampleRate;
        return true;
    }

    // Scales the first channel so that the square root of its energy is 0.125: an energy of 4
    // gives a gain of 0.0625. Below the threshold the samples stay as they are, which avoids
    // dividing by zero or blowing up noise.
    void normaliseAtOwnRate (juce::AudioBuffer<float>& impulse)
    {
        if (impulse.getNumChannels() < 1)
            return;

        double energy = 0.0;
        const auto* x = impulse.getReadPointer (0);
        for (int i = 0; i < impulse.getNumSamples(); ++i)
            energy += (double) x[i] * x[i];

        // The engine's own unit-energy scale, with its guard for silent responses.
        if (energy >= 1.0e-8)
            impulse.applyGain (0, 0, impulse.getNumSamples(), (float) (0.125 / std::sqrt (energy)));
    }

    // An empty catalogue still yields 1, so callers must test for emptiness before indexing, as
    // readFactoryCab does.
    int clampCabNumber (int number, std::size_t catalogueSize) noexcept
    {
        const auto count = (int) juce::jlimit<std::size_t> (1, (std::size_t) std::numeric_limits<int>::max(), catalogueSize);
        return juce::jlimit (1, count, number);
    }

    bool loadCabImpulseResponse (const std::vector<FactoryCabEntry>& catalogue,
                                 int factoryNumber,
                                 int userIndex,
                                 const AmpCore::UserIRBank& bank,
                                 juce::AudioBuffer<float>& destination,
                                 double targetSampleRate)
    {
        juce::AudioBuffer<float> source;
        double sourceRate = 0.0;

        // A user record that cannot be read makes the load fail; it does not fall back to the
        // factory cabinet.
        const bool read = userIndex >= 1 ? readUserLeftChannel (bank, userIndex, source, sourceRate)
                                         : readFactoryCab (catalogue, factoryNumber, source, sourceRate);
        if (! read)
            return false;

        const auto usableRate = [] (double rate) { return std::isfinite (rate) && rate > 0.0; };
        if (! usableRate (sourceRate) || ! usableRate (targetSampleRate))
            return false;

        auto trimmed = trimQuietEdges (source);

        // Rates less than half a hertz apart count as equal, which spares the samples an
        // interpolation.
        if (std::abs (sourceRate - targetSampleRate) < 0.5)
        {
            destination = std::move (trimmed);
            return true;
        }

        // Source samples per output sample: from 44100 to 48000 Hz the ratio is 0.91875, and 441
        // samples become 480.
        const auto ratio = sourceRate / targetSampleRate;
        const auto outputLength = juce::roundToInt (juce::jmax (1.0, trimmed.getNumSamples() / ratio));

        juce::MemoryAudioSource memory (trimmed, true, false);
        // The resampler does not own the memory source, so that must be declared first and
        // destroyed last.
        juce::ResamplingAudioSource resampler (&memory, false, 1);
        // Set before prepareToPlay, which sizes the resampler's input buffer from the ratio.
        resampler.setResamplingRatio (ratio);
        resampler.prepareToPlay (outputLength, sourceRate);

        destination.setSize (1, outputLength);
        destination.clear();
        // The whole response is rendered as one block, matching the length given to prepareToPlay.
        resampler.getNextAudioBlock (juce::AudioSourceChannelInfo (&destination, 0, outputLength));
        return true;
    }
}

bool loadCabImpulseResponse (int factoryNumber,
                             int userIndex,
                             const AmpCore::UserIRBank& bank,
                             juce::AudioBuffer<float>& destination,
                             double targetSampleRate)
{
    return vyxdsp::cab::loadCabImpulseResponse (getFactoryCabs(), factoryNumber, userIndex, bank, destination, targetSampleRate);
}
