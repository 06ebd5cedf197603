#include "cli/resume.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/existing_file.h"
#include "platform/output_file.h"
#include "platform/output_place.h"
#include "platform/records_file.h"
#include "verify/records_check.h"
#include "cli/zstd_records.h"
#include "worker/run_session.h"

namespace ferolin::cli {

namespace {

constexpr std::int64_t kMinRecord = 70;
constexpr std::int64_t kMaxRecord = 79;
// The most bytes after the last whole record that are cut as what a crash
// left: far more than a crash leaves unwritten.
constexpr std::int64_t kTailLimit = std::int64_t{256} << 20;
constexpr std::size_t kBlock = std::size_t{8} << 20;

// Reads bytes [from, limit) of a file in order, in large blocks, with pread
// (the descriptor's offset is left alone), so that the bytes from the current
// position on can be looked at a record at a time. With `frames`, the bytes
// are the decompressed bytes of a zstd file's frames instead.
class Reader {
 public:
  Reader(int fd, std::int64_t from, std::int64_t limit, ZstdRecords* frames = nullptr)
      : fd_(fd),
        frames_(frames),
        limit_(limit),
        base_(from),
        dropped_(from),
        buffer_(kBlock + 2 * kMaxRecord) {}

  // Makes at least `n` bytes (n <= 2 * kMaxRecord) from the current position
  // available, fewer only at the limit. Returns how many are; 0 with error()
  // set when a read fails.
  std::size_t Fill(std::size_t n) {
    if (end_ - begin_ < n && !atLimit_) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      base_ += static_cast<std::int64_t>(begin_);
      end_ -= begin_;
      begin_ = 0;
      const std::int64_t at = base_ + static_cast<std::int64_t>(end_);
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(buffer_.size() - end_), limit_ - at));
      const std::int64_t got = frames_ != nullptr
                                   ? frames_->Read(at, buffer_.data() + end_, want)
                                   : platform::ReadAt(fd_, at, buffer_.data() + end_, want);
      if (got < 0) {
        error_ = platform::SystemReason(static_cast<int>(-got));
        atLimit_ = true;
        return 0;
      }
      end_ += static_cast<std::size_t>(got);
      if (static_cast<std::size_t>(got) < want || at + got == limit_) atLimit_ = true;
      if (frames_ != nullptr) return end_ - begin_;
      // The disk reads the next block while this one is checked, and what is
      // read leaves the page cache, as the records file's writes do.
      if (!atLimit_) platform::ReadAhead(fd_, at + got, static_cast<std::int64_t>(kBlock));
      platform::DropRead(fd_, dropped_, at + got - dropped_);
      dropped_ = at + got;
    }
    return end_ - begin_;
  }

  const char* data() const { return buffer_.data() + begin_; }
  void Skip(std::size_t n) { begin_ += n; }
  std::int64_t offset() const { return base_ + static_cast<std::int64_t>(begin_); }
  const std::string& error() const { return error_; }

 private:
  int fd_;
  ZstdRecords* frames_;
  std::int64_t limit_;
  std::int64_t base_;     // file offset of buffer_[0]
  std::int64_t dropped_;  // the cache holds nothing of the file before this offset
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;
  bool atLimit_ = false;
  std::string error_;
};

// The length of the record at the reader's position (LF included), or 0 when
// the bytes there are not one whole record of the right form whose square is
// magic; `r` is filled when it is.
std::size_t RecordHere(Reader& in, verify::ParsedRecord& r) {
  const std::size_t n = in.Fill(kMaxRecord);
  const void* lf = std::memchr(in.data(), '\n', n);
  if (lf == nullptr) return 0;
  const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(lf) - in.data()) + 1;
  if (length < kMinRecord || !verify::ParseOneRecord(in.data(), in.data() + length, r)) return 0;
  return length;
}

// What is wrong with the bytes at the reader's position, which are not a record.
std::string NotARecord(Reader& in) {
  const std::size_t n = in.Fill(kMaxRecord + 1);
  const char* p = in.data();
  const char* lf = static_cast<const char*>(std::memchr(p, '\n', n));
  const std::size_t line = lf == nullptr ? n : static_cast<std::size_t>(lf - p);
  if (std::memchr(p, '\0', line) != nullptr) return "it holds zero bytes";
  if (lf == nullptr)
    return n <= kMaxRecord ? "the file ends inside it" : "no line end within 79 bytes";
  // The form: 26 numbers without leading zeros, each followed by one space, then CR LF.
  if (lf == p) return "it is an empty line";
  int fields = 0;
  const char* q = p;
  while (q < lf - 1 && *q >= '1' && *q <= '9') {
    while (q < lf - 1 && *q >= '0' && *q <= '9') ++q;
    if (q >= lf - 1 || *q != ' ') break;
    ++fields, ++q;
  }
  if (fields != 26 || q != lf - 1 || *q != '\r')
    return "it is not of the record form (a count and 25 cells, each followed by one space, then "
           "CR LF)";
  return "its cells are not a magic square of 1 to 25";
}

