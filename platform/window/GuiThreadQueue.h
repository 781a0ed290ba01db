#pragma once
// GuiThreadQueue: tasks posted from any thread, run on the GUI thread by the screen that owns
// the queue, on its next turn. Worker threads hold it through a std::weak_ptr, so a screen
// that closed meanwhile (the editor went away) simply never runs their tasks: a task posted
// to an expired queue is dropped by the poster.

#include <functional>
#include <mutex>
#include <vector>

namespace platform::window {

class GuiThreadQueue {
public:
    using Task = std::function<void()>;

    // Any thread.
    void Post(Task task);
    // GUI thread: runs the tasks posted before the call, oldest first. A task may post more;
    // those run on the next call.
    void RunPending();
    bool Empty();

private:
    std::mutex mutex_;
    std::vector<Task> tasks_;
};

}  // namespace platform::window
