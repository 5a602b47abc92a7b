#include "StateDocument.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace StateDocument
{
namespace
{
// The framework's own base-64 alphabet and bit order: each character carries the
// next six bits of the block, least significant bit first.
constexpr char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
constexpr juce::uint32 magic = 0x21324356;
constexpr int headerBytes = 8;
const juce::String binaryPrefix{"base64:"};

std::array<int, 256> makeDecodingTable()
{
    std::array<int, 256> table{};
    table.fill (-1);
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char> (alphabet[i])] = i;
    return table;
}

size_t encodedLength (size_t bytes)
{
    return (bytes * 8 + 5) / 6;
}

// Encodes bytes that arrive in several parts as one block.
class Encoder
{
public:
    explicit Encoder (char* destination) : out (destination) {}

    void add (const Bytes& part)
    {
        const auto* in = static_cast<const unsigned char*> (part.data);
        auto size = part.size;
        while (pendingBytes > 0 && pendingBytes < 3 && size > 0)
        {
            pending |= static_cast<juce::uint32> (*in++) << (8 * pendingBytes++);
            --size;
        }
        if (pendingBytes == 3)
            flushGroup (4);

        for (; size >= 3; size -= 3, in += 3)
        {
            pending = static_cast<juce::uint32> (in[0]) | static_cast<juce::uint32> (in[1]) << 8 |
                      static_cast<juce::uint32> (in[2]) << 16;
            flushGroup (4);
        }
        for (; size > 0; --size)
            pending |= static_cast<juce::uint32> (*in++) << (8 * pendingBytes++);
    }

    // The last characters carry the bits of the last bytes, padded with zeros.
    char* finish()
    {
        if (pendingBytes > 0)
            flushGroup (static_cast<int> (encodedLength (static_cast<size_t> (pendingBytes))));
        return out;
    }

private:
    void flushGroup (int characters)
    {
        for (int c = 0; c < characters; ++c)
            *out++ = alphabet[(pending >> (6 * c)) & 63];
        pending = 0;
        pendingBytes = 0;
    }

    char* out;
    juce::uint32 pending = 0;
    int pendingBytes = 0;
};

const std::array<int, 256>& decodingTable()
{
    static const auto table = makeDecodingTable();
    return table;
}

struct PlainValue
{
    size_t size;                 // the bytes it announces
    std::string_view characters; // exactly as many as they need
};

// Only text exactly as the framework writes it: "<bytes>.<characters>" with as
// many characters as the bytes need. Anything else is left to the framework's
// own (more forgiving) decoder.
std::optional<PlainValue> plainValue (std::string_view text)
{
    const auto dot = text.find ('.');
    if (dot == std::string_view::npos || dot == 0 || dot > 10)
        return std::nullopt;

    juce::int64 size = 0;
    for (size_t i = 0; i < dot; ++i)
    {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        size = size * 10 + (text[i] - '0');
    }
    const auto characters = text.substr (dot + 1);
    if (size > std::numeric_limits<int>::max() ||
        characters.size() != encodedLength (static_cast<size_t> (size)))
        return std::nullopt;
    return PlainValue{static_cast<size_t> (size), characters};
}

// Bytes [first, first + count) of the block whose characters these are; false
// when a character the range needs is not of the alphabet.
bool decodeRange (const char* characters, size_t numCharacters, size_t first, size_t count,
                  unsigned char* out)
{
    const auto& table = decodingTable();
    const auto group = [&] (size_t index, juce::uint32& bits)
    {
        bits = 0;
        const auto begin = index * 4;
        const auto end = std::min (begin + 4, numCharacters);
        for (auto c = begin; c < end; ++c)
        {
            const auto value = table[static_cast<unsigned char> (characters[c])];
            if (value < 0)
                return false;
            bits |= static_cast<juce::uint32> (value) << (6 * (c - begin));
        }
        return true;
    };

    auto byte = first;
    const auto end = first + count;
    juce::uint32 bits = 0;
    const auto single = [&]
    {
        if (!group (byte / 3, bits))
            return false;
        *out++ = static_cast<unsigned char> (bits >> (8 * (byte++ % 3)));
        return true;
    };
    // A range may start and end inside a group: those bytes go one by one.
    while (byte < end && byte % 3 != 0)
        if (!single())
            return false;
    for (; end - byte >= 3; byte += 3, out += 3)
    {
        if (!group (byte / 3, bits))
            return false;
        out[0] = static_cast<unsigned char> (bits);
        out[1] = static_cast<unsigned char> (bits >> 8);
        out[2] = static_cast<unsigned char> (bits >> 16);
    }
    while (byte < end)
        if (!single())
            return false;
    return true;
}

std::optional<juce::MemoryBlock> decode (std::string_view text)
{
    const auto value = plainValue (text);
    if (!value.has_value())
        return std::nullopt;
    juce::MemoryBlock block (value->size);
    if (!decodeRange (value->characters.data(), value->characters.size(), 0, value->size,
                      static_cast<unsigned char*> (block.getData())))
        return std::nullopt;
    return block;
}

bool inAlphabet (unsigned char c)
{
    return decodingTable()[c] >= 0;
}

// A restore of a long IR spends most of its time here, on the host's
// thread, so the check runs sixteen characters at a time where it can.
bool copyChecked (const char* from, size_t count, char* to)
{
    size_t i = 0;
#if defined(__SSE2__)
    const auto within = [] (__m128i v, char first, char span)
    {
        const auto offset = _mm_sub_epi8 (v, _mm_set1_epi8 (first));
        return _mm_cmpeq_epi8 (_mm_min_epu8 (offset, _mm_set1_epi8 (static_cast<char> (span - 1))), offset);
    };
    auto allIn = _mm_set1_epi8 (-1);
    for (; i + 16 <= count; i += 16)
    {
        const auto v = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (from + i));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (to + i), v);
        const auto letters = _mm_or_si128 (within (v, 'A', 26), within (v, 'a', 26));
        const auto others =
            _mm_or_si128 (_mm_cmpeq_epi8 (v, _mm_set1_epi8 ('.')), _mm_cmpeq_epi8 (v, _mm_set1_epi8 ('+')));
        allIn = _mm_and_si128 (allIn, _mm_or_si128 (letters, _mm_or_si128 (within (v, '0', 10), others)));
    }
    if (_mm_movemask_epi8 (allIn) != 0xffff)
        return false;
