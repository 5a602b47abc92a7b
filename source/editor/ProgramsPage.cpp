/*
 * Lays out a grid of factory program buttons plus one for the user's presets, and keeps the lit
 * button in step with the processor. A click goes to onProgramChosen when that is bound, otherwise
 * straight to the processor. The handler then reads the processor back to refresh the response
 * display and the toggles, so the program has to be loaded by the time the callback returns.
 */
#include "PluginEditor.h"
#include "PluginProcessor.h"

namespace
{
constexpr int buttonWidth = 86;
constexpr int buttonHeight = 24;
constexpr int buttonsPerRow = 5;
constexpr int horizontalPitch = 92;
constexpr int verticalPitch = 30;
constexpr int firstRowY = 32;
constexpr int pageHeight = 126;
} // namespace

VorloEditor::ProgramsPage::ProgramsPage (VorloProcessor& p, VorloIRDisplay& display, VorloButtonLAF& laf)
    : processor (p), irDisplay (display), buttonLAF (laf)
{
    // The button index doubles as preset index and program number, so kPresets must hold at least
    // as many entries as there are buttons.
    for (int i = 0; i < (int)buttons.size(); ++i)
    {
        auto& button = buttons[(size_t)i];
        button.setButtonText (kPresets[(size_t)i].name);
        button.setComponentID ("preset");
        button.setLookAndFeel (&buttonLAF);
        button.setTooltip ("Factory program " + juce::String (kPresets[(size_t)i].name) +
                           ": its settings and its own built-in response");
        button.onClick = [this, i]
        {
            if (onProgramChosen)
                onProgramChosen (i);
            else
                processor.loadPreset (i);
            if (const auto source = processor.irSource())
                irDisplay.setIR (source->buffer);
            updateButtons();
        };
        addAndMakeVisible (button);
    }

    userPresetsButton.setComponentID ("preset");
    userPresetsButton.setLookAndFeel (&buttonLAF);
    userPresetsButton.setTooltip ("Your own presets: save the current sound, load, rename or delete one");
    addAndMakeVisible (userPresetsButton);

    updateButtons();
}

VorloEditor::ProgramsPage::~ProgramsPage()
{
    for (auto& button : buttons)
        button.setLookAndFeel (nullptr);
    userPresetsButton.setLookAndFeel (nullptr);
}

// A button lights only when the program and the loaded response both carry its index; a program
// paired with another response leaves the grid unlit. No source counts as index 0.
void VorloEditor::ProgramsPage::updateButtons()
{
    const auto program = processor.getCurrentProgram();
    const auto source = processor.irSource();
    const auto irIndex = source != nullptr ? source->index : 0;

    // Silent, because JUCE would report the change as a click and run onClick again.
    for (int i = 0; i < (int)buttons.size(); ++i)
        buttons[(size_t)i].setToggleState (i == program && i == irIndex, juce::dontSendNotification);
}

void VorloEditor::ProgramsPage::addButtonKeyListener (juce::KeyListener& listener)
{
    for (auto& button : buttons)
        button.addKeyListener (&listener);
    userPresetsButton.addKeyListener (&listener);
}

void VorloEditor::ProgramsPage::resized()
{
    for (int i = 0; i < (int)buttons.size(); ++i)
        buttons[(size_t)i].setBounds ((i % buttonsPerRow) * horizontalPitch,
                                      firstRowY + (i / buttonsPerRow) * verticalPitch, buttonWidth,
                                      buttonHeight);
    // The last cell of the row after the last full one, which no program button can occupy. Ten
    // buttons would give 5 * 3 - 1 = 14: fifth column, third row, y = 92.
    const auto last = buttonsPerRow * ((int)buttons.size() / buttonsPerRow + 1) - 1;
    userPresetsButton.setBounds ((last % buttonsPerRow) * horizontalPitch,
                                 firstRowY + (last / buttonsPerRow) * verticalPitch, buttonWidth,
                                 buttonHeight);

    // A changed height brings one more call of resized(), which then asks for the same size and
    // ends there.
    setSize (getWidth(), pageHeight);
}
