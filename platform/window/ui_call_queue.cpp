/*
 * Runs functions on the thread that constructed the queue. CallAndWait on that thread runs the
 * call directly. On any other thread it queues a shared Pending, wakes the owner through wake_,
 * and blocks until Drain has run the call or Close gives up on it. Drain runs queued calls on
 * whichever thread calls it.
 */
#include "platform/window/ui_call_queue.h"

UiCallQueue::UiCallQueue(Wake wake) : wake_(std::move(wake)), uiThread_(std::this_thread::get_id()) {}

bool UiCallQueue::CallAndWait(std::function<void()> call) {
  // Running inline avoids waiting on a queue that only this thread drains, which would never
  // return.
  if (std::this_thread::get_id() == uiThread_) {
    if (IsClosed()) return false;
    call();
    return true;
  }
  // Shared so the record stays alive for both the waiter and the drainer, even after Close clears
  // the queue.
  auto pending = std::make_shared<Pending>();
  pending->call = std::move(call);
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(pending);
  }
  changed_.notify_all();
  // The wake callback gets only a weak reference, so it cannot keep the queue alive.
  if (wake_) wake_(weak_from_this());
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return pending->done || closed_; });
  // Returns false once Close has come first, even if Drain has already taken the call and is still
  // running it.
  return pending->done;
}

int UiCallQueue::Drain(int maxCalls) {
  int ran = 0;
  while (ran < maxCalls) {
    std::shared_ptr<Pending> next;
    {
      std::lock_guard lock(mutex_);
      // After Close, no further calls are taken; a call already taken still finishes.
      if (closed_ || queue_.empty()) break;
      next = queue_.front();
      queue_.pop_front();
    }
    // The call runs without the lock held, so it may use the queue itself.
    next->call();
    ++ran;
    {
      std::lock_guard lock(mutex_);
      next->done = true;
    }
    changed_.notify_all();
  }
  return ran;
}

bool UiCallQueue::HasPending() const {
  std::lock_guard lock(mutex_);
  return !closed_ && !queue_.empty();
}

void UiCallQueue::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
  }
  changed_.notify_all();
}

bool UiCallQueue::IsClosed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}
