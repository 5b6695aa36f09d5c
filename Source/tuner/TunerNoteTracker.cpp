/*
 * Decides which note the tuner holds and how far off it the needle stands, one hop at a time. A
 * hop that is too weak or too uncertain goes to unpitchedHop; any other is mapped to a note,
 * counted until that note is confirmed, smoothed in cents and published. Note changes come either
 * from a confirmed count or from retargetIfDrifted, and both reseed the medians and the smoother
 * so that cents of two notes do not mix. Times are kept as sample counts that move by one hop per
 * call, so configure has to set the hop and the rate first. A note number of -1 stands for none.
 */
#include "TunerNoteTracker.h"
#include "TunerEstimatorMaths.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float gateDb = -69.0f;
    constexpr double silenceQuietSeconds = 0.25;
    constexpr double silenceReleaseSeconds = 0.4;
    constexpr double noPitchReleaseSeconds = 0.2;

    // At least three of the last four hops were confident.
    inline bool confirmed (int bits) noexcept
    {
        // Bit 0 is the newest hop, so 14 (binary 1110) passes even though the newest hop itself
        // was not confident.
        return bits == 7 || bits == 11 || bits == 13 || bits == 14 || bits == 15;
    }

    inline float median3Of (float a, float b, float c) noexcept
    {
        // For 3, 9 and 5 the inner terms are 3 and min (9, 5) = 5, and the larger of them, 5, is
        // the median.
        return std::max (std::min (a, b), std::min (std::max (a, b), c));
    }

    TunerReading noNote (float confidence, float level, double now) noexcept
    {
        TunerReading r;
        r.confidence = confidence;
        r.level = level;
        r.timestamp = now;
        return r;
    }
}

void TunerNoteTracker::configure (bool fastModeTracker, int hopSamples, double sampleRate,
                                  float fastCoefficient, float slowCoefficient)
{
    fast = fastModeTracker;
    hop = hopSamples;
    rate = sampleRate;
    eFast = fastCoefficient;
    eSlow = slowCoefficient;
    holdLength = vyxdsp::tunermaths::nearestInt (0.03 * sampleRate);
    // Counts gathered at another hop or rate would be wrong durations now, so tracking starts
    // over.
    reset();
}

void TunerNoteTracker::reset() noexcept
{
    silentSamples = 0;
    noPitchSamples = 0;
    held = candidate = switchCandidate = -1;
    candidateBits = switchBits = candidateAge = switchAge = 0;
    lockout = retargetCooldown = driftTime = sameNoteTime = 0;
    medianIndex = medianCount = 0;
    clearSecondMedian();
    smootherReady = false;
    smootherOut = 0.0f;
    smoothedCents = 0.0f;
    lastPublished = {};
    holdRemaining = 0;
    recentCount = recentIndex = 0;
}

float TunerNoteTracker::levelForRms (double rms, float& dbOut) noexcept
{
    // The floor of 1e-7 keeps log10 away from zero; digital silence reads -140 dB.
    dbOut = (float) (20.0 * std::log10 (std::max (rms, 1.0e-7)));

    if (dbOut < gateDb)
        return 0.0f;

    // The gate maps to 0 and full scale to 1, with everything louder held at 1: -34.5 dB gives
    // 34.5 / 69 = 0.5.
    return (std::min (dbOut, 0.0f) - gateDb) / -gateDb;
}

float TunerNoteTracker::centsBetween (float frequency, int midiNote, float referencePitch) noexcept
{
    // Note 69 is the reference pitch itself. The frequency must be above zero for the logarithm,
    // which trackHop checks before it gets here.
    const double target = referencePitch * std::pow (2.0, (midiNote - 69) / 12.0);
    return (float) (1200.0 * std::log2 (frequency / target));
}

TunerNoteTracker::Timing TunerNoteTracker::timingFor (float f) const noexcept
{
    if (fast && f >= 180.0f && f < 235.0f)
        return { 0.0328, 0.0714, 0.063, 0.1408 };
    if (fast && f >= 235.0f)
        return { 0.04, 0.085, 0.09, 0.16 };
    // The order is accept, switch, same-note and drift time, in seconds. With hops of 256 at 44100
    // Hz, 0.04 s is reached on the 7th hop and the 0.0328 s above on the 6th.
    return { 0.04, 0.085, 0.07, 0.16 };
}

void TunerNoteTracker::clearSwitchCandidate() noexcept
{
    switchCandidate = -1;
    switchBits = 0;
    switchAge = 0;
}

