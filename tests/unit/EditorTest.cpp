#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "editor/VorloColour.h"
#include "state/UserPresets.h"

#include "../support/MessageLoop.h"
#include "EditorTestSupport.h"
#include "ProcessorProbe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above,
// and its KeyPress with the framework's class used below.
#include <X11/Xlib.h>
#undef KeyPress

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
    static void clickLoadIR (VorloEditor& e) { e.loadIRButton.onClick(); }
    static IRFileChooser* fileChooser (VorloEditor& e) { return e.fileChooser.get(); }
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

    static juce::Label& refusal (VorloEditor& e) { return e.refusalNotice; }
    static juce::Component& content (VorloEditor& e) { return e.content; }
    static juce::PopupMenu rowMenu (VorloEditor& e, int row) { return e.makeRowMenu (row); }
    static juce::PopupMenu mainMenu (VorloEditor& e) { return e.makeMainMenu(); }
    static juce::Result savePreset (VorloEditor& e, const juce::String& name) { return e.savePreset (name); }
    static juce::Result loadPreset (VorloEditor& e, const juce::String& name) { return e.loadPreset (name); }
    static std::vector<juce::Button*> buttons (VorloEditor& e)
    {
        std::vector<juce::Button*> all{&e.loadIRButton, &e.irMenuButton, &e.freezeButton, &e.randomizeButton};
        for (auto& b : e.programsPage->buttons)
            all.push_back (&b);
        return all;
    }
    static juce::Button& freeze (VorloEditor& e) { return e.freezeButton; }
    static juce::Button& userPresetsButton (VorloEditor& e) { return e.programsPage->userPresetsButton; }
    static FocusRing& focusRing (VorloEditor& e) { return e.focusRing; }
    // What the window hears of a press on `child`: the framework passes it to
    // the content's mouse listeners as well as to the child.
    static void pressInWindow (VorloEditor& e, juce::Component& child)
    {
        ASSERT_TRUE (e.content.isParentOf (&child));
        e.pressWatcher.mouseDown (pressAt (child, 5.0f));
    }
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
        // The zoom is kept in the user's settings; these editors keep theirs here.
        setenv ("XDG_CONFIG_HOME", dir.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
        processor.loadPreset (0);
        editor = std::make_unique<VorloEditor> (processor);
    }

    void TearDown() override
    {
        editor.reset();
        unsetenv ("XDG_CONFIG_HOME");
        dir.deleteRecursively();
    }

    juce::String irName() const { return processor.irSource()->name; }
    void undo() { editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)); }
    void redo()
    {
        editor->keyPressed (
            juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0));
    }
    void restore() { processor.setStateInformation (saved.getData(), (int)saved.getSize()); }
    juce::MemoryBlock saved;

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
    // host that opens editors first) already shows program 0 and its IR.
    VorloProcessor processor;
    VorloEditor editor (processor);
    EXPECT_EQ (VorloEditorProbe::irName (editor).getText(), "SMALL ROOM");
    EXPECT_FALSE (VorloEditorProbe::display (editor).peaks.empty());

    processor.prepareToPlay (48000.0, 256);
    editor.timerCallback();
    EXPECT_EQ (VorloEditorProbe::irName (editor).getText(), "SMALL ROOM");
    EXPECT_FALSE (VorloEditorProbe::display (editor).peaks.empty());
}

