#pragma once

#include "FactoryPresets.h"
#include "Parameters.h"
#include "dsp/ReverbChain.h"
#include "editor/EditorHistory.h"
#include "ir/IRPipeline.h"
#include "state/CustomIRState.h"

#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>

class VorloProcessor : public juce::AudioProcessor, public juce::AudioProcessorValueTreeState::Listener
{
public:
    VorloProcessor();
    ~VorloProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    // The same, saying why a state was refused; a refused state changes nothing.
    juce::Result restoreState (const void* data, int sizeInBytes);
    // Why the last state a host restored was refused, once, for the editor to
    // say; empty when it was restored or the reason was taken already.
    juce::String takeRestoreRefusal();
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // Impulse-response and program operations used by the editor and by hosts.
    void loadBuiltInIR (int index);
    bool loadCustomIR (const juce::File& file);
    // The same, saying why a file was refused; a refusal leaves the current
    // IR in place.
    juce::Result loadCustomIRFile (const juce::File& file);
    // For the editor: the file is read off the message thread; `done` runs on
    // the message thread once it was taken or refused.
    void loadCustomIRInBackground (const juce::File& file, std::function<void (juce::Result)> done);
    void loadPreset (int index);

    // Installs an IR that has already been read, with the same rules as a
    // file chosen by the user (used by the command-line renderer and tests).
    bool installCustomIR (juce::AudioBuffer<float> buffer, double sampleRate, const juce::String& name);

    // Runs any owed rebuild at once instead of after the quiet interval, for
    // offline renders that must start with the IR in force.
    void flushPendingIRRebuild();

    // The source IR in force (its samples, rate, index and name); null
    // before the first. Safe on any thread but the audio thread, without a lock
    // held while it is read.
    std::shared_ptr<const IRSource> irSource() const { return pipeline.source(); }

    juce::AudioProcessorValueTreeState apvts;
    const VorloParameters parameters{apvts};

    // The editor's undo history, kept here so that closing the window keeps it.
    // Never handed to the parameters' tree: hosts keep their own history of edits.
    juce::UndoManager editorHistory{EditorHistory::maxKilobytes, EditorHistory::minSteps};

    // Smoothed output peaks (1.0 = full scale) written by the audio thread.
    std::atomic<float> meterLevelL{0.0f};
    std::atomic<float> meterLevelR{0.0f};

    // The millisecond clock the rebuild debounce reads; replaceable so the quiet
    // interval can be checked without waiting in real time.
    void setMillisecondClock (IRPipeline::MillisecondClock clock) noexcept
    {
        pipeline.setMillisecondClock (clock);
    }

private:
    friend class VorloProcessorProbe;

    void setParametersExactly (const juce::ValueTree& state);
    void restoreIR (const juce::ValueTree& state, std::optional<CustomIRState::Restored> customIR);

    // Written by program changes and state restores on host threads, read by the editor.
    std::atomic<int> currentProgram{0};

    // Written by a host's restore on its thread, taken by the editor.
    juce::SpinLock refusalLock;
    juce::String restoreRefusal;

    // Before the chain: the chain hands its engines back through the pipeline.
    IRPipeline pipeline;
    ReverbChain chain{pipeline.handOver()};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorloProcessor)
};
