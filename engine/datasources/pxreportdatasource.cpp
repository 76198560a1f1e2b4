/*
 * Supplies the behaviour a kind of report source inherits unless it overrides it: neutral answers
 * for what it cannot tell, and column lookups built on the virtual columnCount and columnName. A
 * kind that overrides those two gets names, keywords and index lookups that agree with them.
 * Statements go through execStatement, which prefers the run's runner over running the query
 * directly. A child's keys ahead are fetched from its parent source through PXReportKeysAhead, at
 * most once per object.
 */
#include "engine/datasources/pxreportdatasource.h"

#include <QSqlQuery>

#include "engine/datasources/pxreportstatementrunner.h"
#include "engine/definition/pxreportdef.h"
#include "engine/pxreportutils.h"

PXReportDataSource::PXReportDataSource(QObject *parent) : QObject(parent)
{
}

PXReportDataSource::~PXReportDataSource() = default;

int PXReportDataSource::rowCount()
{
    return -1;
}

int PXReportDataSource::columnCount()
{
    // Negative means unknown: the loops over columns then do nothing, and no column is found.
    return -1;
}

bool PXReportDataSource::read(PXReportXMLReader *)
{
    return true;
}

bool PXReportDataSource::write(QXmlStreamWriter *)
{
    return true;
}

bool PXReportDataSource::execStatement(QSqlQuery &query, const QString &statement) const
{
    return m_statementRunner ? m_statementRunner->exec(query, statement, this) : query.exec(statement);
}

bool PXReportDataSource::stepBack()
{
    if (m_currentRow > 0) {
        --m_currentRow;
        return true;
    }
    // Also brings a negative row back to 0.
    m_currentRow = 0;
    m_bof = true;
    return false;
}

bool PXReportDataSource::update()
{
    // Only announces the request with the current foreign key value; true says nothing about
    // whether a receiver acted on it.
    emit updateRequestFKey(m_id, m_foreignKeyValue);
    return true;
}

void PXReportDataSource::evaluate(PXReportRenderContext *)
{
}

QStringList PXReportDataSource::keywords()
{
    const QStringList names = columnNames();
    // Plain names come first, then the qualified ones: id "d" with columns a and b gives a, b,
    // d.a, d.b.
    QStringList result = names;
    for (const QString &name : names)
        result.append(m_id + QLatin1Char('.') + name);
    return result;
}

QStringList PXReportDataSource::columnNames()
{
    QStringList names;
    const int count = columnCount();
    for (int i = 0; i < count; ++i) {
        const QString name = columnName(i);
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

std::vector<PXReportDataFieldInfo> PXReportDataSource::fieldInfoList()
{
    return {};
}

QString PXReportDataSource::columnName(int i)
{
    return QStringLiteral("col%1").arg(i);
}

QString PXReportDataSource::columnTitle(int i)
{
    return columnName(i);
}

QString PXReportDataSource::rowTitle(int)
{
    return QString();
}

bool PXReportDataSource::hasColumn(const QString &name)
{
    const int count = columnCount();
    for (int i = 0; i < count; ++i) {
        if (columnName(i) == name)
            return true;
    }
    return false;
}

bool PXReportDataSource::hasColumn(int i)
{
    return i >= 0 && i < columnCount();
}

int PXReportDataSource::columnIndexByName(const QString &name)
{
    const int count = columnCount();
    for (int i = 0; i < count; ++i) {
        // The comparison is case-sensitive, and of two columns with the same name the first wins.
        if (columnName(i) == name)
            return i;
    }
    return -1;
}

bool PXReportDataSource::hasParameters()
{
    return !m_parameters.isEmpty();
}

QHash<QString, QVariant> &PXReportDataSource::parameters()
{
    return m_parameters;
}

QVariant PXReportDataSource::userFunction(const QVariant &, const QString &)
{
    return QVariant();
}

QString PXReportDataSource::columnToolTip(int i)
{
    return columnName(i);
}

QString PXReportDataSource::primaryKeyValue()
{
    return value(m_primaryKeyColumn, nullptr, -1).toString();
}

QStringList PXReportDataSource::primaryKeyValuesAhead()
{
    return QStringList();
}

bool PXReportDataSource::runsAhead() const
{
    return false;
}

void PXReportDataSource::runAhead(const QStringList &)
{
}

void PXReportDataSource::setKeysAhead(PXReportKeysAhead *)
{
}

bool PXReportDataSource::statementsAtOpening(PXReportRenderContext *, QVector<OpeningStatement> &)
{
    return false;
}

const QStringList &PXReportKeysAhead::keys()
{
    if (!m_read) {
        // Set before asking, so an empty answer is remembered too and the parent is not asked
        // again after it has moved on. Without a parent the list stays empty.
        m_read = true;
        if (m_parent)
            m_keys = m_parent->primaryKeyValuesAhead();
    }
    return m_keys;
}

QString PXReportDataSource::fileName() const
{
    // The templates are expanded in a copy, so rawFileName keeps the text as set. The report
    // folder is empty when the QObject parent is not a report definition.
    QString name = m_fileName;
    const auto *def = qobject_cast<const PXReportDef *>(parent());
    evaluateFileName(name, def ? def->reportPath() : QString());
    return name;
}