TEST_F (EditorTest, ProgramButtonsLightOnlyWhileProgramAndIRMatch)
{
    VorloEditorProbe::clickProgram (*editor, 7);
    EXPECT_EQ (processor.getCurrentProgram(), 7);
    EXPECT_EQ (VorloEditorProbe::litPrograms (*editor), (std::vector<int>{7}));
    editor->timerCallback();
    EXPECT_EQ (VorloEditorProbe::irName (*editor).getText(), "CATHEDRAL");

    // Another built-in IR from the menu: program 7 stays, nothing is lit.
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

    // The program's own IR again lights it again.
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

namespace
{
// Sets an environment variable for one test and puts the old value back.
struct ScopedEnvironment
{
    ScopedEnvironment (const char* n, const juce::String& value) : name (n)
    {
        if (const auto* old = std::getenv (name))
            before = juce::String (old);
        setenv (name, value.toRawUTF8(), 1);
    }
    ~ScopedEnvironment()
    {
        if (before.has_value())
            setenv (name, before->toRawUTF8(), 1);
        else
            unsetenv (name);
    }
    const char* name;
    std::optional<juce::String> before;
};

// The file names the chooser's list shows, once it has read its folder.
std::vector<juce::String> listedFiles (IRFileChooser& chooser)
{
    auto& list = chooser.getBrowser().getDisplayComponent()->directoryContentsList;
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    runMessageLoopFor (20);
    while (list.isStillLoading() && juce::Time::getMillisecondCounter() < deadline)
        runMessageLoopFor (10);
    std::vector<juce::String> names;
    for (int i = 0; i < list.getNumFiles(); ++i)
        names.push_back (list.getFile (i).getFileName());
    return names;
}

bool contains (const std::vector<juce::String>& names, const juce::String& name)
{
    return std::find (names.begin(), names.end(), name) != names.end();
}
} // namespace

// Where the desktop has no file dialog (this machine, CI), LOAD IR opens the
// editor's own chooser.
TEST_F (EditorTest, OwnChooserListsAudioFilesFirstAndEveryFileAsTheSecondChoice)
{
    const ScopedEnvironment path ("PATH", dir.getChildFile ("no-dialogs").getFullPathName());
    const auto hall = writeWav (dir.getChildFile ("a hall.wav"), 2);
    const auto notes = dir.getChildFile ("notes.txt");
    ASSERT_TRUE (notes.replaceWithText ("not a response"));

    VorloEditorProbe::clickLoadIR (*editor);
    auto* chooser = VorloEditorProbe::fileChooser (*editor);
    ASSERT_NE (chooser, nullptr);
    // Over the whole window, and scaled with it.
    EXPECT_TRUE (
        editor->getLocalArea (chooser, chooser->getLocalBounds()).contains (editor->getLocalBounds()));

    auto& filters = chooser->getFilterBox();
    ASSERT_EQ (filters.getNumItems(), 2);
    EXPECT_EQ (filters.getSelectedItemIndex(), 0);
    const auto audio = filters.getItemText (0);
    EXPECT_TRUE (audio.startsWith ("Audio files (")) << audio;
    for (const auto* pattern : {"*.wav", "*.aiff", "*.flac", "*.ogg"})
        EXPECT_TRUE (audio.contains (pattern)) << audio;
    EXPECT_EQ (filters.getItemText (1), "All files");

    chooser->getBrowser().setRoot (dir);
    auto shown = listedFiles (*chooser);
    EXPECT_TRUE (contains (shown, "a hall.wav"));
    EXPECT_FALSE (contains (shown, "notes.txt"));

    // "All files" shows the rest; a file Vorlo cannot read is refused with the reason.
    filters.setSelectedId (IRFileChooser::allFiles, juce::sendNotificationSync);
    shown = listedFiles (*chooser);
    EXPECT_TRUE (contains (shown, "a hall.wav"));
    EXPECT_TRUE (contains (shown, "notes.txt"));
    chooser->getBrowser().getDisplayComponent()->setSelectedFile (notes);
    chooser->open();
    runMessageLoopFor (20);
    VorloEditorProbe::waitForFile (processor);
    EXPECT_EQ (VorloEditorProbe::fileChooser (*editor), nullptr);
    EXPECT_EQ (irName(), "SMALL ROOM");
    EXPECT_TRUE (VorloEditorProbe::refusal (*editor).isVisible());
    EXPECT_TRUE (VorloEditorProbe::refusal (*editor).getText().startsWith ("notes.txt: "));

    // The next chooser opens in that folder, on the audio files again; Return
    // takes the selected file.
    VorloEditorProbe::clickLoadIR (*editor);
    chooser = VorloEditorProbe::fileChooser (*editor);
    ASSERT_NE (chooser, nullptr);
    EXPECT_FALSE (VorloEditorProbe::refusal (*editor).isVisible());
    EXPECT_EQ (chooser->getBrowser().getRoot(), dir);
    EXPECT_EQ (chooser->getFilterBox().getSelectedId(), IRFileChooser::audioFiles);
    listedFiles (*chooser);
    chooser->getBrowser().getDisplayComponent()->setSelectedFile (hall);
    EXPECT_TRUE (chooser->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    runMessageLoopFor (20);
    VorloEditorProbe::waitForFile (processor);
    EXPECT_EQ (irName(), "A HALL");
    EXPECT_EQ (VorloEditorProbe::irName (*editor).getText(), "A HALL");

    // Escape puts it away and changes nothing, even where the window kept the
    // focus (a host may not hand it over).
    VorloEditorProbe::clickLoadIR (*editor);
    ASSERT_NE (VorloEditorProbe::fileChooser (*editor), nullptr);
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    runMessageLoopFor (20);
    EXPECT_EQ (VorloEditorProbe::fileChooser (*editor), nullptr);
    EXPECT_EQ (irName(), "A HALL");
    EXPECT_FALSE (VorloEditorProbe::refusal (*editor).isVisible());

    // So does Escape typed in the file name box, which keeps the key to itself.
    VorloEditorProbe::clickLoadIR (*editor);
    chooser = VorloEditorProbe::fileChooser (*editor);
    ASSERT_NE (chooser, nullptr);
    juce::TextEditor* nameBox = nullptr;
    for (auto* child : chooser->getBrowser().getChildren())
        if (auto* box = dynamic_cast<juce::TextEditor*> (child))
            nameBox = box;
    ASSERT_NE (nameBox, nullptr);
    nameBox->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    runMessageLoopFor (20);
    EXPECT_EQ (VorloEditorProbe::fileChooser (*editor), nullptr);

    // A file taken just as the window closes is not loaded.
    VorloEditorProbe::clickLoadIR (*editor);
    chooser = VorloEditorProbe::fileChooser (*editor);
    ASSERT_NE (chooser, nullptr);
    listedFiles (*chooser);
    chooser->getBrowser().getDisplayComponent()->setSelectedFile (
        writeWav (dir.getChildFile ("late.wav"), 2));
    chooser->open();
    editor.reset();
    runMessageLoopFor (50);
    EXPECT_EQ (irName(), "A HALL");
}

// Where the desktop has zenity or kdialog, the framework runs it (patched to
// offer every file as the second filter). A stand-in first on PATH notes what
// it was asked and answers with a file, as the user would.
TEST_F (EditorTest, DesktopDialogOffersAudioFilesFirstAndAllFilesSecond)
{
    // The framework moves the process into the dialog's starting folder.
    struct KeepWorkingFolder
    {
        juce::File folder = juce::File::getCurrentWorkingDirectory();
        ~KeepWorkingFolder() { folder.setAsCurrentWorkingDirectory(); }
    } keepWorkingFolder;
    const auto hall = writeWav (dir.getChildFile ("hall b.wav"), 2);

    for (const juce::String dialog : {"zenity", "kdialog"})
    {
        SCOPED_TRACE (dialog);
        const auto bin = dir.getChildFile (dialog + "-bin");
        ASSERT_TRUE (bin.createDirectory());
        const auto argsFile = bin.getChildFile ("args");
        const auto script = bin.getChildFile (dialog);
        ASSERT_TRUE (script.replaceWithText (
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + argsFile.getFullPathName() +
                "'\nprintf '%s\\n' '" + hall.getFullPathName() + "'\n",
            false, false, "\n"));
        ASSERT_TRUE (script.setExecutePermission (true));
        const ScopedEnvironment path ("PATH", bin.getFullPathName() + ":" +
                                                  juce::SystemStats::getEnvironmentVariable ("PATH", {}));
        // kdialog is the framework's choice in a KDE session.
        const ScopedEnvironment kde ("KDE_FULL_SESSION", dialog == "kdialog" ? "true" : "false");

        processor.loadPreset (0);
        VorloEditorProbe::clickLoadIR (*editor);
        EXPECT_EQ (VorloEditorProbe::fileChooser (*editor), nullptr);
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (irName() != "HALL B" && juce::Time::getMillisecondCounter() < deadline)
            runMessageLoopFor (20);
        EXPECT_EQ (irName(), "HALL B");

        juce::MemoryBlock recorded;
        ASSERT_TRUE (argsFile.loadFileAsData (recorded));
        juce::StringArray args;
        const auto* bytes = static_cast<const char*> (recorded.getData());
        for (size_t start = 0, end = 0; end < recorded.getSize(); ++end)
            if (bytes[end] == 0)
            {
                args.add (juce::String::fromUTF8 (bytes + start, (int)(end - start)));
                start = end + 1;
            }
        EXPECT_TRUE (args.contains ("--title=Load impulse response")) << args.joinIntoString (" ");

        juce::StringArray filters;
        if (dialog == "zenity")
        {
            for (const auto& arg : args)
                if (arg.startsWith ("--file-filter="))
                    filters.add (arg.fromFirstOccurrenceOf ("=", false, false));
        }
        else
        {
            EXPECT_TRUE (args.contains ("--getopenfilename"));
            filters = juce::StringArray::fromLines (args[args.size() - 1]);
        }
        ASSERT_EQ (filters.size(), 2) << args.joinIntoString (" ");
        for (const auto* pattern : {"*.wav", "*.aiff", "*.flac", "*.ogg"})
            EXPECT_TRUE (filters[0].contains (pattern)) << filters[0];
        EXPECT_EQ (filters[1], dialog == "zenity" ? "All files | *" : "All files (*)");
    }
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

// Tooltips and the IR menu are drawn in the editor's own type, palette and
// scale: they used to come in the framework's grey, at a smaller size than the
// rest of the window, and the menu's tick touched the name it marks.
TEST_F (EditorTest, TooltipsAndTheIRMenuFollowTheEditorsStyle)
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

namespace
{
std::vector<juce::String> itemTexts (const juce::PopupMenu& menu)
{
    std::vector<juce::String> texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (!it.getItem().isSeparator)
            texts.push_back (it.getItem().text);
    return texts;
}

// Runs the action of the item called `text`, searching submenus too.
bool runItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text && it.getItem().action)
        {
            it.getItem().action();
            return true;
        }
    return false;
}

float plain (VorloProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}
} // namespace

// A refused file leaves the IR as it was and says why, over the waveform,
// until the user does something else.
TEST_F (EditorTest, ARefusedFileSaysWhyUntilTheNextAction)
{
    juce::Component::SafePointer<VorloEditor> safe (editor.get());
    auto& notice = VorloEditorProbe::refusal (*editor);
    EXPECT_FALSE (notice.isVisible());

    VorloEditorProbe::chooseFile (processor, safe, writeWav (dir.getChildFile ("quad.wav"), 4));
    EXPECT_EQ (irName(), "SMALL ROOM");
    EXPECT_EQ (VorloEditorProbe::irName (*editor).getText(), "SMALL ROOM");
    ASSERT_TRUE (notice.isVisible());
    EXPECT_TRUE (notice.getText().startsWith ("quad.wav: ")) << notice.getText();
    EXPECT_GT (notice.getText().length(), juce::String ("quad.wav: ").length() + 5);
    EXPECT_EQ (notice.getTooltip(), notice.getText());

    VorloEditorProbe::chooseFile (processor, safe, dir.getChildFile ("missing.wav"));
    EXPECT_TRUE (notice.getText().startsWith ("missing.wav: ")) << notice.getText();

    // A press anywhere in the window puts it away, as does a key.
    VorloEditorProbe::pressInWindow (*editor, VorloEditorProbe::row (*editor, 0).slider);
    EXPECT_FALSE (notice.isVisible());
    VorloEditorProbe::chooseFile (processor, safe, dir.getChildFile ("missing.wav"));
    editor->keyPressed (juce::KeyPress ('a'));
    EXPECT_FALSE (notice.isVisible());

    // So does a file that is taken.
    VorloEditorProbe::chooseFile (processor, safe, writeWav (dir.getChildFile ("quad.wav"), 4));
    ASSERT_TRUE (notice.isVisible());
    VorloEditorProbe::chooseFile (processor, safe, writeWav (dir.getChildFile ("good.wav"), 2));
    EXPECT_FALSE (notice.isVisible());
    EXPECT_EQ (irName(), "GOOD");
}

TEST_F (EditorTest, KeysStepTheFocusedSliderAndEachPressIsOneStep)
{
    struct Case
    {
        int row;
        double start;
        int key;
        juce::ModifierKeys mods;
        double expected;
    };
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    const Case cases[] = {
        // DRY / WET, 0..1 in steps of 0.01
        {0, 0.5, juce::KeyPress::rightKey, {}, 0.52},
        {0, 0.5, juce::KeyPress::downKey, {}, 0.48},
        {0, 0.5, juce::KeyPress::upKey, shift, 0.51},
        {0, 0.5, juce::KeyPress::pageUpKey, {}, 0.6},
        {0, 0.5, juce::KeyPress::pageDownKey, {}, 0.4},
        {0, 0.5, juce::KeyPress::homeKey, {}, 0.0},
        {0, 0.5, juce::KeyPress::endKey, {}, 1.0},
        {0, 1.0, juce::KeyPress::rightKey, {}, 1.0},
        // PRE DLY, 0..120 ms in 1 ms steps: a fine step is never less than one
        {1, 10.0, juce::KeyPress::rightKey, shift, 11.0},
        {1, 10.0, juce::KeyPress::leftKey, {}, 8.0},
        // HF DAMP, 1k..20k Hz in 100 Hz steps
        {5, 20000.0, juce::KeyPress::leftKey, {}, 19600.0},
        {5, 20000.0, juce::KeyPress::leftKey, shift, 19900.0},
    };
    for (const auto& c : cases)
    {
        auto& slider = VorloEditorProbe::row (*editor, c.row).slider;
        slider.setValue (c.start, juce::sendNotificationSync);
        processor.editorHistory.clearUndoHistory();
        EXPECT_TRUE (slider.keyPressed (juce::KeyPress (c.key, c.mods, 0)));
        EXPECT_NEAR (slider.getValue(), c.expected, 1e-4) << c.row << " key " << c.key;
        const auto* id = c.row == 0 ? "wet" : c.row == 1 ? "predelay" : "hf";
        EXPECT_NEAR (plain (processor, id), c.expected, 1e-4);
        if (!juce::approximatelyEqual (c.start, c.expected))
        {
            editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0));
            EXPECT_NEAR (plain (processor, id), c.start, 1e-4) << "undo " << c.row;
        }
    }
    // Other keys are left to the window (undo, Tab and the host's own shortcuts).
    EXPECT_FALSE (VorloEditorProbe::row (*editor, 0).slider.keyPressed (juce::KeyPress ('a')));
}

