#ifndef PELORIN_AGENT_CORE_TQCUSERPRINTERS_H
#define PELORIN_AGENT_CORE_TQCUSERPRINTERS_H

#include <QMap>
#include <QString>
#include <QStringList>

class TqxAuditData;

// The default printer of each user, for sessions whose printer is "<Assigned to users>": kept in the setting
// "DefPrinters/List" as "user<->printer" entries joined by ",". This is the only reader and writer of that text.
//
// A user or printer name holding "," or "<->" cannot stand in a plain entry. Such an entry is written as
// "<->user<->printer" with both names escaped ("%" as "%25", "," as "%2C", "<" as "%3C"): three pieces, which
// readers of the plain form have always skipped, and plain entries are never unescaped, so every name the
// plain form could hold reads back exactly as before.
class TqcUserPrinters
{
public:
    static QString settingKey();   // "DefPrinters/List"
    // The pseudo printer a session chooses instead of a real one: each unit prints on its auditor's printer.
    static QString assignedToUsersText();

    // Plain entries that split into exactly two pieces and escaped entries, a later one for the same user
    // replacing an earlier one; nothing is trimmed.
    static QMap<QString, QString> parse(const QString &list);
    // The stored text of the assignments, in user-name order: plain entries wherever the names allow.
    static QString format(const QMap<QString, QString> &userPrinters);
    static QMap<QString, QString> load();
    static void store(const QMap<QString, QString> &userPrinters);

    // The printers the platform lists, by name.
    static QStringList availablePrinters();

    // The printer of the unit's user (its user field exactly as received). Empty with the error text when the
    // user has none or the printer is not among the available ones.
    static QString printerFor(const QMap<QString, QString> &userPrinters, const QString &user,
                              const QStringList &availablePrinters, QString *error);
    // The same for a unit: a Kavrith unit's user field also names its plugin, and the printer belongs to the
    // user part.
    static QString printerForUnit(const QMap<QString, QString> &userPrinters, const TqxAuditData &unit,
                                  const QStringList &availablePrinters, QString *error);
};

#endif