bool TunerNoteTracker::silenceHop (float db, double now, TunerReading& out) noexcept
{
    // One hop at or above the gate restarts the count, so only unbroken silence adds up.
    silentSamples = db < gateDb ? silentSamples + hop : 0;
    const double silentSeconds = silentSamples / rate;

    if (silentSeconds < silenceQuietSeconds)
        return false;

    // From 0.25 s the display is blank but the held note survives until 0.4 s. A note that returns
    // in between resumes under the easier holding thresholds.
    clearSwitchCandidate();
    driftTime = retargetCooldown = sameNoteTime = 0;

    if (silentSeconds >= silenceReleaseSeconds)
    {
        held = candidate = -1;
        candidateBits = candidateAge = 0;
        lockout = 0;
        medianCount = 0;
        noPitchSamples = 0;
    }

    out = noNote (0.0f, 0.0f, now);
    return true;
}

void TunerNoteTracker::takeNote (int note, float f, float referencePitch) noexcept
{
    held = note;
    candidate = -1;
    candidateBits = candidateAge = 0;
    clearSwitchCandidate();
    // For the next 60 ms neither a switch nor a retarget can leave the new note.
    lockout = vyxdsp::tunermaths::nearestInt (0.06 * rate);
    driftTime = retargetCooldown = sameNoteTime = 0;
    // With the smoother marked as not ready, smooth starts at the new note's own cents instead of
    // gliding over from the old note's.
    smootherReady = false;
    smootherOut = 0.0f;
    medianCount = 0;
    medianIndex = 0;
    smoothedCents = centsBetween (f, note, referencePitch);
}

TunerReading TunerNoteTracker::trackHop (float f, float q, float level, float A, double now, bool fullWindow) noexcept
{
    const bool holding = held >= 0;
    // Hysteresis: a confidence of 0.55 keeps a held note alive but cannot start one.
    const float threshold = holding ? 0.52f : 0.58f;
    const float levelThreshold = holding ? 0.05f : 0.09f;

    if (! (f > 0.0f && q > threshold && level >= levelThreshold))
        return unpitchedHop (q, level, now);

    const Timing timing = timingFor (f);
    const int n = noteShownFor (f, A);
    noPitchSamples = 0;

    recentHz[recentIndex] = f;
    recentIndex = (recentIndex + 1) % 3;
    recentCount = std::min (recentCount + 1, 3);

    // A note starts from the median of the last three hops: one stray hop would otherwise set the
    // needle off by several cents, and the smoother takes long to walk it back.
    const auto startHz = [&] (int note) {
        // unpitchedHop empties this ring, so shortly after a gap there is no median yet and the
        // current hop has to do.
        if (recentCount < 3)
            return f;
        const float m = median3Of (recentHz[0], recentHz[1], recentHz[2]);
        return std::abs (centsBetween (m, note, A)) < 50.0f ? m : f;
    };

    bool justChanged = false;

    if (! holding)
    {
        // A hop between 0.58 and 0.63 still ages the candidate but adds a zero bit. Counting goes
        // on while fullWindow is false, so the note can be taken on the first hop whose window is
        // full.
        countHop (n, q > 0.63f, candidate, candidateBits, candidateAge);

        if (! (confirmed (candidateBits) && candidateAge / rate >= timing.acceptAge && fullWindow))
            return noNote (q, level, now);

        takeNote (n, startHz (n), A);
        justChanged = true;
    }

    const int lockoutBefore = lockout - hop;
    lockout = std::max (0, lockoutBefore);
    retargetCooldown = std::max (0, retargetCooldown - hop);

    // Any hop back on the held note wipes the switch count, so a switch needs an unbroken run on
    // the new note.
    if (n == held)
    {
        clearSwitchCandidate();
        sameNoteTime += hop;
    }
    else
    {
        sameNoteTime = 0;
        countHop (n, q > threshold + 0.075f, switchCandidate, switchBits, switchAge);

        if (confirmed (switchBits) && switchAge / rate >= timing.switchAge && lockoutBefore <= 0)
        {
            takeNote (n, startHz (n), A);
            justChanged = true;
        }
    }

    // takeNote has already set smoothedCents from the starting pitch, which may be the median;
    // using f here would bring the stray hop back.
    float c = justChanged ? smoothedCents : centsBetween (f, held, A);

    // Far off the held note (a glitch or a bend past the neighbour): keep the last reading.
    // Let into the smoother, such a hop would pin the needle for hops that read in tune.
    if (! justChanged && std::abs (c) > 150.0f)
    {
        // The switch count above has already seen this hop, so a real move this large still builds
        // up its switch while the display stands still.
        driftTime = 0;
        TunerReading r = lastPublished;
        r.confidence = q;
        r.level = level;
        r.timestamp = now;
        return r;
    }

    const float y = smooth (c, f, q, threshold, justChanged);

    // Drift time starts at 49.5 cents, below the 54 needed to retarget, so time spent approaching
    // the limit counts too.
    if (std::abs (y) >= 49.5f && q > threshold + 0.05f)
        driftTime += hop;
    else
        driftTime = 0;

    // This may change both held and smoothedCents, so the reading below takes them from the
    // members and not from y.
    retargetIfDrifted (y, f, A, timing);

    TunerReading r;
    r.hasNote = true;
    r.frequency = f;
    r.midiNote = held;
    r.cents = std::clamp (smoothedCents, -80.0f, 80.0f);
    r.confidence = q;
    r.level = level;
    r.timestamp = now;
    lastPublished = r;
    holdRemaining = holdLength;
    return r;
}

