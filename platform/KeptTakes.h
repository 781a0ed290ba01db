#pragma once
// Recordings that replace a file of the same name without destroying it: a finished take,
// written under a temporary name beside its target, takes the target's name, and what was
// there before stays beside it under the next free numbered name ("take.wav" is kept as
// "take-1.wav", then "take-2.wav", ...). The earlier take never leaves the disk, not even for
// a moment when the file system has hard links. Disk paths are UTF-8; for the GUI thread.

#include <string>

namespace platform {

// A temporary name beside `target` for a take being written, never the same twice in this
// process ("dir/take.wav.tmp<process id>-<count>").
std::string temporary_take_name(const std::string& target);

// "dir/take.wav", 3 -> "dir/take-3.wav"; a name without an extension gets the number at its
// end ("dir/take" -> "dir/take-3").
std::string numbered_take_name(const std::string& path, int number);

// Moves the finished file at `temp` to `target`. A non-empty file at `target` is first kept
// under the lowest free numbered name, which `kept_as` answers (empty when nothing was kept).
// Anything at `target` but a file is refused. False when the earlier take could not be kept
// or the move failed: `target` then holds what it held and `temp` is left where it was.
bool publish_keeping_previous(const std::string& temp, const std::string& target, std::string& kept_as);

}  // namespace platform
