#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

// A page of parameter rows stacked at fixed design positions. The page owns its
// rows and sizes itself to fit them, so its viewport never shows empty space
// below the last row.
class VorloTabPage : public juce::Component
{
public:
    // Takes ownership of the row and shows it.
    void addRow (std::unique_ptr<juce::Component> row);

    void resized() override;

private:
    // Deletes the rows from the last to the first.
    juce::OwnedArray<juce::Component> rows;
};
