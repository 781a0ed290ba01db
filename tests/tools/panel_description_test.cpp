// Panel layout in descriptions: a module's panel rectangle, a nested container's controls on
// the panel around it, and the skin every project carries, written by the project tool and
// printed back by its dump through the real loader.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "registry/ModuleFactory.h"
#include "support/TempDir.h"
#include "tools/tessaloom-project/DescriptionFile.h"
#include "tools/tessaloom-project/ProjectCompiler.h"
#include "tools/tessaloom-project/ProjectDescription.h"
#include "tools/tessaloom-project/ProjectDumper.h"

namespace {

namespace fs = std::filesystem;

// Reads the compiled bytes back through the dumper and parses the printed text, so the tests
// compare JSON values and neither spacing nor key order matters. Text that is not valid JSON
// throws and fails the calling test.
nlohmann::json Dump(const std::vector<std::uint8_t>& bytes) {
    return nlohmann::json::parse(DumpProject(ProjectBytes{bytes, false}));
}

// Matches the printed "name", not the "id" a description uses in its lines, and looks only at
// direct children: a module in a nested container takes a second call on that container. The first
// of several equal names wins.
nlohmann::json FindModule(const nlohmann::json& container, const std::string& name) {
    for (const auto& m : container["modules"])
        if (m["name"] == name) return m;
    // Becomes a JSON null, which callers test with is_null() before they read members.
    return nullptr;
}

// The names differ because the test looks modules up by name. The container entry has no "name"
// beside its "id"; it is found as "Voice", the name inside its "container" object.
const char kPanelJson[] = R"json({
  "main": { "name": "Main", "outputs": ["Left"],
    "modules": [
      { "id": "slider", "type": "Slider", "name": "Cutoff", "panel": { "x": 16, "y": 24, "width": 40, "height": 120 } },
      { "id": "box", "type": "Panel Group2", "name": "Box", "pins": { "Text": "Filter" },
        "panel": { "x": 8, "y": 8, "width": 200, "height": 150 } },
      { "id": "seq", "type": "Step Sequencer", "name": "Seq", "panel": { "x": 300, "y": 10, "width": 200, "height": 100 } },
      { "id": "plain", "type": "Level Adj", "name": "Plain" },
      { "id": "voice", "panel": { "x": 220, "y": 200, "width": 100, "height": 80 },
        "container": { "name": "Voice", "controls_on_parent": true,
          "modules": [ { "id": "knob", "type": "Slider", "name": "Inner",
                         "panel": { "x": 10, "y": 10, "width": 30, "height": 30 } } ] } } ] } })json";

