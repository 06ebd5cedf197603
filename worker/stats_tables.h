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
// A run replaces tables written by earlier versions too: a types table ending
// in a "total,..." row, and a positions table whose center cell column is
// headed "center".
//
// A resumed run does not read the tables an interrupted one left: it counts
// the records its file keeps into a fresh RunTables (cli/resume.h,
// CountKeptRecords) and then replaces both tables whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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

// A run's two tables; either path may be empty (that table is not written).
class RunTables {
 public:
  RunTables(std::string typesPath, std::string positionsPath);

  // Before the run: an error naming the file when a path holds anything but a
  // table of its kind (a folder, a pipe, a records file named by mistake), so
  // that nothing else is ever replaced.
  std::string CheckPaths() const;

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
