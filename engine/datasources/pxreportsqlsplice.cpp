/*
 * Turns a value into the text that stands for it at one point of a statement, chosen by what the
 * SQL before that point leaves open. intoQuery scans the text left of the position and passes the
 * result to intoScanned, which a caller that already holds a scan can call directly. Inside a
 * literal, quoted name or comment the result brings no delimiters, as the query has them; in code,
 * a plain number goes bare and other values through driverQuoted.
 */
#include "engine/datasources/pxreportsqlsplice.h"

#include <QSqlDriver>
#include <QSqlField>

namespace {

QString driverQuoted(const QString &value, const QSqlDriver *driver)
{
    // A null string would make the driver write NULL without quotes; an empty one gives ''.
    const QString text = value.isNull() ? QStringLiteral("") : value;
    if (driver) {
        QSqlField field(QString(), QVariant::String);
        field.setValue(text);
        const QString formatted = driver->formatValue(field);
        // The driver's form counts only when single quotes are its first and last characters,
        // because the SingleQuoted case of intoScanned cuts off exactly those two.
        if (formatted.size() >= 2 && formatted.startsWith(QLatin1Char('\'')) && formatted.endsWith(QLatin1Char('\'')))
            return formatted;
    }
    // Standard SQL quoting; backslashes doubled too, for servers that read them as escapes.
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

// -?[0-9]+(\.[0-9]+)? and at most one line feed after it (what the pattern's end once allowed), scanned by
// hand: every value spliced into a statement passes here.
bool isPlainSqlNumber(const QString &value)
{
    int end = value.size();
    if (end > 0 && value.at(end - 1) == QLatin1Char('\n'))
        --end;
    int i = 0;
    if (i < end && value.at(i) == QLatin1Char('-'))
        ++i;
    const auto digits = [&] {
        const int from = i;
        while (i < end && value.at(i) >= QLatin1Char('0') && value.at(i) <= QLatin1Char('9'))
            ++i;
        return i > from;
    };
    if (!digits())
        return false;
    // A point needs digits on both sides: "5." and ".5" fail, as does "1e5", and are then quoted
    // as text.
    if (i < end && value.at(i) == QLatin1Char('.')) {
        ++i;
        if (!digits())
            return false;
    }
    return i == end;
}

} // namespace

PXReportSqlDialect PXReportSqlSplice::dialectOf(const QSqlDriver *driver)
{
    return PXReportSqlDialect::primaryOf(driver ? driver->dbmsType() : QSqlDriver::UnknownDbms);
}

QString PXReportSqlSplice::intoQuery(const QString &query, int position, const QString &value, const QSqlDriver *driver)
{
    const PXReportSqlDialect dialect = dialectOf(driver);
    return intoScanned(dialect, dialect.scan(query.left(position)), value, driver);
}

QString PXReportSqlSplice::intoScanned(const PXReportSqlDialect &dialect, const PXReportSqlDialect::Scan &scanned,
                                       const QString &value, const QSqlDriver *driver)
{
    QString text = value.isNull() ? QStringLiteral("") : value;
    switch (scanned.context) {
    case PXReportSqlDialect::SingleQuoted: {
        // O'Brien is quoted as 'O''Brien' and goes in as O''Brien, between the quotes the query
        // already has.
        const QString quoted = driverQuoted(text, driver);
        return quoted.mid(1, quoted.size() - 2);
    }
    case PXReportSqlDialect::EscapeQuoted:
        text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        text.replace(QLatin1Char('\''), QLatin1String("''"));
        return text;
    case PXReportSqlDialect::DoubleQuoted:
        // Where a backslash is an ordinary character, doubling it would change the value.
        if (dialect.backslashEscapes(scanned.context))
            text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        text.replace(QLatin1Char('"'), QLatin1String("\"\""));
        return text;
    case PXReportSqlDialect::BackQuoted:
        text.replace(QLatin1Char('`'), QLatin1String("``"));
        return text;
    case PXReportSqlDialect::Bracketed:
        text.replace(QLatin1Char(']'), QLatin1String("]]"));
        return text;
    case PXReportSqlDialect::DollarQuoted:
    case PXReportSqlDialect::QuoteOperator:
        // Nothing escapes inside: the value must not hold what ends the literal.
        text.replace(scanned.closer, scanned.closer.left(1) + QLatin1Char(' ') + scanned.closer.mid(1));
        return text;
    case PXReportSqlDialect::LineComment:
        // A line break would end the comment, and the rest of the value would be read as SQL.
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
        return text;
    case PXReportSqlDialect::BlockComment:
        text.replace(QLatin1String("*/"), QLatin1String("* /"));
        // Where comments nest, an opener in the value would need a closer of its own and draw the
        // SQL after the comment into it.
        if (dialect.nestedComments())
            text.replace(QLatin1String("/*"), QLatin1String("/ *"));
        return text;
    case PXReportSqlDialect::Code:
        break;
    }
    // The parentheses keep a minus apart from one before it: "5-" with -3 gives 5-(-3), where 5--3
    // could start a comment.
    if (isPlainSqlNumber(text))
        return text.startsWith(QLatin1Char('-')) ? QLatin1Char('(') + text + QLatin1Char(')') : text;
    return driverQuoted(text, driver);
}
