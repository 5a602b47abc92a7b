/*
 * Shows a file browser in a panel centred over the window and reports one result to its owner. The
 * open button and Enter go through open(), a double-click comes from the browser, and Escape and
 * the cancel button go through cancel(); all of them end in finish(). That hides the chooser at
 * once and calls onFinished later from the message loop, with an empty file for a cancel. The
 * chooser's own look reaches its children by inheritance, except for the two buttons, which carry
 * the editor's button look.
 */
#include "IRFileChooser.h"

#include "VorloColour.h"

namespace
{
// The panel in the design units of the window it covers (760 × 428).
constexpr int panelWidth = 600;
constexpr int panelHeight = 380;
constexpr int padding = 12;
constexpr int rowHeight = 20;
constexpr float textHeight = 11.5f;
} // namespace

// The framework's browser drawn in the editor's palette and type: light boxes
// with hairlines, the mono font, folders marked with a slash instead of icons.
class IRFileChooser::Look : public juce::LookAndFeel_V4
{
public:
    // The base class spreads the nine scheme colours over the standard widgets; the loops then
    // settle the ids that the browser and its boxes use.
    explicit Look (const juce::Font& f)
        : juce::LookAndFeel_V4 ({VorloColour::bg, VorloColour::bg, VorloColour::bg, VorloColour::line,
                                 VorloColour::dark, VorloColour::track, VorloColour::dark, VorloColour::line,
                                 VorloColour::dark}),
          font (f)
    {
        using namespace VorloColour;
        using Ids = std::initializer_list<int>;
        for (const auto id : Ids{juce::FileBrowserComponent::currentPathBoxBackgroundColourId,
                                 juce::FileBrowserComponent::filenameBoxBackgroundColourId,
                                 juce::ComboBox::backgroundColourId, juce::TextEditor::backgroundColourId,
                                 juce::ListBox::backgroundColourId})
            setColour (id, bg);
        // Highlighted text stays as dark as the rest, because the highlight behind it is only the
        // light hairline colour.
        for (const auto id :
             Ids{juce::FileBrowserComponent::currentPathBoxTextColourId,
                 juce::FileBrowserComponent::currentPathBoxArrowColourId,
                 juce::FileBrowserComponent::filenameBoxTextColourId, juce::ComboBox::textColourId,
                 juce::ComboBox::arrowColourId, juce::TextEditor::textColourId,
                 juce::TextEditor::focusedOutlineColourId, juce::Label::textColourId,
                 juce::DirectoryContentsDisplayComponent::textColourId,
                 juce::DirectoryContentsDisplayComponent::highlightedTextColourId})
            setColour (id, dark);
        for (const auto id : Ids{juce::ComboBox::outlineColourId, juce::TextEditor::outlineColourId,
                                 juce::ListBox::outlineColourId, juce::TextEditor::highlightColourId,
                                 juce::DirectoryContentsDisplayComponent::highlightColourId})
            setColour (id, line);
    }

    // Works on a copy, so the stored font keeps its own height and spacing.
    juce::Font text() const
    {
        auto f = font;
        f.setHeight (textHeight);
        return f.withExtraKerningFactor (0.05f);
    }

    juce::Font getComboBoxFont (juce::ComboBox&) override { return text(); }
    juce::Font getPopupMenuFont() override { return text(); }
    juce::Font getLabelFont (juce::Label&) override { return text(); }

    juce::Button* createFileBrowserGoUpButton() override
    {
        // The browser that asks for the button takes ownership of it.
        auto* up = new juce::DrawableButton ("up", juce::DrawableButton::ImageOnButtonBackground);
        juce::Path arrow;
        // The line runs from y = 100 to y = 0, so the arrow points up; its head is as wide as the
        // 100-unit box.
        arrow.addArrow ({50.0f, 100.0f, 50.0f, 0.0f}, 40.0f, 100.0f, 50.0f);
        juce::DrawablePath image;
        image.setFill (VorloColour::dark);
        image.setPath (arrow);
        // The button keeps its own copy of the drawable, so a local one is enough.
        up->setImages (&image);
        up->setTooltip ("The folder above");
        return up;
    }