// A host restores a damaged project with the window open: the state is
// refused and the window says why, once.
TEST_F (EditorTest, AStateAHostRestoresAndTheProcessorRefusesIsExplained)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    ASSERT_NE (xml, nullptr);
    xml->getChildByAttribute ("id", "wet")->setAttribute ("value", "abc");
    juce::MemoryBlock damaged;
    juce::AudioProcessor::copyXmlToBinary (*xml, damaged);

    processor.setStateInformation (damaged.getData(), static_cast<int> (damaged.getSize()));
    editor->timerCallback();
    auto& notice = VorloEditorProbe::refusal (*editor);
    EXPECT_TRUE (notice.isVisible());
    EXPECT_EQ (notice.getText(),
               "The saved state was not restored: The value saved for \"wet\" is not a number: \"abc\"");

    notice.setVisible (false);
    editor->timerCallback();
    EXPECT_FALSE (notice.isVisible());
}

// What a user types into a row's read-out after a double-click: converted from
// the unit typed, or refused with the reason while the value stays.
TEST_F (EditorTest, TypedValuesAreConvertedFromTheirUnitOrRefusedWithAReason)
{
    const auto rowOf = [] (const char* id)
    {
        int row = 0;
        for (const auto& spec : VorloParams::table)
        {
            if (juce::String (spec.id) == id)
                return row;
            row += spec.hasRow() ? 1 : 0;
        }
        return -1;
    };
    struct Case
    {
        const char* id;
        const char* typed;
        float expected;      // the plain value afterwards
        const char* refusal; // how the reason shown starts, when refused
    };
    const Case cases[] = {
        {"decay", "250 ms", 0.5f, nullptr}, // 0.25 s, below the range: its bottom
        {"decay", "2500ms", 2.5f, nullptr},
        {"predelay", "0.05 s", 50.0f, nullptr},
        {"gain", "50%", 0.5f, nullptr},
        {"gain", "-6", 0.5f, nullptr},      // -6.02 dB, on the parameter's step
        {"gain", "12.0 dB", 4.0f, nullptr}, // reads as the top of the range
        {"hf", "4.5k", 4500.0f, nullptr},
        {"hf", "50 kHz", 20000.0f, nullptr},
        {"stretch", "0.10\xc3\x97", 0.1f, nullptr},
        {"hf", "loud", 0.0f, "HF DAMP: \"loud\" is not a number"},
        {"decay", "-6 dB", 0.0f, "TAIL DECAY: \"dB\" is no unit of a time"},
        {"wet", "2 s", 0.0f, "DRY / WET: \"s\" is no unit of a proportion"},
    };
    const auto stretchBefore = plain (processor, "stretch");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " \"" + juce::String (juce::CharPointer_UTF8 (c.typed)) + "\"");
        auto& row = VorloEditorProbe::row (*editor, rowOf (c.id));
        const auto before = plain (processor, c.id);
        row.valueLabel.setText (juce::CharPointer_UTF8 (c.typed), juce::sendNotificationSync);
        const auto& notice = VorloEditorProbe::refusal (*editor);
        if (c.refusal != nullptr)
        {
            EXPECT_FLOAT_EQ (plain (processor, c.id), before);
            EXPECT_TRUE (notice.isVisible());
            EXPECT_TRUE (notice.getText().startsWith (c.refusal)) << notice.getText();
        }
        else
        {
            EXPECT_NEAR (plain (processor, c.id), c.expected, c.expected * 1e-5f);
            EXPECT_FALSE (notice.isVisible());
        }
        // The read-out shows the value in force either way.
        EXPECT_EQ (row.valueLabel.getText(), formatReadout (row.readout, plain (processor, c.id)));
    }
    // Each value taken is one step of the history; a refusal is none.
    processor.editorHistory.undo();
    EXPECT_FLOAT_EQ (plain (processor, "stretch"), stretchBefore);
}

