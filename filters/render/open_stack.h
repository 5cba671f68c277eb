// What a renderer has opened (blocks, sections) and not yet closed, in
// order, to a bound: past it the openings are only counted, and as many
// ends are passed over. An end closes the innermost entry of its kind and
// all opened inside it; an end that matches nothing is passed over.
#pragma once
#include <cstddef>
#include <vector>

namespace render {

template <typename Entry>
class OpenStack {
 public:
  explicit OpenStack(size_t bound) : bound_(bound) {}
  // False past the bound: the opening is counted and is to be read past.
  bool HasRoom() {
    if (pastBound_ == 0 && entries_.size() < bound_) return true;
    ++pastBound_;
    return false;
  }
  void Push(Entry entry) { entries_.push_back(std::move(entry)); }
  Entry& Back() { return entries_.back(); }
  // Calls `close` for each entry the end of `kind` closes, innermost first.
  template <typename Kind, typename Close>
  void End(Kind kind, Close close) {
    if (pastBound_ > 0) {
      --pastBound_;
      return;
    }
    for (size_t i = entries_.size(); i-- > 0;) {
      if (entries_[i].kind != kind) continue;
      while (entries_.size() > i) {
        const Entry entry = entries_.back();
        entries_.pop_back();
        close(entry);
      }
      return;
    }
  }

 private:
  std::vector<Entry> entries_;
  size_t bound_;
  size_t pastBound_ = 0;
};

}  // namespace render
