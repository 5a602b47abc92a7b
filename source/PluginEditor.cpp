/*
 * Builds the plug-in's window and turns what the user does in it into parameter edits and sound
 * changes on the processor. Each parameter row is tied to its parameter by an attachment, while
 * undoable changes go through the processor's editorHistory: single values as a ParameterEdit,
 * whole sounds as a StateSwap holding the state from before. beginStep opens a step, and openStep
 * records whether a later key press or double-click may still join it. A timer polls the processor
 * for changes made outside the window. Menus, dialogs and background loading answer later, when
 * the window may be gone, so they reach the editor through a safe pointer.
 */
#include "PluginEditor.h"

#include "BinaryData.h"
#include "PluginProcessor.h"
#include "editor/VorloColour.h"
#include "state/UserPresets.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <string_view>
#include <unistd.h>
// The standalone wrapper's own window, to ask it whether it has a device.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
// Pixels at 100 % per design unit. Children are placed in design units and scaled by this, then by
// the zoom: the tab bar at x = 212 lands at 212 * 1.4 = 296.8 pixels.
constexpr float designScale = 1.4f;
// The window's size at 100 % zoom, in pixels and not in design units.
constexpr int windowWidth = 1064;
constexpr int windowHeight = 599;

// What the editor needs to know of one parameter row. The strings and the spec are pointers into
// VorloParams::table, so an entry owns nothing.
struct RowInfo
{
    const char* caption;
    const char* parameterID;
    Readout readout;
    const char* purpose; // the first half of the row's tooltip
    VorloParams::Page page;
    // The whole table entry, for what the row needs beyond its caption: the range and text parsing
    // in typeValue, and the program's value in makeRowMenu.
    const VorloParams::Spec* spec;
};

// The rows in parameter-attachment order, which is host order.
constexpr auto kRowTable = []
{
    // Built at compile time. The number of specs with a row has to equal numRows: one too many
    // would write past the array, which constant evaluation rejects, and one too few would leave
    // an entry with null pointers at the end.
    std::array<RowInfo, VorloEditor::numRows> rows{};
    size_t next = 0;
    for (const auto& spec : VorloParams::table)
        if (spec.hasRow())
            rows[next++] = {spec.row.caption, spec.id,       spec.row.readout,
                            spec.row.purpose, spec.row.page, &spec};
    return rows;
}();
// A plain pointer, so that rows can be indexed with an int without a cast at each use.
constexpr const RowInfo* kRows = kRowTable.data();

// The row of a parameter, or -1 if it has none. The IDs are compared as text, since two equal
// literals need not share an address.
constexpr int rowOf (const char* id)
{
    for (int i = 0; i < VorloEditor::numRows; ++i)
        if (std::string_view (kRows[i].parameterID) == id)
            return i;
    return -1;
}

// Undo and redo, as every editor has them; Ctrl+Y redoes as well.
bool isUndoKey (const juce::KeyPress& key)
{
    // The modifiers have to match exactly, so Ctrl+Shift+Z is not taken for undo as well as redo.
    return key == juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0);
}

bool isRedoKey (const juce::KeyPress& key)
{
    return key == juce::KeyPress (
                      'z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0) ||
           key == juce::KeyPress ('y', juce::ModifierKeys::commandModifier, 0);
}

// The level nearest `wanted`; 100 % for a value outside the range (a damaged
// setting reads as 0).
float nearestZoom (double wanted)
{
    auto best = 1.0f;
    // Written as a negated test so that NaN, for which both comparisons are false, also gives 100
    // %.
    if (!(wanted >= 0.5 && wanted <= 3.0))
        return best;
    // Strictly nearer is required, so on a tie the level found first stays, and 100 % stays over a
    // level equally far away.
    for (const auto level : VorloEditor::zoomLevels)
        if (std::abs (level - wanted) < std::abs (best - wanted))
            best = level;
    return best;
}

// Set by the standalone app before it opens its window; 1 in a host, whose
// content scale reaches the editor through the framework.
float desktopScale = 1.0f;

// The zoom a window opens at until the user chooses one: the desktop's scale,
// as far as the window fits on the main screen, and never below 100 % for a
// small screen (the user can choose 75 %).
float desktopZoom()
{
    // The desktop's scale is held to 0.75 to 2 before it is matched with a level, so a scale of 3
    // asks for the level nearest 2. Results up to 100 % are returned without asking whether they
    // fit.
    const auto wanted = nearestZoom (juce::jlimit (0.75f, 2.0f, desktopScale));
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (wanted <= 1.0f || display == nullptr)
        return wanted;

    auto zoom = 1.0f;
    // The last level that passes wins, so this gives the largest one only while zoomLevels
    // ascends. A level of 1.5 would need 1596 by 898.5 pixels of the area left free by panels; if
    // nothing larger fits, 100 % stands.
    for (const auto level : VorloEditor::zoomLevels)
        if (level <= wanted && (float)windowWidth * level <= (float)display->userArea.getWidth() &&
            (float)windowHeight * level <= (float)display->userArea.getHeight())
            zoom = level;
    return zoom;
}

// The audio formats an IR file may be in, as the file chooser offers them.
juce::String irFileWildcard()
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return formats.getWildcardForAllFormats();
}

// Whether the framework's native chooser has a dialog to run: on Linux that is
// zenity or kdialog. Looked up each time, as the user's PATH has it; the
// framework's own check runs `which` and keeps its first answer for the life
// of the process.
bool desktopHasFileDialog()
{
    // An unset PATH gives no folders and so the answer false. Relative and empty entries are
    // skipped, as juce::File wants a full path, and a file of the right name counts only if this
    // process may execute it.
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
        if (juce::File::isAbsolutePath (folder))
            for (const auto* name : {"zenity", "kdialog"})
                if (const auto exe = juce::File (folder).getChildFile (name);
                    exe.existsAsFile() && ::access (exe.getFullPathName().toRawUTF8(), X_OK) == 0)
                    return true;
    return false;
}

// Where LOAD IR opens next: the folder of the last IR chosen, for every
// window in the process. Used on the message thread only.
juce::File& lastIRFolder()
{
    // Starts as an empty File, which is not a directory; chooseCustomIR sees that and puts the
    // home folder in its place.
    static juce::File folder;
    return folder;
}

// Used as an array index without a test, so the stretch parameter has to keep a row in the table;
// rowOf would give -1 otherwise.
constexpr int stretchRow = rowOf (VorloParams::stretch);

// The refusal notice's type, in design units at 100 %.
constexpr float noticeHeight = 8.0f;

// Key presses on one row this close together are one step of the history.
constexpr juce::uint32 keyBurstMs = 1000;

