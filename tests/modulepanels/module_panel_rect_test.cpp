// The module types that keep their own panel rectangle: the panel view's rectangle is theirs,
// a change is told once, the structure view stays the module's own.

#include "document/module_panel_rect.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "document/CControl.h"
#include "modulepanels/Ctl_FreqAn.h"
#include "modulepanels/Ctl_Keyboard2.h"
#include "modulepanels/Ctl_WaveShape.h"

namespace {

// Keeps the data value of each rect_changed notification in arrival order and drops other codes,
// so the test can compare the whole sequence and not just a count.
struct RectRecorder : Notifiable {
    void OnNotify(Notifier*, int32_t code, int32_t data) override {
        if (code == doc_notify::rect_changed) seen.push_back(data);
    }
    std::vector<int32_t> seen;
};

struct rect_case {
    const char* name;
    std::unique_ptr<CUG> (*make)();
};

// Each entry builds a new object through the common base CUG, so one test body covers the four
// types. A type added here gets the same checks.
const rect_case kModules[] = {
    {"CUG2", [] { return std::unique_ptr<CUG>(new CUG2); }},
    {"Ctl_FreqAn", [] { return std::unique_ptr<CUG>(new Ctl_FreqAn); }},
    {"Ctl_Keyboard2", [] { return std::unique_ptr<CUG>(new Ctl_Keyboard2); }},
    {"Ctl_WaveShape", [] { return std::unique_ptr<CUG>(new Ctl_WaveShape); }},
};

TEST(ModulePanelRect, PanelAndStructureRectanglesAreKeptApartAndChangesToldOnce) {
    const DocRect panel{10, 20, 110, 70};
    const DocRect structure{1, 2, 3, 4};
    for (const rect_case& c : kModules) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CUG> m = c.make();
        RectRecorder rec;
        CDocOb& doc = *m;
        doc.AddClient(&rec);
        doc.SetViewRect(view_kind::panel, panel);
        // Setting an equal rectangle again must stay silent; a second notification would add an
        // entry to rec.seen.
        doc.SetViewRect(view_kind::panel, panel);
        doc.SetViewRect(view_kind::structure, structure);
        doc.SetViewRect(view_kind::structure, structure);
        DocRect got;
        doc.GetViewRect(got, view_kind::panel);
        EXPECT_EQ(got, panel);
        doc.GetViewRect(got, view_kind::structure);
        EXPECT_EQ(got, structure);
        EXPECT_EQ(rec.seen, (std::vector<int32_t>{view_kind::panel, view_kind::structure}));
        // Locals are destroyed in reverse order, so rec goes before m. Removing it first keeps the
        // module from holding a pointer to a dead client.
        doc.RemoveClient(&rec);
    }
}

}  // namespace
