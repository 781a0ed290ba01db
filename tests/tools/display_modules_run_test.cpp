// The display modules played in process: what their audio side measures reaches their
// document objects through the DSP-to-GUI queue and the modules' patch parameters, as the
// application's idle pump delivers it.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "document/CContainer.h"
#include "document/IPlug.h"
#include "document/ModuleBaseServices.h"
#include "engine/ConnectPlugs.h"
#include "engine/TlAudioMaster.h"
#include "engine/ug_base.h"
#include "panel/Ctl_LED.h"
#include "panel/Ctl_VoltMeter.h"
#include "params/CPatchManager.h"
#include "params/byte_streams.h"
#include "params/vst_parameter.h"
#include "shell/ContainerProjectModel.h"
#include "support/GuiCapture.h"
#include "tools/loaded_project.h"

namespace {

const char kJson[] = R"({
  "main": { "name": "Meters", "outputs": ["Left"],
    "modules": [
      { "id": "tone", "type": "1 KHz Tone" },
      { "id": "led", "type": "LED Indicator", "name": "Led" },
      { "id": "peak", "type": "Peak Meter", "name": "Peak" },
      { "id": "volts", "type": "Volt Meter", "name": "Volts", "pins": { "Signal in": "-5" } } ],
    "lines": [
      { "from": "tone:Signal Out", "to": "led:Signal in" },
      { "from": "tone:Signal Out", "to": "peak:Signal in" },
      { "from": "tone:Signal Out", "to": "io:Left" } ] } })";

TEST(DisplayModulesRun, MeasuredValuesReachTheDocumentObjects) {
    tl_test::LoadedProject p(kJson);
    ASSERT_NE(p.model, nullptr);
    auto* main = static_cast<ContainerMainContainer*>(p.model->FindMainContainer())->Container();
    Ctl_LED* led = nullptr;
    Ctl_PeakMeter* peak = nullptr;
    Ctl_VoltMeter* volts = nullptr;
    for (CUG* m : main->ChildModules()) {
        if (auto* x = dynamic_cast<Ctl_PeakMeter*>(m))
            peak = x;
        else if (auto* y = dynamic_cast<Ctl_LED*>(m))
            led = y;
        if (auto* z = dynamic_cast<Ctl_VoltMeter*>(m)) volts = z;
    }
    ASSERT_NE(led, nullptr);
    ASSERT_NE(peak, nullptr);
    ASSERT_NE(volts, nullptr);
    CPatchManager* manager = main->GetPatchManager();
    ASSERT_NE(manager, nullptr);

    InstallGraphBuildHooks();
    InstallModuleBaseServices();
    p.model->HookUpHostIo();
    gui_capture_host host;
    TlAudioMaster master(&host);
    master.ChooseSubBlockSize(64);
    std::unique_ptr<ug_base> root(p.model->BuildDsp(master));
    ASSERT_NE(root, nullptr);
    master.Start(root.get());
    master.SetRunning(true);
    for (int i = 0; i < 700; ++i) {  // about a second
        master.ProcessBlock(64);
        for (const auto& m : host.Read()) {
            byte_input_stream s(m.payload);
            manager->OnMessage(m.handle, m.id, s);
        }
    }
    // The tone lights the LED (threshold 3.3 V: the top of its parameter, position 1) and
    // shows on the peak meter; the volt meter shows the -5 V on its input, which the 0..10 of
    // a plain parameter would have held at 0.
    EXPECT_DOUBLE_EQ(led->GetRealValue(0), 10.0);
    EXPECT_GT(peak->GetRealValue(0), 0.0);
    EXPECT_LE(peak->GetRealValue(0), 0.1);
    EXPECT_NEAR(volts->GetRealValue(0), -5.0, 0.05);
    EXPECT_EQ(volts->GetValueText().substr(0, 2), u"-5");

    master.SetRunning(false);
    root.reset();
    p.model->ForgetDsp();
}

// A meter only shows a value: adding one to a project must not give the plug-in a host
// parameter. Each display module beside one host slider leaves that slider the only entry.
TEST(DisplayModulesRun, MetersAddNoHostParameters) {
    for (const char* type : {"LED Indicator", "Peak Meter", "Volt Meter"}) {
        SCOPED_TRACE(type);
        const std::string json = std::string(R"({ "main": { "name": "M", "outputs": ["Left"],
            "modules": [ { "id": "gain", "type": "Slider" }, { "id": "meter", "type": ")") +
                                 type + R"(" } ],
            "lines": [ { "from": "gain:Signal Out", "to": "meter:Signal in" },
                       { "from": "gain:Signal Out", "to": "io:Left" } ],
            "parameters": [ { "name": "Gain", "module": "gain", "plug": "patchValue", "host": true } ] } })";
        tl_test::LoadedProject p(json.c_str());
        ASSERT_NE(p.model, nullptr);
        std::vector<vst_parameter*> entries;
        p.model->FindMainContainer()->CollectVstParameters(entries);
        std::vector<std::u16string> names;
        for (vst_parameter* e : entries) {
            names.push_back(e->GetName());
            delete e;
        }
        EXPECT_EQ(names, std::vector<std::u16string>{u"Gain"});
    }
}

}  // namespace