// SHAPE, TAIL and COLOR, in tab order; a page holds its rows in table order.
constexpr int shapePage = static_cast<int> (VorloParams::Page::shapePage),
              tailPage = static_cast<int> (VorloParams::Page::tailPage),
              colorPage = static_cast<int> (VorloParams::Page::colorPage);

// The font embedded in the binary, so the text does not depend on the fonts installed. The 14 here
// is only a starting height: the editor's own text goes through sized(). JUCE 8 builds fonts from
// FontOptions, hence the two branches.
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

// Works on a copy, so the font passed in keeps its height. The kerning is a proportion of the
// height: 0.23 at 11.5 adds about 2.6 units between characters.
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
    // Without a holder there is nothing to ask, and no notice is shown.
    auto* holder = juce::StandalonePluginHolder::getInstance();
    return holder != nullptr && holder->deviceManager.getCurrentAudioDevice() == nullptr;
}
} // namespace

// The order matters: the pages create the rows, the attachments then need the rows' sliders, and
// the first readouts need the values the attachments have set. The window gets its size from
// setZoom near the end, when the children exist for resized() to place, and the timer starts last.
VorloEditor::VorloEditor (VorloProcessor& p)
    : juce::AudioProcessorEditor (p), presetsFolder (UserPresets::defaultFolder()), vorlo (p),
      monoFont (makeMonoFont()), backgroundImage (juce::ImageCache::getFromMemory (
                                     BinaryData::VorloPlugINBG_png, BinaryData::VorloPlugINBG_pngSize)),
      vuMeter (p)
{
    buttonLAF.font = monoFont;
    // These colours reach a menu or dialog only if it is given buttonLAF itself, which the
    // functions that make or show them do.
    buttonLAF.setColour (juce::PopupMenu::backgroundColourId, VorloColour::bg);
    buttonLAF.setColour (juce::PopupMenu::textColourId, VorloColour::dark);
    buttonLAF.setColour (juce::PopupMenu::highlightedBackgroundColourId, VorloColour::line);
    buttonLAF.setColour (juce::PopupMenu::highlightedTextColourId, VorloColour::dark);
    // The preset dialogs.
    buttonLAF.setColour (juce::AlertWindow::backgroundColourId, VorloColour::bg);
    buttonLAF.setColour (juce::AlertWindow::textColourId, VorloColour::dark);
    buttonLAF.setColour (juce::AlertWindow::outlineColourId, VorloColour::dark);
    buttonLAF.setColour (juce::TextEditor::backgroundColourId, juce::Colours::white);
    buttonLAF.setColour (juce::TextEditor::textColourId, VorloColour::dark);
    buttonLAF.setColour (juce::TextEditor::outlineColourId, VorloColour::track);
    buttonLAF.setColour (juce::TextEditor::focusedOutlineColourId, VorloColour::value);
    buttonLAF.setColour (juce::TextEditor::highlightColourId, VorloColour::line);
    buttonLAF.setColour (juce::TextEditor::highlightedTextColourId, VorloColour::dark);
    buttonLAF.setColour (juce::CaretComponent::caretColourId, VorloColour::dark);

    // Clicks on the background fall through to the editor, which offers the
    // same menu as the information icon there; any press anywhere puts a
    // refusal notice away.
    content.setInterceptsMouseClicks (false, true);
    pressWatcher.onPress = [this]
    {
        // A press of the mouse also ends the keyboard's focus ring, which editParameterByKey
        // brings up.
        hideRefusal();
        focusRing.setVisible (false);
    };
    // With true, presses on children at any depth are reported too. The destructor takes the
    // listener off again.
    content.addMouseListener (&pressWatcher, true);
    addAndMakeVisible (content);

    content.addAndMakeVisible (vuMeter);
    content.addAndMakeVisible (irDisplay);

    loadIRButton.setComponentID ("ir-plain");
    loadIRButton.setLookAndFeel (&buttonLAF);
    loadIRButton.setTooltip (
        "Load an IR without changing the current settings (WAV, AIFF, FLAC or Ogg, up to 60 s)");
    loadIRButton.onClick = [this] { chooseCustomIR(); };
    content.addAndMakeVisible (loadIRButton);

    irNameLabel.setFont (sized (monoFont, 11.5f, 0.23f));
    irNameLabel.setColour (juce::Label::textColourId, VorloColour::dark);
    irNameLabel.setJustificationType (juce::Justification::centredRight);
    irNameLabel.setBorderSize (juce::BorderSize<int> (0));
    content.addAndMakeVisible (irNameLabel);

    refusalNotice.setColour (juce::Label::backgroundColourId, VorloColour::bg);
    refusalNotice.setColour (juce::Label::textColourId, VorloColour::dark);
    refusalNotice.setColour (juce::Label::outlineColourId, VorloColour::dark);
    refusalNotice.setJustificationType (juce::Justification::centred);
    // Keeps a long reason from being squeezed into narrower letters; its full text is in the
    // tooltip that showRefusal sets.
    refusalNotice.setMinimumHorizontalScale (1.0f);
    // Added hidden, after irDisplay, whose place it shares: when shown it lies over the waveform.
    content.addChildComponent (refusalNotice);

    irMenuButton.setComponentID ("ir-dropdown");
    irMenuButton.setLookAndFeel (&buttonLAF);
    irMenuButton.setTooltip ("Choose one of the 11 built-in IRs without changing the settings");
    irMenuButton.onClick = [this] { showBuiltInIRMenu(); };
    content.addAndMakeVisible (irMenuButton);

    deviceNotice.setText ("NO AUDIO DEVICE - CHOOSE ONE UNDER OPTIONS", juce::dontSendNotification);
    deviceNotice.setFont (sized (monoFont, 10.5f, 0.08f));
    deviceNotice.setColour (juce::Label::textColourId, VorloColour::sidebar);
    deviceNotice.setJustificationType (juce::Justification::centredLeft);
    deviceNotice.setBorderSize (juce::BorderSize<int> (0));
    // Hidden at first; the end of the constructor and then each timer tick decide whether it
    // shows.
    content.addChildComponent (deviceNotice);

    freezeButton.setComponentID ("sidebar-freeze");
    freezeButton.setClickingTogglesState (true);
    freezeButton.setLookAndFeel (&buttonLAF);
    freezeButton.setTooltip ("Holds the reverb's tail as it stands while on; on or off");
    // The attachment has set the parameter by the time the click is reported.
    freezeButton.onClick = [this]
    {
        // The parameter already holds the new value, so the one to go back to is worked out from
        // it: after switching on, now is 1 and the old value 1 - 1 = 0. The last argument is true
        // where the control has set the parameter itself, as here and after a drag, and false in
        // edit(), where nothing has set it yet.
        auto* freeze = vorlo.apvts.getParameter (VorloParams::freeze);
        const auto now = freeze->getValue();
        beginStep ("Freeze");
        vorlo.editorHistory.perform (new EditorHistory::ParameterEdit (*freeze, 1.0f - now, now, true));
    };
    content.addAndMakeVisible (freezeButton);

    randomizeButton.setComponentID ("sidebar-primary");
    randomizeButton.setLookAndFeel (&buttonLAF);
    randomizeButton.setTooltip (
        "A random factory program with its shape and colour varied (Ctrl+Z takes it back)");
    randomizeButton.onClick = [this] { randomize(); };
    content.addAndMakeVisible (randomizeButton);

    for (const auto* caption : {"SHAPE", "TAIL", "COLOR", "PRESETS", "(I)"})
        tabBar.addTab (caption);
    // In the order of the captions above; the two lists have to be kept in step.
    tabBar.tips = {"Dry/wet, pre-delay, stretch and shimmer",
                   "The parametric tail: mix, decay, density, compression and drive",
                   "Damping, echo and the reverb's level", "The eleven factory programs",
                   "Undo, zoom, your presets, the product page and version"};
    tabBar.font = monoFont;
    content.addAndMakeVisible (tabBar);

    // Makes one page and fills it with the rows whose table entry names it, in table order. It has
    // to have run for all three parameter pages before the loops below, which use every entry of
    // rows.
    const auto buildPage = [this] (int page)
    {
        tabPages[(size_t)page] = std::make_unique<VorloTabPage>();
        for (int i = 0; i < numRows; ++i)
        {
            if (static_cast<int> (kRows[i].page) != page)
                continue;
            auto row = std::make_unique<ParamRow> (kRows[i].caption, kRows[i].readout, sliderLAF, monoFont);
            // The page takes the row over on the next line; rows keeps a plain pointer for access
            // by index, good for as long as the page lives.
            rows[(size_t)i] = row.get();
            tabPages[(size_t)page]->addRow (std::move (row));
        }
    };
    buildPage (shapePage);
    buildPage (colorPage);
    programsPage = std::make_unique<ProgramsPage> (vorlo, irDisplay, buttonLAF);
    // A program replaces many values at once, so it goes through changeSound and comes back with a
    // single undo.
    programsPage->onProgramChosen = [this] (int program)
    {
        changeSound ("Program " + juce::String (kPresets[(size_t)program].name),
                     [this, program] { vorlo.loadPreset (program); });
    };
    programsPage->userPresetsButton.onClick = [this]
    {
        hideRefusal();
        auto menu = makePresetsMenu();
        // makePresetsMenu sets no look, as its result also serves as a submenu of the main menu;
        // shown by itself it needs one here.
        menu.setLookAndFeel (&buttonLAF);
        menu.showMenuAsync (
            juce::PopupMenu::Options().withTargetComponent (&programsPage->userPresetsButton));
    };
    buildPage (tailPage);

    // The index is the tab's number, which onTabSelected below compares with, so this order has to
    // match the first captions of the tab bar.
    const std::array<juce::Component*, numPages> pages{tabPages[shapePage].get(), tabPages[tailPage].get(),
                                                       tabPages[colorPage].get(), programsPage.get()};
    for (int i = 0; i < numPages; ++i)
    {
        auto& viewport = viewports[(size_t)i];
        viewport = std::make_unique<juce::Viewport>();
        // With false the viewport does not delete the page: tabPages and programsPage own them.
        viewport->setViewedComponent (pages[(size_t)i], false);
        viewport->setScrollBarsShown (false, false);
        viewport->setWantsKeyboardFocus (false);
        // Tab goes from the IR controls and the side panel into the page shown.
        viewport->setExplicitFocusOrder (10 + i);
        // The first page is the one shown when the window opens; the others wait hidden for their
        // tab.
        if (i == 0)
            content.addAndMakeVisible (*viewport);
        else
            content.addChildComponent (*viewport);
    }

    // Shows the viewport of the chosen tab and hides the others, so two pages are never shown
    // together.
    tabBar.onTabSelected = [this] (int tab)
    {
        for (int k = 0; k < numPages; ++k)
            viewports[(size_t)k]->setVisible (k == tab);
    };
    tabBar.onInfoClicked = [this] { showMainMenu(); };

    // Each attachment gives its slider the parameter's range and current value, which the first
    // updateValues and lastStretch below read.
    for (int i = 0; i < numRows; ++i)
        sliderAttachments[(size_t)i] =
            std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
                vorlo.apvts, kRows[i].parameterID, rows[(size_t)i]->slider);
    freezeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        vorlo.apvts, VorloParams::freeze, freezeButton);

    for (int i = 0; i < numRows; ++i)
    {
        auto& slider = rows[(size_t)i]->slider;
        auto* parameter = vorlo.apvts.getParameter (kRows[i].parameterID);
        const auto range = parameter->getNormalisableRange();
        slider.setTooltip (juce::String (kRows[i].purpose) + ", " +
                           formatReadout (kRows[i].readout, range.start) + " to " +
                           formatReadout (kRows[i].readout, range.end) +
                           ". Arrows and Page keys step it (Shift finer); double-click resets it");
        slider.setWantsKeyboardFocus (true);
        // The attachment listens to the slider by itself, so this callback is free for the
        // readouts. It also runs when the host moves the parameter, as the attachment then sets
        // the slider.
        slider.onValueChange = [this] { updateValues(); };
        // The slider's callbacks take the row number by value, since they run long after this loop
        // has ended.
        slider.onEdit = [this, i] (double value) { editParameter (i, value); };
        rows[(size_t)i]->onTyped = [this, i] (const juce::String& text) { typeValue (i, text); };
        slider.onKeyEdit = [this, i] (double value) { editParameterByKey (i, value); };
        slider.onContextMenu = [this, i] { showRowMenu (i); };
        // A drag, or the double-click that resets, is one step in the history.
        slider.onDragStart = [this, i, parameter]
        {
            hideRefusal();
            // The value from 0 to 1 as it was before the drag; onDragEnd needs it for the undo,
            // because the attachment moves the parameter all through the drag.
            dragStart[(size_t)i] = parameter->getValue();
        };
        slider.onDragEnd = [this, i, parameter]
        {
            // Example of a double-click: the first press moves the value from 0.3 to 0.5 and opens
            // a step marked as a click. The second resets it to 0.4 within the double-click time,
            // so that edit is added to the same step and one undo goes back to 0.3.
            const auto now = parameter->getValue();
            const auto at = juce::Time::getMillisecondCounter();
            // The double-click's first press moved the thumb to where it was
            // pressed; the reset joins that step.
            const auto& pressed = rows[(size_t)i]->slider;
            const auto joinsFirstPress =
                pressed.isResetting() && openStep.row == i && openStep.byClick &&
                at - openStep.madeAt <= (juce::uint32)juce::MouseEvent::getDoubleClickTimeout();
            // A press that leaves the value where it was adds nothing to the history and leaves
            // openStep alone.
            if (now == dragStart[(size_t)i])
                return;
            if (!joinsFirstPress)
                beginStep (kRows[i].caption);
            vorlo.editorHistory.perform (
                new EditorHistory::ParameterEdit (*parameter, dragStart[(size_t)i], now, true));
            // Set after beginStep, which clears it. Only a plain click, neither a drag nor a
            // reset, is marked as one a following reset may join; false in second place keeps key
            // presses from joining.
            openStep = {i, false, at, !pressed.isResetting() && pressed.lastPressWasAClick()};
        };
    }

    // The side panel top to bottom, then the page tabs, then the page shown.
    int focusOrder = 1;
    // These get 1 to 5, below the 10 and up given to the viewports, so Tab reaches the page last.
    for (auto* control : std::initializer_list<juce::Component*>{&freezeButton, &randomizeButton,
                                                                 &loadIRButton, &irMenuButton, &tabBar})
        control->setExplicitFocusOrder (focusOrder++);
    // Lets the space bar press these buttons, and the tab bar's slots after them, through
    // SpacePress.
    for (juce::Button* button :
         std::initializer_list<juce::Button*>{&freezeButton, &randomizeButton, &loadIRButton, &irMenuButton})
        button->addKeyListener (&spacePress);
    for (auto& key : tabBar.slotKeys)
        key.addKeyListener (&spacePress);
    programsPage->addButtonKeyListener (spacePress);
    // The editor itself has to be able to hold the focus for its keyPressed, with undo and redo,
    // to be reached when no control has it.
    setWantsKeyboardFocus (true);
    content.setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    updateValues();
    // Sets shownSource, as the next line sets lastStretch, so the first timer tick finds nothing
    // changed and does not draw the IR a second time.
    showSourceIR();
    lastStretch = (float)rows[stretchRow]->slider.getValue();

    buttonLAF.tooltipScale = designScale;
    tooltipWindow.setLookAndFeel (&buttonLAF);

    settings = std::make_unique<juce::PropertiesFile> (settingsFile(), juce::PropertiesFile::Options());
    setResizable (false, false);
    // A damaged setting counts as no choice.
    const auto chosen = settings->getDoubleValue ("zoom", 0.0);
    // Uses setZoom and not chooseZoom, so a zoom taken from the desktop is not saved as if the
    // user had chosen it. A missing setting reads as 0.0, fails the range test and leaves the
    // choice to desktopZoom.
    setZoom (chosen >= 0.5 && chosen <= 3.0 ? nearestZoom (chosen) : desktopZoom());
    deviceNotice.setVisible (standaloneWithoutAudioDevice (vorlo));
    // Ten ticks a second.
    startTimer (100);
}

