#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <optional>
#include <vector>

// The saved state travels as the framework's envelope for XML state. A custom
// IR makes the document about 30 MB (a minute of stereo), which the
// framework's general XML path takes most of a second to write and as long to
// read, while hosts save on every undo point and wait for the answer. These
// functions give exactly the bytes and the tree of the framework's path
// (`copyXmlToBinary` of `createXml`, and `fromXml` of `getXmlFromBinary`), but
// move the binary properties of the document's root straight between the tree
// and the text instead of through strings, the XML writer's escaping and the
// parser.
namespace StateDocument
{
struct Bytes
{
    const void* data;
    size_t size;
};

// A binary property of the root still in the characters a document carried it
// in, checked to be exactly what the encoding writes for `size` bytes but not yet
// decoded. A restore keeps an IR's samples this way so that decoding a
// minute of stereo (tens of milliseconds) happens away from the host's thread,
// and a save in the meantime copies the characters back instead of encoding.
struct EncodedBlock
{
    explicit EncodedBlock (size_t bytes);

    const size_t size;
    juce::HeapBlock<char> characters; // as many as `size` bytes need

    // Bytes [first, first + count) of the block.
    void decode (size_t first, size_t count, void* destination) const;
};

// A binary property of the root whose bytes live elsewhere, in parts written one
// after the other (an IR's channels): the tree holds an empty block under
// its name, and the bytes need not be copied into one first.
struct ExternalBlock
{
    juce::Identifier name;
    std::vector<Bytes> parts;
    // When set, the property's characters, written as they are instead of `parts`.
    std::shared_ptr<const EncodedBlock> encoded = {};
};

juce::MemoryBlock write (const juce::ValueTree& state, const std::vector<ExternalBlock>& external = {});

// Empty when the data is no envelope, its declared text is not UTF-8 (on which
// the framework's parser can loop for ever) or holds no document.
std::optional<juce::ValueTree> read (const void* data, int sizeInBytes);

struct KeptRead
{
    juce::ValueTree state;
    // Null when the property was absent or not in the plain form the framework
    // writes; it was then decoded into the tree as usual.
    std::shared_ptr<const EncodedBlock> kept;
};
// The same, leaving the root's binary property `keep` undecoded: the tree holds
// an empty block under its name and `kept` the characters.
std::optional<KeptRead> read (const void* data, int sizeInBytes, const juce::Identifier& keep);
} // namespace StateDocument
