#include "cli/cli_run.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_options.h"
#include "cli/resume.h"
#include "cli/watcher.h"
#include "platform/output_file.h"
#include "worker/range_run.h"
#include "worker/run_control.h"
#include "worker/run_session.h"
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

// The center and count of a result line "Center=c n kyrs".
std::pair<std::int32_t, std::int64_t> CenterOfLine(const std::string& line) {
  long long center = 0, count = 0;
  std::sscanf(line.c_str(), "Center=%lld %lld", &center, &count);
  return {static_cast<std::int32_t>(center), static_cast<std::int64_t>(count)};
}

// An argument as the shell takes it back: quoted unless it is plain.
std::string ShellWord(const std::string& word) {
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789_-./=:,+@%") == std::string::npos;
  if (plain) return word;
  std::string quoted = "'";
  for (char ch : word) {
    if (ch == '\'') quoted += "'\\''";
    else quoted += ch;
  }
  return quoted + "'";
}

// After a run that did not complete: what its records file holds and the
// command that continues it.
std::string WhatTheRunLeft(const CliOptions& o, const std::vector<std::string>& args,
                           const char* program, const SessionReport& r) {
  const auto centers = [&o](std::int32_t last) {
    return last == o.from ? "center " + std::to_string(last)
                          : "centers " + std::to_string(o.from) + " to " + std::to_string(last);
  };
  if (o.output.empty()) {
    return r.lastWholeCenter >= o.from
               ? "the run ended after " + centers(r.lastWholeCenter) + " were searched whole"
               : "the run ended before its first center was searched whole";
  }
  if (r.end == SessionEnd::kOutputGone) return "the records file is gone; run again";
  std::string held = "'" + o.output + "' holds ";
  held += r.lastWholeCenter >= o.from ? "the records of " + centers(r.lastWholeCenter) + " whole"
                                      : "no whole center";
  if (r.cutCenter != 0 && r.cutCount > 0)
    held += ", then " + std::to_string(r.cutCount) + " records of center " +
            std::to_string(r.cutCenter) + ", where the run stopped";
  if (o.onlyTypes != 0) return held + "; a run with --only is not continued: run it again";
  std::string command = ShellWord(program);
  for (const std::string& a : args) command += " " + ShellWord(a);
  if (!o.resume) command += " --resume";
  return held + "; to continue it: " + command;
}

}  // namespace

int ExitStatus(const RunEnd& end) {
  for (int error : {end.recordError, end.resultError})
    if (error == EPIPE) return 128 + SIGPIPE;
  if (end.recordError != 0 || end.resultError != 0 || end.searchFailed || end.tableFailed ||
      end.outputLost)
    return 1;
  if (!end.completed && end.signal != 0) return 128 + end.signal;
  return 0;
}

