#pragma once
// DescriptionWarnings: what a description may say but a user would hear as silence, found
// without failing the check: a hosted VST plug-in that is neither embedded nor in the VST
// folders, a data file a module reads that is not embedded (nor an existing absolute path), a
// song entry naming a pattern the sequencer does not describe, and a feedback loop (lines that
// lead from a module back to itself without a "Feedback Delay"), which the plug-in refuses to
// play. Each warning names the JSON path of what it is about.

#include <string>
#include <vector>

#include "tools/tessaloom-project/ProjectDescription.h"

class ModuleFactory;

// `folder` is the description's folder (where a file not embedded may have been meant to come
// from).
std::vector<std::string> DescriptionWarnings(const ProjectDescription& description, const ModuleFactory& registry,
                                             const std::string& folder);
