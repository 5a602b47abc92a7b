#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// How the parameters steer the algorithmic tail and the press stage.
struct WetControls
{
    float stretch = 1.0f;
    float decay = 8.0f;
    float density = 0.7f;
    float delay = 0.0f;
    float hf = 20000.0f;
    float shimmer = 0.0f;
    float tail = 0.55f;
    bool frozen = false;

    // 0..1 position of the stretch control.
    float stretchAmount() const noexcept { return juce::jlimit (0.0f, 1.0f, (stretch - 0.1f) / 3.9f); }
};

juce::Reverb::Parameters tailParameters (const WetControls& c) noexcept;
float tailLevel (const WetControls& c) noexcept;

// The network's power gain (TailNetwork::powerGain) at these settings.
float tailPowerGain (const WetControls& c) noexcept;

float pressThresholdDb (float pressAmount, float shimmer) noexcept;
float pressRatio (float pressAmount, float shimmer) noexcept;
