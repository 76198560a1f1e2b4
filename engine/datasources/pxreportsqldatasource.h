#ifndef PXREPORTSQLDATASOURCE_H
#define PXREPORTSQLDATASOURCE_H

#include <QHash>
#include <QSqlDriver>
#include <QSqlRecord>
#include <QStringList>
#include <QVariantList>

#include "engine/datasources/pxreportdatasource.h"
#include "engine/datasources/pxreportsqldialect.h"

class QSqlQuery;

// Rows of an SQL query, on the report's connection ("internal") or on a connection of its own
// ("external"). Only statements that read are run; report values enter the query as data (quoted
// and escaped with the driver's rules), never as SQL. In forward-only mode one step back is kept.
class PXReportSQLDataSource : public PXReportDataSource
{
    Q_OBJECT

public:
    enum ConnectionMode { InternalConnection = 0, ExternalConnection = 1 };
    enum ForwardOnlyState { BeforeFirst = 0, OnRow = 1, SteppedBack = 2 };

    explicit PXReportSQLDataSource(QObject *parent = nullptr);
    ~PXReportSQLDataSource() override;

    bool read(PXReportXMLReader *reader) override;
    void evaluate(PXReportRenderContext *context) override;
    bool open() override;
    bool close() override;
    bool first() override;
    bool last() override;
    bool next() override;
    bool previous() override;
    bool hasNext() override;
    bool seek(int row) override;
    int size() override;
    int rowCount() override;
    int columnCount() override;
    bool update() override;
    QVariant value(int column, bool *ok = nullptr, int role = -1) override;
    QVariant value(const QString &column, bool *ok = nullptr, int role = -1) override;
    bool isValid() override;
    QStringList columnNames() override;
    QString columnName(int i) override;
    bool hasColumn(const QString &name) override;
    bool hasColumn(int i) override;
    int columnIndexByName(const QString &name) override;
    QStringList primaryKeyValuesAhead() override;
    bool runsAhead() const override;
    void runAhead(const QStringList &keys) override;

    bool isForwardOnly() const { return m_forwardOnly; }
    void setForwardOnly(bool on) { m_forwardOnly = on; }
    int forwardOnlyState() const { return m_forwardOnlyState; }
    QString driverName() const { return m_driverName; }
    void setDriverName(const QString &name) { m_driverName = name; }
    QString hostName() const { return m_hostName; }
    void setHostName(const QString &name) { m_hostName = name; }
    QString databaseName() const { return m_databaseName; }
    void setDatabaseName(const QString &name) { m_databaseName = name; }
    QString userName() const { return m_userName; }
    void setUserName(const QString &name) { m_userName = name; }
    QString password() const { return m_password; }
    void setPassword(const QString &password) { m_password = password; }
    QString port() const { return m_port; }
    void setPort(const QString &port) { m_port = port; }
    QString connectOptions() const { return m_connectOptions; }
    void setConnectOptions(const QString &options) { m_connectOptions = options; }

    // The query after reference expansion, with marks where the values go in once the driver is
    // known; empty until evaluate (or open) runs.
    QString evaluatedQuery() const { return m_evaluatedQuery; }
    // The text last sent to the database, with the values in place.
    QString executedQuery() const { return m_executedQuery; }
    // The name of the connection of its own while one is open (external mode).
    QString externalConnectionName() const { return m_externalConnectionName; }

    // Whether a query is one statement that only reads, as a server of that type reads it (every way
    // it may, by its settings): after blanks, comments and opening parentheses it begins with SELECT,
    // WITH, SHOW, DESCRIBE or EXPLAIN (or DESC); one final ";" may stand after it. Without a type,
    // as MySQL and MariaDB read it (the Quarrix database).
    static bool isReadOnlyStatement(const QString &query);
    static bool isReadOnlyStatement(const QString &query, QSqlDriver::DbmsType dbms);
    // Connection options without MYSQL_OPT_RECONNECT: a connection that reconnects by itself loses its
    // session (variables, character set) unseen, and the run goes on with other data.
    static QString withoutReconnect(const QString &connectOptions);
    // The text that stands for a value at a position of a query: inside a quoted literal the value
    // escaped with the driver's rules, outside one a plain number as it is and anything else as a
    // quoted literal of the driver; inside a comment it cannot end the comment.
    static QString spliceIntoQuery(const QString &query, int position, const QString &value, const QSqlDriver *driver);

private:
    bool execQuery();
    // The statement for the current key, and whether it only reads: made once per key and driver.
    void statementFor(const QSqlDriver *driver, QString &text, bool &readOnly);
    bool openExternalConnection();
    void closeExternalConnection();
    void deleteQuery();
    void setError(const QString &message, int code);
    QString queryWithValues(const QSqlDriver *driver) const;
    // spliceIntoQuery for a query read up to the position already.
    static QString spliceScanned(const PXReportSqlDialect &dialect, const PXReportSqlDialect::Scan &scanned,
                                 const QString &value, const QSqlDriver *driver);
    // isReadOnlyStatement, once for the statements that differ from the last one only in numbers.
    bool isReadOnlyQuery(const QString &query, QSqlDriver::DbmsType dbms);
    void syncCurrentRow();
    int countRows();

    QSqlQuery *m_query = nullptr;
    int m_forwardOnlyState = BeforeFirst;
    bool m_forwardOnly = false;
    QString m_driverName;
    QString m_hostName;
    QString m_databaseName;
    QString m_userName;
    QString m_password;
    QString m_port;
    QString m_evaluatedQuery;
    QString m_connectOptions;
    QSqlRecord m_previousRecord;
    // Forward-only on a driver that cannot tell a result's size: the query already stands on the first
    // row (read to learn whether there is one) while the source is still before it.
    bool m_readAhead = false;
    int m_rowCount = -1; // -1: not counted yet
    QString m_connectionName;

    QStringList m_evaluatedValues;
    QString m_executedQuery;
    QString m_externalConnectionName;
    QString m_evaluatedConnectionId;
    // The statement of each foreign key value, with the values put in, for the evaluated query and
    // the driver that quoted them, and whether it only reads.
    static constexpr int MaxKeptStatements = 1024;
    struct KeptStatement
    {
        QString text;
        bool readOnly = false;
    };
    QHash<QString, KeptStatement> m_statements;
    const QSqlDriver *m_statementsDriver = nullptr;
    // How the text before a value reads, by that text, for the driver that reads it: a child's
    // statements differ after the values of its key only, so the text before each value but the
    // key's is the same for every key, and would be read again for each.
    mutable QHash<QString, PXReportSqlDialect::Scan> m_prefixScans;
    mutable const QSqlDriver *m_prefixScansDriver = nullptr;
    // Column indexes by name, for the result executed last.
    QHash<QString, int> m_columnIndexes;
    // The last statement checked, as readingShape gives it, and the verdict.
    QString m_checkedShape;
    QSqlDriver::DbmsType m_checkedDbms = QSqlDriver::UnknownDbms;
    bool m_checkedReadOnly = false;
};

#endif // PXREPORTSQLDATASOURCE_H
