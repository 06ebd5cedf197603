// The tables of a run as CSV text (LF line ends), and the run's bookkeeping of
// them: the types of each finished center and the position classes of all
// finished centers, written whole after each center.
//
// Types table:  center,squares,associative,pandiagonal,ultramagic
//               one row per finished center, ascending; every field a whole
//               number, so the table loads into a typed dataframe or SQL table
//               as it is (the totals are the sums of the columns).
// Positions table: value,center_cell,corner,inner_diagonal,edge_middle,inner_cross,other_edge
//               one row per value 1..25; every row adds up to the squares counted.
//
// Tables written by earlier versions are read and replaced too: a types table
// ending in a "total,..." row, and a positions table whose center cell column
// is headed "center".
//
// Both can be read back (ReadTypesTable, ReadPositionsTable), so a resumed run
// can start from the tables an interrupted one left: see README, "Types and
// positions".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "worker/square_stats.h"

namespace ferolin {

struct CenterTypes {
  std::int32_t center = 0;
  TypeCounts types;
  bool operator==(const CenterTypes&) const = default;
};

inline constexpr std::string_view TypesTableHeader =
    "center,squares,associative,pandiagonal,ultramagic";
inline constexpr std::string_view PositionsTableHeader =
    "value,center_cell,corner,inner_diagonal,edge_middle,inner_cross,other_edge";
inline constexpr std::string_view FormerPositionsTableHeader =
    "value,center,corner,inner_diagonal,edge_middle,inner_cross,other_edge";

std::string TypesTableText(const std::vector<CenterTypes>& rows);
std::string PositionsTableText(const ClassCounts& classes);

// Parse tables written by the functions above, or by earlier versions; false
// (and nothing filled) for any other text, a former total row that is not the
// sum, or position rows whose sums differ.
bool ReadTypesTable(std::string_view text, std::vector<CenterTypes>& rows);
bool ReadPositionsTable(std::string_view text, ClassCounts& classes);

// For a resumed run: how many of the types rows, from the first, the positions
// table covers (the rows whose squares add up to its row sum), or -1 when no
// such rows exist. The types table is replaced first, so after a crash between
// the two it may hold one center more.
int RowsCoveredByPositions(const std::vector<CenterTypes>& rows, const ClassCounts& positions);

// A run's two tables; either path may be empty (that table is not written).
class RunTables {
 public:
  RunTables(std::string typesPath, std::string positionsPath);

  // Before the run: an error naming the file when a path holds anything but a
  // table of its kind (a folder, a pipe, a records file named by mistake), so
  // that nothing else is ever replaced.
  std::string CheckPaths() const;

  // For a resumed run: starts from the tables of the centers finished before
  // (read back with ReadTypesTable and ReadPositionsTable, cut to the rows
  // RowsCoveredByPositions gives).
  void Restore(std::vector<CenterTypes> rows, const ClassCounts& positions) {
    rows_ = std::move(rows);
    positions_ = positions;
  }

  // The accumulator of the center under way.
  SquareStats& center() { return *current_; }

  // Adds the center under way to the tables and clears it for the next.
  void FinishCenter(std::int32_t center);

  // Writes both tables whole, each replacing its file at once. Returns an
  // empty string or the reason, naming the file.
  std::string Write() const;

  const std::vector<CenterTypes>& rows() const { return rows_; }
  const ClassCounts& positions() const { return positions_; }

 private:
  std::string typesPath_, positionsPath_;
  std::unique_ptr<SquareStats> current_;
  std::vector<CenterTypes> rows_;
  ClassCounts positions_{};
};

}  // namespace ferolin
