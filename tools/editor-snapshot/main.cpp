// Renders the plug-in's editor, as a host would open it, to a PNG file.
//
//   vorlo-editor-snapshot <output.png> [program] [zoom %]
//
// The processor is prepared and fed a few blocks of a drum-like burst first, so
// the picture shows a loaded IR and a live level meter.

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <iostream>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
void playBurst (VorloProcessor& processor, double sampleRate, int blockSize)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (1);

    // Enough blocks for the convolution engine to pick up its IR and the
    // meter to settle on the burst's level.
    constexpr int blocks = 60;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto t = (double)(b * blockSize + i) / sampleRate;
            const auto envelope = (float)std::exp (-6.0 * std::fmod (t, 0.25));
            const auto sample = 0.5f * envelope * (random.nextFloat() * 2.0f - 1.0f);
            block.setSample (0, i, sample);
            block.setSample (1, i, sample * 0.8f);
        }
        processor.processBlock (block, midi);
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: vorlo-editor-snapshot <output.png> [program 0-10] [zoom 75|100|125|150|200]\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI gui;

    const juce::File output = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto program = argc > 2 ? juce::String (argv[2]).getIntValue() : 0;
    // The user's own zoom is not the picture's: without one, 100 %.
    const auto zoom = argc > 3 ? juce::String (argv[3]).getFloatValue() / 100.0f : 1.0f;

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    VorloProcessor processor;
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    processor.setCurrentProgram (program);
    processor.flushPendingIRRebuild();
    playBurst (processor, sampleRate, blockSize);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    if (editor == nullptr)
    {
        std::cerr << "the processor made no editor\n";
        return 1;
    }

    if (auto* vorloEditor = dynamic_cast<VorloEditor*> (editor.get()))
        vorloEditor->setZoom (zoom);
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    processor.editorBeingDeleted (editor.get());
    editor.reset();

    output.getParentDirectory().createDirectory();
    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;
    if (!stream.openedOk() || !png.writeImageToStream (image, stream))
    {
        std::cerr << "could not write " << output.getFullPathName() << "\n";
        return 1;
    }

    std::cout << output.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
    return 0;
}
