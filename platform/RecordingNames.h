#pragma once
// The rule every recorder applies to the name of its take, whether typed into "File Name",
// stored in the project or fed by another module at run time.

#include <cstddef>
#include <string>
#include <string_view>

// Longest recording name a module may feed to a recorder at run time.
constexpr std::size_t kMaxFedRecordingName = 1024;
// Why a recorder refuses the recording name `name` (not empty), as " (REASON)" for its "File
// open error" message; empty when it takes it. One rule for every recorder: the name must end
// in a file name (not "", "." or ".."), and unless it `may_be_absolute` (a name the project
// stores) it stays inside the plug-in's folder (no drive, no leading separator, no "." or ".."
// or empty part). A name `fed` by another module at run time has at most
// kMaxFedRecordingName characters.
std::u16string RecordingNameProblem(std::u16string_view name, bool may_be_absolute, bool fed);
