#pragma once
// A project description compiled by the project tool's library and loaded through the real
// reader in this process, the way the plug-in loads the project it carries: the shared set-up
// of the tests that build a project's graph without a plug-in binary.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/archive/CArchive.h"
#include "registry/ModuleFactory.h"
#include "shell/CTessaLoomDocBase.h"
#include "shell/ContainerProjectModel.h"
#include "tools/tessaloom-project/ProjectCompiler.h"
#include "tools/tessaloom-project/ProjectDescription.h"

namespace tl_test {

inline std::vector<uint8_t> CompileDescription(const char* json) {
    return CompileProject(ParseProjectDescription(json), ModuleFactory::Instance(), false);
}

struct LoadedProject {
    CTessaLoomDocBase document{nullptr};
    std::vector<uint8_t> bytes;
    std::unique_ptr<CArchive> archive;
    ContainerProjectModel* model = nullptr;

    explicit LoadedProject(const char* json) : bytes(CompileDescription(json)) {
        InstallContainerProjectReader();
        archive = std::make_unique<CArchive>(std::span<const uint8_t>(bytes.data(), bytes.size()));
        EXPECT_TRUE(document.LoadHeaderAndRoot(*archive));
        model = dynamic_cast<ContainerProjectModel*>(document.Root());
    }
};

}  // namespace tl_test
