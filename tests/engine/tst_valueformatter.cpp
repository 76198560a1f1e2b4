/*
 * Runs values through PXReportValueFormatter and compares the resulting text, then checks the type
 * names and generated names of PXReportTypedValue. The table tests carry their settings in a
 * Formatting, which the test body copies into the formatter's setters before calling format().
 * Localized numbers take the formatter's own locale first, then the innermost RunLocale of the
 * calling thread, then the default QLocale. That default is shared by the whole process, so it is
 * put back after each test.
 */
#include <QtTest>

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QThread>

#include <limits>

#include "engine/pxreporttypedvalue.h"
#include "engine/pxreportvalueformatter.h"

// One formatting: the settings a field item hands over. Defaults are the formatter's.
struct Formatting
{
    bool formatNumbers = false;
    bool localized = false;
    // Minimum width of the number itself, with the meaning it has in QString::arg: a negative
    // width aligns to the left. It is separate from width below, which pads by alignment.
    int fieldWidth = 0;
    char formatChar = 'f';
    // -1 asks for the default precision, as in QString::arg.
    int precision = -1;
    QChar fill = QLatin1Char(' ');
    bool blankIfZero = false;
    int width = 0;
    QString dateFormat;
    QString templateText;
    int alignment = Qt::AlignLeft;
};
// Lets a QVariant hold a Formatting, which addColumn and QFETCH need. It has to stand at global
// scope, after the complete type.
Q_DECLARE_METATYPE(Formatting)

namespace {

// Turns number formatting on along with the settings; a default Formatting leaves it off and
// prints 1234.5 as it is.
Formatting numbers(int precision, int fieldWidth = 0, QChar fill = QLatin1Char(' '))
{
    Formatting f;
    f.formatNumbers = true;
    f.precision = precision;
    f.fieldWidth = fieldWidth;
    f.fill = fill;
    return f;
}

Formatting dates(const QString &format)
{
    Formatting f;
    f.dateFormat = format;
    return f;
}

Formatting templated(const QString &text, bool blankIfZero = false)
{
    Formatting f;
    f.templateText = text;
    f.blankIfZero = blankIfZero;
    return f;
}

// Sets width and leaves fieldWidth at 0, so the padding seen in a row comes from the alignment
// step and not from number formatting.
Formatting padded(int width, int alignment, QChar fill = QLatin1Char(' '))
{
    Formatting f;
    f.width = width;
    f.alignment = alignment;
    f.fill = fill;
    return f;
}

} // namespace

class TestValueFormatter : public QObject
{
    Q_OBJECT

private slots:
    // Runs even when a comparison has failed and left the test early, so a German or US default
    // does not leak into the next one.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void format_data();
    void format();
    void localizedNumbersUseTheDefaultLocale();
    void localizedNumbersFollowTheRunLocale_data();
    void localizedNumbersFollowTheRunLocale();
    void runLocaleBelongsToItsThread();
    void imagesAndCustomValuesKeepTheirText();
    void hugeWidthsAreBounded_data();
    void hugeWidthsAreBounded();

    void dataTypeNames_data();
    void dataTypeNames();
    void percentNameIsRandom();
};

