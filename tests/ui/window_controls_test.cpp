// The window's layout, its control states and labels through a run, the
// settings combos, and Start with and without an output file.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <utility>

#include "engine/search_types.h"
#include "ui/form_controls.h"
#include "ui/locale_texts.h"
#include "ui/main_window.h"
#include "window_test_support.h"

using ferolin::MainWindow;
using namespace ferolin::test;

namespace {

const QString kFound35 = QStringLiteral("Found") + QString(30, QLatin1Char(' '));
const QString kEnd35 = QStringLiteral("End  :") + QString(29, QLatin1Char(' '));
const QString kElapsed35 = QStringLiteral("Elapsed time") + QString(23, QLatin1Char(' '));

// A short run: center 1, "1/4", the first DiagA lines only.
constexpr ferolin::DiagARange kShortRange{0, 40};

struct States {
  bool start, stop, from, to, priority, count, display, file;
};

States StatesOf(const MainWindow& f) {
  return {f.startButton->isEnabled(),  f.stopButton->isEnabled(),    f.fromCombo->isEnabled(),
          f.toCombo->isEnabled(),      f.priorityCombo->isEnabled(), f.countCombo->isEnabled(),
          f.displayCombo->isEnabled(), f.fileCheck->isEnabled()};
}

bool operator==(const States& a, const States& b) {
  return a.start == b.start && a.stop == b.stop && a.from == b.from && a.to == b.to &&
         a.priority == b.priority && a.count == b.count && a.display == b.display &&
         a.file == b.file;
}

char* toString(const States& s) {
  return qstrdup(QStringLiteral("Start=%1 Stop=%2 From=%3 To=%4 Prio=%5 Count=%6 Disp=%7 File=%8")
                     .arg(s.start)
                     .arg(s.stop)
                     .arg(s.from)
                     .arg(s.to)
                     .arg(s.priority)
                     .arg(s.count)
                     .arg(s.display)
                     .arg(s.file)
                     .toLatin1()
                     .constData());
}

const States kIdle{true, false, true, true, false, true, true, true};
const States kBusy{false, true, false, false, true, false, true, false};

}  // namespace

class WindowControlsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::newRow("startButton") << "startButton" << QRect(14, 7, 57, 18) << "Start";
    QTest::newRow("stopButton") << "stopButton" << QRect(80, 7, 57, 18) << "Stop";
    QTest::newRow("gridPanel") << "gridPanel" << QRect(14, 32, 128, 105) << "";
    QTest::newRow("squareGrid") << "squareGrid" << QRect(26, 45, 105, 80) << "";
    QTest::newRow("fromCombo") << "fromCombo" << QRect(39, 206, 38, 20) << "1";
    QTest::newRow("toCombo") << "toCombo" << QRect(106, 206, 38, 20) << "1";
    QTest::newRow("priorityCombo") << "priorityCombo" << QRect(11, 294, 92, 20) << " 0 (Normal)";
    QTest::newRow("fileCheck") << "fileCheck" << QRect(122, 294, 17, 17) << "";
    QTest::newRow("countCombo") << "countCombo" << QRect(12, 250, 45, 20) << "1/4";
    QTest::newRow("displayCombo") << "displayCombo" << QRect(72, 250, 79, 20) << "Every1000";
    QTest::newRow("resultsMemo") << "resultsMemo" << QRect(5, 323, 145, 89) << "";
    QTest::newRow("startTimeLabel") << "startTimeLabel" << QRect(15, 158, -1, -1) << "Start:";
    QTest::newRow("endTimeLabel") << "endTimeLabel" << QRect(15, 171, -1, -1) << "End  :";
    QTest::newRow("foundLabel") << "foundLabel" << QRect(7, 142, -1, -1) << "Found";
    QTest::newRow("fromLabel") << "fromLabel" << QRect(8, 210, -1, -1) << "From";
    QTest::newRow("toLabel") << "toLabel" << QRect(87, 210, -1, -1) << "To";
    QTest::newRow("rangeLabel") << "rangeLabel" << QRect(8, 190, -1, -1)
                                << "Range of Central Value";
    QTest::newRow("priorityLabel") << "priorityLabel" << QRect(8, 278, -1, -1) << "Priority";
    QTest::newRow("fileLabel") << "fileLabel" << QRect(117, 278, -1, -1) << "File";
    QTest::newRow("countLabel") << "countLabel" << QRect(8, 234, -1, -1) << "Count";
    QTest::newRow("displayLabel") << "displayLabel" << QRect(67, 234, -1, -1) << "Display";
  }

  // Every control in its place with its text, and every caption wide enough
  // to be read whole (the combos' items: comboTextsReadWhole).
  void layout() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    MainWindow form;
    QWidget* w = form.findChild<QWidget*>(name);
    QVERIFY(w);
    QCOMPARE(w->pos(), geometry.topLeft());
    if (geometry.width() > 0) QCOMPARE(w->size(), geometry.size());
    const QFontMetrics fm(w->font());
    if (auto* label = qobject_cast<QLabel*>(w)) {
      QCOMPARE(label->text(), text);
      QVERIFY(label->width() >= fm.horizontalAdvance(text));
    } else if (auto* button = qobject_cast<QPushButton*>(w)) {
      QCOMPARE(button->text(), text);
      QVERIFY(button->width() >= fm.horizontalAdvance(text) + 4);
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
      QCOMPARE(combo->currentText(), text);
    }
  }

  void comboTextsReadWhole_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("focused");
    for (const char* name :
         {"fromCombo", "toCombo", "priorityCombo", "countCombo", "displayCombo"}) {
      QTest::addRow("%s", name) << QString::fromLatin1(name) << false;
      QTest::addRow("%s focused", name) << QString::fromLatin1(name) << true;
    }
  }

  // Every item of every combo is read whole in the window's font, with the
  // focus or without. A list combo draws its text one pixel inside its edit
  // field; an editable combo's line edit holds the text with its own 2-pixel
  // margins and the cursor, so it never scrolls the text's start away, not
  // even when the focus comes by Tab and selects it all, the cursor at the end.
  void comboTextsReadWhole() {
    QFETCH(QString, name);
    QFETCH(bool, focused);
    MainWindow form;
    form.priorityCombo->setEnabled(true);  // as during a run
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    auto* combo = form.findChild<QComboBox*>(name);
    QVERIFY(combo);
    QCOMPARE(combo->font(), form.font());
    QStringList texts{combo->currentText()};
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    for (const QString& text : texts) {
      combo->clearFocus();
      if (QLineEdit* edit = combo->lineEdit()) {
        QCOMPARE(edit->font(), form.font());
        combo->setEditText(text);
        edit->setCursorPosition(0);
        form.grab();  // painting sets the line edit's scroll
        const QRect start = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        if (focused) {
          combo->setFocus(Qt::TabFocusReason);
          QTRY_VERIFY(edit->hasFocus());
          QCOMPARE(edit->selectedText(), text);
        } else {
          edit->end(false);
        }
        QCOMPARE(edit->cursorPosition(), text.size());
        form.grab();
        const QRect end = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const int advance = QFontMetrics(edit->font()).horizontalAdvance(text);
        const QRect room = edit->contentsRect().marginsRemoved(edit->textMargins());
        QVERIFY2(
            advance + 2 * 2 + 1 <= room.width(),
            qPrintable(QStringLiteral("%1: %2 px in %3").arg(text).arg(advance).arg(room.width())));
        // Unscrolled, the cursor at the end stands the text's width right of
        // the cursor at the start.
        QCOMPARE(end.center().x() - start.center().x(), advance);
      } else {
        combo->setCurrentIndex(combo->findText(text));
        if (focused) {
          combo->setFocus(Qt::TabFocusReason);
          QTRY_VERIFY(combo->hasFocus());
        }
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.currentText = text;
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                           QStyle::SC_ComboBoxEditField, combo);
        const int advance = QFontMetrics(combo->font()).horizontalAdvance(text);
        QVERIFY2(advance <= field.width() - 2,
                 qPrintable(
                     QStringLiteral("%1: %2 px in %3").arg(text).arg(advance).arg(field.width())));
      }
    }
  }

  // Result lines wrap at the memo's width: each is read whole with no
  // horizontal scroll bar, the vertical one comes only once the lines fill
  // the memo, and the newest line stays in view.
  void memoShowsEveryLineWhole() {
    MainWindow form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QPlainTextEdit* memo = form.resultsMemo;
    // Lines that fit the memo until its scroll bar comes and wrap after,
    // longer ones that always wrap, and file errors.
    QStringList lines;
    for (int center = 1; center <= 25; ++center)
      lines
          << QStringLiteral("Center=%1 %2 kyrs").arg(center).arg(center < 13 ? 1091448 : 19079744);
    lines.insert(14, QStringLiteral("File error: No space left on device"));
    lines.insert(20, QStringLiteral("File error: Input/output error"));
    const int margin = qCeil(memo->document()->documentMargin());
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(memo->document()->documentLayout());
    QVERIFY(layout);
    for (int n = 0; n < lines.size(); ++n) {
      memo->appendPlainText(lines[n]);
      QCoreApplication::processEvents();  // the memo lays itself out again
      form.grab();
      QCOMPARE(memo->horizontalScrollBar()->maximum(), 0);
      QVERIFY(!memo->horizontalScrollBar()->isVisible());
      if (n == 0) QVERIFY(!memo->verticalScrollBar()->isVisible());
      const int width = memo->viewport()->width();
      for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next()) {
        layout->ensureBlockLayout(block);
        for (int i = 0; i < block.layout()->lineCount(); ++i) {
          const QTextLine line = block.layout()->lineAt(i);
          QVERIFY2(margin + line.x() + line.naturalTextWidth() <= width,
                   qPrintable(QStringLiteral("%1: %2 px in %3")
                                  .arg(block.text())
                                  .arg(margin + line.x() + line.naturalTextWidth())
                                  .arg(width)));
        }
      }
      QTextCursor cursor(memo->document());
      cursor.movePosition(QTextCursor::End);
      const QRect lastEnd = memo->cursorRect(cursor);
      cursor.movePosition(QTextCursor::StartOfBlock);
      const QRect lastStart = memo->cursorRect(cursor);
      QVERIFY2(memo->viewport()->rect().contains(lastStart) &&
                   memo->viewport()->rect().contains(lastEnd),
               qPrintable(QStringLiteral("line %1 out of view").arg(n + 1)));
    }
    QVERIFY(memo->verticalScrollBar()->isVisible());
    QCOMPARE(memo->toPlainText(), lines.join(QLatin1Char('\n')));

    // Scrolled back by the user, the memo stays where the user is; back at
    // the end, it follows the newest line again.
    QScrollBar* bar = memo->verticalScrollBar();
    bar->setValue(0);
    memo->appendPlainText(QStringLiteral("Center=13 19079744 kyrs"));
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), 0);
    bar->setValue(bar->maximum());
    memo->appendPlainText(QStringLiteral("Center=14 19079744 kyrs"));
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), bar->maximum());
  }

  // The Start and End labels with the widest date-time each locale writes
  // stay inside the window and are read whole: in the locale's long time
  // form where that fits, else with a numeric 24-hour time.
  void dateTimeFitsTheWindow_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<bool>("longForm");
    QTest::newRow("en_GB") << QLocale(QLocale::English, QLocale::UnitedKingdom) << true;
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << true;
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << true;
    QTest::newRow("ja_JP") << QLocale(QLocale::Japanese, QLocale::Japan) << false;
  }

  void dateTimeFitsTheWindow() {
    QFETCH(QLocale, locale);
    QFETCH(bool, longForm);
    using ferolin::ui::DateTimeText;
    using ferolin::ui::TimeForm;
    const QLocale saved;
    QLocale::setDefault(locale);
    const auto restore = qScopeGuard([&] { QLocale::setDefault(saved); });
    MainWindow form;
    const QFontMetrics fm(form.font());
    const auto widest = [&](const QList<QDateTime>& all, TimeForm timeForm) {
      QDateTime out;
      int most = -1;
      for (const QDateTime& when : all) {
        const int w = fm.horizontalAdvance(DateTimeText(when, locale, timeForm));
        if (w > most) most = w, out = when;
      }
      return out;
    };
    // Every date of a century; every hour with minutes and seconds alike
    // (they are written alike).
    QList<QDateTime> dates, times;
    for (QDate d(2000, 1, 1); d.year() < 2100; d = d.addDays(1)) dates << QDateTime(d, QTime(0, 0));
    for (int h = 0; h < 24; ++h)
      for (int m = 0; m < 60; ++m) times << QDateTime(QDate(2026, 1, 1), QTime(h, m, m));
    const QDate date = widest(dates, TimeForm::Long).date();
    const TimeForm shown = longForm ? TimeForm::Long : TimeForm::Numeric;
    for (const TimeForm timeForm : {TimeForm::Long, TimeForm::Numeric}) {
      const QDateTime when(date, widest(times, timeForm).time());
      for (const auto& [label, prefix] :
           {std::pair{form.startTimeLabel, QStringLiteral("Start: ")},
            std::pair{form.endTimeLabel, QStringLiteral("End  : ")}}) {
        form.ShowDateTime(label, prefix, when);
        const QString text = label->text();
        QCOMPARE(text, prefix + DateTimeText(when, locale, shown));
        QVERIFY2(
            label->x() + label->width() <= form.width(),
            qPrintable(QStringLiteral("%1 ends at %2").arg(text).arg(label->x() + label->width())));
        QVERIFY2(QFontMetrics(label->font()).horizontalAdvance(text) <= label->width(),
                 qPrintable(text));
        QVERIFY(label->font().stretch() == 0 || label->font().stretch() >= 75);
      }
    }
  }

  // Every label, with the widest texts it shows in each locale, keeps its
  // ink at least 2 px inside the window on both sides: measured on the pixels
  // the label paints, not on its font's advances.
  void labelsStayInsideTheWindow_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("C") << QLocale::c();
    QTest::newRow("en_GB") << QLocale(QLocale::English, QLocale::UnitedKingdom);
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates);
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany);
    QTest::newRow("ja_JP") << QLocale(QLocale::Japanese, QLocale::Japan);
  }

  void labelsStayInsideTheWindow() {
    QFETCH(QLocale, locale);
    using ferolin::ui::DateTimeText;
    using ferolin::ui::ElapsedSecondsText;
    const QLocale saved;
    QLocale::setDefault(locale);
    const auto restore = qScopeGuard([&] { QLocale::setDefault(saved); });
    MainWindow form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // The widest date by its advance over a century, with the times of day
    // that are widest in one form or the other, and the one seen touching.
    const QFontMetrics fm(form.font());
    QDate date(2000, 1, 1);
    for (QDate d = date; d.year() < 2100; d = d.addDays(1))
      if (fm.horizontalAdvance(locale.toString(d, QLocale::ShortFormat)) >
          fm.horizontalAdvance(locale.toString(date, QLocale::ShortFormat)))
        date = d;
    QList<QDateTime> whens;
    for (const QTime time : {QTime(0, 0, 0), QTime(12, 58, 58), QTime(20, 0, 0), QTime(22, 44, 36),
                             QTime(22, 58, 58), QTime(23, 59, 59)})
      whens << QDateTime(date, time) << QDateTime(QDate(2026, 12, 12), time);

    const auto check = [&](QLabel* label) {
      const QString where =
          QStringLiteral("%1 \"%2\"").arg(label->objectName(), label->text());
      const auto [left, right] = InkColumns(label);
      QVERIFY2(left <= right, qPrintable(where + QStringLiteral(": no ink")));
      QVERIFY2(left >= 2 && right <= form.width() - 3,
               qPrintable(QStringLiteral("%1: ink in columns %2 to %3 of %4")
                              .arg(where)
                              .arg(left)
                              .arg(right)
                              .arg(form.width())));
      QVERIFY2(label->x() + label->width() <= form.width(), qPrintable(where));
    };
    for (QLabel* label : form.findChildren<QLabel*>()) {
      check(label);
      if (QTest::currentTestFailed()) return;
    }
    for (const QDateTime& when : whens) {
      form.ShowDateTime(form.startTimeLabel, QStringLiteral("Start: "), when);
      form.ShowDateTime(form.endTimeLabel, QStringLiteral("End  : "), when);
      check(form.startTimeLabel);
      check(form.endTimeLabel);
      if (QTest::currentTestFailed()) return;
    }
    for (const qint64 ms : {qint64{8888}, qint64{88888}, qint64{8888888}, qint64{88888888}}) {
      ferolin::ui::SetCaption(
          form.endTimeLabel,
          QStringLiteral("Elapsed time  ") + ElapsedSecondsText(ms) + QStringLiteral(" sec"));
      check(form.endTimeLabel);
    }
    for (const int count : {19079744, 88888888}) {
      ferolin::ui::SetCaption(form.foundLabel, QStringLiteral("Found %1 kyrs").arg(count));
      check(form.foundLabel);
    }
  }

  void initialState() {
    MainWindow form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Ferolin"));
    QCOMPARE(form.size(), QSize(156, 417));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(form.palette().color(QPalette::Window), QColor(255, 251, 240));
    QCOMPARE(form.font().pixelSize(), 12);
    QCOMPARE(StatesOf(form), (States{true, false, true, true, false, true, true, true}));
    QVERIFY(!form.fileCheck->isChecked());
    QCOMPARE(form.fromCombo->count(), 25);
    QCOMPARE(form.fromCombo->itemText(24), QStringLiteral("25"));
    QCOMPARE(form.priorityCombo->currentIndex(), 2);
    QCOMPARE(form.countCombo->currentIndex(), -1);
    QCOMPARE(form.displayCombo->currentIndex(), -1);
    QCOMPARE(form.DiagonalPasses.load(), 3);
    QCOMPARE(form.DisplayInterval.load(), 1000);
    QCOMPARE(form.squareGrid->rowCount(), 5);
    QCOMPARE(form.squareGrid->columnCount(), 5);
    QVERIFY(form.resultsMemo->isReadOnly());
  }

  // The window's icon: the installed one where the icon theme has it, else
  // the one compiled in; either draws.
  void windowIcon_data() {
    QTest::addColumn<bool>("installed");
    QTest::newRow("installed in hicolor") << true;
    QTest::newRow("compiled in") << false;
  }

  void windowIcon() {
    QFETCH(bool, installed);
    QTemporaryDir icons;
    const QString apps = icons.filePath(QStringLiteral("hicolor/scalable/apps"));
    QVERIFY(QDir().mkpath(apps));
    QFile index(icons.filePath(QStringLiteral("hicolor/index.theme")));
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=Hicolor\nDirectories=scalable/apps\n\n"
                "[scalable/apps]\nSize=64\nMinSize=8\nMaxSize=512\nType=Scalable\n");
    index.close();
    if (installed) QVERIFY(QFile::copy(QStringLiteral(":/icons/ferolin.svg"),
                                       apps + QStringLiteral("/ferolin.svg")));
    const QStringList savedPaths = QIcon::themeSearchPaths();
    const QString savedTheme = QIcon::themeName();
    QIcon::setThemeSearchPaths({icons.path()});
    QIcon::setThemeName(QStringLiteral("hicolor"));
    const auto restore = qScopeGuard([&] {
      QIcon::setThemeSearchPaths(savedPaths);
      QIcon::setThemeName(savedTheme);
    });

    MainWindow form;
    const QIcon icon = form.windowIcon();
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.name(), installed ? QStringLiteral("ferolin") : QString());
    const QImage image = icon.pixmap(32, 32).toImage();
    QCOMPARE(image.size(), QSize(32, 32));
    // The square's dark frame in the middle of an edge, its lightest cell
    // (value 1) below the center.
    QVERIFY(qAlpha(image.pixel(1, 16)) > 200);
    QVERIFY(qGray(image.pixel(1, 16)) < 80);
    QVERIFY(qGray(image.pixel(16, 21)) > 200);
  }

  void comboHandlers_data() {
    QTest::addColumn<int>("initFrom");
    QTest::addColumn<int>("initTo");
    QTest::addColumn<QString>("combo");
    QTest::addColumn<int>("before");  // an item picked first, -1 for none
    QTest::addColumn<int>("pick");    // -1: text typed instead of a pick
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("passes");
    QTest::addColumn<int>("interval");
    QTest::newRow("From raised above To pulls To up")
        << 0 << 14 << "fromCombo" << -1 << 19 << 19 << 19 << 3 << 1000;
    QTest::newRow("To lowered below From pulls From down")
        << 9 << 14 << "toCombo" << -1 << 4 << 4 << 4 << 3 << 1000;
    QTest::newRow("From lowered leaves To")
        << 9 << 14 << "fromCombo" << -1 << 4 << 4 << 14 << 3 << 1000;
    QTest::newRow("To raised leaves From")
        << 9 << 14 << "toCombo" << -1 << 20 << 9 << 20 << 3 << 1000;
    QTest::newRow("From equal to To")
        << 9 << 14 << "fromCombo" << -1 << 14 << 14 << 14 << 3 << 1000;
    QTest::newRow("Count ALL") << 0 << 0 << "countCombo" << -1 << 1 << 0 << 0 << 12 << 1000;
    QTest::newRow("Count 1/4 after ALL") << 0 << 0 << "countCombo" << 1 << 0 << 0 << 0 << 3 << 1000;
    QTest::newRow("Count typed") << 0 << 0 << "countCombo" << 1 << -1 << 0 << 0 << 12 << 1000;
    QTest::newRow("Display ALL") << 0 << 0 << "displayCombo" << -1 << 0 << 0 << 0 << 3 << 1;
    QTest::newRow("Display Every100") << 0 << 0 << "displayCombo" << -1 << 1 << 0 << 0 << 3 << 100;
    QTest::newRow("Display Every1000 after ALL")
        << 0 << 0 << "displayCombo" << 0 << 2 << 0 << 0 << 3 << 1000;
    QTest::newRow("Display typed") << 0 << 0 << "displayCombo" << 1 << -1 << 0 << 0 << 3 << 100;
  }

  void comboHandlers() {
    QFETCH(int, initFrom);
    QFETCH(int, initTo);
    QFETCH(QString, combo);
    QFETCH(int, before);
    QFETCH(int, pick);
    MainWindow form;
    form.fromCombo->setCurrentIndex(initFrom);  // set by the program: no handler runs
    form.toCombo->setCurrentIndex(initTo);
    QCOMPARE(form.fromCombo->currentIndex(), initFrom);
    auto* box = form.findChild<QComboBox*>(combo);
    QVERIFY(box);
    if (before >= 0) Pick(box, before);
    if (pick >= 0) {
      Pick(box, pick);
    } else {
      box->lineEdit()->selectAll();
      QTest::keyClicks(box->lineEdit(), QStringLiteral("ALL"));  // typed, no item picked
    }
    QTEST(form.fromCombo->currentIndex(), "from");
    QTEST(form.toCombo->currentIndex(), "to");
    QTEST(form.DiagonalPasses.load(), "passes");
    QTEST(form.DisplayInterval.load(), "interval");
  }

  // Text typed into Count or Display, once the typing ends (Return, the focus
  // leaving, or Start): a text that names an item chooses it, any other gives
  // way to the choice in effect; the box shows what a run uses.
  void typedTextSettles_data() {
    QTest::addColumn<QString>("combo");
    QTest::addColumn<int>("before");  // an item picked first, -1 for none
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("end");  // "return", "focus" or "start"
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("passes");
    QTest::addColumn<int>("interval");
    QTest::newRow("Count ALL, half, Start")
        << "countCombo" << 1 << "half" << "start" << "ALL" << 12 << 1000;
    QTest::newRow("Count half, Return")
        << "countCombo" << -1 << "half" << "return" << "1/4" << 3 << 1000;
    QTest::newRow("Count 1/3, focus out")
        << "countCombo" << 1 << "1/3" << "focus" << "ALL" << 12 << 1000;
    QTest::newRow("Count all, focus out")
        << "countCombo" << -1 << "all" << "focus" << "ALL" << 12 << 1000;
    QTest::newRow("Count ' 1/4 ', Start after ALL")
        << "countCombo" << 1 << " 1/4 " << "start" << "1/4" << 3 << 1000;
    QTest::newRow("Display every100, Return")
        << "displayCombo" << -1 << "every100" << "return" << "Every100" << 3 << 100;
    QTest::newRow("Display often, focus out after Every100")
        << "displayCombo" << 1 << "often" << "focus" << "Every100" << 3 << 100;
    QTest::newRow("Display emptied, focus out")
        << "displayCombo" << -1 << "" << "focus" << "Every1000" << 3 << 1000;
    QTest::newRow("Display ALL, Start")
        << "displayCombo" << -1 << "ALL" << "start" << "ALL" << 3 << 1;
    QTest::newRow("Display 10, Start after ALL")
        << "displayCombo" << 0 << "10" << "start" << "ALL" << 3 << 1;
  }

  void typedTextSettles() {
    QFETCH(QString, combo);
    QFETCH(int, before);
    QFETCH(QString, typed);
    QFETCH(QString, end);
    MainWindow form;
    form.SearchRange = kShortRange;
    QStringList errors;
    AnswerDialogs(form, QString(), &errors);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    auto* box = form.findChild<QComboBox*>(combo);
    QVERIFY(box);
    if (before >= 0) Pick(box, before);
    QLineEdit* edit = box->lineEdit();
    edit->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(edit->hasFocus());
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, typed);
    if (!typed.trimmed().isEmpty())
      QVERIFY2(box->currentText().startsWith(typed, Qt::CaseInsensitive),
               qPrintable(box->currentText()));  // as typed while the typing goes on
    if (end == QStringLiteral("return")) {
      QTest::keyClick(edit, Qt::Key_Return);
    } else if (end == QStringLiteral("focus")) {
      form.resultsMemo->setFocus(Qt::TabFocusReason);
      QTRY_VERIFY(!edit->hasFocus());
    } else {
      form.startButton->click();
      QVERIFY(form.Running());
    }
    QTEST(box->currentText(), "shown");
    QTEST(form.DiagonalPasses.load(), "passes");
    QTEST(form.DisplayInterval.load(), "interval");
    QVERIFY(WaitForIdle(form, 120000));
    QTEST(box->currentText(), "shown");
    QVERIFY(errors.isEmpty());
  }

  // Idle, running, paused, running again and idle: control states, captions
  // and labels at each step, and nothing moves while paused.
  void runStates() {
    MainWindow form;
    form.SearchRange = {0, 60};
    QStringList errors;
    int dialogs = 0;
    AnswerDialogs(form, QString(), &errors, &dialogs);
    const Reference ref = ReferenceRun(1, 3, form.SearchRange, scratch_.filePath("states.ref"));
    form.resultsMemo->appendPlainText(QStringLiteral("earlier line"));

    form.startButton->click();
    QVERIFY(form.Running());
    QCOMPARE(dialogs, 0);  // File unchecked: no dialog
    QCOMPARE(StatesOf(form), kBusy);
    QCOMPARE(form.stopButton->text(), QStringLiteral("Stop"));
    QCOMPARE(form.foundLabel->text(), kFound35);
    QCOMPARE(form.endTimeLabel->text(), kEnd35);
    QVERIFY(form.startTimeLabel->text().startsWith(QStringLiteral("Start: ")));
    QVERIFY(form.startTimeLabel->text().size() > 12);

    form.stopButton->click();  // Stop
    QCOMPARE(form.stopButton->text(), QStringLiteral("Continue"));
    QCOMPARE(StatesOf(form), kBusy);
    static const QRegularExpression elapsed(QStringLiteral("^Elapsed time  \\d+(\\.\\d+)? sec$"));
    const QString elapsedText = form.endTimeLabel->text();
    QVERIFY2(elapsed.match(elapsedText).hasMatch(), qPrintable(elapsedText));
    QVERIFY(form.Paused());
    // The search reaches its safe points and waits there (the paused window
    // while reports still arrive: window_run_test). A run that ended as Stop
    // came goes straight to its end.
    QTRY_VERIFY_WITH_TIMEOUT(OtherThreadsAsleep() || !form.Running(), 60000);
    if (form.Running()) {
      QCOMPARE(StatesOf(form), kBusy);
      QCOMPARE(form.endTimeLabel->text(), elapsedText);
      QCOMPARE(form.foundLabel->text(), kFound35);  // Every1000: no square shown before Stop

      form.stopButton->click();  // Continue
      QCOMPARE(form.stopButton->text(), QStringLiteral("Stop"));
      QCOMPARE(form.endTimeLabel->text(), kElapsed35);
      QCOMPARE(StatesOf(form), kBusy);
      QVERIFY(!form.Paused());
    }

    QVERIFY(WaitForIdle(form, 120000));
    QCOMPARE(StatesOf(form), kIdle);
    QCOMPARE(form.stopButton->text(), QStringLiteral("Stop"));
    QCOMPARE(form.foundLabel->text(), QStringLiteral("Found %1 kyrs").arg(ref.found));
    QVERIFY(form.endTimeLabel->text().startsWith(QStringLiteral("End  : ")));
    QVERIFY(form.endTimeLabel->text().size() > 12);
    QCOMPARE(form.resultsMemo->toPlainText(),
             QStringLiteral("earlier line\nCenter=1 %1 kyrs").arg(ref.found));
    QVERIFY(!form.fileCheck->isChecked());
    QVERIFY(errors.isEmpty());
  }

  void startWithFile_data() {
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("answer");  // "", "cancel", "new", "existing", "existing+bak"
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<bool>("checkedAfter");
    QTest::addColumn<bool>("refused");
    QTest::newRow("File unchecked") << false << "" << false << true << false << false;
    QTest::newRow("dialog cancelled") << true << "cancel" << true << true << false << false;
    QTest::newRow("new file") << true << "new" << true << true << true << false;
    QTest::newRow("existing file moved to .BAK")
        << true << "existing" << true << true << true << false;
    QTest::newRow("existing file and .BAK: run refused")
        << true << "existing+bak" << true << false << true << true;
  }

  void startWithFile() {
    QFETCH(bool, checked);
    QFETCH(QString, answer);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("run.txt"));
    const QString bak = dir.filePath(QStringLiteral("run.BAK"));
    const QByteArray oldRun = "old run\r\n", oldBak = "old backup\r\n";
    if (answer.startsWith(QStringLiteral("existing"))) QVERIFY(WriteFile(file, oldRun));
    if (answer == QStringLiteral("existing+bak")) QVERIFY(WriteFile(bak, oldBak));

    MainWindow form;
    form.SearchRange = kShortRange;
    QStringList errors;
    int dialogs = 0;
    AnswerDialogs(form, answer == QStringLiteral("cancel") ? QString() : file, &errors, &dialogs);
    form.fileCheck->setChecked(checked);
    form.startButton->click();

    QTEST(dialogs == 1, "dialog");
    QTEST(form.Running(), "runs");
    QTEST(form.fileCheck->isChecked(), "checkedAfter");
    QVERIFY(WaitForIdle(form, 120000));
    QTEST(form.fileCheck->isChecked(), "checkedAfter");
    QCOMPARE(form.fileCheck->isEnabled(), true);

    const QByteArray expected = ReferenceRun(1, 3, kShortRange, dir.filePath("ref")).records;
    if (answer == QStringLiteral("new") || answer == QStringLiteral("existing")) {
      QCOMPARE(ReadAll(file), expected);
      QVERIFY(errors.isEmpty());
    }
    if (answer == QStringLiteral("existing")) QCOMPARE(ReadAll(bak), oldRun);
    if (answer == QStringLiteral("new")) QVERIFY(!QFile::exists(bak));
    if (answer == QStringLiteral("existing+bak")) {
      QCOMPARE(ReadAll(file), oldRun);  // kept, not emptied
      QCOMPARE(ReadAll(bak), oldBak);
      QCOMPARE(errors.size(), 1);
      QVERIFY2(errors[0].contains(file) && errors[0].contains(QStringLiteral("File exists")),
               qPrintable(errors[0]));
      // and what to do about it
      QVERIFY2(errors[0].contains(QStringLiteral("Move or delete the old backup ") + bak +
                                  QStringLiteral(", or choose another file name.")),
               qPrintable(errors[0]));
      QCOMPARE(StatesOf(form), kIdle);
      QCOMPARE(form.startTimeLabel->text(), QStringLiteral("Start:"));  // nothing of a run began
      QVERIFY(form.resultsMemo->toPlainText().isEmpty());
    }
    if (answer.isEmpty() || answer == QStringLiteral("cancel")) {
      QVERIFY(!QFile::exists(file));
      QVERIFY(errors.isEmpty());
    }
  }

  // A file that cannot be created: the reason in a message box and no run.
  void startWithUncreatableFile() {
    QTemporaryDir dir;
    MainWindow form;
    QStringList errors;
    const QString file = dir.filePath(QStringLiteral("missing/run.txt"));
    AnswerDialogs(form, file, &errors);
    form.fileCheck->setChecked(true);
    form.startButton->click();
    QVERIFY(!form.Running());
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].contains(file) && errors[0].contains(QStringLiteral("No such file")),
             qPrintable(errors[0]));
    QVERIFY2(!errors[0].contains(QStringLiteral("backup")), qPrintable(errors[0]));
    QCOMPARE(StatesOf(form), kIdle);
  }

  // A priority chosen during a run is applied to the worker at once; the next
  // run shows it but starts at normal priority.
  void priorityAppliesToTheRunningWorkerOnly() {
    MainWindow form;
    form.SearchRange = {0, 200};
    QStringList errors;
    AnswerDialogs(form, QString(), &errors);
    const int lowestNice = NiceStepsBelowStart(2);
    QVERIFY(!ThreadNiceValues().contains(lowestNice));
    form.startButton->click();
    // Paused at once: the search threads then stay until the run is closed,
    // however fast the slice would be searched on this machine.
    form.stopButton->click();
    Pick(form.priorityCombo, 4);  // "-2 (Lowest)"
    QVERIFY(errors.isEmpty());
    QTRY_VERIFY(ThreadNiceValues().contains(lowestNice));  // once the worker is under way
    form.close();                                          // ends the run
    QVERIFY(!form.Running());
    QVERIFY(!ThreadNiceValues().contains(lowestNice));

    form.show();
    form.startButton->click();
    QCOMPARE(form.priorityCombo->currentText(), QStringLiteral("-2 (Lowest)"));
    // Squares shown: the search threads are under way and would carry the
    // shown priority by now if Start had applied it.
    QTRY_VERIFY_WITH_TIMEOUT(ShownCount(form) > 0, 60000);
    QVERIFY(form.Running());
    QVERIFY(!ThreadNiceValues().contains(lowestNice));
    Pick(form.priorityCombo, 3);  // "-1 (Lower)"
    QTRY_VERIFY(ThreadNiceValues().contains(NiceStepsBelowStart(1)));
    form.close();
  }

 private:
  // The first and last window columns in which `label` paints ink, with room
  // to paint past its own right edge (so nothing is clipped), or {1, 0}.
  static std::pair<int, int> InkColumns(QLabel* label) {
    const QSize size = label->size();
    label->resize(2 * label->parentWidget()->width(), size.height());
    QImage image(label->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    label->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);  // no background
    label->resize(size);
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qAlpha(image.pixel(x, y)) != 0) left = std::min(left, x), right = std::max(right, x);
    if (right < 0) return {1, 0};
    return {label->x() + left, label->x() + right};
  }

  static bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
  }

  QTemporaryDir scratch_;
};

QTEST_MAIN(WindowControlsTest)
#include "window_controls_test.moc"