// Takes apart what refers to buttonLAF or pressWatcher before those members go, as JUCE requires
// of a look and feel still in use. The pointer to the dialog is null once that dialog has closed,
// and deleting null does nothing.
VorloEditor::~VorloEditor()
{
    stopTimer();
    // A dialog still open is drawn with this window's look, which goes with it.
    delete dialog.getComponent();
    content.removeMouseListener (&pressWatcher);
    tooltipWindow.setLookAndFeel (nullptr);
    for (auto* button : {&freezeButton, &randomizeButton, &loadIRButton, &irMenuButton})
        button->setLookAndFeel (nullptr);
}

juce::File VorloEditor::settingsFile()
{
    // The framework's own lookup does not read $XDG_CONFIG_HOME.
    return UserPresets::xdgFolder ("XDG_CONFIG_HOME", ".config")
        .getChildFile ("Vorlo")
        .getChildFile ("Vorlo.settings");
}

// Affects only windows opened afterwards, since desktopZoom reads the value in the constructor.
// NaN, infinity, zero and negative scales leave the last one in place.
void VorloEditor::setDesktopScale (float scale)
{
    if (std::isfinite (scale) && scale > 0.0f)
        desktopScale = scale;
}

void VorloEditor::setZoom (float newZoom)
{
    zoom = nearestZoom (newZoom);
    content.setTransform (juce::AffineTransform::scale (zoom));
    // Tooltips are drawn in a window of their own, outside the content's transform, so they are
    // told the whole factor: at a zoom of 1.5 it is 1.4 * 1.5 = 2.1.
    buttonLAF.tooltipScale = designScale * zoom;
    // The notice's type is small in the design: below 100 % it keeps the
    // size in pixels it has at 100 %.
    refusalNotice.setFont (sized (monoFont, juce::jmax (1.0f, 1.0f / zoom) * noticeHeight, 0.05f));
    // Whole pixels that hold the whole picture.
    setSize ((int)std::ceil ((float)windowWidth * zoom), (int)std::ceil ((float)windowHeight * zoom));
    repaint();
}

