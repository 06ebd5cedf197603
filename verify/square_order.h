// The form in which the search writes a square, and the square's place in the
// order it writes them in, worked out from the square alone.
//
// The search numbers the lines through the center of a center value c: the
// four-value sets {w1 < w2 < w3 < w4} of values other than c that add up to
// 65 - c, in lexicographic order, from 1. It walks the main diagonal's set
// (DiagA) upwards, for each the anti-diagonal's set (DiagB) upwards below it,
// and for each pair the middle column's set (MidColumn) downwards. Within such
// a triple it steps through the arrangements of the main diagonal (the pass,
// 12 of them; "1/4" stops after 3), of the anti-diagonal (12) and of the
// middle column (24) along fixed schedules of exchanges, then completes the
// square: the middle row by the cell left of the center ascending, then by
// the cell at its left end ascending; then Cell(0,1) ascending; then Cell(1,0)
// descending. Every other cell follows from these and the line sums, so the
// key made of them names one square.
//
// The diagonal schedule places each line's smallest value in its top half:
// of every two arrangements that are each other read backwards, it makes one. So of a
// square's eight rotations and reflections the search meets exactly one: the
// one whose main diagonal holds the later of the two diagonal sets (the four
// images that keep the diagonals where they are, rather than exchange them)
// and whose diagonals both read the way the schedule places them (of those
// four, which reverse neither, both, or one of the two diagonals).
#pragma once

#include <array>
#include <cstdint>

namespace ferolin::verify {

// Cells of slots 0..3 (top row down) of the lines through the center.
inline constexpr int kMainDiagonalCells[4] = {0, 6, 18, 24};
inline constexpr int kAntiDiagonalCells[4] = {4, 8, 16, 20};
inline constexpr int kMiddleColumnCells[4] = {2, 7, 17, 22};

// An arrangement of a line: for slots 0..3 the rank (0 for the least) of the
// value held there among the line's four, as r0 * 64 + r1 * 16 + r2 * 4 + r3.
// The step of each arrangement in its schedule, -1 for one never made.
struct ScheduleSteps {
  std::int8_t diagonal[256];
  std::int8_t column[256];

  // Walks a schedule written as the slots each step exchanges ("--": none).
  static constexpr void Walk(const char* steps, std::int8_t* stepOf) {
    for (int i = 0; i < 256; ++i) stepOf[i] = -1;
    int rank[4] = {0, 1, 2, 3};
    for (int step = 0;; ++step, steps += 3) {
      if (steps[0] != '-') {
        const int a = steps[0] - '0', b = steps[1] - '0';
        const int t = rank[a];
        rank[a] = rank[b], rank[b] = t;
      }
      stepOf[rank[0] * 64 + rank[1] * 16 + rank[2] * 4 + rank[3]] = static_cast<std::int8_t>(step);
      if (steps[2] == '\0') break;
    }
  }
  constexpr ScheduleSteps() : diagonal{}, column{} {
    Walk("-- 23 13 23 13 23 01 23 03 23 03 23", diagonal);
    Walk("-- 23 13 23 13 23 01 23 03 23 03 23 13 23 13 23 02 23 13 23 02 23 13 23", column);
  }
};
inline constexpr ScheduleSteps kSteps;

// The code of the arrangement of a line (cells `slots`) of a square whose
// four values there are distinct.
inline int ArrangementOf(const std::uint8_t* sq, const int* slots) {
  const int a = sq[slots[0]], b = sq[slots[1]], c = sq[slots[2]], d = sq[slots[3]];
  const int ra = (a > b) + (a > c) + (a > d), rb = (b > a) + (b > c) + (b > d);
  const int rc = (c > a) + (c > b) + (c > d), rd = (d > a) + (d > b) + (d > c);
  return ra * 64 + rb * 16 + rc * 4 + rd;
}

// The numbers of the lines through the center of one center value, by their
// three least values: number[w1][w2][w3], 0 for no line.
struct LineNumbers {
  int center = 0;
  int count = 0;  // lines
  std::uint16_t number[26][26][26];

  void Make(int c) {
    for (auto& plane : number)
      for (auto& row : plane)
        for (auto& n : row) n = 0;
    center = c;
    count = 0;
    for (int w1 = 1; w1 <= 25; ++w1)
      for (int w2 = w1 + 1; w2 <= 25; ++w2)
        for (int w3 = w2 + 1; w3 <= 25; ++w3) {
          const int w4 = 65 - c - w1 - w2 - w3;
          if (w1 == c || w2 == c || w3 == c || w4 <= w3 || w4 > 25 || w4 == c) continue;
          number[w1][w2][w3] = static_cast<std::uint16_t>(++count);
        }
  }

