/*
 * Saves the list of sessions to QSettings and reads it back, one subgroup for each session under a
 * common group. writeKeys and readKeys handle the fields of one session and rely on the caller
 * having entered its subgroup. The overloads without a settings argument open the application's
 * own store and pass it to those that do the work.
 */
#include "agent/tqxsessionstore.h"

#include "agent/tqcglobal.h"

#include <QSettings>

namespace {
const QString kGroup = QStringLiteral("Sessions");
}

QString TqxSessionStore::groupName()
{
    return kGroup;
}

// Key names and value types must match those in readKeys: a key renamed on one side only would
// silently load as its default.
void TqxSessionStore::writeKeys(QSettings &settings, const TqxSessionConf &conf)
{
    settings.setValue(QStringLiteral("IsPrinter"), conf.bIsPrinter);
    settings.setValue(QStringLiteral("Printer"), conf.sPrinter);
    settings.setValue(QStringLiteral("Layout"), conf.sLayout);
    settings.setValue(QStringLiteral("Copies"), conf.nCopies);
    settings.setValue(QStringLiteral("PrintForRemoved"), conf.bPrintForRemoved);
    settings.setValue(QStringLiteral("LotID"), conf.nLotID);
    settings.setValue(QStringLiteral("LotNumber"), conf.sLotNumber);
    settings.setValue(QStringLiteral("SQLQuery"), conf.sSQLQuery);
    settings.setValue(QStringLiteral("User"), conf.sUser);
    settings.setValue(QStringLiteral("Audit"), conf.nAudit);
    settings.setValue(QStringLiteral("TDXSession"), conf.bTDXSession);
    settings.setValue(QStringLiteral("TDXPluginName"), conf.sTDXPluginName);
}

// A default stands in only for a missing key. A stored value that does not convert gives 0
// instead, so "Copies" holding "x" loads as 0, not 1.
TqxSessionConf TqxSessionStore::readKeys(QSettings &settings)
{
    TqxSessionConf conf;
    conf.bIsPrinter = settings.value(QStringLiteral("IsPrinter"), true).toBool();
    conf.sPrinter = settings.value(QStringLiteral("Printer"), QString()).toString();
    conf.sLayout = settings.value(QStringLiteral("Layout"), QString()).toString();
    conf.nCopies = settings.value(QStringLiteral("Copies"), 1).toInt();
    conf.bPrintForRemoved = settings.value(QStringLiteral("PrintForRemoved"), false).toBool();
    conf.nLotID = settings.value(QStringLiteral("LotID"), 0u).toUInt();
    conf.sLotNumber = settings.value(QStringLiteral("LotNumber"), QString()).toString();
    conf.sSQLQuery = settings.value(QStringLiteral("SQLQuery"), QString()).toString();
    conf.sUser = settings.value(QStringLiteral("User"), QStringLiteral("All")).toString();
    // The default above does not cover a key that exists but holds an empty or blank text.
    if (conf.sUser.trimmed().isEmpty())
        conf.sUser = QStringLiteral("All");
    conf.nAudit = settings.value(QStringLiteral("Audit"), 1u).toUInt();
    conf.bTDXSession = settings.value(QStringLiteral("TDXSession"), false).toBool();
    conf.sTDXPluginName = settings.value(QStringLiteral("TDXPluginName"), QString()).toString();
    conf.sName.clear();
    // writeKeys stores neither the report definition nor the transform id, so both start out unset
    // after a load.
    conf.sReportDef.clear();
    conf.nTransformID = 0;
    return conf;
}

void TqxSessionStore::save(QSettings &settings, const QList<TqxSessionConf> &sessions)
{
    settings.beginGroup(kGroup);
    // An empty key removes everything in the current group, here all saved sessions. Without it,
    // sessions no longer in the list would come back at the next load. It must run inside the
    // group, or it would clear the whole store.
    settings.remove(QString());
    for (const TqxSessionConf &conf : sessions) {
        settings.beginGroup(conf.sName);
        writeKeys(settings, conf);
        // Each beginGroup needs its endGroup, or the next session would be nested inside this one.
        settings.endGroup();
    }
    settings.endGroup();
    settings.sync();
}

bool TqxSessionStore::hasSaved(QSettings &settings)
{
    settings.beginGroup(kGroup);
    // allKeys also descends into subgroups, so the keys of the sessions count. Saving an empty
    // list leaves no keys, and the answer is then false, as if nothing had ever been saved.
    const bool any = !settings.allKeys().isEmpty();
    settings.endGroup();
    return any;
}

QList<TqxSessionConf> TqxSessionStore::load(QSettings &settings)
{
    QList<TqxSessionConf> sessions;
    settings.beginGroup(kGroup);
    QStringList groups = settings.childGroups();
    // Text order of the names, whatever order the store lists them in.
    groups.sort(Qt::CaseSensitive);
    for (const QString &group : qAsConst(groups)) {
        settings.beginGroup(group);
        sessions.append(readKeys(settings));
        settings.endGroup();
    }
    settings.endGroup();
    return sessions;
}

void TqxSessionStore::save(const QList<TqxSessionConf> &sessions)
{
    QSettings settings(TqcGlobal::settingsOrganization(), TqcGlobal::settingsApplication());
    save(settings, sessions);
}

bool TqxSessionStore::hasSaved()
{
    QSettings settings(TqcGlobal::settingsOrganization(), TqcGlobal::settingsApplication());
    return hasSaved(settings);
}

QList<TqxSessionConf> TqxSessionStore::load()
{
    QSettings settings(TqcGlobal::settingsOrganization(), TqcGlobal::settingsApplication());
    return load(settings);
}
