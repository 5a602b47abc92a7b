#include "PluginProcessor.h"

#include "Parameters.h"
#include "PluginEditor.h"
#include "dsp/Meter.h"
#include "dsp/TailSettings.h"
#include "ir/BuiltInIR.h"
#include "ir/IRShaping.h"
#include "ir/ResponseFile.h"
#include "state/CustomIRState.h"
#include "state/StateDocument.h"

#include <limits>
#include <optional>

namespace
{
constexpr int rebuildTimerMs = 30;
constexpr juce::uint32 quietIntervalMs = 150;

bool isOn (float raw) noexcept
{
    return raw > 0.5f;
}

// A saved value as written: a decimal number, or a number property of a tree
// built in memory. Anything else, or a value beyond a float, is no value.
std::optional<double> parseFiniteNumber (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
    {
        const auto number = static_cast<double> (value);
        return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
    }

    const auto text = value.toString().trim();
    if (text.isEmpty())
        return std::nullopt;

    // The framework's reader, not strtod: a host's locale may use a decimal comma.
    const auto start = text.getCharPointer();
    auto end = start;
    const auto number = juce::CharacterFunctions::readDoubleValue (end);
    if (end == start || !end.isEmpty() || !std::isfinite (number) ||
        std::abs (number) > static_cast<double> (std::numeric_limits<float>::max()))
        return std::nullopt;
    return number;
}
} // namespace

struct VorloProcessor::BlockParameters
{
    float wet, predelay, gain, lf, hf;
    WetControls wetControls;
    float press, drive;
    bool haas;
    bool shimmerRunning; // injecting and capturing, also while fading out
};

VorloProcessor::VorloProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "VorloState", VorloParams::createLayout())
{
    auto raw = [this] (const char* id) { return apvts.getRawParameterValue (id); };
    wetParam = raw (VorloParams::wet);
    predelayParam = raw (VorloParams::predelay);
    gainParam = raw (VorloParams::gain);
    lfParam = raw (VorloParams::lf);
    hfParam = raw (VorloParams::hf);
    shimmerParam = raw (VorloParams::shimmer);
    delayParam = raw (VorloParams::delay);
    stretchParam = raw (VorloParams::stretch);
    tailParam = raw (VorloParams::tail);
    decayParam = raw (VorloParams::decay);
    densityParam = raw (VorloParams::density);
    pressParam = raw (VorloParams::press);
    driveParam = raw (VorloParams::drive);
    freezeParam = raw (VorloParams::freeze);
    haasParam = raw (VorloParams::haas);
    directionParam = raw (VorloParams::direction);
    normalizeParam = raw (VorloParams::normalize);

    for (auto* id : {VorloParams::stretch, VorloParams::direction, VorloParams::normalize})
        apvts.addParameterListener (id, this);

    // A fresh instance holds program 0 from the start. Done here, before any host
    // or wrapper listens, so the values are the instance's own rather than edits
    // a host might queue and replay over a state it restores later.
    loadPreset (0);

    rebuildTimer = std::make_unique<DetachableTimer> (rebuildTimerMs, [this] { timerCallback(); });
}

VorloProcessor::~VorloProcessor()
{
    // Waits at most for a rebuild already running on the message thread, never
    // for the message thread itself: a host may delete us on a thread its message
    // thread is waiting for.
    DetachableTimer::detach (std::move (rebuildTimer));
    delete pendingIR.exchange (nullptr, std::memory_order_acq_rel);
    collectRetiredIRs();

    for (auto* id : {VorloParams::stretch, VorloParams::direction, VorloParams::normalize})
        apvts.removeParameterListener (id, this);
}

const juce::String VorloProcessor::getName() const
{
    return "Vorlo";
}
double VorloProcessor::getTailLengthSeconds() const
{
    return 8.0;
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
    if (index < 0 || index >= kNumPresets)
        return;

    auto response = BuiltInIR::load (index, currentSampleRate > 0.0 ? currentSampleRate : 44100.0, irRandom);
    installSourceIR (std::move (response.buffer), response.sampleRate, index,
                     kPresets[static_cast<size_t> (index)].name);
    scheduleIRRebuild();
}

bool VorloProcessor::loadCustomIR (const juce::File& file)
{
    return loadCustomIRFile (file).wasOk();
}

