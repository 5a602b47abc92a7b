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

    const juce::Rectangle<float> r (0.5f, 0.5f, juce::jmax ((float)button.getWidth() - 1.0f, 0.0f),
                                    juce::jmax ((float)button.getHeight() - 1.0f, 0.0f));

    if (id == "sidebar-primary" || id == "sidebar-freeze")
    {
        auto base = VorloColour::dark;
        if (id == "sidebar-freeze" && !button.getToggleState())
            base = base.withAlpha ((juce::uint8)0x80);
        if (isHighlighted)
            base = base.brighter (0.08f);
        g.setColour (base);
        g.fillRoundedRectangle (r, 2.0f);
        return;
    }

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
    const auto ink = isHighlighted ? juce::Colours::black : VorloColour::dark;

    if (id == "ir-dropdown")
    {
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
