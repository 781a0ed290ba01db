#include "engine/ModuleArena.h"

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

TEST(ModuleArena, OutsideABuildObjectsComeFromTheHeap) {
    ASSERT_EQ(ModuleArena::Current(), nullptr);
    void* p = ModuleArena::Allocate(100, 16);
    EXPECT_FALSE(ModuleArena::FromArena(p));
    std::memset(p, 0xAB, 100);
    ModuleArena::Free(p);
    ModuleArena::Free(nullptr);

    std::unique_ptr<ug_base> m(new plain_module());
    EXPECT_FALSE(ModuleArena::FromArena(m.get()));
    EXPECT_EQ(Address(m.get()) % ug_base::kObjectAlignment, 0u);
}

TEST(ModuleArena, ObjectsOfABuildLieOneAfterAnotherInTheOrderMade) {
    const std::size_t chunks_before = ModuleArena::LiveChunks();
    std::vector<std::unique_ptr<ug_base>> modules;
    std::vector<std::unique_ptr<USampBlock>> blocks;
    {
        BuildMasterScope scope(nullptr);
        for (int i = 0; i < 50; ++i) {
            modules.emplace_back(new plain_module());
            blocks.push_back(std::make_unique<USampBlock>(64));
        }
        EXPECT_EQ(ModuleArena::Current()->ChunkCount(), 1u);
    }
    EXPECT_EQ(ModuleArena::Current(), nullptr);
    for (std::size_t i = 0; i < modules.size(); ++i) {
        SCOPED_TRACE(i);
        ug_base* m = modules[i].get();
        const float* b = blocks[i]->GetBlock();
        EXPECT_TRUE(ModuleArena::FromArena(m));
        EXPECT_TRUE(ModuleArena::FromArena(b));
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
    EXPECT_EQ(ModuleArena::LiveChunks(), chunks_before + 1);
    modules.clear();
    EXPECT_EQ(ModuleArena::LiveChunks(), chunks_before + 1);
    blocks.clear();
    EXPECT_EQ(ModuleArena::LiveChunks(), chunks_before);
}

TEST(ModuleArena, ChunksGrowToHugePagesAndLargeObjectsGoToTheHeap) {
    const std::size_t chunks_before = ModuleArena::LiveChunks();
    std::vector<void*> objects;
    {
        ModuleArena arena;
        // Far more than the first chunk: later chunks double up to the largest size.
        for (int i = 0; i < 20000; ++i) objects.push_back(ModuleArena::Allocate(400, 64));
        EXPECT_GT(arena.ChunkCount(), 3u);
        EXPECT_LT(arena.ChunkCount(), 12u);
        void* big = ModuleArena::Allocate(ModuleArena::kLargestChunk, 64);
        EXPECT_FALSE(ModuleArena::FromArena(big));
        ModuleArena::Free(big);
        void* aligned = ModuleArena::Allocate(10, 4096);
        EXPECT_TRUE(ModuleArena::FromArena(aligned));
        EXPECT_EQ(Address(aligned) % 4096, 0u);
        objects.push_back(aligned);
        std::unique_ptr<wide_module> wide(new wide_module());
        EXPECT_EQ(Address(wide->lanes) % 256, 0u);
        EXPECT_TRUE(ModuleArena::FromArena(wide.get()));
    }
    for (void* p : objects) {
        ASSERT_TRUE(ModuleArena::FromArena(p));
        std::memset(p, 0x5A, 10);
    }
    EXPECT_GT(ModuleArena::LiveChunks(), chunks_before);
    // Given back on another thread, as a graph torn down away from the build's thread is.
    std::thread([&] {
        for (void* p : objects) ModuleArena::Free(p);
    }).join();
    EXPECT_EQ(ModuleArena::LiveChunks(), chunks_before);
}

// Plugs, their connections and their sample block records come from the build's arena like
// the modules, outlive it, and work the same when made outside a build (from the heap).
TEST(ModuleArena, PlugsConnectionsAndBlockRecordsOfABuildComeFromItsArena) {
    const std::size_t chunks_before = ModuleArena::LiveChunks();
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
            EXPECT_EQ(ModuleArena::FromArena(p), in_build);
        EXPECT_EQ(sink->plugs[0]->GetSampleBlock(), block);
        block->Fill(0.5f, block->GetSize());
        EXPECT_EQ(sink->plugs[0]->GetSamples()[0], 0.5f);
        // The sink goes first: its line goes with it, and the source keeps working.
        sink.reset();
        EXPECT_TRUE(source->plugs[0]->connections.empty());
        source.reset();
        EXPECT_EQ(ModuleArena::LiveChunks(), chunks_before);
    }
}

TEST(ModuleArena, AnObjectLargerThanTheNextChunkTakesNoChunk) {
    ModuleArena arena;
    void* big = ModuleArena::Allocate(ModuleArena::kFirstChunk + 1000, 64);
    EXPECT_FALSE(ModuleArena::FromArena(big));
    EXPECT_EQ(arena.ChunkCount(), 0u);
    // The small objects after it still share the first chunk.
    void* a = ModuleArena::Allocate(64, 64);
    void* b = ModuleArena::Allocate(64, 64);
    EXPECT_TRUE(ModuleArena::FromArena(a));
    EXPECT_EQ(arena.ChunkCount(), 1u);
    EXPECT_EQ(Address(b) - Address(a), 128u);
    for (void* p : {big, a, b}) ModuleArena::Free(p);
}

TEST(ModuleArena, NestedArenasGiveBackTheOuterOne) {
    ModuleArena outer;
    void* a = ModuleArena::Allocate(32, 16);
    {
        ModuleArena inner;
        EXPECT_EQ(ModuleArena::Current(), &inner);
        void* b = ModuleArena::Allocate(32, 16);
        EXPECT_EQ(inner.ChunkCount(), 1u);
        ModuleArena::Free(b);
    }
    EXPECT_EQ(ModuleArena::Current(), &outer);
    void* c = ModuleArena::Allocate(32, 16);
    EXPECT_EQ(outer.ChunkCount(), 1u);
    EXPECT_GT(Address(c), Address(a));
    ModuleArena::Free(a);
    ModuleArena::Free(c);
}

TEST(ModuleArena, AFailedNoThrowAllocationOfAHugeSizeReturnsNull) {
    ModuleArena arena;
    EXPECT_EQ(ModuleArena::TryAllocate(SIZE_MAX - 8, 64), nullptr);
    EXPECT_THROW(ModuleArena::Allocate(SIZE_MAX - 8, 64), std::bad_alloc);
}

}  // namespace