void TestValueFormatter::format_data()
{
    QTest::addColumn<int>("dataType");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<Formatting>("formatting");
    QTest::addColumn<QString>("expected");

    using T = PXReportTypedValue;
    // The column is declared as int, and a row must supply exactly that type, hence the cast of
    // the enum value.
    QTest::newRow("text") << int(T::Txt) << QVariant(QStringLiteral("Lot 7")) << Formatting() << "Lot 7";
    QTest::newRow("number plain") << int(T::Num) << QVariant(1234.5) << Formatting() << "1234.5";
    QTest::newRow("number precision 2") << int(T::Num) << QVariant(1234.5) << numbers(2) << "1234.50";
    // 1234.50 has 7 characters, so three zeros fill it to 10.
    QTest::newRow("number width 10 fill 0") << int(T::Num) << QVariant(1234.5) << numbers(2, 10, QLatin1Char('0'))
                                            << "0001234.50";
    QTest::newRow("number from text") << int(T::Num) << QVariant(QStringLiteral("3.14159")) << numbers(3) << "3.142";
    QTest::newRow("exponent format") << int(T::Num) << QVariant(1500.0)
                                     << [] { Formatting f = numbers(1); f.formatChar = 'e'; return f; }()
                                     << "1.5e+03";
    QTest::newRow("blank zero") << int(T::Num) << QVariant(0) << [] { Formatting f = numbers(2); f.blankIfZero = true; return f; }()
                                << "";
    QTest::newRow("blank zero keeps other numbers") << int(T::Num) << QVariant(0.5) << [] { Formatting f = numbers(2); f.blankIfZero = true; return f; }()
                                                    << "0.50";
    // The zero is blanked before the template is filled in, so the label stays and only the number
    // disappears.
    QTest::newRow("blank zero inside template") << int(T::Num) << QVariant(0) << templated("Total: %1", true)
                                                << "Total: ";

    QTest::newRow("date default") << int(T::Date) << QVariant(QDate(2024, 3, 5)) << Formatting() << "2024-03-05";
    QTest::newRow("date formatted") << int(T::Date) << QVariant(QDate(2024, 3, 5)) << dates("dd.MM.yyyy") << "05.03.2024";
    // Text is read as an ISO date first; the pattern then prints day and month without leading
    // zeros.
    QTest::newRow("date from ISO text") << int(T::Date) << QVariant(QStringLiteral("2024-03-05")) << dates("d/M/yy")
                                        << "5/3/24";
    QTest::newRow("datetime default") << int(T::DateTime) << QVariant(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)))
                                      << Formatting() << "2024-03-05 14:07:09";
    QTest::newRow("datetime formatted") << int(T::DateTime) << QVariant(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)))
                                        << dates("dd.MM. hh:mm") << "05.03. 14:07";

    QTest::newRow("time of day") << int(T::Time) << QVariant(QTime(8, 5, 0)) << dates("hh:mm") << "08:05";
    // For a count, the letter after the bar names its unit: 90 seconds after midnight is 00:01:30,
    // of which mm:ss shows 01:30.
    QTest::newRow("seconds") << int(T::Time) << QVariant(90) << dates("mm:ss|s") << "01:30";
    QTest::newRow("minutes") << int(T::Time) << QVariant(90) << dates("hh:mm|m") << "01:30";
    QTest::newRow("hours") << int(T::Time) << QVariant(3) << dates("hh:mm|h") << "03:00";
    QTest::newRow("milliseconds") << int(T::Time) << QVariant(1500) << dates("ss.zzz|z") << "01.500";
    // Only a lone z means milliseconds. Read as milliseconds, 90 would print 00:00 here, and read
    // as minutes it would print 30:00.
    QTest::newRow("ms counts as seconds") << int(T::Time) << QVariant(90) << dates("mm:ss|ms") << "01:30";
    // Spaces around the parts are dropped, and what follows the second bar has no effect.
    QTest::newRow("trimmed parts, second bar ends unit") << int(T::Time) << QVariant(90) << dates(" mm:ss | s | x")
                                                         << "01:30";
    QTest::newRow("no unit letter is midnight") << int(T::Time) << QVariant(90) << dates("hh:mm:ss|x") << "00:00:00";
    // 86461 seconds are one day of 86400 plus 61, and the day is dropped.
    QTest::newRow("count past a day wraps") << int(T::Time) << QVariant(86400 + 61) << dates("hh:mm:ss|s") << "00:01:01";

    QTest::newRow("bool true") << int(T::Bool) << QVariant(true) << Formatting() << "true";
    QTest::newRow("bool false from text") << int(T::Bool) << QVariant(QStringLiteral("false")) << Formatting() << "false";

    QTest::newRow("template") << int(T::Txt) << QVariant(QStringLiteral("12")) << templated("Total: %1") << "Total: 12";
    QTest::newRow("template without percent ignored") << int(T::Txt) << QVariant(QStringLiteral("12"))
                                                      << templated("Total") << "12";
    // A percent sign is enough for the template to be used. Without a %1 there is no place for the
    // value, so the 12 is lost.
    QTest::newRow("template with bare percent") << int(T::Txt) << QVariant(QStringLiteral("12"))
                                                << templated("50% of") << "50% of";

    // Right alignment puts the fill in front: 6 - 2 = 4 spaces.
    QTest::newRow("pad right aligned") << int(T::Txt) << QVariant(QStringLiteral("12")) << padded(6, Qt::AlignRight)
                                       << "    12";
    QTest::newRow("pad left aligned with fill") << int(T::Txt) << QVariant(QStringLiteral("12"))
                                                << padded(6, Qt::AlignLeft, QLatin1Char('.')) << "12....";
    // The width is a minimum and never cuts text.
    QTest::newRow("longer text stays whole") << int(T::Txt) << QVariant(QStringLiteral("12345678"))
                                             << padded(6, Qt::AlignRight) << "12345678";
    QTest::newRow("centred is not padded") << int(T::Txt) << QVariant(QStringLiteral("12"))
                                           << padded(6, Qt::AlignHCenter) << "12";
}

