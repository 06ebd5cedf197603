#include "ui/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <iterator>
#include <memory>
#include <thread>
#include <utility>

#include "platform/output_file.h"
#include "ui/form_controls.h"
#include "ui/locale_texts.h"
#include "worker/run_session.h"
#include "worker/run_worker.h"

namespace ferolin {

namespace {

// Status labels are reset to texts padded to 35 characters.
const QString kFoundPadded = QStringLiteral("Found") + QString(30, QLatin1Char(' '));
const QString kEndPadded = QStringLiteral("End  :") + QString(29, QLatin1Char(' '));
const QString kElapsedPadded = QStringLiteral("Elapsed time") + QString(23, QLatin1Char(' '));

// The window takes the worker's reports at most this often, so that showing
// every square costs the window a bounded amount of work.
constexpr qint64 kDrainGapMs = 20;

QFont WindowFont() {
  const QStringList families = QFontDatabase::families();
  QFont font;
  if (families.contains(QStringLiteral("IPAPGothic")))
    font = QFont(QStringLiteral("IPAPGothic"));
  else if (families.contains(QStringLiteral("IPAGothic")))
    font = QFont(QStringLiteral("IPAGothic"));
  else
    font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPixelSize(12);
  return font;
}

QStringList Numbers(int from, int to) {
  QStringList items;
  for (int i = from; i <= to; ++i) items << QString::number(i);
  return items;
}

// The values of the Count and Display items, in item order.
constexpr std::int32_t kCountPasses[] = {3, 12};              // "1/4", "ALL"
constexpr std::int32_t kDisplayIntervals[] = {1, 100, 1000};  // "ALL", "Every100", "Every1000"

template <std::size_t N>
int ItemOf(const std::int32_t (&values)[N], std::int32_t value) {
  const auto* at = std::find(std::begin(values), std::end(values), value);
  return at == std::end(values) ? -1 : static_cast<int>(at - std::begin(values));
}

QString CountText(std::int32_t count) { return QStringLiteral("Found %1 kyrs").arg(count); }

// The message when the chosen file could not be opened, with what the user can
// do when it is the old backup that stands in the way.
QString OpenFailureText(const QString& name, const platform::OpenedFile& file) {
  QString text =
      QStringLiteral("The run was not started: ") + QString::fromLocal8Bit(file.error.c_str());
  const QString backup = QFile::decodeName(
      QByteArray::fromStdString(platform::BackupPathFor(QFile::encodeName(name).toStdString())));
  const QFileInfo old(backup);
  if (file.backupPath.empty() && (old.exists() || old.isSymLink()))
    text += QStringLiteral(".\nMove or delete the old backup %1, or choose another file name.")
                .arg(backup);
  return text;
}

// The message when the system refuses a priority: its reason; why, when a
// raise needs rights the user lacks; and what still works.
QString PriorityRefusedText(const QString& reason, const QString& wanted, const QString& kept,
                            bool needsRights, bool lowerExists) {
  QString text = QStringLiteral("The priority could not be changed to %1: %2.").arg(wanted, reason);
  if (needsRights)
    text += QStringLiteral("\nRaising a priority needs administrator rights on this system.");
  text += QStringLiteral("\nThe search goes on at %1").arg(kept);
  if (needsRights && lowerExists) text += QStringLiteral("; a lower priority can still be chosen");
  text += QStringLiteral(", and the next run starts at 0 (Normal).");
  return text;
}

// The message when a run's records could not be kept: what happened, what the
// file holds and what the user can do.
QString FileProblemText(const QString& name, const std::string& reason) {
  return QStringLiteral("The run was stopped: %1.\nThe records file %2 keeps whole records only; "
                        "the squares after its last record were not written. Free space on its "
                        "disk, or choose another file, then start the run again.")
      .arg(QString::fromLocal8Bit(reason.c_str()), name);
}

// Date-times wide in every locale's forms: the widest digits, two-digit days,
// months and hours, and a time after noon for the AM/PM forms.
QList<QDateTime> WideDateTimes() {
  QList<QDateTime> out;
  for (const QDate date : {QDate(2000, 10, 20), QDate(2008, 12, 28), QDate(2026, 12, 31)})
    for (const QTime time : {QTime(0, 0, 0), QTime(10, 0, 0), QTime(12, 0, 0), QTime(20, 0, 0),
                             QTime(22, 58, 58), QTime(23, 59, 59)})
      out << QDateTime(date, time);
  return out;
}

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      Dialogs(ui::FormDialogs::Standard()),
      SearchThreads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))) {
  using namespace ui;
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Ferolin"));
  // The installed icon (the desktop's icon theme, hicolor at least), else the
  // same picture compiled into the program. Dialogs the window opens take it too.
  setWindowIcon(QIcon::fromTheme(QStringLiteral("ferolin"),
                                 QIcon(QStringLiteral(":/icons/ferolin.svg"))));
  setFont(WindowFont());
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(255, 251, 240));
  setPalette(pal);
  setAutoFillBackground(true);
  move(222, 104);
  setFixedSize(156, 417);

  // Creation order: later controls lie above earlier ones.
  Label1 = MakeLabel(this, "Label1", {15, 158}, QStringLiteral("Start:"));
  Label2 = MakeLabel(this, "Label2", {15, 171}, QStringLiteral("End  :"));
  Label4 = MakeLabel(this, "Label4", {7, 142}, QStringLiteral("Found"));
  Label3 = MakeLabel(this, "Label3", {8, 210}, QStringLiteral("From"));
  Label5 = MakeLabel(this, "Label5", {87, 210}, QStringLiteral("To"));
  Label6 = MakeLabel(this, "Label6", {8, 190}, QStringLiteral("Range of Central Value"));
  Label7 = MakeLabel(this, "Label7", {8, 278}, QStringLiteral("Priority"));
  Label8 = MakeLabel(this, "Label8", {117, 278}, QStringLiteral("File"));
  Label9 = MakeLabel(this, "Label9", {8, 234}, QStringLiteral("Count"));
  Label10 = MakeLabel(this, "Label10", {67, 234}, QStringLiteral("Display"));
  Panel1 = MakePanel(this, "Panel1", {14, 32, 128, 105}, QColor(166, 202, 240));
  Button1 = MakeButton(this, "Button1", {14, 7, 57, 18}, QStringLiteral("Start"));
  StringGrid1 = MakeStringGrid(this, "StringGrid1", {26, 45, 105, 80}, 5, 5, 20, 15);
  Button2 = MakeButton(this, "Button2", {80, 7, 57, 18}, QStringLiteral("Stop"));
  ComboBox1 = MakeComboBox(this, "ComboBox1", {39, 206, 38, 20}, Numbers(1, 25), false, 0);
  ComboBox2 = MakeComboBox(this, "ComboBox2", {106, 206, 38, 20}, Numbers(1, 25), false, 0);
  ComboBox3 = MakeComboBox(
      this, "ComboBox3", {11, 294, 92, 20},
      {QStringLiteral("+2 (Highest)"), QStringLiteral("+1 (Higher)"), QStringLiteral(" 0 (Normal)"),
       QStringLiteral("-1 (Lower)"), QStringLiteral("-2 (Lowest)")},
      false, 2);
  CheckBox2 = MakeCheckBox(this, "CheckBox2", {122, 294, 17, 17});
  ComboBox4 =
      MakeComboBox(this, "ComboBox4", {12, 250, 45, 20},
                   {QStringLiteral("1/4"), QStringLiteral("ALL")}, true, -1, QStringLiteral("1/4"));
  ComboBox5 =
      MakeComboBox(this, "ComboBox5", {72, 250, 79, 20},
                   {QStringLiteral("ALL"), QStringLiteral("Every100"), QStringLiteral("Every1000")},
                   true, -1, QStringLiteral("Every1000"));
  Memo1 = MakeMemo(this, "Memo1", {5, 323, 145, 89});

  QWidget* tabOrder[] = {Button1,   StringGrid1, Button2,   ComboBox1, ComboBox2,
                         ComboBox3, CheckBox2,   ComboBox4, ComboBox5, Memo1};
  for (std::size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

  // Start takes what was typed into Count and Display as the user left it.
  connect(Button1, &QPushButton::clicked, this, [this] {
    SettleTypedChoices();
    Button1Click();
  });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  // activated: only the user's own choices, never an index set by the program.
  connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
  connect(ComboBox2, &QComboBox::activated, this, [this] { ComboBox2Change(); });
  connect(ComboBox3, &QComboBox::activated, this, [this] { ComboBox3Change(); });
  connect(ComboBox4, &QComboBox::activated, this, [this] { ComboBox4Change(); });
  connect(ComboBox5, &QComboBox::activated, this, [this] { ComboBox5Change(); });
  // Return or the focus leaving ends the typing (after the combo's own Return,
  // which picks an item the text names exactly).
  connect(ComboBox4->lineEdit(), &QLineEdit::editingFinished, this, [this] {
    SettleTypedChoice(ComboBox4, ItemOf(kCountPasses, DiagonalPasses.load()),
                      &TForm1::ComboBox4Change);
  });
  connect(ComboBox5->lineEdit(), &QLineEdit::editingFinished, this, [this] {
    SettleTypedChoice(ComboBox5, ItemOf(kDisplayIntervals, DisplayInterval.load()),
                      &TForm1::ComboBox5Change);
  });

  Button1->setEnabled(true);
  Button2->setEnabled(false);
  ComboBox3->setEnabled(false);

  // The locale's long time if its widest date-times fit the labels, else a
  // numeric 24-hour time: one form for the whole session.
  for (const QDateTime& when : WideDateTimes()) {
    if (!ui::CaptionFits(Label1, QStringLiteral("Start: ") + ui::DateTimeText(when)) ||
        !ui::CaptionFits(Label2, QStringLiteral("End  : ") + ui::DateTimeText(when))) {
      timeForm_ = ui::TimeForm::Numeric;
      break;
    }
  }
}

