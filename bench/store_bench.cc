// The same workload on the record manager (store::Call), on SQLite and on LMDB:
//   insert N records of 1119 bytes with 20-byte keys in random order, N get-equal in another
//   random order, a full walk in key order one record at a time, an update of every record in
//   key order, and deleting every record.
// One operation is one transaction everywhere (SQLite autocommit with its default rollback
// journal, one LMDB write transaction a change). Durability is matched: either no syncs at all
// (kNoSync, synchronous=OFF, MDB_NOSYNC) or a sync per change (the store's default,
// synchronous=FULL, LMDB's default).
//
// After the store's walk, the same walk in fresh processes: what a run that opens the file and
// walks it once pays, against later walks in that process, and the process's memory.
//
// Usage: store_bench FOLDER [N sync|nosync]   (without N: 100000 nosync, then 5000 sync)
//        store_bench --walk PATH               (one fresh process; used by the above)

#include <lmdb.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "store/client/btrcall.h"
#include "tests/store/process/child_process.h"
#include "tests/store/process/record_file.h"

namespace {

using namespace storetest;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// std::exit runs no destructors of local objects, so a failed run leaves its data folder behind;
// the next Run with the same N and mode removes it.
[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "store_bench: %s\n", what.c_str());
  std::exit(1);
}

// One instance feeds all three engines, so they see the same records in the same orders. Both
// index lists are permutations of 0 to n-1 that point into `records`, which must therefore not be
// reordered after they are built.
struct Workload {
  std::vector<Record> records;        // in random (insert) order
  std::vector<std::size_t> lookups;   // another random order
  std::vector<std::size_t> key_order; // indexes sorted by key
};

Workload MakeWorkload(std::size_t n) {
  // The fixed seed gives the same random prefixes on every run, so runs with the same N insert the
  // same keys.
  std::mt19937_64 random(20261216);
  Workload w;
  w.records.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    char text[24];
    // Eight hex digits, a dash and eleven decimal digits make exactly 20 characters: a draw of
    // 0xab12cd at i = 7 gives "00ab12cd-00000000007". The prefix scatters the insert order, and
    // the counter keeps keys distinct even when two prefixes collide.
    std::snprintf(text, sizeof text, "%08x-%011u",
                  static_cast<unsigned>(random() & 0xFFFFFFFFu), static_cast<unsigned>(i));
    w.records.push_back(MakeRecord(text, 1));
  }
  w.lookups.resize(n);
  std::iota(w.lookups.begin(), w.lookups.end(), 0);
  std::shuffle(w.lookups.begin(), w.lookups.end(), random);
  w.key_order.resize(n);
  std::iota(w.key_order.begin(), w.key_order.end(), 0);
  // Sorts the indexes and leaves the records in place, since the insert phase relies on their
  // random order.
  std::sort(w.key_order.begin(), w.key_order.end(),
            [&](std::size_t a, std::size_t b) { return KeyOf(w.records[a]) < KeyOf(w.records[b]); });
  return w;
}

// kPhases stays last so that it equals the number of phases and sizes both the name table and
// Result::seconds. A new phase goes before it, with its name at the same position in kPhaseNames.
enum Phase { kInsertPhase, kGetEqualPhase, kWalkPhase, kUpdatePhase, kDeletePhase, kPhases };
const char* const kPhaseNames[kPhases] = {"insert", "get-equal", "walk (next)", "update", "delete"};

struct Result {
  const char* engine;
  double seconds[kPhases];
};

