#pragma once
// DescriptionWarnings: what a description may say but a user would hear as silence, or
// otherwise than written, found without failing the check: a hosted VST plug-in that is
// neither embedded nor in the VST folders, that crashes, aborts, ends the process or hangs
// when it is loaded (it would take the host down), whose described state it has no place for
// (see PlanHostedState), whose values lie outside 0 to 1, or whose editor would scroll in a
// project without a panel size; a data file a module reads that is not embedded (nor an
// existing absolute path; a name without an extension gets the pin's default one, as the
// module opens it); a WAV or SoundFont file, embedded or by absolute path, that the players
// refuse (read by their own readers); programs past the program count the host sees; a line
// given twice (what it carries arrives twice); a note source whose "Polyphony" is below its
// container's; a song entry naming a pattern the sequencer does not describe; and a feedback
// loop (lines that lead from a module back to itself without a "Feedback Delay"), which the
// plug-in refuses to play. Each warning names the JSON path of what it is about.

#include <string>
#include <vector>

#include "tools/tessaloom-project/ProjectDescription.h"

class ModuleFactory;

// `folder` is the description's folder (where a file not embedded may have been meant to come
// from).
std::vector<std::string> DescriptionWarnings(const ProjectDescription& description, const ModuleFactory& registry,
                                             const std::string& folder);