// Where the first whole record after the reader's position starts (one right
// after an LF), or -1 when there is none up to the reader's limit.
std::int64_t NextRecord(Reader& in) {
  verify::ParsedRecord r;
  for (;;) {
    const std::size_t n = in.Fill(kMaxRecord + 1);
    if (n == 0) return -1;
    const void* lf = std::memchr(in.data(), '\n', n);
    if (lf == nullptr) {
      in.Skip(n);
      continue;
    }
    in.Skip(static_cast<std::size_t>(static_cast<const char*>(lf) - in.data()) + 1);
    if (RecordHere(in, r) != 0) return in.offset();
  }
}

// True when the bytes can be what a crash leaves of a file before its first
// whole record: a piece of a first record ("1 ..."), then zero bytes.
bool OnlyAPieceOfTheFirstRecord(int fd, std::int64_t size) {
  Reader in(fd, 0, size);
  const std::size_t got = in.Fill(kMaxRecord + 1);
  const std::string head(in.data(), got);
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
  in.Skip(n);
  for (std::size_t k; (k = in.Fill(kMaxRecord)) > 0; in.Skip(k))
    for (std::size_t i = 0; i < k; ++i)
      if (in.data()[i] != '\0') return false;
  return in.error().empty();
}

std::string Square(std::int32_t count, std::int32_t center) {
  return "square " + std::to_string(count) + " of center " + std::to_string(center);
}

std::string Line(std::int64_t line, std::int64_t offset, bool compressed = false) {
  return "line " + std::to_string(line) + " (byte offset " + std::to_string(offset) +
         (compressed ? " of the decompressed records)" : ")");
}

// `p` refused: `name` is not what this run wrote, for the reason `why`.
ResumePoint Refused(ResumePoint& p, const std::string& name, const std::string& why) {
  p.refusal = name + " is not a prefix of this run's records: " + why;
  return p;
}

// `p` given up: `name` could not be read.
ResumePoint Unreadable(ResumePoint& p, const std::string& name, const std::string& error) {
  p.cannotWrite = "cannot read " + name + ": " + error;
  return p;
}

// The end of a zstd file's resume point, its records read: the records kept
// must end where the sound frames end; what follows the last sound frame is
// the tail, cut unless a sound frame follows it.
ResumePoint CompressedTail(ResumePoint& p, ZstdRecords& frames, Reader& in, std::int64_t line,
                           std::int32_t center, std::int32_t count, const std::string& name) {
  const auto refuse = [&](const std::string& why) { return Refused(p, name, why); };
  const auto cannotRead = [&](const std::string& error) { return Unreadable(p, name, error); };
  p.keepPlainBytes = p.keepBytes;
  if (in.Fill(1) > 0) {
    // Bytes inside a sound frame that are not a record: no stop leaves that.
    const std::string what = NotARecord(in);
    if (!in.error().empty()) return cannotRead(in.error());
    return refuse(Line(line + 1, p.keepPlainBytes, true) + " is not a record: " + what +
                  "; it lies inside a whole zstd frame, which no stopped run leaves");
  }
  if (!in.error().empty()) return cannotRead(in.error());
  p.keepBytes = frames.FileOffsetOf(p.keepPlainBytes);
  if (p.keepBytes < 0) return refuse("its zstd frames do not end where its records do");
  p.tailWhat = frames.tail();
  if (p.keepBytes < p.fileBytes) {
    const std::int64_t next = frames.NextSoundFrame();
    if (next < -1) return cannotRead(platform::SystemReason(static_cast<int>(-next)));
    if (next >= 0)
      return refuse("the bytes from byte offset " + std::to_string(p.keepBytes) + " on are " +
                    p.tailWhat + "; yet whole zstd frames follow from byte offset " +
                    std::to_string(next) + ". To continue from before them, cut the file there " +
                    "first: truncate -s " + std::to_string(p.keepBytes) + " " + name);
    if (p.fileBytes - p.keepBytes > kTailLimit)
      return refuse("the " + std::to_string(p.fileBytes - p.keepBytes) +
                    " bytes from byte offset " + std::to_string(p.keepBytes) + " on are " +
                    p.tailWhat + ", far more than a crash leaves");
  }
  if (line == 0) {
    // No whole frame: what a run stopped inside its first frame leaves.
    p.keepBytes = p.keepPlainBytes = 0;
    return p;
  }
  p.center = center;
  p.count = count;
  p.line = line;
  return p;
}

}  // namespace

