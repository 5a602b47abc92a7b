#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>
#include <vector>

// The saved state travels as the framework's envelope for XML state. A custom
// response makes the document about 30 MB (a minute of stereo), which the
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

// A binary property of the root whose bytes live elsewhere, in parts written one
// after the other (a response's channels): the tree holds an empty block under
// its name, and the bytes need not be copied into one first.
struct ExternalBlock
{
    juce::Identifier name;
    std::vector<Bytes> parts;
};

juce::MemoryBlock write (const juce::ValueTree& state, const std::vector<ExternalBlock>& external = {});

// Empty when the data is no envelope, its declared text is not UTF-8 (on which
// the framework's parser can loop for ever) or holds no document.
std::optional<juce::ValueTree> read (const void* data, int sizeInBytes);
} // namespace StateDocument
