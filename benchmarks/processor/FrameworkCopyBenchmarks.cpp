// Each of our copies of a framework class beside that class, in the stage that
// uses it, as the chain runs it at SMALL ROOM's settings, 48 kHz stereo, block
// 128: a copy is kept only where it saves a clear share of its stage's cost,
// which the whole stages in StageBenchmarks.cpp give in the same run.

#include "StageBench.h"
#include "dsp/DampingFilters.h"
#include "dsp/PreDelay.h"
#include "dsp/Press.h"
#include "dsp/SectionPipeline.h"
#include "dsp/TailSettings.h"
#include "dsp/ThreeTapDelay.h"

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 128;
const auto& program = kPresets[0];
const juce::dsp::ProcessSpec stereo{rate, blockSize, 2};

using Coefficients = juce::dsp::IIR::Coefficients<float>;
using LinearDelayLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;

// Stage needs prepare (spec) and process (block, settings); Settings is deduced from the argument.
// The stage is built and prepared before measureLoad gets its callback, and each call of the
// benchmark function starts with a fresh one, so no filter or delay history carries over.
template <typename Stage, typename Settings>
void steadyLoad (benchmark::State& state, const Settings& settings)
{
    Stage stage;
    stage.prepare (stereo);
    measureLoad (state, rate, blockSize,
                 [&stage, &settings] (juce::dsp::AudioBlock<float> block)
                 { stage.process (block, settings); });
}

Coefficients::Ptr coefficients (const DampingFilters::Biquad& b)
{
    // Biquad holds b0, b1, b2, a1, a2 already normalised; the framework's constructor wants a0 as
    // well and divides by it, so 1.0f leaves the values as they are.
    return new Coefficients (b[0], b[1], b[2], 1.0f, b[3], b[4]);
}

// The damping on the framework's biquads: each corner one filter a channel,
// over the whole block.
class FrameworkDamping
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        // The state has to be in place before prepare, which creates the per-channel filters
        // around that coefficient object; replacing it later would leave them on the old one. The
        // corners come from program here, as process ignores its settings.
        lf.state = coefficients (DampingFilters::highPass (program.lf, spec.sampleRate));
        hf.state = coefficients (DampingFilters::lowPass (program.hf, spec.sampleRate));
        lf.prepare (spec);
        hf.prepare (spec);
    }

    void process (juce::dsp::AudioBlock<float> io, const DampingFilters::Settings&) noexcept
    {
        const juce::dsp::ProcessContextReplacing<float> context (io);
        lf.process (context);
        hf.process (context);
    }

private:
    juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, Coefficients> lf, hf;
};

// The shimmer's anti-aliasing, four low-pass sections in series a channel, on
// the framework's filter over the whole block, section by section.
class FrameworkAntiAlias
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        for (auto& channel : sections)
            for (auto& section : channel)
            {
                // A corner of 0.22 times the rate is 10560 Hz at 48 kHz. OurAntiAlias designs its
                // sections with the same call, so the variants differ in how the filters run, not
                // in their coefficients.
                section.coefficients =
                    Coefficients::makeLowPass (spec.sampleRate, 0.22 * spec.sampleRate, 2.5629f);
                section.prepare ({spec.sampleRate, spec.maximumBlockSize, 1});
            }
    }

    void process (juce::dsp::AudioBlock<float> io, int) noexcept
    {
        for (size_t c = 0; c < 2; ++c)
        {
            auto channel = io.getSingleChannelBlock (c);
            for (auto& section : sections[c])
                section.process (juce::dsp::ProcessContextReplacing<float> (channel));
        }
    }

private:
    juce::dsp::IIR::Filter<float> sections[2][4];
};

