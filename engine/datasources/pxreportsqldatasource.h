#ifndef PXREPORTSQLDATASOURCE_H
#define PXREPORTSQLDATASOURCE_H

#include <QHash>
#include <QSqlDriver>
#include <QSqlRecord>
#include <QStringList>
#include <QVariantList>

#include "engine/datasources/pxreportdatasource.h"
#include "engine/datasources/pxreportsqlconnection.h"
#include "engine/datasources/pxreportsqlstatementbuilder.h"

class QSqlDatabase;
class QSqlQuery;

// Rows of an SQL query, on the report's connection ("internal") or on a connection of its own
// ("external"). Only statements that read are run; report values enter the query as data (quoted
// and escaped with the driver's rules), never as SQL. In forward-only mode one step back is kept.
// Its parts beside it: the statements (PXReportSqlStatementBuilder, with the caches of what it made),
// the connection (PXReportSqlConnection) and the running of statements ahead, a child's and the run's
// opening's (PXReportSqlRunAhead).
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
    void setKeysAhead(PXReportKeysAhead *keys) override;
    // Its statement at opening (statementAtOpening), where it can be known; its opening brings no parameters.
    bool statementsAtOpening(PXReportRenderContext *context, QVector<OpeningStatement> &statements) override;

    // For a run that sends the statements of the sources it opens in one request: the statement that the
    // opening of this source would run now, evaluated with the context, and the connection it would run on,
    // open already. False where it cannot be known before the source opens (it does not begin the relation
    // tree, is open already, has a connection of its own or none open, does not only read, reads a value of
    // another source, or reads no rows for a run).
    bool statementAtOpening(PXReportRenderContext *context, QSqlDatabase &db, QString &text);

    bool isForwardOnly() const { return m_forwardOnly; }
    void setForwardOnly(bool on) { m_forwardOnly = on; }
    int forwardOnlyState() const { return m_forwardOnlyState; }
    QString driverName() const { return m_settings.driver; }
    void setDriverName(const QString &name) { m_settings.driver = name; }
    QString hostName() const { return m_settings.host; }
    void setHostName(const QString &name) { m_settings.host = name; }
    QString databaseName() const { return m_settings.database; }
    void setDatabaseName(const QString &name) { m_settings.database = name; }
    QString userName() const { return m_settings.user; }
    void setUserName(const QString &name) { m_settings.user = name; }
    QString password() const { return m_settings.password; }
    void setPassword(const QString &password) { m_settings.password = password; }
    QString port() const { return m_settings.port; }
    void setPort(const QString &port) { m_settings.port = port; }
    QString connectOptions() const { return m_settings.connectOptions; }
    void setConnectOptions(const QString &options) { m_settings.connectOptions = options; }

    // The query after reference expansion, with marks where the values go in once the driver is
    // known; empty until evaluate (or open) runs.
    QString evaluatedQuery() const { return m_statements.query(); }
    // The text last sent to the database, with the values in place.
    QString executedQuery() const { return m_executedQuery; }
    // The name of the connection of its own while one is open (external mode).
    QString externalConnectionName() const { return m_connection.externalName(); }

    // Whether a query is one statement that only reads, as a server of that type reads it (every way
    // it may, by its settings): after blanks, comments and opening parentheses it begins with SELECT,
    // WITH, SHOW, DESCRIBE or EXPLAIN (or DESC); one final ";" may stand after it. Without a type,
    // as MySQL and MariaDB read it (the Quarrix database).
    static bool isReadOnlyStatement(const QString &query);
    static bool isReadOnlyStatement(const QString &query, QSqlDriver::DbmsType dbms);
    // PXReportSqlConnection::withoutReconnect, for the connections that the application opens itself.
    static QString withoutReconnect(const QString &connectOptions);
    // PXReportSqlBatch::allowOn: the application lets the engine send its statements on this connection
    // together.
    static void allowStatementBatches(const QSqlDatabase &db);
    // PXReportSqlSplice::intoQuery, for the statements that the application makes itself.
    static QString spliceIntoQuery(const QString &query, int position, const QString &value, const QSqlDriver *driver);

private:
    bool execQuery();
    void deleteQuery();
    void setError(const QString &message, int code);
    void syncCurrentRow();
    // After the query refused its next row: false with the driver's error reported, or true at the
    // end of the data.
    bool reachedEnd();
    int countRows();

    QSqlQuery *m_query = nullptr;
    int m_forwardOnlyState = BeforeFirst;
    bool m_forwardOnly = false;
    PXReportSqlConnection::Settings m_settings;
    QSqlRecord m_previousRecord;
    // Forward-only on a driver that cannot tell a result's size: the query already stands on the first
    // row (read to learn whether there is one) while the source is still before it.
    bool m_readAhead = false;
    int m_rowCount = -1; // -1: not counted yet
    PXReportSqlConnection m_connection;
    PXReportSqlStatementBuilder m_statements;
    QString m_executedQuery;
    QString m_evaluatedConnectionId;
    // Column indexes by name, for the result executed last.
    QHash<QString, int> m_columnIndexes;
    // The parent's keys ahead, for the refresh under way (not owned).
    PXReportKeysAhead *m_keysAhead = nullptr;
};

#endif // PXREPORTSQLDATASOURCE_H
