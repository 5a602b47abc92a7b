#pragma once

#include "FactoryPresets.h"
#include "editor/ParamRow.h"
#include "editor/VorloButtonLAF.h"
#include "editor/VorloIRDisplay.h"
#include "editor/VorloSliderLAF.h"
#include "editor/VorloTabBar.h"
#include "editor/VorloTabPage.h"
#include "editor/VorloVUMeter.h"
#include "ir/ResponsePipeline.h"

#include <array>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

class VorloProcessor;

class VorloEditor : public juce::AudioProcessorEditor, public juce::Timer, public juce::FileDragAndDropTarget
{
public:
    // The grid of factory-program buttons on the PRESETS page. A button is lit
    // only while its program and its own built-in response are both in force.
    class ProgramsPage : public juce::Component
    {
    public:
        ProgramsPage (VorloProcessor& processor, VorloIRDisplay& display, VorloButtonLAF& laf);
        ~ProgramsPage() override;

        void updateButtons();
        void resized() override;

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

    // Rewrites every row's read-out from its slider.
    void updateValues();

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    static constexpr int numRows = 13;
    static constexpr int numPages = 4;

    // Where the information icon leads: the product page, the same address that
    // names the plug-in to LV2 hosts.
    static constexpr const char* productPageUrl = "https://plugins.brindlew.com/vorlo";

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
    // Shows the source response in force: its waveform and its name.
    void showSourceIR();

    VorloProcessor& processor;
    juce::Font monoFont;
    juce::Image backgroundImage;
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
    std::shared_ptr<const ResponseSource> shownSource; // the response the display shows

    // Tooltips only appear while a tooltip window exists; as a child it also
    // works inside hosts that embed the editor.
    juce::TooltipWindow tooltipWindow{this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorloEditor)
};
