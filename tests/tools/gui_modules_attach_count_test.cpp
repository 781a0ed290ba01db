// How often the GUI modules of a loaded project compute while the project attaches. The
// test reads the project through its own reader, which joins a counting probe to every
// output value a GUI module owns before the document attaches anything; the probes then
// hear each computed output exactly once: not once from a default and again from the real
// input, nor again after the patch memory has put its values in.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "document/CContainer.h"
#include "document/IPlug.h"
#include "document/PlugDescriptionDecorator.h"
#include "document/values/control_std.h"
#include "modulepanels/gui_module_types.h"
#include "shell/ContainerProjectModel.h"
#include "tools/loaded_project.h"

namespace {

// The modules of the project, in the order the description lists them (which is the order
// they attach in).
const char* const kModules[] = {
    R"({ "id": "s", "name": "s", "type": "Slider" })",
    R"({ "id": "fs", "name": "fs", "type": "UiFloatScaler", "pins": { "Multiply by": "2", "Add": "1" } })",
    R"({ "id": "tf", "name": "tf", "type": "Text To Float", "pins": { "Decimal Places": "2" } })",
    R"({ "id": "db", "name": "db", "type": "UiAnimationScaleDb" })",
    R"({ "id": "names", "name": "names", "type": "PatchMemListIn_B" })",
    R"({ "id": "i2e", "name": "i2e", "type": "Sdk2 IntText to Enum" })",
    R"({ "id": "btl", "name": "btl", "type": "Bools to List" })",
    R"({ "id": "e2i", "name": "e2i", "type": "Sdk2 Enum To IntText" })",
    R"({ "id": "up", "name": "up", "type": "Increment2", "pins": { "Increment": "1" } })",
    R"({ "id": "split", "name": "split", "type": "Bool Splitter" })",
    R"({ "id": "l2b", "name": "l2b", "type": "List To Bools" })",
    R"({ "id": "i2e2", "name": "i2e2", "type": "Sdk2 IntText to Enum" })",
};

const char kLinesAndParameters[] = R"json(
    "lines": [
      { "from": "s:Signal Out", "to": "io:Left" },
      { "from": "s:patchValue", "to": "fs:Value In" },
      { "from": "fs:Value Out", "to": "tf:Value" },
      { "from": "fs:Value Out", "to": "db:Db" },
      { "from": "names:Name", "to": "i2e:Item List" },
      { "from": "i2e:Value (List)", "to": "btl:Value" },
      { "from": "up:Decrement", "to": "l2b:Spare" },
      { "from": "up:Increment", "to": "l2b:Spare" },
      { "from": "l2b:Value", "to": "e2i:Value (List)" },
      { "from": "e2i:Choice", "to": "i2e2:Choice" },
      { "from": "up:Increment", "to": "split:Spare" } ],
    "parameters": [
      { "name": "Level", "module": "s", "plug": "patchValue", "value": "5" },
      { "name": "a,b,c,d", "module": "names", "plug": "Value" } ] } })json";

std::string Description(bool reversed) {
    std::vector<std::string> modules(std::begin(kModules), std::end(kModules));
    if (reversed) std::reverse(modules.begin(), modules.end());
    std::string json = R"({ "main": { "name": "Gui", "outputs": ["Left"], "modules": [)";
    for (std::size_t i = 0; i < modules.size(); ++i) json += (i ? ",\n" : "\n") + modules[i];
    return json + "]," + kLinesAndParameters;
}

// A listener that counts what it hears, and does nothing else.
struct counter {
    std::string name;
    int values = 0;
    int lists = 0;
    virtual ~counter() = default;
    virtual bool Watch(generic_variable* v) = 0;
};

template <typename T, typename M>
struct counting_probe : counter, control_std<T, M> {
    void OnFeatureValueChanged() override { ++values; }
    void OnFeatureMetaDataChanged() override { ++lists; }
    bool Watch(generic_variable* v) override {
        const bool joined = this->Attach(v);
        values = lists = 0;  // joining tells the probe once; that is not the module's doing
        return joined;
    }
};

std::unique_ptr<counter> ProbeFor(int32_t datatype) {
    switch (datatype) {
        case DT_ENUM:
            return std::make_unique<counting_probe<int16_t, MetaData_enum>>();
        case DT_TEXT:
            return std::make_unique<counting_probe<std::u16string, MetaData_filename>>();
        case DT_BOOL:
            return std::make_unique<counting_probe<bool, MetaData_none>>();
        case DT_FLOAT:
            return std::make_unique<counting_probe<float, MetaData_none>>();
        case DT_INT:
            return std::make_unique<counting_probe<int32_t, MetaData_none>>();
        default:
            return nullptr;
    }
}

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += static_cast<char>(c);
    return out;
}

// The probes of the project being read; the reader is a plain function.
std::vector<std::unique_ptr<counter>>* g_probes = nullptr;

