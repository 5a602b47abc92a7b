/*
 * Builds saved plug-in states and impulse responses for the benchmark modes, and appends result
 * lines to CSV files. A state is a ValueTree with one child per parameter, plus properties naming
 * the current program and response; for a custom response, CustomIRState also writes the samples
 * into that tree. runChange, for one, makes a probe, wraps it in a state and restores that state
 * into a plug-in instance.
 */
#include "Bench.h"

#include "FactoryPresets.h"
#include "Parameters.h"
#include "state/CustomIRState.h"
#include "state/StateProperties.h"

namespace
{
constexpr double stateRate = 48000.0;

// Values go in as plain units, such as 20000 for `hf`, not scaled to 0 to 1.
juce::ValueTree withParameters (const std::vector<std::pair<const char*, float>>& values)
{
    juce::ValueTree state (StateProperties::type);
    for (const auto& [id, value] : values)
    {
        juce::ValueTree parameter (StateProperties::parameter);
        parameter.setProperty (StateProperties::parameterId, id, nullptr);
        parameter.setProperty (StateProperties::parameterValue, value, nullptr);
        state.appendChild (parameter, nullptr);
    }
    return state;
}
} // namespace

void appendLine (const juce::File& csv, const juce::String& header, const juce::String& line)
{
    // Tested before the first append, which creates the file. An existing file keeps the header it
    // has, so lines with other columns need a new file.
    if (!csv.existsAsFile())
        csv.appendText (header + "\n");
    csv.appendText (line + "\n");
}

namespace BenchStates
{
juce::AudioBuffer<float> probeIR (double seconds, float sign)
{
    // At least one sample, so that x[0] exists even for zero seconds.
    const auto length = juce::jmax (1, static_cast<int> (seconds * stateRate));
    juce::AudioBuffer<float> ir (2, length);
    // With the fixed seed, probes of one length have the same tail whatever `sign` is, so a pair
    // made with 1 and -1 differs in the first sample alone.
    juce::Random random (3);
    for (int channel = 0; channel < 2; ++channel)
    {
        auto* x = ir.getWritePointer (channel);
        for (int i = 0; i < length; ++i)
            x[i] = 0.001f * (random.nextFloat() - 0.5f) *
                   std::exp (-6.9f * static_cast<float> (i) / static_cast<float> (length));
        x[0] = sign;
    }
    return ir;
}

juce::ValueTree plainCustom (const juce::AudioBuffer<float>& ir)
{
    using namespace VorloParams;
    auto state = withParameters ({{wet, 1.0f},
                                  {predelay, 0.0f},
                                  {stretch, 1.0f},
                                  {shimmer, 0.0f},
                                  {direction, 0.0f},
                                  {lf, 20.0f},
                                  {hf, 20000.0f},
                                  {delay, 0.0f},
                                  {gain, 1.0f},
                                  {normalize, 0.0f},
                                  {haas, 0.0f},
                                  {tail, 0.0f},
                                  {decay, 8.0f},
                                  {density, 0.7f},
                                  {press, 0.0f},
                                  {drive, 0.0f},
                                  {freeze, 0.0f}});
    state.setProperty (StateProperties::currentPreset, 0, nullptr);
    // An index of -1 goes with a custom response; program() writes the same when it is given `ir`.
    state.setProperty (StateProperties::currentIRIndex, -1, nullptr);
    state.setProperty (StateProperties::currentIRName, "PROBE", nullptr);
    CustomIRState::write (state, ir, stateRate);
    return state;
}

juce::ValueTree program (int index, const juce::AudioBuffer<float>* ir)
{
    const auto& p = kPresets[static_cast<size_t> (index)];
    // Exactly the values selecting the program sets; normalising, which a
    // program leaves alone, at its default.
    std::vector<std::pair<const char*, float>> values;
    for (const auto& spec : VorloParams::table)
        values.emplace_back (spec.id, VorloParams::programValue (spec, p).value_or (spec.defaultValue));
    auto state = withParameters (values);
    state.setProperty (StateProperties::currentPreset, index, nullptr);
    state.setProperty (StateProperties::currentIRIndex, ir != nullptr ? -1 : index, nullptr);
    state.setProperty (StateProperties::currentIRName, ir != nullptr ? "PROBE" : p.name, nullptr);
    if (ir != nullptr)
        CustomIRState::write (state, *ir, stateRate);
    return state;
}
} // namespace BenchStates