// The user's own choice, written to disk at once so that the next window opens with it. What is
// saved is zoom, the level setZoom settled on, not the number passed in.
void VorloEditor::chooseZoom (float newZoom)
{
    setZoom (newZoom);
    settings->setValue ("zoom", zoom);
    settings->saveIfNeeded();
}

// Draws only what lies behind the children: the artwork, plain patches over parts of it, and the
// fixed text. Coordinates here are pixels at 100 %, not the design units of resized().
void VorloEditor::paint (juce::Graphics& g)
{
    // Drawn in the 100 % window's coordinates, as the content is.
    g.addTransform (juce::AffineTransform::scale (zoom));
    const auto w = windowWidth;
    const auto h = windowHeight;

    // Without the artwork the window gets two plain areas, and the fixed text is left out too.
    if (!backgroundImage.isValid())
    {
        g.fillAll (VorloColour::bg);
        g.setColour (VorloColour::sidebar);
        g.fillRect (0, 0, 194, h);
        return;
    }

    // Where the window has more pixels than the artwork, the artwork drawn at
    // twice the density is used, so it stays as sharp as the text.
    const auto* art = &backgroundImage;
    // The zoom is already part of the context's transform, so the factor includes it: at a zoom of
    // 1.5 on a display of scale 1 the window is 1064 * 1.5 = 1596 pixels wide, and that is
    // compared with the artwork's width.
    if ((float)w * g.getInternalContext().getPhysicalPixelScaleFactor() > (float)backgroundImage.getWidth())
    {
        // Decoded only when a window first needs it; if it cannot be read, the normal artwork is
        // stretched instead.
        if (!denseBackgroundImage.isValid())
            denseBackgroundImage = juce::ImageCache::getFromMemory (BinaryData::VorloPlugINBG2x_png,
                                                                    BinaryData::VorloPlugINBG2x_pngSize);
        if (denseBackgroundImage.isValid())
            art = &denseBackgroundImage;
    }
    // The whole picture is fitted to the window whatever its own size, so both densities give the
    // same layout.
    g.drawImage (*art, 0, 0, w, h, 0, 0, art->getWidth(), art->getHeight());

    // Clears the artwork where live components go. The rectangles are those of resized() times
    // 1.4: the meter at 212, 30 with size 466 by 21 gives 297, 42, 652, 29. Moving the meter, the
    // tab bar or the pages there means moving these as well. The third reaches the right edge, 286
    // + 778 = 1064.
    g.setColour (VorloColour::bg);
    g.fillRect (297, 42, 652, 29);
    g.fillRect (297, 101, 652, 29);
    g.fillRect (286, 133, 778, 287);

    // The patch takes its colour from the artwork, so it blends with the side panel. It runs from
    // y = 84 to 200, behind the three lines of text below and the freeze and randomize buttons,
    // whose lower edge is at (125 + 18) * 1.4 = 200.2.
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
    // The transform works from the parent's origin, so it scales the position as well as the size:
    // x = 212 becomes 296.8, and a width of 466 becomes 652.4.
    const auto place = [] (juce::Component& child, int x, int y, int w, int h)
    {
        child.setBounds (x, y, w, h);
        child.setTransform (juce::AffineTransform::scale (designScale));
    };

    // Stays at the 100 % size at every zoom; the transform from setZoom does the rest.
    content.setBounds (0, 0, windowWidth, windowHeight);
    place (deviceNotice, 212, 8, 466, 16);
    place (vuMeter, 212, 30, 466, 21);
    place (irDisplay, 27, 170, 133, 66);
    // The same bounds as irDisplay, which it covers while shown.
    place (refusalNotice, 27, 170, 133, 66);
    place (loadIRButton, 101, 148, 69, 19);
    place (irNameLabel, 60, 238, 110, 16);
    place (irMenuButton, 157, 249, 17, 12);
    place (freezeButton, 24, 106, 84, 18);
    place (randomizeButton, 24, 125, 84, 18);
    place (tabBar, 212, 72, 466, 21);
    // The null tests let this run before the pages have been made.
    for (auto& viewport : viewports)
        if (viewport != nullptr)
            place (*viewport, 212, 95, 544, 329);

    for (auto& page : tabPages)
        if (page != nullptr)
            page->setSize (542, 200);
    // Only the width is set here; the page keeps the height it has.
    if (programsPage != nullptr)
        programsPage->setSize (542, programsPage->getHeight());
}

