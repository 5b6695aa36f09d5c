#include "TunerEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    double hiResNowSeconds() noexcept { return juce::Time::getMillisecondCounterHiRes() * 0.001; }

    double rmsOf (const float* x, int n) noexcept
    {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += (double) x[i] * x[i];
        return n > 0 ? std::sqrt (sum / n) : 0.0;
    }

    /** Samples since the note rose from silence or from the noise before it, to within a block:
        back from the newest of the length samples to the first block well under the level rms. */
    int samplesSinceOnset (const float* x, int length, int block, double rms) noexcept
    {
        const double quiet = rms * rms / 32.0;
        int age = 0;
        for (int end = length; end - block >= 0; end -= block)
        {
            const double blockRms = rmsOf (x + end - block, block);
            if (blockRms * blockRms < quiet)
                break;
            age += block;
        }
        return age;
    }
}

TunerEngine::TunerEngine (TunerSampleRing& ringToRead, TunerResult& resultToWrite)
    : juce::Thread ("TunerEngine"), ring (ringToRead), result (resultToWrite)
{
    // Always analysable, even if the owner never prepares.
    prepare (44100.0);
}

TunerEngine::~TunerEngine()
{
    stop();
}

float TunerEngine::clampReferencePitch (float hz) noexcept
{
    return std::isfinite (hz) ? std::clamp (hz, 390.0f, 470.0f) : 440.0f;
}

void TunerEngine::setReferencePitch (float hz) noexcept
{
    referencePitch.store (clampReferencePitch (hz));
}

void TunerEngine::start()
{
    if (! isThreadRunning())
        startThread (juce::Thread::Priority::normal);
}

void TunerEngine::stop()
{
    stopThread (-1);
}

void TunerEngine::prepare (double newSampleRate)
{
    jassert (! isThreadRunning());

    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;

    normalDims = TunerNormalDimensions::forSampleRate (sampleRate);
    highPass = TunerBiquad::highPass (sampleRate, 15.0, 0.70710678);
    lowPassA = TunerBiquad::lowPass (sampleRate, normalDims.cutoff, 0.5411961);
    lowPassB = TunerBiquad::lowPass (sampleRate, normalDims.cutoff, 1.30656296);
    history.assign ((size_t) (normalDims.historyLength + normalDims.hop), 0.0f);
    normalEstimator.prepare (normalDims);
    normalTracker.configure (false, normalDims.hop, normalDims.rate, normalDims.eFast, normalDims.eSlow);

    fastEstimator.prepare (sampleRate);
    fastTracker.configure (true, TunerFastEstimator::hopLength, sampleRate,
                           std::exp (-(float) TunerFastEstimator::hopLength / (float) sampleRate / 0.127f),
                           std::exp (-(float) TunerFastEstimator::hopLength / (float) sampleRate / 0.288f));
    fastFrame.fill (0.0f);
    fastFill = 0;

    resetDetectionState();
    ring.resetOverflowCounters();
}

void TunerEngine::resetNormalFrontEnd()
{
    highPass.clear();
    lowPassA.clear();
    lowPassB.clear();
    decimationPhase = 0;
    std::fill (history.begin(), history.end(), 0.0f);
    historyWrite = normalDims.historyLength;
}

void TunerEngine::resetDetectionState()
{
    jassert (! isThreadRunning());

    normalTracker.reset();
    fastTracker.reset();
    fastFullFrames = 0;
    resetNormalFrontEnd();
}

void TunerEngine::publish (const TunerReading& reading)
{
    result.publish (reading);
}

void TunerEngine::run()
{
    while (! threadShouldExit())
    {
        int hops = 0;
        if (! step (hops))
            wait (2);
    }
}

int TunerEngine::processPendingSamples()
{
    jassert (! isThreadRunning());

    int hops = 0;
    while (step (hops))
    {
    }
    return hops;
}

bool TunerEngine::step (int& hops)
{
    return fastMode.load() ? fastStep (hops) : normalStep (hops);
}

//==============================================================================
bool TunerEngine::normalStep (int& hops)
{
    const int n = ring.pop (chunk.data(), (int) chunk.size());
    if (n == 0)
        return false;

    const float referenceHz = referencePitch.load();
    const juce::ScopedNoDenormals noDenormals;

    const int decimation = normalDims.decimation;
    const int L = normalDims.historyLength;
    const int hop = normalDims.hop;
    float* h = history.data();

    for (int i = 0; i < n; ++i)
    {
        const double y = lowPassB.process (lowPassA.process (highPass.process (chunk[(size_t) i])));

        if (++decimationPhase < decimation)
            continue;

        decimationPhase = 0;
        h[historyWrite++] = (float) y;

        if (historyWrite == L + hop)
        {
            std::memmove (h, h + hop, sizeof (float) * (size_t) L);
            historyWrite = L;
            normalHop (referenceHz);
            ++hops;
        }
    }

    return true;
}

