#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Parameter identifiers. Hosts, saved projects, presets and the editor all refer to
// parameters by these strings, so they must never change.
namespace VorloParams
{
inline constexpr const char* wet = "wet";
inline constexpr const char* predelay = "predelay";
inline constexpr const char* stretch = "stretch";
inline constexpr const char* shimmer = "shimmer";
inline constexpr const char* direction = "direction";
inline constexpr const char* lf = "lf";
inline constexpr const char* hf = "hf";
inline constexpr const char* delay = "delay";
inline constexpr const char* gain = "gain";
inline constexpr const char* normalize = "normalize";
inline constexpr const char* haas = "haas";
inline constexpr const char* tail = "tail";
inline constexpr const char* decay = "decay";
inline constexpr const char* density = "density";
inline constexpr const char* press = "press";
inline constexpr const char* drive = "drive";
inline constexpr const char* freeze = "freeze";

// Host order: a host that stores automation by index relies on it.
inline constexpr const char* hostOrder[] = {wet,   predelay, stretch, shimmer,   direction, lf,
                                            hf,    delay,    gain,    normalize, haas,      tail,
                                            decay, density,  press,   drive,     freeze};

juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
} // namespace VorloParams

// Every parameter's value at one moment, as the chain reads them once per block.
// Switches are on above 0.5 of their raw value.
struct ParameterSnapshot
{
    float wet, predelay, stretch, shimmer;
    bool direction;
    float lf, hf, delay, gain;
    bool normalize, haas;
    float tail, decay, density, press, drive;
    bool freeze;
};

// One parameter: the object hosts and the editor set, and the value the state
// keeps for it, which is what the audio thread reads.
template <typename Parameter> struct ParameterRef
{
    Parameter& parameter;
    const std::atomic<float>& value;

    float get() const noexcept { return value.load (std::memory_order_relaxed); }
};

// Typed references to the parameters of a state made with `createLayout`.
struct VorloParameters
{
    explicit VorloParameters (juce::AudioProcessorValueTreeState& state);

    // Lock-free: plain atomic loads, for the audio thread.
    ParameterSnapshot snapshot() const noexcept;

    using Float = ParameterRef<juce::AudioParameterFloat>;
    using Switch = ParameterRef<juce::AudioParameterBool>;

    Float wet, predelay, stretch, shimmer;
    Switch direction;
    Float lf, hf, delay, gain;
    Switch normalize, haas;
    Float tail, decay, density, press, drive;
    Switch freeze;
};
