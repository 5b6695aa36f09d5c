/*
 * Turns a rack parameter's current value into the text for its bubble. makeRackValueText binds an
 * ID and a format into a function, and each call of it reads the parameter afresh through
 * formatValue, which scales the number and leaves rounding and unit to whole or fixed. The
 * function keeps the state by reference, so the state must outlive it.
 */
#include "RackValueTexts.h"

#include "params/ParameterIds.h"

#include <cmath>

namespace
{
    juce::String whole (double value, const char* unit)
    {
        return juce::String ((juce::int64) std::nearbyint (value)) + unit;
    }

    juce::String fixed (double value, int decimals, const char* unit)
    {
        return juce::String (value, decimals) + unit;
    }

    juce::String formatValue (juce::AudioProcessorValueTreeState& state, const juce::String& id, RackValueFormat format)
    {
        if (format == RackValueFormat::delayTime)
        {
            // While synced, the passed ID is ignored and the division names itself; otherwise
            // control falls through to the switch.
            const auto* sync = state.getRawParameterValue (vyxparams::id::delayRackSync);
            if (sync != nullptr && sync->load() > 0.5f)
            {
                auto* division = state.getParameter (vyxparams::id::delayRackDivision);
                return division != nullptr ? division->getCurrentValueAsText() : juce::String();
            }
        }

        const auto* raw = state.getRawParameterValue (id);
        if (raw == nullptr)
            return {};

        const double v = raw->load();
        switch (format)
        {
            case RackValueFormat::percentOfValue:   return whole (v * 100.0, "%");
            case RackValueFormat::decibels:         return fixed (v, 1, "dB");
            case RackValueFormat::delayTime:
            case RackValueFormat::milliseconds:     return whole (v, "ms");
            case RackValueFormat::hertz:            return whole (v, "hz");
            case RackValueFormat::hertzTwoDecimals: return fixed (v, 2, "hz");
            case RackValueFormat::decaySeconds:
                // Position 0 gives 0.1 s and 1 gives 10 s; 0.5 becomes about 0.801 after the inner
                // power, hence 4.00 s.
                return fixed (0.1 * std::pow (100.0, std::pow (juce::jlimit (0.0, 1.0, v), 0.32007185)), 2, "s");
            case RackValueFormat::percentOfTravel:
            {
                auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (state.getParameter (id));
                if (parameter == nullptr)
                    return {};
                // The range's skew counts here, so the text follows the knob's travel and not the
                // share of the value.
                return whole (100.0 * juce::jlimit (0.0f, 1.0f, parameter->getNormalisableRange().convertTo0to1 ((float) v)), "%");
            }
        }

        return {};
    }
}

std::function<juce::String()> makeRackValueText (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID,
                                                 RackValueFormat format)
{
    return [&state, parameterID, format] { return formatValue (state, parameterID, format); };
}