// Reads the project as the plug-in does, then, before anything attaches, joins a probe to
// the value of every output plug whose value the module owns (the ones it computes).
std::unique_ptr<project_model> ReadAndProbe(CArchive& archive, CTessaLoomDocBase& document) {
    std::unique_ptr<project_model> model = ContainerProjectModel::Read(archive, document);
    auto* container_model = dynamic_cast<ContainerProjectModel*>(model.get());
    if (container_model == nullptr || g_probes == nullptr) return model;
    for (CDocOb* child : container_model->Root()->GetChildren()) {
        auto* main = dynamic_cast<CContainer*>(child);
        if (main == nullptr) continue;
        for (CUG* module : main->ChildModules()) {
            for (int32_t i = 0; i < module->PlugCount(); ++i) {
                IPlug* plug = module->GetPlug(i);
                if (plug->GetDirection() != DR_OUT) continue;
                Plug_decorator_sdk2 binding;
                module->GetModuleFeature(plug->GetPinId(), &binding);
                generic_variable* own = binding.GetSdk2Variable(nullptr);
                if (own == nullptr) continue;
                std::unique_ptr<counter> probe = ProbeFor(plug->GetDatatype());
                if (probe == nullptr || !probe->Watch(own)) continue;
                probe->name = Narrow(module->GetTitle()) + ":" + Narrow(plug->GetName());
                g_probes->push_back(std::move(probe));
            }
        }
    }
    return model;
}

struct probed_project {
    std::vector<std::unique_ptr<counter>> probes;
    CTessaLoomDocBase document{nullptr};
    std::vector<uint8_t> bytes;
    std::unique_ptr<CArchive> archive;
    project_model* model = nullptr;

    explicit probed_project(const char* json) : bytes(tl_test::CompileDescription(json)) {
        InstallContainerProjectReader();  // the document classes, once
        g_probes = &probes;
        SetProjectReader(&ReadAndProbe);
        archive = std::make_unique<CArchive>(std::span<const uint8_t>(bytes.data(), bytes.size()));
        EXPECT_TRUE(document.LoadHeaderAndRoot(*archive));
        model = document.Root();
        g_probes = nullptr;
        InstallContainerProjectReader();
    }
    ~probed_project() {
        // The probes leave the variables before the modules go.
        probes.clear();
    }
    const counter* Find(const std::string& name) const {
        for (const auto& p : probes)
            if (p->name == name) return p.get();
        return nullptr;
    }
};

TEST(GuiModulesAttach, EveryModuleComputesItsOutputsOnceWhileTheProjectAttaches) {
    // The outputs the modules compute from their inputs while attaching; each one's value
    // differs from the one it starts with, so each computation is heard.
    const struct {
        const char* output;
        int lists;
    } computed[] = {
        {"fs:Value Out", 0},          // (5 - 1) / 2
        {"tf:Text", 0},               // "2.00"
        {"db:Animation Position", 0}, // 0.9
        {"l2b:Value", 0},             // the spare that holds true
        {"e2i:Choice", 0},            // that value, on
        {"i2e2:Value (List)", 0},     // and on again
        {"split:In", 0},              // its one joined spare
        {"i2e:Value (List)", 1},      // the list from the list module's name
    };
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "modules listed downstream first" : "modules listed upstream first");
        const std::string json = Description(reversed);
        probed_project p(json.c_str());
        ASSERT_NE(p.model, nullptr);
        for (const auto& c : computed) {
            SCOPED_TRACE(c.output);
            const counter* probe = p.Find(c.output);
            ASSERT_NE(probe, nullptr);
            EXPECT_EQ(probe->values, 1);
            EXPECT_EQ(probe->lists, c.lists);
        }
        // Nothing a module owns is told twice: no output is computed once from a default and
        // again from its input, and the values the plugs and the patch memory put in arrive
        // once each.
        for (const auto& probe : p.probes) {
            EXPECT_LE(probe->values, 1) << probe->name;
            EXPECT_LE(probe->lists, 1) << probe->name;
        }
    }
}

// GUI lines may form a loop: the two converters here feed each other. The project still
// loads (the loop's first module attaches first), and nothing is told more than once.
TEST(GuiModulesAttach, ModulesInALoopOfGuiLinesLoadAndComputeOnce) {
    const char json[] = R"json({ "main": { "name": "Loop", "outputs": ["Left"],
      "modules": [
        { "id": "e2i", "name": "e2i", "type": "Sdk2 Enum To IntText" },
        { "id": "i2e", "name": "i2e", "type": "Sdk2 IntText to Enum" },
        { "id": "names", "name": "names", "type": "PatchMemListIn_B" } ],
      "lines": [
        { "from": "e2i:Choice", "to": "i2e:Choice" },
        { "from": "i2e:Value (List)", "to": "e2i:Value (List)" },
        { "from": "names:Name", "to": "i2e:Item List" } ],
      "parameters": [ { "name": "x,y,z", "module": "names", "plug": "Value" } ] } })json";
    probed_project p(json);
    ASSERT_NE(p.model, nullptr);
    ASSERT_FALSE(p.probes.empty());
    for (const auto& probe : p.probes) {
        EXPECT_LE(probe->values, 1) << probe->name;
        EXPECT_LE(probe->lists, 1) << probe->name;
    }
    const counter* list = p.Find("i2e:Value (List)");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->lists, 1);  // the parameter's name, as the list
}

}  // namespace
