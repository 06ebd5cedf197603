#include "ui/form_controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <algorithm>
#include <memory>
#include <optional>

namespace ferolin::ui {

namespace {

template <class W>
W* Place(W* widget, const char* name, QRect geometry) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(geometry);
  return widget;
}

}  // namespace

QPushButton* MakeButton(QWidget* parent, const char* name, QRect geometry, const QString& caption) {
  auto* b = Place(new QPushButton(caption, parent), name, geometry);
  b->setAutoDefault(false);
  return b;
}

QLabel* MakeLabel(QWidget* parent, const char* name, QPoint topLeft, const QString& caption) {
  auto* l = new QLabel(parent);
  l->setObjectName(QString::fromLatin1(name));
  l->move(topLeft);
  l->setTextFormat(Qt::PlainText);
  l->setMargin(0);
  SetCaption(l, caption);
  return l;
}

namespace {

constexpr int kNarrowestStretch = 75;

// Blank pixels kept between a caption's ink and its parent's right edge.
constexpr int kEdgeGap = 2;

// How far `text` reaches in `font`: its advance, or its ink where a glyph
// (the "M" of "PM", say) reaches past the advance.
int TextReach(const QFont& font, const QString& text) {
  const QFontMetrics metrics(font);
  return std::max(metrics.horizontalAdvance(text), metrics.boundingRect(text).right() + 1);
}

// The font in which `caption` ends at least kEdgeGap pixels inside its
// parent's right edge (trailing padding does not count): the parent's font,
// narrowed as far as needed; nullopt if even the narrowest is too wide.
std::optional<QFont> CaptionFont(const QLabel* label, const QString& caption) {
  const QWidget* parent = label->parentWidget();
  QFont font = parent ? parent->font() : label->font();
  if (!parent) return font;
  qsizetype visible = caption.size();
  while (visible > 0 && caption[visible - 1] == QLatin1Char(' ')) --visible;
  const QString text = caption.left(visible);
  const int room = parent->width() - label->x() - kEdgeGap;
  const int width = TextReach(font, text);
  if (width <= room) return font;
  if (room <= 0) return std::nullopt;
  // Glyph advances are rounded at each stretch, so the proportional guess is
  // checked and narrowed further until the text fits.
  for (int stretch = std::min(99, 100 * room / width); stretch >= kNarrowestStretch; --stretch) {
    font.setStretch(stretch);
    if (TextReach(font, text) <= room) return font;
  }
  return std::nullopt;
}

}  // namespace

void SetCaption(QLabel* label, const QString& caption) {
  label->setText(caption);
  if (const std::optional<QFont> font = CaptionFont(label, caption)) {
    label->setFont(*font);
  } else {
    QFont narrowest = label->parentWidget() ? label->parentWidget()->font() : label->font();
    narrowest.setStretch(kNarrowestStretch);
    label->setFont(narrowest);
  }
  label->adjustSize();
}

bool CaptionFits(const QLabel* label, const QString& caption) {
  return CaptionFont(label, caption).has_value();
}

QComboBox* MakeComboBox(QWidget* parent, const char* name, QRect geometry, const QStringList& items,
                        bool editable, int selected, const QString& text) {
  auto* c = Place(new QComboBox(parent), name, geometry);
  c->setEditable(editable);
  // A narrow arrow and no padding leave the text its room at these sizes. The
  // style sheet is set after the line edit exists: a line edit made under it
  // takes the application's font instead of the window's.
  c->setStyleSheet(
      QStringLiteral("QComboBox { padding: 0px; }"
                     "QComboBox::drop-down { width: 10px; }"));
  c->addItems(items);
  if (editable) {
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setCurrentIndex(selected);
    if (selected < 0) c->setEditText(text);
    c->lineEdit()->setCursorPosition(0);  // the text's start in view
  } else {
    c->setCurrentIndex(selected);
  }
  return c;
}

QFrame* MakePanel(QWidget* parent, const char* name, QRect geometry, QColor colour) {
  auto* p = Place(new QFrame(parent), name, geometry);
  p->setFrameShape(QFrame::Panel);
  p->setFrameShadow(QFrame::Raised);
  p->setAutoFillBackground(true);
  QPalette pal = p->palette();
  pal.setColor(QPalette::Window, colour);
  p->setPalette(pal);
  return p;
}

QTableWidget* MakeStringGrid(QWidget* parent, const char* name, QRect geometry, int cols, int rows,
                             int colWidth, int rowHeight) {
  auto* g = Place(new QTableWidget(rows, cols, parent), name, geometry);
  g->horizontalHeader()->hide();
  g->verticalHeader()->hide();
  g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  g->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  g->setFrameShape(QFrame::NoFrame);
  g->setShowGrid(true);
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->setWordWrap(false);
  g->setTextElideMode(Qt::ElideNone);
  g->setSelectionMode(QAbstractItemView::NoSelection);
  g->setStyleSheet(QStringLiteral("QTableWidget::item { padding: 0px; }"));
  // Qt draws a cell's grid line inside the section, so a section is the cell
  // plus its line.
  g->horizontalHeader()->setMinimumSectionSize(1);
  g->verticalHeader()->setMinimumSectionSize(1);
  g->horizontalHeader()->setDefaultSectionSize(colWidth + 1);
  g->verticalHeader()->setDefaultSectionSize(rowHeight + 1);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) g->setItem(r, c, new QTableWidgetItem);
  return g;
}

void SetGridCell(QTableWidget* grid, int col, int row, const QString& text) {
  grid->item(row, col)->setText(text);
}

QPlainTextEdit* MakeMemo(QWidget* parent, const char* name, QRect geometry) {
  auto* m = Place(new QPlainTextEdit(parent), name, geometry);
  m->setReadOnly(true);
  // Lines longer than the memo is wide wrap at its width, so every line is
  // read whole and no horizontal scroll bar takes a line of the height.
  m->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  m->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The newest line stays in view while the memo is scrolled to its end. Qt
  // keeps it so for one appended line, but the scroll bar's coming narrows
  // the text and re-wraps every line after that check; so the memo follows
  // every growth of its range, unless the user has scrolled back.
  QScrollBar* bar = m->verticalScrollBar();
  auto follow = std::make_shared<bool>(true);
  QObject::connect(bar, &QScrollBar::valueChanged, m,
                   [bar, follow](int value) { *follow = value == bar->maximum(); });
  QObject::connect(bar, &QScrollBar::rangeChanged, m, [bar, follow](int, int maximum) {
    if (*follow) bar->setValue(maximum);
  });
  return m;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, QRect geometry) {
  return Place(new QCheckBox(parent), name, geometry);
}

}  // namespace ferolin::ui
