#include "agent/core/tqcunitjournalfile.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSqlError>
#include <QThread>
#include <QVariant>

namespace {

QAtomicInt g_instances;

// Bumped when the tables, or what their columns mean, change; a file of a later version is not this program's to
// read, one of an earlier version is stepped up to it (stepFrom).
constexpr int kSchemaVersion = 2;

// SQLite's result codes for a file that is damaged.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;
// How long a statement waits for a file another connection holds: on the thread that opens and reads the journal
// (tried again while another program holds it), and on the threads that write it.
constexpr int kOpenBusyMs = 250;
constexpr int kWriterBusyMs = 5000;
// Bytes of the write-ahead log kept after a checkpoint; the file and its log together, beyond which an empty
// journal gives the disk back.
constexpr qint64 kLogSizeLimit = 1024 * 1024;
constexpr qint64 kShrinkBytes = 512 * 1024;

const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS units ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " unit_key TEXT NOT NULL UNIQUE,"
    " received_ms INTEGER NOT NULL,"
    " server_id TEXT NOT NULL, target TEXT NOT NULL, hw_id TEXT NOT NULL, user TEXT NOT NULL,"
    " lot_number TEXT NOT NULL, lot_id INTEGER NOT NULL, unit_id INTEGER NOT NULL, audit_number INTEGER NOT NULL,"
    " overwrite INTEGER NOT NULL, audit_stat INTEGER NOT NULL, audit_type INTEGER NOT NULL,"
    " source INTEGER NOT NULL)",
    // attempts: the part's cut-offs (SessionPart::cutOffs).
    "CREATE TABLE IF NOT EXISTS unit_sessions ("
    " unit INTEGER NOT NULL REFERENCES units(id) ON DELETE CASCADE,"
    " position INTEGER NOT NULL,"
    " session TEXT NOT NULL,"
    " conf TEXT NOT NULL,"
    " state INTEGER NOT NULL,"
    " retry_ms INTEGER,"
    " message TEXT NOT NULL DEFAULT '',"
    " attempts INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (unit, session)) WITHOUT ROWID",
    "CREATE INDEX IF NOT EXISTS unit_sessions_by_session ON unit_sessions (session, state)",
    "CREATE TABLE IF NOT EXISTS outbox ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " kind INTEGER NOT NULL,"
    " time_ms INTEGER NOT NULL,"
    " status TEXT NOT NULL,"
    " error_code TEXT NOT NULL,"
    " error_message TEXT NOT NULL,"
    " unit_id INTEGER NOT NULL,"
    " lot_id INTEGER NOT NULL,"
    " remote_id INTEGER)",
};

// The statements that take a file of that version to the next one, after the tables are made where missing.
QStringList stepFrom(int version)
{
    switch (version) {
    case 1:
        // Its attempts counted a part's print starts, and later its cut-offs: starts tell nothing of cut-offs, so
        // none is counted, and a part the file holds prints again rather than ends as ERROR unprinted. A file
        // that counted cut-offs already starts its count anew: a print may be tried more often, none is lost.
        return {QStringLiteral("UPDATE unit_sessions SET attempts = 0")};
    default:
        // 0, a new file: its tables are all it needs.
        return {};
    }
}

} // namespace

TqcUnitJournalFile::TqcUnitJournalFile(const QString &path, bool synchronousFull, const QObject *owner)
    : m_path(path), m_synchronousFull(synchronousFull), m_owner(owner), m_instance(g_instances.fetchAndAddRelaxed(1))
{
}

TqcUnitJournalFile::~TqcUnitJournalFile()
{
    closeAllConnections();
}

