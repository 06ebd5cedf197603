// A whole center through the window against ferolin-cli: the same result line
// and a byte-identical records file; and a window closed mid-run leaves a file
// that ferolin-cli --resume finishes. FEROLIN_CLI names the command-line
// program; FEROLIN_UI_TEST_CENTER the center (1 by default). The window's run
// prints its wall, user and kernel time.
#include <sys/resource.h>
#include <sys/time.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "ui/main_window.h"
#include "window_test_support.h"

using ferolin::MainWindow;
using namespace ferolin::test;

class WindowFullCenterTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void oneCenterQuarterMatchesCli() {
    const QString cli = qEnvironmentVariable("FEROLIN_CLI");
    QVERIFY2(!cli.isEmpty(), "FEROLIN_CLI is not set");
    const int center = qEnvironmentVariableIsSet("FEROLIN_UI_TEST_CENTER")
                           ? qEnvironmentVariableIntValue("FEROLIN_UI_TEST_CENTER")
                           : 1;
    QVERIFY(center >= 1 && center <= 25);
    // FEROLIN_UI_TEST_COUNT=all: every arrangement ("ALL") rather than "1/4".
    const bool all = qEnvironmentVariable("FEROLIN_UI_TEST_COUNT") == QStringLiteral("all");
    QTemporaryDir dir;
    const QString windowFile = dir.filePath(QStringLiteral("window.txt"));
    const QString cliFile = dir.filePath(QStringLiteral("cli.txt"));

    MainWindow form;
    QStringList errors;
    AnswerDialogs(form, windowFile, &errors);
    form.fromCombo->setCurrentIndex(center - 1);
    form.toCombo->setCurrentIndex(center - 1);
    Pick(form.countCombo, all ? 1 : 0);  // "ALL" or "1/4"
    form.fileCheck->setChecked(true);
    // What the window's run costs, without the command line's run below.
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    QElapsedTimer wall;
    wall.start();
    form.startButton->click();
    QVERIFY(form.Running());
    QVERIFY(WaitForIdle(form, 3600 * 1000));
    const qint64 wallMs = wall.elapsed();
    ::getrusage(RUSAGE_SELF, &after);
    const auto seconds = [](const timeval& a, const timeval& b) {
      return double(b.tv_sec - a.tv_sec) + double(b.tv_usec - a.tv_usec) / 1e6;
    };
    qInfo("window run of center %d: wall %.2f s, user %.2f s, kernel %.2f s", center,
          double(wallMs) / 1000, seconds(before.ru_utime, after.ru_utime),
          seconds(before.ru_stime, after.ru_stime));
    QVERIFY(errors.isEmpty());

    QProcess run;
    run.start(cli, {QStringLiteral("--from"), QString::number(center), QStringLiteral("--to"),
                    QString::number(center), QStringLiteral("--count"), all ? QStringLiteral("all") : QStringLiteral("1/4"),
                    QStringLiteral("--output"), cliFile, QStringLiteral("--quiet")});
    QVERIFY(run.waitForFinished(3600 * 1000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
    const QString cliLine = QString::fromLatin1(run.readAllStandardOutput()).trimmed();
    QVERIFY(cliLine.startsWith(QStringLiteral("Center=%1 ").arg(center)));
    QCOMPARE(form.resultsMemo->toPlainText(), cliLine);
    const QByteArray fromWindow = ReadAll(windowFile);
    QVERIFY(!fromWindow.isEmpty());
    QVERIFY(fromWindow == ReadAll(cliFile));  // not QCOMPARE: megabytes in a failure message
  }

  // What man ferolin tells: the file of a window closed during a run is
  // finished by ferolin-cli --resume with the window's From, To and Count,
  // into the bytes of a run never interrupted.
  void closedWindowRunIsResumedByCli() {
    const QString cli = qEnvironmentVariable("FEROLIN_CLI");
    QVERIFY2(!cli.isEmpty(), "FEROLIN_CLI is not set");
    const int center = qEnvironmentVariableIsSet("FEROLIN_UI_TEST_CENTER")
                           ? qEnvironmentVariableIntValue("FEROLIN_UI_TEST_CENTER")
                           : 1;
    QTemporaryDir dir;
    const QString windowFile = dir.filePath(QStringLiteral("window.txt"));
    const QString cliFile = dir.filePath(QStringLiteral("cli.txt"));
    {
      MainWindow form;
      QStringList errors;
      AnswerDialogs(form, windowFile, &errors);
      form.fromCombo->setCurrentIndex(center - 1);
      form.toCombo->setCurrentIndex(center - 1);
      Pick(form.countCombo, 0);    // "1/4"
      Pick(form.displayCombo, 1);  // "Every100"
      form.fileCheck->setChecked(true);
      form.show();
      form.startButton->click();
      QTRY_VERIFY_WITH_TIMEOUT(ShownCount(form) >= 1000 || !form.Running(), 600000);
      QVERIFY2(form.Running(), "the run ended before the window was closed");
      QVERIFY(form.close());
      QVERIFY(errors.isEmpty());
    }
    const QByteArray left = ReadAll(windowFile);
    QVERIFY(left.size() > 0);

    const auto runCli = [&](const QString& file, bool resume) {
      QStringList args{QStringLiteral("--from"),   QString::number(center),
                       QStringLiteral("--to"),     QString::number(center),
                       QStringLiteral("--count"),  QStringLiteral("1/4"),
                       QStringLiteral("--output"), file,
                       QStringLiteral("--quiet")};
      if (resume) args << QStringLiteral("--resume");
      QProcess run;
      run.start(cli, args);
      if (!run.waitForFinished(3600 * 1000)) return QString();
      if (run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0)
        return QStringLiteral("failed: ") + QString::fromLocal8Bit(run.readAllStandardError());
      return QString::fromLatin1(run.readAllStandardOutput()).trimmed();
    };
    const QString resumedLine = runCli(windowFile, true);
    const QString wholeLine = runCli(cliFile, false);
    QVERIFY(wholeLine.startsWith(QStringLiteral("Center=%1 ").arg(center)));
    QCOMPARE(resumedLine, wholeLine);
    const QByteArray finished = ReadAll(windowFile);
    QVERIFY(finished.startsWith(left));
    QVERIFY(finished == ReadAll(cliFile));  // not QCOMPARE: megabytes in a failure message
  }
};

QTEST_MAIN(WindowFullCenterTest)
#include "window_full_center_test.moc"
