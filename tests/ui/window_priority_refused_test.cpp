// A priority the system refuses: the reason in a message box, the combo back
// on the priority in effect, and the worker going on as before. The test
// process first gives up the right to raise priorities.
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QtTest>

#include "engine/search_types.h"
#include "ui/main_window.h"
#include "window_test_support.h"

using ferolin::MainWindow;
using namespace ferolin::test;

namespace {

// Drops CAP_SYS_NICE from this thread (threads made later inherit that) and
// allows no nice value below the current one.
bool GiveUpRaisingPriority() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  const unsigned bit = 1u << (CAP_SYS_NICE % 32);
  data[CAP_SYS_NICE / 32].effective &= ~bit;
  data[CAP_SYS_NICE / 32].permitted &= ~bit;
  if (::syscall(SYS_capset, &header, data) != 0) return false;
  const rlimit none{0, 0};
  return ::setrlimit(RLIMIT_NICE, &none) == 0;
}

}  // namespace

class WindowPriorityRefusedTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { QVERIFY(GiveUpRaisingPriority()); }

  // A raise from a lowered priority: to +2, or back to 0 after -2. The
  // message gives the reason, why (the rights it needs) and what still works.
  void refusedPriorityIsReportedAndNotApplied_data() {
    QTest::addColumn<int>("lowered");  // the item picked first: always allowed
    QTest::addColumn<int>("steps");    // its nice value, in steps of 5 below the start
    QTest::addColumn<int>("raised");   // the item then picked: refused
    QTest::addColumn<QString>("message");
    const QString rights = QStringLiteral("\nRaising a priority needs administrator rights on "
                                          "this system.\nThe search goes on at ");
    QTest::newRow("+2 after -1")
        << 3 << 1 << 0
        << QStringLiteral("The priority could not be changed to +2 (Highest): Permission denied.") +
               rights +
               QStringLiteral("-1 (Lower); a lower priority can still be chosen, and the next "
                              "run starts at 0 (Normal).");
    QTest::newRow("0 after -2")
        << 4 << 2 << 2
        << QStringLiteral("The priority could not be changed to 0 (Normal): Permission denied.") +
               rights + QStringLiteral("-2 (Lowest), and the next run starts at 0 (Normal).");
  }

  void refusedPriorityIsReportedAndNotApplied() {
    QFETCH(int, lowered);
    QFETCH(int, steps);
    const int nice = NiceStepsBelowStart(steps);
    QFETCH(int, raised);
    MainWindow form;
    form.SearchRange = {0, 200};
    QStringList errors;
    AnswerDialogs(form, QString(), &errors);
    form.startButton->click();
    // Paused at once: the search threads then stay until the run is closed,
    // however fast the slice would be searched on this machine.
    form.stopButton->click();
    Pick(form.priorityCombo, lowered);
    QVERIFY(errors.isEmpty());
    QTRY_VERIFY(ThreadNiceValues().contains(nice));

    Pick(form.priorityCombo, raised);
    QCOMPARE(errors.size(), 1);
    QTEST(errors[0], "message");
    QCOMPARE(form.priorityCombo->currentIndex(), lowered);  // the priority still in effect
    QVERIFY(ThreadNiceValues().contains(nice));
    QVERIFY(!ThreadNiceValues().contains(NiceStepsBelowStart(-2)) &&
            !ThreadNiceValues().contains(NiceStepsBelowStart(-1)));
    QVERIFY(form.Running());

    // A lower priority still works.
    if (lowered < 4) {
      Pick(form.priorityCombo, 4);
      QCOMPARE(errors.size(), 1);
      QTRY_VERIFY(ThreadNiceValues().contains(NiceStepsBelowStart(2)));
    }
    form.close();
  }
};

QTEST_MAIN(WindowPriorityRefusedTest)
#include "window_priority_refused_test.moc"
