#include "cli/resume.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/existing_file.h"
#include "platform/output_file.h"
#include "verify/records_check.h"
#include "worker/run_session.h"

namespace ferolin::cli {

namespace {

constexpr std::int64_t kMinRecord = 70;
constexpr std::int64_t kMaxRecord = 79;
// How far back from the end a whole record is looked for before the file is
// taken for something else: far more than a crash leaves unwritten.
constexpr std::int64_t kTailLimit = std::int64_t{256} << 20;
constexpr std::size_t kWindow = std::size_t{64} << 10;

struct Record {
  std::int64_t start = 0, end = 0;
  std::int32_t center = 0;
  std::int32_t count = 0;
  verify::ParsedRecord parsed;
};

class File {
 public:
  File(int fd, std::int64_t size) : fd_(fd), size_(size) {}

  // Bytes [offset, offset + n) clipped to the file; empty with error() set on failure.
  std::string Read(std::int64_t offset, std::int64_t n) {
    offset = std::max<std::int64_t>(offset, 0);
    n = std::min(n, size_ - offset);
    std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)), '\0');
    const std::int64_t got = platform::ReadAt(fd_, offset, bytes.data(), bytes.size());
    if (got < 0) {
      error_ = platform::SystemReason(static_cast<int>(-got));
      return {};
    }
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
  }

  // The whole record starting at `start`, if one does.
  std::optional<Record> RecordAt(std::int64_t start) {
    const std::string b = Read(start, kMaxRecord);
    const std::size_t lf = b.find("\r\n");
    if (lf == std::string::npos) return std::nullopt;
    return Parse(start, b.data(), b.data() + lf + 2);
  }

  // The first whole record starting at `offset` or after it: the one after the
  // first CR LF that ends at or after `offset`, or the one at 0.
  std::optional<Record> RecordFrom(std::int64_t offset) {
    if (offset == 0) return RecordAt(0);
    const std::string b = Read(offset - 2, kMaxRecord + 2);
    const std::size_t crlf = b.find("\r\n");
    if (crlf == std::string::npos) return std::nullopt;
    return RecordAt(offset - 2 + static_cast<std::int64_t>(crlf) + 2);
  }

  static std::optional<Record> Parse(std::int64_t start, const char* begin, const char* end) {
    Record r;
    if (!verify::ParseOneRecord(begin, end, r.parsed)) return std::nullopt;
    r.start = start;
    r.end = start + (end - begin);
    r.center = r.parsed.cells[12];
    r.count = static_cast<std::int32_t>(r.parsed.count);
    return r;
  }

  const std::string& error() const { return error_; }
  std::int64_t size() const { return size_; }

 private:
  int fd_;
  std::int64_t size_;
  std::string error_;
};

// The last whole record: a CR LF that ends a record of the right form, right
// after another CR LF or at the start of the file. Windows are read from the
// end backwards, each reaching far enough back to hold any record ending in it.
std::optional<Record> FindLastRecord(File& f, bool& searchedAll) {
  searchedAll = false;
  std::int64_t high = f.size();  // the greatest record end not yet tried
  while (high >= kMinRecord && f.size() - high <= kTailLimit) {
    const std::int64_t low = std::max<std::int64_t>(0, high - static_cast<std::int64_t>(kWindow));
    const std::string b = f.Read(low, high - low);
    if (!f.error().empty()) return std::nullopt;
    // Record ends tried in this window: those whose longest record fits in it.
    const std::int64_t lowestEnd = low == 0 ? kMinRecord : low + kMaxRecord + 2;
    for (std::int64_t end = high; end >= lowestEnd; --end) {
      const char* e = b.data() + (end - low);
      if (e[-1] != '\n' || e[-2] != '\r') continue;
      for (std::int64_t length = kMinRecord; length <= kMaxRecord && length <= end; ++length) {
        const std::int64_t start = end - length;
        const char* s = b.data() + (start - low);
        if (start != 0 && (start < 2 || s[-1] != '\n' || s[-2] != '\r')) continue;
        if (auto r = File::Parse(start, s, e)) return r;
      }
    }
    if (low == 0) {
      searchedAll = true;
      return std::nullopt;
    }
    high = lowestEnd - 1;
  }
  searchedAll = high < kMinRecord;
  return std::nullopt;
}

