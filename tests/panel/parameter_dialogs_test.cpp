// The Assign Controller and Patch Copy dialogs' logic, driven as the user drives their
// controls: the kind and number an id shows, the id a choice writes (at once), the template's
// two forms, Cancel putting everything back; the ranges of programs a copy reaches.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "document/CUG_with_patches.h"
#include "document/values/IGuiHost.h"
#include "panel/dlg_assign_controller.h"
#include "panel/dlg_patch_mgr.h"
#include "registry/InterfaceObject.h"

namespace {

// One parameter (handle 7) with a controller id and a template; every write is told to the
// clients, as a parameter host does.
class OneParameterHost : public IGuiHost, public IGuiHostParameter {
public:
    int32_t AddGuiClient(IPluginGui* c) override {
        clients.push_back(c);
        return 0;
    }
    int32_t RemoveGuiClient(IPluginGui* c) override {
        clients.erase(std::remove(clients.begin(), clients.end(), c), clients.end());
        return 0;
    }
    int32_t GetParameter(int32_t handle, IGuiHostParameter** p) override {
        *p = handle == 7 ? this : nullptr;
        return handle == 7 ? 0 : -1;
    }
    int32_t Release() override { return 0; }
    int32_t IsPolyphonic(bool* p) override {
        *p = false;
        return 0;
    }
    int32_t GetFieldType(int32_t field, int32_t* type) override {
        *type = field == FT_AUTOMATION ? 8 : 1;
        return 0;
    }
    int32_t SetValueRaw(int32_t field, int32_t, const void* block, int32_t size) override {
        if (field == FT_AUTOMATION && size == 4) std::memcpy(&id, block, 4);
        if (field == FT_AUTOMATION_SYSEX) sysex.assign(static_cast<const char16_t*>(block), size / 2);
        ++writes;
        for (IPluginGui* c : std::vector<IPluginGui*>(clients)) c->OnParameterChanged(7, field, -1, block, size);
        return 0;
    }
    int32_t GetSize(int32_t field, int32_t, int32_t* size) override {
        *size = field == FT_AUTOMATION ? 4 : static_cast<int32_t>(2 * sysex.size());
        return 0;
    }
    int32_t GetValueRaw(int32_t field, int32_t, void** block) override {
        const std::size_t n = field == FT_AUTOMATION ? 4 : 2 * sysex.size();
        *block = std::malloc(n + 1);
        std::memcpy(*block, field == FT_AUTOMATION ? static_cast<const void*>(&id) : sysex.data(), n);
        return 0;
    }
    // A change made elsewhere while the dialog is open.
    void ChangeElsewhere(int32_t new_id) { SetValueRaw(FT_AUTOMATION, 0, &new_id, 4); }

