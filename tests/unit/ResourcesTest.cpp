/*
 * Checks the binary assets built into the plugin: three impulse responses, two PNG backgrounds and
 * two fonts. The IR tests take their samples from decoded(), which decodes a file on first use and
 * keeps the result for the tests that follow, so they can run in any order. They then measure
 * decay times, levels and channel correlation and compare them with limits or with the table of
 * expected values. The image tests read the PNG header, then compare pixels with fixed regions and
 * two flat colours. Sizes and coordinates are exact, so replacing an asset means updating the
 * numbers here too.
 */
#include "BinaryData.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_graphics/juce_graphics.h>

namespace
{
// One row per recording: the embedded bytes, and the values they are checked against. The pointers
// refer to static data, so a row owns nothing.
struct EmbeddedIR
{
    const char* name;
    const char* data;
    int size;
    // Size of the whole file in bytes, headers included. For DARK SHIMMER, 275625 frames x 2
    // channels x 3 bytes is 1653750, and the other 80 bytes are the WAV structure around the
    // samples.
    int expectedSize;
    juce::int64 frames;
    // Seconds for the sound to fall by 60 dB, compared with the mid-band measurement to within 15
    // %.
    double designT60;
};

const EmbeddedIR kIRs[] = {
    {"DARK SHIMMER", BinaryData::BWIR_DRK_Shimmer_wav, BinaryData::BWIR_DRK_Shimmer_wavSize, 1653830, 275625,
     4.0},
    {"BIG TUBE", BinaryData::BWIR_GarnTube_wav, BinaryData::BWIR_GarnTube_wavSize, 1852280, 308700, 5.0},
    {"EVERLASTING", BinaryData::BWIR_Infinite_wav, BinaryData::BWIR_Infinite_wavSize, 2114684, 351835, 8.0},
};

// The analysis helpers take this rate for granted instead of the file's own, so their results hold
// only because DecodeToStereo44kOfExactLength checks that the files really are at 44.1 kHz.
constexpr double kRate = 44100.0;

// Decodes an IR the way the processor does: basic formats, a stream over
// the embedded bytes without a copy, the first reader that accepts it.
juce::AudioBuffer<float> decode (const EmbeddedIR& r, double& rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The reader takes over the stream, and the stream only points at the embedded bytes (the
    // false), which outlive both.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (
        std::make_unique<juce::MemoryInputStream> (r.data, static_cast<size_t> (r.size), false)));
    // Failure here or in the read below gives a buffer with no samples. The tests compare the
    // frame count before they use the audio, so they stop there instead of reading from an empty
    // buffer.
    if (reader == nullptr)
        return {};

    rate = reader->sampleRate;
    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels),
                                     static_cast<int> (reader->lengthInSamples));
    if (!reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true))
        return {};
    return buffer;
}

// Decodes on first use and returns a reference that stays valid for the rest of the run. The index
// must be below 3. An empty buffer marks a slot as not yet decoded, so a failed decode is tried
// again at the next call.
const juce::AudioBuffer<float>& decoded (size_t index)
{
    static std::array<juce::AudioBuffer<float>, 3> cache;
    if (cache[index].getNumSamples() == 0)
    {
        double rate = 0.0;
        cache[index] = decode (kIRs[index], rate);
    }
    return cache[index];
}

