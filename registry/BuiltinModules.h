#pragma once
// The module types this plug-in knows without any module plug-in file. RegisterBuiltinModules
// runs every registration, in a fixed order, into a registry; ModuleFactory::Instance calls it
// once per process. A module class is connected by editing its row in BuiltinModules.cpp.
// Declared here for the registry; defined in shell/BuiltinModules.cpp, the one place that knows
// every built-in type.

#include <cstdint>
#include <string>

class ModuleFactory;

void RegisterBuiltinModules(ModuleFactory& registry);

// The number of registrations and of distinct ids they make ("Container" and "TL Patch
// Automator" are registered twice).
inline constexpr int kBuiltinRegistrationCount = 130;
inline constexpr int kBuiltinIdCount = 128;

// The text of a module name or group string id in this plug-in's string table; empty for ids
// the table does not hold.
std::u16string LoadModuleString(uint32_t string_id);