// Writes every row's readout from its slider. The labels are set without notification, so this
// does not look like a value typed by the user.
void VorloEditor::updateValues()
{
    for (int i = 0; i < numRows; ++i)
    {
        auto& row = *rows[(size_t)i];
        // A value being typed is left alone until it is entered.
        if (!row.valueLabel.isBeingEdited())
            row.valueLabel.setText (formatReadout (kRows[i].readout, (float)row.slider.getValue()),
                                    juce::dontSendNotification);
    }
}

// Brings the window up to date with what happens outside it: a state the host restored, an audio
// device lost or found, a new IR.
void VorloEditor::timerCallback()
{
    // Sliders report their changes themselves; the call here also restores a label that was
    // skipped while being typed in, or whose text was refused.
    updateValues();
    if (const auto refusal = vorlo.takeRestoreRefusal(); refusal.isNotEmpty())
        showRefusal ("The saved state was not restored: " + refusal);
    deviceNotice.setVisible (standaloneWithoutAudioDevice (vorlo));

    // An IR installed by the host (a program or a restored state) is a
    // new source, even where its name is the same as the one shown.
    if (vorlo.irSource() != shownSource)
        refreshIR();

    // The display is given the IR afresh when the stretch has moved; lastStretch keeps that from
    // happening at every tick.
    const auto stretch = (float)rows[stretchRow]->slider.getValue();
    if (!juce::approximatelyEqual (stretch, lastStretch))
    {
        lastStretch = stretch;
        showSourceIR();
    }
}

// Shows the waveform and name of the processor's current source and remembers that source, which
// the timer compares with to notice a new one. With no source, the display, the name and its
// tooltip are emptied.
void VorloEditor::showSourceIR()
{
    shownSource = vorlo.irSource();
    if (shownSource == nullptr)
        irDisplay.setIR ({});
    // A restored IR stays in the document's characters until the pipeline
    // builds it, which it does only once the host has prepared the plug-in.
    else if (shownSource->buffer.getNumSamples() == 0 && shownSource->encoded.block != nullptr)
        irDisplay.setIR (shownSource->encoded.decode());
    else
        irDisplay.setIR (shownSource->buffer);
    const auto name = shownSource != nullptr ? shownSource->name : juce::String();
    irNameLabel.setText (name, juce::dontSendNotification);
    // The line holds about a dozen characters; a longer name is cut off there.
    irNameLabel.setTooltip (name);
}

// For a change of source: the programs page is brought up to date as well, which a mere change of
// stretch in the timer does not need.
void VorloEditor::refreshIR()
{
    showSourceIR();
    programsPage->updateButtons();
}

// Asks for a file through the desktop's dialog, or through a chooser inside the window where no
// such program is found. Both ways end in customIRChosen, which also handles a cancelled choice.
void VorloEditor::chooseCustomIR()
{
    hideRefusal();
    auto& folder = lastIRFolder();
    // True on first use and also when the folder has been removed since.
    if (!folder.isDirectory())
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    if (desktopHasFileDialog())
    {
        // The callback holds a share of the chooser, which keeps it alive after this function
        // returns and until the dialog has answered. The editor may be closed meanwhile, hence the
        // safe pointer.
        auto chooser =
            std::make_shared<juce::FileChooser> ("Load impulse response", folder, irFileWildcard(), true);
        chooser->launchAsync (
            juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
            [editor = juce::Component::SafePointer<VorloEditor> (this), chooser] (const juce::FileChooser& fc)
            {
                // A cancelled dialog gives an empty File, and then the folder is left as it was.
                if (fc.getResult() != juce::File())
                    lastIRFolder() = fc.getResult().getParentDirectory();
                customIRChosen (editor, fc.getResult());
            });
        return;
    }

    fileChooser = std::make_unique<IRFileChooser> (irFileWildcard(), folder, monoFont, buttonLAF);
    fileChooser->onFinished = [this] (const juce::File& file)
    {
        // Remembers the folder browsed to, even if no file was chosen there. It is read before the
        // chooser is destroyed.
        lastIRFolder() = fileChooser->getBrowser().getRoot();
        fileChooser.reset();
        customIRChosen (this, file);
    };
    // Over the whole window, in its design units like every other child.
    fileChooser->setBounds (0, 0, juce::roundToInt (windowWidth / designScale),
                            juce::roundToInt (windowHeight / designScale));
    // The bounds above come to 760 by 428 design units, which this brings back to 1064 by 599.2
    // pixels.
    fileChooser->setTransform (juce::AffineTransform::scale (designScale));
    content.addAndMakeVisible (*fileChooser);
    // A component that is not on screen cannot take the focus. keyPressed below still passes keys
    // on to the chooser.
    if (isShowing())
        fileChooser->grabKeyboardFocus();
}