juce::Result VorloProcessor::loadCustomIRFile (const juce::File& file)
{
    auto response = ResponseFile::read (file);
    if (response.result.wasOk())
    {
        installSourceIR (std::move (response.buffer), response.sampleRate, -1,
                         file.getFileNameWithoutExtension().toUpperCase());
        scheduleIRRebuild();
    }
    return response.result;
}

bool VorloProcessor::installCustomIR (juce::AudioBuffer<float> buffer, double sampleRate,
                                      const juce::String& name)
{
    if (!BuiltInIR::isAcceptable (buffer.getNumChannels(), buffer.getNumSamples(), sampleRate))
        return false;
    installSourceIR (std::move (buffer), sampleRate, -1, name);
    scheduleIRRebuild();
    return true;
}

void VorloProcessor::installSourceIR (juce::AudioBuffer<float> buffer, double sampleRate, int index,
                                      const juce::String& name)
{
    const juce::ScopedLock lock (irLock);
    sourceIR = std::move (buffer);
    sourceIRSampleRate = sampleRate;
    currentIRIndex = index;
    currentIRName = name;
    hasIR = true;
}

void VorloProcessor::scheduleIRRebuild()
{
    lastIRChangeMs = millisecondClock();
    irRebuildPending = true;
}

void VorloProcessor::parameterChanged (const juce::String&, float)
{
    // Hosts deliver automation on their audio thread, where posting to the message
    // queue (or even asking which thread this is) takes a lock. Only the request is
    // recorded; the rebuild timer, always running, picks it up.
    scheduleIRRebuild();
}

void VorloProcessor::timerCallback()
{
    collectRetiredIRs();

    // The timer never stops: requests made on the audio thread only set the
    // atomics and rely on this poll to be noticed.
    if (!irRebuildPending || millisecondClock() - lastIRChangeMs.load() < quietIntervalMs)
        return;

    irRebuildPending = false;
    rebuildIR();
}

void VorloProcessor::flushPendingIRRebuild()
{
    if (irRebuildPending.exchange (false))
        rebuildIR();
}

void VorloProcessor::rebuildIR()
{
    // One rebuild at a time, so the response installed last is the one published
    // last. The source is copied out: shaping and building the engine take
    // hundreds of milliseconds for a minute of stereo, and the editor and the
    // host's state calls, which take irLock, must not wait for that.
    const std::lock_guard<std::mutex> oneAtATime (rebuildMutex);
    juce::AudioBuffer<float> source;
    double sourceRate = 0.0;
    {
        const juce::ScopedLock lock (irLock);
        if (!hasIR || sourceIR.getNumSamples() == 0 || sourceIR.getNumChannels() == 0)
            return;
        source.makeCopyOf (sourceIR);
        sourceRate = sourceIRSampleRate;
    }

    const auto stretch = stretchParam->load();
    const auto reverse = isOn (directionParam->load());

    auto record = std::make_unique<PreparedIR>();
    record->buffer = IRShaping::shape (source, sourceRate, currentSampleRate, stretch, reverse);
    record->sampleRate = currentSampleRate;
    record->normalise = isOn (normalizeParam->load());
    record->engine =
        std::make_unique<ConvolutionEngine> (record->buffer, record->normalise, currentBlockSize);
    publishIR (record.release());
}

void VorloProcessor::publishIR (PreparedIR* record)
{
    collectRetiredIRs();
    delete pendingIR.exchange (record, std::memory_order_acq_rel);
}

void VorloProcessor::collectRetiredIRs()
{
    auto* record = retiredIR.exchange (nullptr, std::memory_order_acq_rel);
    while (record != nullptr)
        delete std::exchange (record, record->next);
    convolution.releaseRetired();
}

void VorloProcessor::applyPendingIR()
{
    auto* record = pendingIR.exchange (nullptr, std::memory_order_acq_rel);
    if (record == nullptr)
        return;

    convolution.load (std::move (record->engine));

    // The engine now belongs to the convolution stage; the record goes back to
    // the message thread to be freed there.
    record->next = retiredIR.load (std::memory_order_relaxed);
    while (!retiredIR.compare_exchange_weak (record->next, record, std::memory_order_release,
                                             std::memory_order_relaxed))
    {
    }
}