// Octave band around centre: two cascaded band-pass sections, enough
// selectivity to keep the neighbouring bands' decay out of the estimate.
std::vector<float> octaveBand (const float* x, int n, double centre)
{
    // A Q of the square root of 2 makes the band one octave wide: at 1000 Hz it runs from about
    // 707 to 1414 Hz. Each section is 3 dB down at those edges, the pair 6 dB.
    auto coefficients = juce::dsp::IIR::Coefficients<float>::makeBandPass (kRate, centre, std::sqrt (2.0));
    // The two sections share one set of coefficients, but each keeps its own state, so they can
    // run in series.
    juce::dsp::IIR::Filter<float> first (coefficients), second (coefficients);
    std::vector<float> y (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
        y[static_cast<size_t> (i)] = second.processSample (first.processSample (x[i]));
    return y;
}

// Reverberation time from the backward-integrated energy decay: a line fitted
// between -5 dB and -35 dB, extrapolated to 60 dB.
double t30 (const std::vector<float>& y)
{
    // decay[i] is the energy from sample i to the end, summed backwards. It never rises with i,
    // which gives a smooth curve to fit where the squared signal itself would jump about.
    std::vector<double> decay (y.size());
    double sum = 0.0;
    for (size_t i = y.size(); i-- > 0;)
    {
        sum += static_cast<double> (y[i]) * y[i];
        decay[i] = sum;
    }

    double sx = 0, sy = 0, sxx = 0, sxy = 0, count = 0;
    for (size_t i = 0; i < decay.size(); ++i)
    {
        // Relative to the total energy, so the curve starts at 0 dB whatever the level of the
        // recording. The signal must not be silent, since decay[0] is the divisor.
        const auto db = 10.0 * std::log10 (decay[i] / decay[0]);
        if (db > -5.0)
            continue;
        // The curve only falls, so nothing after this point can come back into the range. Stopping
        // here also keeps the end of the file, where the integral runs out, from bending the line.
        if (db < -35.0)
            break;
        const auto t = static_cast<double> (i) / kRate;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++count;
    }
    // Least-squares slope in dB per second, negative for a decay. A slope of -15 gives 60 / 15 = 4
    // s. Using 30 dB of the fall allows for EVERLASTING, whose 8 s design time is slightly longer
    // than its 7.98 s file.
    const auto slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    return -60.0 / slope;
}

// Normalised correlation over [start, end), without removing the mean: 1 for identical channels,
// -1 for inverted ones, near 0 for unrelated ones. Level differences between the channels cancel
// out.
double correlation (const float* a, const float* b, int start, int end)
{
    double ab = 0, aa = 0, bb = 0;
    for (int i = start; i < end; ++i)
    {
        ab += static_cast<double> (a[i]) * b[i];
        aa += static_cast<double> (a[i]) * a[i];
        bb += static_cast<double> (b[i]) * b[i];
    }
    return ab / std::sqrt (aa * bb);
}

// Mean power over all channels in dB relative to reference, which is an amplitude and so takes the
// factor 20 where the power takes 10. The 1e-30 keeps the logarithm finite for digital silence, at
// -300 dB.
double rmsDb (const juce::AudioBuffer<float>& buffer, int start, int length, float reference)
{
    double sum = 0.0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = start; i < start + length; ++i)
            sum += static_cast<double> (buffer.getSample (ch, i)) * buffer.getSample (ch, i);
    return 10.0 * std::log10 (sum / (length * buffer.getNumChannels()) + 1e-30) -
           20.0 * std::log10 (reference);
}
} // namespace

TEST (EmbeddedResources, CarryTheirPublishedSizes)
{
    EXPECT_EQ (BinaryData::DMMonoLight_ttfSize, 48832);
    for (const auto& r : kIRs)
        EXPECT_EQ (r.size, r.expectedSize) << r.name;
}

TEST (EmbeddedIRs, DecodeToStereo44kOfExactLength)
{
    // The third file puts bext, an unknown chunk and iXML around fmt and data;
    // a reader that stops at the first unknown chunk fails on it.
    for (const auto& r : kIRs)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (
            std::make_unique<juce::MemoryInputStream> (r.data, static_cast<size_t> (r.size), false)));
        ASSERT_NE (reader, nullptr) << r.name;
        EXPECT_EQ (reader->numChannels, 2u) << r.name;
        EXPECT_EQ (reader->sampleRate, kRate) << r.name;
        EXPECT_EQ (reader->bitsPerSample, 24u) << r.name;
        EXPECT_FALSE (reader->usesFloatingPointData) << r.name;
        EXPECT_EQ (reader->lengthInSamples, r.frames) << r.name;
    }

    // This pass goes through the cached decode, so it also shows that reading the samples
    // succeeded, not just opening the file.
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& buffer = decoded (i);
        EXPECT_EQ (buffer.getNumChannels(), 2) << kIRs[i].name;
        EXPECT_EQ (buffer.getNumSamples(), kIRs[i].frames) << kIRs[i].name;
    }
}

TEST (EmbeddedIRs, StartWithDirectSoundAndEndInSilence)
{
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& ir = decoded (i);
        ASSERT_EQ (ir.getNumSamples(), kIRs[i].frames);
        const auto n = ir.getNumSamples();
        const auto peak = ir.getMagnitude (0, n);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (peak), -1.0, 0.3) << kIRs[i].name;

        // The direct sound arrives within the first 2 ms: nothing to trim.
        EXPECT_GT (ir.getMagnitude (0, static_cast<int> (0.002 * kRate)), 0.3f * peak) << kIRs[i].name;

        for (int ch = 0; ch < 2; ++ch)
        {
            double sum = 0.0;
            for (int s = 0; s < n; ++s)
                sum += ir.getSample (ch, s);
            // A constant offset would add up over the whole length of the convolution, so the mean
            // must stay 100 dB below the peak.
            EXPECT_LT (std::abs (sum / n), 1e-5 * peak) << kIRs[i].name << " channel " << ch;
            // One 24-bit step is about 1.2e-7, so the last sample may be at most 8 steps from
            // zero.
            EXPECT_LT (std::abs (ir.getSample (ch, n - 1)), 1e-6f) << kIRs[i].name;
        }

        // The tail has died away by the end: no step for the convolution to
        // click on when the IR is cut.
        const auto window = static_cast<int> (0.1 * kRate);
        // The window is 0.1 s long and starts 0.3 s before the end, so it measures the tail from
        // 0.3 to 0.2 s before the cut.
        EXPECT_LT (rmsDb (ir, n - 3 * window, window, peak), -60.0) << kIRs[i].name;
    }
}