TEST_F (EditorTest, RightClickOpensTheRowMenuInsteadOfMovingTheSlider)
{
    auto& slider = VorloEditorProbe::row (*editor, 0).slider;
    int menus = 0;
    slider.onContextMenu = [&] { ++menus; };
    const auto before = slider.getValue();
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    slider.mouseDown (mouseEvent (slider, right, {5.0f, 5.0f}));
    slider.mouseDrag (mouseEvent (slider, right, {300.0f, 5.0f}));
    slider.mouseUp (mouseEvent (slider, right, {300.0f, 5.0f}));
    EXPECT_EQ (menus, 1);
    EXPECT_EQ (slider.getValue(), before);

    // The left button still moves it, and a double-click still resets it, each one step.
    processor.editorHistory.clearUndoHistory();
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    slider.mouseDown (mouseEvent (slider, left, {5.0f, 5.0f}));
    slider.mouseDrag (mouseEvent (slider, left, {100.0f, 5.0f}));
    slider.mouseDrag (mouseEvent (slider, left, {200.0f, 5.0f}));
    slider.mouseUp (mouseEvent (slider, left, {200.0f, 5.0f}));
    const auto dragged = slider.getValue();
    EXPECT_NE (dragged, before);
    slider.mouseDoubleClick (mouseEvent (slider, left));
    EXPECT_NEAR (plain (processor, "wet"), 0.5f, 1e-6f); // the parameter's default
    processor.editorHistory.undo();
    EXPECT_NEAR (slider.getValue(), dragged, 1e-6);
    processor.editorHistory.undo();
    EXPECT_NEAR (slider.getValue(), before, 1e-6);
    EXPECT_FALSE (processor.editorHistory.canUndo());

    // The menu: typing, the program's value, and no host items outside a host.
    VorloEditorProbe::clickProgram (*editor, 7);
    const auto menu = VorloEditorProbe::rowMenu (*editor, 9);
    EXPECT_EQ (itemTexts (menu), (std::vector<juce::String>{"Type a value", "Back to the program's value"}));
    VorloEditorProbe::row (*editor, 9).slider.setValue (2.0, juce::sendNotificationSync);
    ASSERT_TRUE (runItem (menu, "Back to the program's value"));
    EXPECT_NEAR (plain (processor, "decay"), kPresets[7].decay, 0.05f);
}

