#include "ReverbChain.h"

#include <cmath>
#include <limits>

namespace
{
WetControls wetControls (const ParameterSnapshot& p, bool frozen) noexcept
{
    return {.stretch = p.stretch,
            .decay = p.decay,
            .density = p.density,
            .delay = p.delay,
            .hf = p.hf,
            .shimmer = p.shimmer,
            .tail = p.tail,
            .frozen = frozen};
}
} // namespace

void ReverbChain::prepare (const juce::dsp::ProcessSpec& spec)
{
    const juce::dsp::ProcessSpec stereo{spec.sampleRate, juce::jmax<juce::uint32> (1, spec.maximumBlockSize),
                                        2};
    dryWet.prepare (stereo);
    shimmer.prepare (stereo);
    preDelay.prepare (stereo);
    damping.prepare (stereo);
    dampingDesignDue = true;
    convolution.prepare (stereo);
    tail.prepare (stereo);
    press.prepare (stereo);
    drive.prepare (stereo);
    echo.prepare (stereo);
    haas.prepare (stereo);
    wetBuffer.setSize (2, static_cast<int> (stereo.maximumBlockSize), false, false, true);
    wetBuffer.clear();
    longestPiece = juce::jmin (static_cast<int> (stereo.maximumBlockSize), shimmer.loopDelay());
}

void ReverbChain::reset() noexcept
{
    dryWet.reset();
    shimmer.reset();
    preDelay.reset();
    damping.reset();
    convolution.reset();
    tail.reset();
    press.reset();
    drive.reset();
    echo.reset();
    haas.reset();
}

void ReverbChain::process (juce::dsp::AudioBlock<float> io, const ParameterSnapshot& p) noexcept
{
    // The tail's filters ring down through the subnormal range; flushed to
    // zero there, they neither slow down nor need a guard that rounds them.
    const juce::ScopedNoDenormals noDenormals;
    const auto n = io.getNumSamples();
    const auto piece = static_cast<size_t> (longestPiece);
    for (size_t start = 0; piece > 0 && start < n;)
    {
        // The shimmer's loop bound follows the engines in play, so a piece
        // ends where a fade between two of them does.
        const auto fade = static_cast<size_t> (convolution.fadeSamplesLeft());
        const auto length = juce::jmin (piece, n - start, fade > 0 ? fade : piece);
        processPiece (io.getSubBlock (start, length), p);
        start += length;
    }
}

void ReverbChain::processPiece (juce::dsp::AudioBlock<float> io, const ParameterSnapshot& p) noexcept
{
    const auto frozen = p.freeze;
    const auto pressAmount = frozen ? 0.0f : p.press;

    dryWet.pushDry (io);
    const auto controls = wetControls (p, frozen);
    shimmer.inject (io, {.amount = p.shimmer,
                         .frozen = frozen,
                         .loopScale = Shimmer::loopScale (p.shimmer, convolution.irPower(),
                                                          tailPowerGain (controls), tailLevel (controls))});
    preDelay.process (io, {.milliseconds = p.predelay});
    if (std::exchange (dampingDesignDue, false))
        damping.design ({.lf = p.lf, .hf = p.hf});
    damping.process (io, {.lf = p.lf, .hf = p.hf});
    auto wet = splitToWet (io);
    convolution.process (wet);
    tail.process (wet, controls);
    shimmer.capture (wet);
    press.process (wet, {.amount = pressAmount, .shimmer = p.shimmer});
    drive.process (wet, {.press = pressAmount, .drive = frozen ? 0.0f : p.drive});
    echo.process (wet, {.amount = p.delay});
    haas.process (wet, {.on = p.haas, .stereo = io.getNumChannels() == 2});
    dryWet.mix (io, wet, {.wet = p.wet, .gain = p.gain});
}

double ReverbChain::tailSeconds (const ParameterSnapshot& p, double irSeconds, float irPower) noexcept
{
    if (p.freeze)
        return std::numeric_limits<double>::infinity();

    // A full-scale input leaves the wet path near full scale, and the output
    // carries it at wet x gain: that far above 0 dBFS, the tail has as much
    // further to fall to -96 dBFS.
    const auto outputGainDb = juce::Decibels::gainToDecibels (static_cast<double> (p.wet * p.gain));
    const auto decibels = 96.0 + juce::jmax (0.0, outputGainDb);

    const auto controls = wetControls (p, false);
    const auto network =
        tailLevel (controls) > 0.0f ? TailNetwork::decaySeconds (tailParameters (controls), decibels) : 0.0;

    // The shimmer returns a share of every pass's energy, which slows the decay
    // of all it recirculates by that share: the share the loop is held to, from
    // the IR's loudest octave (unknown until an IR is built: the most it may
    // return).
    auto returned = 0.0;
    if (p.shimmer > 0.001f)
        returned = irPower > 0.0f
                       ? juce::jmin (Shimmer::maximumPassEnergy,
                                     Shimmer::passEnergy (p.shimmer, irPower, tailPowerGain (controls),
                                                          tailLevel (controls)))
                       : Shimmer::maximumPassEnergy;
    // A reversed IR gives its energy back at its end, so every pass around the
    // loop plays the whole IR again and lasts as long; the loop then needs as
    // many passes as it takes to lose that much.
    const auto replays = p.direction && returned > 0.0
                             ? std::ceil (decibels / (-10.0 * std::log10 (returned))) *
                                   (0.001 * p.predelay + irSeconds + Shimmer::loopSeconds)
                             : 0.0;
    // The network is fed by the convolution, so its decay starts where the
    // IR ends; the IR is taken to fall 96 dB over its length, and to go on at
    // that pace where the output is louder. An IR left at its own level can be
    // far louder than a normalised one, and takes longer to fall.
    const auto loudness = p.normalize ? 1.0 : 1.25;
    const auto echoes = p.delay > 0.001f ? 0.55 : 0.0;
    return 0.001 * p.predelay + loudness * (irSeconds * decibels / 96.0 + network) / (1.0 - returned) +
           replays + echoes + 0.018;
}

juce::dsp::AudioBlock<float> ReverbChain::splitToWet (juce::dsp::AudioBlock<const float> io) noexcept
{
    const auto n = static_cast<int> (io.getNumSamples());
    for (int k = 0; k < 2; ++k)
    {
        const auto from = static_cast<size_t> (juce::jmin (k, static_cast<int> (io.getNumChannels()) - 1));
        juce::FloatVectorOperations::copy (wetBuffer.getWritePointer (k), io.getChannelPointer (from), n);
    }
    return juce::dsp::AudioBlock<float> (wetBuffer).getSubBlock (0, static_cast<size_t> (n));
}