// True when the bytes can be what a crash leaves of a file before its first
// whole record: a piece of a first record ("1 ..."), then zero bytes.
bool OnlyAPieceOfTheFirstRecord(File& f) {
  const std::string head = f.Read(0, kMaxRecord + 1);
  std::size_t n = head.size();
  for (std::size_t i = 0; i < head.size(); ++i)
    if (head[i] == '\0') {
      n = i;
      break;
    }
  if (n > kMaxRecord) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (!std::strchr("0123456789 \r", head[i])) return false;
  if (n > 0 && (head[0] != '1' || (n > 1 && head[1] != ' '))) return false;
  // Everything after the piece must be zero.
  for (std::int64_t off = static_cast<std::int64_t>(n); off < f.size();) {
    const std::string z = f.Read(off, static_cast<std::int64_t>(kWindow));
    if (z.empty()) return false;
    if (z.find_first_not_of('\0') != std::string::npos) return false;
    off += static_cast<std::int64_t>(z.size());
  }
  return true;
}

// The bytes of records 1..n of a center: a record's 25 cells always take 66
// bytes (1 to 25 once, a space after each), so its length is the count's
// digits + 1 + 66 + 2. A center's records span exactly this many bytes, which
// catches a line missing, repeated or added in it.
std::int64_t BytesOfRecords(std::int64_t n) {
  std::int64_t bytes = 69 * n;
  for (std::int64_t from = 1; from <= n; from *= 10) bytes += n - from + 1;  // one per digit
  return bytes;
}

std::string Square(const Record& r) {
  return "square " + std::to_string(r.count) + " of center " + std::to_string(r.center);
}

}  // namespace

std::string ResultLine(std::int32_t center, std::int64_t squares) {
  return RunSession::ResultLine(center, squares);
}

ResumePoint FindResumePoint(const std::string& path, std::int32_t from, std::int32_t to) {
  ResumePoint p;
  const platform::FileFacts facts = platform::LookAt(path);
  if (!facts.error.empty()) {
    p.refusal = facts.error;
    return p;
  }
  if (!facts.exists) {
    p.fromStart = true;
    return p;
  }
  if (!facts.regular) {
    p.exists = true;
    p.refusal = "--resume needs a regular file; '" + path + "' is not one";
    return p;
  }
  const platform::InputFile in = platform::OpenInputFile(path);
  if (!in.ok()) {
    p.exists = true;
    p.refusal = in.error;
    return p;
  }
  p = FindResumePoint(in.fd, path, from, to);
  p.cannotWrite = facts.cannotWrite;
  platform::CloseInput(in.fd);
  return p;
}

ResumePoint FindResumePoint(int fd, const std::string& path, std::int32_t from, std::int32_t to) {
  ResumePoint p;
  const std::string name = "'" + path + "'";
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    p.refusal = "cannot look at " + name + ": " + platform::SystemReason(errno);
    return p;
  }
  p.exists = true;
  if (!S_ISREG(st.st_mode)) {
    p.refusal = "--resume needs a regular file; " + name + " is not one";
    return p;
  }
  // The descriptor stays the caller's.
  const platform::InputFile in{fd, {}};
  File f(in.fd, st.st_size);
  p.fileBytes = st.st_size;
  const auto refuse = [&](const std::string& why) {
    p.refusal = f.error().empty() ? name + " is not a prefix of this run's records: " + why
                                  : "cannot read " + name + ": " + f.error();
    return p;
  };

  bool searchedAll = false;
  const std::optional<Record> last = FindLastRecord(f, searchedAll);
  if (!last) {
    if (searchedAll && OnlyAPieceOfTheFirstRecord(f)) {
      p.fromStart = true;
        return p;
    }
    return refuse(searchedAll ? "it holds no whole record" : "no whole record in its last 256 MB");
  }
  const std::optional<Record> first = f.RecordAt(0);
  if (!first) return refuse("its first line is not a record");
  if (first->center != from || first->count != 1)
    return refuse("it begins with " + Square(*first) + ", this run with square 1 of center " +
                  std::to_string(from));
  if (last->center < from || last->center > to)
    return refuse("its last whole record is of center " + std::to_string(last->center) +
                  ", outside this run's centers " + std::to_string(from) + " to " +
                  std::to_string(to));

  // Each complete center ends where the next begins: found by bisection over
  // byte offsets between a record of that center or before (low) and one of a
  // later center (high).
  Record low = *first;
  std::int64_t line = 0;
  std::int64_t centerStart = 0;  // where the records of center c begin
  for (std::int32_t c = from; c < last->center; ++c) {
    Record high = *last;
    while (low.end != high.start) {
      const std::int64_t middle = std::max(
          low.end, std::min(low.start + (high.start - low.start) / 2, high.start - kMaxRecord));
      const std::optional<Record> r = f.RecordFrom(middle);
      if (!r || r->start >= high.start)
        return refuse("no whole record at byte offset " + std::to_string(middle) +
                      " or just after it");
      (r->center > c ? high : low) = *r;
    }
    if (low.center != c) return refuse("it holds no squares of center " + std::to_string(c));
    if (high.center != c + 1 || high.count != 1)
      return refuse("after center " + std::to_string(c) + " comes " + Square(high));
    if (high.start - centerStart != BytesOfRecords(low.count))
      return refuse("the records of center " + std::to_string(c) + " do not add up to " +
                    std::to_string(low.count) + " (a line missing, repeated or changed)");
    p.doneLines.push_back(ResultLine(c, low.count));
    line += low.count;
    low = high;
    centerStart = high.start;
  }
  if (last->end - centerStart != BytesOfRecords(last->count))
    return refuse("the records of center " + std::to_string(last->center) + " do not add up to " +
                  std::to_string(last->count) + " (a line missing, repeated or changed)");

  p.keepBytes = last->end;
  p.center = last->center;
  p.count = last->count;
  p.line = line + last->count;
  for (int i = 0; i < 25; ++i) p.cells[i] = last->parsed.cells[i];
  return p;
}

