#ifndef SQLITEMSTABLE_H
#define SQLITEMSTABLE_H

// A small table "Items" in a test database and SQL data sources over it, for the engine tests of
// the SQL source, the evaluator and the relation tree. Header only: the test support library
// carries no engine code.
//
//     PELORIN_REQUIRE_SERVICE("mariadb");
//     SqlItemsTable items;                          // a fresh database with the table filled
//     QVERIFY2(items.isValid(), qPrintable(items.errorText()));
//     PXReportSQLDataSource *ds = items.addSource("items", "select * from Items order by id");
//
// The definition's connection name is the test's own connection to that database (as the session
// worker hands its connection to the report).

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include "engine/definition/pxreportdef.h"
#include "engine/evaluation/pxreportevaluator.h"
#include "engine/datasources/pxreportsqldatasource.h"
#include "tests/support/testdatabase.h"

class SqlItemsTable
{
public:
    // id, parent, name, qty, made: four rows, with the characters that break careless quoting.
    static QStringList names() { return {QStringLiteral("alpha"), QStringLiteral("O'Brien"),
                                         QStringLiteral("gamma \"g\""), QStringLiteral("back\\slash")}; }

    explicit SqlItemsTable(const QString &connectionName = QStringLiteral("report_conn"))
        : m_connectionName(connectionName)
    {
        if (!m_db.isValid()) {
            m_error = m_db.errorText();
            return;
        }
        const QString create = QStringLiteral(
            "CREATE TABLE Items (id INT PRIMARY KEY, parent INT, name VARCHAR(40), qty INT, made DATE)");
        QString error;
        if (!m_db.exec(create, &error)) {
            m_error = error;
            return;
        }
        const QVariant dates[] = {QStringLiteral("2019-03-04"), QStringLiteral("2019-03-11"),
                                  QStringLiteral("2020-01-01"), QVariant()};
        const int parents[] = {10, 10, 20, 20};
        const int quantities[] = {5, 12, 7, 0};
        const QStringList itemNames = names();
        for (int i = 0; i < itemNames.size(); ++i) {
            if (!m_db.insert(QStringLiteral("Items"), {{QStringLiteral("id"), i + 1},
                                                      {QStringLiteral("parent"), parents[i]},
                                                      {QStringLiteral("name"), itemNames.at(i)},
                                                      {QStringLiteral("qty"), quantities[i]},
                                                      {QStringLiteral("made"), dates[i]}},
                             &error)) {
                m_error = error;
                return;
            }
        }
        if (!m_db.connection(m_connectionName).isOpen()) {
            m_error = QStringLiteral("the report connection does not open");
            return;
        }
        m_def.setConnectionValues(QStringLiteral("1"), QByteArray(), m_connectionName);
        m_evaluator.setReportDef(&m_def);
        m_valid = true;
    }

    bool isValid() const { return m_valid; }
    QString errorText() const { return m_error; }
    TestDatabase &database() { return m_db; }
    PXReportDef &def() { return m_def; }
    PXReportEvaluator &evaluator() { return m_evaluator; }
    QString connectionName() const { return m_connectionName; }
    QString errorMessage() const { return m_def.errorRecord()->errorMessage(); }

    // A source of the definition, reporting into its error record.
    PXReportSQLDataSource *addSource(const QString &id, const QString &query)
    {
        auto *source = new PXReportSQLDataSource(&m_def);
        source->setId(id);
        source->setSpecification(query);
        source->setErrorRecord(m_def.errorRecord());
        m_def.addDataSource(source);
        return source;
    }

    // evaluate and open, then the first row, as the director opens a source.
    bool openSource(PXReportDataSource *source)
    {
        source->evaluate(&m_evaluator);
        if (!source->open())
            return false;
        source->first();
        return true;
    }

    // Every value of a column from the first row on; the source is left after its last row.
    static QStringList column(PXReportDataSource *source, const QString &name)
    {
        QStringList values;
        if (!source->first())
            return values;
        do {
            values.append(source->value(name).toString());
        } while (source->next());
        return values;
    }

private:
    QString m_connectionName;
    TestDatabase m_db;
    PXReportDef m_def;
    PXReportEvaluator m_evaluator;
    QString m_error;
    bool m_valid = false;
};

#endif // SQLITEMSTABLE_H