#endif
    for (; i < count; ++i)
    {
        if (!inAlphabet (static_cast<unsigned char> (from[i])))
            return false;
        to[i] = from[i];
    }
    return true;
}

// The characters of a plain value, kept; the last one with its unused bits
// cleared, as the encoder writes it, so writing them back gives the same
// document as encoding the decoded bytes would.
std::shared_ptr<EncodedBlock> keepEncoded (std::string_view text)
{
    const auto value = plainValue (text);
    if (!value.has_value())
        return nullptr;

    auto kept = std::make_shared<EncodedBlock> (value->size);
    const auto count = value->characters.size();
    if (!copyChecked (value->characters.data(), count, kept->characters.get()))
        return nullptr;

    if (const auto usedBits = (value->size * 8) % 6; usedBits != 0)
    {
        auto& last = kept->characters[count - 1];
        last = alphabet[decodingTable()[static_cast<unsigned char> (last)] & ((1 << usedBits) - 1)];
    }
    return kept;
}

bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

struct BinaryAttribute
{
    juce::String name; // without the prefix
    size_t begin, end; // the value's span in the text
    juce::MemoryBlock block;
    std::shared_ptr<const EncodedBlock> kept; // instead of `block`, for the kept property
};

// The root element's "base64:" attributes whose values can be decoded here. The
// scan only follows the plain shape the framework writes (declaration, then the
// root's start tag); on anything else it finds nothing and the framework's parser
// reads the whole text.
std::vector<BinaryAttribute> findBinaryAttributes (std::string_view text, const juce::Identifier* keep)
{
    size_t p = 0;
    const auto skipSpace = [&]
    {
        while (p < text.size() && isSpace (text[p]))
            ++p;
    };

    skipSpace();
    if (text.compare (p, 5, "<?xml") == 0)
    {
        const auto end = text.find ("?>", p);
        if (end == std::string_view::npos)
            return {};
        p = end + 2;
        skipSpace();
    }
    if (p >= text.size() || text[p] != '<')
        return {};
    ++p;
    while (p < text.size() && !isSpace (text[p]) && text[p] != '>' && text[p] != '/')
        ++p;

    std::vector<BinaryAttribute> found;
    for (;;)
    {
        skipSpace();
        if (p >= text.size() || text[p] == '>' || text[p] == '/')
            return found;

        const auto nameBegin = p;
        while (p < text.size() && text[p] != '=' && !isSpace (text[p]) && text[p] != '>')
            ++p;
        const auto name = text.substr (nameBegin, p - nameBegin);
        skipSpace();
        if (p >= text.size() || text[p] != '=')
            return {};
        ++p;
        skipSpace();
        if (p >= text.size() || (text[p] != '"' && text[p] != '\''))
            return {};
        const auto quote = text[p++];
        const auto valueEnd = text.find (quote, p);
        if (valueEnd == std::string_view::npos)
            return {};

        if (name.substr (0, 7) == "base64:" && name.size() > 7)
        {
            const auto value = text.substr (p, valueEnd - p);
            auto property = juce::String::fromUTF8 (name.data() + 7, static_cast<int> (name.size() - 7));
            if (keep != nullptr && property == keep->toString())
            {
                if (auto kept = keepEncoded (value))
                    found.push_back ({std::move (property), p, valueEnd, {}, std::move (kept)});
            }
            else if (auto block = decode (value))
                found.push_back ({std::move (property), p, valueEnd, std::move (*block), nullptr});
        }
        p = valueEnd + 1;
    }
}
// The framework's decoder allocates the size a "base64:" value announces before
// it reads a character: a negative one (taken as huge) throws out of the
// restore, a large one costs gigabytes for a few bytes of document. A block
// announcing more than its characters carry is damaged; it is read as an empty
// one, which the restore treats as any other inconsistent block.
void emptyDamagedBlocks (juce::XmlElement& element)
{
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto name = element.getAttributeName (i);
        const auto value = element.getAttributeValue (i);
        const auto dot = value.indexOfChar ('.');
        if (!name.startsWith (binaryPrefix) || dot < 0)
            continue; // the framework keeps such a value as text

        const auto announced = value.substring (0, dot).getIntValue();
        const auto carried = static_cast<juce::int64> (value.length() - dot - 1) * 6 / 8;
        if (announced < 0 || announced > carried)
            element.setAttribute (name, "0.");
    }

    for (auto* child : element.getChildIterator())
        emptyDamagedBlocks (*child);
}
} // namespace

