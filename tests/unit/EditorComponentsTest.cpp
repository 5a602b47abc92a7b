/*
 * Tests the editor's widgets without a window: they are given a size and data, then judged by
 * pixels of a snapshot, by their public fields or by the callbacks they make. The meter reads its
 * levels from a processor, while the IR display, tab bar and tab page are driven directly. The
 * expected pixel positions and heights hold for the sizes set here, so a change of size means
 * working them out again.
 */
#include "PluginProcessor.h"
#include "editor/VorloColour.h"
#include "editor/VorloIRDisplay.h"
#include "editor/VorloTabBar.h"
#include "editor/VorloTabPage.h"
#include "editor/VorloVUMeter.h"

#include "EditorTestSupport.h"
#include <algorithm>

#include <gtest/gtest.h>

namespace
{
bool isInk (juce::Colour c)
{
    // The alpha test is needed because a fully transparent pixel can have brightness 0 and would
    // otherwise pass as dark ink.
    return c.getAlpha() > 0x80 && c.getBrightness() < 0.3f;
}

// Counts the lit segments of one meter row by looking at the centre of each square.
int litSegments (const juce::Image& image, int row, int segments)
{
    int lit = 0;
    for (int i = 0; i < segments; ++i)
    {
        // Squares repeat every 5.7 pixels in both directions, and 1.8 moves inside one: segment 72
        // is read at x 412, cut down from 412.2. Unlit squares are painted too, but faintly, so
        // full alpha is what tells a lit one.
        const auto pixel = image.getPixelAt ((int)((float)i * 5.7f + 1.8f), (int)((float)row * 5.7f + 1.8f));
        if (pixel.getAlpha() == 0xFF)
            ++lit;
    }
    return lit;
}

} // namespace

TEST (EditorMeter, LightsSegmentsForTheOutputLevelOfEachChannel)
{
    VorloProcessor processor;
    VorloVUMeter meter (processor);
    meter.setSize (466, 21);
    // 466 / 5.7 is about 81.75, yet 82 squares count: the last starts at 461.7 and is read at x
    // 463, still inside the meter.
    constexpr int segments = 82;

    struct Case
    {
        float left, right;
        int litLeft, litRight;
    };
    // Silence, 0 dB, +6 dB and beyond; the two channels are independent.
    const Case cases[] = {
        {0.0f, 0.0f, 0, 0}, {1.0f, 0.0f, 73, 0}, {2.0f, 1.0f, 82, 73}, {10.0f, 2.0f, 82, 82}};

    for (const auto& c : cases)
    {
        processor.meterLevelL = c.left;
        processor.meterLevelR = c.right;
        const auto image = meter.createComponentSnapshot (meter.getLocalBounds());
        SCOPED_TRACE (juce::String (c.left) + " / " + juce::String (c.right));
        // Rows 0 and 1 show the left channel, rows 2 and 3 the right. The case with 1.0 on the
        // left and 0.0 on the right fails if the channels are swapped or mixed.
        EXPECT_EQ (litSegments (image, 0, segments), c.litLeft);
        EXPECT_EQ (litSegments (image, 1, segments), c.litLeft);
        EXPECT_EQ (litSegments (image, 2, segments), c.litRight);
        EXPECT_EQ (litSegments (image, 3, segments), c.litRight);
    }

    // At full scale the last lit segment is in the orange zone and the rest stay
    // as faint red squares.
    processor.meterLevelL = 1.0f;
    const auto image = meter.createComponentSnapshot (meter.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (1, 1), juce::Colour (0xFF555550));
    // At 0 dB 73 segments are lit, so index 72 is the last lit one and index 81, read below, is
    // the unlit end of the row.
    EXPECT_EQ (image.getPixelAt ((int)(72 * 5.7f + 1.8f), 1), juce::Colour (0xFFB87020));
    const auto unlit = image.getPixelAt ((int)(81 * 5.7f + 1.8f), 1);
    EXPECT_EQ (unlit.getAlpha(), 0x2E);
    // The snapshot stores premultiplied pixels, so the faint square's hue comes back rounded.
    EXPECT_NEAR (unlit.getRed(), 0xCC, 8);
    EXPECT_NEAR (unlit.getGreen(), 0x30, 8);
    EXPECT_NEAR (unlit.getBlue(), 0x20, 8);
}

TEST (EditorMeter, ANarrowMeterStillShowsOneSegmentPerRow)
{
    VorloProcessor processor;
    VorloVUMeter meter (processor);
    // Two pixels are less than one step of 5.7, so a plain division would leave no segment at all.
    meter.setSize (2, 21);
    processor.meterLevelL = 2.0f;
    const auto image = meter.createComponentSnapshot (meter.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0xFF);
}

TEST (EditorIRDisplay, DrawsChannelZeroAsAMirroredEnvelope)
{
    // Loud first half, silent second half in channel 0; channel 1 is loud
    // everywhere and must not show.
    juce::AudioBuffer<float> ir (2, 1000);
    ir.clear();
    // The sign flips from sample to sample. A column covers about 7.5 samples and must take their
    // largest magnitude, since an average would come out near zero.
    for (int i = 0; i < 500; ++i)
        ir.setSample (0, i, (i % 2 == 0) ? 0.8f : -0.8f);
    for (int i = 0; i < 1000; ++i)
        ir.setSample (1, i, 1.0f);

    VorloIRDisplay display;
    display.setSize (133, 66);
    display.setIR (ir);
    const auto image = display.createComponentSnapshot (display.getLocalBounds());

    // 0.8 of 45 % of the height reaches about 23.8 pixels above and below the centre.
    for (const int x : {5, 30, 60})
    {
        SCOPED_TRACE (x);
        // 0.8 x 0.45 x 66 is 23.76, so offset 23 is still inside the envelope and 27 is outside.
        // The centre lies between pixel rows 32 and 33, hence the extra -1 on the way up: offset 0
        // reads row 32 above and row 33 below.
        for (const int offset : {0, 10, 20, 23})
        {
            EXPECT_TRUE (isInk (image.getPixelAt (x, 33 - offset - 1)));
            EXPECT_TRUE (isInk (image.getPixelAt (x, 33 + offset)));
        }
        EXPECT_FALSE (isInk (image.getPixelAt (x, 33 - 27)));
        EXPECT_FALSE (isInk (image.getPixelAt (x, 33 + 27)));
    }
    // Column 80 starts near sample 601, past the loud half, which ends around column 66. Rows next
    // to the centre are read as well, so silence must not leave an inked centre line.
    for (const int x : {80, 110, 130})
        for (const int y : {10, 31, 33, 35, 55})
            EXPECT_FALSE (isInk (image.getPixelAt (x, y))) << x << ", " << y;
}

