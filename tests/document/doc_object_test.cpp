// Document objects: selection, deletion, properties-view titles.

#include <gtest/gtest.h>

#include "registry/Module_Info.h"
#include "tests/document/document_test_support.h"

namespace {

// The id "Osc" and the name "Oscillator" differ, so a title built from the wrong one would show.
struct NamedType : Module_Info {
    NamedType() : Module_Info(u"Osc") {}
    std::u16string GetName() const override { return u"Oscillator"; }
};

struct TitledObject : CDocOb {
    using CDocOb::CDocOb;
    std::u16string GetTitle() override { return title; }
    std::u16string title;
};

// A container that records SelectAllExcept.
struct SelectingContainer : FakeContainer {
    void SelectAllExcept(bool selected, CDocOb* except) override { calls.push_back({selected, except}); }
    std::vector<std::pair<bool, CDocOb*>> calls;
};

// The second call changes nothing on the object, so no notification follows, yet it still asks the
// parent to deselect all but this object. The first call passes false and leaves the others alone,
// hence a single recorded call.
TEST(DocObject, SetSelectedTellsOnlyChangesButAlwaysDeselectsOthers) {
    SelectingContainer parent;
    CDocOb object;
    object.SetParent(&parent);
    CodeRecorder rec;
    object.AddClient(&rec);
    object.SetSelected(true, false);
    object.SetSelected(true, true);
    EXPECT_EQ(rec.Count(doc_notify::selection), 1);
    ASSERT_EQ(parent.calls.size(), 1u);
    EXPECT_FALSE(parent.calls[0].first);
    EXPECT_EQ(parent.calls[0].second, &object);
    object.SetSelected(false, false);
    EXPECT_EQ(rec.Count(doc_notify::selection), 2);
    object.RemoveClient(&rec);
}

TEST(DocObject, DeleteWithAndWithoutParentErasesTheHandle) {
    FakeDocument doc;
    FakeContainer parent;
    parent.document = &doc;
    // The pass with a parent has to run first: it leaves one entry in parent.removed, and the
    // second pass checks that the number is still 1.
    for (bool with_parent : {true, false}) {
        auto* object = new CDocOb;
        object->SetParent(&parent);  // so the document is reachable for the fresh handle
        object->AttachToDocument(false);
        const int32_t handle = object->GetHandle();
        ASSERT_EQ(doc.handles.Find(handle), object);
        if (!with_parent) object->SetParent(nullptr);
        CodeRecorder rec;
        object->AddClient(&rec);
        object->Delete();
        EXPECT_EQ(rec.Count(doc_notify::going_away), 1);
        // Without a parent the object is not taken out of a child list, and its handle still
        // goes from the registry it was entered in.
        EXPECT_EQ(doc.handles.Find(handle), nullptr);
        if (with_parent) {
            EXPECT_EQ(parent.removed.back(), object);
        } else {
            EXPECT_EQ(parent.removed.size(), 1u);
        }
    }
}

// A title equal to the type name is shown once; any other title follows the name in quotes, so
// "Lead" gives "Oscillator 'Lead'".
TEST(DocObject, PropertiesViewTitle) {
    NamedType type;
    FakeDocument doc;
    FakeContainer parent;
    parent.document = &doc;
    struct Case {
        const char16_t* title;
        const char16_t* expected;
    };
    for (const Case& c : {Case{u"Oscillator", u"Oscillator"}, Case{u"Lead", u"Oscillator 'Lead'"}}) {
        TitledObject object(&type);
        object.SetParent(&parent);
        object.title = c.title;
        object.OpenPropertiesView();
        EXPECT_EQ(doc.view_kind_opened, view_kind::properties);
        EXPECT_EQ(doc.title, c.expected);
    }
}

TEST(DocObject, ViewRectanglesAndFlagsOfAPlainObject) {
    NamedType type;
    CDocOb object(&type);
    // Starts with non-zero values, so the check shows that GetViewRect clears the rectangle and
    // does not just leave it untouched. The object has no parent, which is why the document and
    // patch manager are null.
    DocRect r{1, 2, 3, 4};
    object.GetViewRect(r, view_kind::structure);
    EXPECT_EQ(r, DocRect{});
    EXPECT_EQ(object.GetModuleFlags(), static_cast<int32_t>(type.GetFlags()));
    EXPECT_EQ(object.GetDocument(), nullptr);
    EXPECT_EQ(object.GetPatchManager(), nullptr);
}

}  // namespace
