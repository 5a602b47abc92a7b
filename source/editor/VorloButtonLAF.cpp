/*
 * Paints buttons, menus and tooltips from one font and the palette. A button's background and text
 * are drawn by separate methods that both branch on its component ID, so a new ID has to be
 * considered in both. Menu items and tooltips are measured by one method and painted by another,
 * and the two must agree on margins and wrapping or the text is cut or breaks differently. The
 * font member is copied before its height is set, so one look does not alter the next.
 */
#include "VorloButtonLAF.h"

#include "VorloColour.h"

namespace
{
bool isIRControl (const juce::String& id)
{
    return id == "ir-plain" || id == "ir-dropdown";
}
bool isSidebar (const juce::String& id)
{
    return id.startsWith ("sidebar-");
}
} // namespace

void VorloButtonLAF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                           bool isHighlighted, bool)
{
    const auto id = button.getComponentID();
    if (isIRControl (id))
        return;

    // Inset by half a unit on each side; jmax keeps a button narrower or lower than 1 from giving
    // a negative size.
    const juce::Rectangle<float> r (0.5f, 0.5f, juce::jmax ((float)button.getWidth() - 1.0f, 0.0f),
                                    juce::jmax ((float)button.getHeight() - 1.0f, 0.0f));

    if (id == "sidebar-primary" || id == "sidebar-freeze")
    {
        // Both of these stay filled whatever their state. The freeze button shows "off" by
        // dropping to about half opacity (0x80 of 0xFF), so the panel behind shows through.
        auto base = VorloColour::dark;
        if (id == "sidebar-freeze" && !button.getToggleState())
            base = base.withAlpha ((juce::uint8)0x80);
        if (isHighlighted)
            base = base.brighter (0.08f);
        g.setColour (base);
        g.fillRoundedRectangle (r, 2.0f);
        return;
    }

    // Elsewhere the toggle state picks a filled or an outlined box, and drawButtonText picks light
    // or dark text by the same state.
    if (button.getToggleState())
    {
        g.setColour (VorloColour::dark);
        g.fillRect (r);
    }
    else
    {
        g.setColour (isHighlighted ? VorloColour::dark : VorloColour::track);
        g.drawRect (r, 1.0f);
    }
}

void VorloButtonLAF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isHighlighted, bool)
{
    const auto id = button.getComponentID();
    const auto w = (float)button.getWidth();
    const auto h = (float)button.getHeight();
    // Used by the two impulse-response controls, which have no background and so show the hover in
    // their ink.
    const auto ink = isHighlighted ? juce::Colours::black : VorloColour::dark;

    if (id == "ir-dropdown")
    {
        // A chevron 8.6 wide and 3.7 high about the centre: in a 20 by 20 button it runs from
        // (5.7, 8.5) down to (10, 12.2) and up to (14.3, 8.5).
        const auto cx = w / 2.0f;
        const auto cy = h / 2.0f;
        g.setColour (ink);
        g.drawLine (cx - 4.3f, cy - 1.5f, cx, cy + 2.2f, 1.1f);
        g.drawLine (cx, cy + 2.2f, cx + 4.3f, cy - 1.5f, 1.1f);
        return;
    }

    if (id == "ir-plain")
    {
        auto f = font;
        f.setHeight (11.5f);
        g.setFont (f.withExtraKerningFactor (0.23f));
        g.setColour (ink);
        g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centredRight,
                    false);
        return;
    }

    const auto sidebar = isSidebar (id);
    auto f = font;
    f.setHeight (sidebar ? 11.0f : 10.5f);
    g.setFont (f.withExtraKerningFactor (0.08f));
    // Light text for a filled box, dark for an outlined one. Sidebar buttons take the light colour
    // in either state.
    g.setColour (sidebar || button.getToggleState() ? VorloColour::bg : VorloColour::paramLabel);
    g.drawText (button.getButtonText().toUpperCase(), button.getLocalBounds(), juce::Justification::centred,
                false);
}

juce::Font VorloButtonLAF::getPopupMenuFont()
{
    auto f = font;
    f.setHeight (11.5f);
    return f.withExtraKerningFactor (0.23f);
}

void VorloButtonLAF::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    g.setColour (VorloColour::line);
    g.drawRect (0, 0, width, height, 1);
}

namespace
{
// Room for the tick, and the gap that keeps it off the name, in text heights.
constexpr float tickWidth = 0.9f;
constexpr float tickGap = 0.7f;
constexpr int menuSideMargin = 6;
} // namespace

