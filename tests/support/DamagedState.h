#pragma once

// Two damaged copies of a saved Vorlo state, each the length of the original,
// as a corrupted file or a careless hand edit leaves it: eight characters of
// the custom IR's samples changed, and the wet value replaced by "abc".

#include <string>
#include <utility>

struct DamagedStates
{
    std::string samples, notANumber;
    bool valid = false; // false when the document holds no custom IR or no wet value
};

inline DamagedStates damagedCopies (const std::string& document, size_t sampleOffset)
{
    static const std::string samplesKey = "base64:customIR=\"", wetKey = "id=\"wet\" value=\"";
    DamagedStates damaged;
    const auto samplesAt = document.find (samplesKey);
    const auto wetAt = document.find (wetKey);
    if (samplesAt == std::string::npos || wetAt == std::string::npos ||
        samplesAt + samplesKey.size() + sampleOffset + 8 > document.size())
        return damaged;

    damaged.samples = document;
    for (auto i = samplesAt + sampleOffset; i < samplesAt + sampleOffset + 8; ++i)
        damaged.samples[i] = damaged.samples[i] == 'A' ? 'B' : 'A';

    damaged.notANumber = document;
    const auto valueAt = wetAt + wetKey.size();
    const auto valueEnd = document.find ('"', valueAt);
    damaged.notANumber.replace (valueAt, valueEnd - valueAt,
                                "abc" + std::string (valueEnd - valueAt - 3, ' '));
    damaged.valid = true;
    return damaged;
}