// The same on our sections, one after another per sample, or pipelined four
// to a vector as the shimmer runs them.
template <bool pipelined> class OurAntiAlias
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        for (auto& channel : sections)
            for (auto& section : channel)
            {
                section.coefficients =
                    Coefficients::makeLowPass (spec.sampleRate, 0.22 * spec.sampleRate, 2.5629f);
                section.prepare (spec);
            }
    }

    void process (juce::dsp::AudioBlock<float> io, int) noexcept
    {
        const auto n = static_cast<int> (io.getNumSamples());
        if constexpr (pipelined)
        {
            // The first index is the channel, the second the section in series order. The in and
            // out arrays below hold the same pointers, so the pipeline works in place.
            SecondOrderFilter* const lanes[2][4] = {
                {&sections[0][0], &sections[0][1], &sections[0][2], &sections[0][3]},
                {&sections[1][0], &sections[1][1], &sections[1][2], &sections[1][3]}};
            const float* const in[2][1] = {{io.getChannelPointer (0)}, {io.getChannelPointer (1)}};
            float* const out[2][1] = {{io.getChannelPointer (0)}, {io.getChannelPointer (1)}};
            SectionPipeline<4, 2>::run (lanes, in, out, n);
        }
        else
        {
            for (size_t c = 0; c < 2; ++c)
            {
                auto* x = io.getChannelPointer (c);
                // A sample passes all four sections before the next one starts, and each section
                // needs the result of the one before it.
                for (int i = 0; i < n; ++i)
                    for (auto& section : sections[c])
                        x[i] = section.processSample (x[i]);
            }
        }
    }

private:
    SecondOrderFilter sections[2][4];
};

// The pre-delay's steady path (no move under way) on the framework's delay line.
class FrameworkPreDelay
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        line.prepare (spec);
        line.setMaximumDelayInSamples (static_cast<int> (0.5 * spec.sampleRate));
        sampleRate = spec.sampleRate;
    }

    void process (juce::dsp::AudioBlock<float> io, const PreDelay::Settings& settings) noexcept
    {
        // Truncating to whole samples leaves the linear interpolation no fraction: 10.01 ms at 48
        // kHz is 480.48 samples and becomes 480.
        line.setDelay (static_cast<float> (
            static_cast<int> (settings.milliseconds * 0.001f * static_cast<float> (sampleRate))));
        for (size_t k = 0; k < io.getNumChannels(); ++k)
        {
            auto* x = io.getChannelPointer (k);
            for (int i = 0; i < static_cast<int> (io.getNumSamples()); ++i)
            {
                // Pushing first lets a delay of 0 return the sample just written. The line keeps
                // separate positions for each channel, so one channel can run through the block
                // before the other.
                line.pushSample (static_cast<int> (k), x[i]);
                x[i] = line.popSample (static_cast<int> (k));
            }
        }
    }

private:
    LinearDelayLine line;
    double sampleRate = 48000.0;
};

// The press's settled path on the framework's ballistics filter.
class FrameworkPress
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        envelope.setLevelCalculationType (juce::dsp::BallisticsFilterLevelCalculationType::peak);
        envelope.setAttackTime (12.0f);
        envelope.setReleaseTime (280.0f);
        // Comes last because it sets the sample rate, from which it works out the attack and
        // release coefficients again.
        envelope.prepare (spec);
    }

    void process (juce::dsp::AudioBlock<float> io, const Press::Settings& settings) noexcept
    {
        // Threshold and ratio depend only on the settings, so they are worked out once a block.
        // The -200 dB floor, in place of the default -100 dB, keeps very low thresholds from
        // turning into a gain of zero, by which the next line divides.
        const auto t =
            juce::Decibels::decibelsToGain (pressThresholdDb (settings.amount, settings.shimmer), -200.0f);
        const auto tInverse = 1.0f / t;
        const auto rInverse = 1.0f / pressRatio (settings.amount, settings.shimmer);
        auto gain = [&] (int channel, float x)
        {
            const auto env = envelope.processSample (channel, x);
            // Above the threshold the excess in dB shrinks to 1/ratio. With t = 0.1, a ratio of 4
            // and env = 0.4, the gain is 4 to the power -0.75, about 0.354, and a level of 0.4
            // becomes 0.141: 12 dB over becomes 3 dB over.
            return env < t ? 1.0f : std::pow (env * tInverse, rInverse - 1.0f);
        };
        auto* left = io.getChannelPointer (0);
        auto* right = io.getChannelPointer (1);
        for (int i = 0; i < static_cast<int> (io.getNumSamples()); ++i)
        {
            left[i] = gain (0, left[i]) * left[i];
            right[i] = gain (1, right[i]) * right[i];
        }
    }