bool SameSquare(const ResumePoint& point, const std::int32_t* cells) {
  return std::equal(point.cells.begin(), point.cells.end(), cells);
}

std::string NotThisRun(const std::string& path, const ResumePoint& point,
                       std::int32_t squaresFound) {
  const std::string record = "its last whole record (line " + std::to_string(point.line) +
                             ") is square " + std::to_string(point.count) + " of center " +
                             std::to_string(point.center);
  const std::string why = squaresFound < point.count
                              ? record + ", but this run finds only " +
                                    std::to_string(squaresFound) + " squares of center " +
                                    std::to_string(point.center)
                              : record + ", which is not the square this run finds there";
  return "'" + path + "' is not a prefix of this run's records: " + why;
}

std::string CountKeptRecords(int fd, const std::string& path, const ResumePoint& point,
                             RunTables& tables) {
  if (point.count == 0) return {};
  if (::lseek(fd, 0, SEEK_SET) != 0)
    return "cannot read '" + path + "': " + platform::SystemReason(errno);
  const platform::InputFile file{fd, {}};
  constexpr std::size_t kBlock = std::size_t{8} << 20;
  std::vector<char> block(kBlock + 128);
  std::string carry;  // a record cut by the end of a block
  std::int64_t left = point.keepBytes, line = 0;
  std::int32_t current = 0;
  std::string error;
  const auto countRecord = [&](const char* p, const char* end) -> bool {
    ++line;
    std::int32_t fields[26];
    int n = 0;
    std::int32_t v = 0;
    bool digits = false;
    for (; p < end; ++p) {
      if (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p - '0');
        digits = true;
      } else if (*p == ' ' && digits && n < 26) {
        fields[n++] = v, v = 0, digits = false;
      } else if (*p != '\r') {
        return false;
      }
    }
    if (n != 26) return false;
    std::int32_t cells[25];
    for (int k = 0; k < 25; ++k) {
      if (fields[k + 1] < 1 || fields[k + 1] > 25) return false;
      cells[k] = fields[k + 1];
    }
    if (cells[12] != current) {
      if (current != 0) tables.FinishCenter(current);
      current = cells[12];
    }
    tables.center().Add(cells);
    return true;
  };
  while (left > 0 && error.empty()) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(left, kBlock));
    const std::int64_t got = platform::ReadFull(file.fd, block.data(), want);
    if (got < 0) {
      error = "cannot read '" + path + "': " + platform::SystemReason(static_cast<int>(-got));
      break;
    }
    if (got == 0) {
      error = "'" + path + "' ended before its last whole record";
      break;
    }
    left -= got;
    const char* p = block.data();
    const char* end = p + got;
    while (p < end) {
      const char* lf =
          static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (lf == nullptr) {
        carry.append(p, end);
        break;
      }
      bool ok;
      if (!carry.empty()) {
        carry.append(p, lf);
        ok = countRecord(carry.data(), carry.data() + carry.size());
        carry.clear();
      } else {
        ok = countRecord(p, lf);
      }
      if (!ok) {
        error = "cannot count the records of '" + path + "' for the tables: line " +
                std::to_string(line) + " is not a record";
        break;
      }
      p = lf + 1;
    }
  }
  if (error.empty() && current != point.center)
    error = "'" + path + "' does not end with a record of center " + std::to_string(point.center);
  return error;
}

}  // namespace ferolin::cli
