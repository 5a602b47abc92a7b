#include "PluginEditor.h"

#include "PluginProcessor.h"

VorloEditor::VorloEditor (VorloProcessor& p) : juce::GenericAudioProcessorEditor (p) {}
