/*
 * Runs the test executable a second time as a process that keeps an SQLite file locked. The parent
 * passes a marker argument and the path, then waits for one line on the child's standard output.
 * The child takes the lock, reports, and blocks on its standard input until the parent closes that
 * pipe, so it also ends when the parent dies.
 */
#include "tests/support/journalholder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <cstdio>
#include <cstring>

namespace {

const char kHoldArgument[] = "--hold-journal";

} // namespace

JournalHolder::~JournalHolder()
{
    release();
}

int JournalHolder::holdIfAsked(int argc, char **argv)
{
    if (argc != 3 || std::strcmp(argv[1], kHoldArgument) != 0)
        return -1;
    QCoreApplication app(argc, argv);
    const QString name = QStringLiteral("journal-holder");
    int code = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QString::fromLocal8Bit(argv[2]));
        QSqlQuery hold(db);
        // The write lock, until ROLLBACK: a journal another program has open too (its write-ahead log shared)
        // can be held no harder.
        if (!db.open() || !hold.exec(QStringLiteral("BEGIN EXCLUSIVE"))) {
            std::fprintf(stdout, "failed %s\n", qPrintable(hold.lastError().text() + db.lastError().text()));
            code = 2;
        } else {
            std::fprintf(stdout, "held\n");
        }
        // Standard output is a pipe here and therefore buffered: unflushed, the line would stay in
        // the child while it blocks below, and hold() would run into its deadline.
        std::fflush(stdout);
        if (code == 0) {
            while (std::fgetc(stdin) != EOF) {
            }
            hold.exec(QStringLiteral("ROLLBACK"));
        }
        hold.finish();
        db.close();
    }
    // The handle and the query ended with the block above; Qt warns when a connection is removed
    // while either still exists.
    QSqlDatabase::removeDatabase(name);
    return code;
}

bool JournalHolder::hold(const QString &path, QString *error)
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kHoldArgument), path});
    QByteArray said;
    // One deadline covers all reads, as the line may arrive in pieces.
    const QDeadlineTimer deadline(30000);
    while (!said.contains('\n') && m_process.waitForReadyRead(int(deadline.remainingTime())))
        said += m_process.readAllStandardOutput();
    if (said.startsWith("held\n"))
        return true;
    *error = QStringLiteral("the journal was not held: ") + QString::fromLocal8Bit(said.trimmed())
             + m_process.errorString();
    release();
    return false;
}

void JournalHolder::release()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // End of file ends the child's read loop, so it rolls back and exits by itself; killing is the
    // fallback.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(30000)) {
        m_process.kill();
        m_process.waitForFinished(30000);
    }
}
