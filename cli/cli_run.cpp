#include "cli/cli_run.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/resume.h"
#include "cli/watcher.h"
#include "platform/existing_file.h"
#include "platform/output_file.h"
#include "platform/records_file.h"
#include "platform/replace_file.h"
#include "worker/range_run.h"
#include "worker/square_record.h"
#include "worker/stats_tables.h"

namespace ferolin::cli {

namespace {

void Say(const std::string& message) {
  const std::string line = "ferolin-cli: " + message + "\n";
  platform::WriteAll(STDERR_FILENO, line.data(), line.size());
}

std::string Reason(int error) {
  std::string reason = platform::SystemReason(error);
  if (error == EPIPE) reason += " (its reader went away)";
  return reason;
}

}  // namespace

int ExitStatus(const RunEnd& end) {
  for (int error : {end.recordError, end.resultError})
    if (error == EPIPE) return 128 + SIGPIPE;
  if (end.recordError != 0 || end.resultError != 0 || end.searchFailed || end.tableFailed) return 1;
  if (!end.completed && end.signal != 0) return 128 + end.signal;
  return 0;
}

int RunCli(int argc, char** argv) {
  // Before anything is opened: a closed stdout must not become the records file.
  if (const int err = platform::EnsureStandardDescriptors(); err != 0) {
    Say("cannot open /dev/null for a closed standard descriptor: " + platform::SystemReason(err));
    return 1;
  }
  const ParsedOptions parsed = ParseCliOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.exitCode >= 0) {
    if (parsed.exitCode == 0)
      platform::WriteAll(STDOUT_FILENO, parsed.message.data(), parsed.message.size());
    else
      platform::WriteAll(STDERR_FILENO, (parsed.message + "\n").data(), parsed.message.size() + 1);
    return parsed.exitCode;
  }
  const CliOptions& o = parsed.options;
  if (!parsed.notice.empty()) Say(parsed.notice);

  // --resume: the file is looked at before anything starts; refused, it is left as it is.
  ResumePoint resume;
  if (o.resume) {
    resume = FindResumePoint(o.output, o.from, o.to);
    if (!resume.refusal.empty()) {
      Say(resume.refusal);
      return 2;
    }
    if (!resume.cannotWrite.empty()) {
      Say(resume.cannotWrite);
      return 1;
    }
  }

  // Empty tables first: a table that cannot be written fails before the
  // output file is touched.
  std::optional<RunTables> tables;
  if (!o.stats.empty() || !o.positions.empty()) {
    tables.emplace(o.stats, o.positions);
    if (std::string err = tables->CheckPaths(); !err.empty()) {
      Say(err);
      return 1;
    }
    // A resumed run's tables count the records the file keeps, then the rest.
    if (o.resume) {
      if (std::string err = CountKeptRecords(o.output, resume, *tables); !err.empty()) {
        Say(err);
        return 1;
      }
    }
    if (std::string err = tables->Write(); !err.empty()) {
      Say(err);
      return 1;
    }
  }