TEST (EmbeddedIRs, MidBandDecayMatchesTheDesign)
{
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& ir = decoded (i);
        ASSERT_EQ (ir.getNumSamples(), kIRs[i].frames);
        for (const auto centre : {500.0, 1000.0})
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto t = t30 (octaveBand (ir.getReadPointer (ch), ir.getNumSamples(), centre));
                EXPECT_NEAR (t, kIRs[i].designT60, 0.15 * kIRs[i].designT60)
                    << kIRs[i].name << " at " << centre << " Hz, channel " << ch;
            }
    }
}

TEST (EmbeddedIRs, HighsDecayFasterThanMids)
{
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& ir = decoded (i);
        ASSERT_EQ (ir.getNumSamples(), kIRs[i].frames);
        const auto mid = t30 (octaveBand (ir.getReadPointer (0), ir.getNumSamples(), 1000.0));
        const auto high = t30 (octaveBand (ir.getReadPointer (0), ir.getNumSamples(), 8000.0));
        // A ratio rather than a time, so one limit serves all three: a mid decay of 4 s requires
        // the highs to take less than 2.8 s.
        EXPECT_LT (high, 0.7 * mid) << kIRs[i].name;
    }
}

TEST (EmbeddedIRs, ChannelsAreDecorrelatedInTheTail)
{
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& ir = decoded (i);
        ASSERT_EQ (ir.getNumSamples(), kIRs[i].frames);
        // From 0.3 s, past the direct sound that both channels may share, to 3 s, well within the
        // shortest file at 6.25 s.
        const auto r = correlation (ir.getReadPointer (0), ir.getReadPointer (1),
                                    static_cast<int> (0.3 * kRate), static_cast<int> (3.0 * kRate));
        EXPECT_LT (std::abs (r), 0.3) << kIRs[i].name;
    }
}

namespace
{
// A rectangle in pixels of the 1520 x 856 image. Both corners are inclusive, so x from 49 to 266
// covers 218 columns.
struct Box
{
    int x0, y0, x1, y1;
    bool contains (int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// Where the artwork may draw on the panel; the editor places its controls
// around these, so ink anywhere else would show through them.
const Box kArtwork[] = {
    {49, 62, 266, 88},   // product name
    {50, 124, 313, 137}, // subtitle
    {48, 289, 358, 303}, // frame, top corners
    {50, 516, 359, 530}, // frame, bottom corners
    {48, 546, 284, 571}, // maker's name
    {25, 607, 371, 855}, // illustration
};

// The flat colours of the left panel and of the area to its right. Pixels are compared with them
// exactly, so even a slight colour shift in the export counts as stray ink.
const juce::Colour kPanel (0x8e, 0x5d, 0x54);
const juce::Colour kPaper (0xf4, 0xf0, 0xec);
} // namespace

TEST (EmbeddedBackground, IsAnOpaqueNonInterlacedRgbPng)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (BinaryData::VorloPlugINBG_png);
    // The signature takes 8 bytes and the IHDR chunk 25, so the fixed offsets read below all lie
    // inside the data. IHDR's fields start at byte 16, after its length and type.
    ASSERT_GT (BinaryData::VorloPlugINBG_pngSize, 33);
    EXPECT_EQ (std::memcmp (bytes, "\x89PNG\r\n\x1a\n", 8), 0);
    EXPECT_EQ (std::memcmp (bytes + 12, "IHDR", 4), 0);
    EXPECT_EQ (bytes[24], 8); // bits per channel
    EXPECT_EQ (bytes[25], 2); // truecolour, no alpha
    EXPECT_EQ (bytes[28], 0); // not interlaced

    const auto image = juce::ImageFileFormat::loadFrom (BinaryData::VorloPlugINBG_png,
                                                        (size_t)BinaryData::VorloPlugINBG_pngSize);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1520);
    EXPECT_EQ (image.getHeight(), 856);
    EXPECT_FALSE (image.hasAlphaChannel());
}