    void layoutFileBrowserComponent (juce::FileBrowserComponent& fileBrowser,
                                     juce::DirectoryContentsDisplayComponent* list,
                                     juce::FilePreviewComponent*, juce::ComboBox* path,
                                     juce::TextEditor* name, juce::Button* up) override
    {
        // Each strip is cut from what the earlier ones left, and the list gets the remainder. In a
        // browser of 576 × 304 the path box is 576 - 40 - 8 = 528 wide and the list 304 - 26 - 26
        // = 252 high.
        auto area = fileBrowser.getLocalBounds();
        auto top = area.removeFromTop (rowHeight);
        up->setBounds (top.removeFromRight (40));
        top.removeFromRight (8);
        path->setBounds (top);
        area.removeFromTop (padding / 2);

        // The "File:" label sits in the room left of the box.
        name->setBounds (area.removeFromBottom (rowHeight).withTrimmedLeft (40));
        // A text editor takes its colours from the look but not its font, so the font is applied
        // by hand.
        name->applyFontToAllText (text());
        area.removeFromBottom (padding / 2);
        // The list arrives as an interface that is not itself a Component, hence the cast before
        // it can be placed.
        if (auto* listComponent = dynamic_cast<juce::Component*> (list))
            listComponent->setBounds (area);
    }

    void drawFileBrowserRow (juce::Graphics& g, int width, int height, const juce::File&,
                             const juce::String& filename, juce::Image*, const juce::String& fileSize,
                             const juce::String&, bool isDirectory, bool isSelected, int,
                             juce::DirectoryContentsDisplayComponent&) override
    {
        if (isSelected)
            g.fillAll (VorloColour::line);
        g.setColour (VorloColour::dark);
        g.setFont (text());
        auto area = juce::Rectangle<int> (width, height).reduced (6, 0);
        // The size takes its 90 pixels first, so a long file name is shortened before it can run
        // into it; a folder's name has the whole row.
        if (!isDirectory)
            g.drawText (fileSize, area.removeFromRight (90), juce::Justification::centredRight, false);
        g.drawText (isDirectory ? filename + "/" : filename, area, juce::Justification::centredLeft, true);
    }

private:
    juce::Font font;
};

// The second pattern lets every folder through, so the user can still navigate while files are
// filtered. The browser keeps only a pointer to the filter, which therefore has to outlive it.
IRFileChooser::IRFileChooser (const juce::String& patterns, const juce::File& initialFolder,
                              const juce::Font& f, VorloButtonLAF& buttonLAF)
    : font (f), audioFilter (patterns, "*", "Audio files"), look (std::make_unique<Look> (f)),
      browser (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
               initialFolder, &audioFilter, nullptr)
{
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);

    browser.setFilenameBoxLabel ("File:");
    browser.addListener (this);
    // The name box keeps Escape to itself; there it closes the chooser too.
    for (auto* child : browser.getChildren())
        if (auto* nameBox = dynamic_cast<juce::TextEditor*> (child))
            nameBox->onEscapeKey = [this] { cancel(); };
    addAndMakeVisible (browser);

    // Patterns such as "*.wav;*.aif" read "Audio files (*.wav *.aif)" in the box.
    filterBox.addItem ("Audio files (" +
                           juce::StringArray::fromTokens (patterns, ";", {}).joinIntoString (" ") + ")",
                       audioFiles);
    filterBox.addItem ("All files", allFiles);
    // No notification is needed: the browser was built with this filter already.
    filterBox.setSelectedId (audioFiles, juce::dontSendNotification);
    filterBox.setTooltip ("Which files the list shows");
    // The item ids are the Filter values themselves, so none of them may be 0, which a ComboBox
    // reserves for no selection.
    filterBox.onChange = [this] { showFilter ((Filter)filterBox.getSelectedId()); };
    addAndMakeVisible (filterBox);

    openButton.setComponentID ("sidebar-primary");
    cancelButton.setComponentID ("preset");
    for (auto* button : {&openButton, &cancelButton})
    {
        // A look set on the button itself wins over the one inherited from the chooser.
        button->setLookAndFeel (&buttonLAF);
        addAndMakeVisible (button);
    }
    openButton.onClick = [this] { open(); };
    cancelButton.onClick = [this] { cancel(); };

    // Last: the children take their colours when the look changes, not when
    // they are added.
    setLookAndFeel (look.get());
}

