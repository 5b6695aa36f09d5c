#pragma once

#include "TunerNoteTracker.h"
#include "TunerPitchEstimators.h"
#include "TunerResult.h"
#include "TunerSampleRing.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <vector>

/** The tuner's analysis thread. It drains the sample ring, estimates the pitch once per
    analysis hop in the current mode, runs the note tracker and publishes every hop's reading
    into the result record. It owns neither the ring nor the result.

    Reconfiguration (prepare, resetDetectionState, setFastMode) happens only while the thread
    is stopped; the reference pitch may change while it runs. */
class TunerEngine : public juce::Thread
{
public:
    /** Not started; prepared for 44.1 kHz until prepare is called. */
    TunerEngine (TunerSampleRing& ring, TunerResult& result);
    ~TunerEngine() override;

    /** Sizes both modes for the device rate, allocates every buffer, designs the filters,
        resets the detection state and zeroes the ring's overflow counters. */
    void prepare (double sampleRate);

    /** Back to no note in both modes, and silence in the normal-mode front end. */
    void resetDetectionState();

    static float clampReferencePitch (float hz) noexcept;
    /** Frequency of A4; clamped to 390..470 Hz. Safe while the thread runs. */
    void setReferencePitch (float hz) noexcept;
    float getReferencePitch() const noexcept { return referencePitch.load(); }

    void setFastMode (bool shouldBeFast) noexcept { fastMode.store (shouldBeFast); }
    bool isFastMode() const noexcept { return fastMode.load(); }

    TunerSampleRing& getRing() noexcept { return ring; }

    /** Starts the thread at normal priority unless it already runs. */
    void start();

    /** Asks the thread to exit, wakes it and waits for it in 2 ms polls, without a time-out. */
    void stop();

    /** Runs analysis steps on the calling thread until a step finds the ring empty, and
        returns the number of analysis hops (publications) it made. For tests and
        measurements; only while the thread is stopped. */
    int processPendingSamples();

    void run() override;

private:
    /** One step of the current mode; false when the ring was empty. */
    bool step (int& hops);
    bool normalStep (int& hops);
    bool fastStep (int& hops);
    void normalHop (float referenceHz);
    void fastHop (float referenceHz);
    void publish (const TunerReading&);
    void resetNormalFrontEnd();
    double normalRepeatDifference (double lag, int count) const noexcept;
    /** The estimated lag may be an overtone of a note too young for the estimator to see whole. */
    bool mayBeOvertone (double lag, int age) const noexcept;

    TunerSampleRing& ring;
    TunerResult& result;

    std::atomic<float> referencePitch { 440.0f };
    std::atomic<bool> fastMode { false };
    double sampleRate = 44100.0;

    // normal mode
    TunerNormalDimensions normalDims;
    TunerBiquad highPass, lowPassA, lowPassB;
    int decimationPhase = 0;
    std::vector<float> history;
    int historyWrite = 0;
    TunerNormalEstimator normalEstimator;
    TunerNoteTracker normalTracker;

    // fast mode
    std::array<float, TunerFastEstimator::frameLength> fastFrame {};
    int fastFill = 0;
    TunerFastEstimator fastEstimator;
    TunerNoteTracker fastTracker;
    int fastFullFrames = 0;  // hops in a row whose frame the note filled, counted up to the settling

    std::array<float, 512> chunk {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TunerEngine)
};

/** The fast-mode switch, for the owner of the tuner members, called under its tuner lock.
    Stores the flag; when an engine exists and the mode changes, it stops the thread (and the
    ring feed), drains the engine's ring, rebuilds the engine for the new mode at tunerSampleRate,
    clears the result, and restarts the thread when the tuner was enabled. */
void switchTunerFastMode (bool on, std::atomic<bool>& fastModeFlag, std::atomic<bool>& tunerEnabled,
                          TunerEngine* engine, double tunerSampleRate, TunerResult& result);