  // Block the stop signals before any thread starts, so every thread inherits
  // the mask and only the watcher takes them. A reader that goes away shows as
  // EPIPE and a file size limit as EFBIG, errors the run reports, rather than
  // signals that end it with records unwritten.
  const sigset_t stopSignals = StopSignalSet();
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);

  RunEnd end;
  std::string failure;
  RunControl control;
  const std::int32_t passes = o.diagonalPasses;
  std::string tableError;
  SquareStats* stats = tables ? &tables->center() : nullptr;
  bool refused = false;  // the search's square differs from the resumed file's last
  std::int32_t refusedFound = 0;
  std::string openError;
  std::optional<platform::RecordsFile> records;
  const auto stopRequested = [&control] { return control.stopped(); };
  try {
    RangeRun run(o.threads);
    Watcher watcher(o, control, run.progress(), !o.quiet && ::isatty(STDERR_FILENO));

    // A new file with the backup rule (a FIFO waits for its reader until a stop
    // signal comes); with --resume the file itself, cut back to its last whole
    // record. Returns the error, if any.
    const auto openOutput = [&]() -> std::string {
      if (o.resume && resume.exists) {
        const platform::InputFile file = platform::OpenToContinue(o.output, resume.keepBytes);
        if (!file.ok()) return file.error;
        if (resume.fileBytes > resume.keepBytes)
          Say("'" + o.output + "': cut " + std::to_string(resume.fileBytes - resume.keepBytes) +
              " bytes after its last whole record");
        records.emplace(file.fd, stopRequested);
        return {};
      }
      platform::OpenedFile file = platform::OpenRecordsOutput(o.output, stopRequested);
      if (!file.ok()) return file.error;
      records.emplace(file.fd, stopRequested);
      for (const std::string& table : {o.stats, o.positions})
        if (!table.empty() && platform::IsSameFile(table, file.fd))
          return "'" + table + "' is the output file; name another file for the table";
      return {};
    };
    // A resumed file with records is opened once the search has found its last one again.
    if (!o.output.empty() && resume.count == 0) openError = openOutput();

    // The last square already in a resumed file: the search must find the
    // file's last record there; only then is the file opened and continued.
    const auto atResumePoint = [&](const auto* cells, std::int32_t n) {
      std::int32_t square[25];
      for (int i = 0; i < 25; ++i) square[i] = cells[i];
      if (!SameSquare(resume, square)) {
        refused = true, refusedFound = n;
        control.Stop();
        return;
      }
      openError = openOutput();
      if (!openError.empty()) {
        control.Stop();
        return;
      }
      for (const std::string& line : resume.doneLines) {
        if (end.resultError == 0) end.resultError = watcher.PrintResult(line);
      }
      if (end.resultError != 0) control.Stop();
    };
    const std::int32_t firstCenter = resume.FirstCenter(o.from);
    std::int32_t searching = firstCenter;  // the center whose squares come now
    const auto onSquare = [&](const std::uint8_t* cells, std::int32_t n) {
      if (searching == resume.center && n <= resume.count) {  // already in the file
        if (n == resume.count) atResumePoint(cells, n);
        return;
      }
      const unsigned types = stats ? stats->Add(cells) : o.onlyTypes ? SquareTypes(cells) : 0;
      if (!records || end.recordError != 0) return;
      if (o.onlyTypes && !(types & o.onlyTypes)) return;
      if (!records->Append(SquareRecordCapacity,
                           [&](char* out) { return FormatSquareRecord(out, n, cells); })) {
        end.recordError = records->error();
        if (!control.stopped()) control.Stop();
      }
    };
    const auto onCenterDone = [&](std::int32_t center, std::int32_t found) {
      searching = center + 1;
      if (center == resume.center && found < resume.count) {
        refused = true, refusedFound = found;
        control.Stop();
        return;
      }
      // A center's line only once its records are in the file.
      if (records) {
        const int error = records->Commit();
        if (error != 0) {
          if (error != ECANCELED) end.recordError = error;
          control.Stop();
          return;
        }
      }
      if (end.resultError != 0) return;
      end.resultError = watcher.PrintResult(ResultLine(center, found));
      if (end.resultError != 0) {
        control.Stop();
        return;
      }
      if (tables) {
        tables->FinishCenter(center);
        tableError = tables->Write();
        if (!tableError.empty()) control.Stop();
      }
    };
    if (openError.empty()) {
      // Without a file or a file to continue, only the counts are wanted: the
      // search then counts the squares it would otherwise derive, and the
      // tables count them from the squares it finds.
      const bool countOnly = o.output.empty() && !o.resume;
      const RangeOutcome outcome =
          countOnly ? run.Count(firstCenter, o.to, passes, control, onCenterDone, stats)
                    : run.Run(firstCenter, o.to, passes, control, onSquare, onCenterDone);
      end.tableFailed = !tableError.empty();
      end.completed = !outcome.stopped && !refused && openError.empty() && end.recordError == 0 &&
                      end.resultError == 0 && !end.tableFailed;
    }
    watcher.Finish();
    end.signal = watcher.signal();
  } catch (const std::exception& e) {
    end.searchFailed = true;
    failure = e.what();
  }
  if (refused) {
    if (records) records->Close();
    Say(NotThisRun(o.output, resume, refusedFound));
    return 2;
  }
  if (!openError.empty()) {
    if (records) records->Close();
    // A stop that ended the wait for a FIFO's reader: the signal's status says so.
    if (end.signal != 0 && !records) return 128 + end.signal;
    Say(openError);
    return 1;
  }

  if (records) {
    // ECANCELED: a stop ended a wait for the output; the signal's status says so.
    const int error = records->Close();
    if (end.recordError == 0 && error != ECANCELED) end.recordError = error;
    if (end.recordError != 0) Say("cannot write '" + o.output + "': " + Reason(end.recordError));
  }
  if (end.resultError != 0) Say("cannot write a result line to stdout: " + Reason(end.resultError));
  if (end.searchFailed) Say("the search failed: " + failure);
  if (end.tableFailed) Say(tableError);
  return ExitStatus(end);
}

}  // namespace ferolin::cli
