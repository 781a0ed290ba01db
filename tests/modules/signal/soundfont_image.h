#pragma once
// Builds RIFF images and small "sfbk" banks in memory for the SoundFont tests and the fuzz
// corpus: chunks and lists by hand, and banks from plain record tables.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sf_image {

using bytes = std::vector<uint8_t>;

inline void Put16(bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(bytes& b, uint32_t v) {
    Put16(b, static_cast<uint16_t>(v));
    Put16(b, static_cast<uint16_t>(v >> 16));
}
inline void PutText(bytes& b, const std::string& text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) b.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

// A chunk: id, size, body and the pad byte of an odd size.
inline bytes Chunk(const char* id, const bytes& body) {
    bytes b(id, id + 4);
    Put32(b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) b.push_back(0);
    return b;
}
inline bytes List(const char* outer, const char* type, const std::vector<bytes>& chunks) {
    bytes body(type, type + 4);
    for (const bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    return Chunk(outer, body);
}
inline bytes List(const char* type, const std::vector<bytes>& chunks) { return List("LIST", type, chunks); }
inline bytes Riff(const char* form, const std::vector<bytes>& chunks) { return List("RIFF", form, chunks); }

struct preset { std::string name; uint16_t program, bank, first_bag; };
struct instrument { std::string name; uint16_t first_bag; };
struct gen { uint16_t number, amount; };
struct sample {
    std::string name;
    uint32_t start, end, loop_start, loop_end, rate;
    uint8_t key;
    int8_t correction;
    uint16_t link, type;
};

constexpr uint16_t Range(int lo, int hi) { return static_cast<uint16_t>(lo | hi << 8); }

// A bank from record tables. The tables include their terminal records where the test wants
// them (a well-formed bank ends each of phdr, pbag, inst, ibag and shdr with one).
struct bank {
    std::vector<preset> presets;
    std::vector<uint16_t> pbags;  // first generator of each preset bag
    std::vector<gen> pgens;
    std::vector<instrument> instruments;
    std::vector<uint16_t> ibags;
    std::vector<gen> igens;
    std::vector<sample> samples;
    std::vector<int16_t> data;
    uint16_t version_major = 2;

    bytes Build() const {
        bytes phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr, smpl, ifil;
        for (const preset& p : presets) {
            PutText(phdr, p.name, 20);
            Put16(phdr, p.program);
            Put16(phdr, p.bank);
            Put16(phdr, p.first_bag);
            for (int i = 0; i < 3; ++i) Put32(phdr, 0);
        }
        for (uint16_t b : pbags) { Put16(pbag, b); Put16(pbag, 0); }
        for (const gen& g : pgens) { Put16(pgen, g.number); Put16(pgen, g.amount); }
        for (const instrument& i : instruments) { PutText(inst, i.name, 20); Put16(inst, i.first_bag); }
        for (uint16_t b : ibags) { Put16(ibag, b); Put16(ibag, 0); }
        for (const gen& g : igens) { Put16(igen, g.number); Put16(igen, g.amount); }
        for (const sample& s : samples) {
            PutText(shdr, s.name, 20);
            for (uint32_t v : {s.start, s.end, s.loop_start, s.loop_end, s.rate}) Put32(shdr, v);
            shdr.push_back(s.key);
            shdr.push_back(static_cast<uint8_t>(s.correction));
            Put16(shdr, s.link);
            Put16(shdr, s.type);
        }
        for (int16_t v : data) Put16(smpl, static_cast<uint16_t>(v));
        pmod.assign(10, 0);
        imod.assign(10, 0);
        Put16(ifil, version_major);
        Put16(ifil, 1);
        return Riff("sfbk", {List("INFO", {Chunk("ifil", ifil), Chunk("INAM", bytes{'t', 0})}),
                             List("sdta", {Chunk("smpl", smpl)}),
                             List("pdta", {Chunk("phdr", phdr), Chunk("pbag", pbag), Chunk("pmod", pmod),
                                           Chunk("pgen", pgen), Chunk("inst", inst), Chunk("ibag", ibag),
                                           Chunk("imod", imod), Chunk("igen", igen), Chunk("shdr", shdr)})});
    }
};

// A small, well-formed bank: preset 0 of bank 0 ("Piano") plays instrument 0, whose first bag is
// a global zone (fine tune 7), then two sample zones: keys 48-64 on sample 0 and keys 60-127 on
// sample 1. Preset 1 of bank 0 narrows the same instrument to keys 60-72.
inline bank SmallBank() {
    bank b;
    b.presets = {{"Piano", 0, 0, 0}, {"Narrow", 1, 0, 1}, {"EOP", 0, 0, 2}};
    b.pbags = {0, 1, 3};
    b.pgens = {{41, 0}, {43, Range(60, 72)}, {41, 0}};
    b.instruments = {{"Inst", 0}, {"EOI", 3}};
    b.ibags = {0, 1, 3, 5};
    b.igens = {{52, 7}, {43, Range(48, 64)}, {53, 0}, {43, Range(60, 127)}, {53, 1}};
    b.data.resize(200);
    for (std::size_t i = 0; i < b.data.size(); ++i) b.data[i] = static_cast<int16_t>(i * 100);
    b.samples = {{"A", 10, 90, 20, 80, 44100, 60, 0, 0, 1},
                 {"B", 100, 190, 110, 180, 44100, 72, -3, 0, 1},
                 {"EOS", 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    return b;
}

// Instruments or presets whose record ranges overlap over and over make a small file name
// millions of records; an instrument named from thousands of preset bags does not.
inline bank OverlappingInstruments() {
    constexpr int kBags = 1200;
    bank b;
    b.presets = {{"P", 0, 0, 0}, {"EOP", 0, 0, 1}};
    b.pbags = {0, 1};
    b.pgens = {{41, 0}};
    // Instruments start alternately at bag 0 and at the last bag: every other one spans all.
    for (int i = 0; i < 1000; ++i) b.instruments.push_back({"I", static_cast<uint16_t>(i % 2 ? kBags : 0)});
    b.instruments.push_back({"EOI", kBags});
    for (int k = 0; k < kBags; ++k) {
        b.ibags.push_back(static_cast<uint16_t>(k));
        b.igens.push_back({52, 1});
    }
    b.ibags.push_back(kBags);
    b.igens.back() = {53, 0};
    b.samples = {{"S", 10, 90, 20, 80, 44100, 60, 0, 0, 1}, {"EOS", 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    b.data.assign(100, 1000);
    return b;
}

inline bank OverlappingPresets() {
    constexpr int kBags = 1200;
    bank b = SmallBank();
    b.presets.clear();
    for (int i = 0; i < 1000; ++i)
        b.presets.push_back({"P", static_cast<uint16_t>(i), 0, static_cast<uint16_t>(i % 2 ? kBags : 0)});
    b.presets.push_back({"EOP", 0, 0, kBags});
    b.pbags.clear();
    b.pgens.clear();
    for (int k = 0; k <= kBags; ++k) b.pbags.push_back(static_cast<uint16_t>(k));
    for (int k = 0; k < kBags; ++k) b.pgens.push_back({41, 0});
    return b;
}

// A bank cut inside the header of its preset list, shorter than its RIFF size says.
inline bytes CutInsideListHeader() {
    bytes b = SmallBank().Build();
    const std::string pdta = "pdta";
    const auto at = std::search(b.begin(), b.end(), pdta.begin(), pdta.end()) - b.begin();
    b.resize(static_cast<std::size_t>(at - 8 + 6));
    return b;
}

}  // namespace sf_image