//==============================================================================
// Programs

void VorloProcessor::loadPreset (int index)
{
    if (index < 0 || index >= kNumPresets)
        return;

    currentProgram = index;
    const auto& p = kPresets[static_cast<size_t> (index)];

    const std::pair<const char*, float> values[] = {
        {VorloParams::wet, p.wet},         {VorloParams::shimmer, p.shimmer},   {VorloParams::delay, p.delay},
        {VorloParams::stretch, p.stretch}, {VorloParams::predelay, p.predelay}, {VorloParams::lf, p.lf},
        {VorloParams::hf, p.hf},           {VorloParams::gain, p.gain},         {VorloParams::tail, p.tail},
        {VorloParams::decay, p.decay},     {VorloParams::density, p.density},   {VorloParams::press, p.press},
        {VorloParams::drive, p.drive}};

    for (const auto& [id, value] : values)
        if (auto* parameter = apvts.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));

    const std::pair<const char*, bool> switches[] = {
        {VorloParams::direction, false}, {VorloParams::haas, p.haas}, {VorloParams::freeze, false}};

    for (const auto& [id, on] : switches)
    {
        if (auto* parameter = apvts.getParameter (id))
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
            parameter->endChangeGesture();
        }
    }

    loadBuiltInIR (index);
}

//==============================================================================
// Preparation

void VorloProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    currentSampleRate = sampleRate;
    const juce::dsp::ProcessSpec spec{
        sampleRate, static_cast<juce::uint32> (juce::jmax (0, maximumExpectedSamplesPerBlock)), 2};

    currentBlockSize = juce::jmax (1, maximumExpectedSamplesPerBlock);

    // The response is rebuilt for this rate and block size and put in place
    // here, so the first block already plays through it.
    convolution.prepare (sampleRate, currentBlockSize);
    convolutionReady = true;
    irRebuildPending = false;
    rebuildIR();
    irRebuildPending = false;
    applyPendingIR();

    preDelay.prepare (spec);
    preDelay.setMaximumDelayInSamples (static_cast<int> (0.5 * sampleRate));

    reverb.prepare (spec);
    reverb.reset();

    compressor.prepare (spec);

    for (auto* scratch : {&dryBuffer, &wetBuffer, &tailBuffer})
    {
        scratch->setSize (2, maximumExpectedSamplesPerBlock, false, false, true);
        scratch->clear();
    }

    damping.prepare (spec);
    shimmer.prepare (sampleRate, maximumExpectedSamplesPerBlock);
    echo.prepare (sampleRate);
    haas.prepare (sampleRate);
    drive.prepare (sampleRate, maximumExpectedSamplesPerBlock);
    preDelayMove.prepare (sampleRate);

    for (auto* glide :
         {&dryWeight, &wetWeight, &tailInput, &tailLevelGlide, &shimmerAmount, &echoAmount, &haasWeight})
        glide->prepare (sampleRate);

    updateFilters();
}

void VorloProcessor::releaseResources() {}

void VorloProcessor::updateFilters()
{
    damping.design (lfParam->load(), hfParam->load(), currentSampleRate);
}

//==============================================================================
// Processing

VorloProcessor::BlockParameters VorloProcessor::readParameters() const
{
    BlockParameters p{};
    p.wet = wetParam->load();
    p.predelay = predelayParam->load();
    p.gain = gainParam->load();
    p.lf = lfParam->load();
    p.hf = hfParam->load();
    p.wetControls.shimmer = shimmerParam->load();
    p.wetControls.delay = delayParam->load();
    p.wetControls.stretch = stretchParam->load();
    p.wetControls.tail = tailParam->load();
    p.wetControls.decay = decayParam->load();
    p.wetControls.density = densityParam->load();
    p.press = pressParam->load();
    p.drive = driveParam->load();
    p.wetControls.frozen = isOn (freezeParam->load());
    p.wetControls.hf = p.hf;
    p.haas = isOn (haasParam->load());
    return p;
}

void VorloProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    applyPendingIR();

    const auto numChannels = buffer.getNumChannels();
    const auto n = buffer.getNumSamples();
    if (numChannels != 1 && numChannels != 2)
    {
        buffer.clear();
        return;
    }

    auto params = readParameters();
    const auto& controls = params.wetControls;

    damping.glideTo (params.lf, params.hf, currentSampleRate, n);

    shimmer.matchBlockLength (n);

    if (dryBuffer.getNumSamples() < n || dryBuffer.getNumChannels() < numChannels)
        for (auto* scratch : {&dryBuffer, &wetBuffer, &tailBuffer})
            scratch->setSize (2, n, false, false, true);

    for (int k = 0; k < numChannels; ++k)
    {
        dryBuffer.copyFrom (k, 0, buffer, k, 0, n);

        // A single non-finite input sample would otherwise lodge in the filters and
        // the tail's feedback network and silence the effect until the next
        // preparation; the dry copy above keeps the input as it came.
        auto* x = buffer.getWritePointer (k);
        for (int i = 0; i < n; ++i)
            if (!std::isfinite (x[i]))
                x[i] = 0.0f;
    }

    // The shimmer keeps running while its amount fades out, so what it injects
    // stays the output of the block before rather than a stale one.
    const auto shimmerActive = controls.shimmer > 0.001f && !controls.frozen;
    shimmerAmount.setTarget (shimmerActive ? controls.shimmer : 0.0f, n);
    params.shimmerRunning = shimmerAmount.isGliding() || shimmerAmount.value() > 0.0f;
    if (params.shimmerRunning)
        shimmer.inject (buffer, numChannels, n, shimmerAmount);

    const auto delaySamples = static_cast<float> (
        static_cast<int> (params.predelay * 0.001f * static_cast<float> (currentSampleRate)));
    preDelayMove.setTarget (delaySamples, n);
    if (preDelayMove.isMoving())
    {
        for (int i = 0; i < n; ++i)
        {
            const auto taps = preDelayMove.next();
            for (int k = 0; k < numChannels; ++k)
            {
                auto& x = buffer.getWritePointer (k)[i];
                preDelay.pushSample (k, x);
                if (taps.weightOfTo < 1.0f)
                {
                    const auto old = preDelay.popSample (k, taps.from, false);
                    x = old + taps.weightOfTo * (preDelay.popSample (k, taps.to) - old);
                }
                else
                {
                    x = preDelay.popSample (k, taps.to);
                }
            }
        }
    }
    else
    {
        preDelay.setDelay (preDelayMove.delay());
        for (int k = 0; k < numChannels; ++k)
        {
            auto* x = buffer.getWritePointer (k);
            for (int i = 0; i < n; ++i)
            {
                preDelay.pushSample (k, x[i]);
                x[i] = preDelay.popSample (k);
            }
        }
    }

    damping.process (buffer, numChannels, n);

    for (int k = 0; k < numChannels; ++k)
        wetBuffer.copyFrom (k, 0, buffer, k, 0, n);
    if (numChannels == 1)
        wetBuffer.copyFrom (1, 0, buffer, 0, 0, n);

    processWetPath (params, n);

    // Haas fades between the plain and the delayed right channel rather than
    // jumping from one to the other; a mono block has no right channel to delay.
    haasWeight.setTarget (params.haas ? 1.0f : 0.0f, n);
    if (numChannels == 1)
        haasWeight.jumpTo (haasWeight.targetValue());
    else if (haasWeight.isGliding())
        crossFadeHaas (n);
    else if (haasWeight.value() > 0.0f)
        haas.process (wetBuffer.getWritePointer (1), n);
    else
        haas.write (wetBuffer.getReadPointer (1), n);

    dryWeight.setTarget (1.0f - params.wet, n);
    wetWeight.setTarget (params.wet * params.gain, n);
    mixOutput (buffer, numChannels, n);

    const auto peakL = n > 0 ? buffer.getMagnitude (0, 0, n) : 0.0f;
    const auto peakR = numChannels == 2 && n > 0 ? buffer.getMagnitude (1, 0, n) : peakL;
    updateMeterLevel (meterLevelL, peakL);
    updateMeterLevel (meterLevelR, peakR);
}