template <typename F>
double Time(F&& f) {
  // A steady clock cannot jump when the system time is adjusted. Whatever f returns is dropped, so
  // the timed lambdas hand results back through captured variables.
  auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A record with its body changed, for the update phase.
Record Changed(const Record& r) { return MakeRecord(KeyOf(r), 2); }

// `after_walk` runs while the file holds all N records (closed in this process).
Result RunStore(const Workload& w, const fs::path& folder, bool sync,
                const std::function<void(const std::string&)>& after_walk) {
  // Set before Create, so that the timed changes all run under the chosen durability.
  store::SetDurability(sync ? store::Durability::kSyncEachOperation : store::Durability::kNoSync);
  const std::string path = (folder / "BENCH.BTV").string();
  // 63 bytes of path plus the terminating zero fill the 64-byte name.
  if (path.size() > 63) Die("folder path too long for a 64-byte file name: " + path);
  RecordFile file(store::Call);
  if (int s = file.Create(path); s != kOk) Die("store create: status " + std::to_string(s));
  if (int s = file.Open(path); s != kOk) Die("store open: status " + std::to_string(s));
  Result r{"store", {}};
  auto check = [](int status, const char* what) {
    if (status != kOk) Die(std::string("store ") + what + ": status " + std::to_string(status));
  };
  r.seconds[kInsertPhase] = Time([&] {
    for (const Record& rec : w.records) check(file.Insert(rec), "insert");
  });
  Record out;
  r.seconds[kGetEqualPhase] = Time([&] {
    for (std::size_t i : w.lookups) check(file.GetEqual(KeyOf(w.records[i]), &out), "get equal");
  });
  std::size_t walked = 0;
  r.seconds[kWalkPhase] = Time([&] {
    // The loop stops on any status but kOk, an error as well as the end of the file; the count
    // check after it tells a full walk from one cut short.
    for (int s = file.GetFirst(&out); s == kOk; s = file.GetNext(&out)) ++walked;
  });
  if (walked != w.records.size()) Die("store walk saw " + std::to_string(walked) + " records");
  // The close, the fresh processes and the reopening stand outside Time, so their cost falls in no
  // phase.
  check(file.Close(), "close");
  after_walk(path);
  check(file.Open(path), "open again");
  r.seconds[kUpdatePhase] = Time([&] {
    // Changed keeps the key, so the update does not move the record in key order and GetNext
    // carries on from it. This phase also pays for reading each record, while the other two
    // engines update straight from the workload.
    for (int s = file.GetFirst(&out); s == kOk; s = file.GetNext(&out))
      check(file.Update(Changed(out)), "update");
  });
  // Each turn deletes the record GetFirst has just made current, so the next one becomes the
  // first. The loop ends when GetFirst no longer gives kOk.
  r.seconds[kDeletePhase] = Time([&] {
    while (file.GetFirst(&out) == kOk) check(file.Delete(), "delete");
  });
  check(file.Close(), "close");
  return r;
}

Result RunSqlite(const Workload& w, const fs::path& folder, bool sync) {
  sqlite3* db = nullptr;
  if (sqlite3_open((folder / "bench.sqlite").c_str(), &db) != SQLITE_OK) Die("sqlite open");
  auto exec = [&](const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      Die(std::string("sqlite: ") + sqlite3_errmsg(db));
  };
  exec(sync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
  // WITHOUT ROWID keeps each row inside the primary key's own tree, so a lookup by k reaches v
  // without going through a second index.
  exec("CREATE TABLE records(k BLOB PRIMARY KEY, v BLOB NOT NULL) WITHOUT ROWID");
  auto prepare = [&](const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
      Die(std::string("sqlite: ") + sqlite3_errmsg(db));
    return st;
  };
  // The statements are prepared once, outside the timed phases, so SQL parsing is not counted
  // against SQLite.
  sqlite3_stmt* insert = prepare("INSERT INTO records(k, v) VALUES(?1, ?2)");
  sqlite3_stmt* get = prepare("SELECT v FROM records WHERE k = ?1");
  sqlite3_stmt* walk = prepare("SELECT k, v FROM records ORDER BY k");
  sqlite3_stmt* update = prepare("UPDATE records SET v = ?2 WHERE k = ?1");
  sqlite3_stmt* erase = prepare("DELETE FROM records WHERE k = ?1");
  auto step_done = [&](sqlite3_stmt* st) {
    if (sqlite3_step(st) != SQLITE_DONE) Die(std::string("sqlite: ") + sqlite3_errmsg(db));
    // A statement must be reset before new values can be bound to it; without this the next bind
    // would fail.
    sqlite3_reset(st);
  };
  Result r{"sqlite", {}};
  r.seconds[kInsertPhase] = Time([&] {
    for (const Record& rec : w.records) {
      // The key is the first kKeyLength bytes of the record, and the value is the whole record,
      // key included. SQLITE_STATIC makes SQLite read the caller's memory without copying it, so
      // the record must outlive the step.
      sqlite3_bind_blob(insert, 1, rec.data(), kKeyLength, SQLITE_STATIC);
      sqlite3_bind_blob(insert, 2, rec.data(), kRecordLength, SQLITE_STATIC);
      step_done(insert);
    }
  });
  Record out;
  r.seconds[kGetEqualPhase] = Time([&] {
    for (std::size_t i : w.lookups) {
      sqlite3_bind_blob(get, 1, w.records[i].data(), kKeyLength, SQLITE_STATIC);
      if (sqlite3_step(get) != SQLITE_ROW) Die("sqlite get: no row");
      // The column's memory belongs to the statement and is valid only until the next step or
      // reset, so the copy comes first.
      std::memcpy(out.data(), sqlite3_column_blob(get, 0), kRecordLength);
      sqlite3_reset(get);
    }
  });
  std::size_t walked = 0;
  r.seconds[kWalkPhase] = Time([&] {
    while (sqlite3_step(walk) == SQLITE_ROW) {
      std::memcpy(out.data(), sqlite3_column_blob(walk, 1), kRecordLength);
      ++walked;
    }
    sqlite3_reset(walk);
  });
  if (walked != w.records.size()) Die("sqlite walk count");
  r.seconds[kUpdatePhase] = Time([&] {
    for (std::size_t i : w.key_order) {
      // This local lives just long enough: the step runs inside the same iteration, and the next
      // iteration binds fresh pointers before stepping again.
      Record changed = Changed(w.records[i]);
      sqlite3_bind_blob(update, 1, changed.data(), kKeyLength, SQLITE_STATIC);
      sqlite3_bind_blob(update, 2, changed.data(), kRecordLength, SQLITE_STATIC);
      step_done(update);
    }
  });
  r.seconds[kDeletePhase] = Time([&] {
    for (std::size_t i : w.key_order) {
      sqlite3_bind_blob(erase, 1, w.records[i].data(), kKeyLength, SQLITE_STATIC);
      step_done(erase);
    }
  });
  // Every statement is finalized before the close, because sqlite3_close refuses a connection that
  // still has some.
  for (sqlite3_stmt* st : {insert, get, walk, update, erase}) sqlite3_finalize(st);
  sqlite3_close(db);
  return r;
}

Result RunLmdb(const Workload& w, const fs::path& folder, bool sync) {
  const fs::path dir = folder / "bench.lmdb";
  // LMDB opens a directory, not a file, and does not create it.
  fs::create_directories(dir);
  MDB_env* env = nullptr;
  auto check = [](int rc, const char* what) {
    if (rc != MDB_SUCCESS) Die(std::string("lmdb ") + what + ": " + mdb_strerror(rc));
  };
  check(mdb_env_create(&env), "env");
  // The map size is the upper limit of the database: 4 x 2^30 = 4294967296 bytes. The size_t
  // operand keeps the shift from overflowing an int. A put beyond the limit fails and ends the run
  // through check.
  check(mdb_env_set_mapsize(env, std::size_t{4} << 30), "mapsize");
  check(mdb_env_open(env, dir.c_str(), sync ? 0 : MDB_NOSYNC, 0644), "open");
  MDB_dbi dbi;
  {
    // The handle opened here outlives its transaction only because that transaction commits; an
    // abort would close it, and every later phase uses it.
    MDB_txn* txn;
    check(mdb_txn_begin(env, nullptr, 0, &txn), "begin");
    check(mdb_dbi_open(txn, nullptr, 0, &dbi), "dbi");
    check(mdb_txn_commit(txn), "commit");
  }
  // Serves both insert and update: with flags 0, mdb_put overwrites the value of an existing key.
  // The const_casts are there because MDB_val holds a non-const pointer; the put only reads
  // through it.
  auto put = [&](const Record& rec) {
    MDB_txn* txn;
    check(mdb_txn_begin(env, nullptr, 0, &txn), "begin");
    MDB_val k{kKeyLength, const_cast<std::uint8_t*>(rec.data())};
    MDB_val v{kRecordLength, const_cast<std::uint8_t*>(rec.data())};
    check(mdb_put(txn, dbi, &k, &v, 0), "put");
    check(mdb_txn_commit(txn), "commit");
  };
  Result r{"lmdb", {}};
  r.seconds[kInsertPhase] = Time([&] {
    for (const Record& rec : w.records) put(rec);
  });
  Record out;
  r.seconds[kGetEqualPhase] = Time([&] {
    for (std::size_t i : w.lookups) {
      MDB_txn* txn;
      check(mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn), "begin");
      MDB_val k{kKeyLength, const_cast<std::uint8_t*>(w.records[i].data())}, v;
      check(mdb_get(txn, dbi, &k, &v), "get");
      // mdb_get returns a pointer into the map that holds only while the transaction is open,
      // hence the copy before the abort. Aborting is a normal way to end a read-only transaction,
      // as there is nothing to commit.
      std::memcpy(out.data(), v.mv_data, kRecordLength);
      mdb_txn_abort(txn);
    }
  });
  std::size_t walked = 0;
  r.seconds[kWalkPhase] = Time([&] {
    MDB_txn* txn;
    MDB_cursor* cursor;
    // One read transaction covers the whole walk, unlike the get phase, which opens one for each
    // lookup.
    check(mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn), "begin");
    check(mdb_cursor_open(txn, dbi, &cursor), "cursor");
    MDB_val k, v;
    for (int rc = mdb_cursor_get(cursor, &k, &v, MDB_FIRST); rc == MDB_SUCCESS;
         rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT)) {
      std::memcpy(out.data(), v.mv_data, kRecordLength);
      ++walked;
    }
    // A cursor of a read-only transaction is not freed when the transaction ends, so it is closed
    // explicitly.
    mdb_cursor_close(cursor);
    mdb_txn_abort(txn);
  });
  if (walked != w.records.size()) Die("lmdb walk count");
  r.seconds[kUpdatePhase] = Time([&] {
    for (std::size_t i : w.key_order) put(Changed(w.records[i]));
  });
  r.seconds[kDeletePhase] = Time([&] {
    for (std::size_t i : w.key_order) {
      MDB_txn* txn;
      check(mdb_txn_begin(env, nullptr, 0, &txn), "begin");
      MDB_val k{kKeyLength, const_cast<std::uint8_t*>(w.records[i].data())};
      check(mdb_del(txn, dbi, &k, nullptr), "del");
      check(mdb_txn_commit(txn), "commit");
    }
  });
  mdb_env_close(env);
  return r;
}

