#include "worker/run_session.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/output_file.h"
#include "platform/records_file.h"
#include "platform/replace_file.h"

namespace ferolin {

namespace {

struct RecordCount {
  std::int32_t center = 0;  // 0: no record
  std::int64_t count = 0;
};

// The count (first field) and center (cell 13) of a record "count c1 ... c25 \r\n".
RecordCount CountOfRecord(const std::string& record) {
  std::int64_t fields[26] = {};
  std::size_t field = 0;
  bool digits = false;
  for (const char ch : record) {
    if (ch >= '0' && ch <= '9') {
      if (field >= 26) return {};
      fields[field] = fields[field] * 10 + (ch - '0');
      digits = true;
    } else if (ch == ' ' && digits) {
      ++field, digits = false;
    } else if (ch != '\r' && ch != '\n') {
      return {};
    }
  }
  if (field != 26 || fields[13] < 1 || fields[13] > 25) return {};
  return {static_cast<std::int32_t>(fields[13]), fields[0]};
}

}  // namespace


RunSession::RunSession(SessionSettings settings) : settings_(std::move(settings)) {}

RunSession::~RunSession() { EndRecords(); }

std::string RunSession::ResultLine(std::int32_t center, std::int64_t squares) {
  return "Center=" + std::to_string(center) + " " + std::to_string(squares) + " kyrs\n";
}

SessionRefusal RunSession::Open(const platform::StopToken& stop) {
  SessionRefusal r;
  const auto refuse = [&r](int status, std::string message) {
    r.status = status;
    r.message = std::move(message);
    return r;
  };
  // The tables first: a path that holds something else, or a folder where no
  // table can be made, refuses the run before the output is touched.
  if (!settings_.stats.empty() || !settings_.positions.empty()) {
    tables_.emplace(settings_.stats, settings_.positions);
    if (std::string err = tables_->CheckPaths(); !err.empty()) return refuse(1, err);
    for (const std::string* table : {&settings_.stats, &settings_.positions})
      if (!table->empty())
        if (std::string err = platform::CheckReplaceable(*table); !err.empty())
          return refuse(1, err);
  }
  if (settings_.output.empty()) return r;

  if (settings_.resume) {
    platform::ResumedFile file = platform::OpenToResume(settings_.output);
    if (file.ok()) {
      fd_ = file.fd;
      return r;
    }
    if (file.exists) return refuse(file.refusedKind ? 2 : 1, file.error);
    // No file yet: the run starts it as a new one.
  }
  platform::OpenedFile file = settings_.waitForReader
                                  ? platform::OpenRecordsOutput(settings_.output, stop)
                                  : platform::OpenOutputFile(settings_.output);
  if (!file.ok()) {
    r.stoppedWaiting = stop && stop();
    r.backupPath = file.backupPath;
    return refuse(1, file.error);
  }
  fd_ = file.fd;
  r.backupPath = file.backupPath;
  // Caught before the run by name; this catches a table made the output since.
  for (const std::string* table : {&settings_.stats, &settings_.positions})
    if (!table->empty() && platform::IsSameFile(*table, fd_))
      return refuse(1, "'" + *table + "' is the output file; name another file for the table");
  return r;
}

void RunSession::StartRecords() {
  const platform::StopToken stop = [this] { return control_ != nullptr && control_->stopped(); };
  Guard guard(busy_, settings_.commitFromOtherThreads);
  platform::RecordsFileOptions options;
  options.compress = settings_.compressByName && platform::CompressedRecordsName(settings_.output);
  options.compressLevel = platform::RecordsCompressLevel;
  records_ = std::make_unique<platform::RecordsFile>(fd_, stop, options);
  fd_ = -1;  // the records file owns it now
  appending_ = true;
  report_.fileTouched = true;
}

bool RunSession::DurableCenterEnd() {
  int err;
  {
    Guard guard(busy_, settings_.commitFromOtherThreads);
    err = records_->Sync();
  }
  if (err == ECANCELED) return false;  // a stop ended a wait for the output
  if (err != 0) {
    FailWrite(err);
    return false;
  }
  if (std::string gone = platform::OutputGone(settings_.output, records_->fd()); !gone.empty()) {
    report_.end = SessionEnd::kOutputGone, ended_ = true;
    report_.message = std::move(gone);
    appending_ = false;
    return false;
  }
  return true;
}

bool RunSession::WriteTables() {
  if (!tables_) return true;
  std::string err = tables_->Write();
  if (err.empty()) return true;
  if (!ended_) {
    report_.end = SessionEnd::kTableFailed, ended_ = true;
    report_.message = std::move(err);
  }
  return false;
}

void RunSession::FailWrite(int error) {
  appending_ = false;
  if (ended_ && report_.end != SessionEnd::kCompleted && report_.end != SessionEnd::kStopped)
    return;
  report_.end = SessionEnd::kWriteFailed, ended_ = true;
  report_.error = error;
  report_.message = "cannot write '" + settings_.output + "': " + platform::SystemReason(error);
  if (error == EPIPE) report_.message += " (its reader went away)";
}

int RunSession::CommitHeld() {
  Guard guard(busy_, settings_.commitFromOtherThreads);
  if (!records_) return 0;
  return records_->Commit();
}

void RunSession::EndRecords() {
  const bool resumedUntouched =
      resume_ && resume_->count > 0 && !records_ && report_.end != SessionEnd::kCompleted;
  bool writeFailed = false;
  std::string lastRecord;
  if (records_) {
    Guard guard(busy_, settings_.commitFromOtherThreads);
    int err = records_->Sync();
    const int closeErr = records_->Close();
    if (err == 0 || err == ECANCELED) err = closeErr;
    // ECANCELED: a stop ended a wait for the output; the stop says so.
    if (err != 0 && err != ECANCELED) FailWrite(err);
    writeFailed = records_->error() != 0 && records_->error() != ECANCELED;
    lastRecord = records_->lastRecordAfterFailure();
    records_.reset();
  } else if (fd_ >= 0) {
    platform::CloseFile(fd_);
  }
  fd_ = -1;
  if (report_.end == SessionEnd::kCompleted) {
    report_.cutCenter = 0, report_.cutCount = 0;
  } else if (resumedUntouched) {
    // Stopped before the resume point: the file is as it was.
    report_.cutCenter = resume_->center, report_.cutCount = resume_->count;
  } else if (writeFailed) {
    // The file holds fewer records than were appended: its last one says how many.
    const RecordCount last = CountOfRecord(lastRecord);
    report_.cutCenter = searching_;
    report_.cutCount = last.center == searching_ ? last.count : 0;
    if (last.center == 0 && resume_ && resume_->center == searching_) report_.cutCount = resume_->count;
  } else if (appended_ > 0) {
    report_.cutCenter = searching_, report_.cutCount = appended_;
  }
}

}  // namespace ferolin
