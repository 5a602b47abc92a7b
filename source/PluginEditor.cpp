#include "PluginEditor.h"

#include "BinaryData.h"
#include "PluginProcessor.h"
#include "editor/VorloColour.h"

#include <juce_audio_utils/juce_audio_utils.h>
// The standalone wrapper's own window, to ask it whether it has a device.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
constexpr float designScale = 1.4f;
constexpr int windowWidth = 1064;
constexpr int windowHeight = 599;

enum class Readout
{
    percent,
    milliseconds,
    factor,
    hertz,
    decibels,
    seconds
};

struct RowInfo
{
    const char* caption;
    const char* parameterID;
    Readout readout;
};

// The rows in parameter-attachment order; pages take them in runs of this table.
constexpr RowInfo kRows[VorloEditor::numRows] = {
    {"DRY / WET", VorloParams::wet, Readout::percent},
    {"PRE DLY", VorloParams::predelay, Readout::milliseconds},
    {"IR STRETCH", VorloParams::stretch, Readout::factor},
    {"SHIMMER", VorloParams::shimmer, Readout::percent},
    {"LF DAMP", VorloParams::lf, Readout::hertz},
    {"HF DAMP", VorloParams::hf, Readout::hertz},
    {"ADD DELAY", VorloParams::delay, Readout::percent},
    {"WET LEVEL", VorloParams::gain, Readout::decibels},
    {"TAIL MIX", VorloParams::tail, Readout::percent},
    {"TAIL DECAY", VorloParams::decay, Readout::seconds},
    {"DENSITY", VorloParams::density, Readout::percent},
    {"TAIL COMP", VorloParams::press, Readout::percent},
    {"TAIL DRIVE", VorloParams::drive, Readout::percent},
};

constexpr int stretchRow = 2;

struct PageRows
{
    int first, count;
};

// SHAPE, TAIL and COLOR, in tab order.
constexpr PageRows kPageRows[3] = {{0, 4}, {8, 5}, {4, 4}};
constexpr int shapePage = 0, tailPage = 1, colorPage = 2;

juce::String formatReadout (Readout readout, float v)
{
    switch (readout)
    {
    case Readout::percent:
        return juce::String (juce::roundToInt (v * 100.0f)) + "%";
    case Readout::milliseconds:
        return juce::String (juce::roundToInt (v)) + " ms";
    case Readout::factor:
        return juce::String ((double)v, 2) + juce::String::charToString (0x00D7);
    case Readout::hertz:
        if (v < 1000.0f)
            return juce::String (juce::roundToInt (v)) + " Hz";
        return juce::String (juce::roundToInt (v / 1000.0f)) + "k Hz";
    case Readout::decibels:
        return juce::String ((double)(20.0f * std::log10 (juce::jmax (v, 0.0001f))), 1) + " dB";
    case Readout::seconds:
        return juce::String ((double)v, 1) + " s";
    }
    return {};
}

juce::Font makeMonoFont()
{
    auto typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::DMMonoLight_ttf,
                                                             (size_t)BinaryData::DMMonoLight_ttfSize);
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (typeface).withHeight (14.0f));
#else
    return juce::Font (typeface).withHeight (14.0f);
#endif
}

juce::Font sized (const juce::Font& font, float height, float extraKerning)
{
    auto f = font;
    f.setHeight (height);
    return f.withExtraKerningFactor (extraKerning);
}

// Without a device the standalone app is silent, and nothing else in the window
// would say why. Inside a host there is always one.
bool standaloneWithoutAudioDevice (const juce::AudioProcessor& processor)
{
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return false;
    auto* holder = juce::StandalonePluginHolder::getInstance();
    return holder != nullptr && holder->deviceManager.getCurrentAudioDevice() == nullptr;
}
} // namespace

