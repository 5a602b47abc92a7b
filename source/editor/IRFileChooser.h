#pragma once

#include "VorloButtonLAF.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

// The file chooser the editor draws itself where the desktop has no file
// dialog of its own (neither zenity nor kdialog): the framework's fallback
// offers one filter only. This one lists the audio formats Vorlo reads first
// and every file as the second choice, over the editor's window and in its
// look.
class IRFileChooser : public juce::Component, private juce::FileBrowserListener
{
public:
    // `patterns` are the audio files' wildcards, separated by semicolons.
    IRFileChooser (const juce::String& patterns, const juce::File& initialFolder, const juce::Font& font,
                   VorloButtonLAF& buttonLAF);
    ~IRFileChooser() override;

    // Runs once, after the chooser has been put away: with the chosen file, or
    // with juce::File() when the user cancelled.
    std::function<void (const juce::File&)> onFinished;

    // The filter choices, in the order the box lists them.
    enum Filter
    {
        audioFiles = 1,
        allFiles
    };
    void showFilter (Filter filter);

    // OPEN: takes the file selected or typed, or enters a typed folder.
    void open();
    void cancel();

    juce::FileBrowserComponent& getBrowser() noexcept { return browser; }
    juce::ComboBox& getFilterBox() noexcept { return filterBox; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    void selectionChanged() override {}
    void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked (const juce::File& file) override;
    void browserRootChanged (const juce::File&) override {}
    void finish (const juce::File& file);

    juce::Rectangle<int> panelArea() const;

    juce::Font font;
    juce::WildcardFileFilter audioFilter;
    class Look;
    std::unique_ptr<Look> look;
    juce::FileBrowserComponent browser;
    juce::ComboBox filterBox;
    juce::TextButton openButton{"OPEN"};
    juce::TextButton cancelButton{"CANCEL"};
    bool finished = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IRFileChooser)
};
