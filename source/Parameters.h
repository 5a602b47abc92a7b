#pragma once

#include "Readouts.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <optional>

// Every parameter's value at one moment, as the chain reads them once per block.
// Switches are on above 0.5 of their raw value.
struct ParameterSnapshot
{
    float wet, predelay, stretch, shimmer;
    bool direction;
    float lf, hf, delay, gain;
    bool normalize, haas;
    float tail, decay, density, press, drive;
    bool freeze;
};

// One factory program per built-in impulse response: the IR's synthesis
// recipe and the parameter values the program sets. The programs themselves
// are in FactoryPresets.h; the type is here because the parameter table names
// the field that sets each parameter.
struct FactoryPreset
{
    const char* key;
    const char* name;
    float irLength;
    float irEarlySize;
    float irDamping;
    float wet, shimmer, delay, stretch, predelay, lf, hf, gain, tail, decay, density, press, drive;
    bool haas;
};

namespace VorloParams
{
// Parameter identifiers. Hosts, saved projects, presets and the editor all refer to
// parameters by these strings, so they must never change.
inline constexpr const char* wet = "wet";
inline constexpr const char* predelay = "predelay";
inline constexpr const char* stretch = "stretch";
inline constexpr const char* shimmer = "shimmer";
inline constexpr const char* direction = "direction";
inline constexpr const char* lf = "lf";
inline constexpr const char* hf = "hf";
inline constexpr const char* delay = "delay";
inline constexpr const char* gain = "gain";
inline constexpr const char* normalize = "normalize";
inline constexpr const char* haas = "haas";
inline constexpr const char* tail = "tail";
inline constexpr const char* decay = "decay";
inline constexpr const char* density = "density";
inline constexpr const char* press = "press";
inline constexpr const char* drive = "drive";
inline constexpr const char* freeze = "freeze";

// The editor's pages that hold rows, in tab order.
enum class Page
{
    shapePage,
    tailPage,
    colorPage
};

// A parameter's slider row in the editor.
struct Row
{
    const char* caption = nullptr; // none: the parameter has no row
    const char* purpose = nullptr; // the first half of the row's tooltip
    Readout readout = Readout::percent;
    Page page = Page::shapePage;
};

// Everything the product says about one parameter. A switch is a parameter
// with `on`; every other one is continuous and has `value`.
struct Spec
{
    const char* id;
    const char* name;
    float start = 0.0f, end = 1.0f, step = 0.01f, skew = 1.0f;
    float defaultValue = 0.0f;
    const char* unit = ""; // of the plain value, as the renderer takes and lists it
    float ParameterSnapshot::*value = nullptr;
    bool ParameterSnapshot::*on = nullptr;
    // What a program sets: its field; without one, the parameter's default,
    // unless programs keep the parameter as it is.
    float FactoryPreset::*programField = nullptr;
    bool FactoryPreset::*programSwitch = nullptr;
    bool keptByPrograms = false;
    Row row = {};