void TestValueFormatter::format()
{
    QFETCH(int, dataType);
    QFETCH(QVariant, value);
    QFETCH(Formatting, formatting);
    QFETCH(QString, expected);

    PXReportValueFormatter formatter(dataType, value);
    formatter.setFormatNumbers(formatting.formatNumbers);
    formatter.setLocalized(formatting.localized);
    formatter.setFieldWidth(formatting.fieldWidth);
    formatter.setFormatChar(formatting.formatChar);
    formatter.setPrecision(formatting.precision);
    formatter.setFillChar(formatting.fill);
    formatter.setBlankIfZero(formatting.blankIfZero);
    formatter.setWidth(formatting.width);
    formatter.setDateFormat(formatting.dateFormat);
    formatter.setTemplateText(formatting.templateText);
    formatter.setAlignment(formatting.alignment);

    // Starts with other text, so a row fails if format() appends to it or leaves it alone, also
    // where the expected result is empty.
    QString text = QStringLiteral("previous");
    formatter.format(text);
    QCOMPARE(text, expected);
}

void TestValueFormatter::localizedNumbersUseTheDefaultLocale()
{
    // Built before any default locale is set: the results below show that the locale is looked up
    // at each format() call, not kept from construction.
    PXReportValueFormatter formatter(PXReportTypedValue::Num, 1234.5);
    formatter.setFormatNumbers(true);
    formatter.setPrecision(2);
    formatter.setLocalized(true);

    QString text;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    formatter.format(text);
    QCOMPARE(text, QStringLiteral("1,234.50"));

    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    formatter.format(text);
    QCOMPARE(text, QStringLiteral("1.234,50"));

    // The German default is still in force here, so the plain decimal point shows that it is
    // ignored once localizing is off.
    formatter.setLocalized(false);
    formatter.format(text);
    QCOMPARE(text, QStringLiteral("1234.50"));
}

void TestValueFormatter::localizedNumbersFollowTheRunLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("fieldWidth");
    QTest::addColumn<char>("format");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QChar>("fill");

    // Every locale gets all ten rows below, so 50 in total.
    for (const QString &locale : {QStringLiteral("de_DE"), QStringLiteral("en_US"), QStringLiteral("fr_FR"),
                                  QStringLiteral("ar_EG"), QStringLiteral("C")}) {
        // Puts the locale into the row's name to keep names unique and fills the first column. It
        // returns the row by reference so that the caller can stream the other columns.
        const auto row = [&locale](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(locale + QLatin1Char(' ') + QLatin1String(name))) << locale;
        };
        row("plain") << 1234567.891 << 0 << 'f' << 2 << QChar(' ');
        row("negative") << -1234.5 << 0 << 'f' << 1 << QChar(' ');
        row("default precision") << 0.125 << 0 << 'f' << -1 << QChar(' ');
        row("right-aligned") << 1234.5 << 14 << 'f' << 2 << QChar('*');
        // The negative width pads on the right.
        row("left-aligned") << 1234.5 << -14 << 'f' << 2 << QChar('*');
        row("zeros") << 1234.5 << 14 << 'f' << 2 << QChar('0');
        // With 0 as fill, QString::arg puts the zeros between the sign and the digits, so the
        // formatter may not simply pad in front of the text.
        row("negative zeros") << -1234.5 << 14 << 'f' << 2 << QChar('0');
        row("narrower than the text") << 1234567.5 << 3 << 'f' << 2 << QChar('0');
        row("exponent") << 1500.0 << 12 << 'e' << 2 << QChar(' ');
        row("significant digits") << 98765.4321 << 0 << 'g' << 6 << QChar(' ');
    }
}

