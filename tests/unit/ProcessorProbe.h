#pragma once

#include "PluginProcessor.h"

// Reaches the processor's private hand-over and timing machinery so tests can
// drive the rebuild debounce and the response mailbox without real time passing.
class VorloProcessorProbe
{
public:
    explicit VorloProcessorProbe (VorloProcessor& p) : processor (p) {}

    void tick() { processor.timerCallback(); }
    bool rebuildOwed() const { return processor.irRebuildPending.load(); }

    // Takes the waiting record out of the mailbox, as the audio thread would.
    std::unique_ptr<PreparedIR> takePending()
    {
        return std::unique_ptr<PreparedIR> (processor.pendingIR.exchange (nullptr));
    }

    bool responseWaiting() const { return processor.pendingIR.load() != nullptr; }

    double sampleRate() const { return processor.currentSampleRate; }
    const Shimmer& shimmer() const { return processor.shimmer; }
    const ThreeTapDelay& echo() const { return processor.echo; }
    const HaasDelay& haas() const { return processor.haas; }
    const DampingFilters& damping() const { return processor.damping; }
    int preDelayCapacity() const { return processor.preDelay.getMaximumDelayInSamples(); }
    const juce::AudioBuffer<float>& wetBuffer() const { return processor.wetBuffer; }
    const juce::AudioBuffer<float>& dryBuffer() const { return processor.dryBuffer; }

private:
    VorloProcessor& processor;
};

// A controllable millisecond counter for the rebuild debounce.
struct FakeClock
{
    static inline juce::uint32 now = 1000;
    static juce::uint32 read() { return now; }
};

inline void setParameter (VorloProcessor& p, const char* id, float plainValue)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

inline float parameterValue (VorloProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}
