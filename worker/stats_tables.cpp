#include "worker/stats_tables.h"

#include <algorithm>
#include <cstdint>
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
  // Each table is replaced whole, so a stop between the two leaves each either
  // as before this center or with it.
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
