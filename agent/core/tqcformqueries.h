#ifndef PELORIN_AGENT_CORE_TQCFORMQUERIES_H
#define PELORIN_AGENT_CORE_TQCFORMQUERIES_H

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

// The queries behind the forms' lists and checks, run on a lane's connection off the GUI thread
// (TqcDatabaseLane::forms).
class TqcFormQueries
{
public:
    struct Rows
    {
        QList<QVariantList> rows;   // each its values in column order
        bool refused = false;       // the database refused the statement: no rows
        QString error;              // then its text: the database's and the driver's, as the SQL module has them

        // The first column of each row as text.
        QStringList texts() const;
    };

    // std::nullopt when the database did not answer: asking again later may give the rows.
    static std::optional<Rows> run(const QString &connectionName, const QString &statement);
};

#endif
