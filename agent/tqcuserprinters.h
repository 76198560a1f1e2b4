#ifndef PELORIN_AGENT_TQCUSERPRINTERS_H
#define PELORIN_AGENT_TQCUSERPRINTERS_H

#include <QMap>
#include <QString>
#include <QStringList>

// The default printer of each user, for sessions whose printer is "<Assigned to users>": kept in the setting
// "DefPrinters/List" as "user<->printer" entries joined by ",".
class TqcUserPrinters
{
public:
    static QString settingKey();   // "DefPrinters/List"

    // Entries that split into exactly two pieces, a later one for the same user replacing an earlier one;
    // nothing is trimmed.
    static QMap<QString, QString> parse(const QString &list);
    static QMap<QString, QString> load();

    // The printers the platform lists, by name.
    static QStringList availablePrinters();

    // The printer of the unit's user (its user field exactly as received). Empty with the error text when the
    // user has none or the printer is not among the available ones.
    static QString printerFor(const QMap<QString, QString> &userPrinters, const QString &user,
                              const QStringList &availablePrinters, QString *error);
};

#endif