juce::MemoryBlock write (const juce::ValueTree& state, const std::vector<ExternalBlock>& external)
{
    // The same tree with every binary property of the root left empty: the
    // framework writes it (attribute order, escaping and all), and the empty
    // values are then filled in, in the order the attributes appear.
    struct Filling
    {
        juce::Identifier name;
        std::vector<Bytes> parts;
        size_t size = 0;
        std::shared_ptr<const EncodedBlock> encoded;
    };
    std::vector<Filling> fillings;

    juce::ValueTree shell (state.getType());
    for (int i = 0; i < state.getNumProperties(); ++i)
    {
        const auto name = state.getPropertyName (i);
        const auto& value = state.getProperty (name);
        const auto* block = value.getBinaryData();
        if (block == nullptr)
        {
            shell.setProperty (name, value, nullptr);
            continue;
        }

        shell.setProperty (name, juce::var (juce::MemoryBlock()), nullptr);
        Filling filling{name, {{block->getData(), block->getSize()}}, block->getSize(), nullptr};
        for (const auto& replacement : external)
            if (replacement.name == name)
            {
                filling.parts = replacement.parts;
                filling.encoded = replacement.encoded;
            }
        filling.size = 0;
        for (const auto& part : filling.parts)
            filling.size += part.size;
        if (filling.encoded != nullptr)
            filling.size = filling.encoded->size;
        fillings.push_back (std::move (filling));
    }
    for (const auto& child : state)
        shell.appendChild (child.createCopy(), nullptr);

    juce::MemoryOutputStream text;
    if (auto xml = shell.createXml())
        xml->writeTo (text, juce::XmlElement::TextFormat().singleLine());
    const std::string_view written (static_cast<const char*> (text.getData()), text.getDataSize());

    const auto sizePrefix = [] (size_t bytes)
    { return juce::String (static_cast<unsigned int> (bytes)) + "."; };
    auto total = headerBytes + written.size() + 1;
    for (const auto& filling : fillings)
        total += sizePrefix (filling.size).getNumBytesAsUTF8() + encodedLength (filling.size) - 2;

    juce::MemoryBlock out (total);
    auto* o = static_cast<char*> (out.getData());
    const auto magicBytes = juce::ByteOrder::swapIfBigEndian (magic);
    const auto length = juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint32> (total - 9));
    std::memcpy (o, &magicBytes, 4);
    std::memcpy (o + 4, &length, 4);
    o += headerBytes;

    const auto copy = [&o] (const char* source, size_t bytes)
    {
        std::memcpy (o, source, bytes);
        o += bytes;
    };

    size_t from = 0;
    for (const auto& filling : fillings)
    {
        // Attribute values escape their quotes, so this text can only be the
        // attribute itself, and the root's attributes come before any child.
        const auto marker = (" " + binaryPrefix + filling.name.toString() + "=\"0.\"").toStdString();
        const auto at = written.find (marker, from);
        jassert (at != std::string_view::npos);
        const auto valueBegin = at + marker.size() - 3;
        copy (written.data() + from, valueBegin - from);

        const auto prefix = sizePrefix (filling.size);
        copy (prefix.toRawUTF8(), prefix.getNumBytesAsUTF8());
        if (filling.encoded != nullptr)
            copy (filling.encoded->characters.get(), encodedLength (filling.size));
        else
        {
            Encoder encoder (o);
            for (const auto& part : filling.parts)
                encoder.add (part);
            o = encoder.finish();
        }
        from = valueBegin + 2;
    }
    copy (written.data() + from, written.size() - from);
    *o = 0;
    return out;
}

