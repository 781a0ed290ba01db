#pragma once
// Recordings that replace a file of the same name without destroying it: a finished take,
// written under a temporary name beside its target, takes the target's name, and what was
// there before stays beside it under the next free numbered name ("take.wav" is kept as
// "take-1.wav", then "take-2.wav", ...). The earlier take never leaves the disk, not even for
// a moment when the file system has hard links. Recorders of other plug-ins or hosts may share
// a folder: a take being written is locked by its writer, and naming takes is done with the
// folder locked (FileLock.h). Where the folder cannot be locked a take never replaces anything:
// it is given a free name. Disk paths are UTF-8; for the GUI thread.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

class DiskFile;
class File;
class FileLock;

// A temporary name beside `target` for a take being written, never the same twice in this
// process ("dir/take.wav.tmp<process id>-<count>").
std::string temporary_take_name(const std::string& target);
// Creates the temporary file of a take for `target` under a temporary_take_name that no file
// or link has yet (one an ended process of the same id left is never written over), opens it
// for writing and locks it in `lock`; `temp` answers its name. The writer holds the lock for
// the take's whole life, until the take has its name or is removed: recovery never touches a
// take whose lock it cannot take. False when none could be made; `problem` then answers why,
// as the system says it ("the take could not be locked: Input/output error" when the lock
// failed for another reason than a file system that takes none).
bool create_temporary_take(const std::string& target, DiskFile& file, std::string& temp, FileLock& lock,
                           std::string* problem = nullptr);

// Why what is at `path` cannot even be looked at (a name too long, a folder without
// permission), as the system says it; empty when it can, or when nothing is there.
std::string path_problem(const std::string& path);

// What follows "File open error : PATH" when a recorder may not write its take at `path`
// (a UTF-16 name): " (it exists and is not a KIND: it is left alone)" when another kind of
// file is there, else why its folder takes no file (WriteFailureText) or the system's reason.
std::u16string take_refusal_text(std::u16string_view path, std::u16string_view kind);

// What follows "File open error : PATH" when a take's file for `path` (a UTF-16 name) could
// not be made: why its folder takes no file (WriteFailureText), else `problem`, the reason
// create_temporary_take gave, in brackets; empty when neither says anything.
std::u16string take_creation_failure_text(std::u16string_view path, const std::string& problem);

// "dir/take.wav", 3 -> "dir/take-3.wav"; a name without an extension gets the number at its
// end ("dir/take" -> "dir/take-3").
std::string numbered_take_name(const std::string& path, int number);

// Moves the finished file at `temp` to `target`. A non-empty file at `target` is first kept
// under the lowest free numbered name, which `kept_as` answers (empty when nothing was kept).
// Both steps are taken with the folder locked: no other recorder or recovery, of this process
// or another, comes between them. Anything at `target` but a file is refused. False when the
// earlier take could not be kept, the move failed, or the folder stayed locked by another for
// seconds (`folder_busy` answers true then: the take waits at `temp` for the next recovery):
// `target` then holds what it held and `temp` is left where it was.
// Where the folder cannot be locked (a file system without locks, a lock that fails) nothing
// is ever put over a name: the take gets `target` when that name is free, else the lowest free
// numbered name, which `placed_as` answers (what is at `target` stays as it was); both through
// a hard link or a rename that refuses to replace. Where the file system has neither, the take
// stays at `temp` (false).
bool publish_keeping_previous(const std::string& temp, const std::string& target, std::string& kept_as,
                              bool* folder_busy = nullptr, std::string* placed_as = nullptr);

// Gives the file at `file` the lowest free numbered name of `target`, never replacing
// anything, with the folder locked; `kept_as` answers it. False (the file where it was) when
// no name could be given.
bool keep_under_numbered_name(const std::string& file, const std::string& target, std::string& kept_as);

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

// What became of the unfinished takes of ended writers beside one target.
struct leftover_report {
    std::vector<std::string> kept;        // finished, under these numbered names
    std::vector<std::string> not_named;   // finished, but still under their temporary names
    std::vector<std::string> unreadable;  // left as they are
    // The take under the target's name, recorded before kept ones, went to a numbered name
    // first (empty when it did not): the numbers follow the order of recording.
    std::string earlier_take;
    std::string earlier_kept_as;
    // Leftovers that held nothing, removed.
    std::vector<std::string> removed;
    // The folder takes no file locks (ENOLCK: leftovers cannot be recovered there); set the
    // first time a recovery looks at that folder in this process, empty otherwise.
    std::string lockless_folder;
    // The folder cannot be listed (written but not read: leftovers there are never found), and
    // the system's reason; set the first time in this process, as lockless_folder.
    std::string unlistable_folder;
    std::string unlistable_reason;
};
// At most this many leftovers are handled at a time (the rest at the next call).
constexpr int kMaxLeftoversAtOnce = 32;
// Finds the temporary takes beside `target` ("take.wav.tmp<process id>-<count>") whose lock it
// can take without waiting (their writer has ended, whatever its process id), finishes each
// through `finish` and keeps them under the next free numbered names of `target`, in the order
// they were recorded (when they were last written to); a take at `target` recorded before
// some of them is first given the next number itself (only with the folder locked). Takes that
// hold nothing are removed. Takes being written are left alone; so are all where files take no
// locks.
leftover_report recover_leftover_takes(const std::string& target, finish_leftover finish);
// The message a recorder shows for `report`, naming every file; empty when it has nothing to say.
std::string leftover_message(const leftover_report& report);

// The message for a finished take left at `temp` because the folder of `target` stayed locked
// by another past the wait: where it is, and that the next recovery of `target` numbers it.
std::string waiting_take_message(const std::string& target, const std::string& temp);

// The message for a finished take given the numbered name `placed` because the folder of
// `target` cannot be locked and the name was taken.
std::string placed_take_message(const std::string& target, const std::string& placed);

// A test's pause between two steps that others must not come between: "created" (a take's
// temporary file is made and not yet locked), "publish" (the earlier take has its numbered
// name, the new take not yet the target's) and "keep" (a take has its numbered name and still
// its temporary one). Null, the default, pauses nothing.
using take_step_pause = void (*)(const char* step);
void set_take_step_pause_for_tests(take_step_pause pause);
// Tests: the file system takes no hard links and no rename that refuses to replace (link
// fails with EPERM, renameat2 with EINVAL), as FUSE folders may.
void set_no_hard_links_for_tests(bool on);
// Tests: listing a folder of takes fails with `error` (0, the default: folders are listed), as
// for a folder that may be written but not read.
void set_folder_listing_error_for_tests(int error);

}  // namespace platform
