#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "editor/VorloColour.h"

#include "../support/MessageLoop.h"
#include "EditorTestSupport.h"
#include "ProcessorProbe.h"

#include <gtest/gtest.h>

// Reaches the editor's private parts so tests can look at what a user would see
// and complete the asynchronous dialogs without a person in front of them.
struct VorloEditorProbe
{
    static ParamRow& row (VorloEditor& e, int i) { return *e.rows[(size_t)i]; }
    static juce::Label& irName (VorloEditor& e) { return e.irNameLabel; }
    static VorloIRDisplay& display (VorloEditor& e) { return e.irDisplay; }
    static VorloTabBar& tabBar (VorloEditor& e) { return e.tabBar; }
    static juce::Viewport& viewport (VorloEditor& e, int i) { return *e.viewports[(size_t)i]; }
    static void dropBackground (VorloEditor& e) { e.backgroundImage = juce::Image(); }
    static juce::PopupMenu builtInMenu (VorloEditor& e) { return e.makeBuiltInIRMenu(); }
    // The file is read off the message thread; this returns once its outcome
    // reached the editor.
    static void chooseFile (VorloProcessor& p, juce::Component::SafePointer<VorloEditor> e,
                            const juce::File& f)
    {
        VorloEditor::customIRChosen (e, f);
        waitForFile (p);
    }
    static void waitForFile (VorloProcessor& p)
    {
        VorloProcessorProbe probe (p);
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        while (probe.readingFile() && juce::Time::getMillisecondCounter() < deadline)
            runMessageLoopFor (5);
        runMessageLoopFor (20);
    }
    static void chooseMenuItem (juce::Component::SafePointer<VorloEditor> e, int result)
    {
        VorloEditor::builtInIRChosen (e, result);
    }
    static void randomize (VorloEditor& e) { e.randomize(); }
    static juce::TooltipWindow& tooltip (VorloEditor& e) { return e.tooltipWindow; }
    static VorloButtonLAF& buttonLAF (VorloEditor& e) { return e.buttonLAF; }

    static std::vector<int> litPrograms (VorloEditor& e)
    {
        std::vector<int> lit;
        for (int i = 0; i < kNumPresets; ++i)
            if (e.programsPage->buttons[(size_t)i].getToggleState())
                lit.push_back (i);
        return lit;
    }
    static void clickProgram (VorloEditor& e, int i) { e.programsPage->buttons[(size_t)i].onClick(); }
};

namespace
{

std::vector<juce::String> tickedItems (const juce::PopupMenu& menu)
{
    std::vector<juce::String> ticked;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().isTicked)
            ticked.push_back (it.getItem().text);
    return ticked;
}

// Writes a short decaying noise burst with the given channel count.
juce::File writeWav (const juce::File& file, int channels)
{
    juce::AudioBuffer<float> buffer (channels, 2000);
    juce::Random random (7);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * (1.0f - (float)i / 2000.0f));

    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, (unsigned int)channels, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return file;
}

class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir.createDirectory();
        processor.loadPreset (0);
        editor = std::make_unique<VorloEditor> (processor);
    }

    void TearDown() override
    {
        editor.reset();
        dir.deleteRecursively();
    }

    juce::String irName() const { return processor.responseSource()->name; }

    std::vector<float> peaks() { return VorloEditorProbe::display (*editor).peaks; }

    VorloProcessor processor;
    std::unique_ptr<VorloEditor> editor;
    juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getNonexistentChildFile ("vorlo-editor", "");
};
} // namespace

