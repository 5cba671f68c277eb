#include "platform/window/window.h"

#include <mutex>

void DialogHandler::OnCommand(Window& window, int id, int notifyCode) {
  if (notifyCode == kNotifyClicked && (id == kIdOk || id == kIdCancel)) window.EndDialog(id);
}

void DialogHandler::OnSysCommand(Window& window, int command) {
  if ((command & 0xFFF0) == kSysCommandClose) window.EndDialog(kIdCancel);
}

namespace {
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
