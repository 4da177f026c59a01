/*
 * Carries tasks from any thread to the thread that called Initialize, through a message-only
 * window. Post moves the function to the heap and passes its pointer in the lParam of a private
 * message; the window procedure takes ownership back and runs it. g_lock guards g_window between
 * Post and Destroy. Each allocation is freed once: after running, by Post when posting fails, or
 * by DropQueued when Destroy finds it still queued.
 */
#include "ui/ui_task.h"

#include <windows.h>

#include <mutex>

namespace qws::uitask {

namespace {

constexpr UINT kRunTask = WM_APP + 0x3A0;
constexpr wchar_t kClassName[] = L"QwsUiTaskWindow";

std::mutex g_lock;
HWND g_window = nullptr;

LRESULT CALLBACK TaskWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTask) {
    // The unique_ptr frees the task after it runs, even if it throws.
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
    if (task && *task) (*task)();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Frees the tasks still queued for `window` without running them.
void DropQueued(HWND window) {
  MSG message;
  while (PeekMessageW(&message, window, kRunTask, kRunTask, PM_REMOVE))
    delete reinterpret_cast<std::function<void()>*>(message.lParam);
}

}  // namespace

void Initialize() {
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_window) return;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = TaskWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kClassName;
  RegisterClassExW(&windowClass);  // fails harmlessly when already registered
  g_window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             windowClass.hInstance, nullptr);
}

void Destroy() {
  HWND window;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    window = g_window;
    g_window = nullptr;
  }
  if (!window) return;
  // Queued tasks are freed before the window goes, since destroying it would leave their
  // allocations unfreed.
  DropQueued(window);
  DestroyWindow(window);
}

bool Post(std::function<void()> task) {
  auto* owned = new std::function<void()>(std::move(task));
  std::lock_guard<std::mutex> guard(g_lock);
  // Posting under the lock keeps Destroy from clearing the window between the check and the post.
  if (g_window && PostMessageW(g_window, kRunTask, 0, reinterpret_cast<LPARAM>(owned))) return true;
  delete owned;
  return false;
}

}  // namespace qws::uitask
