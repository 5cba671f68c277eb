// The queue behind UiCaller, shared by both realisations: a worker pushes a
// call and waits; the user-interface thread drains the queue. Closing wakes
// every waiter and refuses further calls, so nothing waits on a dead window.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/window/window.h"

class UiCallQueue : public UiCaller, public std::enable_shared_from_this<UiCallQueue> {
 public:
  // `wake` is called (from the worker) after a call was queued, so the
  // user-interface thread can be told to drain this queue; may be empty.
  using Wake = std::function<void(std::weak_ptr<UiCallQueue>)>;
  explicit UiCallQueue(Wake wake = {});

  bool CallAndWait(std::function<void()> call) override;

  // User-interface thread: runs the queued calls, at most `maxCalls` of
  // them; returns how many ran.
  int Drain(int maxCalls = std::numeric_limits<int>::max());
  bool HasPending() const;
  // User-interface thread: no call runs any more; waiting workers return false.
  void Close();
  bool IsClosed() const;
  std::thread::id UiThread() const { return uiThread_; }

 private:
  struct Pending {
    std::function<void()> call;
    bool done = false;
  };
  Wake wake_;
  std::thread::id uiThread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Pending>> queue_;
  bool closed_ = false;
};
