#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's whole palette. Every drawing site takes its colours from here so
// the window stays consistent.
namespace VorloColour
{
inline const juce::Colour bg{0xFFF3F0EC};
inline const juce::Colour sidebar{0xFF9A685E};
inline const juce::Colour line{0xFFC8B0A8};
inline const juce::Colour label{0xFF829BA5};
inline const juce::Colour paramLabel{0xFF2D2D29};
inline const juce::Colour value{0xFF387744};
inline const juce::Colour track{0xFF8B8B88};
inline const juce::Colour dark{0xFF1A1A18};
} // namespace VorloColour
