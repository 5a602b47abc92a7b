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
