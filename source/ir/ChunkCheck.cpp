#include "ChunkCheck.h"

namespace ChunkCheck
{
Layout inspect (const juce::File& file)
{
    constexpr Layout refused{false, -1};

    juce::FileInputStream in (file);
    if (!in.openedOk())
        return refused;

    char magic[4] = {};
    if (in.read (magic, 4) != 4)
        return {};

    const auto is = [] (const char* a, const char* b) { return std::memcmp (a, b, 4) == 0; };
    const auto rf64 = is (magic, "RF64");
    const auto littleEndian = is (magic, "RIFF") || rf64;
    if (!littleEndian && !is (magic, "FORM") && !is (magic, "RIFX"))
        return {};

    const auto total = in.getTotalLength();
    // Outer size and form type, then the chunks.
    if (!in.setPosition (12))
        return refused;

    Layout layout;
    layout.walked = true;
    while (total - in.getPosition() >= 8)
    {
        char id[4] = {};
        in.read (id, 4);
        const auto size = static_cast<juce::uint32> (littleEndian ? in.readInt() : in.readIntBigEndian());
        const auto remaining = total - in.getPosition();
        const auto isAudio = is (id, "data") || is (id, "SSND");

        if (isAudio)
            // An AIFF sound chunk starts with its offset and block size.
            layout.audioStart = std::min (total, in.getPosition() + (is (id, "SSND") ? 8 : 0));

        // RF64 keeps the real sizes of its big chunks in its ds64 chunk and
        // writes this placeholder instead; the sample data, cut short or not,
        // is what the readers stream rather than allocate.
        if ((rf64 && size == 0xFFFFFFFFu) || (isAudio && static_cast<juce::int64> (size) >= remaining))
            return layout;

        if (static_cast<juce::int64> (size) > remaining)
            return refused;

        // Chunks are padded to an even length.
        if (!in.setPosition (in.getPosition() + static_cast<juce::int64> (size) + (size & 1u)))
            return refused;
    }
    return layout;
}
} // namespace ChunkCheck
