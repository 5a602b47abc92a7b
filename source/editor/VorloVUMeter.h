#pragma once

#include <array>
#include <juce_gui_basics/juce_gui_basics.h>

class VorloProcessor;

// The output level as four rows of square segments: left channel in the upper
// two rows, right channel in the lower two.
class VorloVUMeter : public juce::Component, public juce::Timer
{
public:
    explicit VorloVUMeter (VorloProcessor& processor);
    ~VorloVUMeter() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

private:
    int segments() const;
    // The segments lit on the left and the right channel now.
    std::array<int, 2> litSegments() const;

    VorloProcessor& processor;
    std::array<int, 2> shown{-1, -1}; // as last painted
    static constexpr int activeIntervalMs = 33, idleIntervalMs = 100;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorloVUMeter)
};