QString TqcUnitJournalFile::queryError(const QSqlQuery &query)
{
    const QSqlError error = query.lastError();
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

QString TqcUnitJournalFile::lastError() const
{
    QMutexLocker locker(&m_lock);
    return m_lastError;
}

void TqcUnitJournalFile::setError(const QString &text) const
{
    QMutexLocker locker(&m_lock);
    m_lastError = text;
}

bool TqcUnitJournalFile::isOpen() const
{
    QMutexLocker locker(&m_lock);
    return m_open;
}

// --- connections ---------------------------------------------------------------------------------------------

QString TqcUnitJournalFile::threadConnectionName() const
{
    return QStringLiteral("pelorin-unitjournal-%1-%2")
        .arg(m_instance)
        .arg(quintptr(QThread::currentThread()), 0, 16);
}

QSqlDatabase TqcUnitJournalFile::connection() const
{
    const QString name = threadConnectionName();
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isValid() && db.isOpen())
            return db;
        // Closed, or left by an ended thread that had the same address.
        db = QSqlDatabase();
        closeConnection(name);
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_path);
        // The writers' threads take turns at the file, a turn a commit long. The thread that made the journal
        // (the GUI thread) opens it and reads: it never waits long for a file another program holds.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1")
                                 .arg(QThread::currentThread() == m_owner->thread() ? kOpenBusyMs : kWriterBusyMs));
        if (db.open()) {
            QSqlQuery pragma(db);
            pragma.exec(m_synchronousFull ? QStringLiteral("PRAGMA synchronous=FULL")
                                                : QStringLiteral("PRAGMA synchronous=NORMAL"));
            pragma.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
            // The write-ahead log is cut back to this after each checkpoint that empties it.
            pragma.exec(QStringLiteral("PRAGMA journal_size_limit=%1").arg(kLogSizeLimit));
        } else {
            setError(db.lastError().text());
        }
    }
    {
        QMutexLocker locker(&m_lock);
        if (!m_connections.contains(name))
            m_connections << name;
        m_statements.insert(name, std::make_shared<QHash<QString, QSqlQuery>>());
    }
    return QSqlDatabase::database(name, false);
}

QSqlQuery &TqcUnitJournalFile::statement(const QSqlDatabase &db, const QString &sql) const
{
    std::shared_ptr<QHash<QString, QSqlQuery>> statements;
    {
        QMutexLocker locker(&m_lock);
        std::shared_ptr<QHash<QString, QSqlQuery>> &slot = m_statements[db.connectionName()];
        if (!slot)
            slot = std::make_shared<QHash<QString, QSqlQuery>>();
        statements = slot;
    }
    auto it = statements->find(sql);
    if (it == statements->end()) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        query.prepare(sql);
        it = statements->insert(sql, query);
    }
    return it.value();
}

bool TqcUnitJournalFile::run(QSqlQuery &query, const QVariantList &values) const
{
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (query.exec())
        return true;
    setError(queryError(query));
    return false;
}

