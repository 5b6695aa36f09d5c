#pragma once

/** The static curves of the chain's waveshapers and of the amp section's per-sample code.
    Plain float arithmetic, no state; every curve maps 0 to 0. */
namespace vyxdsp::WaveshaperCurves
{
    /** v (27 + v^2) / (27 + 9 v^2 + 1e-6): a Pade approximation of tanh that keeps rising past it. */
    float pade (float v) noexcept;

    /** 0.955 (P((x + 0.085) k) - P(0.085 k)): the asymmetric saturator for drive k. */
    float padeSaturator (float x, float k) noexcept;

    /** tanh (k (x + b)) - tanh (k b). */
    float biasedTanh (float x, float bias, float k) noexcept;

    float tanhDrive2 (float x) noexcept;
    float tanhDrive15 (float x) noexcept;
    float padeSaturatorSoft (float x) noexcept;   // k = 0.976
    float padeSaturatorHard (float x) noexcept;   // k = 1.464
    float padeSaturatorMid (float x) noexcept;    // k = 1.22
    float tanhBiased (float x) noexcept;          // b = 0.05, k = 0.9

    /** padeSaturatorSoft and padeSaturatorHard over a block in place: per sample the same float
        operations, four samples at a time where SSE is there. */
    void padeSaturatorSoft (float* samples, int numSamples) noexcept;
    void padeSaturatorHard (float* samples, int numSamples) noexcept;
}

using vyxdsp::WaveshaperCurves::tanhDrive2;
using vyxdsp::WaveshaperCurves::tanhDrive15;
using vyxdsp::WaveshaperCurves::padeSaturatorSoft;
using vyxdsp::WaveshaperCurves::padeSaturatorHard;
using vyxdsp::WaveshaperCurves::padeSaturatorMid;
using vyxdsp::WaveshaperCurves::tanhBiased;