TEST_F (EditorTest, TabGoesThroughTheControlsInReadingOrder)
{
    auto& content = VorloEditorProbe::content (*editor);
    const auto order = [&]
    {
        std::vector<juce::Component*> found;
        for (auto* c : juce::KeyboardFocusTraverser().getAllComponents (&content))
            found.push_back (c);
        return found;
    };
    const auto buttons = VorloEditorProbe::buttons (*editor);
    auto& bar = VorloEditorProbe::tabBar (*editor);
    // The side panel top to bottom, the four page tabs and the information
    // icon, then the page shown: its rows in the parameter table's order.
    const auto expect = [&] (std::optional<VorloParams::Page> page)
    {
        std::vector<juce::Component*> expected{buttons[2], buttons[3], buttons[0], buttons[1]};
        for (auto& key : bar.slotKeys)
            expected.push_back (&key);
        auto row = 0;
        for (const auto& spec : VorloParams::table)
            if (spec.hasRow())
            {
                if (spec.row.page == page)
                    expected.push_back (&VorloEditorProbe::row (*editor, row).slider);
                ++row;
            }
        return expected;
    };
    EXPECT_EQ (order(), expect (VorloParams::Page::shapePage));

    bar.mouseDown (pressAt (bar, 90.0f));
    EXPECT_EQ (order(), expect (VorloParams::Page::tailPage));
    bar.mouseDown (pressAt (bar, 155.0f));
    EXPECT_EQ (order(), expect (VorloParams::Page::colorPage));

    // PRESETS: the eleven programs, then the user's presets.
    bar.mouseDown (pressAt (bar, 235.0f));
    auto presets = expect (std::nullopt);
    presets.insert (presets.end(), buttons.begin() + 4, buttons.end());
    presets.push_back (&VorloEditorProbe::userPresetsButton (*editor));
    EXPECT_EQ (order(), presets);
}