std::string ResultLine(std::int32_t center, std::int64_t squares) {
  return RunSession::ResultLine(center, squares);
}

ResumePoint FindResumePoint(const std::string& path, std::int32_t from, std::int32_t to) {
  ResumePoint p;
  const platform::OutputPlace place = platform::LookAtOutput(path);
  if (!place.error.empty()) {
    p.cannotWrite = place.error;
    return p;
  }
  if (place.kind == platform::PlaceKind::kFree) return p;
  p.exists = true;
  if (place.kind != platform::PlaceKind::kRegular) {
    p.refusal = "--resume needs a regular file; '" + path + "' is not one";
    return p;
  }
  const platform::InputFile in = platform::OpenPlaceToRead(place, path);
  if (!in.ok()) {
    p.cannotWrite = in.error;
    return p;
  }
  p = FindResumePoint(in.fd, path, from, to);
  platform::CloseInput(in.fd);
  if (p.refusal.empty() && p.cannotWrite.empty())
    p.cannotWrite = platform::WhyNotWritable(place, path);
  return p;
}

ResumePoint FindResumePoint(int fd, const std::string& path, std::int32_t from, std::int32_t to) {
  ResumePoint p;
  p.exists = true;
  const std::string name = "'" + path + "'";
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    p.cannotWrite = "cannot look at " + name + ": " + platform::SystemReason(errno);
    return p;
  }
  if (!S_ISREG(st.st_mode)) {
    p.refusal = "--resume needs a regular file; " + name + " is not one";
    return p;
  }
  p.fileBytes = st.st_size;
  const auto refuse = [&](const std::string& why) { return Refused(p, name, why); };
  const auto cannotRead = [&](const std::string& error) { return Unreadable(p, name, error); };

  // A name ending in ".zst" is written as zstd frames: their records are read.
  std::unique_ptr<ZstdRecords> frames;
  if (platform::CompressedRecordsName(path)) {
    p.compressed = true;
    char head[4] = {};
    const std::int64_t got = platform::ReadAt(fd, 0, head, sizeof head);
    if (got < 0) return cannotRead(platform::SystemReason(static_cast<int>(-got)));
    const auto n = static_cast<std::size_t>(got);
    const bool zeros = std::all_of(head, head + n, [](char c) { return c == 0; });
    if (!zeros && !StartsZstdFrame(head, n) && std::memcmp(head, "\x28\xB5\x2F\xFD", n) != 0) {
      p.refusal = name +
                  " is not a zstd stream, as a records file whose name ends in .zst is written; "
                  "a file of plain records is continued under a name without .zst";
      return p;
    }
    frames = std::make_unique<ZstdRecords>(fd, p.fileBytes);
  }
  const bool compressed = p.compressed;

  // Every record is checked in order: its form and square, then that it
  // follows the one before (the next square of its center, or square 1 of
  // the next center) within the run's centers. The records kept end at the
  // first line that is not such a record.
  Reader in(fd, 0, compressed ? std::numeric_limits<std::int64_t>::max() : p.fileBytes,
            frames.get());
  verify::ParsedRecord r;
  std::int64_t line = 0;
  std::int32_t center = 0, count = 0;
  for (std::size_t length; (length = RecordHere(in, r)) != 0; in.Skip(length)) {
    const std::int32_t c = r.cells[12];
    const auto n = static_cast<std::int32_t>(r.count);
    const auto here = [&] { return Line(line + 1, in.offset(), compressed); };
    if (line == 0 && (c != from || n != 1))
      return refuse("it begins with " + Square(n, c) + ", this run with square 1 of center " +
                    std::to_string(from));
    if (c > to)
      return refuse(here() + " is of center " + std::to_string(c) +
                    ", outside this run's centers " + std::to_string(from) + " to " +
                    std::to_string(to));
    if (line > 0 && !(c == center && n == count + 1) && !(c == center + 1 && n == 1))
      return refuse(here() + " is " + Square(n, c) + ", after " + Square(count, center) +
                    " (a record missing, repeated or changed)");
    if (c != center && center != 0) p.doneLines.push_back(ResultLine(center, count));
    ++line;
    center = c, count = n;
    p.keepBytes = in.offset() + static_cast<std::int64_t>(length);
    for (int i = 0; i < 25; ++i) p.cells[i] = r.cells[i];
  }
  if (!in.error().empty()) return cannotRead(in.error());
  if (compressed) return CompressedTail(p, *frames, in, line, center, count, name);

  // What follows is the tail: what a crash or a failed write leaves (a torn
  // record, zero bytes) or anything else without a whole record in it. A whole
  // record after it means a hole or a damaged record inside the file.
  const std::string here = Line(line + 1, p.keepBytes);
  if (p.keepBytes < p.fileBytes) {
    const std::string what = NotARecord(in);
    if (!in.error().empty()) return cannotRead(in.error());
    const std::int64_t next = NextRecord(in);
    if (!in.error().empty()) return cannotRead(in.error());
    if (next >= 0)
      return refuse(here + " is not a record: " + what + "; yet whole records follow from byte " +
                    "offset " + std::to_string(next) + ". To continue from before that line, cut " +
                    "the file there first: truncate -s " + std::to_string(p.keepBytes) + " " +
                    name);
  }
  if (line == 0) {
    if (OnlyAPieceOfTheFirstRecord(fd, p.fileBytes)) {
      p.keepBytes = 0;
      return p;
    }
    return refuse("it holds no whole record");
  }
  if (p.fileBytes - p.keepBytes > kTailLimit)
    return refuse("the " + std::to_string(p.fileBytes - p.keepBytes) + " bytes from " + here +
                  " on are not records, far more than a crash leaves");
  p.center = center;
  p.count = count;
  p.line = line;
  return p;
}

