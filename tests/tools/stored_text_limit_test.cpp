// Texts a project stores for pins are held to what a text field takes (32,767 characters): the
// project tool stores a longer one cut, with a warning; a project from elsewhere that holds one
// is cut by the loader, which tells the user once.

#include <gtest/gtest.h>

#include <string>

#include "document/CContainer.h"
#include "document/IPlug.h"
#include "document/StoredTextLimit.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "shell/ContainerProjectModel.h"
#include "tools/loaded_project.h"
#include "tools/tessaloom-project/DescriptionWarnings.h"

namespace {

// The text a loaded project's "TextEntry3" holds.
std::u16string stored_entry_text(const ProjectDescription& d) {
    tl_test::LoadedProject project(d);
    if (project.model == nullptr) return u"(not loaded)";
    CContainer* main = static_cast<ContainerMainContainer*>(project.model->FindMainContainer())->Container();
    for (CUG* m : main->ChildModules())
        if (IPlug* plug = m->FindPlugByName(u"Text")) return plug->GetValueText();
    return u"(no entry)";
}

TEST(StoredTextLimit, TheToolAndTheLoaderCutLongTextsAndSaySo) {
    std::u16string pairs;  // a surrogate pair at every even place: the limit falls inside one
    while (pairs.size() < 40000) pairs += u"\U0001D11E";
    const struct Case {
        const char* what;
        std::u16string text;
        bool from_elsewhere;  // stored whole, as a project the tool did not write may be
        std::size_t kept;
        bool warned, told;
    } kCases[] = {
        {"at the limit", std::u16string(kMaxStoredTextLength, u'a'), false, kMaxStoredTextLength, false, false},
        {"longer, from the tool", std::u16string(40000, u'b'), false, kMaxStoredTextLength, true, false},
        {"longer, from elsewhere", std::u16string(40000, u'c'), true, kMaxStoredTextLength, false, true},
        {"a megabyte, from elsewhere", std::u16string(1 << 20, u'd'), true, kMaxStoredTextLength, false, true},
        {"surrogate pairs, from elsewhere", pairs, true, kMaxStoredTextLength - 1, false, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ProjectDescription d = ParseProjectDescription(R"({ "main": { "name": "Texts", "outputs": ["Left"],
            "modules": [ { "id": "entry", "type": "TextEntry3", "name": "Entry", "pins": { "Multiline": "1" } } ] } })");
        d.main.modules.at(0).pins.emplace_back(u"Text", c.text);
        d.settings.unchecked_text_lengths = c.from_elsewhere;
        bool warned = false;
        for (const std::string& w : DescriptionWarnings(d, ModuleFactory::Instance(), "."))
            warned = warned || w.find("main.modules[0].pins.Text: a text of") != std::string::npos;
        EXPECT_EQ(warned, c.warned);
        platform::clear_message_boxes();
        const std::u16string stored = stored_entry_text(d);
        EXPECT_EQ(stored.size(), c.kept);
        EXPECT_EQ(stored, c.text.substr(0, c.kept));
        const auto boxes = platform::recorded_message_boxes();
        ASSERT_EQ(boxes.size(), c.told ? 1u : 0u);
        if (c.told) {
            EXPECT_NE(boxes[0].text.find(u"1 text of this project held more than 32767 characters"), std::u16string::npos);
        }
    }
}

}  // namespace