EncodedBlock::EncodedBlock (size_t bytes)
    : size (bytes), characters (std::max<size_t> (encodedLength (bytes), 1))
{
}

void EncodedBlock::decode (size_t first, size_t count, void* destination) const
{
    jassert (first + count <= size);
    // The characters were checked when they were kept.
    [[maybe_unused]] const auto decoded = decodeRange (characters.get(), encodedLength (size), first, count,
                                                       static_cast<unsigned char*> (destination));
    jassert (decoded);
}

namespace
{
std::optional<KeptRead> readDocument (const void* data, int sizeInBytes, const juce::Identifier* keep)
{
    if (data == nullptr || sizeInBytes <= headerBytes || juce::ByteOrder::littleEndianInt (data) != magic)
        return std::nullopt;

    const auto declared = static_cast<juce::int64> (
        static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4)));
    if (declared <= 0)
        return std::nullopt;
    std::string_view text (static_cast<const char*> (data) + headerBytes,
                           static_cast<size_t> (std::min<juce::int64> (declared, sizeInBytes - headerBytes)));

    // The framework's reader stops at a zero byte.
    if (const auto end = text.find ('\0'); end != std::string_view::npos)
        text = text.substr (0, end);

    // The decoded values leave the text; what remains goes to the framework.
    auto binaries = findBinaryAttributes (text, keep);
    std::string rest;
    auto restSize = text.size();
    for (const auto& attribute : binaries)
        restSize -= attribute.end - attribute.begin;
    rest.reserve (restSize + 2 * binaries.size());
    size_t from = 0;
    for (const auto& attribute : binaries)
    {
        rest.append (text.substr (from, attribute.begin - from));
        rest.append ("0.");
        from = attribute.end;
    }
    rest.append (text.substr (from));

    if (!juce::CharPointer_UTF8::isValidString (rest.data(), static_cast<int> (rest.size())))
        return std::nullopt;

    const auto xml = juce::parseXML (juce::String::fromUTF8 (rest.data(), static_cast<int> (rest.size())));
    if (xml == nullptr)
        return std::nullopt;
    emptyDamagedBlocks (*xml);
    auto state = juce::ValueTree::fromXml (*xml);
    if (!state.isValid())
        return std::nullopt;

    KeptRead result{state, nullptr};
    for (auto& attribute : binaries)
    {
        if (attribute.kept != nullptr)
            result.kept = std::move (attribute.kept);
        else
            state.setProperty (attribute.name, juce::var (std::move (attribute.block)), nullptr);
    }
    return result;
}
} // namespace

std::optional<juce::ValueTree> read (const void* data, int sizeInBytes)
{
    if (auto document = readDocument (data, sizeInBytes, nullptr))
        return document->state;
    return std::nullopt;
}

std::optional<KeptRead> read (const void* data, int sizeInBytes, const juce::Identifier& keep)
{
    return readDocument (data, sizeInBytes, &keep);
}
} // namespace StateDocument
