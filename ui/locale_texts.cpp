/*
 * Turns date-times and elapsed milliseconds into text in a given locale; the time part drops the
 * locale's time-zone field or uses a fixed numeric form, and seconds use the locale's decimal
 * point.
 */
#include "ui/locale_texts.h"

#include "platform/general_number_text.h"

namespace ferolin::ui {

namespace {

// The locale's long time format without its time-zone field: hours, minutes
// and seconds as the user writes them.
QString LongTimeFormat(const QLocale& locale) {
  const QString format = locale.timeFormat(QLocale::LongFormat);
  QString out;
  bool quoted = false;
  // A quote toggles literal mode, so a quoted 't' is kept; only unquoted 't' is dropped, and
  // trimming removes the spaces it leaves.
  for (const QChar ch : format) {
    if (ch == QLatin1Char('\'')) quoted = !quoted;
    if (!quoted && ch == QLatin1Char('t')) continue;
    out += ch;
  }
  return out.trimmed();
}

}  // namespace

QString DateTimeText(const QDateTime& when, const QLocale& locale, TimeForm form) {
  const QDateTime local = when.toLocalTime();
  const QString time = form == TimeForm::Long ? LongTimeFormat(locale) : QStringLiteral("HH:mm:ss");
  return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         locale.toString(local.time(), time);
}

QString ElapsedSecondsText(qint64 ms, const QLocale& locale) {
  const std::string separator = locale.decimalPoint().toStdString();
  // A negative span is shown as its magnitude.
  return QString::fromStdString(platform::GeneralNumberText(ms < 0 ? -ms : ms, 3, 4, separator));
}

}  // namespace ferolin::ui
