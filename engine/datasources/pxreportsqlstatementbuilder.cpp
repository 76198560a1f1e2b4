#include "engine/datasources/pxreportsqlstatementbuilder.h"

#include <QSqlDriver>

#include "engine/datasources/pxreportsqlsplice.h"
#include "engine/pxreportrendercontext.h"

namespace {

// A value of the evaluated query is kept apart until the driver is known; in the text it stands
// as a mark made of two noncharacters around its index.
const QChar ValueMarkOpen(0xFDD0);
const QChar ValueMarkClose(0xFDD1);

QString markFor(int index)
{
    return ValueMarkOpen + QString::number(index) + ValueMarkClose;
}

// A definition's text cannot make a mark of its own.
QString withoutMarks(QString query)
{
    query.remove(ValueMarkOpen);
    query.remove(ValueMarkClose);
    return query;
}

} // namespace

void PXReportSqlStatementBuilder::evaluate(const QString &query, PXReportRenderContext *context)
{
    const QStringList previousValues = m_values;
    const QString previousQuery = m_query;
    m_values.clear();
    QString expanded = withoutMarks(query);
    if (context) {
        // The values wait beside the query until the driver that escapes them is known.
        const PXReportRenderContext::Splicer keepApart = [this](const QString &, int, const QString &value) {
            m_values.append(value);
            return markFor(m_values.size() - 1);
        };
        context->evaluateReferences(expanded, PXReportRenderContext::ParameterReference, keepApart);
        context->evaluateReferences(expanded, PXReportRenderContext::DataSourceReference, keepApart);
    }
    m_query = expanded;
    if (m_query != previousQuery || m_values != previousValues)
        m_statements.clear();
}

void PXReportSqlStatementBuilder::setUnevaluated(const QString &query)
{
    m_query = withoutMarks(query);
    m_values.clear();
    m_statements.clear();
}

PXReportSqlStatementBuilder::Statement PXReportSqlStatementBuilder::statementFor(const QString &key,
                                                                                 const QSqlDriver *driver)
{
    // Checked when it was made: the same text for the same driver gets the same verdict.
    if (const Statement *known = m_statements.find(key, driver))
        return *known;
    Statement statement;
    statement.text = textFor(key, driver).trimmed();
    statement.readOnly = m_verdicts.isReadOnly(statement.text, driver ? driver->dbmsType() : QSqlDriver::UnknownDbms);
    m_statements.insert(key, driver, statement);
    return statement;
}

QString PXReportSqlStatementBuilder::textFor(const QString &key, const QSqlDriver *driver)
{
    static const QString idMark = QStringLiteral("{ID}");
    static const QString pkMark = QStringLiteral("{PK}");
    const QString &query = m_query;
    const PXReportSqlDialect dialect = PXReportSqlSplice::dialectOf(driver);
    m_prefixScans.startStatement(driver);
    QString result;
    result.reserve(query.size() + 64);
    // The value goes in where the text so far ends.
    const auto splice = [&](const QString &value) {
        return PXReportSqlSplice::intoScanned(dialect, m_prefixScans.scan(result, dialect), value, driver);
    };
    int i = 0;
    while (i < query.size()) {
        // The text up to the next mark or brace goes over as it stands.
        int plain = i;
        while (plain < query.size() && query.at(plain) != ValueMarkOpen && query.at(plain) != QLatin1Char('{'))
            ++plain;
        if (plain > i) {
            result += query.midRef(i, plain - i);
            i = plain;
            continue;
        }
        const QChar c = query.at(i);
        if (c == ValueMarkOpen) {
            const int close = query.indexOf(ValueMarkClose, i + 1);
            bool ok = false;
            const int index = close > i ? query.midRef(i + 1, close - i - 1).toInt(&ok) : -1;
            if (ok && index >= 0 && index < m_values.size()) {
                result += splice(m_values.at(index));
                i = close + 1;
                continue;
            }
        } else if (c == QLatin1Char('{') && (query.midRef(i, 4) == idMark || query.midRef(i, 4) == pkMark)) {
            result += splice(key);
            i += 4;
            continue;
        }
        result += c;
        ++i;
    }
    return result;
}