int TunerNoteTracker::noteShownFor (float f, float A) const noexcept
{
    // Nearest note, with exact half-way pitches sorted onto one side.
    int n = (int) std::floor (12.0 * std::log2 (f / A) + 69.0 + 0.5);
    n = std::clamp (n, 0, 127);
    float c0 = centsBetween (f, n, A);
    if (c0 <= -50.0f)
    {
        // Exactly -50 cents becomes +50 against the note below, and the next test raises n again:
        // half-way pitches end on the upper note.
        n -= 1;
        c0 += 100.0f;
    }
    if (c0 >= 50.0f)
        n += 1;
    n = std::clamp (n, 0, 127);

    // A neighbour of the held note is shown only beyond 56 cents.
    if (held >= 0 && std::abs (n - held) == 1)
    {
        // Holding 69, a pitch 53 cents sharp is nearest to 70 but stays 69; at 57 cents it becomes
        // 70.
        const float c = centsBetween (f, held, A);
        if ((n > held && c < 56.0f) || (n < held && c > -56.0f))
            n = held;
    }

    return n;
}

void TunerNoteTracker::countHop (int note, bool confident, int& tracked, int& bits, int& age) noexcept
{
    if (note == tracked)
    {
        // Shifts the history up by one hop and drops the fifth: 11 (1011) becomes 6 (0110), then 7
        // if this hop is confident.
        bits = (bits * 2) & 14;
    }
    else
    {
        tracked = note;
        bits = 0;
        age = 0;
    }

    bits |= confident ? 1 : 0;
    age += hop;
}

// noteShownFor clings to the held note up to 56 cents, so a pitch resting at 55 would never start
// a switch. This path moves it.
void TunerNoteTracker::retargetIfDrifted (float y, float f, float A, const Timing& timing) noexcept
{
    // A note sitting half-way or further towards a neighbour for long enough moves there.
    if (! (held >= 0 && lockout == 0 && retargetCooldown == 0 && candidate < 0 && switchCandidate < 0
           && sameNoteTime / rate >= timing.retargetSameNote && std::abs (y) >= 54.0f
           && driftTime / rate >= timing.retargetDrift))
        return;

    // At either end of the range the target equals the held note, and only the drift time
    // restarts.
    const int target = std::clamp (y > 0.0f ? held + 1 : held - 1, 0, 127);

    if (target != held)
    {
        held = target;
        clearSwitchCandidate();
        lockout = vyxdsp::tunermaths::nearestInt (0.075 * rate);
        sameNoteTime = 0;
        retargetCooldown = vyxdsp::tunermaths::nearestInt (0.14 * rate);
        const float v = centsBetween (f, target, A);
        // The same pitch now reads against the new note, so +55 turns into -45. Old entries were
        // measured from the old note and must go.
        median[0] = v;
        medianIndex = 1;
        medianCount = 1;
        smootherReady = true;
        smootherOut = v;
        smoothedCents = v;
        if (fast)
            clearSecondMedian();
    }

    driftTime = 0;
}