// What the keyboard does: Space and Return press the focused button or tab,
// a ring shows which control has the focus until the mouse is pressed, a burst
// of key presses on a row is one step, and so is a double-click's reset.
TEST_F (EditorTest, TheKeyboardReachesAndPressesEveryControl)
{
    // On the desktop, so that the focus and key presses go their usual way; a
    // bare X server lacks atoms a window manager would have made.
    const auto previousXErrorHandler = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    editor->addToDesktop (0);
    editor->setVisible (true);
    // The X server's answer to the window taking the focus comes later and
    // would move it back to the window.
    editor->grabKeyboardFocus();
    for (int waited = 0; waited < 3000 && !editor->getPeer()->isFocused(); waited += 20)
        runMessageLoopFor (20);
    runMessageLoopFor (100);
    auto& bar = VorloEditorProbe::tabBar (*editor);
    auto& ring = VorloEditorProbe::focusRing (*editor);
    auto& content = VorloEditorProbe::content (*editor);
    // Focuses `target`, checks the ring is around it, and presses `key` there.
    const auto press = [&] (juce::Component& target, int key)
    {
        // Windows earlier tests left behind may still answer the X server's
        // focus events and take the focus back for a moment.
        for (int attempt = 0; attempt < 20 && !target.hasKeyboardFocus (false); ++attempt)
        {
            target.grabKeyboardFocus();
            runMessageLoopFor (30);
        }
        ASSERT_TRUE (target.hasKeyboardFocus (false));
        EXPECT_TRUE (ring.isVisible());
        EXPECT_TRUE (ring.getBounds().contains (content.getLocalArea (&target, target.getLocalBounds())));
        editor->getPeer()->handleKeyPress (juce::KeyPress (key));
        runMessageLoopFor (30);
    };

    struct TabCase
    {
        int slot, key, page;
    };
    for (const auto& c : {TabCase{1, juce::KeyPress::spaceKey, 1}, TabCase{2, juce::KeyPress::returnKey, 2},
                          TabCase{3, juce::KeyPress::spaceKey, 3}, TabCase{0, juce::KeyPress::returnKey, 0}})
    {
        press (bar.slotKeys[(size_t)c.slot], c.key);
        for (int page = 0; page < VorloEditor::numPages; ++page)
            EXPECT_EQ (VorloEditorProbe::viewport (*editor, page).isVisible(), page == c.page) << c.slot;
    }

    auto& freeze = VorloEditorProbe::freeze (*editor);
    for (const auto key : {juce::KeyPress::spaceKey, juce::KeyPress::returnKey})
    {
        const auto before = plain (processor, "freeze");
        press (freeze, key);
        EXPECT_NE (plain (processor, "freeze"), before) << key;
    }
    VorloEditorProbe::pressInWindow (*editor, freeze);
    EXPECT_FALSE (ring.isVisible());

    // Three presses on DRY / WET and one on PRE DLY: two steps.
    processor.editorHistory.clearUndoHistory();
    auto& wet = VorloEditorProbe::row (*editor, 0).slider;
    auto& predelay = VorloEditorProbe::row (*editor, 1).slider;
    wet.setValue (0.5, juce::sendNotificationSync);
    predelay.setValue (10.0, juce::sendNotificationSync);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (wet.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_TRUE (predelay.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_NEAR (plain (processor, "wet"), 0.56f, 1e-4f);
    undo();
    EXPECT_NEAR (plain (processor, "predelay"), 10.0f, 1e-4f);
    EXPECT_NEAR (plain (processor, "wet"), 0.56f, 1e-4f);
    undo();
    EXPECT_NEAR (plain (processor, "wet"), 0.5f, 1e-4f);
    EXPECT_FALSE (processor.editorHistory.canUndo());
    redo();
    EXPECT_NEAR (plain (processor, "wet"), 0.56f, 1e-4f);

    // A double-click: its first press moves the thumb, the second puts the
    // default back; undone in one step.
    processor.editorHistory.clearUndoHistory();
    wet.setValue (0.3, juce::sendNotificationSync);
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const juce::Point<float> at ((float)wet.getWidth() * 0.9f, (float)wet.getHeight() * 0.5f);
    for (int click = 1; click <= 2; ++click)
    {
        wet.mouseDown (mouseEvent (wet, left, at, click));
        wet.mouseUp (mouseEvent (wet, {}, at, click));
    }
    EXPECT_GT (plain (processor, "wet"), 0.7f);
    wet.mouseDoubleClick (mouseEvent (wet, {}, at, 2));
    const auto defaultWet = plain (processor, "wet");
    EXPECT_NE (defaultWet, 0.3f);
    undo();
    EXPECT_NEAR (plain (processor, "wet"), 0.3f, 1e-4f);
    EXPECT_FALSE (processor.editorHistory.canUndo());
    redo();
    EXPECT_EQ (plain (processor, "wet"), defaultWet);
    editor->removeFromDesktop();
    XSetErrorHandler (previousXErrorHandler);
}

TEST_F (EditorTest, EveryControlHasATooltipWithItsUnitAndRange)
{
    for (auto* button : VorloEditorProbe::buttons (*editor))
        EXPECT_FALSE (button->getTooltip().isEmpty()) << button->getButtonText();

    const std::pair<int, const char*> ranges[] = {
        {0, "0% to 100%"},      {1, "0 ms to 120 ms"},  {4, " Hz to "},
        {5, "1k Hz to 20k Hz"}, {9, "0.5 s to 30.0 s"},
    };
    for (int i = 0; i < VorloEditor::numRows; ++i)
        EXPECT_FALSE (VorloEditorProbe::row (*editor, i).slider.getTooltip().isEmpty()) << i;
    for (const auto& [row, text] : ranges)
        EXPECT_TRUE (VorloEditorProbe::row (*editor, row).slider.getTooltip().contains (text))
            << VorloEditorProbe::row (*editor, row).slider.getTooltip();

    auto& bar = VorloEditorProbe::tabBar (*editor);
    EXPECT_EQ (bar.tips.size(), bar.tabs.size());
    for (const auto& tip : bar.tips)
        EXPECT_FALSE (tip.isEmpty());

    // A name longer than its line is there in full.
    juce::Component::SafePointer<VorloEditor> safe (editor.get());
    VorloEditorProbe::chooseFile (processor, safe,
                                  writeWav (dir.getChildFile ("bright vocal plate long tail.wav"), 2));
    EXPECT_EQ (VorloEditorProbe::irName (*editor).getTooltip(), "BRIGHT VOCAL PLATE LONG TAIL");
}

// Every kind of change made from the window is one step back and forth, and a
// custom IR that a later change replaced comes back with its samples.
TEST_F (EditorTest, UndoAndRedoTakeBackWhatTheWindowChanged)
{
    juce::Component::SafePointer<VorloEditor> safe (editor.get());
    const auto undoKey = juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0);
    const auto redoKey =
        juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0);

    VorloEditorProbe::chooseFile (processor, safe, writeWav (dir.getChildFile ("hall b.wav"), 2));
    processor.flushPendingIRRebuild();
    const auto custom = processor.irSource();
    ASSERT_EQ (custom->index, -1);
    const auto wet = plain (processor, "wet");

    VorloEditorProbe::randomize (*editor);
    EXPECT_NE (irName(), "HALL B");
    const auto randomProgram = processor.getCurrentProgram();
    const auto randomWet = plain (processor, "wet");

    EXPECT_TRUE (editor->keyPressed (undoKey));
    processor.flushPendingIRRebuild();
    const auto back = processor.irSource();
    EXPECT_EQ (back->name, "HALL B");
    EXPECT_EQ (back->index, -1);
    ASSERT_EQ (back->buffer.getNumSamples(), custom->buffer.getNumSamples());
    for (int ch = 0; ch < custom->buffer.getNumChannels(); ++ch)
        for (int i = 0; i < custom->buffer.getNumSamples(); ++i)
            ASSERT_EQ (back->buffer.getSample (ch, i), custom->buffer.getSample (ch, i));
    EXPECT_EQ (plain (processor, "wet"), wet);
    EXPECT_EQ (VorloEditorProbe::irName (*editor).getText(), "HALL B");

    EXPECT_TRUE (editor->keyPressed (redoKey));
    EXPECT_EQ (processor.getCurrentProgram(), randomProgram);
    EXPECT_EQ (irName(), kPresets[(size_t)randomProgram].name);
    EXPECT_EQ (plain (processor, "wet"), randomWet);

    // A program, an IR from the menu and FREEZE, each one step.
    VorloEditorProbe::clickProgram (*editor, 3);
    VorloEditorProbe::chooseMenuItem (safe, 9);
    auto& freeze = VorloEditorProbe::freeze (*editor);
    freeze.triggerClick();
    runMessageLoopFor (20);
    ASSERT_EQ (plain (processor, "freeze"), 1.0f);

    const auto menu = VorloEditorProbe::mainMenu (*editor);
    EXPECT_EQ (itemTexts (menu)[0], "Undo Freeze");
    ASSERT_TRUE (runItem (menu, "Undo Freeze"));
    EXPECT_EQ (plain (processor, "freeze"), 0.0f);
    editor->keyPressed (undoKey);
    EXPECT_EQ (irName(), kPresets[3].name);
    editor->keyPressed (undoKey);
    EXPECT_EQ (processor.getCurrentProgram(), randomProgram);
    editor->keyPressed (undoKey);
    EXPECT_EQ (irName(), "HALL B");
    editor->keyPressed (undoKey);
    EXPECT_EQ (irName(), "SMALL ROOM");
    EXPECT_FALSE (processor.editorHistory.canUndo());
}