TEST_F (EditorTest, OpensAtItsFixedSizeOnTheShapePage)
{
    EXPECT_EQ (editor->getWidth(), 1064);
    EXPECT_EQ (editor->getHeight(), 599);
    EXPECT_FALSE (editor->isResizable());
    EXPECT_EQ (VorloEditorProbe::irName (*editor).getText(), "SMALL ROOM");
    EXPECT_EQ (VorloEditorProbe::litPrograms (*editor), (std::vector<int>{0}));
    EXPECT_EQ (VorloEditorProbe::row (*editor, 0).labelText, "DRY / WET");
    EXPECT_EQ (VorloEditorProbe::row (*editor, 12).labelText, "TAIL DRIVE");
    // Design units are scaled by 1.4: the tab bar at (212, 72, 466, 21) covers the
    // painted band behind it.
    auto& bar = VorloEditorProbe::tabBar (*editor);
    const auto area = editor->getLocalArea (&bar, bar.getLocalBounds().toFloat());
    EXPECT_NEAR (area.getX(), 296.8f, 0.01f);
    EXPECT_NEAR (area.getY(), 100.8f, 0.01f);
    EXPECT_NEAR (area.getWidth(), 652.4f, 0.01f);
    EXPECT_NEAR (area.getHeight(), 29.4f, 0.01f);
}

TEST_F (EditorTest, ShowsTheHeaderOnTheBackgroundAndPlainColoursWithoutIt)
{
    const auto hasInk = [] (const juce::Image& image, juce::Rectangle<int> area, float below)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getBrightness() < below)
                    return true;
        return false;
    };
    const juce::Rectangle<int> header (34, 84, 232, 63);
    const juce::Rectangle<int> version (966, 571, 87, 21);

    const auto withImage = editor->createComponentSnapshot (editor->getLocalBounds());
    EXPECT_TRUE (hasInk (withImage, header, 0.3f));
    EXPECT_TRUE (hasInk (withImage, version, 0.8f));

    VorloEditorProbe::dropBackground (*editor);
    const auto plain = editor->createComponentSnapshot (editor->getLocalBounds());
    for (const auto& [x, y] : {std::pair{0, 0}, {100, 120}, {193, 598}, {20, 560}})
        EXPECT_EQ (plain.getPixelAt (x, y), VorloColour::sidebar) << x << ", " << y;
    for (const auto& [x, y] : {std::pair{194, 0}, {250, 598}, {1063, 0}, {1000, 580}})
        EXPECT_EQ (plain.getPixelAt (x, y), VorloColour::bg) << x << ", " << y;
    EXPECT_FALSE (hasInk (plain, header, 0.3f));
    for (int y = version.getY(); y < version.getBottom(); ++y)
        for (int x = version.getX(); x < version.getRight(); ++x)
            ASSERT_EQ (plain.getPixelAt (x, y), VorloColour::bg) << x << ", " << y;
}

TEST_F (EditorTest, TabsShowExactlyTheirOwnPageAndTheInfoIconChangesNone)
{
    auto& bar = VorloEditorProbe::tabBar (*editor);
    int infoClicks = 0;
    // The real handler opens a web browser; the page switching is what matters here.
    bar.onInfoClicked = [&] { ++infoClicks; };

    const auto visiblePages = [this]
    {
        std::vector<int> visible;
        for (int k = 0; k < VorloEditor::numPages; ++k)
            if (VorloEditorProbe::viewport (*editor, k).isVisible())
                visible.push_back (k);
        return visible;
    };
    EXPECT_EQ (visiblePages(), (std::vector<int>{0}));

    // Tab bar x positions: SHAPE 0, TAIL 80, COLOR 150, PRESETS 230, info at the right end.
    const std::pair<float, int> presses[] = {{155.0f, 2}, {460.0f, 2}, {240.0f, 3}, {90.0f, 1}, {5.0f, 0}};
    for (const auto& [x, page] : presses)
    {
        bar.mouseDown (pressAt (bar, x));
        EXPECT_EQ (visiblePages(), (std::vector<int>{page})) << x;
    }
    EXPECT_EQ (infoClicks, 1);

    // Each page fits its rows: four, five and four rows, and the program grid.
    EXPECT_EQ (VorloEditorProbe::viewport (*editor, 0).getViewedComponent()->getHeight(), 135);
    EXPECT_EQ (VorloEditorProbe::viewport (*editor, 1).getViewedComponent()->getHeight(), 160);
    EXPECT_EQ (VorloEditorProbe::viewport (*editor, 2).getViewedComponent()->getHeight(), 135);
    EXPECT_EQ (VorloEditorProbe::viewport (*editor, 3).getViewedComponent()->getHeight(), 126);
}

