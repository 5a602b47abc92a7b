#include "ChunkCheck.h"

namespace ChunkCheck
{
bool chunksFitFile (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (!in.openedOk())
        return false;

    char magic[4] = {};
    if (in.read (magic, 4) != 4)
        return true;

    const auto is = [&magic] (const char* id) { return std::memcmp (magic, id, 4) == 0; };
    const auto rf64 = is ("RF64");
    const auto littleEndian = is ("RIFF") || rf64;
    if (!littleEndian && !is ("FORM") && !is ("RIFX"))
        return true;

    const auto total = in.getTotalLength();
    // Outer size and form type, then the chunks.
    if (!in.setPosition (12))
        return false;

    while (total - in.getPosition() >= 8)
    {
        char id[4] = {};
        in.read (id, 4);
        const auto size = static_cast<juce::uint32> (littleEndian ? in.readInt() : in.readIntBigEndian());

        // RF64 keeps the real sizes of its big chunks in its ds64 chunk and
        // writes this placeholder instead; the reader checks the data against
        // the file once it knows the real size.
        if (rf64 && size == 0xFFFFFFFFu)
            return true;

        const auto remaining = total - in.getPosition();
        if (static_cast<juce::int64> (size) > remaining)
            return false;

        // Chunks are padded to an even length.
        if (!in.setPosition (in.getPosition() + static_cast<juce::int64> (size) + (size & 1u)))
            return false;
    }
    return true;
}
} // namespace ChunkCheck