void VorloProcessor::crossFadeHaas (int n) noexcept
{
    // The tail's scratch is free once the wet path is done.
    auto* plain = tailBuffer.getWritePointer (0);
    auto* right = wetBuffer.getWritePointer (1);
    juce::FloatVectorOperations::copy (plain, right, n);
    haas.process (right, n);
    for (int i = 0; i < n; ++i)
        right[i] = plain[i] + haasWeight.next() * (right[i] - plain[i]);
}

void VorloProcessor::mixOutput (juce::AudioBuffer<float>& buffer, int numChannels, int n) noexcept
{
    if (dryWeight.isGliding() || wetWeight.isGliding())
    {
        auto* outL = buffer.getWritePointer (0);
        auto* outR = numChannels == 2 ? buffer.getWritePointer (1) : nullptr;
        const auto* dryL = dryBuffer.getReadPointer (0);
        const auto* dryR = dryBuffer.getReadPointer (1);
        const auto* wetL = wetBuffer.getReadPointer (0);
        const auto* wetR = wetBuffer.getReadPointer (1);
        for (int i = 0; i < n; ++i)
        {
            const auto d = dryWeight.next();
            const auto w = wetWeight.next();
            if (outR != nullptr)
            {
                outL[i] = d * dryL[i] + w * wetL[i];
                outR[i] = d * dryR[i] + w * wetR[i];
            }
            else
            {
                outL[i] = d * dryL[i] + 0.5f * w * wetL[i] + 0.5f * w * wetR[i];
            }
        }
        return;
    }

    // Steady: the buffer operations, which leave the input untouched at wet 0.
    const auto dryGain = dryWeight.value();
    const auto wetGain = wetWeight.value();
    if (numChannels == 2)
    {
        for (int k = 0; k < 2; ++k)
        {
            buffer.copyFrom (k, 0, dryBuffer.getReadPointer (k), n, dryGain);
            buffer.addFrom (k, 0, wetBuffer, k, 0, n, wetGain);
        }
    }
    else
    {
        buffer.copyFrom (0, 0, dryBuffer.getReadPointer (0), n, dryGain);
        buffer.addFrom (0, 0, wetBuffer, 0, 0, n, 0.5f * wetGain);
        buffer.addFrom (0, 0, wetBuffer, 1, 0, n, 0.5f * wetGain);
    }
}

void VorloProcessor::processWetPath (const BlockParameters& params, int n)
{
    const auto& controls = params.wetControls;
    auto wetBlock = juce::dsp::AudioBlock<float> (wetBuffer).getSubBlock (0, static_cast<size_t> (n));

    if (convolutionReady)
        convolution.process (wetBlock);

    auto* wetL = wetBuffer.getWritePointer (0);
    auto* wetR = wetBuffer.getWritePointer (1);

    // The framework's tail drops its input the moment it freezes and takes it
    // back just as abruptly, which clicks when its delays play the cut out. The
    // input is faded here instead, and the tail freezes once it is silent.
    tailInput.setTarget (controls.frozen ? 0.0f : 1.0f, n);
    auto tailControls = controls;
    tailControls.frozen = controls.frozen && !tailInput.isGliding();
    for (int k = 0; k < 2; ++k)
    {
        if (tailInput.isGliding())
        {
            auto fade = tailInput;
            const auto* wet = wetBuffer.getReadPointer (k);
            auto* tail = tailBuffer.getWritePointer (k);
            for (int i = 0; i < n; ++i)
                tail[i] = fade.next() * wet[i];
        }
        else
        {
            tailBuffer.copyFrom (k, 0, wetBuffer, k, 0, n);
        }
    }
    for (int i = 0; i < n && tailInput.isGliding(); ++i)
        tailInput.next();
    reverb.setParameters (tailParameters (tailControls));
    auto tailBlock = juce::dsp::AudioBlock<float> (tailBuffer).getSubBlock (0, static_cast<size_t> (n));
    reverb.process (juce::dsp::ProcessContextReplacing<float> (tailBlock));

    tailLevelGlide.setTarget (tailLevel (controls), n);
    if (tailLevelGlide.isGliding())
    {
        for (int k = 0; k < 2; ++k)
        {
            auto level = tailLevelGlide;
            auto* wet = wetBuffer.getWritePointer (k);
            const auto* tail = tailBuffer.getReadPointer (k);
            for (int i = 0; i < n; ++i)
                wet[i] = 0.72f * wet[i] + level.next() * tail[i];
        }
        for (int i = 0; i < n; ++i)
            tailLevelGlide.next();
    }
    else
    {
        for (int k = 0; k < 2; ++k)
        {
            juce::FloatVectorOperations::multiply (wetBuffer.getWritePointer (k), 0.72f, n);
            juce::FloatVectorOperations::addWithMultiply (
                wetBuffer.getWritePointer (k), tailBuffer.getReadPointer (k), tailLevelGlide.value(), n);
        }
    }

    if (params.shimmerRunning)
        shimmer.capture (wetL, wetR, n, currentSampleRate);

    const auto pressAmount = controls.frozen ? 0.0f : params.press;
    const auto driveAmount = controls.frozen ? 0.0f : params.drive;

    compressor.process (wetBlock, pressThresholdDb (pressAmount, controls.shimmer),
                        pressRatio (pressAmount, controls.shimmer), pressAmount > 0.001f);

    drive.process (wetL, wetR, n, pressAmount, driveAmount);

    echoAmount.setTarget (controls.delay > 0.001f ? controls.delay : 0.0f, n);
    if (echoAmount.isGliding() || echoAmount.value() > 0.0f)
        echo.process (wetL, wetR, n, echoAmount, currentSampleRate);
}

