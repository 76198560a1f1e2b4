#ifndef PELORIN_AGENT_CORE_TQCUNITJOURNALFILE_H
#define PELORIN_AGENT_CORE_TQCUNITJOURNALFILE_H

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

class QObject;

// The unit journal's SQLite file (TqcUnitJournal): its opening, its tables, what is done with a file that cannot
// be read (moved aside, a fresh one started) or cannot be had now (left to be opened again), each thread's
// connection with its prepared statements, the one writer at a time, and the giving back of its disk. It knows
// the tables but none of what their rows mean.
//
// Threads: any thread; each uses a named connection of its own, made on first use. The thread of the owner given
// at construction (the one that made the journal: the GUI thread) opens and reads it and never waits long for a
// file another program holds; the others write it and wait their turn.
class TqcUnitJournalFile
{
public:
    // synchronousFull: every commit waits for the disk unless a transaction asks otherwise.
    TqcUnitJournalFile(const QString &path, bool synchronousFull, const QObject *owner);
    ~TqcUnitJournalFile();
    TqcUnitJournalFile(const TqcUnitJournalFile &) = delete;
    TqcUnitJournalFile &operator=(const TqcUnitJournalFile &) = delete;

    // As TqcUnitJournal::open.
    bool open(QString *message);
    bool isOpen() const;
    QString path() const { return m_path; }
    QString lastError() const;
    void setError(const QString &text) const;
    static QString queryError(const QSqlQuery &query);

    // The calling thread's connection, opened on first use.
    QSqlDatabase connection() const;
    void closeThreadConnection();
    void closeAllConnections();
    // The connection's statement of that text, prepared once (a unit's way through the journal is a dozen
    // statements: parsing each anew would cost more than its commit). Only the connection's thread uses it.
    QSqlQuery &statement(const QSqlDatabase &db, const QString &sql) const;
    // Binds the values in order and runs it; false with lastError set.
    bool run(QSqlQuery &query, const QVariantList &values) const;
    // The same as a commit of its own, taking its turn among the writers.
    bool runWriting(QSqlQuery &query, const QVariantList &values);
    // Runs the function between BEGIN IMMEDIATE and COMMIT (ROLLBACK when it returns false), waiting for the
    // disk when durable.
    template <typename Work>
    bool inTransaction(const QSqlDatabase &db, bool durable, Work work);

    // The file and its write-ahead log, in bytes.
    qint64 sizeOnDisk() const;
    // As TqcUnitJournal::shrinkWhenEmpty.
    bool shrinkWhenEmpty();

private:
    QString threadConnectionName() const;
    void closeConnection(const QString &name) const;
    // Settings, tables and a check of the file; false with the reason, and whether SQLite found the file
    // damaged (not a database, corrupt, failing its check, of a later version).
    bool prepare(QString *reason, bool *damaged);

    const QString m_path;
    const bool m_synchronousFull;
    const QObject *const m_owner;
    const int m_instance;
    // One writer of the process at a time, waiting here: SQLite's own wait for a file another connection
    // writes sleeps a millisecond and more each time it finds it taken. Taken before m_lock, never after.
    mutable QMutex m_writeLock;
    mutable QMutex m_lock;   // guards the members below
    bool m_open = false;
    mutable QStringList m_connections;
    mutable QHash<QString, std::shared_ptr<QHash<QString, QSqlQuery>>> m_statements;
    mutable QString m_lastError;
};

template <typename Work>
bool TqcUnitJournalFile::inTransaction(const QSqlDatabase &db, bool durable, Work work)
{
    QMutexLocker writing(&m_writeLock);
    // A step on the way alone does not wait for the disk: should the power go before the next durable commit
    // takes it along, the step is taken again (the unit filtered or printed again), nothing is lost; an ended
    // process keeps it either way.
    const QString synchronous = durable || !m_synchronousFull ? QString() : QStringLiteral("PRAGMA synchronous=NORMAL");
    if (!synchronous.isEmpty() && !run(statement(db, synchronous), {}))
        return false;
    // IMMEDIATE takes the write lock at once: a reader that wanted to write later could not wait for it.
    bool done = run(statement(db, QStringLiteral("BEGIN IMMEDIATE")), {});
    if (done && !work()) {
        statement(db, QStringLiteral("ROLLBACK")).exec();
        done = false;
    }
    if (done && !run(statement(db, QStringLiteral("COMMIT")), {})) {
        statement(db, QStringLiteral("ROLLBACK")).exec();
        done = false;
    }
    if (!synchronous.isEmpty())
        statement(db, QStringLiteral("PRAGMA synchronous=FULL")).exec();
    return done;
}

#endif