void TForm1::ShowDateTime(QLabel* label, const QString& prefix, const QDateTime& when) {
  ui::SetCaption(label, prefix + ui::DateTimeText(when, QLocale(), timeForm_));
}

TForm1::~TForm1() { AbandonRun(); }

void TForm1::closeEvent(QCloseEvent* event) {
  AbandonRun();
  event->accept();
}

void TForm1::SetRunControls(bool running) {
  Button1->setEnabled(!running);
  Button2->setEnabled(running);
  ComboBox1->setEnabled(!running);
  ComboBox2->setEnabled(!running);
  ComboBox3->setEnabled(running);
  ComboBox4->setEnabled(!running);
  CheckBox2->setEnabled(!running);
}

void TForm1::Button1Click() {
  // SearchThread lives until the window has taken the run's last report, so a
  // new run can never overlap one that is still ending.
  if (SearchThread) return;
  std::unique_ptr<RunSession> session;
  BackupName.clear();
  RunFileName.clear();
  if (CheckBox2->isChecked()) {
    const QString name = Dialogs.askSaveFileName(this);
    if (!name.isEmpty()) {
      SessionSettings file;
      file.from = ComboBox1->currentText().toInt();
      file.to = ComboBox2->currentText().toInt();
      file.output = QFile::encodeName(name).toStdString();
      file.waitForReader = false;
      file.commitFromOtherThreads = true;
      file.needSquares = true;
      session = std::make_unique<RunSession>(file);
      const SessionRefusal refusal = session->Open({});
      if (refusal.status != 0) {
        platform::OpenedFile failed;
        failed.error = refusal.message;
        failed.backupPath = refusal.backupPath;
        Dialogs.showError(this, OpenFailureText(name, failed));
        return;
      }
      BackupName = refusal.backupPath;
      RunFileName = name;
    }
  }
  if (!session) CheckBox2->setChecked(false);

  SetRunControls(true);
  paused_ = false;
  heldSquare_.reset();
  ui::SetCaption(Label4, kFoundPadded);
  ui::SetCaption(Label2, kEndPadded);
  ShowDateTime(Label1, QStringLiteral("Start: "), QDateTime::currentDateTime());

  RunSettings settings;
  settings.firstCenter = ComboBox1->currentText().toInt();
  settings.lastCenter = ComboBox2->currentText().toInt();
  settings.searchThreads = SearchThreads;
  settings.diagARange = SearchRange;
  SearchThread = std::make_unique<RunWorker>(settings, std::move(session), DisplayInterval,
                                             DiagonalPasses, events_);
  StartTime = QDateTime::currentDateTime();
  try {
    SearchThread->Resume();
  } catch (const std::exception& e) {
    SearchThread.reset();  // closes the file it was given
    SetRunControls(false);
    Dialogs.showError(this, QStringLiteral("The search could not be started: ") +
                                QString::fromLocal8Bit(e.what()));
  }
}

