/*
 * Turns key presses, mouse gestures and typed text into parameter changes, and lays out one
 * caption, slider and read-out. For a key the slider works out a target value and hands it to a
 * callback, setting itself only when none is bound. Drags and double-clicks are left to
 * juce::Slider, with flags that tell listeners what kind of gesture is under way or ending. Typed
 * text goes out through onTyped and the read-out is then rewritten from the slider, so the handler
 * must have updated the slider by the time it returns.
 */
#include "ParamRow.h"

#include "VorloColour.h"

#include <cmath>
#include <optional>

namespace
{
constexpr double arrowFraction = 1.0 / 50.0;
constexpr double fineFraction = 1.0 / 1000.0;
constexpr double pageFraction = 1.0 / 10.0;
} // namespace

// Moves in proportion of the slider's length, so a skewed range advances evenly along the track
// and not evenly in value. An interval of 0 means a continuous range and skips both interval
// steps.
double ParamSlider::valueMovedBy (double fraction)
{
    const auto current = getValue();
    const auto interval = getInterval();
    const auto proportion = juce::jlimit (0.0, 1.0, valueToProportionOfLength (current) + fraction);
    auto target = proportionOfLengthToValue (proportion);
    // On a linear range of 0 to 1 with interval 0.01, a Shift step from 0.50 aims at 0.501, which
    // rounds back to 0.50; the check below then moves one whole interval, to 0.51.
    if (interval > 0.0)
        target = getMinimum() + interval * std::round ((target - getMinimum()) / interval);

    // A move finer than the parameter's step would snap back to where it was.
    if (interval > 0.0 && std::abs (target - current) < interval * 0.5)
        target = current + (fraction > 0.0 ? interval : -interval);
    // The whole-interval move can pass an end: at the maximum, an upward key gives the maximum
    // plus one interval, which is brought back here.
    return juce::jlimit (getMinimum(), getMaximum(), target);
}

bool ParamSlider::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    const auto mods = key.getModifiers();
    // Left unhandled, so that JUCE can offer the shortcut to the parent components.
    if (mods.isCommandDown() || mods.isAltDown())
        return false;

    // Shift refines the arrow keys alone; Page, Home and End ignore it.
    const auto step = mods.isShiftDown() ? fineFraction : arrowFraction;
    std::optional<double> target;
    if (code == juce::KeyPress::rightKey || code == juce::KeyPress::upKey)
        target = valueMovedBy (step);
    else if (code == juce::KeyPress::leftKey || code == juce::KeyPress::downKey)
        target = valueMovedBy (-step);
    else if (code == juce::KeyPress::pageUpKey)
        target = valueMovedBy (pageFraction);
    else if (code == juce::KeyPress::pageDownKey)
        target = valueMovedBy (-pageFraction);
    else if (code == juce::KeyPress::homeKey)
        target = getMinimum();
    else if (code == juce::KeyPress::endKey)
        target = getMaximum();

    if (!target.has_value())
        return false;
    // A key pressed at the end of the travel still reports its unchanged target and counts as
    // handled.
    if (onKeyEdit)
        onKeyEdit (*target);
    else if (onEdit)
        onEdit (*target);
    else
        setValue (*target, juce::sendNotificationSync);
    return true;
}

void ParamSlider::mouseDoubleClick (const juce::MouseEvent& event)
{
    // Restored when the scope ends, so listeners called from inside the base class's reset see
    // isResetting() as true, and later changes do not.
    const juce::ScopedValueSetter<bool> whileResetting (resetting, true);
    juce::Slider::mouseDoubleClick (event);
}

// A right-button press is kept from juce::Slider, so it starts no drag. mouseDrag and mouseUp
// filter the same way; otherwise the base class would get the rest of a gesture whose start it
// missed.
void ParamSlider::mouseDown (const juce::MouseEvent& event)
{
    if (!event.mods.isPopupMenu())
    {
        pressedAt = event.position;
        juce::Slider::mouseDown (event);
        return;
    }
    if (onContextMenu)
        onContextMenu();
}

void ParamSlider::mouseDrag (const juce::MouseEvent& event)
{
    if (!event.mods.isPopupMenu())
        juce::Slider::mouseDrag (event);
}

