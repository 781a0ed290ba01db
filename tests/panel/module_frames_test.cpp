// The bases shared by module panels: the self-drawing records and their drawing areas, the
// second base's panel rectangle notice, the module title's marks and icons, and the title
// group a module gets in its frame on the control panel.

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <vector>

#include "document/CControl.h"
#include "document/CPlug4.h"
#include "document/PinDescriptionEnd.h"
#include "document/ContainerRecordWriters.h"
#include "document/DocumentClasses.h"
#include "panel/Ctl_SelfDrawing.h"
#include "modulepanels/ModulePanelClasses.h"
#include "panel/CGroup.h"
#include "panel/CMyTextLabel.h"
#include "panel/CUGWndTitle.h"
#include "panel/PanelControlClasses.h"
#include "panel/control_frame_grab.h"
#include "platform/archive/CArchive.h"
#include "shell/ModulePanelVisuals.h"
#include "tests/document/container_test_support.h"

namespace {

// The list is public so that a test can count and inspect the widgets a module creates in it.
class Holder : public CPaintObject {
public:
    Holder() : CPaintObject(nullptr) {}
    ~Holder() override { DeleteOwnedChildren(); }
    it_visual_ob* NewChildIterator() override { return new it_visual_ob_list(children_); }
    std::list<CVisualOb*> children_;
};

// Built on the first call and never deleted, so it stays valid for every archive that refers to
// it, even while statics are being destroyed at exit.
const CClassRegistry& registry() {
    static CClassRegistry* r = [] {
        auto* reg = new CClassRegistry;
        RegisterDocumentClasses(*reg);
        RegisterModuleDocumentClasses(*reg);
        RegisterModulePanelClasses(*reg);
        RegisterPanelControlClasses(*reg);
        return reg;
    }();
    return *r;
}

// Reads one record back as a T, which the caller then owns. The version must be set before the
// read, because the record's layout depends on it. The end check catches a reader that takes fewer
// fields than were written; it is an EXPECT because ASSERT needs a function that returns void.
template <class T>
std::unique_ptr<T> load(const std::vector<uint8_t>& bytes, int32_t version) {
    CArchive ar(bytes.data(), bytes.size(), registry());
    ar.SetFileVersion(version);
    std::unique_ptr<T> object(ar.ReadOwnedObject<T>());
    EXPECT_TRUE(ar.IsAtEnd());
    ar.ReleaseUnclaimedObjects();
    return object;
}

// Keeps the code and data of each notice in order of arrival and ignores the sender. It must be
// removed from its notifier before it goes out of scope.
struct counter : Notifiable {
    void OnNotify(Notifier*, int32_t code, int32_t data) override { seen.push_back({code, data}); }
    std::vector<std::pair<int32_t, int32_t>> seen;
};

TEST(SelfDrawingRecords, ThePanelRectangleIsReadFromVersion111000AndTheAreaIsMadeEitherWay) {
    struct Case {
        int32_t version;
        bool with_rect;
        DocRect expected;
    } cases[] = {
        {110999, false, DocRect{}},
        {111000, true, DocRect{10, 20, 130, 90}},
    };
    // The two versions lie on either side of the limit: a 110999 record carries no rectangle and
    // must load with the default one, a 111000 record must give back the one written.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        CArchive ar;
        CUGRecordFields f;
        f.name = u"Scope";
        if (c.with_rect)
            WriteControlRecord(ar, c.version, f, c.expected, "Ctl_SelfDrawing");
        else
            WriteCUGRecord(ar, c.version, f, "Ctl_SelfDrawing");
        auto m = load<Ctl_SelfDrawing>(ar.TakeStoredBytes(), c.version);
        ASSERT_NE(m, nullptr);
        DocRect r;
        m->GetViewRect(r, view_kind::panel);
        EXPECT_EQ(r, c.expected);
        // Declared after the module, so it is destroyed first and its widgets go before the module
        // that made them.
        Holder parent;
        m->CreatePanelWidgets(&parent, 0);
        ASSERT_EQ(parent.children_.size(), 1u);
        CVisualOb* area = parent.children_.front();
        EXPECT_TRUE(area->TestFlag(VF_OWNED | VF_INVALIDATE_ON_MOVE));
        // The limits are far above 100, so the result is the area's own size and not a clamped
        // one.
        const SIZE s = area->CalcLayout(20000, 20000);
        EXPECT_EQ(s.cx, 100);  // the default size hook
        EXPECT_EQ(s.cy, 100);
    }
}

