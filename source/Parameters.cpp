#include "Parameters.h"

namespace VorloParams
{
namespace
{
std::unique_ptr<juce::RangedAudioParameter> makeFloat (const char* id, const char* name, float start,
                                                       float end, float interval, float skew,
                                                       float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID{id, 0}, name, juce::NormalisableRange<float> (start, end, interval, skew),
        defaultValue);
}

std::unique_ptr<juce::RangedAudioParameter> makeBool (const char* id, const char* name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID{id, 0}, name, defaultValue);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (
        makeFloat (wet, "Dry/Wet", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f),
        makeFloat (predelay, "Pre-Delay", 0.0f, 120.0f, 1.0f, 1.0f, 0.0f),
        makeFloat (stretch, "IR Stretch", 0.1f, 4.0f, 0.01f, 1.0f, 1.0f),
        makeFloat (shimmer, "Shimmer", 0.0f, 1.0f, 0.01f, 1.0f, 0.0f),
        makeBool (direction, "Direction", false), makeFloat (lf, "LF Damp", 20.0f, 800.0f, 1.0f, 1.0f, 20.0f),
        makeFloat (hf, "HF Damp", 1000.0f, 20000.0f, 100.0f, 1.0f, 20000.0f),
        makeFloat (delay, "Delay", 0.0f, 1.0f, 0.01f, 1.0f, 0.0f),
        makeFloat (gain, "Output", 0.0f, 4.0f, 0.01f, 1.0f, 1.0f), makeBool (normalize, "Normalize", true),
        makeBool (haas, "Haas", false), makeFloat (tail, "Tail Mix", 0.0f, 1.0f, 0.01f, 1.0f, 0.55f),
        makeFloat (decay, "Tail Decay", 0.5f, 30.0f, 0.1f, 0.35f, 8.0f),
        makeFloat (density, "Tail Density", 0.0f, 1.0f, 0.01f, 1.0f, 0.7f),
        makeFloat (press, "Wet Press", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f),
        makeFloat (drive, "Wet Drive", 0.0f, 1.0f, 0.01f, 1.0f, 0.25f), makeBool (freeze, "Freeze", false));
    return layout;
}
} // namespace VorloParams
