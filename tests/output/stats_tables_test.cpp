// The tables of types and positions: their text, the files they are written
// to, and replacing a file whole.
#include "worker/stats_tables.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "file_text.h"
#include "platform/replace_file.h"
#include "scratch_mounts.h"
#include "table_text.h"

namespace ferolin {
namespace {

namespace fs = std::filesystem;

class TablesTest : public ::testing::Test {
 protected:
  // The names in a folder, to see that no temporary file is left.
  static std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  scratch::TestFolder folder_{"ferolin-tables"};
  const fs::path dir_ = folder_.path();
};

// Both tables load into a typed table (a dataframe, an SQL table) as they
// are: a header of distinct names, then whole numbers only, no row of totals.
TEST(TablesText, HeaderThenWholeNumbersOnly) {
  const std::vector<CenterTypes> rows = {{1, {1091448, 0, 36, 0}},
                                         {13, {19079744, 48544, 144, 16}}};
  EXPECT_EQ(TypesTableText(rows),
            "center,squares,associative,pandiagonal,ultramagic\n"
            "1,1091448,0,36,0\n"
            "13,19079744,48544,144,16\n");
  EXPECT_EQ(TypesTableText({}), "center,squares,associative,pandiagonal,ultramagic\n");

  ClassCounts c{};
  for (int v = 1; v <= 25; ++v)
    for (int k = 0; k < CellClasses; ++k) c[v][k] = 100 * v + k;
  const std::string positions = PositionsTableText(c);
  EXPECT_EQ(positions.substr(0, positions.find('\n', positions.find('\n') + 1) + 1),
            "value,center_cell,corner,inner_diagonal,edge_middle,inner_cross,other_edge\n"
            "1,100,101,102,103,104,105\n");
  EXPECT_EQ(std::count(positions.begin(), positions.end(), '\n'), 26);

  // "center" names the center value in the types table and nothing in the
  // positions table; every field under the header is a whole number.
  std::set<std::string> typesColumns, positionsColumns;
  for (const std::string& text : {TypesTableText(rows), positions}) {
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    std::set<std::string>& columns = text == positions ? positionsColumns : typesColumns;
    std::istringstream header(line);
    for (std::string name; std::getline(header, name, ',');)
      EXPECT_TRUE(columns.insert(name).second) << name << " twice";
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::size_t n = 0;
      for (std::string field; std::getline(fields, field, ','); ++n)
        EXPECT_EQ(field.find_first_not_of("0123456789"), std::string::npos) << line;
      EXPECT_EQ(n, columns.size()) << line;
    }
  }
  EXPECT_TRUE(typesColumns.count("center"));
  EXPECT_FALSE(positionsColumns.count("center"));
}

TEST_F(TablesTest, ReplaceWritesANewFileOrReplacesTheOldOneWhole) {
  const fs::path f = dir_ / "types.csv";
  ASSERT_EQ(platform::ReplaceFileAtomically(f, "first\n"), "");
  EXPECT_EQ(Read(f), "first\n");
  ::chmod(f.c_str(), 0640);
  ASSERT_EQ(platform::ReplaceFileAtomically(f, "second\n"), "");
  EXPECT_EQ(Read(f), "second\n");
  EXPECT_EQ(fs::status(f).permissions(), fs::perms(0640));
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"types.csv"});

  // A link to a file is refused, as for every output: the file it names and the link stay.
  fs::create_directories(dir_ / "real");
  const fs::path target = dir_ / "real" / "t.csv";
  std::ofstream(target) << "old";
  fs::create_symlink(target, dir_ / "link.csv");
  const std::string linked = platform::ReplaceFileAtomically(dir_ / "link.csv", "new\n");
  EXPECT_NE(linked.find("symbolic link"), std::string::npos) << linked;
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.csv"));
  EXPECT_EQ(Read(target), "old");

  // A bare name is replaced in the working folder.
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  EXPECT_EQ(platform::ReplaceFileAtomically("types.csv", "third\n"), "");
  fs::current_path(before);
  EXPECT_EQ(Read(f), "third\n");
}