TEST(SelfDrawingRecords, TheSecondBaseAlwaysReadsItsRectangleAndTellsOnlyChanges) {
    CArchive ar;
    // Version 100000 is below the 111000 at which the other base starts to read a rectangle, yet
    // this record has one.
    WriteControlRecord(ar, 100000, CUGRecordFields{}, DocRect{1, 2, 3, 4}, "Ctl_SelfDrawing2");
    auto m = load<Ctl_SelfDrawing2>(ar.TakeStoredBytes(), 100000);
    ASSERT_NE(m, nullptr);
    counter c;
    // The cast goes by way of CDocOb to name the Notifier that belongs to that base; RemoveClient
    // below must use the same path.
    static_cast<Notifier&>(static_cast<CDocOb&>(*m)).AddClient(&c);
    // Equal to the rectangle just loaded, so no notice may follow; this also shows that loading
    // stored it.
    m->SetViewRect(view_kind::panel, DocRect{1, 2, 3, 4});
    EXPECT_TRUE(c.seen.empty());
    m->SetViewRect(view_kind::panel, DocRect{5, 6, 7, 8});
    ASSERT_EQ(c.seen.size(), 1u);
    EXPECT_EQ(c.seen[0], (std::pair<int32_t, int32_t>{35, 0x80}));
    // Refresh sends its own notice although nothing has changed since the last one.
    m->Refresh();
    ASSERT_EQ(c.seen.size(), 2u);
    EXPECT_EQ(c.seen[1].first, 28);
    // The counter is destroyed before the module, which would otherwise be left with a pointer to
    // a dead client.
    static_cast<Notifier&>(static_cast<CDocOb&>(*m)).RemoveClient(&c);
}

TEST(ModuleTitle, MarksChooseTheIconAndOnlyTheSkipMarkReservesRoom) {
    struct Case {
        bool skip;
        bool toggled;
        int32_t icon;
        int extra_width;
    } cases[] = {
        {false, false, 0, 0},
        {true, false, CUGWndTitle::kSkipDspIcon, CUGWndTitle::kSmallIconSize},
        {false, true, CUGWndTitle::kToggledIcon, 0},
        {true, true, CUGWndTitle::kSkipDspIcon, CUGWndTitle::kSmallIconSize},
    };
    CUG module;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.skip << c.toggled);
        CUGWndTitle plain(&module);
        plain.SetText(u"Filter");
        // The width without marks is measured with the same text, so the comparison doesn't depend
        // on the font's metrics.
        const int base = plain.CalcLayout(1000, 1000).cx;
        CUGWndTitle title(&module);
        title.SetText(u"Filter");
        title.SetSkipDspMark(c.skip);
        // Notice 44 carries the toggled state in its data, nonzero for on. When both marks are set
        // the skip icon wins, and the toggled mark alone changes the icon but not the width.
        title.OnNotify(&module, 44, c.toggled ? 1 : 0);
        EXPECT_EQ(title.ChosenIcon(), c.icon);
        EXPECT_EQ(title.CalcLayout(1000, 1000).cx, base + c.extra_width);
    }
    // An empty title is at least 6 pixels wide.
    CUGWndTitle empty(&module);
    empty.SetText(u"");
    EXPECT_GE(empty.CalcLayout(1000, 1000).cx, 6);
}

// A plug's value overrules the module's default: "1" shows the title on a plain CUG, and "0" hides
// it on a CControl. Hidden by the plug, the group still exists and holds a label of three spaces;
// with neither plug nor default there is no group at all.
TEST(ModuleTitle, TheTitleGroupFollowsTheShowTitlePlugOnThePanel) {
    struct Case {
        const char16_t* plug_text;  // null: no plug
        bool module_default;
        bool group;
        const char16_t* first_text;  // the title, or the placeholder
    } cases[] = {
        {u"1", false, true, u"Cutoff"},
        {u"0", true, true, u"   "},
        {nullptr, true, true, u"Cutoff"},
        {nullptr, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.plug_text ? "plug" : "none") << c.module_default);
        // A plain module without the plug shows no title; a control shows it by default.
        std::unique_ptr<CUG> module(c.module_default ? static_cast<CUG*>(new CControl) : new CUG);
        module->SetTitle(u"Cutoff");
        const InterfaceObject pin = TestPin(u"Show Title On Panel", DR_IN, DT_BOOL, 0, u"1");
        if (c.plug_text != nullptr) {
            module->InsertPlugSorted(new CPlug4(nullptr, new PinDescriptionEnd(&pin)));
            // The value is stored before the group is made, because AddModuleTitleGroup chooses
            // between title and placeholder when it is called.
            module->FindPlugByName(u"Show Title On Panel")->StoreValue(c.plug_text);
        }
        control_frame_grab frame(module.get(), RECT{0, 0, 10, 10});
        CVisualOb* group = AddModuleTitleGroup(*module, frame, kViewKindPanel);
        // Stops the test on a mismatch, so the lines below can rely on a group exactly where the
        // table expects one.
        ASSERT_EQ(group != nullptr, c.group);
        if (group == nullptr) {
            EXPECT_EQ(frame.GetChild(), nullptr);
            continue;
        }
        EXPECT_EQ(frame.GetChild(), group);
        // The caller owns the iterator, and First must come before IsDone or Current.
        std::unique_ptr<it_visual_ob> it(group->NewChildIterator());
        it->First();
        ASSERT_FALSE(it->IsDone());
        auto* label = dynamic_cast<CMyTextLabel*>(it->Current());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->GetText(), c.first_text);
        // The cast to CMyTextLabel succeeds for title and placeholder alike; this one tells them
        // apart, since the placeholder must be a plain label and not a CUGWndTitle.
        EXPECT_EQ(dynamic_cast<CUGWndTitle*>(label) != nullptr, std::u16string(c.first_text) != u"   ");
        EXPECT_TRUE(label->TestFlag(VF_MOUSE_TRANSPARENT));
    }
}

}  // namespace
