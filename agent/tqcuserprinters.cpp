/*
 * Turns one settings string into a map from user to printer and looks up a user's printer in it.
 * load reads the string and passes it to parse; printerFor touches neither settings nor system, so
 * its caller supplies the map and the printer list.
 */
#include "agent/tqcuserprinters.h"

#include "agent/tqcglobal.h"

#include <QPrinterInfo>

QString TqcUserPrinters::settingKey()
{
    return QStringLiteral("DefPrinters/List");
}

QMap<QString, QString> TqcUserPrinters::parse(const QString &list)
{
    QMap<QString, QString> printers;
    const QStringList entries = list.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &entry : entries) {
        const QStringList pieces = entry.split(QStringLiteral("<->"), Qt::KeepEmptyParts);
        // "ann<->P1,bob,ann<->P2" gives only ann with P2, as "bob" is a single piece. "ann<->"
        // passes with an empty printer, which printerFor treats as none assigned.
        if (pieces.size() == 2)
            printers.insert(pieces.at(0), pieces.at(1));
    }
    return printers;
}

QMap<QString, QString> TqcUserPrinters::load()
{
    return parse(TqcGlobal::settingsValue(settingKey(), QString()).toString());
}

QStringList TqcUserPrinters::availablePrinters()
{
    return QPrinterInfo::availablePrinterNames();
}

QString TqcUserPrinters::printerFor(const QMap<QString, QString> &userPrinters, const QString &user,
                                    const QStringList &availablePrinters, QString *error)
{
    const QString printer = userPrinters.value(user);
    QString reason;
    if (printer.isEmpty())
        reason = QStringLiteral("No default printer assigned to user %1").arg(user);
    else if (!availablePrinters.contains(printer, Qt::CaseSensitive))
        reason = QStringLiteral("Default printer (%1) assigned to user %2 does not exist.").arg(printer, user);
    // Written on success too, so an old text is cleared.
    if (error)
        *error = reason;
    return reason.isEmpty() ? printer : QString();
}
