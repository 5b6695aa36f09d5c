#pragma once

#include <mutex>

/** One tuner reading, as the engine publishes it and the overlay copies it. */
struct TunerReading
{
    bool hasNote = false;
    float frequency = 0.0f;   // Hz, unrounded; 0 without a note
    int midiNote = 0;         // 0..127, 69 = A4; 0 without a note
    float cents = 0.0f;       // smoothed, -80..+80; 0 without a note
    float confidence = 0.0f;  // 0..1
    float level = 0.0f;       // 0..1 input meter
    double timestamp = 0.0;   // seconds on the high-resolution millisecond counter
};

/** The latest tuner reading. The engine writes all fields at once under the mutex and
    readers copy all of them under the same mutex. */
struct TunerResult
{
    std::mutex mutex;
    bool hasNote = false;
    float frequency = 0.0f;
    int midiNote = 0;
    float cents = 0.0f;
    float confidence = 0.0f;
    float level = 0.0f;
    double timestamp = 0.0;

    void publish (const TunerReading& r)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        hasNote = r.hasNote;
        frequency = r.frequency;
        midiNote = r.midiNote;
        cents = r.cents;
        confidence = r.confidence;
        level = r.level;
        timestamp = r.timestamp;
    }

    TunerReading read()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return { hasNote, frequency, midiNote, cents, confidence, level, timestamp };
    }

    /** Back to no note and every field, the timestamp included, 0. */
    void clear() { publish (TunerReading {}); }
};