TEST_F (EditorTest, ZoomScalesTheWholeWindowAndIsRemembered)
{
    const auto reference = editor->createComponentSnapshot (editor->getLocalBounds());
    auto& bar = VorloEditorProbe::tabBar (*editor);

    struct Case
    {
        float zoom;
        int width, height;
    };
    for (const auto& c : {Case{0.75f, 798, 450}, Case{1.25f, 1330, 749}, Case{1.5f, 1596, 899},
                          Case{2.0f, 2128, 1198}, Case{1.0f, 1064, 599}})
    {
        editor->setZoom (c.zoom);
        EXPECT_EQ (editor->getWidth(), c.width) << c.zoom;
        EXPECT_EQ (editor->getHeight(), c.height) << c.zoom;
        // Every position scales with the picture: the tab bar's 100 % place.
        const auto area = editor->getLocalArea (&bar, bar.getLocalBounds().toFloat());
        EXPECT_NEAR (area.getX(), 296.8f * c.zoom, 0.01f);
        EXPECT_NEAR (area.getWidth(), 652.4f * c.zoom, 0.01f);

        // The picture is the 100 % one, scaled: background, header and version alike.
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
        for (const auto& [x, y] : {std::pair{10, 10}, {100, 300}, {600, 500}, {1000, 580}, {250, 560}})
        {
            const auto a = reference.getPixelAt (x, y);
            const auto b = image.getPixelAt (juce::roundToInt (((float)x + 0.5f) * c.zoom - 0.5f),
                                             juce::roundToInt (((float)y + 0.5f) * c.zoom - 0.5f));
            EXPECT_NEAR (a.getBrightness(), b.getBrightness(), 0.25f) << c.zoom << " at " << x << ", " << y;
        }
    }

    // The zoom menu offers the five sizes and ticks the one in force; the choice
    // outlives the window.
    const auto menu = VorloEditorProbe::mainMenu (*editor);
    ASSERT_TRUE (runItem (menu, "150 %"));
    EXPECT_EQ (editor->getWidth(), 1596);
    editor.reset();
    editor = std::make_unique<VorloEditor> (processor);
    EXPECT_EQ (editor->getZoom(), 1.5f);
    EXPECT_EQ (editor->getWidth(), 1596);
    std::vector<juce::String> ticked;
    const auto reopened = VorloEditorProbe::mainMenu (*editor);
    for (juce::PopupMenu::MenuItemIterator it (reopened, true); it.next();)
        if (it.getItem().isTicked)
            ticked.push_back (it.getItem().text);
    EXPECT_EQ (ticked, (std::vector<juce::String>{"150 %"}));
    EXPECT_TRUE (VorloEditor::settingsFile().getFullPathName().startsWith (dir.getFullPathName()));

    // A damaged setting falls back to the nearest size.
    juce::PropertiesFile settings (VorloEditor::settingsFile(), {});
    settings.setValue ("zoom", "lots");
    settings.saveIfNeeded();
    editor = std::make_unique<VorloEditor> (processor);
    EXPECT_EQ (editor->getZoom(), 1.0f);
}

TEST_F (EditorTest, TheMenuShowsTheProductVersion)
{
    const auto texts = itemTexts (VorloEditorProbe::mainMenu (*editor));
    EXPECT_NE (std::find (texts.begin(), texts.end(), "Vorlo 1.0.0"), texts.end());
    // The drawn version mark stays as it is.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    bool ink = false;
    for (int y = 571; y < 592 && !ink; ++y)
        for (int x = 966; x < 1053 && !ink; ++x)
            ink = image.getPixelAt (x, y).getBrightness() < 0.8f;
    EXPECT_TRUE (ink);
}

TEST_F (EditorTest, PresetsSavedFromTheWindowComeBackWholeOrAreRefused)
{
    editor->presetsFolder = dir.getChildFile ("presets");
    juce::Component::SafePointer<VorloEditor> safe (editor.get());
    VorloEditorProbe::chooseFile (processor, safe, writeWav (dir.getChildFile ("hall b.wav"), 2));
    processor.flushPendingIRRebuild();
    const auto custom = processor.irSource();
    VorloEditorProbe::row (*editor, 1).slider.setValue (42.0, juce::sendNotificationSync);
    ASSERT_TRUE (VorloEditorProbe::savePreset (*editor, "My Hall").wasOk());
    EXPECT_TRUE (editor->presetsFolder.getChildFile ("My Hall.vorlopreset").existsAsFile());

    VorloEditorProbe::clickProgram (*editor, 5);
    ASSERT_TRUE (runItem (VorloEditorProbe::mainMenu (*editor), "My Hall"));
    processor.flushPendingIRRebuild();
    EXPECT_EQ (irName(), "HALL B");
    EXPECT_EQ (processor.irSource()->buffer.getNumSamples(), custom->buffer.getNumSamples());
    EXPECT_EQ (plain (processor, "predelay"), 42.0f);
    EXPECT_EQ (VorloEditorProbe::irName (*editor).getText(), "HALL B");
    // Loading is a step like any other.
    processor.editorHistory.undo();
    EXPECT_EQ (irName(), kPresets[5].name);

    // Damaged or foreign files change nothing and say why.
    juce::MemoryBlock good;
    editor->presetsFolder.getChildFile ("My Hall.vorlopreset").loadFileAsData (good);
    juce::MemoryBlock truncated (good.getData(), good.getSize() / 2);
    editor->presetsFolder.getChildFile ("Cut.vorlopreset")
        .replaceWithData (truncated.getData(), truncated.getSize());
    editor->presetsFolder.getChildFile ("Foreign.vorlopreset").replaceWithText ("<preset>not ours</preset>");
    for (const auto* name : {"Cut", "Foreign", "Absent"})
    {
        juce::MemoryBlock before, after;
        processor.getStateInformation (before);
        const auto loaded = VorloEditorProbe::loadPreset (*editor, name);
        EXPECT_TRUE (loaded.failed()) << name;
        processor.getStateInformation (after);
        EXPECT_EQ (before, after) << name;
        EXPECT_TRUE (VorloEditorProbe::refusal (*editor).isVisible()) << name;
        EXPECT_TRUE (VorloEditorProbe::refusal (*editor).getText().contains (name)) << name;
    }

    // A name that cannot be a preset's is refused before anything is written.
    EXPECT_TRUE (VorloEditorProbe::savePreset (*editor, " My Hall").failed());
    EXPECT_EQ (UserPresets::names (editor->presetsFolder), (juce::StringArray{"Cut", "Foreign", "My Hall"}));
}

