// Runs through the window: the file and result line against the records made
// directly by the searcher, a run paused and continued, the paused window
// holding still while squares are still reported, the display interval
// changed during a run (the records reach the file in large pieces, so the
// file is waited for), a failing file, and the window closed mid-run.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/search_types.h"
#include "platform/output_file.h"
#include "scratch_mounts.h"
#include "square_checker.h"
#include "ui/main_window.h"
#include "window_test_support.h"

using ferolin::MainWindow;
using namespace ferolin::test;

namespace {

constexpr ferolin::DiagARange kRange{0, 100};  // center 1, "1/4": 76,437 squares

const QString kElapsed35 = QStringLiteral("Elapsed time") + QString(23, QLatin1Char(' '));

// A run over center 13 with "1/4": millions of squares, far more than a test
// waits for; the test ends it by closing the window.
void SetUpLongRun(MainWindow& form) {
  form.fromCombo->setCurrentIndex(12);
  form.toCombo->setCurrentIndex(12);
}

// Every line a whole record numbered 1, 2, ... whose cells form a magic square.
QString RecordFault(const QByteArray& records) {
  if (!records.isEmpty() && !records.endsWith("\r\n"))
    return QStringLiteral("cut record at the end");
  qint64 expected = 1;
  for (const QByteArray& line : records.split('\n')) {
    if (line.isEmpty()) continue;
    const QList<QByteArray> f = line.chopped(1).trimmed().split(' ');
    if (f.size() != 26 || f[0].toLongLong() != expected++) return QString::fromLatin1(line);
    checker::Grid g{};
    for (int i = 0; i < 25; ++i) g[static_cast<std::size_t>(i)] = f[i + 1].toInt();
    if (!checker::Fault(g).empty()) return QString::fromStdString(checker::Fault(g));
  }
  return {};
}

}  // namespace

class WindowRunTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    ref_ = ReferenceRun(1, 3, kRange, dir_.filePath("reference"));
    QVERIFY(ref_.found > 1000);
  }

  // An uninterrupted run showing every square, and the same run paused and
  // continued several times: the same result line and byte-identical files.
  void runMatchesTheSearcher_data() {
    QTest::addColumn<int>("pauses");
    QTest::newRow("uninterrupted, every square shown") << 0;
    QTest::newRow("paused and continued") << 4;
  }

  void runMatchesTheSearcher() {
    QFETCH(int, pauses);
    // A run that ended before its first pause proves nothing of pausing: it is
    // run again (only a machine busy beyond measure gets there).
    for (int attempt = 0;; ++attempt) {
      const QString file = dir_.filePath(QStringLiteral("run%1-%2.txt").arg(pauses).arg(attempt));
      MainWindow form;
      form.SearchRange = kRange;
      QStringList errors;
      AnswerDialogs(form, file, &errors);
      form.fileCheck->setChecked(true);
      Pick(form.displayCombo, pauses == 0 ? 0 : 1);  // "ALL", or "Every100"
      form.startButton->click();
      QVERIFY(form.Running());
      // The first pause comes at once; each later one once the window shows
      // that the search went on. Every pause lasts until the search waits at
      // its safe points.
      int made = 0;
      for (int i = 0; i < pauses; ++i) {
        if (i > 0) {
          const qint64 before = ShownCount(form);
          QTRY_VERIFY_WITH_TIMEOUT(ShownCount(form) > before || !form.Running(), 60000);
          if (!form.Running()) break;
        }
        form.stopButton->click();  // Stop
        QTRY_VERIFY_WITH_TIMEOUT(OtherThreadsAsleep(), 60000);
        if (!form.Running()) break;  // the run ended as Stop came
        ++made;
        form.stopButton->click();  // Continue
      }
      QVERIFY(WaitForIdle(form, 120000));
      if (pauses > 0 && made == 0 && attempt < 3) continue;
      QVERIFY(made >= std::min(pauses, 1));
      QVERIFY(errors.isEmpty());
      QCOMPARE(form.resultsMemo->toPlainText(), QStringLiteral("Center=1 %1 kyrs").arg(ref_.found));
      QCOMPARE(form.foundLabel->text(), QStringLiteral("Found %1 kyrs").arg(ref_.found));
      QCOMPARE(ReadAll(file), ref_.records);
      if (pauses == 0) QCOMPARE(GridCells(form), RecordCells(ref_.records, ref_.found));
      break;
    }
  }

  // Stop while squares are still on their way to the window: from Stop to
  // Continue no square report changes the grid or the labels, however many
  // arrive; Continue shows the latest of them with its count, and the time
  // label keeps what Continue wrote.
  void pausedWindowHoldsStill_data() {
    QTest::addColumn<int>("display");  // item of the Display combo
    QTest::addColumn<int>("interval");
    QTest::newRow("every square shown") << 0 << 1;
    QTest::newRow("every 100th shown, with its time") << 1 << 100;
  }

  void pausedWindowHoldsStill() {
    QFETCH(int, display);
    QFETCH(int, interval);
    const QString file = dir_.filePath(QStringLiteral("paused%1.txt").arg(interval));
    MainWindow form;
    SetUpLongRun(form);
    QStringList errors;
    AnswerDialogs(form, file, &errors);
    form.fileCheck->setChecked(true);
    Pick(form.displayCombo, display);
    form.startButton->click();
    QVERIFY(form.Running());

    // The reports that would overwrite the paused window are the ones the
    // worker made before its search waited; the window has taken them all
    // when it holds the last square of the file that the interval shows.
    const auto takenAll = [&] {
      const qint64 last = LastRecordCount(file);
      return last - last % interval == std::max<qint64>(form.HeldSquareCount(), ShownCount(form));
    };
    int withReportsInFlight = 0;
    for (int attempt = 0; attempt < 10 && withReportsInFlight < 3; ++attempt) {
      const qint64 before = ShownCount(form);
      QTRY_VERIFY_WITH_TIMEOUT(ShownCount(form) > before, 60000);  // squares arriving
      form.stopButton->click();                                    // Stop
      QVERIFY(form.Paused());
      const qint64 shownAtStop = ShownCount(form);
      const QString startText = form.startTimeLabel->text();
      const QString endText = form.endTimeLabel->text();
      const QString foundText = form.foundLabel->text();
      const QByteArray grid = GridCells(form);
      QVERIFY2(endText.startsWith(QStringLiteral("Elapsed time  ")), qPrintable(endText));

      QTRY_VERIFY_WITH_TIMEOUT(OtherThreadsAsleep() && takenAll(), 60000);
      QVERIFY(form.Running());
      QCOMPARE(form.endTimeLabel->text(), endText);
      QCOMPARE(form.foundLabel->text(), foundText);
      QCOMPARE(form.startTimeLabel->text(), startText);
      QCOMPARE(GridCells(form), grid);
      if (form.HeldSquareCount() > shownAtStop) ++withReportsInFlight;

      form.stopButton->click();  // Continue
      QCOMPARE(form.endTimeLabel->text(), kElapsed35);
      const qint64 shown = ShownCount(form);
      QVERIFY(shown >= std::max<qint64>(shownAtStop, form.HeldSquareCount()));
      QCOMPARE(shown % interval, 0);
      QCOMPARE(GridCells(form), RecordCellsInFile(file, shown));
    }
    QVERIFY2(withReportsInFlight > 0, "no Stop came while squares were on their way");
    form.close();
    QVERIFY(errors.isEmpty());
  }

  // Every100, then ALL, then Every1000, each chosen during the run: the shown
  // counts follow at once, and the grid shows the square of the shown count.
  // The run has millions of squares, so it outlasts the three steps.
  void displayIntervalChangedDuringRun() {
    const QString file = dir_.filePath(QStringLiteral("display.txt"));
    MainWindow form;
    SetUpLongRun(form);
    QStringList errors;
    AnswerDialogs(form, file, &errors);
    form.fileCheck->setChecked(true);
    Pick(form.displayCombo, 1);  // "Every100"
    form.startButton->click();

    QTRY_VERIFY_WITH_TIMEOUT(ShownCount(form) > 0, 60000);
    QVERIFY(form.Running());
    QCOMPARE(ShownCount(form) % 100, 0);
    QVERIFY2(form.endTimeLabel->text().startsWith(QStringLiteral("End  : ")),
             qPrintable(form.endTimeLabel->text()));
    qint64 shown = ShownCount(form);
    QByteArray grid = GridCells(form);
    QTRY_COMPARE_WITH_TIMEOUT(RecordCellsInFile(file, shown), grid, 60000);

    Pick(form.displayCombo, 0);  // "ALL"
    QTRY_VERIFY_WITH_TIMEOUT(ShownCount(form) % 100 != 0, 30000);
    QVERIFY(form.Running());
    shown = ShownCount(form);
    grid = GridCells(form);
    QTRY_COMPARE_WITH_TIMEOUT(RecordCellsInFile(file, shown), grid, 60000);

    // Squares reported under "ALL" may still reach the window after the
    // switch; from the first thousandth on, every shown square is one.
    Pick(form.displayCombo, 2);  // "Every1000"
    QTRY_VERIFY_WITH_TIMEOUT(ShownCount(form) > shown && ShownCount(form) % 1000 == 0, 30000);
    for (int step = 0; step < 3; ++step) {
      shown = ShownCount(form);
      QTRY_VERIFY_WITH_TIMEOUT(ShownCount(form) > shown, 30000);
      QVERIFY(form.Running());
      QCOMPARE(ShownCount(form) % 1000, 0);
      const qint64 now = ShownCount(form);
      grid = GridCells(form);
      QTRY_COMPARE_WITH_TIMEOUT(RecordCellsInFile(file, now), grid, 60000);
    }
    form.close();
    QVERIFY(errors.isEmpty());
  }

  // A write that fails (a full device, a full file system): the run stops,
  // one "File error" line and no result line, a message box that names the
  // file and what to do, and a file of whole records that begin the run's.
  void writeFailureStopsTheRunAndSaysSo_data() {
    QTest::addColumn<QString>("where");
    QTest::newRow("/dev/full") << QStringLiteral("/dev/full");
    QTest::newRow("a full tmpfs") << QStringLiteral("tmpfs");
  }

  void writeFailureStopsTheRunAndSaysSo() {
    QFETCH(QString, where);
    std::unique_ptr<scratch::Mount> small;
    QString file = where;
    if (where == QStringLiteral("tmpfs")) {
      small = std::make_unique<scratch::Mount>(
          std::filesystem::path(dir_.filePath(QStringLiteral("small")).toStdString()), "tmpfs",
          "size=256k");
      if (!small->ok()) QSKIP(small->error.c_str());
      file = QString::fromStdString((small->path() / "run.txt").string());
    } else if (!QFile::exists(file)) {
      QSKIP("no /dev/full here");
    }
    MainWindow form;
    form.SearchRange = kRange;
    QStringList errors;
    AnswerDialogs(form, file, &errors);
    form.fileCheck->setChecked(true);
    form.startButton->click();
    QVERIFY(form.Running());
    QVERIFY(WaitForIdle(form, 120000));
    const QString reason = QString::fromStdString(ferolin::platform::SystemReason(ENOSPC));
    QCOMPARE(form.resultsMemo->toPlainText(), QStringLiteral("File error: %1").arg(reason));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].contains(file) && errors[0].contains(reason) &&
                 errors[0].contains(QStringLiteral("Free space")),
             qPrintable(errors[0]));
    if (small) {
      const QByteArray kept = ReadAll(file);
      QVERIFY(!kept.isEmpty());
      const QString fault = RecordFault(kept);
      QVERIFY2(fault.isEmpty(), qPrintable(fault));
      QVERIFY(ref_.records.startsWith(kept));
    }
  }

  // Closing the window mid-run, searching or paused: the worker stops at its
  // next safe point, the file holds whole records that begin the run's
  // stream, and the window goes without trouble.
  void closeDuringRun_data() {
    QTest::addColumn<bool>("paused");
    QTest::newRow("searching") << false;
    QTest::newRow("paused") << true;
  }

  void closeDuringRun() {
    QFETCH(bool, paused);
    const QString file = dir_.filePath(QStringLiteral("closed%1.txt").arg(paused));
    auto form = std::make_unique<MainWindow>();
    form->SearchRange = {0, 300};  // far longer than the test waits
    QStringList errors;
    AnswerDialogs(*form, file, &errors);
    form->fileCheck->setChecked(true);
    Pick(form->displayCombo, 0);  // "ALL": the worker reports all the time
    form->show();
    form->startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(ShownCount(*form) > 100, 60000);
    if (paused) form->stopButton->click();
    QVERIFY(form->close());
    QVERIFY(!form->Running());
    form.reset();
    QCoreApplication::processEvents();  // reports still queued for the window go nowhere

    const QByteArray records = ReadAll(file);
    QVERIFY(!records.isEmpty());
    const QString fault = RecordFault(records);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    const qint64 n = records.count('\n');
    QCOMPARE(records, ReferenceRun(1, 3, {0, 300}, dir_.filePath("prefix"), n).records);
    QVERIFY(errors.isEmpty());
  }

 private:
  QTemporaryDir dir_;
  Reference ref_;
};

QTEST_MAIN(WindowRunTest)
#include "window_run_test.moc"
