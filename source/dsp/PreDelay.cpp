/*
 * Writes the input into a delay line and reads it back at the place PreDelayMove chooses. process
 * cuts the block where a running cross-fade ends and sets the target for each piece;
 * processStretch then reads at one fixed delay, or at new taps for each sample during a move. Read
 * and write positions step in pairs, so each sample takes a push, its reads and then an advance,
 * in that order.
 */
#include "PreDelay.h"

void PreDelay::Line::prepare (size_t numChannels, int maximumDelaySamples)
{
    totalSize = juce::jmax (4, maximumDelaySamples + 1);
    buffers.assign (numChannels, std::vector<float> (static_cast<size_t> (totalSize), 0.0f));
    writePos.assign (numChannels, 0);
    readPos.assign (numChannels, 0);
}

void PreDelay::Line::reset() noexcept
{
    for (auto& buffer : buffers)
        std::fill (buffer.begin(), buffer.end(), 0.0f);
    std::fill (writePos.begin(), writePos.end(), 0);
    std::fill (readPos.begin(), readPos.end(), 0);
}

void PreDelay::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    line.prepare (spec.numChannels, static_cast<int> (0.5 * sampleRate));
    move.prepare (sampleRate);
}

void PreDelay::reset() noexcept
{
    line.reset();
}

void PreDelay::process (juce::dsp::AudioBlock<float> io, const Settings& settings) noexcept
{
    const auto n = io.getNumSamples();
    const auto delaySamples = static_cast<float> (
        static_cast<int> (settings.milliseconds * 0.001f * static_cast<float> (sampleRate)));
    // A move asked for during a cross-fade is taken up the sample the fade
    // ends, not at the start of the next block, wherever the blocks are cut.
    for (size_t done = 0; done < n;)
    {
        // With 200 fade samples left in a block of 512, the pieces are 200 and 312, and the second
        // can start the move that had to wait.
        const auto fading = static_cast<size_t> (move.fadeSamplesLeft());
        const auto m = fading > 0 ? juce::jmin (fading, n - done) : n - done;
        move.setTarget (delaySamples, static_cast<int> (m));
        processStretch (io.getSubBlock (done, m));
        done += m;
    }
}

void PreDelay::processStretch (juce::dsp::AudioBlock<float> io) noexcept
{
    const auto numChannels = io.getNumChannels();
    const auto n = static_cast<int> (io.getNumSamples());
    if (!move.isMoving())
    {
        line.setDelay (move.delay());
        for (size_t k = 0; k < numChannels; ++k)
        {
            auto* x = io.getChannelPointer (k);
            for (int i = 0; i < n; ++i)
            {
                line.push (k, x[i]);
                x[i] = line.read (k);
                line.advance (k);
            }
        }
        return;
    }

    // Samples form the outer loop because next() advances the move, and every channel must read at
    // the same taps.
    for (int i = 0; i < n; ++i)
    {
        const auto taps = move.next();
        for (size_t k = 0; k < numChannels; ++k)
        {
            auto& x = io.getChannelPointer (k)[i];
            line.push (k, x);
            if (taps.weightOfTo < 1.0f)
            {
                // Both reads come before the advance, so they count back from the same pushed
                // sample. The delay setting is shared by the channels and has to be set again
                // before each read.
                line.setDelay (taps.from);
                const auto old = line.read (k);
                line.setDelay (taps.to);
                x = old + taps.weightOfTo * (line.read (k) - old);
            }
            else
            {
                line.setDelay (taps.to);
                x = line.read (k);
            }
            line.advance (k);
        }
    }
}
