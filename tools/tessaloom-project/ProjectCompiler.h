#pragma once
// ProjectCompiler: turns a checked ProjectDescription into project bytes through the project
// writer and the record writers of the document classes. Each record type has one small
// function; a record type whose writer is not part of this build makes the compile fail with
// RecordWriterMissing, naming the record type, instead of producing a project the loader
// would misread.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/tessaloom-project/ProjectDescription.h"

class ModuleFactory;
class Module_Info;

// A record type the compiler needs but cannot write in this build.
class RecordWriterMissing : public std::runtime_error {
public:
    explicit RecordWriterMissing(const std::string& record_type)
        : std::runtime_error("the writer of " + record_type + " records is not available in this build yet"),
          record_type_(record_type) {}
    const std::string& RecordType() const { return record_type_; }

private:
    std::string record_type_;
};

// The record types the compiler writes, each with whether this build can write it.
struct RecordWriterState {
    const char* record_type;
    bool available;
};
std::vector<RecordWriterState> ProjectRecordWriters();

// Checks the description against the module registry: every module type must be registered
// and placeable, every pin value must name a pin of its type, and a number pin's value must be
// a number of its kind. Throws DescriptionError with the path.
void CheckAgainstRegistry(const ProjectDescription& description, const ModuleFactory& registry);

// A pin's text without the blanks (spaces and tabs) around it: a bool pin of a checked
// description is stored so ("0" or "1"), which is how the plug-in reads it.
std::u16string PinTextWithoutBlanks(const std::u16string& text);

// Whether a description may place a module of the type: not one the plug-in makes itself where
// it needs it ("TL Voice Mute", the voices' output stage), nor a container's IO module (the id
// "io" stands for it).
bool IsPlaceableType(const Module_Info& type);

// Why a description may not place a module of type `id`, or empty when it may: a type the
// plug-in makes itself, or one this build does not have, with the nearest type names.
std::string TypeRefusal(const ModuleFactory& registry, const std::u16string& id);

// Compiles: plain project bytes (as a project file), or scrambled (as a plug-in carries them).
// Throws DescriptionError or RecordWriterMissing; archive errors propagate.
std::vector<std::uint8_t> CompileProject(const ProjectDescription& description, const ModuleFactory& registry,
                                         bool scrambled);