// Loads a file chosen in either dialog or dropped on the window. An empty File means the choice
// was cancelled.
void VorloEditor::customIRChosen (juce::Component::SafePointer<VorloEditor> editor, const juce::File& file)
{
    if (editor == nullptr || file == juce::File())
        return;

    // A minute of audio takes tens of milliseconds to decode; the window stays
    // responsive and shows the IR once it is in.
    juce::MemoryBlock before;
    // Taken before the load starts, because by the time the callback runs the new IR is in place
    // and the old state could no longer be read.
    editor->vorlo.getStateInformation (before);
    editor->hideRefusal();
    editor->vorlo.loadCustomIRInBackground (
        file,
        [editor, name = file.getFileName(), before = std::move (before)] (const juce::Result& result) mutable
        {
            // The window may have been closed while the file was decoded.
            if (editor == nullptr)
                return;
            if (result.failed())
                editor->showRefusal (name + ": " + result.getErrorMessage());
            else
            {
                // The step is opened only after a successful load, so a refused file leaves the
                // history as it was. The saved state is moved out of the lambda, which is why it
                // is mutable.
                editor->beginStep ("Load " + name);
                editor->vorlo.editorHistory.perform (
                    new EditorHistory::StateSwap (editor->vorlo, std::move (before)));
            }
            editor->refreshIR();
        });
}

// One existing file, not a folder. Its format is not looked at here: a file that cannot be loaded
// is refused with a reason after the drop.
bool VorloEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    return files.size() == 1 && juce::File (files[0]).existsAsFile();
}

void VorloEditor::filesDropped (const juce::StringArray& files, int, int)
{
    // Asked again, as the file may have gone since the drag began.
    if (isInterestedInFileDrag (files))
        customIRChosen (this, juce::File (files[0]));
}

juce::PopupMenu VorloEditor::makeBuiltInIRMenu()
{
    const auto source = vorlo.irSource();
    // With no source yet, the first entry is the one ticked.
    const auto current = source != nullptr ? source->index : 0;

    juce::PopupMenu menu;
    menu.setLookAndFeel (&buttonLAF);
    // Item IDs start at 1 because a menu reports 0 when it is dismissed; ID 3 stands for
    // kPresets[2].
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
    // Turns away a dismissed menu, which gives 0, as well as a window closed meanwhile. The ID
    // goes back to an index by subtracting 1.
    if (editor == nullptr || result < 1 || result > kNumPresets)
        return;

    editor->changeSound ("Response " + juce::String (kPresets[(size_t)(result - 1)].name),
                         [editor, result] { editor->vorlo.loadBuiltInIR (result - 1); });
}

// Draws the program and all the values first, then applies them inside one changeSound, so a
// single undo takes the whole result back.
void VorloEditor::randomize()
{
    struct RandomRange
    {
        const char* parameterID;
        float low, high;
    };
    // Limits in each parameter's own units, not from 0 to 1; convertTo0to1 translates them when
    // they are applied.
    static constexpr RandomRange kRandomRanges[] = {
        {VorloParams::wet, 0.3f, 0.8f},     {VorloParams::predelay, 0.0f, 60.0f},
        {VorloParams::stretch, 0.5f, 3.0f}, {VorloParams::shimmer, 0.0f, 0.7f},
        {VorloParams::lf, 20.0f, 400.0f},   {VorloParams::hf, 5000.0f, 20000.0f},
        {VorloParams::delay, 0.0f, 0.6f},
    };

    juce::Random random;
    random.setSeedRandomly();

    std::array<float, std::size (kRandomRanges)> values{};
    // Evenly spread between low and high: a draw of 0.5 for hf gives 0.5 * 15000 + 5000 = 12500.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] =
            random.nextFloat() * (kRandomRanges[i].high - kRandomRanges[i].low) + kRandomRanges[i].low;

    // The product is cut down to a whole number: with eleven programs a draw of 0.5 gives 5.5 and
    // so index 5. The limit keeps the index inside the table whatever the rounding does.
    const auto preset = juce::jlimit (0, kNumPresets - 1, (int)(random.nextFloat() * (float)kNumPresets));
    changeSound ("Randomize",
                 [this, preset, values]
                 {
                     // Has to come first, as loading the program afterwards would overwrite the
                     // varied values.
                     vorlo.loadPreset (preset);

                     // The preset brings its IR and tail; the shape and colour values are then
                     // varied on top of it, so every press gives a new sound instead of cycling
                     // through the eleven programs already on the PRESETS page.
                     for (size_t i = 0; i < values.size(); ++i)
                     {
                         if (auto* parameter = vorlo.apvts.getParameter (kRandomRanges[i].parameterID))
                         {
                             // The begin and end calls mark the change as an edit for the host,
                             // which may be recording automation.
                             parameter->beginChangeGesture();
                             parameter->setValueNotifyingHost (parameter->convertTo0to1 (values[i]));
                             parameter->endChangeGesture();
                         }
                     }
                 });
}

// Runs a change of the whole sound as one undo step: the state is saved, the change made, and the
// saved state handed to the history. The change has to be complete when the function returns and
// must not fail; loadPreset and customIRChosen, which can be refused, save the state themselves.
void VorloEditor::changeSound (const juce::String& name, const std::function<void()>& change)
{
    hideRefusal();
    juce::MemoryBlock before;
    vorlo.getStateInformation (before);
    change();
    beginStep (name);
    vorlo.editorHistory.perform (new EditorHistory::StateSwap (vorlo, std::move (before)));
    refreshIR();
    updateValues();
}

// An edit that always starts a step of its own, as from a typed value or the row's menu.
void VorloEditor::editParameter (int row, double value)
{
    edit (row, value, false);
}

// Sets one parameter through the history, given a value in its own units. Returns whether anything
// changed, so that editParameterByKey knows whether there is a step to keep open.
bool VorloEditor::edit (int row, double value, bool continuingStep)
{
    hideRefusal();
    auto* parameter = vorlo.apvts.getParameter (kRows[row].parameterID);
    const auto from = parameter->getValue();
    const auto to = parameter->convertTo0to1 ((float)value);
    // An edit that changes nothing (a key press at an end) starts no step to join.
    if (from == to)
        return false;
    // Without a new transaction the edit is added to the current one, and one undo then takes back
    // the whole run of key presses.
    if (!continuingStep)
        beginStep (kRows[row].caption);
    // False, unlike after a drag: nothing has set the parameter yet, so performing the edit has to
    // do it.
    vorlo.editorHistory.perform (new EditorHistory::ParameterEdit (*parameter, from, to, false));
    return true;
}

