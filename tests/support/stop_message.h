// Checks what ferolin-cli says on stderr after a run that did not complete
// against the records the file holds.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>

// `err` says "..., then N records of center C, where the run stopped": the
// last of `records` (the file's records, decompressed if need be) must be
// record N of center C.
inline void ExpectItNamesTheLastRecord(const std::string& err, const std::string& records) {
  const std::string then = ", then ";
  const std::size_t at = err.find(then);
  ASSERT_NE(at, std::string::npos) << err;
  std::istringstream said(err.substr(at + then.size()));
  long long n = -1;
  std::string recordsWord, of, centerWord, center;
  said >> n >> recordsWord >> of >> centerWord >> center;
  ASSERT_EQ(recordsWord + " " + of + " " + centerWord, "records of center") << err;
  ASSERT_GE(records.size(), 2u);
  const std::size_t before = records.rfind('\n', records.size() - 2);
  std::istringstream last(records.substr(before == std::string::npos ? 0 : before + 1));
  long long count = -1;
  int cells[25] = {};
  last >> count;
  for (int& c : cells) last >> c;
  EXPECT_EQ(count, n) << "the file's last record is number " << count << "; stderr said:\n" << err;
  EXPECT_EQ(std::to_string(cells[12]) + ",", center) << err;
}
