#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "dsp/Meter.h"
#include "ir/BuiltInIR.h"
#include "state/CustomIRState.h"
#include "state/SavedState.h"
#include "state/StateDocument.h"
#include "state/StateProperties.h"

#include <optional>
#include <utility>

VorloProcessor::VorloProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, StateProperties::type, VorloParams::createLayout()),
      pipeline (
          [this]
          {
              const auto p = parameters.snapshot();
              return IRPipeline::Shaping{
                  .stretch = p.stretch, .reverse = p.direction, .normalise = p.normalize};
          })
{
    for (auto* id : {VorloParams::stretch, VorloParams::direction, VorloParams::normalize})
        apvts.addParameterListener (id, this);

    // A fresh instance holds program 0 from the start. Done here, before any host
    // or wrapper listens, so the values are the instance's own rather than edits
    // a host might queue and replay over a state it restores later.
    loadPreset (0);
}

VorloProcessor::~VorloProcessor()
{
    for (auto* id : {VorloParams::stretch, VorloParams::direction, VorloParams::normalize})
        apvts.removeParameterListener (id, this);
}

const juce::String VorloProcessor::getName() const
{
    return "Vorlo";
}
double VorloProcessor::getTailLengthSeconds() const
{
    const auto settings = parameters.snapshot();
    const auto source = pipeline.source();
    const auto irSeconds =
        source != nullptr && source->sampleRate > 0.0
            ? juce::jmin (60.0, source->numSamples() / source->sampleRate * settings.stretch)
            : 0.0;
    return ReverbChain::tailSeconds (settings, irSeconds, pipeline.builtIRPower());
}
bool VorloProcessor::acceptsMidi() const
{
    return false;
}
bool VorloProcessor::producesMidi() const
{
    return false;
}
juce::AudioProcessorEditor* VorloProcessor::createEditor()
{
    return new VorloEditor (*this);
}
bool VorloProcessor::hasEditor() const
{
    return true;
}
int VorloProcessor::getNumPrograms()
{
    return kNumPresets;
}
int VorloProcessor::getCurrentProgram()
{
    return currentProgram;
}
void VorloProcessor::setCurrentProgram (int index)
{
    loadPreset (index);
}

const juce::String VorloProcessor::getProgramName (int index)
{
    if (index < 0 || index >= kNumPresets)
        return {};
    return kPresets[static_cast<size_t> (index)].name;
}

void VorloProcessor::changeProgramName (int, const juce::String&) {}

bool VorloProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& in = layouts.getMainInputChannelSet();
    const auto& out = layouts.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

//==============================================================================
// Impulse responses

void VorloProcessor::loadBuiltInIR (int index)
{
    pipeline.installBuiltIn (index);
}

bool VorloProcessor::loadCustomIR (const juce::File& file)
{
    return loadCustomIRFile (file).wasOk();
}

juce::Result VorloProcessor::loadCustomIRFile (const juce::File& file)
{
    return pipeline.installFile (file);
}

void VorloProcessor::loadCustomIRInBackground (const juce::File& file,
                                               std::function<void (juce::Result)> done)
{
    pipeline.installFileInBackground (file, std::move (done));
}

bool VorloProcessor::installCustomIR (juce::AudioBuffer<float> buffer, double sampleRate,
                                      const juce::String& name)
{
    if (!BuiltInIR::isAcceptable (buffer.getNumChannels(), buffer.getNumSamples(), sampleRate))
        return false;
    pipeline.install ({std::move (buffer), sampleRate, -1, name, {}});
    return true;
}

void VorloProcessor::parameterChanged (const juce::String&, float)
{
    // Hosts deliver automation on their audio thread, where posting to the message
    // queue (or even asking which thread this is) takes a lock. Only the request is
    // recorded and the IR worker woken, without a lock.
    pipeline.requestRebuild();
}

void VorloProcessor::flushPendingIRRebuild()
{
    pipeline.flush();
}

//==============================================================================
// Programs

void VorloProcessor::loadPreset (int index)
{
    if (index < 0 || index >= kNumPresets)
        return;

    currentProgram = index;
    const auto& preset = kPresets[static_cast<size_t> (index)];

    // The continuous values first, then each switch as a gesture of its own.
    const auto set = [this, &preset] (bool switches)
    {
        for (const auto& spec : VorloParams::table)
        {
            const auto value = VorloParams::programValue (spec, preset);
            auto* parameter = apvts.getParameter (spec.id);
            if (spec.isSwitch() != switches || !value || parameter == nullptr)
                continue;
            if (switches)
                parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (*value));
            if (switches)
                parameter->endChangeGesture();
        }
    };
    set (false);
    set (true);

    loadBuiltInIR (index);
}

//==============================================================================
// Preparation and processing

void VorloProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const juce::dsp::ProcessSpec spec{
        sampleRate, static_cast<juce::uint32> (juce::jmax (0, maximumExpectedSamplesPerBlock)), 2};
    chain.prepare (spec);

    // The IR is rebuilt for this rate and put in place
    // here, so the first block already plays through it.
    pipeline.prepare (sampleRate);
    chain.pickUpIR();
}

