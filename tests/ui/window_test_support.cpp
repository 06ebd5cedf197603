/*
 * Implements the helpers the window tests share. Some drive a MainWindow as a user would: picking
 * combo items, answering its dialogs through the Dialogs hooks, and waiting for a run to end.
 * Others read what the window shows, the records file, and this process's /proc task entries.
 * ReferenceRun builds the expected records by running CenterSearcher on the calling thread, so a
 * test can compare the window's file with them byte for byte. ShownCount and GridCells read the
 * count and cells on screen, and RecordCells and RecordCellsInFile look those up by record number.
 */
#include "window_test_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTableWidget>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>

#include "platform/output_file.h"
#include "ui/form_dialogs.h"
#include "ui/main_window.h"
#include "worker/center_search.h"
#include "worker/run_control.h"
#include "worker/square_record.h"

namespace ferolin::test {

void Pick(QComboBox* combo, int index) {
  combo->setCurrentIndex(index);
  // setCurrentIndex alone does not emit activated, so the signal is sent here to run what a user's
  // choice runs.
  Q_EMIT combo->activated(index);
}

void AnswerDialogs(MainWindow& form, const QString& fileName, QStringList* errors,
                   int* dialogShown) {
  form.Dialogs.askSaveFileName = [fileName, dialogShown](QWidget*) {
    // A null dialogShown is allowed; only the counting is skipped.
    if (dialogShown) ++*dialogShown;
    return fileName;
  };
  form.Dialogs.showError = [errors](QWidget*, const QString& text) { errors->append(text); };
}

bool WaitForIdle(MainWindow& form, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (form.Running()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The short sleep keeps the loop from spinning while the run goes on.
    QThread::msleep(2);
  }
  return true;
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

std::int64_t ShownCount(const MainWindow& form) {
  static const QRegularExpression re(QStringLiteral("^Found (\\d+) kyrs$"));
  const auto m = re.match(form.foundLabel->text());
  return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

QByteArray GridCells(const MainWindow& form) {
  QByteArray out;
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) out += form.squareGrid->item(r, c)->text().toLatin1() + ' ';
  return out;
}

QByteArray RecordCells(const QByteArray& records, std::int64_t count) {
  // The trailing space keeps count 1 from matching the line of record 12.
  const QByteArray prefix = QByteArray::number(count) + ' ';
  for (const QByteArray& line : records.split('\n')) {
    if (line.startsWith(prefix)) return line.mid(prefix.size()).chopped(1);  // drop CR
  }
  return {};
}

Reference ReferenceRun(std::int32_t center, std::int32_t passes, DiagARange range,
                       const QString& scratchFile, std::int64_t maxSquares) {
  const int fd = ::open(QFile::encodeName(scratchFile).constData(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Reference ref;
  if (fd < 0) return ref;
  {
    CenterSearcher searcher(1);
    searcher.SetDiagARange(range);
    RunControl control;
    CenterProgress progress;
    const std::atomic<std::int32_t> diagonalPasses{passes};
    const CenterResult result = searcher.Run(center, diagonalPasses, control, progress,
                                             [&](const std::uint8_t* cells, std::int32_t n) {
                                               // Records past maxSquares are dropped because Stop
                                               // may take effect only later. With maxSquares 5,
                                               // records 1 to 5 are written, Stop is asked for at
                                               // 5, and any 6 or 7 is skipped.
                                               if (maxSquares > 0 && n > maxSquares) return;
                                               char record[SquareRecordCapacity];
                                               platform::WriteAll(
                                                   fd, record, FormatSquareRecord(record, n, cells));
                                               if (maxSquares > 0 && n == maxSquares)
                                                 control.Stop();
                                             });
    // found is taken from the result, not from the records written.
    ref.found = result.found;
  }
  ::close(fd);
  ref.records = ReadAll(scratchFile);
  return ref;
}

QList<int> ThreadNiceValues() {
  QList<int> nices;
  const QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile stat(tasks.filePath(tid) + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = stat.readAll();
    // Fields after the command name in parentheses; nice is field 19.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 16) nices << fields[16].toInt();
  }
  return nices;
}

int NiceStepsBelowStart(int steps) {
  static const int start = [] {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    // getpriority may rightly return -1, so errno tells an error apart; on error the start is 0.
    // The value is fixed at the first call. Example: start 0, steps 2 gives 10; start 15, steps 1
    // clamps to 19.
    return errno == 0 ? nice : 0;
  }();
  return std::clamp(start + 5 * steps, -20, 19);
}

bool OtherThreadsAsleep() {
  const QString self = QString::number(::gettid());
  const QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (tid == self) continue;
    QFile stat(tasks.filePath(tid) + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly)) continue;  // the thread has ended
    const QByteArray text = stat.readAll();
    // The state is the first field after the command name in parentheses.
    const qsizetype at = text.lastIndexOf(')') + 2;
    // at is 1 when no ')' was found; the thread then counts as awake, so the caller keeps waiting.
    if (at < 2 || at >= text.size()) return false;
    const char state = text[at];
    // Any state other than R and D, such as S, counts as asleep.
    if (state == 'R' || state == 'D') return false;
  }
  return true;
}

std::int64_t LastRecordCount(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const qint64 size = f.size();
  const qint64 from = std::max<qint64>(0, size - 200);  // more than two records
  f.seek(from);
  QByteArray tail = f.read(size - from);
  const qsizetype end = tail.lastIndexOf("\r\n");
  if (end < 0) return 0;
  tail.truncate(end);
  const qsizetype start = tail.lastIndexOf('\n') + 1;  // 0: the file's first record
  // The record began before the bytes read, so its number would be cut.
  if (start == 0 && from > 0) return 0;
  return tail.mid(start, tail.indexOf(' ', start) - start).toLongLong();
}

QByteArray RecordCellsInFile(const QString& path, std::int64_t count) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray prefix = QByteArray::number(count) + ' ';
  while (!f.atEnd()) {
    const QByteArray line = f.readLine();
    // The file is read only up to the wanted record, or up to a line that lacks CRLF.
    if (!line.endsWith("\r\n")) return {};  // a record still being written
    if (line.startsWith(prefix)) return line.mid(prefix.size()).chopped(2);
  }
  return {};
}

}  // namespace ferolin::test
