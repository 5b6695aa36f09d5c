#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <thread>

namespace AmpCore { class UserIRBank; }

namespace Vyxalor::ui::align
{
    /** A RANDO or ALIGN click waiting for the editor timer. */
    struct CabAlignmentRequest
    {
        bool pending = false;
        std::uint8_t mode = 0;          // 1 = RANDO, 0 = ALIGN
        juce::uint32 startMs = 0;
        std::int64_t irGeneration = 0;
        std::int32_t userBankGenerations = 0;
    };

    /** Both banks' generations in one word: bank 1 x 65536 + bank 2, wrapping. */
    std::int32_t combineBankGenerations (std::int32_t bank1, std::int32_t bank2) noexcept;

    /** What the measurement found. */
    struct AlignmentOutcome
    {
        enum class Kind { noIr, limitReached, aligned };
        Kind kind = Kind::noIr;
        int slot = 2;                   // the selector a no-IR or limit outcome is shown on
        int bestLag = 0;                // samples; positive: cab 2's response arrives later
        int appliedLag = 0;             // bestLag clamped to -R..R
        double correlation = 0.0;       // c at the best lag
        float cab1DelayMs = 0.0f, cab2DelayMs = 0.0f;
        bool cab2PhaseFlip = false;
    };

    /** R = ceil(0.002 fs) samples: the largest delay the alignment applies. */
    int delayBoundSamples (double sampleRate) noexcept;

    /** Cross-correlates the first 100 ms of two impulse responses over lags -2R..2R and turns the
        strongest lag into delays and cab 2's polarity (absolute, given cab 1's flip). Pure. */
    AlignmentOutcome measureAlignment (const float* x1, int length1, const float* x2, int length2,
                                       double sampleRate, bool cab1PhaseFlipped);

    /** Everything the measurement needs, taken on the message thread. */
    struct AlignmentInputs
    {
        double sampleRate = 48000.0;
        int factory1 = 1, factory2 = 1;
        int user1 = 0, user2 = 0;
        bool cab1PhaseFlipped = false;
        const AmpCore::UserIRBank* bank1 = nullptr;
        const AmpCore::UserIRBank* bank2 = nullptr;
    };

    /** Loads both impulse responses and measures them; no-IR on the slot whose load failed. */
    AlignmentOutcome loadAndMeasure (const AlignmentInputs& inputs);

    /** Runs loadAndMeasure on its own thread so the editor tick stays short. Poll `takeResult`
        from the message thread; the destructor waits for a running measurement. */
    class BackgroundAlignment
    {
    public:
        BackgroundAlignment() = default;
        ~BackgroundAlignment();

        void start (const AlignmentInputs& inputs, std::uint8_t mode);
        bool isRunning() const noexcept { return worker != nullptr; }
        /** The finished outcome once, then nothing until the next start. */
        std::optional<AlignmentOutcome> takeResult();
        std::uint8_t getMode() const noexcept { return mode; }

    private:
        void join_();

        struct Shared
        {
            std::atomic<bool> done { false };
            AlignmentOutcome outcome;
        };
        std::shared_ptr<Shared> shared;
        std::unique_ptr<std::thread> worker;
        std::uint8_t mode = 0;
    };

    /** The RANDO choice: one of 1..count without `current` and `other`; without `current` alone
        when that leaves none; nothing when count < 2 or no id remains. */
    std::optional<int> pickRandomCab (int count, int current, int other, std::mt19937& generator);

    /** The id slot 2 avoids: slot 1's new (or kept) id when both slots play factory cabinets; the
        position in slot 2's list of slot 1's chosen name when both play user lists (0 when the name
        is not there, -1 when slot 1's id is outside its list); -1 for mixed slots. */
    int slotTwoExclusion (bool userSlot1, bool userSlot2, std::optional<int> new1, int current1,
                          const juce::StringArray& names1, const juce::StringArray& names2);

    /** The process's generator, seeded once from /dev/urandom on first use. Message thread. */
    std::mt19937& sharedCabGenerator();
}
