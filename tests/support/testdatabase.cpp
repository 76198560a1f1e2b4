/*
 * Builds a throwaway MariaDB database through Qt's QMYSQL driver, fills it from fixture scripts
 * and drops it at the end. The constructor opens one named admin connection, creates the database,
 * selects it for that session and loads the fixtures, returning at the first failure with the
 * reason kept. Later statements, inserts and queries look that connection up by name and run in
 * the same session. Connections handed to tests are separate; their names are collected under a
 * mutex so the destructor can remove them before it drops the database and, last, the admin
 * connection.
 */
#include "tests/support/testdatabase.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Atomic, so objects constructed on different threads still get distinct numbers within the
// process.
QAtomicInt databaseCounter;

struct Statement
{
    // The 1-based script line of the statement's first kept non-blank line, for error messages.
    int line;
    QString text;
};

// Splits at lines holding only ";;"; drops "--" comment lines and empty pieces.
QList<Statement> splitStatements(const QString &script)
{
    QList<Statement> statements;
    QStringList current;
    // Zero means the current piece has no non-blank line yet. For "-- x", an empty line, "SELECT
    // 1", ";;", "SELECT 2" the results are {3, "SELECT 1"} and {5, "SELECT 2"}: dropped lines
    // still count.
    int firstLine = 0;
    const QStringList lines = script.split(QLatin1Char('\n'));
    auto flush = [&]() {
        const QString text = current.join(QLatin1Char('\n')).trimmed();
        if (!text.isEmpty())
            statements.append({firstLine, text});
        current.clear();
        firstLine = 0;
    };
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        // Scripts with CRLF endings keep the carriage return after the split at the newline.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed == QLatin1String(";;")) {
            flush();
            continue;
        }
        // The test is by line only, without parsing SQL, so it also applies inside routine bodies
        // and multi-line strings.
        if (trimmed.startsWith(QLatin1String("--")))
            continue;
        if (firstLine == 0 && !trimmed.isEmpty())
            firstLine = i + 1;
        current.append(line);
    }
    // The last statement needs no closing ";;".
    flush();
    return statements;
}

// Identifiers cannot be bound as parameters, so they are quoted; an inner backtick is doubled,
// turning a`b into `a``b`.
QString quotedName(const QString &name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('`'), QLatin1String("``"));
    return QLatin1Char('`') + quoted + QLatin1Char('`');
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

void closeAndRemove(const QString &name)
{
    if (!QSqlDatabase::contains(name))
        return;
    {
        // The handle must be gone before removeDatabase(), which otherwise warns that the
        // connection is still in use; hence the inner block. Passing false avoids opening a closed
        // connection just to close it.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

TestDatabase::TestDatabase(const QStringList &fixtures)
{
    m_host = qEnvironmentVariable("PELORIN_TEST_DB_HOST");
    bool portOk = false;
    m_port = qEnvironmentVariable("PELORIN_TEST_DB_PORT").toInt(&portOk);
    m_user = qEnvironmentVariable("PELORIN_TEST_DB_USER");
    m_password = qEnvironmentVariable("PELORIN_TEST_DB_PASSWORD");
    // An unset port fails here too, because toInt() rejects an empty string. An empty password is
    // accepted.
    if (m_host.isEmpty() || !portOk || m_port <= 0 || m_user.isEmpty()) {
        m_errorText = QStringLiteral("no test database server: PELORIN_TEST_DB_HOST, PELORIN_TEST_DB_PORT "
                                     "and PELORIN_TEST_DB_USER must be set (scripts/test sets them)");
        m_port = 0;
        return;
    }

    // Process 4711 with counter 0 and random value 42 gives t_4711_0_000042. The random part makes
    // a clash unlikely when a process id comes round again.
    m_databaseName = QStringLiteral("t_%1_%2_%3")
                         .arg(QCoreApplication::applicationPid())
                         .arg(databaseCounter.fetchAndAddRelaxed(1))
                         .arg(QRandomGenerator::global()->generate() % 1000000u, 6, 10, QLatin1Char('0'));
    m_adminName = QStringLiteral("pelorin-testdb-admin-") + m_databaseName;

    {
        // No database name is set, since the database does not exist yet. If opening fails, the
        // connection stays registered until the destructor removes it.
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_adminName);
        admin.setHostName(m_host);
        admin.setPort(m_port);
        admin.setUserName(m_user);
        admin.setPassword(m_password);
        if (!admin.open()) {
            m_errorText = QStringLiteral("cannot connect to the test database server %1:%2: %3")
                              .arg(m_host)
                              .arg(m_port)
                              .arg(admin.lastError().text());
            return;
        }
    }

    QString error;
    if (!exec(QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci")
                  .arg(quotedName(m_databaseName)),
              &error)) {
        m_errorText = QStringLiteral("cannot create database %1: %2").arg(m_databaseName, error);
        return;
    }
    // Set before the remaining steps, so the destructor drops the database even when one of them
    // fails.
    m_created = true;
    // USE holds for this session only; the unqualified table names in fixtures and inserts depend
    // on it.
    if (!exec(QStringLiteral("USE %1").arg(quotedName(m_databaseName)), &error)
        || !exec(QStringLiteral("SET NAMES utf8mb4"), &error)) {
        m_errorText = error;
        return;
    }

    for (const QString &fixture : fixtures) {
        if (!loadFixture(fixture, &error)) {
            m_errorText = error;
            return;
        }
    }
    m_valid = true;
}

TestDatabase::~TestDatabase()
{
    QStringList names;
    {
        // Copied under the lock because connection() may append from other threads; the closing
        // then runs without holding it.
        QMutexLocker locker(&m_mutex);
        names = m_connectionNames;
    }
    for (const QString &name : qAsConst(names))
        closeAndRemove(name);

    // Needs the admin connection, which is therefore removed afterwards.
    if (m_created)
        exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(quotedName(m_databaseName)));
    if (!m_adminName.isEmpty())
        closeAndRemove(m_adminName);
}

