// Pushes formatted records through the records writers at full speed, with
// no search behind them, and prints per leg the wall time, GB/s, the process's
// user and kernel time per GB written and how much of the file the page cache
// still holds afterwards. The legs run interleaved, each `--repeat` times, and
// the medians are printed, so they share the machine's load alike.
//
//   ferolin-writer-bench --dir DIR [--gb G] [--repeat R] [--buffer-mib M]
//                        [--buffers N] [--legs format,old,direct,buffered]
//
// Legs: format (records formatted into a buffer, nothing written: the cost of
// formatting), old (a 4 MiB buffer written with write() on the emitting
// thread, the way the command line wrote before), direct (RecordsFile as ferolin-cli uses it:
// direct I/O where DIR's file system takes it), buffered (RecordsFile kept off
// direct I/O: ordinary writes, dropped from the page cache behind).
// The records are those of center 13's last DiagA (every pass), cycled and
// numbered on, so their lengths are those of a real run.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/search.h"
#include "platform/records_file.h"
#include "worker/square_record.h"

namespace ferolin::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  double wall = 0, user = 0, sys = 0, gb = 0, cachedMb = 0;
};

double Seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

struct Usage {
  double wall, user, sys;
  static Usage Now() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return {std::chrono::duration<double>(Clock::now().time_since_epoch()).count(),
            Seconds(ru.ru_utime), Seconds(ru.ru_stime)};
  }
};

// Megabytes of `path` in the page cache.
double CachedMegabytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  struct stat st {};
  ::fstat(fd, &st);
  double mb = 0;
  if (st.st_size > 0) {
    void* map = ::mmap(nullptr, st.st_size, PROT_READ, MAP_SHARED, fd, 0);
    if (map != MAP_FAILED) {
      const long page = ::sysconf(_SC_PAGESIZE);
      std::vector<unsigned char> in((st.st_size + page - 1) / page);
      if (::mincore(map, st.st_size, in.data()) == 0)
        mb = std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; }) *
             double(page) / 1e6;
      ::munmap(map, st.st_size);
    }
  }
  ::close(fd);
  return mb;
}

std::vector<std::uint8_t> SampleSquares() {
  auto s = std::make_unique<SearchState>();
  PrepareCenter(*s, 13);
  std::vector<std::uint8_t> cells;
  Search(
      *s, DiagARange{302, 302}, AllPasses,
      [&](const std::uint8_t* square, std::int32_t) {
        cells.insert(cells.end(), square, square + 25);
      },
      [] { return false; });
  return cells;
}

struct Config {
  std::string dir;
  double gb = 2;
  int repeat = 3;
  std::size_t bufferBytes = std::size_t{4} << 20;
  int buffers = 4;
  std::vector<std::string> legs{"format", "old", "direct", "buffered"};
};

// Feeds records to `append(count, cells)` until `bytes` are formatted.
template <class Append>
std::uint64_t Feed(const std::vector<std::uint8_t>& squares, std::uint64_t bytes, Append append) {
  const std::size_t n = squares.size() / 25;
  std::uint64_t done = 0;
  std::int32_t count = 0;
  while (done < bytes) {
    for (std::size_t i = 0; i < n && done < bytes; ++i) {
      const std::size_t len = append(++count, squares.data() + 25 * i);
      if (len == 0) return done;
      done += len;
    }
  }
  return done;
}

