#include "VorloVUMeter.h"

#include "PluginProcessor.h"
#include "VorloColour.h"

namespace
{
constexpr float segmentSize = 3.6f;
constexpr float pitch = 5.7f;
constexpr float gap = pitch - segmentSize;
constexpr float silence = 0.00001f;
constexpr float floorDb = -48.0f;
constexpr float rangeDb = 54.0f; // up to +6 dB
constexpr juce::uint8 unlitAlpha = 0x2E;

juce::Colour zoneColour (float position)
{
    if (position < 0.5f)
        return juce::Colour (0xFF555550);
    if (position < 0.7f)
        return juce::Colour (0xFF387744);
    if (position < 0.88f)
        return juce::Colour (0xFFB87020);
    return juce::Colour (0xFFCC3020);
}
} // namespace

VorloVUMeter::VorloVUMeter (VorloProcessor& p) : processor (p)
{
    startTimer (activeIntervalMs);
}

VorloVUMeter::~VorloVUMeter()
{
    stopTimer();
}

int VorloVUMeter::segments() const
{
    return juce::jmax (1, (int)(((float)getWidth() + gap) / pitch));
}

std::array<int, 2> VorloVUMeter::litSegments() const
{
    std::array<int, 2> lit{};
    const std::atomic<float>* sources[] = {&processor.meterLevelL, &processor.meterLevelR};
    for (size_t channel = 0; channel < lit.size(); ++channel)
    {
        const auto level = sources[channel]->load (std::memory_order_acquire);
        // A NaN level fails the comparison and reads as silence instead of spoiling the count.
        const auto db = level > silence ? 20.0f * std::log10 (level) : 20.0f * std::log10 (silence);
        const auto norm = juce::jlimit (0.0f, 1.0f, (db - floorDb) / rangeDb);
        lit[channel] = juce::roundToInt (norm * (float)segments());
    }
    return lit;
}

void VorloVUMeter::timerCallback()
{
    // Redrawn only when a segment changes: the window's artwork is drawn again
    // beneath it each time, which kept an idle window busy.
    const auto lit = litSegments();
    if (lit != shown)
        repaint();

    // A dark meter only has to notice sound starting, which a slower look
    // catches a frame later; it keeps an idle window from waking 30 times a second.
    const auto interval = lit == std::array<int, 2>{} ? idleIntervalMs : activeIntervalMs;
    if (getTimerInterval() != interval)
        startTimer (interval);
}

void VorloVUMeter::paint (juce::Graphics& g)
{
    const auto segments = this->segments();
    shown = litSegments();

    for (int row = 0; row < 4; ++row)
    {
        const auto lit = shown[(size_t)row / 2];
        const auto y = (float)row * pitch;

        for (int i = 0; i < segments; ++i)
        {
            const auto colour = zoneColour ((float)i / (float)segments);
            g.setColour (i < lit ? colour : colour.withAlpha (unlitAlpha));
            g.fillRect (juce::Rectangle<float> ((float)i * pitch, y, segmentSize, segmentSize));
        }
    }
}
