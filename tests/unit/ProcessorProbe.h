#pragma once

#include "PluginProcessor.h"

// Reaches the processor's private hand-over and timing machinery so tests can
// drive the rebuild debounce and the IR mailbox without real time passing.
class VorloProcessorProbe
{
public:
    explicit VorloProcessorProbe (VorloProcessor& p) : processor (p) {}

    // One turn of the pipeline's worker, as when it wakes.
    void tick() { processor.pipeline.service(); }
    bool rebuildOwed() const { return processor.pipeline.rebuildOwed(); }
    // Builds what is owed now and waits for a build under way.
    void flush() { processor.pipeline.flush(); }

    // Takes the waiting engine out of the hand-over, as the audio thread would.
    std::unique_ptr<ConvolutionEngine> takePending()
    {
        return std::unique_ptr<ConvolutionEngine> (processor.pipeline.handOver().take());
    }

    bool irWaiting() const { return processor.pipeline.handOver().isWaiting(); }
    bool readingFile() const { return processor.pipeline.isReadingFile(); }

    double sampleRate() const { return processor.pipeline.sampleRate(); }
    const Shimmer& shimmer() const { return processor.chain.shimmerStage(); }
    const ThreeTapDelay& echo() const { return processor.chain.echoStage(); }
    const HaasDelay& haas() const { return processor.chain.haasStage(); }
    const DampingFilters& damping() const { return processor.chain.dampingStage(); }
    int preDelayCapacity() const { return processor.chain.preDelayStage().capacity(); }
    const juce::AudioBuffer<float>& wetBuffer() const { return processor.chain.wetScratch(); }
    const juce::AudioBuffer<float>& dryBuffer() const { return processor.chain.dryScratch(); }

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
