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

namespace vyxcab
{
    /** Cabinet number n clamped to 1..max (1, catalogueSize); entry n - 1 when the list is not empty. */
    int clampCabNumber (int number, std::size_t catalogueSize) noexcept;

    /** The same as the free function, over the given catalogue instead of the embedded one. */
    bool loadCabImpulseResponse (const std::vector<FactoryCabEntry>& catalogue,
                                 int factoryNumber,
                                 int userIndex,
                                 const AmpCore::UserIRBank& bank,
                                 juce::AudioBuffer<float>& destination,
                                 double targetSampleRate);
}
