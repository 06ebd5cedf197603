// The window's program on the command line: --help and --version answer on
// stdout and exit without reaching the window system (no display is given
// them), and an unknown option or an argument is refused with status 2 before
// any window opens. FEROLIN_GUI names the program.
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

#include "ferolin_version.h"

class WindowProgramOptionsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void answersAndExits_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("display");  // offscreen; without it a window cannot open
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");  // a regular expression over stdout
    QTest::addColumn<QString>("err");  // ... over stderr
    const QString usage = QStringLiteral("^Usage: \\S*ferolin \\[options\\]\\n[\\s\\S]*magic square"
                                         "[\\s\\S]*-h, --help[\\s\\S]*-v, --version");
    const QString version = QStringLiteral("^ferolin %1\\n$")
                                .arg(QRegularExpression::escape(QStringLiteral(FEROLIN_VERSION)));
    QTest::newRow("--help") << QStringList{"--help"} << false << 0 << usage << "^$";
    QTest::newRow("-h") << QStringList{"-h"} << false << 0 << usage << "^$";
    QTest::newRow("--version") << QStringList{"--version"} << false << 0 << version << "^$";
    QTest::newRow("-v") << QStringList{"-v"} << false << 0 << version << "^$";
    // Qt's own options before them: not read as -r -e -v... and not refused.
    QTest::newRow("-reverse --help") << QStringList{"-reverse", "--help"} << false << 0 << usage
                                     << "^$";
    QTest::newRow("-platform offscreen --version")
        << QStringList{"-platform", "offscreen", "--version"} << false << 0 << version << "^$";
    QTest::newRow("unknown option")
        << QStringList{"--bogus"} << true << 2 << "^$"
        << "ferolin: Unknown option 'bogus'.\\nTry 'ferolin --help'.\\n$";
    QTest::newRow("a file name") << QStringList{"squares.txt"} << true << 2 << "^$"
                                 << "ferolin: unexpected argument 'squares.txt'";
  }

  void answersAndExits() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    const QString program = qEnvironmentVariable("FEROLIN_GUI");
    QVERIFY2(!program.isEmpty(), "FEROLIN_GUI is not set");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_FATAL_WARNINGS"})
      env.remove(QString::fromLatin1(name));
    if (display) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess run;
    run.setProcessEnvironment(env);
    run.start(program, arguments);
    QVERIFY(run.waitForStarted());
    // A window that opened would keep the program running: the timeout fails the test.
    if (!run.waitForFinished(60000)) {
      run.kill();
      run.waitForFinished();
      QFAIL("the program did not exit");
    }
    QFETCH(QString, out);
    QFETCH(QString, err);
    const QString stdoutText = QString::fromLocal8Bit(run.readAllStandardOutput());
    const QString stderrText = QString::fromLocal8Bit(run.readAllStandardError());
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QVERIFY2(QRegularExpression(out).match(stdoutText).hasMatch(), qPrintable(stdoutText));
    QVERIFY2(QRegularExpression(err).match(stderrText).hasMatch(), qPrintable(stderrText));
    QTEST(run.exitCode(), "status");
  }
};

QTEST_GUILESS_MAIN(WindowProgramOptionsTest)
#include "window_program_options_test.moc"