void ParamSlider::mouseUp (const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu())
        return;
    // Told before the framework ends the change, which the editor records.
    constexpr float clickTravel = 3.0f;
    // Compares just the press and release points, in the slider's own coordinates: an offset of
    // (2, 2) is about 2.8 and a click, (3, 1) is about 3.2 and a drag.
    pressWasAClick = event.position.getDistanceFrom (pressedAt) <= clickTravel;
    juce::Slider::mouseUp (event);
}

ParamRow::ParamRow (const juce::String& caption, Readout rowReadout, VorloSliderLAF& laf,
                    const juce::Font& rowFont)
    : labelText (caption), readout (rowReadout), font (rowFont)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setPopupMenuEnabled (false);
    slider.setLookAndFeel (&laf);
    addAndMakeVisible (slider);

    auto valueFont = font;
    valueFont.setHeight (10.0f);
    valueLabel.setFont (valueFont.withExtraKerningFactor (0.1f));
    valueLabel.setColour (juce::Label::textColourId, VorloColour::value);
    valueLabel.setJustificationType (juce::Justification::centredRight);
    // A double-click opens the editor, a single click does not. The last argument makes loss of
    // focus discard what was typed.
    valueLabel.setEditable (false, true, true);
    // Tab moves between the sliders; the read-out is reached by the mouse or the menu.
    valueLabel.setWantsKeyboardFocus (false);
    valueLabel.setTooltip ("Double-click to type a value in " + readoutUnit (readout));
    // The box a value is typed in, in the window's palette (the label hands its
    // explicit colours on to it).
    valueLabel.setColour (juce::Label::backgroundWhenEditingColourId, VorloColour::bg);
    valueLabel.setColour (juce::Label::textWhenEditingColourId, VorloColour::dark);
    valueLabel.setColour (juce::Label::outlineWhenEditingColourId, VorloColour::value);
    valueLabel.setColour (juce::TextEditor::outlineColourId, VorloColour::line);
    valueLabel.setColour (juce::TextEditor::highlightColourId, VorloColour::line);
    valueLabel.setColour (juce::TextEditor::highlightedTextColourId, VorloColour::dark);
    valueLabel.setColour (juce::CaretComponent::caretColourId, VorloColour::dark);
    // The read-out reaches past the row, whose edge would cut the box's frame off.
    valueLabel.onEditorShow = [this]
    {
        // In a row 540 wide, the label's right edge at 548 gives a trim of 9, so the box ends at
        // 539, one unit inside the row. A row with room to spare gives a negative figure, which
        // jmax turns into no trim.
        if (auto* editor = valueLabel.getCurrentTextEditor())
            editor->setBounds (valueLabel.getLocalBounds().withTrimmedRight (
                juce::jmax (0, valueLabel.getRight() - getWidth() + 1)));
    };
    valueLabel.onTextChange = [this]
    {
        if (onTyped)
            onTyped (valueLabel.getText());
        // The read-out shows the value in force, whether the entry was taken or refused.
        valueLabel.setText (formatReadout (readout, (float)slider.getValue()), juce::dontSendNotification);
    };
    addAndMakeVisible (valueLabel);
}

ParamRow::~ParamRow()
{
    // The look-and-feel belongs to the editor and may outlive or predate this row.
    slider.setLookAndFeel (nullptr);
}

void ParamRow::startTyping()
{
    valueLabel.showEditor();
}

void ParamRow::paint (juce::Graphics& g)
{
    auto captionFont = font;
    captionFont.setHeight (11.33f);
    g.setFont (captionFont.withExtraKerningFactor (0.15f));
    g.setColour (VorloColour::paramLabel);
    g.drawText (labelText, 0, 0, 100, getHeight(), juce::Justification::centredLeft, true);
}

void ParamRow::resized()
{
    // Fixed columns: slider from 104 to 450, read-out from 478 to 548. paint() gives the caption
    // the first 100, so a wider caption means changing both methods.
    slider.setBounds (104, 0, 346, getHeight());
    valueLabel.setBounds (478, 0, 70, getHeight());
}
