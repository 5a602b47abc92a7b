#include "VorloTabPage.h"

#include <iterator>

namespace
{
// Design-space y positions of the rows; the pages' viewports stand at design y 95.
constexpr int absY[] = {127, 154, 180, 206, 231, 258, 284};
constexpr int maxRows = (int)std::size (absY);
constexpr int viewportY = 95;
constexpr int rowHeight = 20;
} // namespace

void VorloTabPage::addRow (std::unique_ptr<juce::Component> row)
{
    addAndMakeVisible (*row);
    rows.add (row.release());
}

void VorloTabPage::resized()
{
    const auto placed = juce::jmin (rows.size(), maxRows);

    for (int i = 0; i < placed; ++i)
        rows[i]->setBounds (0, absY[i] - viewportY, getWidth(), rowHeight);

    setSize (getWidth(), placed == 0 ? 100 : absY[placed - 1] - 71);
}
