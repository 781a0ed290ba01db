#pragma once
// A turn at a process-wide library that is not safe to enter from two threads at once.
//
// Every plug-in made with this runtime carries its own copy of it into the host's process,
// while a system library (Xlib's input methods, fontconfig) is loaded once and shared by all
// of them: a mutex of ours only keeps one copy's threads apart. A turn is a lock on a file
// that every copy in this process reaches and no other process does (an entry of the
// process's own /proc folder; each holder opens it itself, so threads of one copy exclude one
// another as well, and the system drops the lock if the holder's thread dies with the
// process). Each library has a file of its own, so a turn at one never waits for a turn at
// the other. Without /proc the turn is taken without a lock.
//
// Held for the few milliseconds a library call takes. GUI threads only; a thread never takes
// a turn it already holds.

namespace platform {

class LibraryTurn {
public:
    enum class library { xlib_input_method, fontconfig };

    explicit LibraryTurn(library which);
    ~LibraryTurn();
    LibraryTurn(const LibraryTurn&) = delete;
    LibraryTurn& operator=(const LibraryTurn&) = delete;

private:
    library which_;
    int fd_ = -1;
};

}  // namespace platform
