#pragma once
// The crash tests' workload and fixture: a file of small pages and long keys whose tree
// grows three levels deep, operations that split, free and move records, and the checks
// that a disk image reopens to the records before or after an operation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>

#include "memory_file_system.h"
#include "store/engine/format.h"
#include "store/engine/table.h"
#include "store_test_support.h"

namespace store::testing {


constexpr char kPath[] = "crash.btv";
constexpr std::uint16_t kRecordLength = 200;
constexpr std::uint16_t kKeyLength = 50;  // small pages and long keys: a deep, busy tree

using Model = std::map<std::string, std::vector<std::uint8_t>>;

inline std::string LongKey(int n) { return KeyFor(n) + std::string(kKeyLength - 20, ' '); }

struct Op {
  enum Kind { kInsert, kUpdate, kDelete } kind;
  std::string key;
  std::string new_key;  // update: may differ from key
  std::uint32_t salt;
};

// Inserts enough to grow the tree three levels deep, updates (half of them moving the
// record to a new key), then deletes everything, which frees leaves and collapses the root.
inline std::vector<Op> Workload(std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<Op> ops;
  std::vector<std::string> keys;
  std::map<std::string, bool> used;
  while (keys.size() < 48) {
    std::string k = LongKey(static_cast<int>(random() % 1000));
    if (used[k]) continue;
    used[k] = true;
    keys.push_back(k);
    ops.push_back({Op::kInsert, k, k, static_cast<std::uint32_t>(random())});
  }
  for (int i = 0; i < 16; ++i) {
    std::string& k = keys[random() % keys.size()];
    std::string target = k;
    if (i % 2 == 0) {
      do target = LongKey(static_cast<int>(random() % 1000));
      while (used[target]);
      used[target] = true;
    }
    ops.push_back({Op::kUpdate, k, target, static_cast<std::uint32_t>(random())});
    k = target;
  }
  std::shuffle(keys.begin(), keys.end(), random);
  for (const std::string& k : keys) ops.push_back({Op::kDelete, k, k, 0});
  return ops;
}

inline Model Apply(Model model, const Op& op) {
  switch (op.kind) {
    case Op::kInsert:
      model[op.key] = RecordFor(op.key, op.salt, kRecordLength);
      break;
    case Op::kUpdate:
      model.erase(op.key);
      model[op.new_key] = RecordFor(op.new_key, op.salt, kRecordLength);
      break;
    case Op::kDelete:
      model.erase(op.key);
      break;
  }
  return model;
}

inline Status RunOp(Table& table, const Op& op) {
  Table::Cursor cursor;
  std::vector<std::uint8_t> record(kRecordLength);
  if (op.kind != Op::kInsert) {
    std::string key = op.key;
    Status s = table.GetEqual(cursor, reinterpret_cast<const std::uint8_t*>(key.data()), record.data());
    if (s != kOk) return s;
  }
  switch (op.kind) {
    case Op::kInsert:
      return table.Insert(cursor, RecordFor(op.key, op.salt, kRecordLength).data());
    case Op::kUpdate:
      return table.Update(cursor, RecordFor(op.new_key, op.salt, kRecordLength).data());
    case Op::kDelete:
      return table.Delete(cursor);
  }
  return kInvalidOperation;
}

// Everything the table holds, by a full walk; a failed read shows as a status entry.
inline Model Walk(Table& table) {
  Model seen;
  Table::Cursor cursor;
  std::vector<std::uint8_t> record(kRecordLength);
  Status s = table.GetFirst(cursor, record.data());
  for (; s == kOk; s = table.GetNext(cursor, record.data()))
    seen[std::string(record.begin(), record.begin() + kKeyLength)] = record;
  if (s != kEndOfFile) seen["status " + std::to_string(s)] = {};
  return seen;
}

inline std::string Describe(const Model& m) {
  std::string out = std::to_string(m.size()) + " records:";
  for (auto& [k, v] : m) out += " " + k.substr(0, 9);
  return out;
}

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreationParams p;
    p.record_length = kRecordLength;
    p.page_size = 512;
    p.key_length = kKeyLength;
    block_ = CreationBlock(p);
  }

  std::unique_ptr<MemoryFileSystem> FreshFile() {
    auto fs = std::make_unique<MemoryFileSystem>();
    EXPECT_EQ(Table::Create(*fs, kPath, block_.data(), block_.size(), true), kOk);
    return fs;
  }

  // Reopens a disk image as a new process would and checks it against before and after.
  void CheckReopened(const std::vector<std::uint8_t>& image, const Model& before, const Model& after,
                     bool must_be_after, const std::string& how) {
    SCOPED_TRACE(how);
    auto fs = MemoryFileSystem::WithImage(kPath, image);
    std::unique_ptr<Table> table;
    ASSERT_EQ(Table::Open(*fs, kPath, false, true, &table), kOk);
    const Model seen = Walk(*table);
    if (must_be_after) {
      ASSERT_TRUE(seen == after) << "lost a completed operation: " << Describe(seen);
    } else {
      ASSERT_TRUE(seen == before || seen == after) << Describe(seen) << "\nbefore " << Describe(before)
                                                   << "\nafter " << Describe(after);
    }
    // The recovered file takes new work.
    const std::string probe = LongKey(5000);
    ASSERT_EQ(RunOp(*table, {Op::kInsert, probe, probe, 1}), kOk);
    Model expected = Apply(seen, {Op::kInsert, probe, probe, 1});
    ASSERT_TRUE(Walk(*table) == expected);
  }

  // Runs ops[0, i) and returns the records they leave.
  static Model RunBefore(Table& table, const std::vector<Op>& ops, std::size_t i) {
    Model model;
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_EQ(RunOp(table, ops[j]), kOk) << "operation " << j;
      model = Apply(model, ops[j]);
    }
    return model;
  }

  // What an open of a copy of this disk image, as a new process makes it, walks.
  static Model WalkOfImage(const std::vector<std::uint8_t>& image) {
    auto fs = MemoryFileSystem::WithImage(kPath, image);
    std::unique_ptr<Table> table;
    if (Table::Open(*fs, kPath, false, true, &table) != kOk) return {{"open failed", {}}};
    return Walk(*table);
  }

  // How many writes and syncs ops[i] makes after ops[0, i) when nothing goes wrong, and
  // the meta page before and after it.
  struct OpShape {
    long events = 0;
    format::Meta before, after;
  };
  OpShape ShapeOf(const std::vector<Op>& ops, std::size_t i) {
    OpShape shape;
    auto fs = FreshFile();
    std::unique_ptr<Table> table;
    EXPECT_EQ(Table::Open(*fs, kPath, false, true, &table), kOk);
    RunBefore(*table, ops, i);
    const auto meta = [&](format::Meta* m) {
      const std::vector<std::uint8_t>& image = fs->files.at(kPath)->current;
      EXPECT_TRUE(format::DecodeMeta(image.data() + format::kMetaPage * 512, 512, m));
    };
    meta(&shape.before);
    const long start = fs->faults->events;
    EXPECT_EQ(RunOp(*table, ops[i]), kOk);
    shape.events = fs->faults->events - start;
    meta(&shape.after);
    return shape;
  }

  // The operations the fault tests take apart: one of each shape (below), or, with
  // TARVIK_STORE_EVERY_OPERATION=1 in the environment (a long run, by hand), every one.
  std::vector<std::size_t> OpsToTry(const std::vector<Op>& ops) {
    const char* every = std::getenv("TARVIK_STORE_EVERY_OPERATION");
    if (every == nullptr || std::string(every) != "1") return RepresentativeOps(ops);
    std::vector<std::size_t> all(ops.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    return all;
  }

  // One operation of each shape the tree takes: a plain leaf change, a split, a split that
  // grows the root, a delete that frees a leaf, one that shrinks the root, a move to a new key.
  std::vector<std::size_t> RepresentativeOps(const std::vector<Op>& ops) {
    std::map<std::string, std::size_t> first;
    for (std::size_t i = 0; i < ops.size(); ++i) {
      const OpShape shape = ShapeOf(ops, i);
      std::string kind = "plain";
      if (shape.after.height > shape.before.height) kind = "root grows";
      else if (shape.after.height < shape.before.height) kind = "root shrinks";
      else if (shape.after.page_count > shape.before.page_count) kind = "split";
      else if (shape.after.free_head != shape.before.free_head) kind = ops[i].kind == Op::kDelete ? "free" : "reuse";
      else if (ops[i].key != ops[i].new_key) kind = "move";
      first.emplace(kind, i);
    }
    EXPECT_GE(first.size(), 6u) << "the workload lacks a shape";
    std::vector<std::size_t> picked;
    for (auto& [kind, i] : first) picked.push_back(i);
    return picked;
  }

  // The disk a writer killed after `k` of the writes and syncs of ops[i] leaves.
  Disk KilledDisk(const std::vector<Op>& ops, std::size_t i, long k, Model* before) {
    auto fs = FreshFile();
    std::unique_ptr<Table> table;
    EXPECT_EQ(Table::Open(*fs, kPath, false, true, &table), kOk);
    *before = RunBefore(*table, ops, i);
    fs->faults->stop_after = fs->faults->events + k;
    RunOp(*table, ops[i]);
    return *fs->files.at(kPath);
  }
  std::vector<std::uint8_t> KilledImage(const std::vector<Op>& ops, std::size_t i, long k, Model* before) {
    return KilledDisk(ops, i, k, before).current;
  }

  // How many writes and syncs an open of a copy of this image makes: recovery's own.
  static long RecoveryEvents(const std::vector<std::uint8_t>& image) {
    auto fs = MemoryFileSystem::WithImage(kPath, image);
    std::unique_ptr<Table> table;
    EXPECT_EQ(Table::Open(*fs, kPath, false, true, &table), kOk);
    return fs->faults->events;
  }

  std::array<std::uint8_t, 32> block_;
};

}  // namespace store::testing
