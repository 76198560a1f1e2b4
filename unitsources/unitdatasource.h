#ifndef UNITDATASOURCE_H
#define UNITDATASOURCE_H

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVector>
#include <vector>

#include "engine/datasources/pxreportdatafieldinfo.h"
#include "engine/datasources/pxreportdatasource.h"
#include "engine/datasources/pxreportsqlrunahead.h"
#include "engine/datasources/pxreportstatementrunner.h"
#include "engine/definition/pxreportdef.h"
#include "engine/evaluation/pxreportevaluator.h"
#include "unitsources/unitsourcehelpers.h"

// One column of a unit data source: its name and its description.
struct UnitColumn
{
    const char *name;
    const char *description;
};

// The body that all the unit data sources share: the connection values copied from the definition,
// the query that the custom specification evaluates to, the refurbishment cycle, the rows with the
// navigation over them, the values by column name and the column descriptions, and the skeleton of
// opening and updating. A source adds its own unit and device queries, its record decoding and the
// values of its columns.
//
// Row is the source's row record, kept by value. Column is its column table's entry type: anything
// with a name and a description (UnitColumn, JsonRecordColumn); the table must outlive the source.
//
// No meta-object of its own: each source declares Q_OBJECT itself, so that its meta-object's
// superclass is PXReportDataSource's and tr() translates in the source's own context.
template <typename Row, typename Column = UnitColumn>
class UnitDataSource : public PXReportDataSource, public UnitSourceConnection
{
public:
    QString unitConnectionName() const override { return m_connectionName; }
    int columnCount() override { return m_columnCount; }
    bool isValid() override { return true; }
    // The count stays unknown (-1), as for every source whose rows the run walks, but an open source
    // without a single row has none: a detail over it prints no blank record, and isEmpty() holds.
    int rowCount() override { return isOpened() && m_rows.isEmpty() ? 0 : -1; }

    // Row 0, also with no rows.
    bool first() override
    {
        currentRowRef() = 0;
        return true;
    }
    // The last row; -1 with no rows.
    bool last() override
    {
        currentRowRef() = m_rows.size() - 1;
        return true;
    }
    // One row on, clearing the begin-of-data flag; at the end the row stays and end-of-data is set.
    bool next() override
    {
        const int row = currentRow() + 1;
        if (row >= 0 && row < m_rows.size()) {
            currentRowRef() = row;
            bofFlag() = false;
            return true;
        }
        eofFlag() = true;
        return false;
    }
    // One row back; on row 0 (or before it) the row becomes 0 and begin-of-data is set.
    bool previous() override { return stepBack(); }
    bool hasNext() override { return currentRow() < m_rows.size() - 1; }
    // -1 means row 0; a row at or beyond the end leaves the cursor on the last row and fails. Other
    // negative rows fail and leave the cursor where it was.
    bool seek(int row) override
    {
        if (row == -1) {
            currentRowRef() = 0;
            return true;
        }
        if (row < 0)
            return false;
        if (row < m_rows.size()) {
            currentRowRef() = row;
            return true;
        }
        currentRowRef() = m_rows.size() - 1;
        return false;
    }
    int size() override { return m_rows.size(); }
    // Marks the source closed on row 0; the rows stay until the next open or update.
    bool close() override
    {
        currentRowRef() = 0;
        setOpened(false);
        return true;
    }

    // The column of the current row; invalid without a current row or for an index that is no column.
    // The ok flag and the role are neither read nor written.
    QVariant value(int column, bool * = nullptr, int = -1) override
    {
        const Row *row = currentRecord();
        if (!row || column < 0 || column >= m_columnCount)
            return QVariant();
        return columnValue(*row, column);
    }
    // The column by its exact name; an unknown name sets ok to false and gives an invalid value.
    QVariant value(const QString &column, bool *ok = nullptr, int role = -1) override
    {
        const int index = columnIndexByName(column);
        if (index < 0) {
            if (ok)
                *ok = false;
            return QVariant();
        }
        return value(index, ok, role);
    }

    std::vector<PXReportDataFieldInfo> fieldInfoList() override
    {
        std::vector<PXReportDataFieldInfo> list;
        list.reserve(std::size_t(m_columnCount));
        for (int i = 0; i < m_columnCount; ++i)
            list.emplace_back(QString::fromLatin1(m_columns[i].name), QString::fromLatin1(m_columns[i].description),
                              QString());
        return list;
    }
    // Empty outside the columns.
    QString columnName(int i) override
    {
        return i >= 0 && i < m_columnCount ? QString::fromLatin1(m_columns[i].name) : QString();
    }

    // The statements its opening sends (the cycle, the unit query, each unit's device rows, each operator's
    // look-up) that the rows the run's runner keeps already let it tell: its opening's reading, on those rows
    // alone; nothing goes to the database, and the source stays as it was. A query that reads a value of
    // another source waits for its opening. Its opening brings no parameters into the run.
    bool statementsAtOpening(PXReportRenderContext *context, QVector<OpeningStatement> &statements) override
    {
        const PXReportStatementRunner *runner = statementRunner();
        if (isOpened() || !isEnabled() || !runner || !runner->keepsMore() || !tellsOpeningStatements()
            || !PXReportSqlRunAhead::dependsOnlyOnKey(specification())
            || !QSqlDatabase::database(m_connectionName, false).isOpen())
            return true;
        // Its opening evaluates it again, to the same query while the report's parameters stay as they are.
        evaluate(context);
        if (m_query.isEmpty())
            return true;
        const int cycle = m_refurbCycle;
        QVector<Row> rows;
        rows.swap(m_rows);
        const QString failure = m_deviceFailure;
        setOpeningStatements(&statements);
        queryRefurbCycle(m_connectionName, m_refurbCycle, this);
        loadUnits(false);
        setOpeningStatements(nullptr);
        m_refurbCycle = cycle;
        m_rows.swap(rows);
        m_deviceFailure = failure;
        return true;
    }