    constexpr bool isSwitch() const noexcept { return on != nullptr; }
    constexpr bool hasRow() const noexcept { return row.caption != nullptr; }
};

// The parameters in host order: a host that stores automation by index relies
// on it, so a new parameter goes at the end.
// clang-format off
inline constexpr Spec table[] = {
    {.id = wet, .name = "Dry/Wet", .defaultValue = 0.5f,
     .value = &ParameterSnapshot::wet, .programField = &FactoryPreset::wet,
     .row = {"DRY / WET", "Balance of the reverb against the dry signal", Readout::percent, Page::shapePage}},
    {.id = predelay, .name = "Pre-Delay", .end = 120.0f, .step = 1.0f, .unit = "ms",
     .value = &ParameterSnapshot::predelay, .programField = &FactoryPreset::predelay,
     .row = {"PRE DLY", "Time before the reverb starts", Readout::milliseconds, Page::shapePage}},
    {.id = stretch, .name = "IR Stretch", .start = 0.1f, .end = 4.0f, .defaultValue = 1.0f, .unit = "x",
     .value = &ParameterSnapshot::stretch, .programField = &FactoryPreset::stretch,
     .row = {"IR STRETCH", "Stretches or shortens the impulse response in time", Readout::factor, Page::shapePage}},
    {.id = shimmer, .name = "Shimmer",
     .value = &ParameterSnapshot::shimmer, .programField = &FactoryPreset::shimmer,
     .row = {"SHIMMER", "Octave-up shimmer fed into the reverb", Readout::percent, Page::shapePage}},
    {.id = direction, .name = "Direction", .on = &ParameterSnapshot::direction},
    {.id = lf, .name = "LF Damp", .start = 20.0f, .end = 800.0f, .step = 1.0f, .defaultValue = 20.0f, .unit = "Hz",
     .value = &ParameterSnapshot::lf, .programField = &FactoryPreset::lf,
     .row = {"LF DAMP", "Cuts the reverb's lows below this frequency", Readout::hertz, Page::colorPage}},
    {.id = hf, .name = "HF Damp", .start = 1000.0f, .end = 20000.0f, .step = 100.0f, .defaultValue = 20000.0f,
     .unit = "Hz", .value = &ParameterSnapshot::hf, .programField = &FactoryPreset::hf,
     .row = {"HF DAMP", "Damps the reverb's highs above this frequency", Readout::hertz, Page::colorPage}},
    {.id = delay, .name = "Delay",
     .value = &ParameterSnapshot::delay, .programField = &FactoryPreset::delay,
     .row = {"ADD DELAY", "Three-tap echo added to the reverb", Readout::percent, Page::colorPage}},
    {.id = gain, .name = "Output", .end = 4.0f, .defaultValue = 1.0f, .unit = "x",
     .value = &ParameterSnapshot::gain, .programField = &FactoryPreset::gain,
     .row = {"WET LEVEL", "Level of the reverb", Readout::decibels, Page::colorPage}},
    {.id = normalize, .name = "Normalize", .defaultValue = 1.0f, .on = &ParameterSnapshot::normalize,
     .keptByPrograms = true},
    {.id = haas, .name = "Haas", .on = &ParameterSnapshot::haas, .programSwitch = &FactoryPreset::haas},
    {.id = tail, .name = "Tail Mix", .defaultValue = 0.55f,
     .value = &ParameterSnapshot::tail, .programField = &FactoryPreset::tail,
     .row = {"TAIL MIX", "Level of the parametric tail", Readout::percent, Page::tailPage}},
    {.id = decay, .name = "Tail Decay", .start = 0.5f, .end = 30.0f, .step = 0.1f, .skew = 0.35f,
     .defaultValue = 8.0f, .unit = "s", .value = &ParameterSnapshot::decay, .programField = &FactoryPreset::decay,
     .row = {"TAIL DECAY", "How long the parametric tail rings", Readout::seconds, Page::tailPage}},
    {.id = density, .name = "Tail Density", .defaultValue = 0.7f,
     .value = &ParameterSnapshot::density, .programField = &FactoryPreset::density,
     .row = {"DENSITY", "How dense the tail's reflections are", Readout::percent, Page::tailPage}},
    {.id = press, .name = "Wet Press", .defaultValue = 0.5f,
     .value = &ParameterSnapshot::press, .programField = &FactoryPreset::press,
     .row = {"TAIL COMP", "Compression of the tail", Readout::percent, Page::tailPage}},
    {.id = drive, .name = "Wet Drive", .defaultValue = 0.25f,
     .value = &ParameterSnapshot::drive, .programField = &FactoryPreset::drive,
     .row = {"TAIL DRIVE", "Saturation of the tail", Readout::percent, Page::tailPage}},
    {.id = freeze, .name = "Freeze", .on = &ParameterSnapshot::freeze},
};
// clang-format on

inline constexpr auto numParameters = std::size (table);

inline constexpr auto hostOrder = []
{
    std::array<const char*, numParameters> ids{};
    for (size_t i = 0; i < numParameters; ++i)
        ids[i] = table[i].id;
    return ids;
}();

// The editor's rows, one per parameter that has one.
inline constexpr int numRows = []
{
    auto rows = 0;
    for (const auto& spec : table)
        rows += spec.hasRow() ? 1 : 0;
    return rows;
}();

// The parameter with `id`, or none.
const Spec* find (juce::StringRef id) noexcept;

// The plain value program `program` gives the parameter, or none when programs
// keep it as it is.
constexpr std::optional<float> programValue (const Spec& spec, const FactoryPreset& program) noexcept
{
    if (spec.programField != nullptr)
        return program.*spec.programField;
    if (spec.programSwitch != nullptr)
        return program.*spec.programSwitch ? 1.0f : 0.0f;
    if (spec.keptByPrograms)
        return std::nullopt;
    return spec.defaultValue;
}

// The text a continuous parameter's plain value shows wherever text is asked
// for: the editor's read-out, a host's controls and lanes, the renderer's list.
juce::String valueToText (const Spec& spec, float value);

// A text typed for a continuous parameter, read as its read-out reads it (see
// readTyped); a text that means what the text shown for one of the range's
// ends means is that end, so both ends can be typed as they are shown. Not
// limited to the range.
TypedValue textToValue (const Spec& spec, const juce::String& text);

// The parameters in host order, each continuous one giving and taking text
// as `valueToText` and `textToValue` do; a text that gives no value leaves
// the parameter where it is.
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
} // namespace VorloParams

// The values of the parameters of a state made with `createLayout`.
class VorloParameters
{
public:
    explicit VorloParameters (juce::AudioProcessorValueTreeState& state);

    // Lock-free: plain atomic loads, for the audio thread.
    ParameterSnapshot snapshot() const noexcept;

private:
    std::array<const std::atomic<float>*, VorloParams::numParameters> values{};
};