void VorloEditor::typeValue (int row, const juce::String& text)
{
    const auto& spec = *kRows[row].spec;
    // Text that gives no value leaves the parameter alone and shows the reason. A number outside
    // the range is accepted and, below, becomes spec.start or spec.end.
    const auto typed = VorloParams::textToValue (spec, text);
    if (!typed.value.has_value())
    {
        showRefusal (juce::String (kRows[row].caption) + ": " + typed.refusal);
        return;
    }
    // Beyond the range, the value stops at its end.
    editParameter (row, juce::jlimit (spec.start, spec.end, *typed.value));
}

// Joins quick presses on one row into a single step. The time counts from the last press that
// changed something: presses at 0, 800 and 1600 ms are one step, and one at 2700 ms starts
// another.
void VorloEditor::editParameterByKey (int row, double value)
{
    const auto at = juce::Time::getMillisecondCounter();
    // The difference is unsigned, so it stays right when the millisecond counter wraps round to
    // zero.
    const auto continues = openStep.row == row && openStep.byKeys && at - openStep.madeAt < keyBurstMs;
    // The ring is shown only if the slider itself has the focus; otherwise it is given null.
    focusRing.follow (rows[(size_t)row]->slider.hasKeyboardFocus (false) ? &rows[(size_t)row]->slider
                                                                         : nullptr);
    // Set after edit(), because beginStep clears openStep when a new step starts.
    if (edit (row, value, continues))
        openStep = {row, true, at};
}

// Starts a named step, whose name appears after Undo and Redo in the main menu. Clearing openStep
// keeps later key presses from joining the step that ends here; callers that allow joining set it
// again afterwards.
void VorloEditor::beginStep (const juce::String& name)
{
    openStep = {};
    vorlo.editorHistory.beginNewTransaction (name);
}

bool VorloEditor::SpacePress::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    auto* button = dynamic_cast<juce::Button*> (origin);
    // Returning false hands the key on. The comparison includes the modifiers, so Ctrl+Space is
    // not taken.
    if (button == nullptr || key != juce::KeyPress (juce::KeyPress::spaceKey) || !button->isEnabled())
        return false;
    // Goes through the button's normal click, so the freeze button changes its state as it would
    // with the mouse.
    button->triggerClick();
    return true;
}

void VorloEditor::undoOrRedo (bool redo)
{
    hideRefusal();
    // The next key press has to start a step of its own, not join one that has just been undone.
    openStep = {};
    if (redo)
        vorlo.editorHistory.redo();
    else
        vorlo.editorHistory.undo();
    // A step may have swapped the whole state, so the IR and the programs page are refreshed as
    // well as the readouts.
    refreshIR();
    updateValues();
}

bool VorloEditor::keyPressed (const juce::KeyPress& key)
{
    // The chooser takes Escape and Return wherever the focus stayed when it
    // opened: a host's window may not hand the focus over.
    if (fileChooser != nullptr && fileChooser->keyPressed (key))
        return true;
    if (isUndoKey (key) || isRedoKey (key))
    {
        undoOrRedo (isRedoKey (key));
        return true;
    }
    // Other keys put the notice away but are not consumed, so they can still reach the host.
    hideRefusal();
    return false;
}

// Reached by presses on the background, which the content lets through.
void VorloEditor::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu())
        showMainMenu();
}

// Builds the menu of one row. Its actions run after the menu has closed, so each tests that the
// editor still exists.
juce::PopupMenu VorloEditor::makeRowMenu (int row)
{
    auto* parameter = vorlo.apvts.getParameter (kRows[row].parameterID);
    // Held inside the table because it is used as an index on the next line.
    const auto program = juce::jlimit (0, kNumPresets - 1, vorlo.getCurrentProgram());

    const auto programValue = VorloParams::programValue (*kRows[row].spec, kPresets[(size_t)program]);

    juce::PopupMenu menu;
    menu.setLookAndFeel (&buttonLAF);
    menu.addItem ("Type a value",
                  [safe = juce::Component::SafePointer<VorloEditor> (this), row]
                  {
                      if (safe != nullptr)
                          safe->rows[(size_t)row]->startTyping();
                  });
    // Greyed out where the program gives no value for this parameter; the false after it means no
    // tick.
    menu.addItem ("Back to the program's value", programValue.has_value(), false,
                  [safe = juce::Component::SafePointer<VorloEditor> (this), row, programValue]
                  {
                      if (safe != nullptr && programValue.has_value())
                          safe->editParameter (row, *programValue);
                  });

    // What the host offers for its parameter (automation, MIDI learn and the like).
    if (auto* host = getHostContext())
        if (auto hostMenu = host->getContextMenuForParameter (parameter))
        {
            const auto items = hostMenu->getEquivalentPopupMenu();
            // A host menu without entries adds no separator either.
            if (items.getNumItems() > 0)
            {
                menu.addSeparator();
                for (juce::PopupMenu::MenuItemIterator it (items); it.next();)
                    menu.addItem (it.getItem());
            }
        }
    return menu;
}

void VorloEditor::showRowMenu (int row)
{
    hideRefusal();
    makeRowMenu (row).showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (&rows[(size_t)row]->slider));
}

// Reads the folder's preset names each time it is called, so presets saved or deleted since are
// reflected. Without any, Load, Rename and Delete are disabled. No look is set here; that is left
// to whoever shows the menu.
juce::PopupMenu VorloEditor::makePresetsMenu()
{
    const juce::Component::SafePointer<VorloEditor> safe (this);
    const auto names = UserPresets::names (presetsFolder);

    juce::PopupMenu load, rename, remove;
    for (const auto& name : names)
    {
        load.addItem (name,
                      [safe, name]
                      {
                          if (safe != nullptr)
                              safe->loadPreset (name);
                      });
        // The innermost function uses safe without a test because askForPresetName calls it only
        // after finding the editor alive.
        rename.addItem (name,
                        [safe, name]
                        {
                            if (safe != nullptr)
                                safe->askForPresetName (
                                    "Rename \"" + name + "\"", name,
                                    [safe, name] (const juce::String& to)
                                    { return UserPresets::rename (name, to, safe->presetsFolder); });
                        });
        remove.addItem (name,
                        [safe, name]
                        {
                            if (safe != nullptr)
                                safe->confirm (
                                    "Delete \"" + name + "\"?", "The preset's file is deleted.", "Delete",
                                    [safe, name]
                                    {
                                        // Runs only after Delete was pressed and confirm found the
                                        // editor still there.
                                        if (auto removed = UserPresets::remove (name, safe->presetsFolder);
                                            removed.failed())
                                            safe->showRefusal (removed.getErrorMessage());
                                    });
                        });
    }

    juce::PopupMenu menu;
    menu.addItem ("Save the current sound as...",
                  [safe]
                  {
                      if (safe != nullptr)
                          safe->askForPresetName ("Save preset", {},
                                                  [safe] (const juce::String& name)
                                                  { return safe->savePresetAskingFirst (name); });
                  });
    menu.addSubMenu ("Load", load, !names.isEmpty());
    menu.addSubMenu ("Rename", rename, !names.isEmpty());
    menu.addSubMenu ("Delete", remove, !names.isEmpty());
    return menu;
}

