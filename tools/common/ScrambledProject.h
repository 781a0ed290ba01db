#pragma once
// A project file stored scrambled, as a plug-in carries it ('tessaloom-project build
// --scrambled'), told from a plain one by its first word: a plain project starts with its file
// version; a scrambled one starts with bytes that are no version, and unscrambled they are one.
// The tools that read project files take either form.

#include <cstdint>
#include <cstring>
#include <vector>

#include "document/Scramble.h"
#include "shell/CTessaLoomDocBase.h"

// Unscrambles `bytes` in place when they are a scrambled project; true when they were. Plain
// projects, and files that are neither (too short, other kinds), are left as they are.
inline bool UnscrambleIfScrambledProject(std::vector<std::uint8_t>& bytes) {
    constexpr std::int32_t kNewest = CTessaLoomDocBase::kRuntimeFileVersion;
    if (bytes.size() < 8) return false;
    auto version_of = [](const std::uint8_t* data) {
        std::int32_t version = 0;
        std::memcpy(&version, data, sizeof version);
        return version;
    };
    // A first word that may be a version (a newer project's too) is taken as plain.
    const std::int32_t plain = version_of(bytes.data());
    if (plain > 0 && plain < 10 * kNewest) return false;
    // The walk turns the first four bytes into the version from those bytes alone.
    std::uint8_t head[4];
    std::memcpy(head, bytes.data(), sizeof head);
    UnscrambleProjectData(head, sizeof head);
    const std::int32_t unscrambled = version_of(head);
    if (unscrambled <= 0 || unscrambled > kNewest) return false;
    UnscrambleProjectData(bytes.data(), bytes.size());
    return true;
}