VorloEditor::VorloEditor (VorloProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p), monoFont (makeMonoFont()),
      backgroundImage (
          juce::ImageCache::getFromMemory (BinaryData::VorloPlugINBG_png, BinaryData::VorloPlugINBG_pngSize)),
      vuMeter (p)
{
    buttonLAF.font = monoFont;
    buttonLAF.setColour (juce::PopupMenu::backgroundColourId, VorloColour::bg);
    buttonLAF.setColour (juce::PopupMenu::textColourId, VorloColour::dark);
    buttonLAF.setColour (juce::PopupMenu::highlightedBackgroundColourId, VorloColour::line);
    buttonLAF.setColour (juce::PopupMenu::highlightedTextColourId, VorloColour::dark);

    addAndMakeVisible (vuMeter);
    addAndMakeVisible (irDisplay);

    loadIRButton.setComponentID ("ir-plain");
    loadIRButton.setLookAndFeel (&buttonLAF);
    loadIRButton.setTooltip ("Load an IR without changing the current settings");
    loadIRButton.onClick = [this] { chooseCustomIR(); };
    addAndMakeVisible (loadIRButton);

    irNameLabel.setFont (sized (monoFont, 11.5f, 0.23f));
    irNameLabel.setColour (juce::Label::textColourId, VorloColour::dark);
    irNameLabel.setJustificationType (juce::Justification::centredRight);
    irNameLabel.setBorderSize (juce::BorderSize<int> (0));
    addAndMakeVisible (irNameLabel);

    irMenuButton.setComponentID ("ir-dropdown");
    irMenuButton.setLookAndFeel (&buttonLAF);
    irMenuButton.setTooltip ("Choose one of the 11 built-in IRs without changing the settings");
    irMenuButton.onClick = [this] { showBuiltInIRMenu(); };
    addAndMakeVisible (irMenuButton);

    deviceNotice.setText ("NO AUDIO DEVICE - CHOOSE ONE UNDER OPTIONS", juce::dontSendNotification);
    deviceNotice.setFont (sized (monoFont, 10.5f, 0.08f));
    deviceNotice.setColour (juce::Label::textColourId, VorloColour::sidebar);
    deviceNotice.setJustificationType (juce::Justification::centredLeft);
    deviceNotice.setBorderSize (juce::BorderSize<int> (0));
    addChildComponent (deviceNotice);

    freezeButton.setComponentID ("sidebar-freeze");
    freezeButton.setClickingTogglesState (true);
    freezeButton.setLookAndFeel (&buttonLAF);
    addAndMakeVisible (freezeButton);

    randomizeButton.setComponentID ("sidebar-primary");
    randomizeButton.setLookAndFeel (&buttonLAF);
    randomizeButton.onClick = [this] { randomize(); };
    addAndMakeVisible (randomizeButton);

    for (const auto* caption : {"SHAPE", "TAIL", "COLOR", "PRESETS", "(I)"})
        tabBar.addTab (caption);
    tabBar.font = monoFont;
    addAndMakeVisible (tabBar);

    const auto buildPage = [this] (int page)
    {
        tabPages[(size_t)page] = std::make_unique<VorloTabPage>();
        const auto [first, count] = kPageRows[page];
        for (int i = first; i < first + count; ++i)
        {
            auto row = std::make_unique<ParamRow> (kRows[i].caption, sliderLAF, monoFont);
            rows[(size_t)i] = row.get();
            tabPages[(size_t)page]->addRow (std::move (row));
        }
    };
    buildPage (shapePage);
    buildPage (colorPage);
    programsPage = std::make_unique<ProgramsPage> (processor, irDisplay, buttonLAF);
    buildPage (tailPage);

    const std::array<juce::Component*, numPages> pages{tabPages[shapePage].get(), tabPages[tailPage].get(),
                                                       tabPages[colorPage].get(), programsPage.get()};
    for (int i = 0; i < numPages; ++i)
    {
        auto& viewport = viewports[(size_t)i];
        viewport = std::make_unique<juce::Viewport>();
        viewport->setViewedComponent (pages[(size_t)i], false);
        viewport->setScrollBarsShown (false, false);
        if (i == 0)
            addAndMakeVisible (*viewport);
        else
            addChildComponent (*viewport);
    }

    tabBar.onTabSelected = [this] (int tab)
    {
        for (int k = 0; k < numPages; ++k)
            viewports[(size_t)k]->setVisible (k == tab);
    };
    tabBar.onInfoClicked = [] { juce::URL (productPageUrl).launchInDefaultBrowser(); };

    for (int i = 0; i < numRows; ++i)
        sliderAttachments[(size_t)i] =
            std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
                processor.apvts, kRows[i].parameterID, rows[(size_t)i]->slider);
    freezeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        processor.apvts, VorloParams::freeze, freezeButton);

    for (auto* row : rows)
        row->slider.onValueChange = [this] { updateValues(); };

    updateValues();
    showSourceIR();
    lastStretch = (float)rows[stretchRow]->slider.getValue();

    buttonLAF.tooltipScale = designScale;
    tooltipWindow.setLookAndFeel (&buttonLAF);

    setSize (windowWidth, windowHeight);
    setResizable (false, false);
    deviceNotice.setVisible (standaloneWithoutAudioDevice (processor));
    startTimer (100);
}

