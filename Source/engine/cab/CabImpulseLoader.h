#pragma once

#include "engine/FactoryCabs.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace AmpCore { class UserIRBank; }

/** Reads the impulse response a cabinet slot plays into one channel at targetSampleRate, with its
    quiet edges cut away. userIndex >= 1 picks record userIndex - 1 of the bank; otherwise the factory
    cabinet factoryNumber (clamped) is read. On failure returns false and leaves destination alone.
    Message thread. */
bool loadCabImpulseResponse (int factoryNumber,
                             int userIndex,
                             const AmpCore::UserIRBank& bank,
                             juce::AudioBuffer<float>& destination,
                             double targetSampleRate);

namespace vyxdsp::cab
{
    /** Cabinet number n clamped to 1..max (1, catalogueSize); entry n - 1 when the list is not empty. */
    int clampCabNumber (int number, std::size_t catalogueSize) noexcept;

    /** The first channel of factory cabinet `number` (clamped) and the rate it was recorded at. */
    bool readFactoryCab (const std::vector<FactoryCabEntry>& catalogue, int number,
                         juce::AudioBuffer<float>& samples, double& sampleRate);

    /** Scales the first channel to the unit-energy level the convolution engine would give it,
        measured at the impulse response's own rate: loaded without the engine's normalising, it
        then plays at the same level at every processing rate. */
    void normaliseAtOwnRate (juce::AudioBuffer<float>& impulse);

    /** The same as the free function, over the given catalogue instead of the embedded one. */
    bool loadCabImpulseResponse (const std::vector<FactoryCabEntry>& catalogue,
                                 int factoryNumber,
                                 int userIndex,
                                 const AmpCore::UserIRBank& bank,
                                 juce::AudioBuffer<float>& destination,
                                 double targetSampleRate);
}
