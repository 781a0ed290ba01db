/*
 * Guards the task list with a mutex that is held only while the list is touched, not while tasks
 * run.
 */
#include "platform/window/GuiThreadQueue.h"

namespace platform::window {

void GuiThreadQueue::Post(Task task) {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
}

void GuiThreadQueue::RunPending() {
    std::vector<Task> tasks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A task that calls Post while this lock was held would deadlock.
        tasks.swap(tasks_);
    }
    for (Task& t : tasks)
        if (t) t();
}

bool GuiThreadQueue::Empty() {
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_.empty();
}

}  // namespace platform::window
