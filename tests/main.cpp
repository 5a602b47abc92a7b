#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The processor and the editor rely on a running message manager (timers,
// asynchronous updates, components), so every test runs inside one.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