void TForm1::Button2Click() {
  if (!SearchThread) return;
  StopTime = QDateTime::currentDateTime();
  ui::SetCaption(Label2, QStringLiteral("Elapsed time  ") +
                             ui::ElapsedSecondsText(StartTime.msecsTo(StopTime)) +
                             QStringLiteral(" sec"));
  if (SearchThread->Suspended()) {
    Button2->setText(QStringLiteral("Stop"));
    // Reports made before Continue are taken as paused ones first; one of
    // them may be the run's end.
    DrainRunEvents();
    if (!SearchThread) return;
    paused_ = false;
    SearchThread->Resume();
    ShowHeldSquare();
    ui::SetCaption(Label2, kElapsedPadded);
  } else {
    paused_ = true;
    SearchThread->Suspend();
    Button2->setText(QStringLiteral("Continue"));
  }
}

void TForm1::ComboBox1Change() {
  if (ComboBox2->currentIndex() < ComboBox1->currentIndex())
    ComboBox2->setCurrentIndex(ComboBox1->currentIndex());
}

void TForm1::ComboBox2Change() {
  if (ComboBox1->currentIndex() > ComboBox2->currentIndex())
    ComboBox1->setCurrentIndex(ComboBox2->currentIndex());
}

void TForm1::ComboBox3Change() {
  const int index = ComboBox3->currentIndex();
  if (index < 0 || index > 4 || !SearchThread) return;
  const int previous = SearchThread->PriorityLevel();
  const int level = 2 - index;
  const std::string reason = SearchThread->SetPriorityLevel(level);
  if (!reason.empty()) {
    ComboBox3->setCurrentIndex(2 - previous);  // shows the priority still in effect
    // Linux lets a process lower its nice value only with CAP_SYS_NICE or a
    // raised RLIMIT_NICE.
    const bool needsRights = level > previous && (reason == platform::SystemReason(EPERM) ||
                                                  reason == platform::SystemReason(EACCES));
    Dialogs.showError(this, PriorityRefusedText(QString::fromLocal8Bit(reason.c_str()),
                                                ComboBox3->itemText(index).trimmed(),
                                                ComboBox3->currentText().trimmed(),
                                                needsRights, previous > -2));
  }
}

