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

namespace
{
template <typename Parameter>
ParameterRef<Parameter> find (juce::AudioProcessorValueTreeState& state, const char* id)
{
    auto* parameter = dynamic_cast<Parameter*> (state.getParameter (id));
    auto* value = state.getRawParameterValue (id);
    jassert (parameter != nullptr && value != nullptr);
    return {*parameter, *value};
}

// A host may leave a switch anywhere between 0 and 1; above the middle is on.
bool isOn (const VorloParameters::Switch& parameter) noexcept
{
    return parameter.get() > 0.5f;
}
} // namespace

VorloParameters::VorloParameters (juce::AudioProcessorValueTreeState& state)
    : wet (find<juce::AudioParameterFloat> (state, VorloParams::wet)),
      predelay (find<juce::AudioParameterFloat> (state, VorloParams::predelay)),
      stretch (find<juce::AudioParameterFloat> (state, VorloParams::stretch)),
      shimmer (find<juce::AudioParameterFloat> (state, VorloParams::shimmer)),
      direction (find<juce::AudioParameterBool> (state, VorloParams::direction)),
      lf (find<juce::AudioParameterFloat> (state, VorloParams::lf)),
      hf (find<juce::AudioParameterFloat> (state, VorloParams::hf)),
      delay (find<juce::AudioParameterFloat> (state, VorloParams::delay)),
      gain (find<juce::AudioParameterFloat> (state, VorloParams::gain)),
      normalize (find<juce::AudioParameterBool> (state, VorloParams::normalize)),
      haas (find<juce::AudioParameterBool> (state, VorloParams::haas)),
      tail (find<juce::AudioParameterFloat> (state, VorloParams::tail)),
      decay (find<juce::AudioParameterFloat> (state, VorloParams::decay)),
      density (find<juce::AudioParameterFloat> (state, VorloParams::density)),
      press (find<juce::AudioParameterFloat> (state, VorloParams::press)),
      drive (find<juce::AudioParameterFloat> (state, VorloParams::drive)),
      freeze (find<juce::AudioParameterBool> (state, VorloParams::freeze))
{
}

ParameterSnapshot VorloParameters::snapshot() const noexcept
{
    return {wet.get(),   predelay.get(), stretch.get(), shimmer.get(),    isOn (direction), lf.get(),
            hf.get(),    delay.get(),    gain.get(),    isOn (normalize), isOn (haas),      tail.get(),
            decay.get(), density.get(),  press.get(),   drive.get(),      isOn (freeze)};
}