TEST_F (EditorTest, ReadOutsFollowTheSlidersInTheirUnits)
{
    struct Case
    {
        int row;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0, 0.5, "50%"},      {1, 12.4, "12 ms"},   {2, 1.0, "1.00\xc3\x97"}, {2, 2.5, "2.50\xc3\x97"},
        {4, 20.0, "20 Hz"},   {4, 800.0, "800 Hz"}, {5, 20000.0, "20k Hz"},   {5, 1000.0, "1k Hz"},
        {5, 1400.0, "1k Hz"}, {7, 1.0, "0.0 dB"},   {7, 4.0, "12.0 dB"},      {7, 0.0, "-80.0 dB"},
        {9, 8.0, "8.0 s"},    {12, 0.25, "25%"},
    };
    for (const auto& c : cases)
    {
        VorloEditorProbe::row (*editor, c.row).slider.setValue (c.value, juce::sendNotificationSync);
        EXPECT_EQ (VorloEditorProbe::row (*editor, c.row).valueLabel.getText(),
                   juce::CharPointer_UTF8 (c.text))
            << c.row << " at " << c.value;
    }
}

TEST_F (EditorTest, AutomationReachesTheReadOutsAndTheWaveformFollowsStretch)
{
    auto* wet = processor.apvts.getParameter ("wet");
    wet->setValueNotifyingHost (wet->convertTo0to1 (0.9f));
    editor->timerCallback();
    EXPECT_EQ (VorloEditorProbe::row (*editor, 0).valueLabel.getText(), "90%");

    // A rebuilt waveform is a fresh reduction, so clearing it first shows whether
    // the timer redrew it after a stretch change.
    VorloEditorProbe::display (*editor).peaks.clear();
    editor->timerCallback();
    EXPECT_TRUE (peaks().empty());
    auto* stretch = processor.apvts.getParameter ("stretch");
    stretch->setValueNotifyingHost (stretch->convertTo0to1 (2.0f));
    editor->timerCallback();
    EXPECT_EQ (peaks().size(), 133u);
}

TEST (EditorBeforePreparation, ShowsProgramZeroBeforeTheHostPreparesTheInstance)
{
    // A window opened before any audio runs (a standalone without a device, a
    // host that opens editors first) already shows program 0 and its response.
    VorloProcessor processor;
    VorloEditor editor (processor);
    EXPECT_EQ (VorloEditorProbe::irName (editor).getText(), "SMALL ROOM");
    EXPECT_FALSE (VorloEditorProbe::display (editor).peaks.empty());

    processor.prepareToPlay (48000.0, 256);
    editor.timerCallback();
    EXPECT_EQ (VorloEditorProbe::irName (editor).getText(), "SMALL ROOM");
    EXPECT_FALSE (VorloEditorProbe::display (editor).peaks.empty());
}

TEST_F (EditorTest, ProgramButtonsLightOnlyWhileProgramAndResponseMatch)
{
    VorloEditorProbe::clickProgram (*editor, 7);
    EXPECT_EQ (processor.getCurrentProgram(), 7);
    EXPECT_EQ (VorloEditorProbe::litPrograms (*editor), (std::vector<int>{7}));
    editor->timerCallback();
    EXPECT_EQ (VorloEditorProbe::irName (*editor).getText(), "CATHEDRAL");

    // Another built-in response from the menu: program 7 stays, nothing is lit.
    juce::Component::SafePointer<VorloEditor> safe (editor.get());
    const auto wetBefore = processor.apvts.getRawParameterValue ("wet")->load();
    VorloEditorProbe::chooseMenuItem (safe, 4);
    EXPECT_EQ (irName(), "AMBIANCE");
    EXPECT_EQ (VorloEditorProbe::irName (*editor).getText(), "AMBIANCE");
    EXPECT_EQ (processor.getCurrentProgram(), 7);
    EXPECT_EQ (processor.apvts.getRawParameterValue ("wet")->load(), wetBefore);
    EXPECT_TRUE (VorloEditorProbe::litPrograms (*editor).empty());
    EXPECT_EQ (tickedItems (VorloEditorProbe::builtInMenu (*editor)),
               (std::vector<juce::String>{"AMBIANCE"}));

    // The program's own response again lights it again.
    VorloEditorProbe::chooseMenuItem (safe, 8);
    EXPECT_EQ (VorloEditorProbe::litPrograms (*editor), (std::vector<int>{7}));
    EXPECT_EQ (tickedItems (VorloEditorProbe::builtInMenu (*editor)),
               (std::vector<juce::String>{"CATHEDRAL"}));

    // A dismissed menu changes nothing.
    VorloEditorProbe::chooseMenuItem (safe, 0);
    EXPECT_EQ (irName(), "CATHEDRAL");

    // A host program change shows within one timer tick.
    processor.setCurrentProgram (2);
    editor->timerCallback();
    EXPECT_EQ (VorloEditorProbe::irName (*editor).getText(), "SPRING");
    EXPECT_EQ (VorloEditorProbe::litPrograms (*editor), (std::vector<int>{2}));
}

