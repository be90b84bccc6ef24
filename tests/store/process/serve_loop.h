#pragma once
// The command loop of the second process in the two-process tests, natively and under Wine:
// one command a line in, one answer a line out, "STATUS KEY VERSION" (KEY "-" and VERSION 0
// when no record was read; VERSION "torn" when the body does not match it).
// Commands: create PATH | open PATH | close | insert KEY VERSION | update KEY VERSION |
// delete | geteq KEY | first | next | bulk PREFIX COUNT | count | quit.
// count walks the file from the first record and answers "STATUS count N": N well-formed
// records in ascending key order (STATUS is the walk's last status, 9 at the end).

#include <iostream>
#include <sstream>
#include <string>

#include "tests/store/process/record_file.h"

namespace storetest {

inline std::string Describe(int status, const Record* record) {
  std::ostringstream out;
  out << status;
  if (status == kOk && record) {
    out << ' ' << KeyText(KeyOf(*record)) << ' ';
    if (auto version = CheckRecord(*record))
      out << *version;
    else
      out << "torn";
  } else {
    out << " - 0";
  }
  return out.str();
}

inline std::string CountRecords(RecordFile& file) {
  Record record;
  Key last{};
  int count = 0;
  int status = file.GetFirst(&record);
  for (; status == kOk; status = file.GetNext(&record)) {
    if (!CheckRecord(record)) return "torn " + KeyText(KeyOf(record));
    if (count > 0 && !(last < KeyOf(record))) return "out of order at " + KeyText(KeyOf(record));
    last = KeyOf(record);
    ++count;
  }
  return std::to_string(status) + " count " + std::to_string(count);
}

inline int ServeCommands(CallEntry call, std::istream& in, std::ostream& out) {
  RecordFile file(std::move(call));
  Record record;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string command, arg;
    std::uint32_t number = 0;
    words >> command >> arg >> number;
    std::string answer;
    if (command == "create") {
      answer = Describe(file.Create(arg), nullptr);
    } else if (command == "open") {
      answer = Describe(file.Open(arg), nullptr);
    } else if (command == "close") {
      answer = Describe(file.Close(), nullptr);
    } else if (command == "insert") {
      answer = Describe(file.Insert(MakeRecord(arg, number)), nullptr);
    } else if (command == "update") {
      answer = Describe(file.Update(MakeRecord(arg, number)), nullptr);
    } else if (command == "delete") {
      answer = Describe(file.Delete(), nullptr);
    } else if (command == "geteq") {
      answer = Describe(file.GetEqual(arg, &record), &record);
    } else if (command == "first") {
      answer = Describe(file.GetFirst(&record), &record);
    } else if (command == "next") {
      answer = Describe(file.GetNext(&record), &record);
    } else if (command == "bulk") {
      int status = kOk;
      for (std::uint32_t i = 0; i < number && status == kOk; ++i)
        status = file.Insert(MakeRecord(arg + std::to_string(i), i + 1));
      answer = Describe(status, nullptr);
    } else if (command == "count") {
      answer = CountRecords(file);
    } else if (command == "quit") {
      return 0;
    } else {
      answer = "unknown command";
    }
    out << answer << std::endl;
  }
  return 0;
}

}  // namespace storetest
