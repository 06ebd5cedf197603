// Checks what ferolin-cli says on stderr after a run that did not complete
// against the records the file holds.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>

// The record that "..., then N records of center C, where the run stopped"
// names (count -1 when `err` names none).
struct NamedRecord {
  long long count = -1;
  int center = 0;
};

inline NamedRecord RecordNamedIn(const std::string& err) {
  const std::string then = ", then ";
  const std::size_t at = err.find(then);
  if (at == std::string::npos) return {};
  std::istringstream said(err.substr(at + then.size()));
  NamedRecord named;
  std::string recordsWord, of, centerWord;
  said >> named.count >> recordsWord >> of >> centerWord >> named.center;
  if (!said || recordsWord + " " + of + " " + centerWord != "records of center") return {};
  return named;
}

// `err` names record N of center C: the last of `records` (the file's
// records, decompressed if need be) must be that record.
inline void ExpectItNamesTheLastRecord(const std::string& err, const std::string& records) {
  const NamedRecord named = RecordNamedIn(err);
  ASSERT_GE(named.count, 0) << err;
  ASSERT_GE(records.size(), 2u);
  const std::size_t before = records.rfind('\n', records.size() - 2);
  std::istringstream last(records.substr(before == std::string::npos ? 0 : before + 1));
  long long count = -1;
  int cells[25] = {};
  last >> count;
  for (int& c : cells) last >> c;
  EXPECT_EQ(count, named.count) << "the file's last record is number " << count
                                << "; stderr said:\n" << err;
  EXPECT_EQ(cells[12], named.center) << err;
}