// A field of /proc/self/status, in kB.
long StatusKb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  // The colon in the match keeps a field from matching a longer name that starts the same way.
  // strtol skips the blanks and stops at the unit: "VmHWM:   5120 kB" gives 5120. A field that is
  // absent gives -1.
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  return -1;
}

// The fresh process: open and walk (timed together), then three more walks. Prints
// "FIRST FASTEST_LATER PEAK_KB OWN_KB": the peak resident memory, and what of the resident
// memory at the end is the process's own (not pages of the file's map, which belong to the
// operating system's file cache).
int FreshWalk(const std::string& path) {
  RecordFile file(store::Call);
  Record out;
  std::size_t records = 0;
  const auto walk = [&] {
    records = 0;
    for (int s = file.GetFirst(&out); s == kOk; s = file.GetNext(&out)) ++records;
  };
  const double first = Time([&] {
    if (int s = file.Open(path); s != kOk) Die("fresh open: status " + std::to_string(s));
    walk();
  });
  // The first walk sets the count that the later ones must repeat, so a walk that stops early
  // cannot pass for a fast one.
  const std::size_t expected = records;
  double later = 1e9;
  for (int i = 0; i < 3; ++i) {
    later = std::min(later, Time(walk));
    if (records != expected) Die("fresh walks differ");
  }
  // FreshWalks parses this line, so the order and number of the fields must change in both places
  // together.
  std::printf("%.6f %.6f %ld %ld\n", first, later, StatusKb("VmHWM"), StatusKb("RssAnon"));
  file.Close();
  return 0;
}