int RunCli(int argc, char** argv) {
  // Before anything is opened: a closed stdout must not become the records file.
  if (const int err = platform::EnsureStandardDescriptors(); err != 0) {
    Say("cannot open /dev/null for a closed standard descriptor: " + platform::SystemReason(err));
    return 1;
  }
  const std::vector<std::string> args(argv + 1, argv + argc);
  const ParsedOptions parsed = ParseCliOptions(args);
  if (parsed.exitCode >= 0) {
    if (parsed.exitCode == 0)
      platform::WriteAll(STDOUT_FILENO, parsed.message.data(), parsed.message.size());
    else
      platform::WriteAll(STDERR_FILENO, (parsed.message + "\n").data(), parsed.message.size() + 1);
    return parsed.exitCode;
  }
  const CliOptions& o = parsed.options;
  if (!parsed.notice.empty()) Say(parsed.notice);

  // Block the stop signals before any thread starts, so every thread inherits
  // the mask and only the watcher takes them. A reader that goes away shows as
  // EPIPE and a file size limit as EFBIG, errors the run reports, rather than
  // signals that end it with records unwritten.
  const sigset_t stopSignals = StopSignalSet();
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);

  SessionSettings settings;
  settings.from = o.from, settings.to = o.to;
  settings.output = o.output;
  settings.resume = o.resume;
  settings.compressByName = true;
  settings.stats = o.stats, settings.positions = o.positions;
  settings.onlyTypes = o.onlyTypes;
  RunSession session(settings);

  RunEnd end;
  RunControl control;
  SessionReport report;
  ResumePoint resumePoint;
  int signal = 0;
  try {
    RangeRun run(o.threads);
    Watcher watcher(o, control, run.progress(), !o.quiet && ::isatty(STDERR_FILENO));
    // A refusal before the run: nothing was created, renamed or changed.
    const auto refuse = [&watcher](int code, const std::string& message) {
      watcher.Finish();
      Say(message);
      return code;
    };
    // Every check that can refuse the run, then the output opened and locked
    // (a FIFO waits for its reader until a stop signal comes).
    const SessionRefusal refusal = session.Open([&control] { return control.stopped(); });
    if (refusal.status != 0) {
      watcher.Finish();
      // A stop that ended the wait for a FIFO's reader: the signal's status says so.
      if (refusal.stoppedWaiting && watcher.signal() != 0) return 128 + watcher.signal();
      return refuse(refusal.status, refusal.message);
    }
    // --resume: the locked file is read, and only read, to find where it goes on.
    if (o.resume && session.outputFd() >= 0) {
      resumePoint = FindResumePoint(session.outputFd(), o.output, o.from, o.to);
      const ResumePoint& point = resumePoint;
      if (!point.refusal.empty()) {
        return refuse(2, point.refusal);
      }
      if (!point.cannotWrite.empty()) {
        return refuse(1, point.cannotWrite);
      }
      ResumeAt at;
      at.cutNotice = CutNotice(o.output, point);
      at.fileBytes = point.fileBytes, at.keepBytes = point.keepBytes;
      at.center = point.center, at.count = point.count;
      at.cells = point.cells;
      for (const std::string& line : point.doneLines) at.doneCenters.push_back(CenterOfLine(line));
      session.SetResume(at);
      // A resumed run's tables count the records the file keeps, then the rest.
      if (session.tables() != nullptr) {
        if (std::string err =
                CountKeptRecords(session.outputFd(), o.output, point, *session.tables());
            !err.empty()) {
          return refuse(1, err);
        }
      }
    }
    report = session.Run(
        run, control, o.diagonalPasses,
        [&](std::int32_t, std::int64_t, const std::string& line) {
          return watcher.PrintResult(line);
        },
        [](const std::uint8_t*, std::int32_t) {}, [](const std::string& text) { Say(text); });
    watcher.Finish();
    signal = watcher.signal();
  } catch (const std::exception& e) {
    report.end = SessionEnd::kSearchFailed;
    report.message = e.what();
  }

  switch (report.end) {
    case SessionEnd::kCompleted:
      end.completed = true;
      break;
    case SessionEnd::kStopped:
      break;
    case SessionEnd::kWriteFailed:
      end.recordError = report.error;
      Say(report.message);
      break;
    case SessionEnd::kOutputGone:
      end.outputLost = true;
      Say(report.message);
      break;
    case SessionEnd::kLineFailed:
      end.resultError = report.error;
      Say("cannot write a result line to stdout: " + Reason(report.error));
      break;
    case SessionEnd::kTableFailed:
      end.tableFailed = true;
      Say(report.message);
      break;
    case SessionEnd::kNotThisRun:
      Say(NotThisRun(o.output, resumePoint, report.refusedFound));
      return 2;
    case SessionEnd::kSearchFailed:
      end.searchFailed = true;
      Say("the search failed: " + report.message);
      break;
  }
  end.signal = signal;
  const int exit = ExitStatus(end);
  if (exit != 0 && report.end != SessionEnd::kCompleted)
    Say(WhatTheRunLeft(o, args, argv[0], report));
  return exit;
}

}  // namespace ferolin::cli