Figures RunLeg(const std::string& leg, const Config& c, const std::vector<std::uint8_t>& squares,
               std::string* failure) {
  const std::string path = c.dir + "/writer-bench-" + std::to_string(::getpid()) + ".txt";
  ::unlink(path.c_str());
  const auto bytes = static_cast<std::uint64_t>(c.gb * 1e9);
  Figures f;
  const Usage before = Usage::Now();
  std::uint64_t written = 0;
  if (leg == "format") {
    std::vector<char> buffer(c.bufferBytes + SquareRecordCapacity);
    std::size_t used = 0;
    written = Feed(squares, bytes, [&](std::int32_t n, const std::uint8_t* cells) {
      if (used + SquareRecordCapacity > buffer.size()) used = 0;
      const std::size_t len = FormatSquareRecord(buffer.data() + used, n, cells);
      used += len;
      return len;
    });
    if (buffer[0] == 0) *failure = "nothing formatted";
  } else {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      *failure = "cannot create " + path + ": " + std::strerror(errno);
      return f;
    }
    if (leg == "old") {
      // What ferolin-cli did before RecordsFile: a 4 MiB buffer written with
      // write() on the emitting thread, through the page cache.
      std::vector<char> buffer(std::size_t{4} << 20);
      std::size_t used = 0;
      int error = 0;
      written = Feed(squares, bytes, [&](std::int32_t n, const std::uint8_t* cells) {
        if (used + SquareRecordCapacity > buffer.size()) {
          error = platform::WriteAll(fd, buffer.data(), used);
          used = 0;
        }
        const std::size_t len = FormatSquareRecord(buffer.data() + used, n, cells);
        used += len;
        return error == 0 ? len : 0;
      });
      if (error == 0) error = platform::WriteAll(fd, buffer.data(), used);
      if (error != 0) *failure = std::strerror(error);
      ::close(fd);
    } else {
      platform::RecordsFileOptions o;
      o.bufferBytes = c.bufferBytes;
      o.buffers = c.buffers;
      o.allowDirect = leg == "direct";
      platform::RecordsFile w(fd, nullptr, o);
      written = Feed(squares, bytes, [&](std::int32_t n, const std::uint8_t* cells) {
        std::size_t len = 0;
        const bool ok = w.Append(SquareRecordCapacity, [&](char* out) {
          return len = FormatSquareRecord(out, n, cells);
        });
        return ok ? len : 0;
      });
      if (leg == "direct" && w.mode() != platform::RecordsFile::Mode::kDirect)
        std::fprintf(stderr, "note: %s does not take direct I/O; written with ordinary writes\n",
                     c.dir.c_str());
      if (const int e = w.Close(); e != 0) *failure = std::strerror(e);
    }
  }
  const Usage after = Usage::Now();
  f.wall = after.wall - before.wall;
  f.user = after.user - before.user;
  f.sys = after.sys - before.sys;
  f.gb = written / 1e9;
  if (leg != "format") {
    f.cachedMb = CachedMegabytes(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) != written)
      *failure = "the file does not hold every byte";
    ::unlink(path.c_str());
  }
  return f;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int Main(int argc, char** argv) {
  Config c;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--dir") {
      c.dir = value;
    } else if (key == "--gb") {
      c.gb = std::atof(value.c_str());
    } else if (key == "--repeat") {
      c.repeat = std::max(1, std::atoi(value.c_str()));
    } else if (key == "--buffer-mib") {
      c.bufferBytes = static_cast<std::size_t>(std::atof(value.c_str()) * (1 << 20));
    } else if (key == "--buffers") {
      c.buffers = std::atoi(value.c_str());
    } else if (key == "--legs") {
      c.legs.clear();
      std::stringstream ss(value);
      for (std::string leg; std::getline(ss, leg, ',');) c.legs.push_back(leg);
    } else {
      std::fprintf(stderr, "unknown option %s\n", key.c_str());
      return 2;
    }
  }
  if (c.dir.empty()) {
    std::fprintf(stderr,
                 "usage: ferolin-writer-bench --dir DIR [--gb G] [--repeat R] [--buffer-mib M] "
                 "[--buffers N] [--legs format,old,direct,buffered]\n");
    return 2;
  }
  const std::vector<std::uint8_t> squares = SampleSquares();
  std::printf("%.2f GB of records per leg into %s; buffers %d x %.2f MiB; median of %d\n", c.gb,
              c.dir.c_str(), c.buffers, c.bufferBytes / double(1 << 20), c.repeat);
  std::vector<std::vector<Figures>> runs(c.legs.size());
  for (int r = 0; r < c.repeat; ++r) {
    for (std::size_t l = 0; l < c.legs.size(); ++l) {
      std::string failure;
      runs[l].push_back(RunLeg(c.legs[l], c, squares, &failure));
      if (!failure.empty()) {
        std::fprintf(stderr, "%s: %s\n", c.legs[l].c_str(), failure.c_str());
        return 1;
      }
    }
  }
  std::printf("%-9s %8s %8s %10s %10s %10s %10s\n", "leg", "wall s", "GB/s", "user s/GB",
              "sys s/GB", "cpu s/GB", "cached MB");
  for (std::size_t l = 0; l < c.legs.size(); ++l) {
    std::vector<double> wall, rate, user, sys, cpu, cached;
    for (const Figures& f : runs[l]) {
      wall.push_back(f.wall);
      rate.push_back(f.gb / f.wall);
      user.push_back(f.user / f.gb);
      sys.push_back(f.sys / f.gb);
      cpu.push_back((f.user + f.sys) / f.gb);
      cached.push_back(f.cachedMb);
    }
    std::printf("%-9s %8.2f %8.2f %10.3f %10.3f %10.3f %10.0f\n", c.legs[l].c_str(), Median(wall),
                Median(rate), Median(user), Median(sys), Median(cpu), Median(cached));
  }
  return 0;
}

}  // namespace
}  // namespace ferolin::bench

int main(int argc, char** argv) { return ferolin::bench::Main(argc, argv); }
