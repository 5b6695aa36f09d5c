/*
 * Finds the delay and polarity that line up two cabinet responses, and picks random cabinets.
 * BackgroundAlignment copies the inputs into a worker thread that loads and measures, and
 * takeResult hands the outcome over once. The worker writes the outcome before it sets the done
 * flag, and the reader tests the flag first, so the plain struct needs no lock. The banks are held
 * by pointer only, so they must outlive a running worker.
 */
#include "CabAlignment.h"

#include "engine/cab/CabImpulseLoader.h"

#include <cmath>
#include <vector>

namespace Vyxalor::ui::align
{
std::int32_t combineBankGenerations (std::int32_t bank1, std::int32_t bank2) noexcept
{
    // Unsigned arithmetic makes the wrap well defined; signed overflow would not be. Banks 1 and 2
    // give 65538.
    return (std::int32_t) ((std::uint32_t) bank1 * 65536u + (std::uint32_t) bank2);
}

int delayBoundSamples (double sampleRate) noexcept
{
    // 48000 Hz gives 96 samples; 44100 Hz gives 88.2, rounded up to 89.
    return (int) std::ceil (sampleRate * 2.0 / 1000.0);
}

AlignmentOutcome measureAlignment (const float* x1, int length1, const float* x2, int length2,
                                   double fs, bool cab1PhaseFlipped)
{
    // Written as a negation so that NaN takes the fallback as well as zero and negative rates.
    if (! (fs > 0.0))
        fs = 48000.0;

    const int window = (int) std::floor (0.1 * fs);
    const int l1 = juce::jmin (juce::jmax (0, length1), window);
    const int l2 = juce::jmin (juce::jmax (0, length2), window);
    const int r = delayBoundSamples (fs);

    int bestLag = 0;
    double bestC = 0.0, bestAbs = -1.0;
    for (int d = -2 * r; d <= 2 * r; ++d)
    {
        // These limits keep both i and i + d inside their responses: a lag of -3 starts at i = 3.
        // A spike at 10 in x1 and at 15 in x2 meets at lag 5.
        const int from = juce::jmax (0, -d), to = juce::jmin (l1, l2 - d);
        double c = 0.0;
        for (int i = from; i < to; ++i)
            c += (double) x1[i] * (double) x2[i + d];

        // A later lag replaces the kept one only when strictly larger: ties keep the more negative lag.
        if (std::abs (c) > bestAbs)
        {
            bestAbs = std::abs (c);
            bestC = c;
            bestLag = d;
        }
    }

    AlignmentOutcome out;
    // Silent or empty input gives no correlation at any lag, so the default no-IR outcome on slot
    // 2 stands.
    if (! (bestAbs > 0.0))
        return out;   // no-IR on slot 2

    out.bestLag = bestLag;
    out.correlation = bestC;
    // The search covers twice the range that can be applied, so a peak out of reach is noticed: at
    // 48 kHz a lag of 120 is cut to 96, cabinet 1 gets 2 ms, and the result is limitReached.
    out.appliedLag = juce::jlimit (-r, r, bestLag);
    const float ms = (float) (std::abs (out.appliedLag) * 1000.0 / fs);
    out.cab1DelayMs = out.appliedLag > 0 ? ms : 0.0f;
    out.cab2DelayMs = out.appliedLag < 0 ? ms : 0.0f;
    // A negative peak means the polarities oppose. If cabinet 1 is already flipped, cabinet 2 then
    // stays unflipped.
    out.cab2PhaseFlip = cab1PhaseFlipped != (bestC < 0.0);

    if (std::abs (bestLag) > r)
    {
        out.kind = AlignmentOutcome::Kind::limitReached;
        out.slot = out.appliedLag > 0 ? 1 : 2;
    }
    else
    {
        out.kind = AlignmentOutcome::Kind::aligned;
    }
    return out;
}

AlignmentOutcome loadAndMeasure (const AlignmentInputs& in)
{
    AlignmentOutcome failed;
    const double fs = in.sampleRate > 0.0 ? in.sampleRate : 48000.0;

    juce::AudioBuffer<float> x1, x2;
    if (in.bank1 == nullptr || ! loadCabImpulseResponse (in.factory1, in.user1, *in.bank1, x1, fs))
    {
        failed.slot = 1;
        return failed;
    }
    if (in.bank2 == nullptr || ! loadCabImpulseResponse (in.factory2, in.user2, *in.bank2, x2, fs))
    {
        failed.slot = 2;
        return failed;
    }

    return measureAlignment (x1.getReadPointer (0), x1.getNumSamples(), x2.getReadPointer (0), x2.getNumSamples(),
                             fs, in.cab1PhaseFlipped);
}

//==================================================================================================
BackgroundAlignment::~BackgroundAlignment()
{
    join_();
}

void BackgroundAlignment::join_()
{
    if (worker != nullptr && worker->joinable())
        worker->join();
    worker.reset();
}

void BackgroundAlignment::start (const AlignmentInputs& inputs, std::uint8_t newMode)
{
    // Blocks until an earlier run ends; a result not yet taken is dropped.
    join_();
    mode = newMode;
    shared = std::make_shared<Shared>();
    worker = std::make_unique<std::thread> ([inputs, state = shared]
    {
        state->outcome = loadAndMeasure (inputs);
        state->done.store (true, std::memory_order_release);
    });
}

std::optional<AlignmentOutcome> BackgroundAlignment::takeResult()
{
    if (worker == nullptr || shared == nullptr || ! shared->done.load (std::memory_order_acquire))
        return std::nullopt;

    // The flag is the worker's last act, so this wait is short.
    join_();
    auto outcome = shared->outcome;
    shared.reset();
    return outcome;
}

//==================================================================================================
std::optional<int> pickRandomCab (int count, int current, int other, std::mt19937& generator)
{
    if (count < 2)
        return std::nullopt;

    std::vector<int> candidates;
    for (int id = 1; id <= count; ++id)
        if (id != current && id != other)
            candidates.push_back (id);

    // With two cabinets, current 1 and other 2, the first pass finds nothing and this one yields
    // 2.
    if (candidates.empty())
        for (int id = 1; id <= count; ++id)
            if (id != current)
                candidates.push_back (id);

    if (candidates.empty())
        return std::nullopt;

    if (candidates.size() == 1)
        return candidates.front();

    std::uniform_int_distribution<int> pick (0, (int) candidates.size() - 1);
    return candidates[(size_t) pick (generator)];
}

int slotTwoExclusion (bool userSlot1, bool userSlot2, std::optional<int> new1, int current1,
                      const juce::StringArray& names1, const juce::StringArray& names2)
{
    const int k = new1.value_or (current1);
    if (! userSlot1 && ! userSlot2)
        return k;
    // indexOf returns -1 for an absent name, so adding 1 gives 0, which matches no id.
    if (userSlot1 && userSlot2)
        return (k < 1 || k > names1.size()) ? -1 : names2.indexOf (names1[k - 1]) + 1;
    return -1;
}

std::mt19937& sharedCabGenerator()
{
    static std::mt19937 generator = []
    {
        std::random_device device ("/dev/urandom");
        return std::mt19937 (device());
    }();
    return generator;
}
}
