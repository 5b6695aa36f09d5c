#pragma once

#include "TunerResult.h"

/** Turns one pitch estimate per analysis hop into the reading the tuner shows: the level
    gate and silence rules, note acceptance and switching with hysteresis, retargeting to a
    neighbouring note, the short hold after the pitch vanishes, and the median and the
    adaptive smoother of the cents. The engine keeps one tracker per analysis mode. */
class TunerNoteTracker
{
public:
    /** hopSamples and rate are the hop length and the sample rate the hop is counted in. */
    void configure (bool fastModeTracker, int hopSamples, double rate, float eFast, float eSlow);

    /** Back to idle: no note, no candidate, empty medians, uninitialised smoother. */
    void reset() noexcept;

    /** The level meter and gate of one hop. */
    static float levelForRms (double rms, float& dbOut) noexcept;

    /** Counts a hop of silence (or resets the count). Returns true, with the all-zero
        reading to publish, when the input has been silent long enough to stop analysing. */
    bool silenceHop (float db, double now, TunerReading& out) noexcept;

    /** Runs one non-silent hop with the estimator's frequency (0 = none) and confidence.
        fullWindow: the estimate saw only this note's signal over everything it compares; no
        note is taken up from an estimate that did not, as a window still filling at the attack
        favours an overtone and reads flat. */
    TunerReading trackHop (float frequency, float confidence, float level,
                           float referencePitch, double now, bool fullWindow = true) noexcept;

    /** The note shown (or still held during the hold), -1 when none. */
    int getHeldNote() const noexcept { return held; }

    static float centsBetween (float frequency, int midiNote, float referencePitch) noexcept;

private:
    struct Timing
    {
        double acceptAge, switchAge, retargetSameNote, retargetDrift;
    };

    Timing timingFor (float frequency) const noexcept;
    /** The nearest note, or the held one while the pitch stays within 56 cents of it. */
    int noteShownFor (float frequency, float referencePitch) const noexcept;
    /** Counts a hop of a note waiting to be taken up (or switched to): its last four hops'
        confidence bits and its age, both restarted when another note comes. */
    void countHop (int note, bool confident, int& tracked, int& bits, int& age) noexcept;
    /** Moves the held note to the neighbour the cents y have drifted to, once they stayed there long enough. */
    void retargetIfDrifted (float cents, float frequency, float referencePitch, const Timing&) noexcept;
    void takeNote (int note, float frequency, float referencePitch) noexcept;
    TunerReading unpitchedHop (float confidence, float level, double now) noexcept;
    float smooth (float c, float frequency, float confidence, float threshold, bool justChanged) noexcept;
    void clearSwitchCandidate() noexcept;
    void clearSecondMedian() noexcept { median3Count = 0; median3Index = 0; }

    // configuration
    bool fast = false;
    int hop = 256;
    double rate = 44100.0;
    float eFast = 0.0f, eSlow = 0.0f;
    int holdLength = 0;

    // level and silence
    int silentSamples = 0;
    int noPitchSamples = 0;

    // note state
    int held = -1, candidate = -1, switchCandidate = -1;
    int candidateBits = 0, switchBits = 0, candidateAge = 0, switchAge = 0;
    int lockout = 0, retargetCooldown = 0, driftTime = 0, sameNoteTime = 0;

    // medians and smoother
    float median[5] {};
    int medianIndex = 0, medianCount = 0;
    float median3[3] {};
    int median3Index = 0, median3Count = 0;
    bool smootherReady = false;
    float smootherOut = 0.0f;
    float smoothedCents = 0.0f;

    float recentHz[3] {};  // the last pitched hops' frequencies
    int recentIndex = 0, recentCount = 0;

    TunerReading lastPublished;
    int holdRemaining = 0;
};