float TunerNoteTracker::smooth (float c, float f, float q, float threshold, bool justChanged) noexcept
{
    // Keep the cents continuous with the smoother across whole-semitone jumps.
    if ((medianCount > 0 || smootherReady) && (std::abs (c - smoothedCents) > 75.0f || justChanged))
    {
        // With the needle at 0, a reading of 98 is folded to -2, the option closest to the needle.
        const float options[] = { c, c - 200.0f, c - 100.0f, c + 100.0f, c + 200.0f };
        float best = c;
        for (float o : options)
            if (std::abs (o - smoothedCents) < std::abs (best - smoothedCents))
                best = o;
        c = best;
    }

    if (justChanged)
    {
        // Two equal entries mean that the first hop afterwards cannot move the median on its own.
        median[0] = c;
        median[1] = c;
        medianIndex = 2;
        medianCount = 2;
        smootherReady = false;
        smootherOut = 0.0f;
        smoothedCents = c;
    }
    else
    {
        median[medianIndex] = c;
        medianIndex = (medianIndex + 1) % 5;
        medianCount = std::min (medianCount + 1, 5);
    }

    // Median of the newest three values at most; of two, the larger.
    const auto newest = [this] (int i) { return median[(medianIndex - 1 - i + 10) % 5]; };
    // With medianIndex at 0 the newest values sit at 4, 3 and 2; the +10 keeps the remainder from
    // going negative.
    const int k = std::min (medianCount, 3);
    float m = k == 1 ? newest (0)
            : k == 2 ? std::max (newest (0), newest (1))
                     : median3Of (newest (0), newest (1), newest (2));

    if (fast)
    {
        if (f >= 235.0f && f <= 370.0f)
        {
            median3[median3Index] = m;
            median3Index = (median3Index + 1) % 3;
            median3Count = std::min (median3Count + 1, 3);
            if (median3Count == 3)
                m = median3Of (median3[0], median3[1], median3[2]);
        }
        else
        {
            // Outside the band the second median empties, so old values cannot leak in when the
            // pitch returns.
            clearSecondMedian();
        }
    }

    const float u = std::min (1.0f, std::abs (m - smoothedCents) / 12.0f);
    const float v = std::clamp ((q - threshold) / (1.0f - threshold), 0.0f, 1.0f);
    // B3 to E4 jitter most in fast mode: their needle is slew-limited. The limit applies to
    // the needle's step, not to the smoother's input, which would make the needle crawl
    // behind a bend at a small fraction of the limit.
    const bool slewLimited = fast && held >= 59 && held <= 64 && smootherReady;
    const float w = fast && held >= 59 && held <= 64 ? std::clamp (0.85f * u + 0.15f * v, 0.0f, 1.0f)
                                                     : std::clamp (0.65f * u + 0.35f * v, 0.0f, 1.0f);

    // A distance of 6 cents gives u = 0.5, and q = 0.76 over a threshold of 0.52 gives v = 0.5, so
    // a = 0.45. Since a stops at 0.9, eSlow keeps at least a tenth of the weight.
    const float a = 0.9f * w;
    const float coefficient = a * eFast + (1.0f - a) * eSlow;
    // On the first hop previous equals m, so y comes out as m whatever the coefficient.
    const float previous = smootherReady ? smootherOut : m;
    smootherReady = true;

    float y = m * (1.0f - coefficient) + previous * coefficient;
    if (slewLimited)
        y = previous + std::clamp (y - previous, -3.5f, 3.5f);
    smootherOut = y;
    smoothedCents = y;
    return y;
}

TunerReading TunerNoteTracker::unpitchedHop (float q, float level, double now) noexcept
{
    TunerReading r;

    if (held < 0)
    {
        r = noNote (q, level, now);
    }
    else if (holdRemaining > 0)
    {
        holdRemaining = std::max (0, holdRemaining - hop);
        // The fade scales the stored confidence, which stays unchanged, so it falls in a straight
        // line to zero.
        const float ratio = holdLength > 0 ? (float) holdRemaining / (float) holdLength : 0.0f;
        r = lastPublished;
        r.confidence = std::clamp (ratio * lastPublished.confidence, 0.0f, 1.0f);
        r.level = level;
        r.timestamp = now;
    }
    else
    {
        r = noNote (q, level, now);
    }

    noPitchSamples += hop;
    recentCount = recentIndex = 0;
    driftTime = retargetCooldown = sameNoteTime = 0;
    clearSwitchCandidate();
    if (fast)
        clearSecondMedian();

    // Until this point the held note outlives the hold, so a short gap does not need a fresh
    // confirmation.
    if (noPitchSamples / rate >= noPitchReleaseSeconds)
    {
        held = -1;
        medianCount = 0;
        medianIndex = 0;
        holdRemaining = 0;
        lastPublished = {};
        candidate = -1;
        candidateBits = candidateAge = 0;
        lockout = 0;
        r = noNote (0.0f, level, now);
    }

    return r;
}