// The waveform shows the IR in force however it arrived: a step of the
// history, a user preset, a host's restore, a window opened on a restored
// state, a program; whether or not the host has prepared the plug-in yet
// (until then a restored IR is not built).
TEST_F (EditorTest, TheWaveformShowsTheIRHoweverItArrived)
{
    struct Case
    {
        const char* how;
        std::function<void()> arrive;
        const char* name; // the IR then in force
    };
    const Case cases[] = {
        {"undo", [this] { undo(); }, "HALL B"},
        {"undo and redo", [this] { undo(), undo(), redo(); }, "HALL B"},
        {"a user preset", [this] { ASSERT_TRUE (VorloEditorProbe::loadPreset (*editor, "Mine").wasOk()); },
         "HALL B"},
        {"a host's restore", [this] { restore(); }, "HALL B"},
        {"a window opened on a restored state",
         [this]
         {
             editor.reset();
             restore();
             editor = std::make_unique<VorloEditor> (processor);
         },
         "HALL B"},
        {"a program from the host", [this] { processor.setCurrentProgram (7); }, kPresets[7].name},
    };

    for (const auto prepared : {false, true})
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.how) + (prepared ? ", prepared" : ", not prepared"));
            TearDown();
            processor.editorHistory.clearUndoHistory();
            SetUp();
            if (prepared)
                processor.prepareToPlay (48000.0, 512);
            editor->presetsFolder = dir.getChildFile ("presets");
            VorloEditorProbe::chooseFile (processor, editor.get(),
                                          writeWav (dir.getChildFile ("hall b.wav"), 2));
            processor.getStateInformation (saved);
            ASSERT_TRUE (VorloEditorProbe::savePreset (*editor, "Mine").wasOk());
            VorloEditorProbe::clickProgram (*editor, 3);
            ASSERT_NE (irName(), "HALL B");

            c.arrive();
            runMessageLoopFor (300);
            EXPECT_EQ (irName(), c.name);
            EXPECT_EQ (VorloEditorProbe::irName (*editor).getText(), c.name);
            const auto shown = peaks();
            ASSERT_FALSE (shown.empty());
            // The noise burst starts near full scale; every response has a peak well above silence.
            EXPECT_GT (*std::max_element (shown.begin(), shown.end()), 0.1f);
        }
}

// The box a value is typed in: the window's palette, its frame whole and
// inside the window, at every zoom.
TEST_F (EditorTest, TheTypingBoxIsLegibleAndInsideTheWindowAtEveryZoom)
{
    for (const auto zoom : VorloEditor::zoomLevels)
        for (const auto row : {0, 3})
        {
            SCOPED_TRACE (juce::String (zoom) + " row " + juce::String (row));
            editor->setZoom (zoom);
            auto& readout = VorloEditorProbe::row (*editor, row);
            readout.startTyping();
            auto* box = readout.valueLabel.getCurrentTextEditor();
            ASSERT_NE (box, nullptr);
            EXPECT_EQ (box->findColour (juce::TextEditor::backgroundColourId), VorloColour::bg);
            EXPECT_EQ (box->findColour (juce::TextEditor::textColourId), VorloColour::dark);
            // Its frame is inside the row, which clips it, and inside the window.
            EXPECT_TRUE (readout.getLocalBounds().contains (box->getBoundsInParent() +
                                                            readout.valueLabel.getPosition()));
            EXPECT_TRUE (
                editor->getLocalBounds().contains (editor->getLocalArea (box, box->getLocalBounds())));
            readout.valueLabel.hideEditor (true);
        }
}

// A long tip wraps onto lines that fit the window, and stays inside it
// wherever the mouse is, at every zoom.
TEST_F (EditorTest, TooltipsWrapAndStayInsideTheWindow)
{
    const auto tip = VorloEditorProbe::row (*editor, 2).slider.getTooltip();
    auto& laf = VorloEditorProbe::buttonLAF (*editor);
    for (const auto zoom : VorloEditor::zoomLevels)
    {
        editor->setZoom (zoom);
        const auto window = editor->getLocalBounds();
        for (const auto& mouse : {window.getTopLeft(), window.getCentre(), window.getBottomRight(),
                                  juce::Point<int> (window.getRight() - 5, 20)})
        {
            SCOPED_TRACE (juce::String (zoom) + " at " + mouse.toString());
            const auto bounds = laf.getTooltipBounds (tip, mouse, window);
            EXPECT_TRUE (window.contains (bounds));
            EXPECT_LT (bounds.getWidth(), window.getWidth());
            // More than one line: the tip is longer than the window is wide at its size.
            EXPECT_GT (bounds.getHeight(), (int)(2.0f * 10.5f * 1.4f * zoom));
        }
    }
}
