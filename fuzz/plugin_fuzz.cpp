// Feeds arbitrary bytes as a whole plug-in file (the runtime with the project appended as a
// resource) the way the plug-in starts: the resource table is found at the end of the file,
// the project resource is unscrambled and loaded (header, embedded files, root container,
// module database, the checks of every plug and line), the host's IO modules are hooked up
// and the DSP graph is built and ordered; a graph that built has a block behind every audio
// plug its modules read or write. Everything is released whether that worked or not.
// Any crash, leak, hang or sanitizer report is a fault of the readers or the build.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>

#include "shell/ContainerProjectModel.h"
#include "registry/ModuleFactory.h"
#include "engine/ConnectPlugs.h"
#include "engine/TlAudioMaster.h"
#include "engine/TlException.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "platform/MessageBox.h"
#include "platform/Resources.h"
#include "shell/CTessaLoomDocBase.h"

namespace {

constexpr char kProjectType[] = "TL1";
constexpr uint32_t kProjectId = 165;

void SetUpOnce() {
    static const bool done = [] {
        ModuleFactory::Instance();
        InstallGraphBuildHooks();  // as the plug-in does: unfed inputs get their value sources
        platform::set_message_box_echo(false);
        InstallContainerProjectReader();
        return true;
    }();
    (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SetUpOnce();
    const auto table = platform::ResourceTable::parse(std::span<const uint8_t>(data, size));
    if (!table) return 0;
    const auto stored = table->find(kProjectType, kProjectId);
    if (!stored) return 0;
    {
        CTessaLoomDocVST document(nullptr);
        if (document.LoadFromStoredBytes(*stored, u"/fuzz/plugin.so") == 1) {
            if (auto* model = dynamic_cast<ContainerProjectModel*>(document.Root())) {
                model->HookUpHostIo();
                TlAudioMaster master(nullptr);
                try {
                    std::unique_ptr<ug_base> root(model->BuildDsp(master));
                    // A graph the plug-in would run reads every audio plug's block.
                    auto* container = dynamic_cast<ug_container*>(root.get());
                    if (container != nullptr && container->FindUnboundAudioPlug() != nullptr) __builtin_trap();
                    model->ForgetDsp();
                } catch (const TlException&) {
                } catch (const std::exception&) {
                }
            }
        }
    }
    ModuleFactory::Instance().DeleteDatabaseDuplicates();
    platform::clear_message_boxes();
    return 0;
}
