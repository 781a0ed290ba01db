// The seed corpus of the archive fuzz target is made by the writer: this test rebuilds the
// seeds, checks that each one reads back, and that the files in fuzz/corpus/archive match.
// Run with TL_UPDATE_FUZZ_CORPUS=1 to rewrite the files after a format change.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/archive/CArchive.h"
#include "support/ArchiveTestObjects.h"

namespace {

struct Seed {
    const char* file;
    std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> Store(std::initializer_list<const CObject*> objects) {
    CArchive ar;
    for (const CObject* object : objects) ar.WriteObject(object);
    return ar.TakeStoredBytes();
}

std::vector<Seed> MakeSeeds() {
    std::vector<Seed> seeds;

    // A tree with back-references, a null, a derived class and non-owning links.
    {
        ArchiveTestNode root;
        root.value = 7;
        root.name = u"root";
        root.rect = {1, 2, 30, 40};
        root.tags = {u"x", u"", u"long tag \u00e9\u20ac"};
        auto* child = new ArchiveTestNode;
        auto* leaf = new ArchiveTestLeaf;
        leaf->weight = 2.5;
        leaf->link = child;
        child->link = &root;
        leaf->children = {new ArchiveTestLeaf};
        root.children = {child, leaf, nullptr};
        ArchiveTestVersioned versioned;
        versioned.text = u"ver";
        versioned.extra = 3;
        root.link = &versioned;
        seeds.push_back({"graph.bin", Store({&root})});
    }
    // Two roots, the second an object that owns a node, sharing a link to the first.
    {
        ArchiveTestNode first;
        first.name = u"first";
        ArchiveTestOther other;
        other.node = new ArchiveTestNode;
        other.node->link = &first;
        seeds.push_back({"two_roots.bin", Store({&first, &other})});
    }
    // Texts whose lengths take the 16-bit prefix, and a string array.
    {
        ArchiveTestNode node;
        node.name = std::u16string(300, u'n');
        node.tags = std::vector<std::u16string>(40, std::u16string(260, u't'));
        seeds.push_back({"long_texts.bin", Store({&node})});
    }
    return seeds;
}

TEST(ArchiveCorpus, SeedsReadBackAndMatchTheCommittedFiles) {
    CClassRegistry registry;
    RegisterArchiveTestClasses(registry);
    const char* source_dir = std::getenv("TL_SOURCE_DIR");
    const bool update = std::getenv("TL_UPDATE_FUZZ_CORPUS") != nullptr;
    for (const Seed& seed : MakeSeeds()) {
        CArchive ar(seed.bytes.data(), seed.bytes.size(), registry);
        std::vector<CObject*> roots;
        while (!ar.IsAtEnd()) roots.push_back(ar.ReadOwnedObject(nullptr));
        EXPECT_FALSE(roots.empty()) << seed.file;
        for (CObject* root : roots) delete root;
        ar.ReleaseUnclaimedObjects();

        if (!source_dir) continue;
        const std::string path = std::string(source_dir) + "/fuzz/corpus/archive/" + seed.file;
        if (update) {
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(seed.bytes.data()),
                       static_cast<std::streamsize>(seed.bytes.size()));
        }
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> committed{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(committed, seed.bytes) << path << " is out of date";
    }
}

}  // namespace
