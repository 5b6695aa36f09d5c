#include "WaveshaperCurves.h"

#include "../DspHelpers.h"

#include <cmath>

namespace vyxdsp::WaveshaperCurves
{
    namespace
    {
        constexpr float saturatorScale = 0.955f;
        constexpr float saturatorBias = 0.085f;

        // P (0.085 k) for the named drives, as float arithmetic gives them.
        constexpr float softOffset = 0.08279121f;
        constexpr float hardOffset = 0.12387197f;
        constexpr float midOffset = 0.10337076f;

        float saturatorWithOffset (float x, float k, float offset) noexcept
        {
            return saturatorScale * (pade ((x + saturatorBias) * k) - offset);
        }
    }

    float pade (float v) noexcept
    {
        const auto v2 = v * v;
        return v * (27.0f + v2) / (27.0f + 9.0f * v2 + 1.0e-6f);
    }

    float padeSaturator (float x, float k) noexcept
    {
        return saturatorWithOffset (x, k, pade (saturatorBias * k));
    }

    float biasedTanh (float x, float bias, float k) noexcept
    {
        return fastTanh (k * (x + bias)) - fastTanh (k * bias);
    }

    float tanhDrive2 (float x) noexcept   { return fastTanh (2.0f * x); }
    float tanhDrive15 (float x) noexcept  { return fastTanh (1.5f * x); }

    float padeSaturatorSoft (float x) noexcept { return saturatorWithOffset (x, 0.976f, softOffset); }
    float padeSaturatorHard (float x) noexcept { return saturatorWithOffset (x, 1.464f, hardOffset); }
    float padeSaturatorMid (float x) noexcept  { return saturatorWithOffset (x, 1.22f, midOffset); }

    float tanhBiased (float x) noexcept { return biasedTanh (x, 0.05f, 0.9f); }
}
