// Hostile saved states: whatever a damaged or foreign project hands to
// setStateInformation, the plug-in keeps working, and an input that holds no
// document changes nothing.
//
// The first byte picks how the rest is delivered: odd sends the bytes exactly as
// a host would, even wraps them as the document inside a well-formed envelope so
// the mutations reach the document itself rather than dying at the envelope.
//
// VORLO_WRITE_SEEDS=<folder> writes the seed corpus (one state per program and
// one with a custom IR, in both deliveries) and exits.

#include "FuzzSupport.h"
#include "state/StateDocument.h"

namespace
{
constexpr juce::uint32 envelopeMagic = 0x21324356;

juce::MemoryBlock wrapDocument (const void* text, size_t size)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (static_cast<int> (envelopeMagic));
    out.writeInt (static_cast<int> (size));
    out.write (text, size);
    out.writeByte (0);
    return block;
}

// Whether the bytes carry a document at all, read the way the plug-in reads them
// (whose reader is checked against the framework's in the unit tests).
bool holdsDocument (const juce::MemoryBlock& state)
{
    return StateDocument::read (state.getData(), static_cast<int> (state.getSize())).has_value();
}

void writeSeed (const juce::File& folder, const juce::String& name, juce::uint8 mode, const void* data,
                size_t size)
{
    juce::MemoryBlock seed (&mode, 1);
    seed.append (data, size);
    folder.getChildFile (name).replaceWithData (seed.getData(), seed.getSize());
}

void writeSeeds (const juce::File& folder)
{
    folder.createDirectory();
    auto& p = FuzzSupport::processor();

    auto save = [&] (const juce::String& name)
    {
        juce::MemoryBlock state;
        p.getStateInformation (state);
        writeSeed (folder, name + "-host", 1, state.getData(), state.getSize());
        const auto xml =
            juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
        const auto text = xml->toString (juce::XmlElement::TextFormat().singleLine());
        writeSeed (folder, name + "-document", 0, text.toRawUTF8(), text.getNumBytesAsUTF8());
    };

    for (int program = 0; program < p.getNumPrograms(); ++program)
    {
        p.setCurrentProgram (program);
        save ("program-" + juce::String (program));
    }

    juce::AudioBuffer<float> ir (2, 300);
    for (int i = 0; i < 300; ++i)
        for (int c = 0; c < 2; ++c)
            ir.setSample (c, i, std::exp (-0.02f * static_cast<float> (i)) * (i % 2 == c ? 0.5f : -0.5f));
    p.installCustomIR (std::move (ir), 44100.0, "HALLWAY");
    save ("custom");
}
} // namespace

// The entry points libFuzzer looks up by name.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    if (const auto* folder = std::getenv ("VORLO_WRITE_SEEDS"))
    {
        writeSeeds (juce::File (folder));
        std::exit (0);
    }
    FuzzSupport::processor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    const auto state =
        (data[0] & 1) != 0 ? juce::MemoryBlock (data + 1, size - 1) : wrapDocument (data + 1, size - 1);
    const auto bytes = static_cast<int> (state.getSize());

    auto& p = FuzzSupport::processor();
    const auto before = FuzzSupport::capture (p);

    p.setStateInformation (state.getData(), bytes);

    if (!holdsDocument (state))
        FuzzSupport::require (FuzzSupport::capture (p) == before, "an unusable state changes nothing");

    if (FuzzSupport::exceedsPlayedBound (p))
    {
        FuzzSupport::requireSettings (p);
        FuzzSupport::returnToShortIR (p);
        return -1; // keeps it out of the corpus, so mutations do not dwell on it
    }

    FuzzSupport::requireSound (p);
    return 0;
}