VorloEditor::~VorloEditor()
{
    stopTimer();
    tooltipWindow.setLookAndFeel (nullptr);
    for (auto* button : {&freezeButton, &randomizeButton, &loadIRButton, &irMenuButton})
        button->setLookAndFeel (nullptr);
}

void VorloEditor::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    if (!backgroundImage.isValid())
    {
        g.fillAll (VorloColour::bg);
        g.setColour (VorloColour::sidebar);
        g.fillRect (0, 0, 194, h);
        return;
    }

    g.drawImage (backgroundImage, 0, 0, w, h, 0, 0, backgroundImage.getWidth(), backgroundImage.getHeight());

    g.setColour (VorloColour::bg);
    g.fillRect (297, 42, 652, 29);
    g.fillRect (297, 101, 652, 29);
    g.fillRect (286, 133, 778, 287);

    g.setColour (backgroundImage.getPixelAt (10, 10));
    g.fillRect (34, 84, 232, 116);

    g.setColour (VorloColour::dark);
    g.setFont (sized (monoFont, 15.0f, 0.1f));
    g.drawText ("HYBRID REVERB", 34, 84, 232, 21, juce::Justification::centredLeft, false);
    g.drawText ("CONVOLUTION +", 34, 105, 232, 21, juce::Justification::centredLeft, false);
    g.drawText ("PARAMETRIC TAIL", 34, 126, 232, 21, juce::Justification::centredLeft, false);

    g.setColour (juce::Colour (0xffaaa9a6));
    g.setFont (sized (monoFont, 12.0f, 0.06f));
    g.drawText ("v02-19", 966, 571, 87, 21, juce::Justification::centredRight, false);
}

void VorloEditor::resized()
{
    const auto place = [] (juce::Component& child, int x, int y, int w, int h)
    {
        child.setBounds (x, y, w, h);
        child.setTransform (juce::AffineTransform::scale (designScale));
    };

    place (deviceNotice, 212, 8, 466, 16);
    place (vuMeter, 212, 30, 466, 21);
    place (irDisplay, 27, 170, 133, 66);
    place (loadIRButton, 101, 148, 69, 19);
    place (irNameLabel, 60, 238, 110, 16);
    place (irMenuButton, 157, 249, 17, 12);
    place (freezeButton, 24, 106, 84, 18);
    place (randomizeButton, 24, 125, 84, 18);
    place (tabBar, 212, 72, 466, 21);
    for (auto& viewport : viewports)
        if (viewport != nullptr)
            place (*viewport, 212, 95, 544, 329);

    for (auto& page : tabPages)
        if (page != nullptr)
            page->setSize (542, 200);
    if (programsPage != nullptr)
        programsPage->setSize (542, programsPage->getHeight());
}

void VorloEditor::updateValues()
{
    for (int i = 0; i < numRows; ++i)
    {
        const auto v = (float)rows[(size_t)i]->slider.getValue();
        rows[(size_t)i]->valueLabel.setText (formatReadout (kRows[i].readout, v), juce::dontSendNotification);
    }
}

void VorloEditor::timerCallback()
{
    updateValues();
    deviceNotice.setVisible (standaloneWithoutAudioDevice (processor));

    // A response installed by the host (a program or a restored state) is a
    // new source, even where its name is the same as the one shown.
    if (processor.responseSource() != shownSource)
        refreshIR();

    const auto stretch = (float)rows[stretchRow]->slider.getValue();
    if (!juce::approximatelyEqual (stretch, lastStretch))
    {
        lastStretch = stretch;
        showSourceIR();
    }
}

