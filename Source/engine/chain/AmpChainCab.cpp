// Cabinet mix of AmpChain: two cabinet paths with delay, level and polarity, their blend, and the
// final clamp of the amp section.
// Placeholder until the mix is written: the amp signal passes uncabineted, clamped.
#include "AmpChain.h"

#include <cmath>

void AmpChain::processCabDelay (float*, int, juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>&,
                                Smoother&) noexcept
{
}

void AmpChain::processCabinetMix (float* x, int numSamples, const EngineSettings&) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        if (! std::isfinite (x[i]) || std::abs (x[i]) > 32.0f)
            x[i] = 0.0f;
}
