#include "worker/stats_tables.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/output_file.h"
#include "platform/output_place.h"
#include "platform/replace_file.h"

namespace ferolin {

namespace {

void AppendTypes(std::string& out, const TypeCounts& t) {
  for (std::uint64_t n : {t.squares, t.associative, t.pandiagonal, t.ultramagic}) {
    out += ',';
    out += std::to_string(n);
  }
  out += '\n';
}

// Splits `text` into lines ending in '\n'; false if the last one lacks it.
bool Lines(std::string_view text, std::vector<std::string_view>& lines) {
  lines.clear();
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return true;
}

// Reads a line of comma-separated fields: a first field (returned in `first`)
// and exactly `n` unsigned numbers.
bool Fields(std::string_view line, std::string_view& first, std::uint64_t* numbers, int n) {
  std::size_t comma = line.find(',');
  if (comma == std::string_view::npos) return false;
  first = line.substr(0, comma);
  line.remove_prefix(comma + 1);
  for (int i = 0; i < n; ++i) {
    comma = line.find(',');
    const std::string_view field = line.substr(0, comma);
    if (field.empty() || (i == n - 1) != (comma == std::string_view::npos)) return false;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), numbers[i]);
    if (ec != std::errc() || end != field.data() + field.size()) return false;
    if (comma != std::string_view::npos) line.remove_prefix(comma + 1);
  }
  return true;
}

bool SmallNumber(std::string_view s, std::int32_t& out) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

// Whether `text` begins with the line `header`.
bool StartsWithLine(std::string_view text, std::string_view header) {
  return text.size() > header.size() && text.substr(0, header.size()) == header &&
         text[header.size()] == '\n';
}

// "" when `path` is free or holds a table whose first line is one of `headers`.
std::string CheckTablePath(const std::string& path, std::initializer_list<std::string_view> headers,
                           const char* kind) {
  if (path.empty()) return {};
  const int regular = platform::RegularFileAt(path);
  // The rule every output follows (no link to a file, nothing in /dev or /proc);
  // what is there but not a regular file is named as not a table, below.
  if (const platform::OutputPlace place = platform::LookAtOutput(path);
      !place.error.empty() && regular >= 0)
    return place.error;
  if (regular == 0) return {};
  const std::string refused = "'" + path + "' exists and is not a " + kind +
                              " table; it is left as it is (remove it or name another file)";
  if (regular < 0) return refused;
  std::size_t longest = 0;
  for (std::string_view h : headers) longest = std::max(longest, h.size());
  std::string head;
  if (const int err = platform::ReadFileHead(path, longest + 1, head); err != 0)
    return "cannot read '" + path + "': " + platform::SystemReason(err);
  for (std::string_view h : headers)
    if (StartsWithLine(head, h)) return {};
  return refused;
}

}  // namespace

std::string TypesTableText(const std::vector<CenterTypes>& rows) {
  std::string out(TypesTableHeader);
  out += '\n';
  for (const CenterTypes& r : rows) {
    out += std::to_string(r.center);
    AppendTypes(out, r.types);
  }
  return out;
}

std::string PositionsTableText(const ClassCounts& classes) {
  std::string out(PositionsTableHeader);
  out += '\n';
  for (int v = 1; v <= 25; ++v) {
    out += std::to_string(v);
    for (std::uint64_t n : classes[v]) {
      out += ',';
      out += std::to_string(n);
    }
    out += '\n';
  }
  return out;
}

bool ReadTypesTable(std::string_view text, std::vector<CenterTypes>& rows) {
  std::vector<std::string_view> lines;
  if (!Lines(text, lines) || lines.empty() || lines[0] != TypesTableHeader) return false;
  // An earlier version ended the table with a row of totals, checked here and dropped.
  const bool totalRow = lines.size() >= 2 && lines.back().substr(0, 6) == "total,";
  std::vector<CenterTypes> read;
  TypeCounts sum;
  for (std::size_t i = 1; i < lines.size() - (totalRow ? 1 : 0); ++i) {
    std::string_view first;
    std::uint64_t n[4];
    CenterTypes r;
    if (!Fields(lines[i], first, n, 4) || !SmallNumber(first, r.center) || r.center < 1 ||
        r.center > 25 || (!read.empty() && r.center <= read.back().center))
      return false;
    r.types = {n[0], n[1], n[2], n[3]};
    sum.squares += n[0], sum.associative += n[1], sum.pandiagonal += n[2], sum.ultramagic += n[3];
    read.push_back(r);
  }
  if (totalRow) {
    std::string_view first;
    std::uint64_t n[4];
    if (!Fields(lines.back(), first, n, 4) || !(TypeCounts{n[0], n[1], n[2], n[3]} == sum))
      return false;
  }
  rows = std::move(read);
  return true;
}

bool ReadPositionsTable(std::string_view text, ClassCounts& classes) {
  std::vector<std::string_view> lines;
  if (!Lines(text, lines) || lines.size() != 26 ||
      (lines[0] != PositionsTableHeader && lines[0] != FormerPositionsTableHeader))
    return false;
  ClassCounts read{};
  std::uint64_t rowSum = 0;
  for (int v = 1; v <= 25; ++v) {
    std::string_view first;
    std::int32_t value = 0;
    if (!Fields(lines[v], first, read[v].data(), CellClasses) || !SmallNumber(first, value) ||
        value != v)
      return false;
    std::uint64_t sum = 0;
    for (std::uint64_t n : read[v]) sum += n;
    if (v > 1 && sum != rowSum) return false;
    rowSum = sum;
  }
  classes = read;
  return true;
}

int RowsCoveredByPositions(const std::vector<CenterTypes>& rows, const ClassCounts& positions) {
  std::uint64_t covered = 0;
  for (std::uint64_t n : positions[1]) covered += n;
  std::uint64_t squares = 0;
  for (std::size_t i = 0; i <= rows.size(); ++i) {
    if (squares == covered) return static_cast<int>(i);
    if (i < rows.size()) squares += rows[i].types.squares;
  }
  return -1;
}

RunTables::RunTables(std::string typesPath, std::string positionsPath)
    : typesPath_(std::move(typesPath)),
      positionsPath_(std::move(positionsPath)),
      current_(std::make_unique<SquareStats>()) {}

std::string RunTables::CheckPaths() const {
  std::string err = CheckTablePath(typesPath_, {TypesTableHeader}, "types");
  if (err.empty())
    err = CheckTablePath(positionsPath_, {PositionsTableHeader, FormerPositionsTableHeader},
                         "positions");
  return err;
}

void RunTables::FinishCenter(std::int32_t center) {
  rows_.push_back({center, current_->Types()});
  const ClassCounts c = current_->Classes();
  for (int v = 1; v <= 25; ++v)
    for (int k = 0; k < CellClasses; ++k) positions_[v][k] += c[v][k];
  current_->Clear();
}

std::string RunTables::Write() const {
  // The types table first: a resumed run trusts the rows of centers the
  // positions table covers too (see README).
  if (!typesPath_.empty()) {
    if (std::string err = platform::ReplaceFileAtomically(typesPath_, TypesTableText(rows_));
        !err.empty())
      return err;
  }
  if (!positionsPath_.empty())
    return platform::ReplaceFileAtomically(positionsPath_, PositionsTableText(positions_));
  return {};
}

}  // namespace ferolin
