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
#include <cstddef>
#include <exception>
#include <functional>
#include <initializer_list>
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

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      Dialogs(ui::FormDialogs::Standard()),
      SearchThreads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))) {
  using namespace ui;
  setObjectName(QStringLiteral("mainWindow"));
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
  startTimeLabel = MakeLabel(this, "startTimeLabel", {15, 158}, QStringLiteral("Start:"));
  endTimeLabel = MakeLabel(this, "endTimeLabel", {15, 171}, QStringLiteral("End  :"));
  foundLabel = MakeLabel(this, "foundLabel", {7, 142}, QStringLiteral("Found"));
  fromLabel = MakeLabel(this, "fromLabel", {8, 210}, QStringLiteral("From"));
  toLabel = MakeLabel(this, "toLabel", {87, 210}, QStringLiteral("To"));
  rangeLabel = MakeLabel(this, "rangeLabel", {8, 190}, QStringLiteral("Range of Central Value"));
  priorityLabel = MakeLabel(this, "priorityLabel", {8, 278}, QStringLiteral("Priority"));
  fileLabel = MakeLabel(this, "fileLabel", {117, 278}, QStringLiteral("File"));
  countLabel = MakeLabel(this, "countLabel", {8, 234}, QStringLiteral("Count"));
  displayLabel = MakeLabel(this, "displayLabel", {67, 234}, QStringLiteral("Display"));
  gridPanel = MakePanel(this, "gridPanel", {14, 32, 128, 105}, QColor(166, 202, 240));
  startButton = MakeButton(this, "startButton", {14, 7, 57, 18}, QStringLiteral("Start"));
  squareGrid = MakeStringGrid(this, "squareGrid", {26, 45, 105, 80}, 5, 5, 20, 15);
  stopButton = MakeButton(this, "stopButton", {80, 7, 57, 18}, QStringLiteral("Stop"));
  fromCombo = MakeComboBox(this, "fromCombo", {39, 206, 38, 20}, Numbers(1, 25), false, 0);
  toCombo = MakeComboBox(this, "toCombo", {106, 206, 38, 20}, Numbers(1, 25), false, 0);
  priorityCombo = MakeComboBox(
      this, "priorityCombo", {11, 294, 92, 20},
      {QStringLiteral("+2 (Highest)"), QStringLiteral("+1 (Higher)"), QStringLiteral(" 0 (Normal)"),
       QStringLiteral("-1 (Lower)"), QStringLiteral("-2 (Lowest)")},
      false, 2);
  fileCheck = MakeCheckBox(this, "fileCheck", {122, 294, 17, 17});
  countCombo =
      MakeComboBox(this, "countCombo", {12, 250, 45, 20},
                   {QStringLiteral("1/4"), QStringLiteral("ALL")}, true, -1, QStringLiteral("1/4"));
  displayCombo =
      MakeComboBox(this, "displayCombo", {72, 250, 79, 20},
                   {QStringLiteral("ALL"), QStringLiteral("Every100"), QStringLiteral("Every1000")},
                   true, -1, QStringLiteral("Every1000"));
  resultsMemo = MakeMemo(this, "resultsMemo", {5, 323, 145, 89});

  QWidget* tabOrder[] = {startButton,   squareGrid, stopButton, fromCombo,    toCombo,
                         priorityCombo, fileCheck,  countCombo, displayCombo, resultsMemo};
  for (std::size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

  // Start takes what was typed into Count and Display as the user left it.
  connect(startButton, &QPushButton::clicked, this, [this] {
    SettleTypedChoices();
    startClicked();
  });
  connect(stopButton, &QPushButton::clicked, this, [this] { stopClicked(); });
  // activated: only the user's own choices, never an index set by the program.
  connect(fromCombo, &QComboBox::activated, this, [this] { fromChanged(); });
  connect(toCombo, &QComboBox::activated, this, [this] { toChanged(); });
  connect(priorityCombo, &QComboBox::activated, this, [this] { priorityChanged(); });
  connect(countCombo, &QComboBox::activated, this, [this] { countChanged(); });
  connect(displayCombo, &QComboBox::activated, this, [this] { displayChanged(); });
  // Return or the focus leaving ends the typing (after the combo's own Return,
  // which picks an item the text names exactly).
  connect(countCombo->lineEdit(), &QLineEdit::editingFinished, this, [this] {
    SettleTypedChoice(countCombo, ItemOf(kCountPasses, DiagonalPasses.load()),
                      &MainWindow::countChanged);
  });
  connect(displayCombo->lineEdit(), &QLineEdit::editingFinished, this, [this] {
    SettleTypedChoice(displayCombo, ItemOf(kDisplayIntervals, DisplayInterval.load()),
                      &MainWindow::displayChanged);
  });

  startButton->setEnabled(true);
  stopButton->setEnabled(false);
  priorityCombo->setEnabled(false);

  // The locale's long time if its widest date-times fit the labels, else a
  // numeric 24-hour time: one form for the whole session.
  for (const QDateTime& when : WideDateTimes()) {
    if (!ui::CaptionFits(startTimeLabel, QStringLiteral("Start: ") + ui::DateTimeText(when)) ||
        !ui::CaptionFits(endTimeLabel, QStringLiteral("End  : ") + ui::DateTimeText(when))) {
      timeForm_ = ui::TimeForm::Numeric;
      break;
    }
  }
}

void MainWindow::ShowDateTime(QLabel* label, const QString& prefix, const QDateTime& when) {
  ui::SetCaption(label, prefix + ui::DateTimeText(when, QLocale(), timeForm_));
}

MainWindow::~MainWindow() { AbandonRun(); }

void MainWindow::closeEvent(QCloseEvent* event) {
  AbandonRun();
  event->accept();
}

void MainWindow::SetRunControls(bool running) {
  startButton->setEnabled(!running);
  stopButton->setEnabled(running);
  fromCombo->setEnabled(!running);
  toCombo->setEnabled(!running);
  priorityCombo->setEnabled(running);
  countCombo->setEnabled(!running);
  fileCheck->setEnabled(!running);
}

void MainWindow::startClicked() {
  // worker_ lives until the window has taken the run's last report, so a
  // new run can never overlap one that is still ending.
  if (worker_) return;
  std::unique_ptr<RunSession> session;
  BackupName.clear();
  RunFileName.clear();
  if (fileCheck->isChecked()) {
    const QString name = Dialogs.askSaveFileName(this);
    if (!name.isEmpty()) {
      SessionSettings file;
      file.from = fromCombo->currentText().toInt();
      file.to = toCombo->currentText().toInt();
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
  if (!session) fileCheck->setChecked(false);

  SetRunControls(true);
  paused_ = false;
  heldSquare_.reset();
  ui::SetCaption(foundLabel, kFoundPadded);
  ui::SetCaption(endTimeLabel, kEndPadded);
  ShowDateTime(startTimeLabel, QStringLiteral("Start: "), QDateTime::currentDateTime());

  RunSettings settings;
  settings.firstCenter = fromCombo->currentText().toInt();
  settings.lastCenter = toCombo->currentText().toInt();
  settings.searchThreads = SearchThreads;
  settings.diagARange = SearchRange;
  worker_ = std::make_unique<RunWorker>(settings, std::move(session), DisplayInterval,
                                        DiagonalPasses, events_);
  StartTime = QDateTime::currentDateTime();
  try {
    worker_->Resume();
  } catch (const std::exception& e) {
    worker_.reset();  // closes the file it was given
    SetRunControls(false);
    Dialogs.showError(this, QStringLiteral("The search could not be started: ") +
                                QString::fromLocal8Bit(e.what()));
  }
}

void MainWindow::stopClicked() {
  if (!worker_) return;
  StopTime = QDateTime::currentDateTime();
  ui::SetCaption(endTimeLabel, QStringLiteral("Elapsed time  ") +
                                   ui::ElapsedSecondsText(StartTime.msecsTo(StopTime)) +
                                   QStringLiteral(" sec"));
  if (worker_->Suspended()) {
    stopButton->setText(QStringLiteral("Stop"));
    // Reports made before Continue are taken as paused ones first; one of
    // them may be the run's end.
    DrainRunEvents();
    if (!worker_) return;
    paused_ = false;
    worker_->Resume();
    ShowHeldSquare();
    ui::SetCaption(endTimeLabel, kElapsedPadded);
  } else {
    paused_ = true;
    worker_->Suspend();
    stopButton->setText(QStringLiteral("Continue"));
  }
}

void MainWindow::fromChanged() {
  if (toCombo->currentIndex() < fromCombo->currentIndex())
    toCombo->setCurrentIndex(fromCombo->currentIndex());
}

void MainWindow::toChanged() {
  if (fromCombo->currentIndex() > toCombo->currentIndex())
    fromCombo->setCurrentIndex(toCombo->currentIndex());
}

void MainWindow::priorityChanged() {
  const int index = priorityCombo->currentIndex();
  if (index < 0 || index > 4 || !worker_) return;
  const int previous = worker_->PriorityLevel();
  const int level = 2 - index;
  const std::string reason = worker_->SetPriorityLevel(level);
  if (!reason.empty()) {
    priorityCombo->setCurrentIndex(2 - previous);  // shows the priority still in effect
    // Linux lets a process lower its nice value only with CAP_SYS_NICE or a
    // raised RLIMIT_NICE.
    const bool needsRights = level > previous && (reason == platform::SystemReason(EPERM) ||
                                                  reason == platform::SystemReason(EACCES));
    Dialogs.showError(this, PriorityRefusedText(QString::fromLocal8Bit(reason.c_str()),
                                                priorityCombo->itemText(index).trimmed(),
                                                priorityCombo->currentText().trimmed(), needsRights,
                                                previous > -2));
  }
}

void MainWindow::countChanged() {
  const int index = countCombo->currentIndex();
  if (index >= 0 && index < static_cast<int>(std::size(kCountPasses)))
    DiagonalPasses.store(kCountPasses[index]);
}

void MainWindow::displayChanged() {
  const int index = displayCombo->currentIndex();
  if (index >= 0 && index < static_cast<int>(std::size(kDisplayIntervals)))
    DisplayInterval.store(kDisplayIntervals[index], std::memory_order_relaxed);
}

void MainWindow::SettleTypedChoices() {
  SettleTypedChoice(countCombo, ItemOf(kCountPasses, DiagonalPasses.load()),
                    &MainWindow::countChanged);
  SettleTypedChoice(displayCombo, ItemOf(kDisplayIntervals, DisplayInterval.load()),
                    &MainWindow::displayChanged);
}

void MainWindow::SettleTypedChoice(QComboBox* combo, int inEffect, void (MainWindow::*change)()) {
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

void MainWindow::RunEventsPending() {
  QMetaObject::invokeMethod(
      this, [this] { ScheduleDrain(); }, Qt::QueuedConnection);
}

void MainWindow::ScheduleDrain() {
  const qint64 since = sinceDrain_.isValid() ? sinceDrain_.elapsed() : kDrainGapMs;
  if (since >= kDrainGapMs)
    DrainRunEvents();
  else
    QTimer::singleShot(kDrainGapMs - since, this, [this] { DrainRunEvents(); });
}

void MainWindow::DrainRunEvents() {
  events_.TakeAll(drained_);
  sinceDrain_.start();
  for (const RunEvent& e : drained_) {
    switch (e.kind) {
      case RunEvent::Kind::Square:
        ShowSquare(e);
        break;
      case RunEvent::Kind::CenterDone:
        resultsMemo->appendPlainText(
            QString::fromStdString(RunSession::ResultLine(e.center, e.count)).trimmed());
        break;
      case RunEvent::Kind::FileError:
        resultsMemo->appendPlainText(
            QStringLiteral("File error: ") +
            QString::fromLocal8Bit(platform::SystemReason(e.error).c_str()));
        break;
      case RunEvent::Kind::RunEnded:
        EndRun(e);
        break;
    }
  }
}

void MainWindow::ShowSquare(const RunEvent& e) {
  if (paused_) {  // the paused window keeps what Stop left; the latest square waits
    heldSquare_ = e;
    return;
  }
  ShowGrid(e);
  ui::SetCaption(foundLabel, CountText(e.count));
  if (e.withTime)
    ShowDateTime(endTimeLabel, QStringLiteral("End  : "), QDateTime::fromMSecsSinceEpoch(e.timeMs));
}

// The square held back during a pause, with its count; its time is not shown,
// as Continue writes the time label and the next shown square updates it.
void MainWindow::ShowHeldSquare() {
  if (!heldSquare_) return;
  ShowGrid(*heldSquare_);
  ui::SetCaption(foundLabel, CountText(heldSquare_->count));
  heldSquare_.reset();
}

void MainWindow::ShowGrid(const RunEvent& e) {
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c)
      ui::SetGridCell(squareGrid, c, r, QString::number(e.cells[5 * r + c]));
}

void MainWindow::EndRun(const RunEvent& e) {
  if (!worker_) return;
  worker_->WaitFor();  // it has sent its last report and closed the file
  const std::string failure = worker_->Failure();
  const std::string fileProblem = worker_->FileProblem();
  worker_.reset();
  paused_ = false;
  ShowHeldSquare();  // the grid shows the run's last shown square
  startButton->setEnabled(true);
  stopButton->setEnabled(false);
  ui::SetCaption(foundLabel, CountText(e.count));
  ShowDateTime(endTimeLabel, QStringLiteral("End  : "), QDateTime::fromMSecsSinceEpoch(e.timeMs));
  SetRunControls(false);
  stopButton->setText(QStringLiteral("Stop"));  // a Stop pressed just as the run ended
  if (!failure.empty())
    Dialogs.showError(
        this, QStringLiteral("The search failed: ") + QString::fromLocal8Bit(failure.c_str()));
  if (!fileProblem.empty())
    Dialogs.showError(this, FileProblemText(RunFileName, fileProblem));
}

void MainWindow::AbandonRun() {
  if (!worker_) return;
  worker_->Terminate();  // also wakes a paused search
  worker_->WaitFor();
  worker_.reset();
  events_.TakeAll(drained_);
  drained_.clear();
  paused_ = false;
  heldSquare_.reset();
  SetRunControls(false);
  stopButton->setText(QStringLiteral("Stop"));
}

}  // namespace ferolin
