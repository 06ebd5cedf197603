// Texts in the user's locale: the elapsed seconds shown by Stop (general
// format, 4 significant digits, rounded half up, the user's decimal
// separator) and the date-time of the Start and End labels.
#include "ui/locale_texts.h"

#include <QLocale>
#include <QtTest>

class LocaleTextsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Each row is milliseconds and the expected text. 83455 ms is 83.455 s, and at four significant
  // digits that is a tie that rounds up to 83.46.
  void format_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64{0} << "0";
    QTest::newRow("quarter second") << qint64{250} << "0.25";
    QTest::newRow("one millisecond") << qint64{1} << "0.001";
    QTest::newRow("whole seconds") << qint64{5000} << "5";
    QTest::newRow("rounded up") << qint64{83456} << "83.46";
    QTest::newRow("rounded down") << qint64{83454} << "83.45";
    QTest::newRow("half rounds up") << qint64{83455} << "83.46";
    QTest::newRow("four integer digits") << qint64{1234560} << "1235";
    QTest::newRow("just below 10^4") << qint64{9999400} << "9999";
    // 9999.6 s rounds at four digits to 10000. That needs a fifth integer digit, so the text turns
    // scientific and writes 1E4.
    QTest::newRow("carries to 10^4") << qint64{9999600} << "1E4";
    QTest::newRow("tie at 9999.5 carries") << qint64{9999500} << "1E4";
    // 999.95 s rounds to 1000.0 and the zero fraction is dropped, which leaves 1000 with no
    // exponent.
    QTest::newRow("carry inside fraction") << qint64{999950} << "1000";
    QTest::newRow("scientific") << qint64{12345600} << "1.235E4";
    // 10200 s at four digits is 1.020E4, and the trailing zero in the mantissa goes.
    QTest::newRow("10200 seconds") << qint64{10200000} << "1.02E4";
    QTest::newRow("a day") << qint64{86400000} << "8.64E4";
    QTest::newRow("trailing zeros dropped") << qint64{1500} << "1.5";
    // A negative difference is shown by its size, without a sign.
    QTest::newRow("negative difference") << qint64{-250} << "0.25";
  }

  void format() {
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    // The C locale fixes '.' as the separator, so these rows do not depend on the machine's
    // locale.
    QCOMPARE(ferolin::ui::ElapsedSecondsText(ms, QLocale::c()), text);
  }

  void usesTheLocaleDecimalSeparator() {
    const QLocale german(QLocale::German, QLocale::Germany);
    QCOMPARE(ferolin::ui::ElapsedSecondsText(83456, german), QStringLiteral("83,46"));
    QCOMPARE(ferolin::ui::ElapsedSecondsText(12345600, german), QStringLiteral("1,235E4"));
  }

  // Short date, a space, the long time without the time zone, or a numeric
  // 24-hour time.
  void dateTime_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<QString>("text");
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    const QLocale ja(QLocale::Japanese, QLocale::Japan);
    QTest::newRow("en_US") << us << false << "12/11/26 1:05:09 PM";
    QTest::newRow("de_DE") << de << false << "11.12.26 13:05:09";
    QTest::newRow("ja_JP") << ja << false << QString::fromUtf8("2026/12/11 13時05分09秒");
    QTest::newRow("en_US numeric") << us << true << "12/11/26 13:05:09";
    QTest::newRow("de_DE numeric") << de << true << "11.12.26 13:05:09";
    QTest::newRow("ja_JP numeric") << ja << true << "2026/12/11 13:05:09";
  }

  void dateTime() {
    QFETCH(QLocale, locale);
    QFETCH(bool, numeric);
    QFETCH(QString, text);
    using ferolin::ui::TimeForm;
    // Day 11 and month 12 differ, so each row shows the locale's order of day and month, and hour
    // 13 tells 12-hour from 24-hour time.
    const QDateTime when(QDate(2026, 12, 11), QTime(13, 5, 9));
    QCOMPARE(ferolin::ui::DateTimeText(when, locale, numeric ? TimeForm::Numeric : TimeForm::Long),
             text);
  }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(LocaleTextsTest)
#include "locale_texts_test.moc"