// Built anew for each showing, since the undo names, the ticked zoom and the preset list change in
// between.
juce::PopupMenu VorloEditor::makeMainMenu()
{
    const juce::Component::SafePointer<VorloEditor> safe (this);
    auto& history = vorlo.editorHistory;

    juce::PopupMenu zoomMenu;
    // zoom is itself one of these levels, as setZoom picks it with nearestZoom, so one of them is
    // ticked.
    for (const auto level : zoomLevels)
        zoomMenu.addItem (juce::String (juce::roundToInt (level * 100.0f)) + " %", true,
                          juce::approximatelyEqual (level, zoom),
                          [safe, level]
                          {
                              if (safe != nullptr)
                                  safe->chooseZoom (level);
                          });

    juce::PopupMenu menu;
    menu.setLookAndFeel (&buttonLAF);
    menu.addItem (juce::PopupMenu::Item ("Undo " + history.getUndoDescription())
                      .setEnabled (history.canUndo())
                      .setAction (
                          [safe]
                          {
                              if (safe != nullptr)
                                  safe->undoOrRedo (false);
                          }));
    menu.addItem (juce::PopupMenu::Item ("Redo " + history.getRedoDescription())
                      .setEnabled (history.canRedo())
                      .setAction (
                          [safe]
                          {
                              if (safe != nullptr)
                                  safe->undoOrRedo (true);
                          }));
    menu.addSeparator();
    menu.addSubMenu ("Presets", makePresetsMenu());
    menu.addSubMenu ("Zoom", zoomMenu);
    menu.addSeparator();
    menu.addItem ("Product page", [] { juce::URL (productPageUrl).launchInDefaultBrowser(); });
    // Disabled, as it only shows the version.
    menu.addItem (
        juce::PopupMenu::Item (juce::String ("Vorlo ") + JucePlugin_VersionString).setEnabled (false));
    return menu;
}

void VorloEditor::showMainMenu()
{
    hideRefusal();
    makeMainMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&tabBar));
}

juce::Result VorloEditor::savePreset (const juce::String& name)
{
    return UserPresets::save (vorlo, name, presetsFolder);
}

// Saves at once under a new name and asks before replacing an existing preset. A failure is
// returned, for askForPresetName to show.
juce::Result VorloEditor::savePresetAskingFirst (const juce::String& name)
{
    // Checked first, so an unusable name is refused without a question about replacing.
    if (auto named = UserPresets::checkName (name); named.failed())
        return named;
    // The comparison ignores case: typing "pad" asks if there is a "Pad".
    if (!UserPresets::names (presetsFolder).contains (name, true))
        return savePreset (name);

    confirm ("Replace \"" + name + "\"?",
             "A preset of that name exists; it is replaced by the current sound.", "Replace",
             [safe = juce::Component::SafePointer<VorloEditor> (this), name]
             {
                 if (auto saved = safe->savePreset (name); saved.failed())
                     safe->showRefusal (saved.getErrorMessage());
             });
    // Only says that the question was put. The save has not happened yet, and its own failure is
    // shown by the callback above.
    return juce::Result::ok();
}

// Loads a preset of the user as one undo step. It does not use changeSound because loading can
// fail, and a refused preset must not leave an entry in the history.
juce::Result VorloEditor::loadPreset (const juce::String& name)
{
    juce::MemoryBlock before;
    vorlo.getStateInformation (before);
    const auto loaded = UserPresets::load (vorlo, name, presetsFolder);
    if (loaded.failed())
    {
        showRefusal (loaded.getErrorMessage());
        return loaded;
    }
    hideRefusal();
    beginStep ("Preset " + name);
    vorlo.editorHistory.perform (new EditorHistory::StateSwap (vorlo, std::move (before)));
    refreshIR();
    updateValues();
    return loaded;
}

// Asks for a name and passes it to use, whose failure is shown as a refusal. Returns at once; the
// answer comes through the callback.
void VorloEditor::askForPresetName (const juce::String& title, const juce::String& initial,
                                    std::function<juce::Result (const juce::String&)> use)
{
    auto* window = makeDialog (title, "Name:");
    window->addTextEditor ("name", initial);
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    window->enterModalState (
        true,
        juce::ModalCallbackFunction::create (
            [safe = juce::Component::SafePointer<VorloEditor> (this), window, use] (int chosen)
            {
                // Cancel and Escape give 0. The window is read only after this test.
                if (safe == nullptr || chosen != 1)
                    return;
                // The window still exists here: JUCE deletes it after the callback has run.
                if (auto done = use (window->getTextEditorContents ("name")); done.failed())
                    safe->showRefusal (done.getErrorMessage());
            }),
        true);
    // Typing goes to the name at once.
    if (auto* box = window->getTextEditor ("name"); box != nullptr && box->isShowing())
    {
        // With the old name selected, the first key typed replaces it.
        box->grabKeyboardFocus();
        box->selectAll();
    }
}

// The caller has to enter the modal state with its last argument true, so that the dialog deletes
// itself when dismissed. If the editor goes first, its destructor deletes the dialog through the
// pointer kept here.
juce::AlertWindow* VorloEditor::makeDialog (const juce::String& title, const juce::String& message)
{
    auto* window = new juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, this);
    window->setLookAndFeel (&buttonLAF);
    dialog = window;
    return window;
}

// Asks a yes or no question without waiting. The function passed as then runs only if the action
// was chosen and the editor still exists, so it may use its own safe pointer without a test.
void VorloEditor::confirm (const juce::String& title, const juce::String& message, const juce::String& action,
                           std::function<void()> then)
{
    auto* window = makeDialog (title, message);
    window->addButton (action, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safe = juce::Component::SafePointer<VorloEditor> (this), then] (int chosen)
                                 {
                                     if (safe != nullptr && chosen == 1)
                                         then();
                                 }),
                             true);
}

// Replaces a notice already showing. It stays until hideRefusal is called, by a mouse press, an
// unhandled key or the next edit.
void VorloEditor::showRefusal (const juce::String& reason)
{
    refusalNotice.setText (reason, juce::dontSendNotification);
    refusalNotice.setTooltip (reason);
    refusalNotice.setVisible (true);
}

void VorloEditor::hideRefusal()
{
    refusalNotice.setVisible (false);
}