// The artwork for zooms past 100 %: the same drawing at twice the density, so
// its regions sit at twice the coordinates.
TEST (EmbeddedBackground, TheDenseCopyIsTheSameDrawingAtTwiceTheSize)
{
    const auto image = juce::ImageFileFormat::loadFrom (BinaryData::VorloPlugINBG_png,
                                                        (size_t)BinaryData::VorloPlugINBG_pngSize);
    const auto dense = juce::ImageFileFormat::loadFrom (BinaryData::VorloPlugINBG2x_png,
                                                        (size_t)BinaryData::VorloPlugINBG2x_pngSize);
    ASSERT_TRUE (dense.isValid());
    ASSERT_EQ (dense.getWidth(), 3040);
    ASSERT_EQ (dense.getHeight(), 1712);
    EXPECT_FALSE (dense.hasAlphaChannel());

    // Averaged over each 2 x 2 block it is the first, but for anti-aliasing
    // at the edges of the ink; the flat colours are exact.
    const juce::Image::BitmapData small (image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData large (dense, juce::Image::BitmapData::readOnly);
    double total = 0.0;
    for (int y = 0; y < 856; ++y)
        for (int x = 0; x < 1520; ++x)
        {
            float brightness = 0.0f;
            // k counts through the four pixels of the block: k % 2 is the column and k / 2 the
            // row.
            for (int k = 0; k < 4; ++k)
                brightness +=
                    large.getPixelColour (2 * x + k % 2, 2 * y + k / 2).getPerceivedBrightness() / 4.0f;
            total += std::abs (brightness - small.getPixelColour (x, y).getPerceivedBrightness());
        }
    EXPECT_LT (total / (1520.0 * 856.0), 0.005);
    // These two points are (10, 10) and (1000, 500) in the smaller image, one on the panel and one
    // on the paper.
    EXPECT_EQ (large.getPixelColour (20, 20), kPanel);
    EXPECT_EQ (large.getPixelColour (2000, 1000), kPaper);
}

TEST (EmbeddedBackground, RegionsSitWhereTheEditorExpectsThem)
{
    const auto image = juce::ImageFileFormat::loadFrom (BinaryData::VorloPlugINBG_png,
                                                        (size_t)BinaryData::VorloPlugINBG_pngSize);
    ASSERT_EQ (image.getWidth(), 1520);
    ASSERT_EQ (image.getHeight(), 856);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    // The editor blanks its header with the colour it samples here.
    EXPECT_EQ (pixels.getPixelColour (10, 10), kPanel);

    // Columns 0 to 386 are panel, 387 is the edge checked further down, and 388 onwards must be
    // plain paper.
    int strayOnPanel = 0, strayOnPaper = 0;
    std::vector<int> inkPerBox (std::size (kArtwork), 0);
    for (int y = 0; y < 856; ++y)
    {
        for (int x = 0; x <= 386; ++x)
        {
            if (pixels.getPixelColour (x, y) == kPanel)
                continue;
            bool inside = false;
            for (size_t b = 0; b < std::size (kArtwork); ++b)
                if (kArtwork[b].contains (x, y))
                {
                    ++inkPerBox[b];
                    inside = true;
                }
            strayOnPanel += inside ? 0 : 1;
        }
        for (int x = 388; x < 1520; ++x)
            strayOnPaper += pixels.getPixelColour (x, y) == kPaper ? 0 : 1;
    }
    EXPECT_EQ (strayOnPanel, 0);
    EXPECT_EQ (strayOnPaper, 0);
    // Without this, artwork missing from the export would pass, since an empty region has no stray
    // ink.
    for (size_t b = 0; b < std::size (kArtwork); ++b)
        EXPECT_GT (inkPerBox[b], 20) << "artwork region " << b << " is empty";

    // The panel edge: off-white above y 66, a grey hairline from there down.
    int wrongAboveEdge = 0, wrongEdge = 0;
    for (int y = 0; y < 66; ++y)
        wrongAboveEdge += pixels.getPixelColour (387, y) == kPaper ? 0 : 1;
    for (int y = 66; y < 856; ++y)
    {
        const auto c = pixels.getPixelColour (387, y);
        // Grey means red and blue less than 24 apart. The panel's differ by 58, but the paper's by
        // only 8, so the paper has to be excluded by name.
        const auto grey = c != kPaper && c != kPanel && c.getBrightness() > kPanel.getBrightness() &&
                          std::abs (c.getRed() - c.getBlue()) < 24;
        wrongEdge += grey ? 0 : 1;
    }
    EXPECT_EQ (wrongAboveEdge, 0);
    EXPECT_EQ (wrongEdge, 0);
}

TEST (EmbeddedFonts, LoadAsTheirFamilies)
{
    const auto mono = juce::Typeface::createSystemTypefaceFor (BinaryData::DMMonoLight_ttf,
                                                               (size_t)BinaryData::DMMonoLight_ttfSize);
    ASSERT_NE (mono, nullptr);
    EXPECT_EQ (mono->getName(), "DM Mono");

    const auto plex = juce::Typeface::createSystemTypefaceFor (BinaryData::IBMPlexSans_ttf,
                                                               (size_t)BinaryData::IBMPlexSans_ttfSize);
    ASSERT_NE (plex, nullptr);
    // Only the start of the name is compared, so a style suffix after the family is accepted.
    EXPECT_TRUE (plex->getName().startsWith ("IBM Plex Sans"));
}