void TunerEngine::normalHop (float referenceHz)
{
    const int L = normalDims.historyLength;
    const double rms = rmsOf (history.data() + (L - normalDims.rmsLength), normalDims.rmsLength);
    float db = 0.0f;
    const float level = TunerNoteTracker::levelForRms (rms, db);
    const double now = hiResNowSeconds();

    TunerReading silent;
    if (normalTracker.silenceHop (db, now, silent))
    {
        publish (silent);
        return;
    }

    const int held = normalTracker.getHeldNote();
    const double expectedLag = held >= 0 ? normalDims.rate / (referenceHz * std::pow (2.0, (held - 69) / 12.0))
                                         : 0.0;
    const TunerPitchEstimate estimate = normalEstimator.estimate (history.data(), expectedLag);

    // The refinement compares its span with the signal one period older and the octave checks
    // look up to three periods back; until the note reaches that far, the silence or noise
    // before it takes part in the comparison. The onset is found to within a hop: one hop spare.
    bool fullWindow = true;
    if (estimate.frequency > 0.0f && held < 0)
    {
        const int age = samplesSinceOnset (history.data(), normalDims.historyLength, normalDims.hop, rms);
        const double lag = normalDims.rate / estimate.frequency;
        const double span = std::clamp (12.0 * lag, (double) normalDims.refinementLength, (double) normalDims.window);
        const double needed = span + std::min ((double) normalDims.maxLag, 3.0 * lag) + 4.0 + normalDims.hop;
        fullWindow = age >= needed && ! mayBeOvertone (lag, age);
    }

    publish (normalTracker.trackHop (estimate.frequency, estimate.confidence, level, referenceHz, now, fullWindow));
}

double TunerEngine::normalRepeatDifference (double lag, int count) const noexcept
{
    // Squared difference between the newest count samples and those lag older, relative to
    // their energy. The older side is interpolated to the exact lag: at a whole lag a high
    // note's period can be half a sample off, which alone made E6 with a strong 2nd harmonic
    // repeat worse at its period than at twice it, so it never showed.
    const float* newest = history.data() + normalDims.historyLength - count;
    const int whole = (int) std::floor (lag);
    const double frac = lag - whole;
    double diff = 0.0, energy = 0.0;
    for (int j = 0; j < count; ++j)
    {
        const double a = newest[j];
        const double b = (1.0 - frac) * newest[j - whole] + frac * newest[j - whole - 1];
        diff += (a - b) * (a - b);
        energy += a * a + b * b;
    }
    return energy > 0.0 ? diff / energy : 1.0;
}

bool TunerEngine::mayBeOvertone (double lag, int age) const noexcept
{
    // While the note is younger than the difference window, long lags still compare it with what
    // came before and the estimate favours an overtone. Over the part that is the note's own,
    // the signal must not repeat markedly better two or three periods back.
    const int period = (int) std::lround (lag);
    for (const int k : { 2, 3 })
    {
        const int longer = (int) std::lround (k * lag);
        if (longer > normalDims.maxLag)
            continue;

        const int count = std::min (age - longer - 2, normalDims.window);
        if (count < std::max (2 * period, 64))
            return true;

        if (normalRepeatDifference (k * lag, count) + 0.03 < normalRepeatDifference (lag, count))
            return true;
    }
    return false;
}

//==============================================================================
bool TunerEngine::fastStep (int& hops)
{
    constexpr int frameLength = TunerFastEstimator::frameLength;
    constexpr int hopLength = TunerFastEstimator::hopLength;

    if (fastFill < frameLength)
    {
        const int got = ring.pop (fastFrame.data() + fastFill, frameLength - fastFill);
        if (got == 0)
            return false;

        fastFill += got;
        if (fastFill < frameLength)
            return true;
    }

    fastHop (referencePitch.load());
    ++hops;

    std::memmove (fastFrame.data(), fastFrame.data() + hopLength, sizeof (float) * (frameLength - hopLength));
    fastFill = frameLength - hopLength;
    return true;
}

void TunerEngine::fastHop (float referenceHz)
{
    float db = 0.0f;
    const double rms = rmsOf (fastFrame.data(), (int) fastFrame.size());
    const float level = TunerNoteTracker::levelForRms (rms, db);
    const double now = hiResNowSeconds();

    TunerReading silent;
    if (fastTracker.silenceHop (db, now, silent))
    {
        publish (silent);
        return;
    }

    const TunerPitchEstimate estimate = fastEstimator.estimate (fastFrame.data());

    // A frame that still holds the silence or noise before the note, or the filters' response
    // to its onset, reads it off by several cents. The onset is found to within a hop, and the
    // filters settle over a few more.
    constexpr int frameLength = TunerFastEstimator::frameLength;
    constexpr int settledFrames = 5;
    const bool noteFillsFrame = samplesSinceOnset (fastFrame.data(), frameLength, TunerFastEstimator::hopLength, rms)
                             >= frameLength;
    fastFullFrames = noteFillsFrame ? std::min (fastFullFrames + 1, settledFrames) : 0;
    const bool fullFrame = fastTracker.getHeldNote() >= 0 || fastFullFrames >= settledFrames;
    publish (fastTracker.trackHop (estimate.frequency, estimate.confidence, level, referenceHz, now, fullFrame));
}

//==============================================================================
void switchTunerFastMode (bool on, std::atomic<bool>& fastModeFlag, std::atomic<bool>& tunerEnabled,
                          TunerEngine* engine, double tunerSampleRate, TunerResult& result)
{
    const bool wasOn = fastModeFlag.exchange (on);

    if (engine == nullptr || wasOn == on)
        return;

    // The feed stops first, so nothing of the old mode reaches the new one but the samples
    // of a block already under way.
    const bool wasEnabled = tunerEnabled.exchange (false);
    engine->stop();

    auto& ring = engine->getRing();
    ring.discardReady();
    ring.resetOverflowCounters();

    engine->prepare (tunerSampleRate);
    engine->setFastMode (on);
    engine->resetDetectionState();
    result.clear();

    if (wasEnabled)
    {
        engine->start();
        tunerEnabled.store (true, std::memory_order_release);
    }
}
