#pragma once

#include "FactoryPresets.h"
#include "editor/FocusRing.h"
#include "editor/IRFileChooser.h"
#include "editor/ParamRow.h"
#include "editor/VorloButtonLAF.h"
#include "editor/VorloIRDisplay.h"
#include "editor/VorloSliderLAF.h"
#include "editor/VorloTabBar.h"
#include "editor/VorloTabPage.h"
#include "editor/VorloVUMeter.h"
#include "ir/IRPipeline.h"

#include <array>
#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

class VorloProcessor;

class VorloEditor : public juce::AudioProcessorEditor, public juce::Timer, public juce::FileDragAndDropTarget
{
public:
    // The grid of factory-program buttons on the PRESETS page. A button is lit
    // only while its program and its own built-in IR are both in force.
    class ProgramsPage : public juce::Component
    {
    public:
        ProgramsPage (VorloProcessor& processor, VorloIRDisplay& display, VorloButtonLAF& laf);
        ~ProgramsPage() override;

        void updateButtons();
        void resized() override;
        void addButtonKeyListener (juce::KeyListener& listener);

        // Runs the change a button asks for (the editor records it as one step).
        std::function<void (int)> onProgramChosen;

        // Opens the user's own presets, in the grid's free last place.
        juce::TextButton userPresetsButton{"MY PRESETS"};

    private:
        friend struct VorloEditorProbe;

        VorloProcessor& processor;
        VorloIRDisplay& irDisplay;
        VorloButtonLAF& buttonLAF;
        std::array<juce::TextButton, kNumPresets> buttons;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgramsPage)
    };

    explicit VorloEditor (VorloProcessor& processor);
    ~VorloEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void mouseDown (const juce::MouseEvent& event) override;

    // Rewrites every row's read-out from its slider.
    void updateValues();

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    static constexpr int numRows = VorloParams::numRows;
    static constexpr int numPages = 4;

    // Where the information icon leads: the product page, the same address that
    // names the plug-in to LV2 hosts.
    static constexpr const char* productPageUrl = "https://plugins.brindlew.com/vorlo";

    // The sizes the window can be shown at, as fractions of its design size; the
    // choice is the user's and kept in their settings.
    static constexpr float zoomLevels[] = {0.75f, 1.0f, 1.25f, 1.5f, 2.0f};
    // The desktop's scale (1 at 96 dpi) where the standalone app has read it.
    // Until the user chooses a zoom, a window opens at the level nearest to it
    // that fits on the screen.
    static void setDesktopScale (float scale);
    // Shows the window at the zoom level nearest `zoom`, for this window only.
    void setZoom (float zoom);
    float getZoom() const noexcept { return zoom; }
    // The user's settings file (zoom), in their configuration folder.
    static juce::File settingsFile();

    // Where the user's presets live; replaceable for tests.
    juce::File presetsFolder;

