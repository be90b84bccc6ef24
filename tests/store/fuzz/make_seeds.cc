// Writes a few valid store files, made by the store itself, as the fuzzer's seed corpus:
// empty, a few records, several leaves with an inner page, and one with freed pages.
//
// Usage: store_fuzz_seeds FOLDER [WORK_FOLDER]   (WORK_FOLDER is emptied, for the fuzzer's
// own finds)

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "store/client/btrcall.h"
#include "tests/store/process/record_file.h"

namespace {

using namespace storetest;
namespace fs = std::filesystem;

bool MakeSeed(const fs::path& folder, const std::string& name, int records, int deleted) {
  const std::string path = (folder / name).string();
  RecordFile file(store::Call);
  if (file.Create(path) != kOk || file.Open(path) != kOk) return false;
  for (int i = 0; i < records; ++i)
    if (file.Insert(MakeRecord("S" + std::to_string(1000 + i), i + 1)) != kOk) return false;
  Record record;
  for (int i = 0; i < deleted; ++i)
    if (file.GetFirst(&record) != kOk || file.Delete() != kOk) return false;
  if (records > 0 && file.GetFirst(&record) == kOk && file.Update(MakeRecord(KeyText(KeyOf(record)), 99)) != kOk)
    return false;
  return file.Close() == kOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s FOLDER [WORK_FOLDER]\n", argv[0]);
    return 64;
  }
  const fs::path folder = argv[1];
  fs::remove_all(folder);
  fs::create_directories(folder);
  if (argc == 3) {
    fs::remove_all(argv[2]);
    fs::create_directories(argv[2]);
  }
  // Made in a short temporary folder: the store takes names of at most 64 bytes.
  std::string work_name = (fs::temp_directory_path() / "seeds-XXXXXX").string();
  if (!mkdtemp(work_name.data())) return 1;
  const fs::path work = work_name;
  struct {
    const char* name;
    int records, deleted;
  } seeds[] = {{"EMPTY.BTV", 0, 0}, {"FEW.BTV", 3, 0}, {"TREE.BTV", 24, 0}, {"FREED.BTV", 24, 18}};
  for (const auto& seed : seeds) {
    if (!MakeSeed(work, seed.name, seed.records, seed.deleted)) {
      std::fprintf(stderr, "the store refused to make %s\n", seed.name);
      fs::remove_all(work);
      return 1;
    }
    fs::copy_file(work / seed.name, folder / seed.name);
  }
  fs::remove_all(work);
  return 0;
}
