#ifndef PXREPORTSQLSTATEMENTCACHE_H
#define PXREPORTSQLSTATEMENTCACHE_H

#include <QHash>
#include <QString>

class QSqlDriver;

// The statement of each foreign key value, with the values put in, for one evaluated query and the
// driver that quoted them, and whether it only reads: a child's statement comes again with each key
// of its parent, in each pass, and its text for a key is the same until the query is evaluated again.
class PXReportSqlStatementCache
{
public:
    // The keys of a parent's rows in one run: a unit has a few dozen drives, and a thousand statements
    // are far less than a megabyte; past them the statements are only made again.
    static constexpr int MaxKept = 1024;

    struct Statement
    {
        QString text;
        bool readOnly = false;
    };

    // The statement kept for the key on that driver, null when there is none.
    const Statement *find(const QString &key, const QSqlDriver *driver) const;
    // Statements of another driver are forgotten first, and so is all once the bound is reached.
    void insert(const QString &key, const QSqlDriver *driver, const Statement &statement);
    // The query changed: no statement stands.
    void clear() { m_statements.clear(); }

private:
    QHash<QString, Statement> m_statements;
    const QSqlDriver *m_driver = nullptr;
};

#endif // PXREPORTSQLSTATEMENTCACHE_H