TEST (EditorIRDisplay, ReducesToOneColumnPerUnitOfWidthOrSeventyNineBeforeLayout)
{
    juce::AudioBuffer<float> ir (1, 10);
    ir.clear();
    ir.setSample (0, 3, -0.5f);

    VorloIRDisplay display;
    display.setIR (ir);
    ASSERT_EQ (display.peaks.size(), 79u);
    // With fewer samples than columns, columns between samples are empty.
    EXPECT_EQ (std::count_if (display.peaks.begin(), display.peaks.end(), [] (float p) { return p > 0.0f; }),
               1);
    // The sample was -0.5, so the peaks hold magnitudes, not signed values.
    EXPECT_FLOAT_EQ (*std::max_element (display.peaks.begin(), display.peaks.end()), 0.5f);

    display.setSize (133, 66);
    // The IR is set again after the resize, so the test does not depend on a resize alone
    // refreshing the peaks.
    display.setIR (ir);
    EXPECT_EQ (display.peaks.size(), 133u);

    // An empty IR leaves the display blank.
    display.setIR (juce::AudioBuffer<float>());
    EXPECT_TRUE (display.peaks.empty());
    const auto image = display.createComponentSnapshot (display.getLocalBounds());
    for (int x = 0; x < 133; x += 7)
        EXPECT_EQ (image.getPixelAt (x, 33).getAlpha(), 0);
}

TEST (EditorTabBar, SelectsPageTabsAndReportsTheInfoIconWithoutSelectingIt)
{
    VorloTabBar bar;
    for (const auto* caption : {"SHAPE", "TAIL", "COLOR", "PRESETS", "(I)"})
        bar.addTab (caption);
    // The bar holds five tabs; a further one is dropped without disturbing the others.
    bar.addTab ("SIXTH");
    EXPECT_EQ (bar.tabs.size(), 5u);
    bar.setSize (466, 21);

    std::vector<int> selected;
    int infoClicks = 0;
    bar.onTabSelected = [&] (int tab) { selected.push_back (tab); };
    bar.onInfoClicked = [&] { ++infoClicks; };

    struct Case
    {
        float x;
        int selectedAfter;
        int infoClicksAfter;
    };
    // The presses run in order on one bar, so one that selects nothing must keep the tab chosen
    // before it. 309 and 310 lie on either side of the right edge of PRESETS, and 129 is still
    // TAIL.
    const Case cases[] = {
        {150.0f, 2, 0}, // COLOR
        {65.0f, 2, 0},  // between SHAPE and TAIL: nothing
        {450.0f, 2, 1}, // info icon: selection stays
        {0.0f, 0, 1},   {309.0f, 3, 1}, {129.0f, 1, 1}, {310.0f, 1, 1},
    };
    for (const auto& c : cases)
    {
        bar.mouseDown (pressAt (bar, c.x));
        EXPECT_EQ (bar.selectedTab, c.selectedAfter) << c.x;
        EXPECT_EQ (infoClicks, c.infoClicksAfter) << c.x;
    }
    // Seven presses give four reports: the two that fall between tabs and the one on the info icon
    // must not call onTabSelected.
    EXPECT_EQ (selected, (std::vector<int>{2, 0, 3, 1}));

    // The underline marks the selected slot only (TAIL at x 80 to 129).
    const auto image = bar.createComponentSnapshot (bar.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (100, 20), VorloColour::dark);
    EXPECT_EQ (image.getPixelAt (30, 20), VorloColour::line);
}

TEST (EditorTabPage, ShrinksToItsRowsAndStacksThemFromY32)
{
    const std::pair<int, int> cases[] = {{0, 100}, {4, 135}, {5, 160}, {9, 213}};
    for (const auto& [rowCount, expectedHeight] : cases)
    {
        VorloTabPage page;
        std::vector<juce::Component*> rows;
        for (int i = 0; i < rowCount; ++i)
        {
            auto row = std::make_unique<juce::Component>();
            // The raw pointer is taken before the move, because addRow receives ownership and the
            // unique_ptr is empty afterwards. It stays usable while the page lives.
            rows.push_back (row.get());
            page.addRow (std::move (row));
        }
        // The height asked for is 200, but the page settles its own: 100 with no rows, 135 with
        // four and 160 with five, so the fifth row adds 25. The width is kept as asked.
        page.setSize (542, 200);
        EXPECT_EQ (page.getHeight(), expectedHeight) << rowCount;
        EXPECT_EQ (page.getWidth(), 542);
        if (rowCount > 0)
        {
            EXPECT_EQ (rows[0]->getBounds(), juce::Rectangle<int> (0, 32, 542, 20));
            EXPECT_TRUE (rows[0]->isVisible());
        }
        if (rowCount >= 7)
        {
            EXPECT_EQ (rows[6]->getY(), 189);
        }
    }
}