TEST(PanelDescription, PanelRectanglesAndContainerFlagsComeBackThroughTheLoader) {
    const nlohmann::json dump =
        Dump(CompileProject(ParseProjectDescription(kPanelJson), ModuleFactory::Instance(), false));
    // Main is itself a module of the dump's root, so it is looked up like the others.
    const nlohmann::json main = FindModule(dump["root"], "Main");
    struct Case {
        const char* name;
        nlohmann::json panel;  // null: none
    };
    // A braced list of pairs that each start with a string becomes a JSON object, so these compare
    // with the dump whatever the order of the keys.
    const Case cases[] = {
        {"Cutoff", {{"x", 16}, {"y", 24}, {"width", 40}, {"height", 120}}},
        {"Box", {{"x", 8}, {"y", 8}, {"width", 200}, {"height", 150}}},
        {"Seq", {{"x", 300}, {"y", 10}, {"width", 200}, {"height", 100}}},
        {"Voice", {{"x", 220}, {"y", 200}, {"width", 100}, {"height", 80}}},
        {"Plain", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const nlohmann::json m = FindModule(main, c.name);
        // Has to come before the branch below: contains() on a null value is false, so a "Plain"
        // missing from the dump would otherwise pass as a module without a panel.
        ASSERT_FALSE(m.is_null());
        if (c.panel.is_null())
            EXPECT_FALSE(m.contains("panel"));
        else
            EXPECT_EQ(m["panel"], c.panel);
    }
    const nlohmann::json voice = FindModule(main, "Voice");
    EXPECT_EQ(voice["controls_on_parent"], true);
    // The flag is printed as false for a container that does not set it, not left out.
    EXPECT_EQ(main["controls_on_parent"], false);
    // The nested rectangle comes back in the container's own coordinates: x stays 10 and is not
    // shifted by Voice's 220.
    EXPECT_EQ(FindModule(voice, "Inner")["panel"],
              (nlohmann::json{{"x", 10}, {"y", 10}, {"width", 30}, {"height", 30}}));
}

TEST(PanelDescription, BadPanelRectanglesAreRefusedWithTheirPath) {
    struct Case {
        const char* module;
        const char* path;
    };
    // The path names the rectangle when the type cannot hold one or a key is missing (the second
    // case has no height), and the member when that member is at fault. The last case has both an
    // unknown "w" and no "width"; the unknown key is the one reported.
    const Case cases[] = {
        // A type whose record keeps no panel rectangle.
        {R"({ "id": "d", "type": "Feedback Delay", "panel": { "x": 0, "y": 0, "width": 10, "height": 10 } })",
         "main.modules[0].panel"},
        {R"({ "id": "s", "type": "Slider", "panel": { "x": 0, "y": 0, "width": 10 } })",
         "main.modules[0].panel"},
        {R"({ "id": "s", "type": "Slider", "panel": { "x": 0, "y": 0, "width": -1, "height": 10 } })",
         "main.modules[0].panel.width"},
        {R"({ "id": "s", "type": "Slider", "panel": { "x": 0, "y": 0, "w": 1, "height": 10 } })",
         "main.modules[0].panel.w"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        // The module under test is the only one in main, hence modules[0] in every expected path.
        const std::string json = std::string(R"({ "main": { "modules": [ )") + c.module + " ] } }";
        // Parsing and compiling share the try block, so the case holds whichever of them refuses
        // the rectangle. An exception of another type is not caught and fails the test.
        try {
            CompileProject(ParseProjectDescription(json), ModuleFactory::Instance(), false);
            // Reached only when nothing was thrown. It does not return, so the remaining cases
            // still run.
            ADD_FAILURE() << "accepted";
        } catch (const DescriptionError& e) {
            EXPECT_EQ(e.Path(), c.path) << e.what();
        }
    }
}

TEST(PanelDescription, EveryProjectCarriesTheDefaultSkinOrTheOneItNames) {
    // Without "skin": the default skin with every image the panels ask for.
    const nlohmann::json plain = Dump(CompileProject(
        ParseProjectDescription(R"({ "main": { "modules": [] } })"), ModuleFactory::Instance(), false));
    // Without this flag a dump with no such skin would pass, since the checks in the loop would
    // never run.
    bool found_default = false;
    for (const auto& skin : plain["skins"]) {
        if (skin["name"] != "default") continue;
        found_default = true;
        EXPECT_GE(skin["fonts"].get<int>(), 14);
        for (const char* image : {"background", "lines", "knob_sm", "vslider_med"})
            EXPECT_NE(std::find(skin["images"].begin(), skin["images"].end(), image), skin["images"].end())
                << image;
    }
    EXPECT_TRUE(found_default);
    EXPECT_EQ(FindModule(plain["root"], "Main")["skin"], "default");

    // A skin folder of its own, with one image: the project's containers use it, and it is
    // completed from the default skin.
    const char* source = std::getenv("TL_SOURCE_DIR");
    // Stops here when the variable is unset, because a path cannot be built from a null pointer.
    ASSERT_NE(source, nullptr);
    const fs::path dir = fs::path(tl_test::ProcessTempDir()) / "panel-description-skin";
    fs::create_directories(dir / "brass");
    // Without the overwrite option, copy_file throws if the target already exists.
    fs::copy_file(fs::path(source) / "skins/default/knob_sm.png", dir / "brass/knob_sm.png",
                  fs::copy_options::overwrite_existing);
    const std::string json = R"({ "settings": { "skin": "brass" }, "main": { "modules": [] } })";
    // The text is handed over directly and p.json is never written; its path gives the folder in
    // which "brass" lies.
    DescriptionFile description((dir / "p.json").string(), json, ModuleFactory::Instance());
    const nlohmann::json own = Dump(description.Compile(false));
    EXPECT_EQ(FindModule(own["root"], "Main")["skin"], "brass");
    bool found_brass = false;
    for (const auto& skin : own["skins"]) {
        if (skin["name"] != "brass") continue;
        found_brass = true;
        // "knob_sm" is the image in the folder itself; "lines" was never copied there, so finding
        // it shows the completion.
        EXPECT_NE(std::find(skin["images"].begin(), skin["images"].end(), "knob_sm"), skin["images"].end());
        EXPECT_NE(std::find(skin["images"].begin(), skin["images"].end(), "lines"), skin["images"].end());
    }
    EXPECT_TRUE(found_brass);
    // A skin folder that is not there is a description error.
    EXPECT_THROW(
        DescriptionFile((dir / "p.json").string(), R"({ "settings": { "skin": "missing" }, "main": {} })",
                        ModuleFactory::Instance()),
        DescriptionError);
    fs::remove_all(dir);
}

// A unit readout is described by the values of GUI module outputs ("Multiply by", "Decimal
// Places"): the dump prints the ones the description gives, and no value for the others.
TEST(PanelDescription, TheDumpPrintsTheOutputValuesADescriptionGives) {
    const nlohmann::json dump = Dump(CompileProject(ParseProjectDescription(R"json({
      "main": { "name": "Main", "outputs": ["Left"],
        "modules": [
          { "id": "s", "type": "Slider", "name": "Cutoff" },
          { "id": "hz", "type": "UiFloatScaler", "name": "Hz", "pins": { "Multiply by": "0.001" } },
          { "id": "text", "type": "Text To Float", "name": "Text", "pins": { "Decimal Places": "0" } } ],
        "lines": [ { "from": "s:Signal Out", "to": "io:Left" },
                   { "from": "s:patchValue", "to": "hz:Value In" },
                   { "from": "hz:Value Out", "to": "text:Value" } ] } })json"),
                                                    ModuleFactory::Instance(), false));
    const nlohmann::json main = FindModule(dump["root"], "Main");
    // Gives null when the module has no plug of that name, which keeps a missing plug apart from
    // one printed without a value.
    auto plug = [&](const std::string& module, const std::string& name) {
        const nlohmann::json found = FindModule(main, module);
        for (const auto& p : found["plugs"])
            if (p["name"] == name) return p;
        return nlohmann::json();
    };
    // "Add" belongs to a module whose description sets another pin, so one given value must not
    // bring out the rest. "Value Out" is joined to a line and still prints none.
    const struct {
        const char* module;
        const char* plug;
        const char* value;  // nullptr: no value printed
    } cases[] = {
        {"Hz", "Multiply by", "0.001"}, {"Text", "Decimal Places", "0"}, {"Hz", "Add", nullptr},
        {"Hz", "Value Out", nullptr},   {"Cutoff", "Signal Out", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.module) + ":" + c.plug);
        const nlohmann::json p = plug(c.module, c.plug);
        // A null plug would also satisfy the no-value check below.
        ASSERT_FALSE(p.is_null());
        // Values are compared as text, "0.001" as the description wrote it. The empty default
        // turns a missing value into a failed comparison, not an exception.
        if (c.value == nullptr)
            EXPECT_FALSE(p.contains("value")) << p.dump();
        else
            EXPECT_EQ(p.value("value", ""), c.value);
    }
}

}  // namespace