TEST_F (EditorTest, CustomFilesLoadByChooserOrDropAndRejectedOnesChangeNothing)
{
    juce::Component::SafePointer<VorloEditor> safe (editor.get());

    // Cancelled chooser: nothing changes.
    VorloEditorProbe::chooseFile (processor, safe, juce::File());
    EXPECT_EQ (irName(), "SMALL ROOM");

    const auto rejected = writeWav (dir.getChildFile ("quad.wav"), 4);
    VorloEditorProbe::chooseFile (processor, safe, rejected);
    EXPECT_EQ (irName(), "SMALL ROOM");
    EXPECT_EQ (VorloEditorProbe::irName (*editor).getText(), "SMALL ROOM");
    EXPECT_EQ (VorloEditorProbe::litPrograms (*editor), (std::vector<int>{0}));

    const auto hall = writeWav (dir.getChildFile ("hall b.wav"), 2);
    VorloEditorProbe::display (*editor).peaks.clear();
    VorloEditorProbe::chooseFile (processor, safe, hall);
    EXPECT_EQ (VorloEditorProbe::irName (*editor).getText(), "HALL B");
    EXPECT_FALSE (peaks().empty());
    EXPECT_TRUE (VorloEditorProbe::litPrograms (*editor).empty());
    EXPECT_TRUE (tickedItems (VorloEditorProbe::builtInMenu (*editor)).empty());
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    // Dropping a file on the window takes the same path.
    const auto mono = writeWav (dir.getChildFile ("plate mono.wav"), 1);
    EXPECT_FALSE (editor->isInterestedInFileDrag ({mono.getFullPathName(), hall.getFullPathName()}));
    EXPECT_FALSE (editor->isInterestedInFileDrag ({dir.getFullPathName()}));
    ASSERT_TRUE (editor->isInterestedInFileDrag ({mono.getFullPathName()}));
    editor->filesDropped ({mono.getFullPathName()}, 10, 10);
    VorloEditorProbe::waitForFile (processor);
    EXPECT_EQ (VorloEditorProbe::irName (*editor).getText(), "PLATE MONO");
}

TEST_F (EditorTest, DialogsFinishingAfterTheWindowClosedLoadNothing)
{
    const auto file = writeWav (dir.getChildFile ("late.wav"), 2);

    juce::Component::SafePointer<VorloEditor> safe (editor.get());
    editor.reset();
    ASSERT_EQ (safe.getComponent(), nullptr);

    VorloEditorProbe::chooseFile (processor, safe, file);
    VorloEditorProbe::chooseMenuItem (safe, 8);
    EXPECT_EQ (irName(), "SMALL ROOM");
}

