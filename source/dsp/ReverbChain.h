#pragma once

#include "AlgorithmicTail.h"
#include "DampingFilters.h"
#include "Drive.h"
#include "DryWetMix.h"
#include "HaasDelay.h"
#include "IRConvolution.h"
#include "Parameters.h"
#include "PreDelay.h"
#include "Press.h"
#include "Shimmer.h"
#include "ThreeTapDelay.h"

// Every stage of the reverb, in signal order, with the scratch they share.
// A block is run in pieces no longer than the prepared block and the shimmer's
// loop delay, ending where a fade between two convolution engines does, so no
// stage ever sees more than it was sized for and the output does not depend on
// how the host cuts its blocks.
// One piece: input -> dry copy; input + shimmer feedback -> pre-delay -> LF
// damping -> HF damping -> convolution -> blend with the algorithmic tail ->
// shimmer capture -> press -> drive -> three-tap delay -> haas -> mix with the
// dry copy.
class ReverbChain
{
public:
    // Engines for the convolution arrive through `engines`.
    explicit ReverbChain (EngineHandOver& engines) : convolution (engines) {}

    // Sizes every stage for the rate and the largest block and clears them. The
    // first block after this starts at its own settings instead of gliding there
    // from earlier ones, so a state restored between preparation and the first
    // block sounds as one restored before preparation.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    // Audio thread: plays the newest engine from now on (with a cross-fade).
    void pickUpIR() noexcept { convolution.pickUp(); }

    // One or two channels in place, blocks of any length.
    void process (juce::dsp::AudioBlock<float> io, const ParameterSnapshot& p) noexcept;

    // How long the output of `p` rings on after the input stops, down to
    // -96 dB, for an IR of `irSeconds` whose loudest octave has the power gain
    // `irPower` (IRConvolution::irPower; 0 when unknown); infinite while
    // frozen. Worked out from the settings, so a host can ask before anything
    // plays.
    static double tailSeconds (const ParameterSnapshot& p, double irSeconds, float irPower) noexcept;

    // Longest piece the stages see at once.
    int pieceLength() const noexcept { return longestPiece; }

    // For tests.
    const PreDelay& preDelayStage() const noexcept { return preDelay; }
    const DampingFilters& dampingStage() const noexcept { return damping; }
    const Shimmer& shimmerStage() const noexcept { return shimmer; }
    const ThreeTapDelay& echoStage() const noexcept { return echo; }
    const HaasDelay& haasStage() const noexcept { return haas; }
    const juce::AudioBuffer<float>& wetScratch() const noexcept { return wetBuffer; }
    const juce::AudioBuffer<float>& dryScratch() const noexcept { return dryWet.dryCopy(); }

private:
    void processPiece (juce::dsp::AudioBlock<float> io, const ParameterSnapshot& p) noexcept;

    // The wet path is always two channels; a mono input feeds both.
    juce::dsp::AudioBlock<float> splitToWet (juce::dsp::AudioBlock<const float> io) noexcept;

    DryWetMix dryWet;
    Shimmer shimmer;
    PreDelay preDelay;
    DampingFilters damping;
    IRConvolution convolution;
    AlgorithmicTail tail;
    Press press;
    Drive drive;
    ThreeTapDelay echo;
    HaasDelay haas;

    juce::AudioBuffer<float> wetBuffer;
    bool dampingDesignDue = true;
    int longestPiece = 0; // 0 until prepared
};
