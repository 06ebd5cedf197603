// The types and positions tables a run wrote, read back as a user's CSV reader
// would: a header line, then rows of whole numbers as wide as the header, every
// line ending in LF. Null when the text is not such a table.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "worker/square_stats.h"
#include "worker/stats_tables.h"

namespace tables {

inline std::optional<std::vector<std::vector<std::uint64_t>>> NumberRows(const std::string& text,
                                                                        std::string_view header) {
  if (text.empty() || text.back() != '\n') return std::nullopt;
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != header) return std::nullopt;
  const std::size_t width = static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')) + 1;
  std::vector<std::vector<std::uint64_t>> rows;
  while (std::getline(lines, line)) {
    std::vector<std::uint64_t>& row = rows.emplace_back();
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) {
      if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
      row.push_back(std::stoull(field));
    }
    if (row.size() != width) return std::nullopt;
  }
  return rows;
}

inline std::optional<std::vector<ferolin::CenterTypes>> TypesRows(const std::string& text) {
  const auto rows = NumberRows(text, ferolin::TypesTableHeader);
  if (!rows) return std::nullopt;
  std::vector<ferolin::CenterTypes> out;
  for (const auto& r : *rows)
    out.push_back({static_cast<std::int32_t>(r[0]), {r[1], r[2], r[3], r[4]}});
  return out;
}

// One row a value 1 to 25, in order.
inline std::optional<ferolin::ClassCounts> PositionRows(const std::string& text) {
  const auto rows = NumberRows(text, ferolin::PositionsTableHeader);
  if (!rows || rows->size() != 25) return std::nullopt;
  ferolin::ClassCounts out{};
  for (int v = 1; v <= 25; ++v) {
    const auto& r = (*rows)[static_cast<std::size_t>(v - 1)];
    if (r[0] != static_cast<std::uint64_t>(v)) return std::nullopt;
    for (int k = 0; k < ferolin::CellClasses; ++k) out[v][k] = r[static_cast<std::size_t>(k + 1)];
  }
  return out;
}

}  // namespace tables