    QString serverID() const { return m_serverID; }
    QByteArray dataKey() const { return m_dataKey; }
    QString connectionName() const { return m_connectionName; }
    QString query() const { return m_query; }
    int refurbCycle() const { return m_refurbCycle; }

protected:
    // Copies the definition's connection name ("QMG" when it has none) and, for a source that reads
    // stored records, its server ID and record key. They must be in the definition before it is read.
    UnitDataSource(PXReportDef *def, const Column *columns, int columnCount, bool readsStoredRecords = true)
        : PXReportDataSource(def), m_columns(columns), m_columnCount(columnCount)
    {
        setDataSourceType(CustomType);
        setSourceKind(StaticSource);
        if (def) {
            if (readsStoredRecords) {
                m_serverID = def->serverID();
                m_dataKey = def->dataKey();
            }
            m_connectionName = def->connectionName();
        }
        currentRowRef() = 0;
        if (m_connectionName.isEmpty())
            m_connectionName = QStringLiteral("QMG");
    }

    // Whether the source can tell the statements of its opening from the rows the run keeps (see
    // statementsAtOpening): not where its opening reads the database besides the run's runner.
    virtual bool tellsOpeningStatements() const { return true; }
    // The value of a column (0 to columnCount - 1) of a row, typed as the column.
    virtual QVariant columnValue(const Row &row, int column) const = 0;
    // Appends the rows of one unit of the query.
    virtual void loadUnit(const QSqlRecord &unit) = 0;

    // The custom specification with its options stripped becomes the query (the option's number is
    // returned); then its parameter references and, when asked, its data-source references are replaced.
    int evaluateQuery(PXReportRenderContext *evaluator, bool dataSourceReferences)
    {
        int number = 0;
        m_query = stripSpecOptions(specification(), number, false);
        evaluateQueryReferences(evaluator, m_query, PXReportEvaluator::ParameterReference, m_connectionName);
        if (dataSourceReferences)
            evaluateQueryReferences(evaluator, m_query, PXReportEvaluator::DataSourceReference, m_connectionName);
        return number;
    }
    void setQuery(const QString &query) { m_query = query; }

    // Every open: an empty query fails with its message; otherwise the refurbishment cycle is read again
    // and the rows are built anew, unit by unit. With rows, or with none when honourAllowEmpty and the
    // source allows empty results, the source is opened on row 0; otherwise noDataMessage (code -1).
    bool openUnits(const QString &emptyQueryMessage, bool honourAllowEmpty, const QString &noDataMessage)
    {
        if (m_query.isEmpty()) {
            setUnitSourceError(*this, emptyQueryMessage);
            return false;
        }
        queryRefurbCycle(m_connectionName, m_refurbCycle, this);
        if (!loadUnits())
            return false;
        if (!m_rows.isEmpty() || (honourAllowEmpty && allowEmpty())) {
            currentRowRef() = 0;
            setOpened(true);
            return true;
        }
        setUnitSourceError(*this, noDataMessage);
        return false;
    }
    // The update of the sources that run their query again: a source not yet open opens; an open one
    // builds its rows anew with the cycle of the last open. Cursor, flags and the opened flag stay, and
    // no rows is no failure; a device record that cannot be read is.
    bool reloadUnits()
    {
        if (!isOpened())
            return open();
        return loadUnits();
    }

    // A device whose stored record is there but cannot be read: the open (or update) fails with a message
    // naming the unit and the device, and no more devices are read. Leaving the device out instead would
    // give a document that looks complete without it.
    void failDevice(quint32 unitID, const QString &deviceIndex, RecordFault fault)
    {
        if (fault != RecordFault::None && m_deviceFailure.isEmpty())
            m_deviceFailure = recordFaultMessage(unitID, deviceIndex, fault);
    }

    // Runs a statement over the unit's device rows on the source's connection (through the run's
    // statement runner) and hands each result row to handle (const QSqlQuery &), in order, until a
    // device failed. False when the statement failed: nothing was handed over.
    template <typename Handler>
    bool forEachDeviceRow(const QString &statement, Handler handle)
    {
        QSqlQuery query(QSqlDatabase::database(m_connectionName));
        query.setForwardOnly(true);
        if (!execUnitStatement(query, statement, this, false))
            return false;
        while (m_deviceFailure.isEmpty() && query.next())
            handle(static_cast<const QSqlQuery &>(query));
        query.finish();
        return true;
    }

    void appendRow(const Row &row) { m_rows.append(row); }
    // The current row, or null when there is none at the cursor.
    const Row *currentRecord() const
    {
        const int row = currentRow();
        return row >= 0 && row < m_rows.size() ? &m_rows.at(row) : nullptr;
    }

private:
    // False, with no rows, when a device failed; with reportFailure its message goes into the error record.
    bool loadUnits(bool reportFailure = true)
    {
        m_rows.clear();
        m_deviceFailure.clear();
        const QList<QSqlRecord> units = selectUnitRecords(m_connectionName, m_query, nullptr, this);
        for (const QSqlRecord &unit : units) {
            loadUnit(unit);
            if (!m_deviceFailure.isEmpty()) {
                m_rows.clear();
                if (reportFailure)
                    setUnitSourceError(*this, m_deviceFailure);
                return false;
            }
        }
        return true;
    }

    const Column *m_columns;
    int m_columnCount;
    QVector<Row> m_rows;
    QString m_serverID;
    QByteArray m_dataKey;
    QString m_connectionName;
    QString m_query;
    int m_refurbCycle = 0;
    QString m_deviceFailure;
};

#endif // UNITDATASOURCE_H
