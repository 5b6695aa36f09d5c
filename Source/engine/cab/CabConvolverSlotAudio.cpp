// CabConvolverSlot on the audio thread: taking an offered engine, handing the old one back, and
// playing, fading in and crossfading.

#include "CabConvolverSlot.h"

#include <algorithm>
#include <cmath>

namespace
{
}

//==================================================================================================
bool CabConvolverSlot::retireRingsHaveRoom() const noexcept
{
    // One hand-over retires at most one engine and one package; taking a package without room
    // for both would strand an object that nobody may free.
    const auto engineNext = (retiredEngineWrite.load (std::memory_order_relaxed) + 1) & ringMask;
    // Each ring keeps one cell empty, so that equal indices can mean "nothing retired": with 256
    // cells it holds at most 255 objects. With write at 255, next wraps to 0, and the ring is full
    // if read is still 0.
    const auto packageNext = (retiredPackageWrite.load (std::memory_order_relaxed) + 1) & ringMask;
    return engineNext != retiredEngineRead.load (std::memory_order_acquire)
        && packageNext != retiredPackageRead.load (std::memory_order_acquire);
}

// Passes ownership as a raw pointer: the caller must have released the engine already. Nothing is
// freed here, since freeing could block the audio thread.
void CabConvolverSlot::retireEngine (ZeroLatencyConvolver* engine) noexcept
{
    if (engine == nullptr)
        return;

    const auto write = retiredEngineWrite.load (std::memory_order_relaxed);
    const auto next = (write + 1) & ringMask;

    if (next == retiredEngineRead.load (std::memory_order_acquire))
    {
        retiredEngineOverflows.fetch_add (1);
        return;
    }

    // The cell is filled before the index moves. The release store then makes the pointer, and
    // everything written to the engine before it, visible to a reader that acquires the index. In
    // the opposite order the reader could pick up a stale cell.
    retiredEngines[(std::size_t) write].store (engine, std::memory_order_relaxed);
    retiredEngineWrite.store (next, std::memory_order_release);
}

void CabConvolverSlot::retirePackage (PreparedCabEngine* package) noexcept
{
    if (package == nullptr)
        return;

    const auto write = retiredPackageWrite.load (std::memory_order_relaxed);
    const auto next = (write + 1) & ringMask;

    if (next == retiredPackageRead.load (std::memory_order_acquire))
    {
        retiredPackageOverflows.fetch_add (1);
        return;
    }

    retiredPackages[(std::size_t) write].store (package, std::memory_order_relaxed);
    retiredPackageWrite.store (next, std::memory_order_release);
}

// Moves an offered engine into one of the two places. Callers must first make sure that no
// crossfade runs and that both rings have room, as takeOffered does.
void CabConvolverSlot::takePendingPackage() noexcept
{
    // The exchange takes the pointer and clears it in one step, so only one thread can end up
    // owning the package.
    auto* package = pending.exchange (nullptr);
    if (package == nullptr)
        return;

    // A package without an engine changes nothing in what plays; only its shell goes back.
    if (package->engine == nullptr)
    {
        retirePackage (package);
        return;
    }

    if (hasEngine.load (std::memory_order_relaxed))
    {
        // The standby place still holds the engine faded out by the previous crossfade, if there
        // was one. It is let go of only now, when its place is needed.
        retireEngine (engines[(std::size_t) standbyIndex].release());
        engines[(std::size_t) standbyIndex] = std::move (package->engine);
        incomingIdentity = package->identity;
        incomingIdentityValid = true;
        // Comes after the identity is copied and the engine moved out: once in the ring, the
        // package may be deleted by the other thread at any moment.
        retirePackage (package);
        crossfadeTotal = crossfadeSamples;
        crossfadePos = 0;
        crossfading = true;
    }
    else
    {
        // With nothing playing there is nothing to blend from, so the engine goes straight to the
        // playing place and starts with a fade-in. The fade's length stays 0 until
        // processWithChanges sets it.
        const auto playing = (std::size_t) (standbyIndex ^ 1);
        retireEngine (engines[playing].release());
        engines[playing] = std::move (package->engine);
        crossfadeTotal = crossfadePos = 0;
        crossfading = false;
        hasEngine.store (true, std::memory_order_relaxed);
        fadeInPending = true;
        fadeInRemaining = fadeInLength = 0;
        fadeInGain = 0.0f;
        activeIdentity = package->identity;
        retirePackage (package);
    }
}

void CabConvolverSlot::takeOffered() noexcept
{
    // Nearly every call finds nothing offered: a plain load spares the exchange and the rings.
    if (pending.load (std::memory_order_relaxed) == nullptr)
        return;

    // During a crossfade both places are in use, so a further offer stays in pending until the
    // blend is over. The same happens while a ring is full; the next call tries again.
    if (crossfadeTotal <= 0 && retireRingsHaveRoom())
        takePendingPackage();
}

