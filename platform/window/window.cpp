/*
 * Holds the standard dialog responses to Ok, Cancel and Close, the arithmetic that fits a window
 * onto one screen, and the process-wide application name, which a mutex guards for setting and
 * reading.
 */
#include "platform/window/window.h"

#include <algorithm>
#include <mutex>

void DialogHandler::OnCommand(Window& window, int id, int notifyCode) {
  if (notifyCode == kNotifyClicked && (id == kIdOk || id == kIdCancel)) window.EndDialog(id);
}

void DialogHandler::OnSysCommand(Window& window, int command) {
  // The low four bits are cleared before comparing, so a command value that differs from
  // kSysCommandClose only in those bits also cancels.
  if ((command & 0xFFF0) == kSysCommandClose) window.EndDialog(kIdCancel);
}

// Example: one screen {0,0,1366,736}, wanted {1300,700,200,100}, minimum 100 by 100. The size
// stays, x is clamped to 1366-200=1166 and y to 736-100=636, giving {1166,636,200,100}.
WindowRect FitOnScreens(WindowRect wanted, const std::vector<WindowRect>& screens, int minWidth, int minHeight) {
  wanted.width = std::max(wanted.width, minWidth);
  wanted.height = std::max(wanted.height, minHeight);
  if (screens.empty()) return wanted;
  // 64-bit: a saved place may hold any int.
  const auto overlap = [&](const WindowRect& s) -> int64_t {
    const int64_t w = std::min<int64_t>(int64_t(wanted.x) + wanted.width, int64_t(s.x) + s.width) -
                      std::max<int64_t>(wanted.x, s.x);
    const int64_t h = std::min<int64_t>(int64_t(wanted.y) + wanted.height, int64_t(s.y) + s.height) -
                      std::max<int64_t>(wanted.y, s.y);
    return w > 0 && h > 0 ? w * h : 0;
  };
  // Only a strictly larger overlap replaces the current pick, so ties and the no-overlap case keep
  // the earlier screen, the first one at worst.
  const WindowRect* screen = &screens.front();
  int64_t best = overlap(*screen);
  for (const WindowRect& s : screens)
    if (overlap(s) > best) {
      best = overlap(s);
      screen = &s;
    }
  // Larger than the screen: as large as it, unless the minimum says more.
  wanted.width = std::max(std::min(wanted.width, screen->width), minWidth);
  wanted.height = std::max(std::min(wanted.height, screen->height), minHeight);
  // When the window is wider than the screen, because the minimum forced it, `last` falls before
  // `start` and the window is aligned to the screen's start.
  const auto place = [](int at, int size, int start, int length) {
    const int64_t last = int64_t(start) + length - size;
    return last < start ? start : int(std::clamp<int64_t>(at, start, last));
  };
  wanted.x = place(wanted.x, wanted.width, screen->x, screen->width);
  wanted.y = place(wanted.y, wanted.height, screen->y, screen->height);
  return wanted;
}

namespace {
// Allocated and never deleted, so the name and its mutex stay usable even while static objects are
// being destroyed.
std::mutex& NameMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}
std::u16string& Name() {
  static std::u16string* name = new std::u16string();
  return *name;
}
}  // namespace

void SetApplicationName(std::u16string name) {
  std::lock_guard lock(NameMutex());
  Name() = std::move(name);
}

const std::u16string& ApplicationName() {
  std::lock_guard lock(NameMutex());
  return Name();
}
