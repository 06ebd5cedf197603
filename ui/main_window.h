// The program's one window: the square on show, the counts and times, the run
// settings, Start and Stop/Continue, and the result lines. It owns the run's
// worker and takes the worker's reports on its own thread.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/search_types.h"
#include "ui/form_dialogs.h"
#include "ui/locale_texts.h"
#include "worker/run_events.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace ferolin {

class RunWorker;

class MainWindow : public QWidget, private RunEventSink {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // The controls, top to bottom; docs/window.md shows where each lies.
  QPushButton* startButton;     // Start
  QPushButton* stopButton;      // Stop, or Continue while the run is paused
  QFrame* gridPanel;            // the blue panel behind the grid
  QTableWidget* squareGrid;     // the latest square shown
  QLabel* foundLabel;           // "Found N kyrs": that square's count within its center
  QLabel* startTimeLabel;       // "Start: " and the time the run started
  QLabel* endTimeLabel;         // "End  : " and the time of the square shown, or the elapsed time
  QLabel* rangeLabel;           // "Range of Central Value"
  QLabel* fromLabel;            // "From"
  QComboBox* fromCombo;         // the first center of a run
  QLabel* toLabel;              // "To"
  QComboBox* toCombo;           // the last center of a run
  QLabel* countLabel;           // "Count"
  QComboBox* countCombo;        // "1/4" or "ALL": the passes a run searches
  QLabel* displayLabel;         // "Display"
  QComboBox* displayCombo;      // which squares the grid shows: all, every 100th, every 1000th
  QLabel* priorityLabel;        // "Priority"
  QComboBox* priorityCombo;     // the search threads' priority, during a run
  QLabel* fileLabel;            // "File"
  QCheckBox* fileCheck;         // write the records to a file chosen at Start
  QPlainTextEdit* resultsMemo;  // each finished center's result line, and file errors

  // The save dialog and the message box; a test replaces them.
  ui::FormDialogs Dialogs;

  QDateTime StartTime;
  QDateTime StopTime;
  std::string BackupName;  // where the last run's existing file was moved, if it was
  QString RunFileName;     // the records file of the run under way, if any
  std::atomic<std::int32_t> DisplayInterval{1000};
  std::atomic<std::int32_t> DiagonalPasses{3};
  // How each run searches: its threads, and the DiagA stretch of every center
  // (the whole table by default; a part of it makes a short run).
  int SearchThreads = 1;
  DiagARange SearchRange{};

  bool Running() const { return worker_ != nullptr; }
  // Stop was pressed and Continue not yet: square reports are held, not shown.
  bool Paused() const { return paused_; }
  // The count of the latest square reported while paused (shown at Continue),
  // or 0 when none is held.
  std::int32_t HeldSquareCount() const { return heldSquare_ ? heldSquare_->count : 0; }

  // Sets `label` to `prefix` and the date-time in the form this window uses:
  // the locale's short date and long time, or a numeric 24-hour time where the
  // locale's long form would not fit the window.
  void ShowDateTime(QLabel* label, const QString& prefix, const QDateTime& when);

  // What the controls do when the user works them.
  void startClicked();
  void stopClicked();  // Stop, or Continue while paused
  void fromChanged();
  void toChanged();
  void priorityChanged();
  void countChanged();
  void displayChanged();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void RunEventsPending() override;  // worker's thread
  void ScheduleDrain();
  void DrainRunEvents();
  void ShowSquare(const RunEvent& e);
  void ShowHeldSquare();
  void ShowGrid(const RunEvent& e);
  void EndRun(const RunEvent& e);
  void AbandonRun();
  void SetRunControls(bool running);
  // What was typed into Count and Display, once the typing is over: a text
  // that names an item (letter case and surrounding spaces aside) chooses it;
  // any other gives way to the item in effect (`inEffect`), so that the box
  // always shows the choice a run uses.
  void SettleTypedChoices();
  void SettleTypedChoice(QComboBox* combo, int inEffect, void (MainWindow::*change)());

  RunEventQueue events_{*this};
  std::vector<RunEvent> drained_;
  QElapsedTimer sinceDrain_;
  bool paused_ = false;
  std::optional<RunEvent> heldSquare_;
  ui::TimeForm timeForm_ = ui::TimeForm::Long;
  std::unique_ptr<RunWorker> worker_;
};

}  // namespace ferolin