// Runs FreshWalk in `processes` processes one after another; says the fastest first walk, the
// fastest later walk, the largest memory figures.
std::string FreshWalks(const std::string& path, int processes) {
  double first = 1e9, later = 1e9;
  long peak = 0, own = 0;
  for (int i = 0; i < processes; ++i) {
    // The link names the running executable, so the child is this same program and enters main
    // through its --walk branch.
    storetest::ChildProcess child({fs::read_symlink("/proc/self/exe").string(), "--walk", path});
    std::istringstream line(child.ReadLine(std::chrono::seconds(600)));
    double f = 0, l = 0;
    long p = 0, o = 0;
    // A child that ends through Die writes only to stderr, so the four numbers are missing and the
    // parse fails here.
    if (!(line >> f >> l >> p >> o)) Die("the fresh walk process failed");
    child.Wait();
    // Each figure is kept on its own, so the first and later times, and the ratio made from them,
    // may come from different processes.
    first = std::min(first, f);
    later = std::min(later, l);
    peak = std::max(peak, p);
    own = std::max(own, o);
  }
  char text[400];
  std::snprintf(text, sizeof text,
                "store walk in a fresh process (fastest of %d): open and first walk %.3f s, later walks %.3f s, "
                "ratio %.2f; resident memory at the peak %ld kB, the process's own at the end %ld kB (the rest "
                "is the file's map)\n",
                processes, first, later, first / later, peak, own);
  return text;
}

