// WBTRV32.DLL from the outside, as Tarvik uses it: loaded at run time, entries found by ordinal,
// called through a pointer of the exact shape. Every status Tarvik relies on under its
// condition, the published statuses for bad input (which must leave the file as it was), and a
// second program on the same file at the same time.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/store/wine/dll_client.h"

namespace storetest {
namespace {

// Unbuffered, so a crash under Wine still shows which test was running.
const int kUnbufferedOutput = std::setvbuf(stdout, nullptr, _IONBF, 0);

// Each pointer is checked before it is used, because ClientLibrary leaves call and init null when
// the library or an export is not found, and a call through a null pointer would end the whole
// test program rather than fail one test.
TEST(ClientLibrary, LoadsByNameAndExportsOrdinalsOneAndSix) {
  const ClientLibrary& library = Library();
  ASSERT_NE(library.module, nullptr) << "LoadLibraryW(WBTRV32.DLL) failed: " << GetLastError();
  ASSERT_NE(library.call, nullptr) << "no export with ordinal 1";
  ASSERT_NE(library.init, nullptr) << "no export with ordinal 6";
  EXPECT_EQ(reinterpret_cast<void*>(library.call),
            reinterpret_cast<void*>(GetProcAddress(library.module, "BTRCALL")))
      << "ordinal 1 is not the export named BTRCALL";
  EXPECT_EQ(reinterpret_cast<InitEntry>(reinterpret_cast<void*>(library.init))(), 0) << "the init entry reports failure";
}

#if defined(__i386__)
// Calls the entry by hand so the stack pointer can be read on both sides: a __stdcall callee
// pops its 7 argument slots (28 bytes) itself; a cdecl one would leave them.
struct HandCall {
  // CallByHand reaches these fields by fixed byte offsets: args at 0 to 24, entry at 28,
  // esp_before at 32, esp_after at 36 and result at 40. That holds because each member takes four
  // bytes on 32-bit x86. Adding, moving or widening a member means changing the offsets in the
  // assembly too.
  std::uint32_t args[7];
  void* entry;
  std::uint32_t esp_before;
  std::uint32_t esp_after;
  std::uint32_t result;
};

// Pushes the seven slots from last to first, so that args[0] ends up at the lowest address, where
// the callee looks for its first argument. The pointer to the struct stays in esi, a register a
// callee must preserve, so it is still good after the call. The last instruction restores esp from
// esp_before, so the caller's stack stays balanced even when the callee pops nothing.
void CallByHand(HandCall* c) {
  __asm__ volatile(
      "movl %%esp, 32(%%esi)\n\t"
      "pushl 24(%%esi)\n\t"
      "pushl 20(%%esi)\n\t"
      "pushl 16(%%esi)\n\t"
      "pushl 12(%%esi)\n\t"
      "pushl 8(%%esi)\n\t"
      "pushl 4(%%esi)\n\t"
      "pushl 0(%%esi)\n\t"
      "call *28(%%esi)\n\t"
      "movl %%esp, 36(%%esi)\n\t"
      "movl %%eax, 40(%%esi)\n\t"
      "movl 32(%%esi), %%esp\n\t"
      :
      : "S"(c)
      : "eax", "ecx", "edx", "memory", "cc");
}

TEST(ClientLibrary, CallEntryIsStdcallWithSevenArguments) {
  ASSERT_NE(Library().call, nullptr);
  WineTempFolder folder;
  const std::string path = Ansi(folder.File(L"CALL.BTV"));
  RecordFile maker(Library().Entry());
  ASSERT_EQ(maker.Create(path), kOk);

  // The one position block links the three calls of this test: the open fills it, and the read and
  // the close find the open file through it.
  std::uint8_t position[128] = {};
  Record owner{};
  std::uint32_t length = kRecordLength;
  std::array<char, 64> name = FileName(path);
  auto open = [&] {
    // The seven slots come first, then the entry; the three trailing zeros are overwritten by
    // CallByHand.
    HandCall c{{kOpen, reinterpret_cast<std::uint32_t>(position),
                reinterpret_cast<std::uint32_t>(owner.data()),
                reinterpret_cast<std::uint32_t>(&length),
                reinterpret_cast<std::uint32_t>(name.data()), kKeyLengthArgument, 0},
               reinterpret_cast<void*>(Library().call), 0, 0, 0};
    CallByHand(&c);
    return c;
  };
  HandCall opened = open();
  // Had the callee left its arguments on the stack, esp_after would be 28 below esp_before.
  EXPECT_EQ(opened.esp_after, opened.esp_before) << "the callee did not pop its 28 bytes";
  EXPECT_EQ(opened.result & 0xFFFF, 0u) << "Open through a hand-made stdcall frame";

  // Same frame with junk in the upper bytes of the narrow arguments' slots: only the low
  // bytes are the operation, the key length and the key number.
  Record out;
  // The length goes in as the size of the buffer and can come back changed by the call, so it is
  // set again before each call.
  length = kRecordLength;
  // The key number slot 0x7F7F7F00 has the low byte 0, so a callee that reads only that byte sees
  // key 0.
  HandCall first{{0xABCD0000u | kGetFirst, reinterpret_cast<std::uint32_t>(position),
                  reinterpret_cast<std::uint32_t>(out.data()),
                  reinterpret_cast<std::uint32_t>(&length),
                  reinterpret_cast<std::uint32_t>(name.data()), 0x12345600u | kKeyLengthArgument,
                  0x7F7F7F00u},
                 reinterpret_cast<void*>(Library().call), 0, 0, 0};
  CallByHand(&first);
  EXPECT_EQ(first.esp_after, first.esp_before);
  // The file was created with no records, so end of file is the right answer to Get First. A
  // callee that took the junk bytes as part of the operation would not recognise it as Get First.
  EXPECT_EQ(first.result & 0xFFFF, static_cast<std::uint32_t>(kEndOfFile));
  length = kRecordLength;
  // The close goes through the ordinary typed pointer with the same position block, and comes
  // before the folder's destructor tries to delete the file.
  EXPECT_EQ(Library().call(kClose, position, owner.data(), &length, name.data(), kKeyLengthArgument, 0), kOk);
}
#endif

// A file with three records (K1..K3) and an open through this program's own position block.
class DllFile : public ::testing::Test {
 protected:
  // A failed ASSERT here makes the test framework skip the test body. The inserts leave file_ with
  // K3 as its current record, and tests that need another one read it first.
  void SetUp() override {
    ASSERT_NE(Library().call, nullptr) << "WBTRV32.DLL not loaded";
    ASSERT_EQ(file_.Create(path_), kOk);
    ASSERT_EQ(file_.Open(path_), kOk);
    for (int i = 1; i <= 3; ++i)
      ASSERT_EQ(file_.Insert(MakeRecord("K" + std::to_string(i), i)), kOk);
  }
  // The status is ignored because some cases have closed file_ already. Closing here comes before
  // the members are destroyed, so the folder can delete the file.
  void TearDown() override { file_.Close(); }

