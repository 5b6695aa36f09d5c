#include "SanitisedParameters.h"

#include <cmath>

namespace vyxparams
{
namespace
{
    // The framework keeps each class's value and its setValue private, and the base's setValue
    // cannot be called past a virtual override. The overrides below therefore store into the
    // value member themselves, exactly as the framework's setValue does, with the input made
    // safe first. Explicit instantiation is the standard's way to name a private member.
    template <typename Tag, typename Tag::Type member>
    struct MemberAccess
    {
        friend typename Tag::Type memberOf (Tag) { return member; }
    };

    struct FloatValue  { using Type = std::atomic<float> juce::AudioParameterFloat::*;  friend Type memberOf (FloatValue); };
    struct BoolValue   { using Type = std::atomic<float> juce::AudioParameterBool::*;   friend Type memberOf (BoolValue); };
    struct ChoiceValue { using Type = std::atomic<float> juce::AudioParameterChoice::*; friend Type memberOf (ChoiceValue); };
    struct IntValue    { using Type = std::atomic<float> juce::AudioParameterInt::*;    friend Type memberOf (IntValue); };
    struct FloatTextReader
    {
        using Type = std::function<float (const juce::String&)> juce::AudioParameterFloat::*;
        friend Type memberOf (FloatTextReader);
    };

    template struct MemberAccess<FloatValue, &juce::AudioParameterFloat::value>;
    template struct MemberAccess<BoolValue, &juce::AudioParameterBool::value>;
    template struct MemberAccess<ChoiceValue, &juce::AudioParameterChoice::value>;
    template struct MemberAccess<IntValue, &juce::AudioParameterInt::value>;
    template struct MemberAccess<FloatTextReader, &juce::AudioParameterFloat::valueFromStringFunction>;

    // Through the public interface: the classes keep their getValue private.
    float currentValue (const juce::AudioProcessorParameter& parameter)
    {
        return parameter.getValue();
    }

    float safeNormalised (float newValue, float current)
    {
        return std::isfinite (newValue) ? juce::jlimit (0.0f, 1.0f, newValue) : current;
    }

}

void SanitisedFloat::setValue (float newValue)
{
    this->*memberOf (FloatValue{}) = convertFrom0to1 (safeNormalised (newValue, currentValue (*this)));
    valueChanged (get());
}

float SanitisedFloat::getValueForText (const juce::String& text) const
{
    const auto& fromText = this->*memberOf (FloatTextReader{});
    const auto plain = fromText (text);

    if (std::isnan (plain))
        return currentValue (*this);

    // A typed value past either end means that end; the range converts only values inside it.
    return safeNormalised (convertTo0to1 (range.getRange().clipValue (plain)), currentValue (*this));
}

void SanitisedBool::setValue (float newValue)
{
    this->*memberOf (BoolValue{}) = safeNormalised (newValue, currentValue (*this));
    valueChanged (get());
}

void SanitisedChoice::setValue (float newValue)
{
    this->*memberOf (ChoiceValue{}) = convertFrom0to1 (safeNormalised (newValue, currentValue (*this)));
    valueChanged (getIndex());
}

void SanitisedInt::setValue (float newValue)
{
    this->*memberOf (IntValue{}) = convertFrom0to1 (safeNormalised (newValue, currentValue (*this)));
    valueChanged (get());
}
}