    int32_t id = -1;
    std::u16string sysex;
    int writes = 0;
    std::vector<IPluginGui*> clients;
};

constexpr int32_t Id(int32_t kind, int32_t number) {
    return static_cast<int32_t>((static_cast<uint32_t>(kind) << 24) | static_cast<uint32_t>(number));
}

// What opening shows for each kind of id.
TEST(AssignControllerDialog, OpeningShowsKindNumberAndControls) {
    const struct {
        int32_t id;
        int row;
        int32_t number;
        bool names, number_field, sysex;
        int32_t range_high;
    } kCases[] = {
        {-1, 0, 0, false, false, false, 16383},
        {Id(2, 7), 1, 7, true, false, false, 16383},
        {Id(4, 300), 3, 300, false, true, false, 16383},
        {Id(3, 16383), 2, 16383, false, true, false, 16383},
        {Id(5, 0), 4, 0, false, false, true, 16383},
        {Id(21, 0x1C5), 8, 0x45, false, true, false, 127},
        {Id(6, 12), 12, 0, false, false, false, 16383},
        {Id(27, 3), 11, 0, false, false, false, 16383},
    };
    for (const auto& c : kCases) {
        OneParameterHost host;
        host.id = c.id;
        dlg_assign_controller dialog(&host, 7);
        dialog.Open();
        EXPECT_EQ(dialog.Row(), c.row) << std::hex << c.id;
        EXPECT_EQ(dialog.Number(), c.number) << std::hex << c.id;
        EXPECT_EQ(dialog.NameListShown(), c.names) << std::hex << c.id;
        EXPECT_EQ(dialog.NumberShown(), c.number_field) << std::hex << c.id;
        EXPECT_EQ(dialog.TemplateShown(), c.sysex) << std::hex << c.id;
        EXPECT_EQ(dialog.RangeHigh(), c.range_high) << std::hex << c.id;
        EXPECT_EQ(host.writes, 0) << "opening writes nothing";
    }
}

// Choices write the id at once; OK keeps it.
TEST(AssignControllerDialog, ChoicesWriteTheIdAtOnce) {
    OneParameterHost host;
    dlg_assign_controller dialog(&host, 7);
    dialog.Open();
    dialog.SelectKind(dlg_assign_controller::kRowCc);
    dialog.SelectControllerName(7);  // "7 - Volume"
    EXPECT_EQ(host.id, 0x02000007);
    dialog.Ok();
    EXPECT_TRUE(dialog.Closed());
    EXPECT_EQ(host.id, 0x02000007);

    const struct {
        int row;
        int32_t number;
        int32_t id;
    } kCases[] = {
        {dlg_assign_controller::kRowNrpn, 300, Id(4, 300)},
        {dlg_assign_controller::kRowRpn, 20000, Id(3, 16383)},  // held to the range
        {5, 200, Id(24, 127)},                                  // per-key: 0-127
        {12, 55, Id(6, 0)},                                      // Bender has no number
        {dlg_assign_controller::kRowNone, 9, static_cast<int32_t>(0xFF000000)},
    };
    for (const auto& c : kCases) {
        OneParameterHost h;
        dlg_assign_controller d(&h, 7);
        d.Open();
        d.SelectKind(c.row);
        d.SetNumber(c.number);
        EXPECT_EQ(h.id, c.id) << c.row;
    }
}

// A template is stored upper case without blanks and shown in pairs, each followed by a
// blank; a change made elsewhere shows at once.
TEST(AssignControllerDialog, TemplateIsNormalisedAndShownInPairs) {
    OneParameterHost host;
    {
        dlg_assign_controller dialog(&host, 7);
        dialog.Open();
        dialog.SelectKind(dlg_assign_controller::kRowSysex);
        EXPECT_TRUE(dialog.TemplateShown());
        dialog.SetTemplateText(u"f0 41 10");
        dialog.Ok();
    }
    EXPECT_EQ(host.sysex, u"F04110");
    EXPECT_EQ(host.id, Id(5, 0));
    dlg_assign_controller again(&host, 7);
    again.Open();
    EXPECT_EQ(again.ShownTemplate(), u"F0 41 10 ");
    host.ChangeElsewhere(Id(4, 12));
    EXPECT_EQ(again.Row(), dlg_assign_controller::kRowNrpn);
    EXPECT_EQ(again.Number(), 12);
}

// Cancel after changes puts back the id and template of the opening, though each change
// was written meanwhile; the dialog leaves the host's clients when it ends.
TEST(AssignControllerDialog, CancelRestoresEveryField) {
    OneParameterHost host;
    host.id = Id(4, 300);
    host.sysex = u"F07E";
    {
        dlg_assign_controller dialog(&host, 7);
        dialog.Open();
        dialog.SelectKind(dlg_assign_controller::kRowSysex);
        dialog.SetTemplateText(u"f0 43");
        EXPECT_EQ(host.id, Id(5, 0));
        EXPECT_EQ(host.sysex, u"F043");
        dialog.SelectKind(dlg_assign_controller::kRowCc);
        dialog.SelectControllerName(10);
        EXPECT_EQ(host.id, Id(2, 10));
        dialog.Cancel();
        EXPECT_TRUE(dialog.Closed());
        EXPECT_EQ(host.id, Id(4, 300));
        EXPECT_EQ(host.sysex, u"F07E");
        EXPECT_EQ(dialog.Row(), dlg_assign_controller::kRowNrpn);
        EXPECT_EQ(dialog.Number(), 300);
    }
    EXPECT_TRUE(host.clients.empty());
}

// A module with programs that records the copies asked of it.
class RecordingModule : public CUG_with_patches {
public:
    int32_t GetCurrentProgram() override { return current; }
    void CopyPrograms(int32_t first, int32_t last) override { copies.emplace_back(first, last); }
    int32_t current = 0;
    std::vector<std::pair<int32_t, int32_t>> copies;
};

// The range (1-based as typed) and the 0-based copies asked of the module.
TEST(PatchCopyDialog, CopiesAroundTheCurrentProgram) {
    using copies = std::vector<std::pair<int32_t, int32_t>>;
    const struct {
        int32_t current;
        const char16_t* first;
        const char16_t* last;
        copies expected;
    } kCases[] = {
        {5, u"1", u"10", {{0, 4}, {6, 9}}},  // around program 6 (1-based), never onto it
        {5, u"10", u"7", {{6, 9}}},          // backwards
        {5, u"6", u"6", {}},                 // only the current program: nothing
        {5, u"6", u"8", {{6, 7}}},
        {0, u"1", u"128", {{1, 127}}},
        {127, u"120", u"128", {{119, 126}}},
    };
    for (const auto& c : kCases) {
        RecordingModule module;
        module.current = c.current;
        dlg_patch_mgr dialog(&module);
        dialog.Open();
        dialog.SetFirstText(c.first);
        dialog.SetLastText(c.last);
        EXPECT_TRUE(dialog.Copy()) << c.current;
        EXPECT_TRUE(dialog.Closed());
        EXPECT_EQ(module.copies, c.expected) << c.current << " " << static_cast<char>(c.first[0]);
    }
}

// Opening proposes the next program; a field outside 1-128 keeps the dialog open and copies
// nothing; Cancel copies nothing.
TEST(PatchCopyDialog, FieldsAreValidated) {
    RecordingModule module;
    module.current = 5;
    dlg_patch_mgr dialog(&module);
    dialog.Open();
    EXPECT_EQ(dialog.FirstText(), u"7");
    EXPECT_EQ(dialog.LastText(), u"7");
    for (const char16_t* bad : {u"0", u"129", u"", u"x", u"-3", u"99999999999", u"1.5"}) {
        dialog.SetFirstText(bad);
        dialog.SetLastText(u"9");
        EXPECT_FALSE(dialog.Copy()) << static_cast<int>(bad[0]);
        EXPECT_FALSE(dialog.Closed());
        EXPECT_FALSE(dialog.Error().empty());
    }
    EXPECT_TRUE(module.copies.empty());
    dialog.Cancel();
    EXPECT_TRUE(dialog.Closed());
    EXPECT_TRUE(module.copies.empty());
}

}  // namespace