private:
    juce::dsp::BallisticsFilter<float> envelope;
};

// The echo's three taps on the framework's delay line instead of our rings.
// Its reads interpolate with the framework's formula, not the ring's.
class FrameworkEcho
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        line.prepare (spec);
        line.setMaximumDelayInSamples (static_cast<int> (0.7 * spec.sampleRate));
        const auto r = static_cast<float> (spec.sampleRate);
        // About 7200, 14400 and 26400 samples at 48 kHz, all within the 33600 the line is sized
        // for.
        taps = {r * 0.15f, r * 0.30f, r * 0.55f};
    }

    void process (juce::dsp::AudioBlock<float> io, const ThreeTapDelay::Settings& settings) noexcept
    {
        // The taps lean left, right, left: the far side gets 0.3 of the near side's weight, so the
        // second tap is 0.105 on the left and 0.35 on the right.
        constexpr float weightsL[] = {0.5f, 0.35f * 0.3f, 0.22f};
        constexpr float weightsR[] = {0.5f * 0.3f, 0.35f, 0.22f * 0.3f};
        auto* left = io.getChannelPointer (0);
        auto* right = io.getChannelPointer (1);
        for (int i = 0; i < static_cast<int> (io.getNumSamples()); ++i)
        {
            // Only the dry input enters the line, before the echo is added to the sample, so the
            // echoes do not feed back.
            line.pushSample (0, left[i]);
            line.pushSample (1, right[i]);
            auto sumL = 0.0f, sumR = 0.0f;
            for (size_t t = 0; t < 3; ++t)
            {
                // The last argument moves the read position on; only the last tap does so, keeping
                // one step per pushed sample. Moving at every tap would shift the later reads.
                sumL += weightsL[t] * line.popSample (0, taps[t], t == 2);
                sumR += weightsR[t] * line.popSample (1, taps[t], t == 2);
            }
            left[i] += settings.amount * sumL;
            right[i] += settings.amount * sumR;
        }
    }

private:
    LinearDelayLine line;
    std::array<float, 3> taps{};
};

template <typename Damping> void damping (benchmark::State& state)
{
    Damping stage;
    stage.prepare (stereo);
    // FrameworkDamping designs its filters in prepare and has no design method, so the branch must
    // be dropped at compile time. This extra step after prepare is why the damping does not go
    // through steadyLoad.
    if constexpr (std::is_same_v<Damping, DampingFilters>)
        stage.design ({program.lf, program.hf});
    const DampingFilters::Settings settings{program.lf, program.hf};
    measureLoad (state, rate, blockSize,
                 [&stage, &settings] (juce::dsp::AudioBlock<float> block)
                 { stage.process (block, settings); });
}

template <typename AntiAlias> void antiAlias (benchmark::State& state)
{
    steadyLoad<AntiAlias> (state, 0);
}

template <typename Delay> void preDelay (benchmark::State& state)
{
    steadyLoad<Delay> (state, PreDelay::Settings{program.predelay});
}

template <typename Stage> void press (benchmark::State& state)
{
    steadyLoad<Stage> (state, Press::Settings{program.press, program.shimmer});
}

template <typename Echo> void echo (benchmark::State& state)
{
    steadyLoad<Echo> (state, ThreeTapDelay::Settings{program.delay});
}
} // namespace

// Both sides of a comparison instantiate the same function, so they share the load, and the report
// names them by template argument. The unit changes how times are printed, not what is measured.
BENCHMARK_TEMPLATE (damping, FrameworkDamping)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (damping, DampingFilters)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (antiAlias, FrameworkAntiAlias)->Unit (benchmark::kMicrosecond);
// Beside the framework's filter this shows what our section saves alone; the pipelined variant
// then shows what the vector adds.
BENCHMARK_TEMPLATE (antiAlias, OurAntiAlias<false>)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (antiAlias, OurAntiAlias<true>)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (preDelay, FrameworkPreDelay)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (preDelay, PreDelay)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (press, FrameworkPress)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (press, Press)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (echo, FrameworkEcho)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (echo, ThreeTapDelay)->Unit (benchmark::kMicrosecond);