std::string CutNotice(const std::string& path, const ResumePoint& point) {
  const std::int64_t cut = point.fileBytes - point.keepBytes;
  if (!point.exists || cut <= 0) return {};
  const std::string bytes = std::to_string(cut) + (cut == 1 ? " byte" : " bytes");
  if (point.compressed) {
    if (point.count == 0)
      return "'" + path + "' holds no whole zstd frame yet: cut its " + bytes + " (" +
             point.tailWhat + ") and start from its first record";
    return "'" + path + "': cut " + bytes + " (" + point.tailWhat +
           ") after its last whole zstd frame (line " + std::to_string(point.line) + ")";
  }
  if (point.count == 0)
    return "'" + path + "' holds no whole record yet: cut its " + bytes +
           " (a piece of a first record or zero bytes) and start from its first record";
  return "'" + path + "': cut " + bytes + " after its last whole record (line " +
         std::to_string(point.line) + ")";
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

std::string CountKeptRecords(const std::string& path, const ResumePoint& point, RunTables& tables) {
  if (point.count == 0) return {};
  const platform::OutputPlace place = platform::LookAtOutput(path);
  if (!place.error.empty()) return place.error;
  const platform::InputFile file = platform::OpenPlaceToRead(place, path);
  if (!file.ok()) return file.error;
  const std::string error = CountKeptRecords(file.fd, path, point, tables);
  platform::CloseInput(file.fd);
  return error;
}

std::string CountKeptRecords(int fd, const std::string& path, const ResumePoint& point,
                               RunTables& tables) {
  if (point.count == 0) return {};
  // The records were checked by FindResumePoint; they are parsed again here,
  // so a file changed since is an error rather than wrong tables.
  std::unique_ptr<ZstdRecords> frames;
  if (point.compressed) frames = std::make_unique<ZstdRecords>(fd, point.keepBytes);
  const std::int64_t keep = point.compressed ? point.keepPlainBytes : point.keepBytes;
  Reader in(fd, 0, keep, frames.get());
  verify::ParsedRecord r;
  std::int32_t current = 0;
  std::int64_t line = 0;
  for (std::size_t length; (length = RecordHere(in, r)) != 0; in.Skip(length)) {
    ++line;
    if (r.cells[12] != current) {
      if (current != 0) tables.FinishCenter(current);
      current = r.cells[12];
    }
    tables.center().Add(r.cells);
  }
  if (!in.error().empty()) return "cannot read '" + path + "': " + in.error();
  if (in.offset() != keep || line != point.line || current != point.center)
    return "cannot count the records of '" + path +
           "' for the tables: " + Line(line + 1, in.offset(), point.compressed) +
           " is not the record it was; was the file changed?";
  return {};
}

}  // namespace ferolin::cli
