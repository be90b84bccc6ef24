#pragma once
// The known sequence of changes that the writer process makes and the killing parent replays.
// Step i is a pure function of i and the records present before it, so both sides compute the
// same file state after any number of steps.

#include <cstdint>
#include <map>
#include <string>

#include "tests/store/process/record_file.h"

namespace storetest {

struct Step {
  enum Kind { kInsertRecord, kUpdateInPlace, kUpdateNewKey, kDeleteRecord } kind;
  Key key;      // the record the step acts on
  Record next;  // its new content (insert and updates)
};

using FileState = std::map<Key, Record>;

inline std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// 400 keys: enough records (about 320 present) for a tree of a hundred leaves and an inner level,
// so splits and merges happen under the kills.
inline Key PatternKey(std::uint64_t n) {
  char text[16];
  std::snprintf(text, sizeof text, "K%05u", static_cast<unsigned>(n % 400));
  return MakeKey(text);
}

inline Step NextStep(std::uint64_t index, const FileState& state) {
  const std::uint64_t h = Mix(index);
  const auto version = static_cast<std::uint32_t>(index + 1);
  Step step{Step::kInsertRecord, PatternKey(h), {}};
  if (!state.contains(step.key)) {
    step.next = MakeRecord(step.key, version);
    return step;
  }
  switch ((h >> 32) % 4) {
    case 0:
    case 1:
      step.kind = Step::kUpdateInPlace;
      step.next = MakeRecord(step.key, version);
      return step;
    case 2:
      step.kind = Step::kDeleteRecord;
      return step;
    default: {
      Key moved = PatternKey(h + 1 + (h >> 40) % 399);
      if (state.contains(moved)) {
        step.kind = Step::kUpdateInPlace;
        step.next = MakeRecord(step.key, version);
      } else {
        step.kind = Step::kUpdateNewKey;
        step.next = MakeRecord(moved, version);
      }
      return step;
    }
  }
}

inline void Apply(const Step& step, FileState* state) {
  switch (step.kind) {
    case Step::kInsertRecord:
    case Step::kUpdateInPlace:
      (*state)[step.key] = step.next;
      break;
    case Step::kUpdateNewKey:
      state->erase(step.key);
      (*state)[KeyOf(step.next)] = step.next;
      break;
    case Step::kDeleteRecord:
      state->erase(step.key);
      break;
  }
}

// The records the helper's reshape mode inserts and deletes, over and over: 600 of them, enough
// for a tree of three levels.
inline constexpr int kReshapeRecords = 600;
inline Key ReshapeKey(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "R%05d", n);
  return MakeKey(text);
}

inline FileState StateAfter(std::uint64_t steps) {
  FileState state;
  for (std::uint64_t i = 0; i < steps; ++i) Apply(NextStep(i, state), &state);
  return state;
}

}  // namespace storetest
