// Word's list tables in the table stream (PlfLst: LSTF records, followed by
// the LVL levels of every list; PlfLfo: LFO overrides with their start-at
// levels) and the labels they give list paragraphs, counted as Word counts
// them.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "filters/core/list_numbers.h"

// Lists and overrides we read from one document.
constexpr size_t kMaxDocLists = 4096;
// Characters of one level's number text we keep.
constexpr size_t kMaxDocLevelTextChars = 64;

class DocLists {
 public:
  DocLists() = default;
  // `lst` is the PlfLst (its length covers the count and the LSTF records
  // only), `levels` the table stream from its end on, where Word puts the
  // LVL records of all lists in list order; `lfo` the PlfLfo. Damaged tables
  // give no labels (the lists read whole before the damage stay).
  DocLists(std::span<const uint8_t> lst, std::span<const uint8_t> levels, std::span<const uint8_t> lfo);

  bool Empty() const { return overrides_.empty(); }
  // Counts a paragraph of override `ilfo` (1-based) at level `ilvl` and
  // returns its label with a space after it, or nothing.
  std::u16string Label(uint32_t ilfo, uint32_t ilvl);

 private:
  static constexpr int kLevels = 9;
  struct Level {
    NumberStyle style = NumberStyle::Decimal;
    long start = 1;
    bool noRestart = false;
    int restartLimit = -1;  // ilvlRestartLim, when nonzero
    std::u16string text;
  };
  struct List {
    uint32_t lsid = 0;
    int levelCount = kLevels;
    Level levels[kLevels];
    ListCounters counters;
  };
  struct Override {
    uint32_t lsid = 0;
    long startAt[kLevels] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    bool used = false;
  };
  std::vector<List> lists_;
  std::vector<Override> overrides_;
};