  // Everything a fresh open of the file sees, for before-and-after comparisons.
  std::vector<Record> Contents() {
    // The separate open has its own position, so looking at the contents does not move the current
    // record of file_, and it works even after a case has closed file_. A failed open gives an
    // empty list, which cannot match the three records expected beforehand.
    RecordFile reader(Library().Entry());
    if (reader.Open(path_) != kOk) return {};
    int status;
    std::vector<Record> records = reader.Walk(&status);
    reader.Close();
    EXPECT_EQ(status, kEndOfFile);
    return records;
  }

  // The order of these members matters: path_ is built from folder_, and members are destroyed in
  // reverse, so the folder is removed last.
  WineTempFolder folder_;
  std::string path_ = Ansi(folder_.File(L"CTLPRG07.BTV"));
  RecordFile file_{Library().Entry()};
  Record record_{};
};

struct StatusCase {
  const char* name;
  // Makes the calls under test and returns the status of the last one that matters. It gets file_
  // open and path_ as arguments, since a lambda outside the fixture cannot reach its protected
  // members.
  std::function<int(DllFile&, RecordFile& file, const std::string& path)> call;
  int expected;
};

class Statuses : public DllFile, public ::testing::WithParamInterface<StatusCase> {};

// The framework builds a new fixture for each case, so a case may close or reposition file_
// without touching the next. A case that expects success must also leave the records alone, since
// the comparison is made for every status.
TEST_P(Statuses, AreThePublishedOnes) {
  std::vector<Record> before = Contents();
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(GetParam().call(*this, file_, path_), GetParam().expected);
  EXPECT_EQ(Contents(), before) << "the file changed";
}

// A place for reads to put their record when a case looks only at the status. At namespace scope
// the lambdas can use it without a capture.
Record scratch;

int FreshOpen(const std::string& path) {
  RecordFile other(Library().Entry());
  int status = other.Open(path);
  if (status == kOk) other.Close();
  return status;
}

// Keeps everything up to the last backslash, so "C:\t\A.BTV" with "NONE.BTV" gives
// "C:\t\NONE.BTV". Without a backslash, npos + 1 wraps to 0 and the result is the bare name.
std::string Sibling(const std::string& path, const std::string& name) {
  return path.substr(0, path.find_last_of('\\') + 1) + name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Statuses,
    ::testing::Values(
        StatusCase{"OpenExisting", [](DllFile&, RecordFile&, const std::string& p) { return FreshOpen(p); }, kOk},
        StatusCase{"OpenMissingFile",
                   [](DllFile&, RecordFile&, const std::string& p) { return FreshOpen(Sibling(p, "NONE.BTV")); },
                   kFileNotFound},
        StatusCase{"OpenInMissingFolder",
                   [](DllFile&, RecordFile&, const std::string& p) {
                     // A missing folder is expected to answer differently from a missing file in a
                     // folder that exists, which is the case above.
                     return FreshOpen(Sibling(p, "nofolder\\CTLPRG07.BTV"));
                   },
                   kInvalidFileName},
        StatusCase{"OpenBlankName", [](DllFile&, RecordFile&, const std::string&) { return FreshOpen(""); },
                   kInvalidFileName},
        StatusCase{"GetEqualMissingKey",
                   [](DllFile&, RecordFile& f, const std::string&) { return f.GetEqual("K9", &scratch); },
                   kKeyNotFound},
        StatusCase{"GetEqualShortName",
                   [](DllFile&, RecordFile& f, const std::string&) { return f.GetEqual("K2", &scratch); },
                   kOk},
        StatusCase{"InsertTakenKey",
                   [](DllFile&, RecordFile& f, const std::string&) { return f.Insert(MakeRecord("K2", 7)); },
                   kDuplicateKey},
        StatusCase{"UpdateToTakenKey",
                   [](DllFile&, RecordFile& f, const std::string&) {
                     // Update acts on the current record, so K1 has to be read first; the new
                     // content then carries the key of K3, which is taken.
                     f.GetEqual("K1", &scratch);
                     return f.Update(MakeRecord("K3", 7));
                   },
                   kDuplicateKey},
        StatusCase{"GetNextAfterLast",
                   [](DllFile&, RecordFile& f, const std::string&) {
                     f.GetEqual("K3", &scratch);
                     return f.GetNext(&scratch);
                   },
                   kEndOfFile},
        StatusCase{"CloseTwice",
                   [](DllFile&, RecordFile& f, const std::string&) {
                     f.Close();
                     return f.Close();
                   },
                   kFileNotOpen},
        StatusCase{"ReadThroughClosedBlock",
                   [](DllFile&, RecordFile& f, const std::string&) {
                     f.Close();
                     return f.GetFirst(&scratch);
                   },
                   kFileNotOpen},
        StatusCase{"ZeroPositionBlock",
                   [](DllFile&, RecordFile&, const std::string&) {
                     RecordFile blank(Library().Entry());
                     return blank.GetFirst(&scratch);
                   },
                   kFileNotOpen},
        StatusCase{"GarbagePositionBlock",
                   [](DllFile&, RecordFile&, const std::string&) {
                     RecordFile forged(Library().Entry());
                     // The block is filled with a fixed pattern that is neither zero nor uniform:
                     // 11, 48, 85 and so on, wrapping at 256, so byte 7 is 270 - 256 = 14. The
                     // same bytes on each run keep a failure repeatable.
                     for (std::size_t i = 0; i < 128; ++i)
                       forged.position_block()[i] = static_cast<std::uint8_t>(i * 37 + 11);
                     return forged.Insert(MakeRecord("K7", 7));
                   },
                   kFileNotOpen},
        StatusCase{"CopiedBlockAfterClose",
                   [](DllFile&, RecordFile& f, const std::string&) {
                     RecordFile copy(Library().Entry());
                     // The copy is taken while the file is open, and K3 is current from the last
                     // insert. If the copied block still worked after the close, Delete would
                     // remove K3 and the comparison of contents would show it.
                     copy.position_block() = f.position_block();
                     f.Close();
                     return copy.Delete();
                   },
                   kFileNotOpen},
        StatusCase{"UnknownOperation",
                   [](DllFile&, RecordFile& f, const std::string&) {
                     std::uint32_t length = kRecordLength;
                     return f.Call(99, scratch.data(), &length, scratch.data());
                   },
                   kInvalidOperation},
        StatusCase{"ReadIntoShortBuffer",
                   [](DllFile&, RecordFile& f, const std::string&) {
                     // Only the stated length is short; scratch itself holds a whole record, so a
                     // library that ignored the length would give a wrong status here without
                     // overrunning the buffer.
                     std::uint32_t length = 100;
                     std::array<std::uint8_t, 100> key{};
                     int status = f.Call(kGetFirst, scratch.data(), &length, key.data());
                     return status;
                   },
                   kDataBufferTooShort},
        StatusCase{"DeleteWithNoCurrentRecord",
                   [](DllFile&, RecordFile&, const std::string& p) {
                     // A fresh open has read nothing yet (an insert would make its record current).
                     RecordFile other(Library().Entry());
                     // The -1 keeps a failed open apart from the status of the Delete that the
                     // case is about.
                     if (other.Open(p) != kOk) return -1;
                     int status = other.Delete();
                     other.Close();
                     return status;
                   },
                   kInvalidPositioning}),
    [](const auto& info) { return std::string(info.param.name); });

// Bad creation specifications are refused with the published status and create nothing.
struct SpecCase {
  const char* name;
  // Byte position in the creation specification of the 16-bit field to spoil; the rest of the
  // specification stays as CreationSpec() made it.
  std::size_t offset;
  std::uint16_t value;
  int expected;
};

class CreateRefuses : public ::testing::TestWithParam<SpecCase> {};

TEST_P(CreateRefuses, ASpecificationItCannotHonour) {
  ASSERT_NE(Library().call, nullptr);
  WineTempFolder folder;
  const std::string path = Ansi(folder.File(L"BAD.BTV"));
  auto spec = CreationSpec();
  // The field is stored low byte first: 1000 is 0x03E8, so 0xE8 goes to the offset and 0x03 to the
  // byte after it.
  spec[GetParam().offset] = static_cast<std::uint8_t>(GetParam().value);
  spec[GetParam().offset + 1] = static_cast<std::uint8_t>(GetParam().value >> 8);
  RecordFile file(Library().Entry());
  EXPECT_EQ(file.Create(path, spec), GetParam().expected);
  // The folder exists, so a status of file not found can only mean that the name is absent, not
  // that the path is bad.
  EXPECT_EQ(FreshOpen(path), kFileNotFound) << "a refused create left a file behind";
}

// Each row spoils one field, so the status can be traced to it. The two page sizes break different
// rules: 1000 is not a power of two, while 512 is one but is too small for the record.
INSTANTIATE_TEST_SUITE_P(Cases, CreateRefuses,
                         ::testing::Values(SpecCase{"PageSizeNotAPowerOfTwo", 2, 1000, 24},
                                           SpecCase{"PageTooSmallForRecord", 2, 512, 24},
                                           SpecCase{"TwoKeys", 4, 2, 26},
                                           SpecCase{"KeyBeyondRecord", 16, 1110, 27},
                                           SpecCase{"RecordLengthZero", 0, 0, 28},
                                           SpecCase{"KeyLengthZero", 18, 0, 29}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DllFile, ReadSetsLengthAndKeyBuffer) {
  // The key buffer is larger than a key and filled with 0xEE, so a write past the key lands in
  // memory the test owns and can be seen.
  std::array<std::uint8_t, 100> key;
  key.fill(0xEE);
  std::uint32_t length = 4000;  // a caller's buffer may be longer than the record
  std::vector<std::uint8_t> data(4000, 0xEE);
  ASSERT_EQ(file_.Call(kGetFirst, data.data(), &length, key.data()), kOk);
  EXPECT_EQ(length, kRecordLength);
  Record first;
  std::memcpy(first.data(), data.data(), kRecordLength);
  EXPECT_EQ(first, MakeRecord("K1", 1));
  EXPECT_EQ(KeyText(*reinterpret_cast<Key*>(key.data())), "K1");
  EXPECT_EQ(key[kKeyLength], 0xEE) << "a read wrote past the key's 20 bytes";
}

// The two refused calls must come before Get Next, which makes K3 current and would give Update
// and Delete a record to act on. The delete leaves the place between K1 and K3, and Get Next goes
// on from there.
TEST_F(DllFile, NoCurrentRecordAfterOwnDeleteButGetNextGoesOn) {
  ASSERT_EQ(file_.GetEqual("K2", &record_), kOk);
  ASSERT_EQ(file_.Delete(), kOk);
  EXPECT_EQ(file_.Update(MakeRecord("K2", 9)), kInvalidPositioning);
  EXPECT_EQ(file_.Delete(), kInvalidPositioning);
  ASSERT_EQ(file_.GetNext(&record_), kOk);
  EXPECT_EQ(record_, MakeRecord("K3", 3));
  EXPECT_EQ(Contents(), (std::vector<Record>{MakeRecord("K1", 1), MakeRecord("K3", 3)}));
}

TEST_F(DllFile, UpdateMayMoveARecordToAFreeKey) {
  ASSERT_EQ(file_.GetEqual("K2", &record_), kOk);
  ASSERT_EQ(file_.Update(MakeRecord("K0", 5)), kOk);
  int status;
  // The walk returns records in key order, so the moved record comes first as K0, with no K2 left
  // behind.
  std::vector<Record> records = file_.Walk(&status);
  EXPECT_EQ(status, kEndOfFile);
  EXPECT_EQ(records, (std::vector<Record>{MakeRecord("K0", 5), MakeRecord("K1", 1), MakeRecord("K3", 3)}));
}

// A second program on the same file, started once with CreateProcessW and driven through pipes
// on its standard input and output.
class PeerProgram {
 public:
  // On any failure started_ stays false, and the fixture's SetUp reports it. The pipe handles are
  // created inheritable, because the child gets its ends by inheritance.
  PeerProgram() {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE child_in = nullptr, child_out = nullptr;
    if (!CreatePipe(&child_in, &to_peer_, &inherit, 0) ||
        !CreatePipe(&from_peer_, &child_out, &inherit, 0))
      return;
    // This program's own ends must not be inherited. A child holding a copy of the write end of
    // its own input would never see that input end.
    SetHandleInformation(to_peer_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(from_peer_, HANDLE_FLAG_INHERIT, 0);
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring exe = self;
    // The peer is looked for beside the running test program, whatever the current folder is. The
    // quotes keep a path with spaces together as one program name.
    std::wstring line = L"\"" + exe.substr(0, exe.find_last_of(L'\\') + 1) + L"store_dll_peer.exe\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_in;
    startup.hStdOutput = child_out;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // CreateProcessW may write into the command line, so it gets the string's own buffer rather
    // than a constant. Handle inheritance has to be on for the pipe ends to reach the child.
    started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                              &startup, &process_);
    // The child has its own copies now. If this program kept child_out open, a read after the
    // peer's death would wait forever instead of failing.
    CloseHandle(child_in);
    CloseHandle(child_out);
  }
  // The order lets the peer leave by itself: it is told to quit, then its input is closed so that
  // it meets end of input too. The read end stays open until the process is gone, so its last
  // output still has somewhere to go. A peer that hangs is ended after 60 seconds.
  ~PeerProgram() {
    if (!started_) return;
    Send("quit");
    CloseHandle(to_peer_);
    if (WaitForSingleObject(process_.hProcess, 60000) != WAIT_OBJECT_0)
      TerminateProcess(process_.hProcess, 1);
    CloseHandle(from_peer_);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
  }
  bool started() const { return started_; }

  // The peer's answer to one command; empty when it is gone.
  std::string Ask(const std::string& command) {
    // Commands and answers go in strict turns: one line is sent and one line is read, so no answer
    // may be left unread before the next command.
    if (!started_ || !Send(command)) return {};
    std::string line;
    char c;
    DWORD got;
    // Reading a byte at a time stops exactly at the newline and takes nothing from a later answer.
    // The read waits until the peer writes or its end of the pipe closes.
    while (ReadFile(from_peer_, &c, 1, &got, nullptr) && got == 1) {
      if (c == '\n') {
        // Standard output in text mode on Windows ends lines with a carriage return and a newline;
        // dropping the first lets the tests compare plain text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      line += c;
    }
    // Reached when the pipe ends before a newline, so the caller may get part of an answer.
    return line;
  }

 private:
  // The newline ends the command for the peer. A partial write counts as failure.
  bool Send(const std::string& command) {
    std::string text = command + "\n";
    DWORD wrote = 0;
    return WriteFile(to_peer_, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) &&
           wrote == text.size();
  }

  HANDLE to_peer_ = nullptr, from_peer_ = nullptr;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

// The peer starts at the first call and lives until the program exits, so tests share it and each
// must leave it with its file closed.
PeerProgram& Peer() {
  static PeerProgram peer;
  return peer;
}

class SecondProgram : public DllFile {
 protected:
  // The base goes first because it creates the file the peer opens. An answer reads as status, key
  // and version, with "- 0" when there is no record to show.
  void SetUp() override {
    DllFile::SetUp();
    ASSERT_TRUE(Peer().started()) << "CreateProcessW of store_dll_peer.exe failed";
    ASSERT_EQ(Peer().Ask("open " + path_), "0 - 0");
  }
  // The peer outlives the test, so it has to let go of this file before the folder is deleted and
  // the next test has it open another.
  void TearDown() override {
    EXPECT_EQ(Peer().Ask("close"), "0 - 0");
    DllFile::TearDown();
  }
};

TEST_F(SecondProgram, SeesChangesAndKeepsPositionAcrossTheOthersDelete) {
  ASSERT_EQ(file_.GetEqual("K2", &record_), kOk);
  ASSERT_EQ(Peer().Ask("geteq K2"), "0 K2 2");
  ASSERT_EQ(Peer().Ask("delete"), "0 - 0");
  // This program still stands on K2, which no longer exists, so the next record has to be found
  // from the key's place in the order.
  ASSERT_EQ(file_.GetNext(&record_), kOk) << "Get Next after the other program deleted K2";
  EXPECT_EQ(record_, MakeRecord("K3", 3));

  ASSERT_EQ(Peer().Ask("insert K4 4"), "0 - 0");
  // The position was on K3, the last record at that time; a record added later must still be
  // found.
  ASSERT_EQ(file_.GetNext(&record_), kOk) << "Get Next after the other program inserted K4";
  EXPECT_EQ(record_, MakeRecord("K4", 4));

  ASSERT_EQ(file_.Insert(MakeRecord("K5", 5)), kOk);
  ASSERT_EQ(file_.GetEqual("K1", &record_), kOk);
  ASSERT_EQ(file_.Update(MakeRecord("K1", 11)), kOk);
  EXPECT_EQ(Peer().Ask("geteq K1"), "0 K1 11") << "the other program after this one updated";
  EXPECT_EQ(Peer().Ask("count"), "9 count 4") << "K1, K3, K4, K5";
  EXPECT_EQ(Peer().Ask("insert K5 1"), "5 - 0");
}

// Both programs read K2; the other rewrites it. This program's Update and Delete through its
// older read answer 80 and leave the other's record; after reading it again it may write.
TEST_F(SecondProgram, WriteThroughAPositionTheOtherOutdatedGives80) {
  ASSERT_EQ(file_.GetEqual("K2", &record_), kOk);
  ASSERT_EQ(Peer().Ask("geteq K2"), "0 K2 2");
  ASSERT_EQ(Peer().Ask("update K2 20"), "0 - 0");
  EXPECT_EQ(file_.Update(MakeRecord("K2", 21)), kConflict);
  // The refused Update does not refresh the position, so Delete is refused for the same reason.
  EXPECT_EQ(file_.Delete(), kConflict);
  // This read also brings the peer's position up to version 20. Its update further down is refused
  // because of the write of version 21 in between, not because of anything older.
  EXPECT_EQ(Peer().Ask("geteq K2"), "0 K2 20") << "the refused calls wrote";

  ASSERT_EQ(file_.GetEqual("K2", &record_), kOk);
  EXPECT_EQ(record_, MakeRecord("K2", 20));
  ASSERT_EQ(file_.Update(MakeRecord("K2", 21)), kOk);
  EXPECT_EQ(Peer().Ask("update K2 22"), std::to_string(kConflict) + " - 0") << "the other's position is now the older one";
  EXPECT_EQ(Peer().Ask("geteq K2"), "0 K2 21");
}

// A read-only open of a file the other program holds open and writes: it follows the other's
// changes, refuses its own, and leaves the file's bytes as they were.
TEST_F(SecondProgram, ReadOnlyOpenFollowsTheOtherAndWritesNothing) {
  // Reads the whole file afresh at each call, past the client library, so changes that a walk over
  // the records would not show are caught too.
  const auto bytes = [&] {
    std::ifstream in(path_, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  };
  const std::vector<char> before = bytes();
  ASSERT_FALSE(before.empty());
  RecordFile reader(Library().Entry());
  // The -2 asks for the read-only open.
  ASSERT_EQ(reader.Open(path_, -2), kOk);
  int status = 0;
  EXPECT_EQ(reader.Walk(&status).size(), 3u);
  EXPECT_EQ(status, kEndOfFile);
  EXPECT_EQ(reader.Insert(MakeRecord("K9", 9)), kAccessDenied);
  // This comparison has to come before the peer's insert, which rightly changes the file.
  EXPECT_EQ(bytes(), before) << "a read-only open changed the file";
  ASSERT_EQ(Peer().Ask("insert K4 4"), "0 - 0");
  ASSERT_EQ(reader.GetEqual("K4", &record_), kOk) << "the read-only open after the other inserted";
  EXPECT_EQ(record_, MakeRecord("K4", 4));
  EXPECT_EQ(reader.Close(), kOk);
}

TEST_F(SecondProgram, FileHeldOpenByTheOtherIsReadAndWritten) {
  ASSERT_EQ(Peer().Ask("first"), "0 K1 1");  // the peer holds the file open, positioned

  // A second open in this program beside file_, so with the peer three positions are on the file
  // at once.
  RecordFile second(Library().Entry());
  ASSERT_EQ(second.Open(path_), kOk) << "open while another program holds the file";
  // These keys sort before K1, where the peer stands, so its next record must not be one of them.
  // H7 starts with version 8 and is rewritten to 70 below.
  for (int i = 0; i < 40; ++i)
    ASSERT_EQ(second.Insert(MakeRecord("H" + std::to_string(i), i + 1)), kOk);
  ASSERT_EQ(file_.GetEqual("K2", &record_), kOk);
  ASSERT_EQ(file_.Delete(), kOk);
  ASSERT_EQ(second.GetEqual("H7", &record_), kOk);
  ASSERT_EQ(second.Update(MakeRecord("H7", 70)), kOk);
  ASSERT_EQ(file_.GetEqual("H7", &record_), kOk);
  EXPECT_EQ(record_, MakeRecord("H7", 70));
  EXPECT_EQ(second.Close(), kOk);

  // The peer's position dates from before the 40 inserts and the delete of K2, yet it must go on
  // from K1 to K3.
  EXPECT_EQ(Peer().Ask("next"), "0 K3 3") << "the holder's position after K2 was deleted";
  // Three records less K2 plus the 40 inserted make 42.
  EXPECT_EQ(Peer().Ask("count"), "9 count 42") << "K1, K3 and H0..H39 as the holder sees them";
  EXPECT_EQ(Peer().Ask("geteq H7"), "0 H7 70");
}

}  // namespace
}  // namespace storetest