  // The number of the line whose four values other than the center are `values`.
  int Of(std::uint32_t values) const {
    const int w1 = __builtin_ctz(values);
    values &= values - 1;
    const int w2 = __builtin_ctz(values);
    values &= values - 1;
    return number[w1][w2][__builtin_ctz(values)];
  }
};

// Where a square stands in the search's order within its center.
struct Place {
  std::uint64_t key = 0;  // ascending in the search's order
  int mainLine = 0, antiLine = 0, columnLine = 0;
  int pass = -1, antiStep = -1, columnStep = -1;  // -1: an arrangement never made
  // Whether the square is in the form the search writes.
  bool InForm() const { return mainLine > antiLine && pass >= 0 && antiStep >= 0; }
};

inline std::uint32_t ValuesOf(const std::uint8_t* sq, const int* slots) {
  return (std::uint32_t{1} << sq[slots[0]]) | (std::uint32_t{1} << sq[slots[1]]) |
         (std::uint32_t{1} << sq[slots[2]]) | (std::uint32_t{1} << sq[slots[3]]);
}

// The place of a magic square whose center is lines.center.
inline Place PlaceOf(const std::uint8_t* sq, const LineNumbers& lines) {
  Place p;
  const std::uint32_t main = ValuesOf(sq, kMainDiagonalCells);
  const std::uint32_t anti = ValuesOf(sq, kAntiDiagonalCells);
  const std::uint32_t column = ValuesOf(sq, kMiddleColumnCells);
  p.mainLine = lines.Of(main);
  p.antiLine = lines.Of(anti);
  p.columnLine = lines.Of(column);
  p.pass = kSteps.diagonal[ArrangementOf(sq, kMainDiagonalCells)];
  p.antiStep = kSteps.diagonal[ArrangementOf(sq, kAntiDiagonalCells)];
  p.columnStep = kSteps.column[ArrangementOf(sq, kMiddleColumnCells)];
  // 9 bits for each line number (at most 302), 4 for each diagonal step, 5 for
  // the column step and for each cell: 60 bits. The middle column's line
  // descends; the cell (1,0) descends.
  std::uint64_t k = static_cast<std::uint64_t>(p.mainLine);
  k = k << 9 | static_cast<std::uint64_t>(p.antiLine);
  k = k << 9 | static_cast<std::uint64_t>(511 - p.columnLine);
  k = k << 4 | static_cast<std::uint64_t>(p.pass & 15);
  k = k << 4 | static_cast<std::uint64_t>(p.antiStep & 15);
  k = k << 5 | static_cast<std::uint64_t>(p.columnStep);
  k = k << 5 | sq[11];
  k = k << 5 | sq[10];
  k = k << 5 | sq[1];
  k = k << 5 | (31u - sq[5]);
  p.key = k;
  return p;
}

// The eight rotations and reflections of the grid, as maps from a cell of the
// image to the cell of the square it holds, with what each does.
struct Images {
  std::array<std::array<std::uint8_t, 25>, 8> from{};
  static constexpr const char* kNames[8] = {
      "as it is",
      "turned a quarter clockwise",
      "turned half round",
      "turned a quarter anticlockwise",
      "mirrored left to right",
      "mirrored top to bottom",
      "reflected in the main diagonal",
      "reflected in the anti-diagonal",
  };
  constexpr Images() {
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 5; ++c) {
        const int at = 5 * r + c;
        const int sources[8][2] = {{r, c},     {4 - c, r}, {4 - r, 4 - c}, {c, 4 - r},
                                   {r, 4 - c}, {4 - r, c}, {c, r},         {4 - c, 4 - r}};
        for (int k = 0; k < 8; ++k)
          from[k][at] = static_cast<std::uint8_t>(5 * sources[k][0] + sources[k][1]);
      }
  }
  void Make(const std::uint8_t* sq, int k, std::uint8_t* out) const {
    for (int i = 0; i < 25; ++i) out[i] = sq[from[k][i]];
  }
};
inline constexpr Images kImages;

// Which image (index into Images) of a magic square is in the search's form.
inline int FormImage(const std::uint8_t* sq, const LineNumbers& lines) {
  std::uint8_t image[25];
  for (int k = 0; k < 8; ++k) {
    kImages.Make(sq, k, image);
    if (PlaceOf(image, lines).InForm()) return k;
  }
  return -1;  // not for a magic square: one image always is
}

// The type bits of a square: associative (every two cells symmetric about the
// center add up to 26), pandiagonal (all ten diagonals, the broken ones
// included, add up to 65), ultramagic (both).
inline unsigned TypesOf(const std::uint8_t* c) {
  bool associative = true;
  for (int k = 0; k < 12; ++k) associative &= c[k] + c[24 - k] == 26;
  bool pandiagonal = true;
  for (int d = 0; d < 5; ++d) {
    int down = 0, up = 0;
    for (int r = 0; r < 5; ++r) down += c[5 * r + (r + d) % 5], up += c[5 * r + (d + 5 - r) % 5];
    pandiagonal &= down == 65 && up == 65;
  }
  return (associative ? 1u : 0u) | (pandiagonal ? 2u : 0u) | (associative && pandiagonal ? 4u : 0u);
}

}  // namespace ferolin::verify
