/*
 * Reduces the first channel of an impulse response to one absolute peak per column, then draws
 * those peaks as a closed shape. The peaks are kept between calls and not recomputed when the size
 * changes; painting stretches them to the current width.
 */
#include "VorloIRDisplay.h"

#include "VorloColour.h"

namespace
{
// The editor hands the first IR over before the display is laid out; this
// is the width the display gets in the editor's design space, rounded down.
constexpr int columnsBeforeLayout = 79;
} // namespace

void VorloIRDisplay::setIR (const juce::AudioBuffer<float>& ir)
{
    peaks.clear();
    const auto n = ir.getNumSamples();

    if (n > 0 && ir.getNumChannels() > 0)
    {
        const auto columns = getWidth() > 0 ? getWidth() : columnsBeforeLayout;
        const auto* samples = ir.getReadPointer (0);
        peaks.reserve ((size_t)columns);

        for (int k = 0; k < columns; ++k)
        {
            // Each end is computed like the next start, so no sample is skipped: 1000 samples in
            // 79 columns give 0 to 12, then 12 to 25. With fewer samples than columns some spans
            // are empty and peak at 0.
            const auto start = (int)((float)k / (float)columns * (float)n);
            const auto end = juce::jmin (n, (int)((float)(k + 1) / (float)columns * (float)n));
            float peak = 0.0f;
            for (int i = start; i < end; ++i)
                peak = juce::jmax (peak, std::abs (samples[i]));
            peaks.push_back (peak);
        }
    }

    repaint();
}

void VorloIRDisplay::paint (juce::Graphics& g)
{
    if (peaks.empty())
        return;

    const auto w = (float)getWidth();
    const auto cy = (float)getHeight() * 0.5f;
    const auto a = (float)getHeight() * 0.45f;
    const auto count = (int)peaks.size();
    const auto xAt = [w, count] (int k) { return (float)k * w / (float)count; };

    // Runs left to right along the top, then back along the bottom. A peak of 1 reaches 45 % of
    // the height from the centre line.
    juce::Path envelope;
    envelope.startNewSubPath (xAt (0), cy - peaks[0] * a);
    for (int k = 1; k < count; ++k)
        envelope.lineTo (xAt (k), cy - peaks[(size_t)k] * a);
    for (int k = count - 1; k >= 0; --k)
        envelope.lineTo (xAt (k), cy + peaks[(size_t)k] * a);
    envelope.closeSubPath();

    g.setColour (VorloColour::dark);
    g.fillPath (envelope);
}
