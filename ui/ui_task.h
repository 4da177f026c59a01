// The one way from a worker thread to the windows: a task posted here runs on the UI thread, in
// the order of posting, when that thread's message loop comes to it. A task that refers to a
// window or a page checks a lifetime token first (see Alive), since its owner may have gone.
#pragma once

#include <functional>
#include <memory>

namespace qws::uitask {

// Creates the channel's message-only window on the calling thread, which becomes the UI thread.
void Initialize();
// Drops the tasks not yet run and destroys the window; later posts are dropped.
void Destroy();
// From any thread. False when the channel is not open (the task is dropped).
bool Post(std::function<void()> task);

// A token that an owner holds while it lives; tasks keep a weak copy and skip their work once
// the owner has gone.
using Alive = std::shared_ptr<const bool>;
inline Alive MakeAlive() { return std::make_shared<const bool>(true); }

// Posts `task`, which runs only if the owner of `alive` still lives when the UI thread comes to it.
inline bool PostWhileAlive(std::weak_ptr<const bool> alive, std::function<void()> task) {
  return Post([alive = std::move(alive), task = std::move(task)] {
    if (alive.lock()) task();
  });
}

}  // namespace qws::uitask