void CabConvolverSlot::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& block = context.getOutputBlock();

    // The engines and the scratch buffer are made for one channel.
    if (block.getNumChannels() != 1)
    {
        takeOffered();
        block.clear();
        return;
    }

    auto* data = block.getChannelPointer (0);
    process (data, data, (int) block.getNumSamples());
}

void CabConvolverSlot::processWithChanges (const float* input, float* output, int numSamples) noexcept
{
    // Taken first, so that a new engine's fade begins within this very block.
    takeOffered();

    // ... and for at most the prepared length.
    if (! hasEngine.load (std::memory_order_relaxed) || numSamples > (int) spec.maximumBlockSize)
    {
        std::fill_n (output, std::max (0, numSamples), 0.0f);
        return;
    }

    if (fadeInPending)
    {
        fadeInPending = false;
        // Fifty milliseconds, at least one sample: 2400 samples at 48000 Hz.
        const auto length = juce::jmax (1, (int) (spec.sampleRate * (double) 0.05f));
        fadeInLength = fadeInRemaining = length;
        fadeInGain = 0.0f;
    }

    if (crossfadeTotal > 0)
    {
        processCrossfade (input, output, numSamples);
    }
    else
    {
        auto* engine = engines[(std::size_t) (standbyIndex ^ 1)].get();
        if (engine == nullptr)
        {
            std::fill_n (output, std::max (0, numSamples), 0.0f);
            return;
        }

        engine->process (input, output, (std::size_t) std::max (0, numSamples));
    }

    applyFadeIn (output, numSamples);
}

void CabConvolverSlot::processCrossfade (const float* input, float* output, int numSamples) noexcept
{
    if (scratch.getNumChannels() < 1 || scratch.getNumSamples() < numSamples)
    {
        std::fill_n (output, std::max (0, numSamples), 0.0f);
        return;
    }

    auto* incoming = engines[(std::size_t) standbyIndex].get();
    auto* outgoing = engines[(std::size_t) (standbyIndex ^ 1)].get();

    // Without both engines there is no blend: the block is silent, the crossfade is dropped and
    // standbyIndex stays, so the playing place does not change.
    if (incoming == nullptr || outgoing == nullptr)
    {
        std::fill_n (output, std::max (0, numSamples), 0.0f);
        crossfadeTotal = crossfadePos = 0;
        incomingIdentityValid = false;
        crossfading = false;
        return;
    }

    // The incoming engine reads the input first: the output may overwrite it.
    auto* in = scratch.getWritePointer (0);
    incoming->process (input, in, (std::size_t) numSamples);
    outgoing->process (input, output, (std::size_t) numSamples);

    auto* mix = output;
    for (int i = 0; i < numSamples; ++i)
    {
        const auto pos = crossfadePos + i;
        // Past the end of the crossfade only the incoming engine counts. With a total of 100 and
        // blocks of 64, the second block covers positions 64 to 127 and uses t = 1 from 100 on.
        const auto t = pos < crossfadeTotal ? crossfadeTable[(std::size_t) pos] : 1.0f;
        // The weights add up to 1: with t = 0.25, an outgoing 0.8 and an incoming 0.4 give 0.6 +
        // 0.1 = 0.7.
        const auto y = (1.0f - t) * mix[i] + t * in[i];
        // An infinite or NaN result becomes silence. This matters even at t = 1, where 0 times an
        // infinite outgoing sample is NaN.
        mix[i] = std::isfinite (y) ? y : 0.0f;
    }

    crossfadePos += numSamples;

    if (crossfadePos >= crossfadeTotal)
    {
        // Swaps the roles without moving an engine. The old one stays in what is now the standby
        // place until the next hand-over retires it.
        standbyIndex ^= 1;

        if (incomingIdentityValid)
        {
            activeIdentity = incomingIdentity;
            incomingIdentityValid = false;
        }

        crossfadeTotal = crossfadePos = 0;
        scratch.clear();
        crossfading = false;
    }
}

void CabConvolverSlot::applyFadeIn (float* samples, int numSamples) noexcept
{
    // Also runs across a crossfade, so a change during the first fade-in leaves no step behind.
    if (fadeInRemaining <= 0)
        return;

    // The fade runs on across blocks: 2400 samples in blocks of 512 take four full blocks and the
    // first 352 samples of the fifth, whose remaining samples pass unchanged.
    const auto n = juce::jmin (fadeInRemaining, numSamples);
    const auto step = 1.0f / (float) juce::jmax (1, fadeInLength);

    for (int i = 0; i < n; ++i)
    {
        const auto gain = juce::jlimit (0.0f, 1.0f, fadeInGain);
        samples[i] *= gain;
        // The gain is linear and grows after use, so the first sample is multiplied by 0 and, in a
        // fade of 2400, sample 1200 by about 0.5.
        fadeInGain = juce::jmin (1.0f, fadeInGain + step);
    }

    fadeInRemaining -= n;
    if (fadeInRemaining <= 0)
    {
        // A remaining count of 0 lets the inline process return to its short path.
        fadeInRemaining = fadeInLength = 0;
        fadeInGain = 0.0f;
    }
}