void TestValueFormatter::localizedNumbersFollowTheRunLocale()
{
    QFETCH(QString, locale);
    QFETCH(double, value);
    QFETCH(int, fieldWidth);
    QFETCH(char, format);
    QFETCH(int, precision);
    QFETCH(QChar, fill);

    PXReportValueFormatter formatter(PXReportTypedValue::Num, value);
    formatter.setFormatNumbers(true);
    formatter.setLocalized(true);
    formatter.setFieldWidth(fieldWidth);
    formatter.setFormatChar(format);
    formatter.setPrecision(precision);
    formatter.setFillChar(fill);

    // What "%L1" gives with the locale as the default is what a run in that locale prints.
    QLocale::setDefault(QLocale(locale));
    const QString expected = QStringLiteral("%L1").arg(value, fieldWidth, format, precision, fill);
    // The default goes back to C before formatting, so the locale can reach the formatter only
    // through the RunLocale.
    QLocale::setDefault(QLocale::c());
    QString text;
    {
        // The braces matter: with parentheses this line would declare a function and no run locale
        // would be set. The block ends the run before the checks.
        PXReportValueFormatter::RunLocale run{QLocale(locale)};
        formatter.format(text);
    }
    QCOMPARE(text, expected);
    // A run locale must leave the process-wide default alone, since other threads read it.
    QCOMPARE(QLocale().name(), QLocale::c().name());

    // A locale given to the formatter itself comes first.
    PXReportValueFormatter::RunLocale run{QLocale(QStringLiteral("de_DE"))};
    // The German run is still active. The C row shows that an explicitly given C locale counts as
    // well and is not taken for unset.
    formatter.setLocale(QLocale(locale));
    formatter.format(text);
    QCOMPARE(text, expected);
}

void TestValueFormatter::runLocaleBelongsToItsThread()
{
    PXReportValueFormatter formatter(PXReportTypedValue::Num, 1234.5);
    formatter.setFormatNumbers(true);
    formatter.setPrecision(2);
    formatter.setLocalized(true);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    QString here;
    QString there;
    QString inner;
    QString after;
    {
        PXReportValueFormatter::RunLocale run{QLocale(QLocale::German, QLocale::Germany)};
        // Formats while this thread's German run is active. The new thread has no run locale, so
        // it falls back to the US default.
        QThread *other = QThread::create([&] { formatter.format(there); });
        other->start();
        // Waiting here keeps the shared formatter in use by one thread at a time and makes the
        // text in there ready to read.
        other->wait();
        delete other;
        formatter.format(here);
        {
            // Covers the German run until the block ends; the next format() must find the German
            // one again, not the default.
            PXReportValueFormatter::RunLocale nested{QLocale(QLocale::French, QLocale::Switzerland)};
            formatter.format(inner);
        }
        formatter.format(after);
    }
    QCOMPARE(here, QStringLiteral("1.234,50"));
    QCOMPARE(there, QStringLiteral("1,234.50"));
    // The Swiss French separators come from Qt's locale data, so the expected text is asked from
    // Qt and not written out.
    QCOMPARE(inner, QLocale(QLocale::French, QLocale::Switzerland).toString(1234.5, 'f', 2));
    QCOMPARE(after, here);
    QString outside;
    formatter.format(outside);
    QCOMPARE(outside, QStringLiteral("1,234.50"));
    QVERIFY(!PXReportValueFormatter::RunLocale::current());
}

void TestValueFormatter::imagesAndCustomValuesKeepTheirText()
{
    // 42 is no known type and is treated like images and custom values.
    for (int type : {int(PXReportTypedValue::Img), int(PXReportTypedValue::Cust), 42}) {
        PXReportValueFormatter formatter(type, QStringLiteral("ignored"));
        formatter.setTemplateText(QStringLiteral("[%1]"));
        // For these types the text passed in is the input: the formatter's own value is not used,
        // but the template still wraps the text.
        QString text = QStringLiteral("kept");
        formatter.format(text);
        QCOMPARE(text, QStringLiteral("[kept]"));
    }
}

