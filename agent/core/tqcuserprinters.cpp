/*
 * Keeps the user-to-printer assignments as one setting string and picks the printer for a unit.
 * load parses the stored text and store replaces it whole with format's output, so changing one
 * user means loading the map, editing it and storing it again. printerForUnit reduces a unit's
 * user field to the name the map is keyed by, then printerFor looks it up and checks the result
 * against the printer list its caller passes in.
 */
#include "agent/core/tqcuserprinters.h"

#include "agent/core/tqcsessionfilter.h"
#include "agent/core/tqcsettings.h"
#include "agent/core/tqcsettingskeys.h"
#include "agent/core/tqxauditdata.h"

#include <QByteArray>
#include <QPrinterInfo>

namespace {

const QLatin1String kSeparator("<->");
const QLatin1Char kEntrySeparator(',');

// A single "%" or "<" still fits, since parse takes plain entries literally and splits only at the
// full "<->".
bool fitsPlainEntry(const QString &name)
{
    return !name.contains(kEntrySeparator) && !name.contains(kSeparator);
}

// No "<" and no "," is left, so neither separator can appear in the result.
QString escaped(const QString &name)
{
    QString text;
    text.reserve(name.size());
    for (const QChar c : name) {
        // "%" must be escaped too, or a name that already holds "%2C" would come back with a
        // comma: "a%2C" becomes "a%252C" and decodes to "a%2C".
        if (c == QLatin1Char('%'))
            text += QLatin1String("%25");
        else if (c == kEntrySeparator)
            text += QLatin1String("%2C");
        else if (c == QLatin1Char('<'))
            text += QLatin1String("%3C");
        else
            text += c;
    }
    return text;
}

QString unescaped(const QString &text)
{
    // Percent decoding works on bytes, so the text passes through UTF-8; letters outside ASCII,
    // which escaped leaves alone, survive.
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

} // namespace

QString TqcUserPrinters::assignedToUsersText()
{
    return QStringLiteral("<Assigned to users>");
}

QString TqcUserPrinters::settingKey()
{
    return TqcSettingsKeys::DefaultPrinters;
}

QMap<QString, QString> TqcUserPrinters::parse(const QString &list)
{
    QMap<QString, QString> printers;
    const QStringList entries = list.split(kEntrySeparator, Qt::SkipEmptyParts);
    for (const QString &entry : entries) {
        // Empty parts are kept because an empty first piece marks an escaped entry:
        // "<->a%2Cb<->P1" gives "", "a%2Cb" and "P1", which assigns P1 to "a,b". Entries of any
        // other shape are skipped.
        const QStringList pieces = entry.split(kSeparator, Qt::KeepEmptyParts);
        if (pieces.size() == 2)
            printers.insert(pieces.at(0), pieces.at(1));
        else if (pieces.size() == 3 && pieces.at(0).isEmpty())
            printers.insert(unescaped(pieces.at(1)), unescaped(pieces.at(2)));
    }
    return printers;
}

QString TqcUserPrinters::format(const QMap<QString, QString> &userPrinters)
{
    QStringList entries;
    for (auto it = userPrinters.cbegin(); it != userPrinters.cend(); ++it) {
        if (fitsPlainEntry(it.key()) && fitsPlainEntry(it.value()))
            entries << it.key() + kSeparator + it.value();
        else
            entries << kSeparator + escaped(it.key()) + kSeparator + escaped(it.value());
    }
    return entries.join(kEntrySeparator);
}

QMap<QString, QString> TqcUserPrinters::load()
{
    return parse(TqcSettings::settingsValue(settingKey(), QString()).toString());
}

void TqcUserPrinters::store(const QMap<QString, QString> &userPrinters)
{
    TqcSettings::setSettingsValue(settingKey(), format(userPrinters));
}

QStringList TqcUserPrinters::availablePrinters()
{
    return QPrinterInfo::availablePrinterNames();
}

QString TqcUserPrinters::printerFor(const QMap<QString, QString> &userPrinters, const QString &user,
                                    const QStringList &availablePrinters, QString *error)
{
    // An unknown user yields an empty string, so no assignment and an empty one end in the same
    // message.
    const QString printer = userPrinters.value(user);
    QString reason;
    if (printer.isEmpty())
        reason = QStringLiteral("No default printer assigned to user %1").arg(user);
    else if (!availablePrinters.contains(printer, Qt::CaseSensitive))
        reason = QStringLiteral("Default printer (%1) assigned to user %2 does not exist.").arg(printer, user);
    // Written on success as well, which clears a text left from an earlier call; null is allowed.
    if (error)
        *error = reason;
    return reason.isEmpty() ? printer : QString();
}

QString TqcUserPrinters::printerForUnit(const QMap<QString, QString> &userPrinters, const TqxAuditData &unit,
                                        const QStringList &availablePrinters, QString *error)
{
    QString user = unit.sUser;
    if (unit.nSource == TqxAuditData::FromKavrithPacket) {
        QString plugin;
        TqcSessionFilter::splitKavrithUser(unit.sUser, &user, &plugin);
    }
    return printerFor(userPrinters, user, availablePrinters, error);
}
