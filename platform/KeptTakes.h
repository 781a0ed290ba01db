#pragma once
// Recordings that replace a file of the same name without destroying it: a finished take,
// written under a temporary name beside its target, takes the target's name, and what was
// there before stays beside it under the next free numbered name ("take.wav" is kept as
// "take-1.wav", then "take-2.wav", ...). The earlier take never leaves the disk, not even for
// a moment when the file system has hard links. Disk paths are UTF-8; for the GUI thread.

#include <string>
#include <vector>

namespace platform {

class DiskFile;
class File;

// A temporary name beside `target` for a take being written, never the same twice in this
// process ("dir/take.wav.tmp<process id>-<count>").
std::string temporary_take_name(const std::string& target);
// Creates the temporary file of a take for `target` under a temporary_take_name that no file
// or link has yet (one an ended process of the same id left is never written over) and opens
// it for writing; `temp` answers its name. False when none could be made.
bool create_temporary_take(const std::string& target, DiskFile& file, std::string& temp);

// "dir/take.wav", 3 -> "dir/take-3.wav"; a name without an extension gets the number at its
// end ("dir/take" -> "dir/take-3").
std::string numbered_take_name(const std::string& path, int number);

// Moves the finished file at `temp` to `target`. A non-empty file at `target` is first kept
// under the lowest free numbered name, which `kept_as` answers (empty when nothing was kept).
// Anything at `target` but a file is refused. False when the earlier take could not be kept
// or the move failed: `target` then holds what it held and `temp` is left where it was.
bool publish_keeping_previous(const std::string& temp, const std::string& target, std::string& kept_as);

// Gives the file at `file` the lowest free numbered name of `target`, never replacing
// anything; `kept_as` answers it. False (the file where it was) when no name could be given.
bool keep_under_numbered_name(const std::string& file, const std::string& target, std::string& kept_as);

// Whether the process `pid` of a temporary take name has ended. A process that exists but
// may not be signalled (another user's) counts as alive; so does a process that took the
// number of an ended one: its takes are left alone.
bool take_process_is_gone(long pid);

// What a recorder's format makes of an unfinished take, opened for reading and writing.
enum class leftover_state {
    finished,       // its sizes now count the whole units it holds: a valid file of its kind
    holds_nothing,  // no whole unit (a header cut short, or none written)
    unreadable,     // not a take of this kind: left as it is
    write_failed,   // it could not be written (with `may_grow`, growing it failed)
};
// Finishes the take in `file`. With `may_grow` false it may not grow the file (a full disk):
// what it must add goes over the end of what is there.
using finish_leftover = leftover_state (*)(File& file, bool may_grow);

// Finishes the take at `path` in place through `finish`: once letting it grow, and once more
// without when that write failed. Only a regular file that is not a symbolic link is opened.
leftover_state finish_take_in_place(const std::string& path, finish_leftover finish);

// A take at `temp_path` that a full disk cut short: finished in place, then kept beside `target`
// under the next free numbered name (`kept_as`; `temp_path` is cleared once it has gone there),
// or removed when it holds nothing (`temp_path` cleared too). Answers what finishing found.
leftover_state keep_cut_short_take(std::string& temp_path, const std::string& target, std::string& kept_as,
                                   finish_leftover finish);

// What became of the unfinished takes of ended processes beside one target.
struct leftover_report {
    std::vector<std::string> kept;        // finished, under these numbered names
    std::vector<std::string> not_named;   // finished, but still under their temporary names
    std::vector<std::string> unreadable;  // left as they are
};
// At most this many leftovers are handled at a time (the rest at the next call).
constexpr int kMaxLeftoversAtOnce = 32;
// Finds the temporary takes beside `target` ("take.wav.tmp<process id>-<count>") whose process
// has ended, finishes each through `finish` and keeps it under the next free numbered name
// of `target`. Takes that hold nothing are removed. Takes of living processes are left alone.
leftover_report recover_leftover_takes(const std::string& target, finish_leftover finish);
// The message a recorder shows for `report`, naming every file; empty when it has nothing to say.
std::string leftover_message(const leftover_report& report);

}  // namespace platform
