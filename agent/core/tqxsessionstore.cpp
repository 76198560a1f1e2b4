/*
 * Saves print sessions as one settings group each, inside a common sessions group, and reads them
 * back. keyValues and readRecord are the two halves of the format and must agree on key names: a
 * field added to one needs the other. readRecord takes a lookup function, so the same rules and
 * defaults serve both a settings store and a plain map. The overloads without a settings argument
 * open the program's own store and pass it on.
 */
#include "agent/core/tqxsessionstore.h"

#include "agent/core/tqcsettings.h"
#include "agent/core/tqcsettingskeys.h"

#include <QSettings>

namespace {
}

QString TqxSessionStore::groupName()
{
    return TqcSettingsKeys::SessionsGroup;
}

// The session's name is not among the keys, since save uses it as the name of the group; the
// report definition and transform id are left out as well.
QList<QPair<QString, QVariant>> TqxSessionStore::keyValues(const TqxSessionConf &conf)
{
    return {{QStringLiteral("IsPrinter"), conf.bIsPrinter},
            {QStringLiteral("Printer"), conf.sPrinter},
            {QStringLiteral("Layout"), conf.sLayout},
            {QStringLiteral("Copies"), conf.nCopies},
            {QStringLiteral("PrintForRemoved"), conf.bPrintForRemoved},
            {QStringLiteral("LotID"), conf.nLotID},
            {QStringLiteral("LotNumber"), conf.sLotNumber},
            {QStringLiteral("SQLQuery"), conf.sSQLQuery},
            {QStringLiteral("User"), conf.sUser},
            {QStringLiteral("Audit"), conf.nAudit},
            {QStringLiteral("TDXSession"), conf.bTDXSession},
            {QStringLiteral("TDXPluginName"), conf.sTDXPluginName}};
}

// Writes into whatever group is current, so the caller has to enter the session's group first.
void TqxSessionStore::writeKeys(QSettings &settings, const TqxSessionConf &conf)
{
    const QList<QPair<QString, QVariant>> values = keyValues(conf);
    for (const auto &value : values)
        settings.setValue(value.first, value.second);
}

namespace {

// The record from `value(key, default)`, wherever the keys are kept.
template <typename Lookup>
TqxSessionConf readRecord(Lookup value)
{
    // The defaults passed below repeat those of TqxSessionConf, so a record with missing keys
    // reads like a fresh configuration in those fields.
    TqxSessionConf conf;
    conf.bIsPrinter = value(QStringLiteral("IsPrinter"), true).toBool();
    conf.sPrinter = value(QStringLiteral("Printer"), QString()).toString();
    conf.sLayout = value(QStringLiteral("Layout"), QString()).toString();
    conf.nCopies = value(QStringLiteral("Copies"), 1).toInt();
    conf.bPrintForRemoved = value(QStringLiteral("PrintForRemoved"), false).toBool();
    conf.nLotID = value(QStringLiteral("LotID"), 0u).toUInt();
    conf.sLotNumber = value(QStringLiteral("LotNumber"), QString()).toString();
    conf.sSQLQuery = value(QStringLiteral("SQLQuery"), QString()).toString();
    conf.sUser = value(QStringLiteral("User"), QStringLiteral("All")).toString();
    // The lookup's default covers only a missing key; a stored user that is empty or just spaces
    // is turned into "All" here.
    if (conf.sUser.trimmed().isEmpty())
        conf.sUser = QStringLiteral("All");
    conf.nAudit = value(QStringLiteral("Audit"), 1u).toUInt();
    conf.bTDXSession = value(QStringLiteral("TDXSession"), false).toBool();
    conf.sTDXPluginName = value(QStringLiteral("TDXPluginName"), QString()).toString();
    conf.sName.clear();
    conf.sReportDef.clear();
    conf.nTransformID = 0;
    return conf;
}

} // namespace

TqxSessionConf TqxSessionStore::readKeys(QSettings &settings)
{
    // Keys are resolved against the current group, which load has set to one session's.
    return readRecord([&settings](const QString &key, const QVariant &defaultValue) {
        return settings.value(key, defaultValue);
    });
}

TqxSessionConf TqxSessionStore::fromKeyValues(const QVariantMap &values)
{
    return readRecord([&values](const QString &key, const QVariant &defaultValue) {
        return values.value(key, defaultValue);
    });
}

void TqxSessionStore::save(QSettings &settings, const QList<TqxSessionConf> &sessions)
{
    settings.beginGroup(TqcSettingsKeys::SessionsGroup);
    // An empty key removes everything in the current group, so sessions no longer in the list do
    // not linger. Saving an empty list therefore leaves nothing, and hasSaved then returns false.
    settings.remove(QString());
    for (const TqxSessionConf &conf : sessions) {
        // Two sessions with the same name would share a group, the later one overwriting the
        // earlier one's values.
        settings.beginGroup(conf.sName);
        writeKeys(settings, conf);
        settings.endGroup();
    }
    settings.endGroup();
    // Writes the changes out now instead of leaving it to Qt's event loop or the destructor.
    settings.sync();
}

bool TqxSessionStore::hasSaved(QSettings &settings)
{
    settings.beginGroup(TqcSettingsKeys::SessionsGroup);
    // allKeys also lists the keys of subgroups, which is where save puts them.
    const bool any = !settings.allKeys().isEmpty();
    settings.endGroup();
    return any;
}

QList<TqxSessionConf> TqxSessionStore::load(QSettings &settings)
{
    QList<TqxSessionConf> sessions;
    settings.beginGroup(TqcSettingsKeys::SessionsGroup);
    QStringList groups = settings.childGroups();
    // Text order of the names, whatever order the store lists them in.
    groups.sort(Qt::CaseSensitive);
    for (const QString &group : qAsConst(groups)) {
        settings.beginGroup(group);
        sessions.append(readKeys(settings));
        settings.endGroup();
    }
    // Each beginGroup is matched by an endGroup, so the caller's settings object comes back at the
    // group it was in.
    settings.endGroup();
    return sessions;
}

void TqxSessionStore::save(const QList<TqxSessionConf> &sessions)
{
    QSettings settings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication());
    save(settings, sessions);
}

bool TqxSessionStore::hasSaved()
{
    QSettings settings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication());
    return hasSaved(settings);
}

QList<TqxSessionConf> TqxSessionStore::load()
{
    QSettings settings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication());
    return load(settings);
}
