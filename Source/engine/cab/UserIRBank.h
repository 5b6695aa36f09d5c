#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace AmpCore
{
    /** The user impulse responses of one cabinet slot number.

        The list is replaced as a whole and published as an immutable snapshot, so a reader that
        took the snapshot keeps reading it safely while the bank moves on. Written on the message
        thread; the audio thread never touches a bank.
    */
    class UserIRBank
    {
    public:
        struct IR
        {
            juce::AudioBuffer<float> buffer; // mono; readers use channel 0
            double sampleRate = 0.0;
            juce::String name;
            juce::String path;
        };

        using Snapshot = std::vector<IR>;

        UserIRBank();

        /** Publishes the records as the new snapshot, then counts one more generation. */
        void set (std::vector<IR>&& records);

        /** The current snapshot; never null. The returned pointer keeps it alive. */
        std::shared_ptr<const Snapshot> getSnapshot() const;

        /** Counts replacements; 0 for a new bank. */
        std::int32_t getGeneration() const noexcept { return generation.load(); }

        /** Display names of the current records, in order. */
        juce::StringArray getNames() const;

        /** Full file paths of the current records, in order. */
        juce::StringArray getPaths() const;

    private:
        std::shared_ptr<const Snapshot> irs;
        std::atomic<std::int32_t> generation { 0 };

        JUCE_DECLARE_NON_COPYABLE (UserIRBank)
    };

    /** The display names of bank 2 for slot number 2, of bank 1 for any other slot number. */
    juce::StringArray getUserIrNames (const UserIRBank& bank1, const UserIRBank& bank2, int slotNumber);
}