void TForm1::ComboBox4Change() {
  const int index = ComboBox4->currentIndex();
  if (index >= 0 && index < static_cast<int>(std::size(kCountPasses)))
    DiagonalPasses.store(kCountPasses[index]);
}

void TForm1::ComboBox5Change() {
  const int index = ComboBox5->currentIndex();
  if (index >= 0 && index < static_cast<int>(std::size(kDisplayIntervals)))
    DisplayInterval.store(kDisplayIntervals[index], std::memory_order_relaxed);
}

void TForm1::SettleTypedChoices() {
  SettleTypedChoice(ComboBox4, ItemOf(kCountPasses, DiagonalPasses.load()),
                    &TForm1::ComboBox4Change);
  SettleTypedChoice(ComboBox5, ItemOf(kDisplayIntervals, DisplayInterval.load()),
                    &TForm1::ComboBox5Change);
}

void TForm1::SettleTypedChoice(QComboBox* combo, int inEffect, void (TForm1::*change)()) {
  const int named = combo->findText(combo->currentText().trimmed(), Qt::MatchFixedString);
  if (named >= 0 && named != inEffect) {
    combo->setCurrentIndex(named);  // as if picked: the setting follows
    (this->*change)();
  }
  const int shown = named >= 0 ? named : inEffect;
  if (shown >= 0 && combo->currentText() != combo->itemText(shown)) {
    combo->setEditText(combo->itemText(shown));
    combo->lineEdit()->setCursorPosition(0);
  }
}