TEST_F (EditorTest, RandomizeAppliesAProgramAndVariesItsShapeAndColour)
{
    // Each value snaps to its parameter's step, so it may lie half a step outside.
    struct Range
    {
        const char* id;
        float low, high, step;
    };
    const Range ranges[] = {{"wet", 0.3f, 0.8f, 0.01f},     {"predelay", 0.0f, 60.0f, 1.0f},
                            {"stretch", 0.5f, 3.0f, 0.01f}, {"shimmer", 0.0f, 0.7f, 0.01f},
                            {"lf", 20.0f, 400.0f, 1.0f},    {"hf", 5000.0f, 20000.0f, 100.0f},
                            {"delay", 0.0f, 0.6f, 0.01f}};

    for (int attempt = 0; attempt < 5; ++attempt)
    {
        VorloEditorProbe::randomize (*editor);
        const auto program = processor.getCurrentProgram();
        ASSERT_GE (program, 0);
        ASSERT_LT (program, kNumPresets);
        EXPECT_EQ (VorloEditorProbe::litPrograms (*editor), (std::vector<int>{program}));
        EXPECT_EQ (irName(), kPresets[(size_t)program].name);

        for (const auto& r : ranges)
        {
            const auto v = processor.apvts.getRawParameterValue (r.id)->load();
            EXPECT_GE (v, r.low - r.step / 2.0f) << r.id;
            EXPECT_LE (v, r.high + r.step / 2.0f) << r.id;
        }
        // The tail keeps the program's character.
        EXPECT_NEAR (processor.apvts.getRawParameterValue ("decay")->load(), kPresets[(size_t)program].decay,
                     0.05f);

        editor->timerCallback();
        EXPECT_EQ (VorloEditorProbe::irName (*editor).getText(), kPresets[(size_t)program].name);
    }
}

namespace
{
// Columns of `image` with a pixel clearly darker than `paper`, as runs of [first, last].
std::vector<std::pair<int, int>> inkRuns (const juce::Image& image, juce::Colour paper)
{
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < image.getWidth(); ++x)
    {
        bool found = false;
        for (int y = 0; y < image.getHeight() && !found; ++y)
        {
            const auto c = image.getPixelAt (x, y);
            found = c.getBrightness() < paper.getBrightness() - 0.2f;
        }
        if (found && !runs.empty() && runs.back().second == x - 1)
            runs.back().second = x;
        else if (found)
            runs.emplace_back (x, x);
    }
    return runs;
}

int inkRows (const juce::Image& image, juce::Colour ink)
{
    int first = -1, last = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > ink.getBrightness() - 0.1f)
            {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
    return first < 0 ? 0 : last - first + 1;
}
} // namespace

// Tooltips and the response menu are drawn in the editor's own type, palette and
// scale: they used to come in the framework's grey, at a smaller size than the
// rest of the window, and the menu's tick touched the name it marks.
TEST_F (EditorTest, TooltipsAndTheResponseMenuFollowTheEditorsStyle)
{
    auto& tooltip = VorloEditorProbe::tooltip (*editor);
    tooltip.displayTip ({300, 200}, "Load an IR without changing the current settings");
    ASSERT_GT (tooltip.getWidth(), 0);
    const auto tip = tooltip.createComponentSnapshot (tooltip.getLocalBounds());
    EXPECT_EQ (tip.getPixelAt (1, 1), VorloColour::dark);
    // Text 10.5 units high, as the buttons' captions, at the editor's 1.4 scale:
    // from the top of "L" to the bottom of "g" 11 pixels, 8 unscaled.
    EXPECT_GE (inkRows (tip, VorloColour::bg), 10);
    tooltip.hideTip();

    auto& laf = VorloEditorProbe::buttonLAF (*editor);
    juce::Image menu (juce::Image::ARGB, 220, 16, true);
    {
        juce::Graphics g (menu);
        laf.drawPopupMenuBackground (g, 220, 16);
        laf.drawPopupMenuItem (g, {0, 0, 220, 16}, false, true, false, true, false, "CATHEDRAL", {}, nullptr,
                               nullptr);
    }
    EXPECT_EQ (menu.getPixelAt (110, 2), VorloColour::bg);
    const auto runs = inkRuns (menu.getClippedImage ({1, 1, 218, 14}), VorloColour::bg);
    ASSERT_GE (runs.size(), 2u);
    const auto font = laf.getPopupMenuFont();
    EXPECT_GE (runs[1].first - runs[0].second, juce::roundToInt (font.getHeight() * 0.5f))
        << "the tick touches the name";
}