void VorloProcessor::releaseResources() {}

void VorloProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Offline, or while the host renders faster than real time, the block plays
    // the IR in force: a rebuild owed or under way is finished first. In
    // real time the engine arrives in the background and fades in.
    if (isNonRealtime())
        pipeline.flush();
    chain.pickUpIR();

    const auto numChannels = buffer.getNumChannels();
    const auto n = buffer.getNumSamples();
    if (numChannels != 1 && numChannels != 2)
    {
        buffer.clear();
        return;
    }

    chain.process (juce::dsp::AudioBlock<float> (buffer), parameters.snapshot());

    const auto peakL = n > 0 ? buffer.getMagnitude (0, 0, n) : 0.0f;
    const auto peakR = numChannels == 2 && n > 0 ? buffer.getMagnitude (1, 0, n) : peakL;
    updateMeterLevel (meterLevelL, peakL);
    updateMeterLevel (meterLevelR, peakR);
}

//==============================================================================
// State

void VorloProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty (StateProperties::currentPreset, currentProgram.load(), nullptr);

    // The samples of a custom IR go straight from the source into the
    // document. The source never changes once installed, so holding it is
    // enough: no lock, and no waiting for a rebuild under way.
    const auto source = pipeline.source();
    const auto index = source != nullptr ? source->index : currentProgram.load();
    state.setProperty (StateProperties::currentIRIndex, index, nullptr);
    state.setProperty (StateProperties::currentIRName,
                       source != nullptr ? source->name : juce::String (kPresets[0].name), nullptr);
    std::vector<StateDocument::ExternalBlock> samples;
    if (source != nullptr && index < 0)
        samples = CustomIRState::describe (state, source->buffer, source->sampleRate, source->encoded);
    destData = StateDocument::write (state, samples);
}

void VorloProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A host has no way to hear the reason; the editor says it.
    const auto restored = restoreState (data, sizeInBytes);
    const juce::SpinLock::ScopedLockType lock (refusalLock);
    restoreRefusal = restored.failed() ? restored.getErrorMessage() : juce::String();
}

juce::String VorloProcessor::takeRestoreRefusal()
{
    const juce::SpinLock::ScopedLockType lock (refusalLock);
    return std::exchange (restoreRefusal, {});
}

juce::Result VorloProcessor::restoreState (const void* data, int sizeInBytes)
{
    // Unreadable data, text that is not UTF-8 (on which the framework's parser can
    // loop for ever) or no document: nothing changes.
    // A custom IR's samples stay encoded here; the pipeline's worker
    // decodes them.
    auto restored = StateDocument::read (data, sizeInBytes, StateProperties::customIR);
    if (!restored.has_value())
        return juce::Result::fail ("Not a saved Vorlo state, or a damaged one");
    auto& state = restored->state;

    // A damaged project can carry values that are not numbers ("abc", "", "nan",
    // "1e999") or an IR whose samples no longer match their checksum: either
    // would play something other than what was saved, so nothing changes.
    auto checked = SavedState::check (state, std::move (restored->kept));
    if (checked.result.failed())
        return checked.result;

    currentProgram = juce::jlimit (0, kNumPresets - 1,
                                   static_cast<int> (state.getProperty (StateProperties::currentPreset, -1)));
    apvts.replaceState (state);
    setParametersExactly (state);
    restoreIR (state, std::move (checked.customIR));
    // The tree lives on as the parameters' state; the IR is held by its
    // source, and a later save of a program must not carry it along.
    CustomIRState::forget (state);
    return juce::Result::ok();
}

void VorloProcessor::setParametersExactly (const juce::ValueTree& state)
{
    // The tree restore skips a parameter whose snapped value did not change, so a
    // switch a host had left at a raw 0.13 would stay there instead of taking the
    // saved 0. Hosts compare raw values after a restore.
    for (auto child : state)
    {
        auto* parameter = apvts.getParameter (child.getProperty (StateProperties::parameterId).toString());
        const auto saved = SavedState::parameterValue (child.getProperty (StateProperties::parameterValue));
        if (parameter == nullptr || !saved.has_value())
            continue;

        const auto normalised = parameter->convertTo0to1 (static_cast<float> (*saved));
        if (parameter->getValue() != normalised)
            parameter->setValueNotifyingHost (normalised);
    }
}

void VorloProcessor::restoreIR (const juce::ValueTree& state, std::optional<CustomIRState::Restored> customIR)
{
    if (customIR.has_value())
    {
        pipeline.install ({std::move (customIR->buffer), customIR->sampleRate, -1, customIR->name,
                           std::move (customIR->encoded)});
        return;
    }

    // An IR this build does not have (a later one's), or a custom one whose
    // data is incomplete, leaves the program's.
    const auto index =
        static_cast<int> (state.getProperty (StateProperties::currentIRIndex, currentProgram.load()));
    loadBuiltInIR (index >= 0 && index < kNumPresets ? index : currentProgram.load());
}

//==============================================================================

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VorloProcessor();
}
