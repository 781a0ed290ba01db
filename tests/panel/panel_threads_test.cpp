// The editors of two instances of one plug-in share its skins: the same background image is
// taken and let go, decoded on first use, turned into its platform bitmap and painted by
// panels whose GUI work runs on different threads. Run under the thread sanitizer, this is
// where races on the image's count, its decode and its bitmap show.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "panel/CAnimBitmap.h"
#include "panel/CMyView.h"
#include "panel/CTessaLoomViewBase.h"
#include "panel/SkinClasses.h"
#include "platform/archive/CArchive.h"
#include "platform/gfx/PngWriter.h"
#include "platform/window/HeadlessScreen.h"
#include "platform/window/WindowTypes.h"

namespace {

using platform::gfx::RECT;

// A background image as a project's skin record carries it (its PNG decoded when first used).
CAnimBitmap* read_background(CClassRegistry& registry) {
    constexpr int kSide = 64;
    std::vector<std::uint32_t> px(static_cast<std::size_t>(kSide) * kSide, 0x0000FF);
    px[0] = 0xFF0000;
    std::vector<std::uint8_t> png;
    if (!platform::gfx::EncodePng(px.data(), kSide, kSide, kSide, png)) return nullptr;
    CArchive out;
    out.WriteNewObjectHeader("CAnimBitmap", 1);
    out << std::int32_t(kSide) << std::int32_t(kSide);
    out.WriteString(u"background");
    out << std::int32_t(0) << std::int32_t(png.size());
    out.Write(png.data(), png.size());
    out << std::int32_t(5) << std::int32_t(0) << std::int32_t(50) << std::int32_t(0);  // tiled
    out.WriteRect(RECT{0, 0, 10, 10});
    out << std::int32_t(kSide) << std::int32_t(kSide) << std::int32_t(0) << std::int32_t(1);
    out << std::int32_t(0) << std::int32_t(0) << std::int32_t(0) << std::int32_t(0);
    const std::vector<std::uint8_t> bytes = out.TakeStoredBytes();
    CArchive in(bytes.data(), bytes.size(), registry);
    return in.ReadOwnedObject<CAnimBitmap>();
}

TEST(PanelThreads, EditorsOnTwoThreadsShareASkinBackground) {
    CClassRegistry registry;
    RegisterSkinClasses(registry);
    for (int trial = 0; trial < 10; ++trial) {
        CAnimBitmap* shared = read_background(registry);
        ASSERT_NE(shared, nullptr);
        shared->AddRef();  // the skin's own reference
        std::atomic<int> wrong{0};
        auto editor = [&] {
            platform::window::HeadlessScreen screen;
            platform::window::Window host;
            host.CreateTopLevel(screen, RECT{0, 0, 200, 150}, platform::window::WS_VISIBLE);
            CTessaLoomViewVST view;
            view.SetRect(RECT{0, 0, 200, 150});
            auto* panel = new CMyView(nullptr);
            view.AddOwnedChild(panel);
            view.SetParentWindow(&host);
            view.Attach();
            for (int i = 0; i < 5; ++i) {
                panel->SetBackground(shared);
                view.Invalidate(false);
                screen.Update();
                if (screen.Pixel(host, 64, 64) != 0xFF0000u || screen.Pixel(host, 65, 64) != 0x0000FFu) ++wrong;
                panel->SetBackground(nullptr);
            }
            view.Detach();
            view.DeleteOwnedChildren();
        };
        std::thread a(editor), b(editor);
        a.join();
        b.join();
        EXPECT_EQ(wrong.load(), 0);
        EXPECT_EQ(shared->ReferenceCount(), 1);
        shared->Release();
    }
}

}  // namespace
