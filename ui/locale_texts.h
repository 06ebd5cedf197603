// Texts in the user's locale: a date-time (short date, a space, long time
// without the time zone, or a numeric time where that is too wide) and elapsed
// seconds in general format with 4 significant digits.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace ferolin::ui {

enum class TimeForm {
  Long,     // the locale's long time format without its time zone
  Numeric,  // hours (24), minutes and seconds as digits: "23:59:59"
};

QString DateTimeText(const QDateTime& when, const QLocale& locale = QLocale(),
                     TimeForm form = TimeForm::Long);

// The whole milliseconds `ms` as seconds: 250 -> "0.25", 12345600 -> "1.235E4".
QString ElapsedSecondsText(qint64 ms, const QLocale& locale = QLocale());

}  // namespace ferolin::ui
