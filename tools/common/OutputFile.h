#pragma once
// OutputFile: one file a command-line tool writes, made so that no run loses a file the user
// already has. Before any work the path is checked: its folder must exist, it must not be a
// folder, and it must not be one of the run's inputs (compared by file identity, so another
// name or a link of an input is refused too) nor another output of the run. The tool then
// writes to a temporary file beside the target, and Commit renames it into place (an output
// that is a symbolic link, a dangling one too, replaces or makes the file the link names: the
// link stays; a loop of links is refused). A run that fails, or is interrupted (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT), leaves the previous file as it was. An output that is a device
// or a pipe (/dev/null) is written in place.
//
// Also the checks of a tool's input files: a missing file, a folder or an unreadable file is
// reported with its path and what is wrong with it.

#include <initializer_list>
#include <string>
#include <vector>

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks `path` and makes the temporary file. `inputs` are the files the run reads (empty
    // names are skipped); `others` the outputs prepared before this one. False, with a message
    // naming the path, when the path cannot or must not be written.
    bool Prepare(const std::string& path, const std::vector<std::string>& inputs,
                 const std::vector<const OutputFile*>& others, std::string& error);

    bool Prepared() const { return !temporary_.empty(); }
    // The output is a device or a pipe, written in place (TemporaryPath is the path).
    bool InPlace() const { return direct_; }
    const std::string& Path() const { return path_; }
    // Where the tool writes the output until Commit.
    const std::string& TemporaryPath() const { return temporary_; }

    // Renames the temporary file to the path (through a link, onto the file the link names).
    bool Commit(std::string& error);
    // Removes the temporary file; the previous file stays.
    void Discard();
    // Commits every prepared file of `files` as one step: an interrupt waits until all are in
    // place. Stops at the first that fails and discards the rest.
    static bool CommitAll(std::initializer_list<OutputFile*> files, std::string& error);

    // Other scratch files and folders of the run, removed when the run is interrupted (files
    // before folders; a folder goes only once empty).
    static void RemoveOnInterrupt(const std::string& path);
    static void KeepOnInterrupt(const std::string& path);
    // A new hidden folder in the folder of `beside` for a helper's files, whatever their names:
    // an interrupt removes it with everything in it. Empty when it cannot be made.
    static std::string MakeScratchFolder(const std::string& beside);
    // Removes the scratch folder and everything in it.
    static void RemoveScratchFolder(const std::string& path);
    // A helper process the tool waits for (0: none): an interrupt ends it before the scratch
    // files go, so that it leaves nothing behind.
    static void SetRunningChild(long pid);
    // What the tool prints on standard error when an interrupt ends it (a whole line).
    static void SetInterruptMessage(const std::string& message);
    // Ends the tool as the signal would have (after removing the temporary files): for a
    // helper that died of an interrupt, which the tool shares.
    [[noreturn]] static void EndInterrupted(int signal_number);

    // Empty when `path` names a readable file; else what is wrong, naming the path.
    static std::string CheckInput(const std::string& path);

private:
    std::string path_;       // as the user gave it
    std::string target_;     // the file finally replaced (links resolved)
    std::string temporary_;  // beside the target
    bool direct_ = false;    // a device or a pipe, written in place
};