void Run(const fs::path& base, std::size_t n, bool sync) {
  const fs::path folder = base / (std::to_string(n) + (sync ? "-sync" : "-nosync"));
  // Clears what a stopped run may have left, so each engine starts with no data. Only the
  // subfolder named after N and the mode, such as "5000-sync", is deleted, never the base folder
  // itself.
  fs::remove_all(folder);
  fs::create_directories(folder);
  const Workload w = MakeWorkload(n);
  std::vector<Result> results;
  std::string fresh;
  // RunStore calls the lambda before it returns, so capturing `fresh` by reference is sound. The
  // order of these three calls fixes the indexes 0, 1 and 2 that the table below uses.
  results.push_back(RunStore(w, folder, sync, [&](const std::string& path) { fresh = FreshWalks(path, 3); }));
  results.push_back(RunSqlite(w, folder, sync));
  results.push_back(RunLmdb(w, folder, sync));
  fs::remove_all(folder);

  std::printf("\nN = %zu, %s\n", n,
              sync ? "one sync per operation (store default, SQLite synchronous=FULL, LMDB default)"
                   : "no syncs (store kNoSync, SQLite synchronous=OFF, LMDB MDB_NOSYNC)");
  std::printf("%-12s %14s %14s %14s %14s %10s\n", "operation", "store ops/s", "sqlite ops/s",
              "lmdb ops/s", "store/sqlite", "store s");
  for (int p = 0; p < kPhases; ++p) {
    double ops[3];
    // Operations per second: 100000 records in 0.5 s give 200000. In the ratio column, a value
    // above 1 means the store was faster than SQLite.
    for (int e = 0; e < 3; ++e) ops[e] = n / results[e].seconds[p];
    std::printf("%-12s %14.0f %14.0f %14.0f %14.2f %10.3f\n", kPhaseNames[p], ops[0], ops[1],
                ops[2], ops[0] / ops[1], results[0].seconds[p]);
  }
  std::printf("%s", fresh.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // Tested before the argument count, since three arguments would otherwise end in the usage
  // message.
  if (argc == 3 && std::string(argv[1]) == "--walk") return FreshWalk(argv[2]);
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: %s FOLDER [N sync|nosync]\n", argv[0]);
    return 64;
  }
  const fs::path folder = fs::absolute(argv[1]);
  if (argc == 4) {
    // Any last word other than "sync" selects the run without syncs.
    Run(folder, std::strtoull(argv[2], nullptr, 10), std::string(argv[3]) == "sync");
  } else {
    Run(folder, 100000, false);
    Run(folder, 5000, true);
  }
  return 0;
}