private:
    friend struct VorloEditorProbe;

    // The actions behind the impulse-response controls. The completion steps are
    // separate so that a chooser or menu finishing after the window was closed
    // finds the editor gone and does nothing.
    void chooseCustomIR();
    static void customIRChosen (juce::Component::SafePointer<VorloEditor> editor, const juce::File& file);
    juce::PopupMenu makeBuiltInIRMenu();
    void showBuiltInIRMenu();
    static void builtInIRChosen (juce::Component::SafePointer<VorloEditor> editor, int result);
    void randomize();
    void refreshIR();
    // Runs a change of the whole sound as one undoable step.
    void changeSound (const juce::String& name, const std::function<void()>& change);
    // A row's value set from the keyboard, the menu or typed: one step, one gesture.
    void editParameter (int row, double value);
    // A text typed into a row's read-out: its value, or the reason it has none.
    void typeValue (int row, const juce::String& text);
    // A key press on a row's slider: presses in quick succession on the same
    // row make one step.
    void editParameterByKey (int row, double value);
    // The change itself, in a new step unless it continues the open one;
    // false when it changed nothing.
    bool edit (int row, double value, bool continuingStep);
    // Starts a step of the undo history; the steps that may be continued
    // (key bursts, a double-click's reset) end here.
    void beginStep (const juce::String& name);
    void showRowMenu (int row);
    juce::PopupMenu makeRowMenu (int row);
    juce::PopupMenu makeMainMenu();
    void showMainMenu();
    juce::PopupMenu makePresetsMenu();
    juce::Result savePreset (const juce::String& name);
    // Saves, asking first where a preset of that name would be replaced.
    juce::Result savePresetAskingFirst (const juce::String& name);
    juce::Result loadPreset (const juce::String& name);
    void askForPresetName (const juce::String& title, const juce::String& initial,
                           std::function<juce::Result (const juce::String&)> use);
    // Runs `then` once the user confirmed `action` (deleting, replacing).
    void confirm (const juce::String& title, const juce::String& message, const juce::String& action,
                  std::function<void()> then);
    // A dialog in the window's look, deleted when it is dismissed.
    juce::AlertWindow* makeDialog (const juce::String& title, const juce::String& message);
    // The reason a file or preset was refused, shown over the waveform until the
    // next action.
    void showRefusal (const juce::String& reason);
    void hideRefusal();
    void undoOrRedo (bool redo);
    // The user's choice from the menu: shown and kept for the next window.
    void chooseZoom (float zoom);
    // Shows the source IR in force: its waveform and its name.
    void showSourceIR();

    VorloProcessor& vorlo;
    // Everything is laid out in the 100 % window's coordinates on this
    // component, which is scaled as one picture to the chosen zoom.
    juce::Component content;
    float zoom = 1.0f;
    std::unique_ptr<juce::PropertiesFile> settings;
    juce::Font monoFont;
    juce::Image backgroundImage;
    juce::Image denseBackgroundImage; // twice as many pixels; loaded once a zoom needs it
    VorloSliderLAF sliderLAF;
    VorloButtonLAF buttonLAF;
    VorloTabBar tabBar;
    VorloVUMeter vuMeter;
    VorloIRDisplay irDisplay;
    juce::TextButton freezeButton{"FREEZE"};
    juce::TextButton randomizeButton{"RANDOMIZE"};
    juce::TextButton loadIRButton{"LOAD IR"};
    juce::TextButton irMenuButton;
    juce::Label irNameLabel;
    juce::Label refusalNotice;
    // Any press in the window puts the refusal notice away.
    struct PressWatcher : juce::MouseListener
    {
        std::function<void()> onPress;
        void mouseDown (const juce::MouseEvent&) override { onPress(); }
    } pressWatcher;
    std::array<float, numRows> dragStart{};
    // The last step, while a following change of the same row may join it.
    struct OpenStep
    {
        int row = -1;
        bool byKeys = false;
        juce::uint32 madeAt = 0;
        bool byClick = false; // a press released where it was made
    } openStep;
    // Space presses a focused button, as Return does.
    struct SpacePress : juce::KeyListener
    {
        bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    } spacePress;
    // Shown by the standalone app while it has no audio device open.
    juce::Label deviceNotice;
    std::array<std::unique_ptr<VorloTabPage>, 3> tabPages;
    std::array<std::unique_ptr<juce::Viewport>, numPages> viewports;
    std::array<ParamRow*, numRows> rows{};
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, numRows>
        sliderAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> freezeAttachment;
    std::unique_ptr<ProgramsPage> programsPage;
    float lastStretch = 1.0f;
    std::shared_ptr<const IRSource> shownSource; // the IR the display shows
    // LOAD IR's own chooser, while it is open (see chooseCustomIR).
    std::unique_ptr<IRFileChooser> fileChooser;
    // The dialog open, if any.
    juce::Component::SafePointer<juce::AlertWindow> dialog;

    FocusRing focusRing{content};

    // Tooltips only appear while a tooltip window exists; as a child it also
    // works inside hosts that embed the editor.
    juce::TooltipWindow tooltipWindow{this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorloEditor)
};