// Looks are detached before the members go, since a component must not be left pointing at a look
// that has been destroyed.
IRFileChooser::~IRFileChooser()
{
    browser.removeListener (this);
    openButton.setLookAndFeel (nullptr);
    cancelButton.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

void IRFileChooser::showFilter (Filter filter)
{
    // Sets the box silently, so a call from code does not come back through onChange. A null
    // filter makes the browser list every file.
    filterBox.setSelectedId (filter, juce::dontSendNotification);
    browser.setFileFilter (filter == allFiles ? nullptr : &audioFilter);
}

void IRFileChooser::open()
{
    const auto file = browser.getSelectedFile (0);
    // A folder is entered instead of returned, and a typed name that matches nothing leaves the
    // chooser open.
    if (file.isDirectory())
        browser.setRoot (file);
    else if (file.existsAsFile())
        finish (file);
}

void IRFileChooser::cancel()
{
    finish ({});
}

void IRFileChooser::fileDoubleClicked (const juce::File& file)
{
    // The browser opens a double-clicked folder by itself and reports only files here.
    finish (file);
}

void IRFileChooser::finish (const juce::File& file)
{
    // A second click or key press can arrive before the callback has run; the first result stands.
    if (finished)
        return;
    finished = true;
    setVisible (false);

    // The owner usually deletes the chooser in its callback, so it runs once
    // the button or list that asked has returned.
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<IRFileChooser> (this), file]
        {
            // The pointer is null if the owner deleted the chooser while the message was waiting,
            // and then nobody is called.
            if (safe == nullptr || safe->onFinished == nullptr)
                return;
            // Moved out first: the callback may delete the chooser and with it
            // the member that holds the callback.
            const auto done = std::move (safe->onFinished);
            done (file);
        });
}

// Receives the keys the focused child did not use. Returning false passes the others on to the
// parent.
bool IRFileChooser::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
        cancel();
    else if (key == juce::KeyPress::returnKey)
        open();
    else
        return false;
    return true;
}

juce::Rectangle<int> IRFileChooser::panelArea() const
{
    // Shared by paint() and resized(), so frame and controls stay aligned. In a window of 760 ×
    // 428 the panel starts at (80, 24).
    return getLocalBounds().withSizeKeepingCentre (panelWidth, panelHeight);
}

void IRFileChooser::paint (juce::Graphics& g)
{
    // The window stays visible beneath, veiled, as with the editor's menus.
    g.fillAll (VorloColour::bg.withAlpha (0.7f));

    const auto panel = panelArea();
    g.setColour (VorloColour::bg);
    g.fillRect (panel);
    g.setColour (VorloColour::dark);
    g.drawRect (panel, 1);

    // A copy again, as the same font also serves other text.
    auto title = font;
    title.setHeight (15.0f);
    g.setFont (title.withExtraKerningFactor (0.1f));
    g.drawText ("LOAD IMPULSE RESPONSE", panel.reduced (padding).removeFromTop (rowHeight),
                juce::Justification::centredLeft, false);
}

void IRFileChooser::resized()
{
    auto area = panelArea().reduced (padding);
    // Leaves out the row where paint() draws the title.
    area.removeFromTop (rowHeight + padding / 2);

    auto bottom = area.removeFromBottom (rowHeight);
    area.removeFromBottom (padding / 2);
    browser.setBounds (area);

    openButton.setBounds (bottom.removeFromRight (84));
    bottom.removeFromRight (8);
    cancelButton.setBounds (bottom.removeFromRight (84));
    bottom.removeFromRight (padding);
    // The filter takes what the buttons leave: 576 - 84 - 8 - 84 - 12 = 388 pixels.
    filterBox.setBounds (bottom);
}
