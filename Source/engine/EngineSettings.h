#pragma once

/** Every per-block DSP setting, filled by the processor's settings snapshot from the parameters and
    read by both AmpChains and the rack. Values in brackets on the rack fields are the defaults
    used when a parameter cell is missing or not finite. */
struct EngineSettings
{
    // ---- rack ----------------------------------------------------------------------------------
    bool delayOn = false;
    bool reverbOn = false;
    bool chorusOn = false;
    float delayTime = 250.0f;      // ms, 20..2000
    float delayFeedback = 0.3f;    // 0.01..1.5
    float delayLevel = 0.0f;       // dB, -12..12
    float delayMix = 0.25f;
    float delayModDepth = 0.5f;
    bool delayModMode = false;     // true: "Vibrato"
    bool delayStereoMode = true;   // true: "Stereo"
    int delayDivision = 5;         // "1/4"
    bool delaySync = false;
    float reverbPredelay = 20.0f;  // ms, 0..200
    float reverbDecay = 0.5f;
    float reverbMix = 0.25f;
    float reverbHpf = 100.0f;      // Hz
    float reverbLpf = 6000.0f;     // Hz
    float reverbTail = 0.0f;
    float chorusRate = 0.15f;      // Hz, 0.1..5
    float chorusDepth = 0.25f;
    float chorusMix = 0.5f;
    bool chorusPrePost = true;     // true: "Post"
    float bpm = 120.0f;
    bool playStarted = false;
};
