// Patch parameters and programs in the project tool: what a description may not ask for, and
// what the plug-in's own loader reads back from a compiled project (names, programs, the
// stored value of every program, which parameters the host sees).

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "document/CContainer.h"
#include "params/CPatchManager.h"
#include "params/FieldTypes.h"
#include "params/PatchParameter_base.h"
#include "params/vst_parameter.h"
#include "platform/archive/CArchive.h"
#include "registry/ModuleFactory.h"
#include "shell/CTessaLoomDocBase.h"
#include "shell/ContainerProjectModel.h"
#include "tools/tessaloom-project/ProjectCompiler.h"
#include "tools/tessaloom-project/ProjectDescription.h"

namespace {

// Both tests start from the JSON text built here: a slider limited to -5..5 feeding an inverter,
// with raw JSON arrays spliced in for parameters and programs. The first test parses and compiles
// faulty variants and looks at where the thrown error points. The second compiles a sound one to
// bytes, loads them into a fresh document and walks from the main container to its patch manager.
// StoredFloat then reads single program slots of the parameter found there.
std::string Container(const std::string& parameters, const std::string& programs = "[]") {
    return R"({"settings": {"program_count": 3}, "main": {"name": "P", "outputs": ["Left"],
      "modules": [ { "id": "s", "type": "Slider", "pins": { "Lo Value": "-5", "Hi Value": "5" } },
                   { "id": "inv", "type": "Inverter" } ],
      "lines": [ { "from": "s:Signal Out", "to": "inv:Signal in" },
                 { "from": "inv:Signal Out", "to": "io:Left" } ],
      "parameters": )" +
           parameters + R"(, "programs": )" + programs + "}}";
}

// One faulty description and the place its error must name; what only labels the failing case
// through SCOPED_TRACE.
struct bad_case {
    const char* what;
    std::string json;
    const char* path;  // the start of the error's JSON path
};

TEST(GainProject, ParameterMistakesAreDescriptionErrorsWithTheirPath) {
    // Indices 0 to 128 give 129 program entries, one past slot 127, the highest the loader test
    // reads. The comma is left out before the first entry to keep the array valid JSON.
    std::string many = "[";
    for (int i = 0; i < 129; ++i) many += std::string(i ? "," : "") + R"({"name": "x"})";
    many += "]";
    const bad_case cases[] = {
        {"a plug that holds no parameter",
         Container(R"([{"name": "G", "module": "inv", "plug": "Signal in"}])"), "main.parameters[0].plug"},
        {"the container's io module", Container(R"([{"name": "G", "module": "io", "plug": "patchValue"}])"),
         "main.parameters[0]"},
        {"a value that is not a number", Container(R"([{"name": "G", "module": "s", "value": "loud"}])"),
         "main.parameters[0].value"},
        {"a program value that is not a number",
         Container(R"([{"name": "G", "module": "s"}])", R"([{"values": {"G": "1x"}}])"),
         "main.programs[0].values.G"},
        {"one module parameter described twice",
         Container(R"([{"name": "G", "module": "s"}, {"name": "H", "module": "s", "plug": "patchValue"}])"),
         "main.parameters[1]"},
        {"more programs than a manager stores", Container("[]", many), "main.programs"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // Parsing and compiling share one try block, so either stage may be the one that
            // rejects the description. An exception of another type is not caught here and fails
            // the test.
            CompileProject(ParseProjectDescription(c.json), ModuleFactory::Instance(), false);
            ADD_FAILURE() << "compiled";
        } catch (const DescriptionError& e) {
            // rfind with start position 0 can match only at the beginning, which makes this a
            // prefix test: main.parameters[0].plug satisfies main.parameters[0].
            EXPECT_EQ(e.Path().rfind(c.path, 0), 0u) << e.what();
        }
    }
}

// Gives -99, a value outside the slider's range, when the slot has no block or its size is not
// that of a float. The caller owns the block GetField hands back, hence the free, which accepts
// null.
float StoredFloat(PatchParameter_base& p, int32_t program) {
    float v = -99.0f;
    void* block = p.GetField(FT_VALUE, 0, program);
    if (block != nullptr && p.GetFieldSize(FT_VALUE, 0, program) == 4) std::memcpy(&v, block, 4);
    std::free(block);
    return v;
}

TEST(GainProject, TheLoaderReadsBackNamesProgramsAndEveryProgramsValue) {
    const std::vector<uint8_t> bytes =
        CompileProject(ParseProjectDescription(
                           Container(R"([{"name": "Level", "module": "s", "value": "2.5", "host": true}])",
                                     R"([{"name": "Low", "values": {"Level": "-4"}}, {"name": "High"}])")),
                       ModuleFactory::Instance(), false);
    InstallContainerProjectReader();
    CTessaLoomDocBase document(nullptr);
    // The span only views the vector, so bytes stays a named local that outlives the archive.
    CArchive archive(std::span<const uint8_t>(bytes.data(), bytes.size()));
    ASSERT_TRUE(document.LoadHeaderAndRoot(archive));
    project_main_container* main = document.FindMainContainer();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->PatchAutomatorInScope());
    EXPECT_EQ(main->GetProgramName(0), u"Low");
    EXPECT_EQ(main->GetProgramName(1), u"High");

    // The cast is unchecked: the container that was found must really be a ContainerMainContainer.
    CPatchManager* manager = static_cast<ContainerMainContainer*>(main)->Container()->GetOwnPatchManager();
    ASSERT_NE(manager, nullptr);
    // Must be fatal, because the next line dereferences begin(), which an empty map does not
    // allow.
    ASSERT_EQ(manager->GetParameters().size(), 1u);
    PatchParameter_base& level = *manager->GetParameters().begin()->second;
    EXPECT_EQ(level.GetName(), u"Level");
    EXPECT_FALSE(level.IsPrivate());
    ASSERT_NE(level.GetOwner(), nullptr);
    EXPECT_EQ(level.GetOwner()->GetModulePath().substr(level.GetOwner()->GetModulePath().rfind(u'/')),
              u"/Slider");
    // Program 0 overrides the parameter's 2.5 with -4, which normalises to (-4 + 5) / 10 = 0.1;
    // the default would have given 0.75.
    EXPECT_FLOAT_EQ(StoredFloat(level, 0), -4.0f);
    EXPECT_FLOAT_EQ(StoredFloat(level, 1), 2.5f);    // no value given: the parameter's own
    EXPECT_FLOAT_EQ(StoredFloat(level, 127), 2.5f);  // programs past the described ones
    // The range comes from the slider's pins: -4 of -5..5.
    EXPECT_NEAR(level.GetNormalized(), 0.1f, 1e-6f);

    std::vector<vst_parameter*> entries;
    main->CollectVstParameters(entries);
    // Not an ASSERT, so that a wrong count still reaches the loop that deletes the collected
    // entries, which belong to the caller.
    EXPECT_EQ(entries.size(), 1u);
    for (vst_parameter* e : entries) delete e;
}

}  // namespace