TEST_F(TablesTest, ReplaceRefusesWhatItCannotDoAndLeavesTheOldFile) {
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  fs::create_directories(dir_ / "folder");
  for (const char* name : {"pipe", "folder"}) {
    const std::string err = platform::ReplaceFileAtomically(dir_ / name, "x\n");
    EXPECT_NE(err.find(name), std::string::npos) << err;
  }
  EXPECT_TRUE(fs::is_fifo(dir_ / "pipe"));
  const std::string missing = platform::ReplaceFileAtomically(dir_ / "no" / "t.csv", "x\n");
  EXPECT_NE(missing.find("t.csv"), std::string::npos);
  EXPECT_NE(missing.find("No such file"), std::string::npos) << missing;

  // A full file system: the old contents stay and no temporary file is left.
  const std::optional<fs::path> small = folder_.On("tmpfs", "size=64k");
  if (!small) GTEST_SKIP() << "no small tmpfs here";
  const fs::path f = *small / "types.csv";
  ASSERT_EQ(platform::ReplaceFileAtomically(f, "old\n"), "");
  const std::string big(200 * 1024, 'x');
  const std::string err = platform::ReplaceFileAtomically(f, big);
  EXPECT_NE(err.find("No space"), std::string::npos) << err;
  EXPECT_EQ(Read(f), "old\n");
  EXPECT_EQ(Names(*small), std::vector<std::string>{"types.csv"});
}

TEST_F(TablesTest, RunTablesRefuseAnythingButTheirOwnTables) {
  const fs::path types = dir_ / "types.csv", positions = dir_ / "positions.csv";
  RunTables fresh(types, positions);
  EXPECT_EQ(fresh.CheckPaths(), "");  // nothing there yet

  const std::int32_t square[25] = {1,  15, 24, 8,  17, 23, 7, 16, 5,  14, 20, 4, 13,
                                   22, 6,  12, 21, 10, 19, 3, 9,  18, 2,  11, 25};
  RunTables tables(types, positions);
  tables.center().Add(square);
  tables.center().AddWithImages(square);
  const TypeCounts added = tables.center().Types();
  const ClassCounts addedClasses = tables.center().Classes();
  tables.FinishCenter(13);
  ASSERT_EQ(tables.Write(), "");
  EXPECT_EQ(tables::TypesRows(Read(types)), (std::vector<CenterTypes>{{13, added}}));
  EXPECT_EQ(added.squares, 5u);
  EXPECT_EQ(tables::PositionRows(Read(positions)), addedClasses);
  EXPECT_EQ(tables.center().Types(), TypeCounts{});         // cleared for the next center
  EXPECT_EQ(RunTables(types, positions).CheckPaths(), "");  // its own tables may be replaced
  // So may the tables of the earlier version.
  std::ofstream(dir_ / "former-types.csv")
      << "center,squares,associative,pandiagonal,ultramagic\ntotal,0,0,0,0\n";
  std::ofstream(dir_ / "former-positions.csv") << FormerPositionsTableHeader << "\n1,0,0,0,0,0,0\n";
  EXPECT_EQ(RunTables(dir_ / "former-types.csv", dir_ / "former-positions.csv").CheckPaths(), "");

  // A records file, another kind of table, an empty file or a folder is refused.
  std::ofstream(dir_ / "run.txt") << "1 1 2 3 \r\n";
  std::ofstream(dir_ / "empty.csv");
  fs::create_directories(dir_ / "folder");
  const std::pair<fs::path, fs::path> refused[] = {
      {dir_ / "run.txt", ""},   {positions, ""},       {"", types},
      {dir_ / "empty.csv", ""}, {"", dir_ / "folder"},
  };
  for (const auto& [t, p] : refused) {
    const std::string err = RunTables(t, p).CheckPaths();
    EXPECT_NE(err.find("is not a"), std::string::npos) << t << " " << p << ": " << err;
  }
  EXPECT_EQ(Read(dir_ / "run.txt"), "1 1 2 3 \r\n");
}

}  // namespace
}  // namespace ferolin