// Lays the row out from the left as margin, tick column, gap and name. The tick column is reserved
// even when nothing is ticked, so the names line up down the menu. Shortcut text, icon, submenu
// flag and custom text colour are not drawn.
void VorloButtonLAF::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                        bool isActive, bool isHighlighted, bool isTicked, bool,
                                        const juce::String& text, const juce::String&, const juce::Drawable*,
                                        const juce::Colour*)
{
    if (isSeparator)
    {
        g.setColour (VorloColour::line);
        g.fillRect (area.reduced (menuSideMargin, 0).withHeight (1).withCentre (area.getCentre()));
        return;
    }

    // A disabled item gets no highlight under the mouse, and its ink is drawn at half opacity.
    auto r = area.reduced (1);
    if (isHighlighted && isActive)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (r);
    }
    const auto ink = findColour (isHighlighted && isActive ? juce::PopupMenu::highlightedTextColourId
                                                           : juce::PopupMenu::textColourId);
    g.setColour (ink.withMultipliedAlpha (isActive ? 1.0f : 0.5f));

    const auto f = getPopupMenuFont();
    const auto textHeight = f.getHeight();
    r.removeFromLeft (menuSideMargin);
    const auto tickArea = r.removeFromLeft (juce::roundToInt (textHeight * tickWidth)).toFloat();
    r.removeFromLeft (juce::roundToInt (textHeight * tickGap));

    if (isTicked)
    {
        // A check drawn with the same hairline as the menu button's chevron.
        const auto s = tickArea.getWidth();
        // The points are fractions of the column's width s. With s = 10 the stroke starts at (1,
        // cy), dips to (4, cy + 3) and rises to (9.5, cy - 4), measured from the column's left
        // edge.
        const auto x = tickArea.getX();
        const auto cy = tickArea.getCentreY();
        juce::Path tick;
        tick.startNewSubPath (x + 0.1f * s, cy);
        tick.lineTo (x + 0.4f * s, cy + 0.3f * s);
        tick.lineTo (x + 0.95f * s, cy - 0.4f * s);
        g.strokePath (tick, juce::PathStrokeType (1.1f));
    }

    g.setFont (f);
    g.drawText (text, r.withTrimmedRight (menuSideMargin), juce::Justification::centredLeft, true);
}

void VorloButtonLAF::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator,
                                                int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = 7;
        return;
    }

    const auto f = getPopupMenuFont();
    // A height given by the caller wins; otherwise the 11.5 font gives 14.95, rounded to 15.
    idealHeight =
        standardMenuItemHeight > 0 ? standardMenuItemHeight : juce::roundToInt (f.getHeight() * 1.3f);
    // At 11.5 high, a name 100 wide asks for 100 + 18.4 + 18, rounded to 136. Drawing takes 2 for
    // the inset, 12 for the margins, 10 for the tick and 8 for the gap, which leaves 104. The
    // third margin covers the inset and the rounding.
    idealWidth = juce::roundToInt (f.getStringWidthFloat (text) + f.getHeight() * (tickWidth + tickGap)) +
                 3 * menuSideMargin;
}

juce::Font VorloButtonLAF::tooltipFont() const
{
    auto f = font;
    f.setHeight (10.5f * tooltipScale);
    return f.withExtraKerningFactor (0.08f);
}

namespace
{
// A tip wraps at this many text heights, and within the window.
constexpr float tooltipLineHeights = 30.0f;

// Shared by measuring and drawing, so both use the same font, word wrap and alignment.
juce::TextLayout tooltipLayout (const juce::String& text, const juce::Font& font, float width)
{
    juce::AttributedString tip;
    tip.setText (text);
    tip.setFont (font);
    tip.setColour (VorloColour::bg);
    tip.setJustification (juce::Justification::centred);
    tip.setWordWrap (juce::AttributedString::byWord);
    juce::TextLayout layout;
    layout.createLayout (tip, width);
    return layout;
}
} // namespace

juce::Rectangle<int> VorloButtonLAF::getTooltipBounds (const juce::String& tipText,
                                                       juce::Point<int> screenPos,
                                                       juce::Rectangle<int> parentArea)
{
    const auto f = tooltipFont();
    const auto padding = f.getHeight() * 0.6f;
    // At scale 1 the font is 10.5 high, so a tip wraps at 315, or at 287.4 in a parent 300 wide
    // once the padding of 6.3 a side is taken off. In a very narrow parent the jmax below keeps
    // the wrap width at one text height or more.
    const auto widest =
        juce::jmin (f.getHeight() * tooltipLineHeights, (float)parentArea.getWidth() - 2.0f * padding);
    const auto layout = tooltipLayout (tipText, f, juce::jmax (f.getHeight(), widest));
    const auto w = juce::jmin (parentArea.getWidth(), (int)std::ceil (layout.getWidth() + 2.0f * padding));
    const auto h = juce::jmin (parentArea.getHeight(), (int)std::ceil (layout.getHeight() + 1.2f * padding));
    const auto offset = juce::roundToInt (8.0f * tooltipScale);

    // The tip opens towards the middle of the parent: right of and below the pointer in the upper
    // left, flipped on each axis past the centre. With a centre of 150, a width of 80 and an
    // offset of 8, a pointer at 100 puts the left edge at 108, one at 200 puts it at 112.
    return juce::Rectangle<int> (
               screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + offset) : screenPos.x + offset,
               screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + offset) : screenPos.y + offset, w,
               h)
        .constrainedWithin (parentArea);
}

void VorloButtonLAF::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (VorloColour::dark);
    const auto f = tooltipFont();
    const auto padding = f.getHeight() * 0.6f;
    // These insets mirror the 2.0 and 1.2 paddings added in getTooltipBounds. The extra unit of
    // width below keeps a rounding difference from pushing a word onto a new line.
    const auto area = juce::Rectangle<float> ((float)width, (float)height).reduced (padding, 0.6f * padding);
    // Laid out as getTooltipBounds measured it, so the lines break alike.
    const auto layout = tooltipLayout (text, f, juce::jmax (f.getHeight(), area.getWidth() + 1.0f));
    layout.draw (g, area.withSizeKeepingCentre (area.getWidth(), layout.getHeight()));
}
