#pragma once

#include "DetachableTimer.h"
#include "FactoryPresets.h"
#include "dsp/DampingFilters.h"
#include "dsp/Drive.h"
#include "dsp/Glide.h"
#include "dsp/HaasDelay.h"
#include "dsp/PreDelayMove.h"
#include "dsp/Press.h"
#include "dsp/ResponseConvolution.h"
#include "dsp/Shimmer.h"
#include "dsp/ThreeTapDelay.h"
#include "ir/PreparedIR.h"

#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <mutex>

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
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // Impulse-response and program operations used by the editor and by hosts.
    void loadBuiltInIR (int index);
    bool loadCustomIR (const juce::File& file);
    // The same, saying why a file was refused; a refusal leaves the current
    // response in place.
    juce::Result loadCustomIRFile (const juce::File& file);
    void loadPreset (int index);

    // Installs a response that has already been read, with the same rules as a
    // file chosen by the user (used by the command-line renderer and tests).
    bool installCustomIR (juce::AudioBuffer<float> buffer, double sampleRate, const juce::String& name);

    // Runs any owed rebuild at once instead of after the quiet interval, for
    // offline renders that must start with the response already in force.
    void flushPendingIRRebuild();

    juce::AudioProcessorValueTreeState apvts;

    // Source response: written only under irLock; the editor reads it under irLock.
    juce::CriticalSection irLock;
    juce::AudioBuffer<float> sourceIR;
    double sourceIRSampleRate = 44100.0;
    int currentIRIndex = 0;
    juce::String currentIRName{"SMALL ROOM"};
    bool hasIR = false;

    // Smoothed output peaks (1.0 = full scale) written by the audio thread.
    std::atomic<float> meterLevelL{0.0f};
    std::atomic<float> meterLevelR{0.0f};

    // The millisecond clock the rebuild debounce reads; replaceable so the quiet
    // interval can be checked without waiting in real time.
    using MillisecondClock = juce::uint32 (*)();
    void setMillisecondClock (MillisecondClock clock) noexcept { millisecondClock = clock; }

private:
    friend class VorloProcessorProbe;

    void timerCallback();

    void installSourceIR (juce::AudioBuffer<float> buffer, double sampleRate, int index,
                          const juce::String& name);
    void scheduleIRRebuild();
    void rebuildIR();
    void applyPendingIR();
    void publishIR (PreparedIR* record);
    void collectRetiredIRs();
    void updateFilters();
    void restoreResponse (const juce::ValueTree& state);
    void setParametersExactly (const juce::ValueTree& state);

    struct BlockParameters;
    BlockParameters readParameters() const;
    void processWetPath (const BlockParameters& params, int numSamples);
    void crossFadeHaas (int numSamples) noexcept;
    void mixOutput (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

    // Written by program changes and state restores on host threads, read by the editor.
    std::atomic<int> currentProgram{0};

    juce::Random irRandom;

    // Serialises response rebuilds, which run outside irLock.
    std::mutex rebuildMutex;

    std::atomic<PreparedIR*> pendingIR{nullptr};
    // Records the audio thread has finished with; freed on the message thread so
    // the audio thread never releases memory.
    std::atomic<PreparedIR*> retiredIR{nullptr};
    std::atomic<bool> irRebuildPending{false};
    std::atomic<juce::uint32> lastIRChangeMs{0};
    MillisecondClock millisecondClock = &juce::Time::getMillisecondCounter;

    double currentSampleRate = 44100.0;

    std::atomic<int> currentBlockSize{512}; // the largest block the host announced
    ResponseConvolution convolution;
    bool convolutionReady = false; // set once `convolution` has been prepared
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> preDelay{96000};
    juce::dsp::Reverb reverb;
    Press compressor;
    DampingFilters damping;
    juce::AudioBuffer<float> dryBuffer, wetBuffer, tailBuffer;
    Shimmer shimmer;
    ThreeTapDelay echo;
    HaasDelay haas;

    // Settings read once per block but applied sample by sample, so a change
    // glides instead of stepping.
    Glide dryWeight, wetWeight, tailInput, tailLevelGlide, shimmerAmount, echoAmount, haasWeight;
    PreDelayMove preDelayMove;
    Drive drive;

    // Cached raw parameter values, read once per block.
    std::atomic<float>* wetParam = nullptr;
    std::atomic<float>* predelayParam = nullptr;
    std::atomic<float>* gainParam = nullptr;
    std::atomic<float>* lfParam = nullptr;
    std::atomic<float>* hfParam = nullptr;
    std::atomic<float>* shimmerParam = nullptr;
    std::atomic<float>* delayParam = nullptr;
    std::atomic<float>* stretchParam = nullptr;
    std::atomic<float>* tailParam = nullptr;
    std::atomic<float>* decayParam = nullptr;
    std::atomic<float>* densityParam = nullptr;
    std::atomic<float>* pressParam = nullptr;
    std::atomic<float>* driveParam = nullptr;
    std::atomic<float>* freezeParam = nullptr;
    std::atomic<float>* haasParam = nullptr;
    std::atomic<float>* directionParam = nullptr;
    std::atomic<float>* normalizeParam = nullptr;

    // Drives the debounced rebuild on the message thread; last, so it is cut
    // loose before anything it touches is destroyed.
    std::unique_ptr<DetachableTimer> rebuildTimer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorloProcessor)
};
