/*
 * Shared support for the fuzzers: one long-lived processor, a way to compare its settings before
 * and after an input, and checks that abort the process when a rule is broken. A fuzzer captures
 * the settings, feeds its input in, and on rejection requires an equal capture. Otherwise it asks
 * exceedsPlayedBound whether to check settings only and go back to a short response, or to play a
 * block through requireSound. Because the processor is shared, whatever one input installs is
 * still there when the next one starts.
 */
#include "FuzzSupport.h"

#include "Parameters.h"
#include "ir/BuiltInIR.h"

#include <cstring>

namespace FuzzSupport
{
namespace
{
constexpr double sampleRate = 22050.0;
constexpr int blockSize = 64;
} // namespace

VorloProcessor& processor()
{
    // Held by pointer and never deleted, so no processor destructor runs during static teardown at
    // exit.
    static auto* instance = []
    {
        // Timers and asynchronous updates post to the message queue; nothing runs
        // the queue here, the fuzzers flush the owed rebuild themselves.
        juce::MessageManager::getInstance();
        auto* p = new VorloProcessor();
        p->setPlayConfigDetails (2, 2, sampleRate, blockSize);
        p->prepareToPlay (sampleRate, blockSize);
        return p;
    }();
    return *instance;
}

bool Settings::operator== (const Settings& other) const
{
    return parameters == other.parameters && program == other.program && irIndex == other.irIndex &&
           irName == other.irName && irChannels == other.irChannels && irLength == other.irLength &&
           irRate == other.irRate && irChecksum == other.irChecksum;
}

Settings capture (VorloProcessor& p)
{
    Settings s;
    for (auto* parameter : p.getParameters())
        s.parameters.push_back (parameter->getValue());
    s.program = p.getCurrentProgram();

    s.irIndex = p.irSource()->index;
    s.irName = p.irSource()->name;
    s.irChannels = p.irSource()->buffer.getNumChannels();
    s.irLength = p.irSource()->buffer.getNumSamples();
    s.irRate = p.irSource()->sampleRate;
    s.irChecksum = 14695981039346656037ull;
    // Takes one sample in 97 per channel: 300 samples contribute indices 0, 97, 194 and 291. The
    // hash depends on order, so swapping two differing channels normally changes it.
    for (int c = 0; c < s.irChannels; ++c)
        for (int i = 0; i < s.irLength; i += 97)
        {
            const auto sample = p.irSource()->buffer.getSample (c, i);
            juce::uint32 bits = 0;
            std::memcpy (&bits, &sample, sizeof (bits));
            s.irChecksum = (s.irChecksum ^ bits) * 1099511628211ull; // FNV-1a
        }
    return s;
}

void require (bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf (stderr, "requirement failed: %s\n", what);
        std::abort();
    }
}

void requireSettings (VorloProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        const auto value = parameter->getValue();
        require (std::isfinite (value) && value >= 0.0f && value <= 1.0f, "parameter within its range");
    }
    // The loop above sees normalised values; these are plain ones, such as 1000 to 20000 for hf,
    // so each needs its own range.
    for (auto* id : VorloParams::hostOrder)
    {
        const auto raw = p.apvts.getRawParameterValue (id)->load();
        const auto& range = p.apvts.getParameterRange (id);
        require (std::isfinite (raw) && raw >= range.start && raw <= range.end, "raw value within its range");
    }
    require (p.getCurrentProgram() >= 0 && p.getCurrentProgram() < p.getNumPrograms(), "program in range");

    {
        require (p.irSource()->index >= -1 && p.irSource()->index < p.getNumPrograms(),
                 "response index in range");
        require (BuiltInIR::isAcceptable (p.irSource()->numChannels(), p.irSource()->numSamples(),
                                          p.irSource()->sampleRate),
                 "installed response acceptable");
    }
}

bool exceedsPlayedBound (VorloProcessor& p)
{
    const auto stretch = static_cast<double> (p.apvts.getRawParameterValue (VorloParams::stretch)->load());
    // A negative index marks a custom response. For example, 96000 samples at 48000 Hz last 2 s;
    // stretched by 2.5 they make 5 s, over the 4 s bound. Exactly 4 s is still played.
    return p.irSource()->index < 0 &&
           p.irSource()->numSamples() / p.irSource()->sampleRate * stretch > maxPlayedCustomSeconds;
}

void returnToShortIR (VorloProcessor& p)
{
    p.setCurrentProgram (0);
    p.flushPendingIRRebuild();
}

void requireSound (VorloProcessor& p)
{
    // Checked before the flush, so settings out of range abort before a rebuild uses them.
    requireSettings (p);

    p.flushPendingIRRebuild();
    juce::AudioBuffer<float> block (2, blockSize);
    // A unit impulse on both channels. The zeros must be written too, since a new AudioBuffer's
    // samples are uninitialised.
    for (int i = 0; i < blockSize; ++i)
        for (int c = 0; c < 2; ++c)
            block.setSample (c, i, i == 0 ? 1.0f : 0.0f);
    juce::MidiBuffer midi;
    p.processBlock (block, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            require (std::isfinite (block.getSample (c, i)), "finite output");
}
} // namespace FuzzSupport