bool TestDatabase::isValid() const
{
    return m_valid;
}

QString TestDatabase::errorText() const
{
    return m_errorText;
}

QString TestDatabase::databaseName() const
{
    return m_databaseName;
}

QString TestDatabase::host() const
{
    return m_host;
}

int TestDatabase::port() const
{
    return m_port;
}

QString TestDatabase::user() const
{
    return m_user;
}

QString TestDatabase::password() const
{
    return m_password;
}

QString TestDatabase::errorTableOwner()
{
    return QStringLiteral("Demo");
}

QSqlDatabase TestDatabase::connection(const QString &connectionName) const
{
    if (!m_created)
        return QSqlDatabase();
    {
        // Recorded before opening, so a connection that fails to open is cleaned up as well; a
        // reused name is listed once.
        QMutexLocker locker(&m_mutex);
        if (!m_connectionNames.contains(connectionName))
            m_connectionNames.append(connectionName);
    }
    closeAndRemove(connectionName);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connectionName);
    db.setHostName(m_host);
    db.setPort(m_port);
    db.setDatabaseName(m_databaseName);
    db.setUserName(m_user);
    db.setPassword(m_password);
    if (db.open()) {
        QSqlQuery query(db);
        // Closing makes isOpen() report this failure like a failed open.
        if (!query.exec(QStringLiteral("SET NAMES utf8mb4")))
            db.close();
    }
    return db;
}

bool TestDatabase::exec(const QString &statement, QString *error) const
{
    QSqlDatabase admin = adminConnection();
    if (!admin.isOpen()) {
        // Carries the constructor's reason along, so a later call still shows why there is no
        // connection.
        setError(error, QStringLiteral("no admin connection: %1").arg(m_errorText));
        return false;
    }
    QSqlQuery query(admin);
    if (!query.exec(statement)) {
        setError(error, query.lastError().text());
        return false;
    }
    return true;
}

bool TestDatabase::insert(const QString &table, const QVariantMap &values, QString *error) const
{
    QSqlDatabase admin = adminConnection();
    if (!admin.isOpen()) {
        setError(error, QStringLiteral("no admin connection: %1").arg(m_errorText));
        return false;
    }
    QStringList columns;
    QStringList marks;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        columns.append(quotedName(it.key()));
        marks.append(QStringLiteral("?"));
    }
    QSqlQuery query(admin);
    // The map iterates in key order, so {UnitID: 7, LotID: 3} becomes INSERT INTO `Units`
    // (`LotID`, `UnitID`) VALUES (?, ?).
    const QString statement = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                  .arg(quotedName(table), columns.join(QStringLiteral(", ")),
                                       marks.join(QStringLiteral(", ")));
    if (!query.prepare(statement)) {
        setError(error, query.lastError().text());
        return false;
    }
    // The same iteration order as above pairs each value with its column.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        query.addBindValue(it.value());
    if (!query.exec()) {
        setError(error, query.lastError().text());
        return false;
    }
    return true;
}

QList<QVariantList> TestDatabase::select(const QString &statement, QString *error) const
{
    QList<QVariantList> rows;
    QSqlDatabase admin = adminConnection();
    if (!admin.isOpen()) {
        setError(error, QStringLiteral("no admin connection: %1").arg(m_errorText));
        return rows;
    }
    QSqlQuery query(admin);
    // Rows are read once from front to back, so the result need not support moving backwards.
    query.setForwardOnly(true);
    if (!query.exec(statement)) {
        // A query without rows also returns an empty list; only the error text tells them apart,
        // and success leaves that text untouched.
        setError(error, query.lastError().text());
        return rows;
    }
    while (query.next()) {
        QVariantList row;
        const int columns = query.record().count();
        for (int i = 0; i < columns; ++i)
            row.append(query.value(i));
        rows.append(row);
    }
    return rows;
}

bool TestDatabase::loadFixture(const QString &fileName, QString *error) const
{
    const QString path = QDir::isAbsolutePath(fileName)
                             ? fileName
                             : QDir(QStringLiteral(PELORIN_FIXTURES_DIR)).filePath(fileName);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("cannot read fixture %1: %2").arg(path, file.errorString()));
        return false;
    }
    const QString script = QString::fromUtf8(file.readAll());
    const QList<Statement> statements = splitStatements(script);
    // Nothing is rolled back here: when the third statement fails, the first two have already run.
    for (const Statement &statement : statements) {
        QString execError;
        if (!exec(statement.text, &execError)) {
            setError(error, QStringLiteral("%1:%2: %3").arg(path).arg(statement.line).arg(execError));
            return false;
        }
    }
    return true;
}

QSqlDatabase TestDatabase::adminConnection() const
{
    if (m_adminName.isEmpty() || !QSqlDatabase::contains(m_adminName))
        return QSqlDatabase();
    // False prevents a silent reopen, which would start a new session without the selected
    // database; callers check isOpen() instead.
    return QSqlDatabase::database(m_adminName, false);
}