void TqcUnitJournalFile::closeConnection(const QString &name) const
{
    {
        // The statements go first: a connection still used by one is not removed.
        QMutexLocker locker(&m_lock);
        m_connections.removeAll(name);
        m_statements.remove(name);
    }
    if (!QSqlDatabase::contains(name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void TqcUnitJournalFile::closeThreadConnection()
{
    closeConnection(threadConnectionName());
}

void TqcUnitJournalFile::closeAllConnections()
{
    QStringList names;
    {
        QMutexLocker locker(&m_lock);
        names = m_connections;
    }
    for (const QString &name : qAsConst(names))
        closeConnection(name);
}

bool TqcUnitJournalFile::runWriting(QSqlQuery &query, const QVariantList &values)
{
    QMutexLocker writing(&m_writeLock);
    return run(query, values);
}

// --- opening -------------------------------------------------------------------------------------------------

bool TqcUnitJournalFile::prepare(QString *reason, bool *damaged)
{
    *damaged = false;
    QSqlDatabase db = connection();
    if (!db.isOpen()) {
        *reason = db.lastError().text();
        return false;
    }
    QSqlQuery query(db);
    // Only what SQLite finds wrong with the file is damage; a file another program holds, or one that cannot be
    // written now, is waited for.
    auto step = [&](const QString &statement) {
        if (query.exec(statement))
            return true;
        *reason = queryError(query);
        const int code = query.lastError().nativeErrorCode().toInt() & 0xff;
        *damaged = code == kSqliteCorrupt || code == kSqliteNotADatabase;
        return false;
    };
    // An unreadable file fails here already ("file is not a database").
    if (!step(QStringLiteral("PRAGMA user_version")))
        return false;
    if (!query.next()) {
        *reason = QStringLiteral("no version");
        *damaged = true;
        return false;
    }
    const int version = query.value(0).toInt();
    if (version > kSchemaVersion) {
        *reason = QStringLiteral("written by a later version (%1)").arg(version);
        *damaged = true;
        return false;
    }
    if (!step(QStringLiteral("PRAGMA quick_check")))
        return false;
    QStringList findings;
    while (findings.size() < 3 && query.next())
        findings << query.value(0).toString().simplified();
    if (findings != QStringList{QStringLiteral("ok")}) {
        *reason = findings.isEmpty() ? QStringLiteral("the check found no answer") : findings.join(QStringLiteral("; "));
        *damaged = true;
        return false;
    }
    if (!step(QStringLiteral("PRAGMA journal_mode=WAL")))
        return false;
    if (!query.next() || query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        *reason = QStringLiteral("the write-ahead log cannot be used");
        return false;
    }
    // An older file (or a new one) is taken to this version in one commit: should that not end, the older file is
    // left as it was, readable by the build that wrote it, and stepped at the next opening. A file of this version
    // is not written: one whose writing another program holds for a while still opens.
    const bool stepping = version < kSchemaVersion;
    bool done = !stepping || step(QStringLiteral("BEGIN IMMEDIATE"));
    for (const char *statement : kSchema)
        done = done && step(QLatin1String(statement));
    for (int from = version; done && from < kSchemaVersion; ++from) {
        const QStringList statements = stepFrom(from);
        for (const QString &statement : statements)
            done = done && step(statement);
    }
    if (stepping) {
        done = done && step(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion))
               && step(QStringLiteral("COMMIT"));
        if (!done)
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    }
    return done;
}

bool TqcUnitJournalFile::open(QString *message)
{
    if (message)
        message->clear();
    const QString nativePath = QDir::toNativeSeparators(m_path);
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QString reason;
    bool damaged = false;
    if (prepare(&reason, &damaged)) {
        QMutexLocker locker(&m_lock);
        m_open = true;
        return true;
    }
    closeAllConnections();
    // Held by another program, or its folder not writable now: what it holds is printed once it opens.
    if (!damaged && QFile::exists(m_path)) {
        const QString text = QStringLiteral("The unit journal %1 cannot be opened now (%2).").arg(nativePath, reason);
        setError(text);
        if (message)
            *message = text;
        return false;
    }

    // Damaged: kept aside for whoever wants to look, and a fresh journal started.
    const QString stamped =
        m_path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString aside = stamped;
    for (int n = 2; QFile::exists(aside); ++n)
        aside = stamped + QLatin1Char('-') + QString::number(n);
    bool moved = QFile::rename(m_path, aside);
    if (moved) {
        for (const char *suffix : {"-wal", "-shm"}) {
            if (QFile::exists(m_path + QLatin1String(suffix)))
                QFile::rename(m_path + QLatin1String(suffix), aside + QLatin1String(suffix));
        }
    }
    if (!moved && QFile::exists(m_path)) {
        const QString text = QStringLiteral("The unit journal %1 cannot be opened (%2), nor moved aside.")
                                 .arg(nativePath, reason);
        setError(text);
        if (message)
            *message = text;
        return false;
    }
    QString freshReason;
    if (!prepare(&freshReason, &damaged)) {
        closeAllConnections();
        const QString text = QStringLiteral("The unit journal %1 cannot be created: %2").arg(nativePath, freshReason);
        setError(text);
        if (message)
            *message = text;
        return false;
    }
    {
        QMutexLocker locker(&m_lock);
        m_open = true;
    }
    if (message) {
        *message = moved ? QStringLiteral("The unit journal %1 was damaged (%2). It was moved aside to %3 and a new "
                                          "one was started; units it held are not printed again by themselves.")
                               .arg(nativePath, reason, QDir::toNativeSeparators(aside))
                         : QString();
    }
    return true;
}

qint64 TqcUnitJournalFile::sizeOnDisk() const
{
    return QFileInfo(m_path).size() + QFileInfo(m_path + QStringLiteral("-wal")).size();
}

bool TqcUnitJournalFile::shrinkWhenEmpty()
{
    if (sizeOnDisk() < kShrinkBytes)
        return true;
    QSqlDatabase db = connection();
    QMutexLocker writing(&m_writeLock);
    QSqlQuery &holds = statement(db, QStringLiteral("SELECT EXISTS (SELECT 1 FROM units) OR EXISTS (SELECT 1 FROM outbox)"));
    if (!run(holds, {}) || !holds.next())
        return false;
    const bool empty = !holds.value(0).toBool();
    holds.finish();
    if (!empty)
        return true;
    // Rebuilt small, and its log emptied into it and cut to nothing.
    QSqlQuery shrink(db);
    if (shrink.exec(QStringLiteral("VACUUM")) && shrink.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
        return true;
    setError(queryError(shrink));
    return false;
}