void TestValueFormatter::hugeWidthsAreBounded_data()
{
    // Widths and precision as a corrupt definition may give them: the text stays a field's size.
    QTest::addColumn<Formatting>("formatting");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("length");
    const int huge = std::numeric_limits<int>::max();
    // The limit is on the whole text: 1021 stars and the three characters of 2.5 make 1024.
    QTest::newRow("padding width") << padded(huge, Qt::AlignRight, QLatin1Char('*')) << "****" << 1024;
    QTest::newRow("left padding width") << padded(huge, Qt::AlignLeft, QLatin1Char('*')) << "2.5*" << 1024;
    QTest::newRow("field width") << numbers(1, huge, QLatin1Char('0')) << "0000" << 1024;
    // The smallest int has no positive counterpart in int, so it cannot simply be negated to get
    // the width. Being negative, it still aligns left.
    QTest::newRow("negative field width") << numbers(1, std::numeric_limits<int>::min()) << "2.5 " << 1024;
    // The precision is limited to 1024 decimals, and the leading 2 and the point bring the text to
    // 1026.
    QTest::newRow("precision") << numbers(huge) << "2.50" << 1026;
    // Below the limit nothing changes: five stars and three characters make 8.
    QTest::newRow("ordinary width unchanged") << padded(8, Qt::AlignRight, QLatin1Char('*')) << "*****2.5" << 8;
}

void TestValueFormatter::hugeWidthsAreBounded()
{
    QFETCH(Formatting, formatting);
    QFETCH(QString, start);
    QFETCH(int, length);
    PXReportValueFormatter formatter(PXReportTypedValue::Num, 2.5);
    formatter.setFormatNumbers(formatting.formatNumbers);
    formatter.setFieldWidth(formatting.fieldWidth);
    formatter.setPrecision(formatting.precision);
    formatter.setFillChar(formatting.fill);
    formatter.setWidth(formatting.width);
    formatter.setAlignment(formatting.alignment);
    QString text;
    formatter.format(text);
    // The length is compared first, and the message below shows only 16 characters, so a failure
    // does not print the whole text.
    QCOMPARE(text.size(), length);
    QVERIFY2(text.startsWith(start), qPrintable(text.left(16)));
}

void TestValueFormatter::dataTypeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("nameBack");
    QTest::newRow("txt") << "txt" << 0 << "txt";
    // Names are matched without regard to case and come back in lower case. The numbers are
    // literals, so reordering the enum fails here.
    QTest::newRow("NUM upper") << "NUM" << 1 << "num";
    QTest::newRow("date") << "date" << 2 << "date";
    QTest::newRow("DateTime mixed") << "DateTime" << 3 << "datetime";
    QTest::newRow("time") << "time" << 4 << "time";
    QTest::newRow("bool") << "bool" << 5 << "bool";
    QTest::newRow("img") << "img" << 6 << "img";
    QTest::newRow("cust") << "cust" << 7 << "cust";
    // An unknown name keeps the type it had (txt here).
    QTest::newRow("unknown keeps") << "number" << 0 << "txt";
}

void TestValueFormatter::dataTypeNames()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(QString, nameBack);
    PXReportTypedValue value(PXReportTypedValue::Txt);
    value.setDataTypeByName(name);
    QCOMPARE(value.dataType(), type);
    QCOMPARE(value.dataTypeName(), nameBack);
    // A number outside the known types, on either side, is named like a custom value.
    QCOMPARE(PXReportTypedValue::dataTypeName(-1), QStringLiteral("cust"));
    QCOMPARE(PXReportTypedValue::dataTypeName(9), QStringLiteral("cust"));
}

void TestValueFormatter::percentNameIsRandom()
{
    PXReportTypedValue value;
    // A default value has the name 0, the custom type and no valid content.
    QCOMPARE(value.name(), QStringLiteral("0"));
    QCOMPARE(value.dataType(), int(PXReportTypedValue::Cust));
    QVERIFY(!value.value().isValid());

    value.setName(QStringLiteral("%"));
    // The name is drawn anew, so only its form can be checked: five capital letters or digits.
    QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z0-9]{5}$")).match(value.name()).hasMatch(),
             qPrintable(value.name()));
    // Only a lone percent sign asks for a random name; with anything after it the name is kept as
    // given.
    value.setName(QStringLiteral("%x"));
    QCOMPARE(value.name(), QStringLiteral("%x"));
}

QTEST_MAIN(TestValueFormatter)
#include "tst_valueformatter.moc"