void TForm1::RunEventsPending() {
  QMetaObject::invokeMethod(
      this, [this] { ScheduleDrain(); }, Qt::QueuedConnection);
}

void TForm1::ScheduleDrain() {
  const qint64 since = sinceDrain_.isValid() ? sinceDrain_.elapsed() : kDrainGapMs;
  if (since >= kDrainGapMs)
    DrainRunEvents();
  else
    QTimer::singleShot(kDrainGapMs - since, this, [this] { DrainRunEvents(); });
}

void TForm1::DrainRunEvents() {
  events_.TakeAll(drained_);
  sinceDrain_.start();
  for (const RunEvent& e : drained_) {
    switch (e.kind) {
      case RunEvent::Kind::Square:
        ShowSquare(e);
        break;
      case RunEvent::Kind::CenterDone:
        Memo1->appendPlainText(
            QString::fromStdString(RunSession::ResultLine(e.center, e.count)).trimmed());
        break;
      case RunEvent::Kind::FileError:
        Memo1->appendPlainText(QStringLiteral("File error: ") +
                               QString::fromLocal8Bit(platform::SystemReason(e.error).c_str()));
        break;
      case RunEvent::Kind::RunEnded:
        EndRun(e);
        break;
    }
  }
}

void TForm1::ShowSquare(const RunEvent& e) {
  if (paused_) {  // the paused window keeps what Stop left; the latest square waits
    heldSquare_ = e;
    return;
  }
  ShowGrid(e);
  ui::SetCaption(Label4, CountText(e.count));
  if (e.withTime)
    ShowDateTime(Label2, QStringLiteral("End  : "), QDateTime::fromMSecsSinceEpoch(e.timeMs));
}

// The square held back during a pause, with its count; its time is not shown,
// as Continue writes the time label and the next shown square updates it.
void TForm1::ShowHeldSquare() {
  if (!heldSquare_) return;
  ShowGrid(*heldSquare_);
  ui::SetCaption(Label4, CountText(heldSquare_->count));
  heldSquare_.reset();
}

void TForm1::ShowGrid(const RunEvent& e) {
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c)
      ui::SetGridCell(StringGrid1, c, r, QString::number(e.cells[5 * r + c]));
}

void TForm1::EndRun(const RunEvent& e) {
  if (!SearchThread) return;
  SearchThread->WaitFor();  // it has sent its last report and closed the file
  const std::string failure = SearchThread->Failure();
  const std::string fileProblem = SearchThread->FileProblem();
  SearchThread.reset();
  paused_ = false;
  ShowHeldSquare();  // the grid shows the run's last shown square
  Button1->setEnabled(true);
  Button2->setEnabled(false);
  ui::SetCaption(Label4, CountText(e.count));
  ShowDateTime(Label2, QStringLiteral("End  : "), QDateTime::fromMSecsSinceEpoch(e.timeMs));
  SetRunControls(false);
  Button2->setText(QStringLiteral("Stop"));  // a Stop pressed just as the run ended
  if (!failure.empty())
    Dialogs.showError(
        this, QStringLiteral("The search failed: ") + QString::fromLocal8Bit(failure.c_str()));
  if (!fileProblem.empty())
    Dialogs.showError(this, FileProblemText(RunFileName, fileProblem));
}

void TForm1::AbandonRun() {
  if (!SearchThread) return;
  SearchThread->Terminate();  // also wakes a paused search
  SearchThread->WaitFor();
  SearchThread.reset();
  events_.TakeAll(drained_);
  drained_.clear();
  paused_ = false;
  heldSquare_.reset();
  SetRunControls(false);
  Button2->setText(QStringLiteral("Stop"));
}

}  // namespace ferolin