void VorloEditor::showSourceIR()
{
    shownSource = processor.responseSource();
    irDisplay.setIR (shownSource != nullptr ? shownSource->buffer : juce::AudioBuffer<float>());
    irNameLabel.setText (shownSource != nullptr ? shownSource->name : juce::String(),
                         juce::dontSendNotification);
}

void VorloEditor::refreshIR()
{
    showSourceIR();
    programsPage->updateButtons();
}

void VorloEditor::chooseCustomIR()
{
    auto chooser = std::make_shared<juce::FileChooser> ("Load impulse response", juce::File(), "*", true);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [editor = juce::Component::SafePointer<VorloEditor> (this), chooser] (
                              const juce::FileChooser& fc) { customIRChosen (editor, fc.getResult()); });
}

void VorloEditor::customIRChosen (juce::Component::SafePointer<VorloEditor> editor, const juce::File& file)
{
    if (editor == nullptr || file == juce::File())
        return;

    // A minute of audio takes tens of milliseconds to decode; the window stays
    // responsive and shows the response once it is in.
    editor->processor.loadCustomIRInBackground (file,
                                                [editor] (const juce::Result&)
                                                {
                                                    if (editor != nullptr)
                                                        editor->refreshIR();
                                                });
}

bool VorloEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    return files.size() == 1 && juce::File (files[0]).existsAsFile();
}

void VorloEditor::filesDropped (const juce::StringArray& files, int, int)
{
    if (isInterestedInFileDrag (files))
        customIRChosen (this, juce::File (files[0]));
}

juce::PopupMenu VorloEditor::makeBuiltInIRMenu()
{
    const auto source = processor.responseSource();
    const auto current = source != nullptr ? source->index : 0;

    juce::PopupMenu menu;
    menu.setLookAndFeel (&buttonLAF);
    for (int k = 1; k <= kNumPresets; ++k)
        menu.addItem (k, kPresets[(size_t)(k - 1)].name, true, current == k - 1);
    return menu;
}

void VorloEditor::showBuiltInIRMenu()
{
    makeBuiltInIRMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&irMenuButton),
                                       [editor = juce::Component::SafePointer<VorloEditor> (this)] (
                                           int result) { builtInIRChosen (editor, result); });
}

void VorloEditor::builtInIRChosen (juce::Component::SafePointer<VorloEditor> editor, int result)
{
    if (editor == nullptr || result < 1 || result > kNumPresets)
        return;

    editor->processor.loadBuiltInIR (result - 1);
    editor->refreshIR();
}

void VorloEditor::randomize()
{
    struct RandomRange
    {
        const char* parameterID;
        float low, high;
    };
    static constexpr RandomRange kRandomRanges[] = {
        {VorloParams::wet, 0.3f, 0.8f},     {VorloParams::predelay, 0.0f, 60.0f},
        {VorloParams::stretch, 0.5f, 3.0f}, {VorloParams::shimmer, 0.0f, 0.7f},
        {VorloParams::lf, 20.0f, 400.0f},   {VorloParams::hf, 5000.0f, 20000.0f},
        {VorloParams::delay, 0.0f, 0.6f},
    };

    juce::Random random;
    random.setSeedRandomly();

    std::array<float, std::size (kRandomRanges)> values{};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] =
            random.nextFloat() * (kRandomRanges[i].high - kRandomRanges[i].low) + kRandomRanges[i].low;

    const auto preset = juce::jlimit (0, kNumPresets - 1, (int)(random.nextFloat() * (float)kNumPresets));
    processor.loadPreset (preset);

    // The preset brings its response and tail; the shape and colour values are then
    // varied on top of it, so every press gives a new sound instead of cycling
    // through the eleven programs already on the PRESETS page.
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (auto* parameter = processor.apvts.getParameter (kRandomRanges[i].parameterID))
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (values[i]));
            parameter->endChangeGesture();
        }
    }

    showSourceIR();
    programsPage->updateButtons();
}