//==============================================================================
// State

void VorloProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty ("currentPreset", currentProgram.load(), nullptr);

    // The samples of a custom response go straight from the source buffer into
    // the document, so the buffer stays locked until it is written.
    const juce::ScopedLock lock (irLock);
    state.setProperty ("currentIRIndex", currentIRIndex, nullptr);
    state.setProperty ("currentIRName", currentIRName, nullptr);
    std::vector<StateDocument::ExternalBlock> samples;
    if (currentIRIndex < 0 && hasIR)
        samples = CustomIRState::describe (state, sourceIR, sourceIRSampleRate);
    destData = StateDocument::write (state, samples);
}

void VorloProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Unreadable data, text that is not UTF-8 (on which the framework's parser can
    // loop for ever) or no document: nothing changes.
    auto restored = StateDocument::read (data, sizeInBytes);
    if (!restored.has_value())
        return;
    auto& state = *restored;

    // A damaged project can carry values that are not numbers ("abc", "", "nan",
    // "1e999"); restoring them would put 0, NaN or infinity on the audio thread, so
    // those parameters stay as they are.
    for (auto child : state)
    {
        auto* current = apvts.getRawParameterValue (child.getProperty ("id").toString());
        if (current != nullptr && !parseFiniteNumber (child.getProperty ("value")).has_value())
            child.setProperty ("value", current->load(), nullptr);
    }

    currentProgram =
        juce::jlimit (0, kNumPresets - 1, static_cast<int> (state.getProperty ("currentPreset", -1)));
    apvts.replaceState (state);
    setParametersExactly (state);
    restoreResponse (state);
}

void VorloProcessor::setParametersExactly (const juce::ValueTree& state)
{
    // The tree restore skips a parameter whose snapped value did not change, so a
    // switch a host had left at a raw 0.13 would stay there instead of taking the
    // saved 0. Hosts compare raw values after a restore.
    for (auto child : state)
    {
        auto* parameter = apvts.getParameter (child.getProperty ("id").toString());
        const auto saved = parseFiniteNumber (child.getProperty ("value"));
        if (parameter == nullptr || !saved.has_value())
            continue;

        const auto normalised = parameter->convertTo0to1 (static_cast<float> (*saved));
        if (parameter->getValue() != normalised)
            parameter->setValueNotifyingHost (normalised);
    }
}

void VorloProcessor::restoreResponse (const juce::ValueTree& state)
{
    const auto index = static_cast<int> (state.getProperty ("currentIRIndex", currentProgram.load()));

    if (index >= 0 && index < kNumPresets)
    {
        loadBuiltInIR (index);
        return;
    }

    if (index == -1)
    {
        if (auto restored = CustomIRState::read (state))
        {
            installSourceIR (std::move (restored->buffer), restored->sampleRate, -1, restored->name);
            scheduleIRRebuild();
            return;
        }
    }

    loadBuiltInIR (currentProgram.load());
}

//==============================================================================

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VorloProcessor();
}
