#include "platform/ObjectArena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "engine/BuildMasterScope.h"
#include "engine/UPlug.h"
#include "engine/USampBlock.h"
#include "engine/ug_base.h"
#include "platform/archive/CObject.h"

namespace {

uintptr_t Address(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

struct plain_module : ug_base {
    float state[20] = {};
};

// A module type that asks for more than the usual alignment (as modules with vector buffers do).
struct wide_module : ug_base {
    alignas(256) float lanes[64] = {};
};

TEST(ObjectArena, OutsideABuildObjectsComeFromTheHeap) {
    ASSERT_EQ(ObjectArena::Current(), nullptr);
    void* p = ObjectArena::Allocate(100, 16);
    EXPECT_FALSE(ObjectArena::FromArena(p));
    std::memset(p, 0xAB, 100);
    ObjectArena::Free(p);
    ObjectArena::Free(nullptr);

    std::unique_ptr<ug_base> m(new plain_module());
    EXPECT_FALSE(ObjectArena::FromArena(m.get()));
    EXPECT_EQ(Address(m.get()) % ug_base::kObjectAlignment, 0u);
}

TEST(ObjectArena, ObjectsOfABuildLieOneAfterAnotherInTheOrderMade) {
    const std::size_t chunks_before = ObjectArena::LiveChunks();
    std::vector<std::unique_ptr<ug_base>> modules;
    std::vector<std::unique_ptr<USampBlock>> blocks;
    {
        BuildMasterScope scope(nullptr);
        for (int i = 0; i < 50; ++i) {
            modules.emplace_back(new plain_module());
            blocks.push_back(std::make_unique<USampBlock>(64));
        }
        EXPECT_EQ(ObjectArena::Current()->ChunkCount(), 1u);
    }
    EXPECT_EQ(ObjectArena::Current(), nullptr);
    for (std::size_t i = 0; i < modules.size(); ++i) {
        SCOPED_TRACE(i);
        ug_base* m = modules[i].get();
        const float* b = blocks[i]->GetBlock();
        EXPECT_TRUE(ObjectArena::FromArena(m));
        EXPECT_TRUE(ObjectArena::FromArena(b));
        EXPECT_EQ(Address(m) % ug_base::kObjectAlignment, 0u);
        EXPECT_EQ(Address(b) % 64, 0u);
        // Each block right behind its module, the next module right behind the block.
        EXPECT_GT(Address(b), Address(m));
        EXPECT_LT(Address(b) - Address(m), sizeof(plain_module) + 128);
        if (i + 1 < modules.size()) {
            EXPECT_GT(Address(modules[i + 1].get()), Address(b));
            EXPECT_LT(Address(modules[i + 1].get()) - Address(b), (64 + 8) * sizeof(float) + 128);
        }
        // The block is zeroed and usable over its whole size.
        for (int k = 0; k < 64; ++k) EXPECT_EQ(b[k], 0.0f);
    }
    // The objects outlive the scope; the chunk goes with the last of them.
    EXPECT_EQ(ObjectArena::LiveChunks(), chunks_before + 1);
    modules.clear();
    EXPECT_EQ(ObjectArena::LiveChunks(), chunks_before + 1);
    blocks.clear();
    EXPECT_EQ(ObjectArena::LiveChunks(), chunks_before);
}

TEST(ObjectArena, ChunksGrowToHugePagesAndLargeObjectsGoToTheHeap) {
    const std::size_t chunks_before = ObjectArena::LiveChunks();
    std::vector<void*> objects;
    {
        ObjectArena arena;
        // Far more than the first chunk: later chunks double up to the largest size.
        for (int i = 0; i < 20000; ++i) objects.push_back(ObjectArena::Allocate(400, 64));
        EXPECT_GT(arena.ChunkCount(), 3u);
        EXPECT_LT(arena.ChunkCount(), 12u);
        void* big = ObjectArena::Allocate(ObjectArena::kLargestChunk, 64);
        EXPECT_FALSE(ObjectArena::FromArena(big));
        ObjectArena::Free(big);
        void* aligned = ObjectArena::Allocate(10, 4096);
        EXPECT_TRUE(ObjectArena::FromArena(aligned));
        EXPECT_EQ(Address(aligned) % 4096, 0u);
        objects.push_back(aligned);
        std::unique_ptr<wide_module> wide(new wide_module());
        EXPECT_EQ(Address(wide->lanes) % 256, 0u);
        EXPECT_TRUE(ObjectArena::FromArena(wide.get()));
    }
    for (void* p : objects) {
        ASSERT_TRUE(ObjectArena::FromArena(p));
        std::memset(p, 0x5A, 10);
    }
    EXPECT_GT(ObjectArena::LiveChunks(), chunks_before);
    // Given back on another thread, as a graph torn down away from the build's thread is.
    std::thread([&] {
        for (void* p : objects) ObjectArena::Free(p);
    }).join();
    EXPECT_EQ(ObjectArena::LiveChunks(), chunks_before);
}

// Plugs, their connections and their sample block records come from the build's arena like
// the modules, outlive it, and work the same when made outside a build (from the heap).
TEST(ObjectArena, PlugsConnectionsAndBlockRecordsOfABuildComeFromItsArena) {
    const std::size_t chunks_before = ObjectArena::LiveChunks();
    for (const bool in_build : {true, false}) {
        SCOPED_TRACE(in_build);
        std::unique_ptr<plain_module> source;
        std::unique_ptr<plain_module> sink;
        UConnection* line = nullptr;
        {
            std::unique_ptr<BuildMasterScope> scope(in_build ? new BuildMasterScope(nullptr) : nullptr);
            source.reset(new plain_module());
            sink.reset(new plain_module());
            source->AddPlug(UPlug::ConstructDynamic(source.get(), UPlug::DR_OUT, UPlug::DT_AUDIO));
            sink->AddPlug(UPlug::ConstructDynamic(sink.get(), UPlug::DR_IN, UPlug::DT_AUDIO));
            source->plugs[0]->AllocateStorage();
            sink->plugs[0]->AllocateStorage();
            line = UPlug::Connect(source->plugs[0], sink->plugs[0]);
        }
        USampBlock* block = source->plugs[0]->GetSampleBlock();
        ASSERT_NE(block, nullptr);
        for (const void* p : {static_cast<const void*>(source->plugs[0]), static_cast<const void*>(sink->plugs[0]),
                              static_cast<const void*>(line), static_cast<const void*>(block)})
            EXPECT_EQ(ObjectArena::FromArena(p), in_build);
        EXPECT_EQ(sink->plugs[0]->GetSampleBlock(), block);
        block->Fill(0.5f, block->GetSize());
        EXPECT_EQ(sink->plugs[0]->GetSamples()[0], 0.5f);
        // The sink goes first: its line goes with it, and the source keeps working.
        sink.reset();
        EXPECT_TRUE(source->plugs[0]->connections.empty());
        source.reset();
        EXPECT_EQ(ObjectArena::LiveChunks(), chunks_before);
    }
}

TEST(ObjectArena, AnObjectLargerThanTheNextChunkTakesNoChunk) {
    ObjectArena arena;
    void* big = ObjectArena::Allocate(ObjectArena::kFirstChunk + 1000, 64);
    EXPECT_FALSE(ObjectArena::FromArena(big));
    EXPECT_EQ(arena.ChunkCount(), 0u);
    // The small objects after it still share the first chunk.
    void* a = ObjectArena::Allocate(64, 64);
    void* b = ObjectArena::Allocate(64, 64);
    EXPECT_TRUE(ObjectArena::FromArena(a));
    EXPECT_EQ(arena.ChunkCount(), 1u);
    EXPECT_EQ(Address(b) - Address(a), 128u);
    for (void* p : {big, a, b}) ObjectArena::Free(p);
}

TEST(ObjectArena, NestedArenasGiveBackTheOuterOne) {
    ObjectArena outer;
    void* a = ObjectArena::Allocate(32, 16);
    {
        ObjectArena inner;
        EXPECT_EQ(ObjectArena::Current(), &inner);
        void* b = ObjectArena::Allocate(32, 16);
        EXPECT_EQ(inner.ChunkCount(), 1u);
        ObjectArena::Free(b);
    }
    EXPECT_EQ(ObjectArena::Current(), &outer);
    void* c = ObjectArena::Allocate(32, 16);
    EXPECT_EQ(outer.ChunkCount(), 1u);
    EXPECT_GT(Address(c), Address(a));
    ObjectArena::Free(a);
    ObjectArena::Free(c);
}

// A document loaded during a build (or a build during a load) keeps its objects apart: each
// use has its own current arena, and document objects go to the document one.
TEST(ObjectArena, GraphAndDocumentArenasAreSeparate) {
    struct document_object : CObject {
        int value = 0;
    };
    ObjectArena graph;
    EXPECT_EQ(ObjectArena::Current(ObjectArena::Use::document), nullptr);
    auto outside = std::make_unique<document_object>();
    EXPECT_FALSE(ObjectArena::FromArena(outside.get()));
    {
        ObjectArena document(ObjectArena::Use::document);
        EXPECT_EQ(ObjectArena::Current(), &graph);
        EXPECT_EQ(ObjectArena::Current(ObjectArena::Use::document), &document);
        auto module = std::make_unique<plain_module>();
        auto object = std::make_unique<document_object>();
        EXPECT_TRUE(ObjectArena::FromArena(module.get()));
        EXPECT_TRUE(ObjectArena::FromArena(object.get()));
        EXPECT_EQ(graph.ChunkCount(), 1u);
        EXPECT_EQ(document.ChunkCount(), 1u);
    }
    EXPECT_EQ(ObjectArena::Current(ObjectArena::Use::document), nullptr);
    EXPECT_EQ(ObjectArena::Current(), &graph);
}

TEST(ObjectArena, AFailedNoThrowAllocationOfAHugeSizeReturnsNull) {
    ObjectArena arena;
    EXPECT_EQ(ObjectArena::TryAllocate(SIZE_MAX - 8, 64), nullptr);
    EXPECT_THROW(ObjectArena::Allocate(SIZE_MAX - 8, 64), std::bad_alloc);
}

}  // namespace
