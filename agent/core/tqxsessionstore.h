#ifndef PELORIN_AGENT_CORE_TQXSESSIONSTORE_H
#define PELORIN_AGENT_CORE_TQXSESSIONSTORE_H

#include "agent/core/tqxsessionconf.h"

#include <QList>
#include <QPair>
#include <QVariant>
#include <QVariantMap>

class QSettings;

// The saved sessions under the settings group "Sessions": one subgroup per session, named by the session,
// with twelve keys. The definition text and the transform number are never saved; the restoring side gives
// each record a fresh name and loads its format again by name.
class TqxSessionStore
{
public:
    // Empties "Sessions", writes one subgroup per record in the order given, and syncs.
    static void save(const QList<TqxSessionConf> &sessions);
    static void save(QSettings &settings, const QList<TqxSessionConf> &sessions);

    // Whether "Sessions" holds any key at all.
    static bool hasSaved();
    static bool hasSaved(QSettings &settings);

    // The saved records in the text order of their subgroup names, with the defaults for missing keys.
    // sName, sReportDef and nTransformID are left empty / 0.
    static QList<TqxSessionConf> load();
    static QList<TqxSessionConf> load(QSettings &settings);

    // One subgroup; the settings object must already be inside it.
    static void writeKeys(QSettings &settings, const TqxSessionConf &conf);
    static TqxSessionConf readKeys(QSettings &settings);
    // The same twelve keys and values outside the settings store (the unit journal keeps them), in the order
    // writeKeys writes them; fromKeyValues reads them as readKeys does, with the defaults for missing keys.
    static QList<QPair<QString, QVariant>> keyValues(const TqxSessionConf &conf);
    static TqxSessionConf fromKeyValues(const QVariantMap &values);

    static QString groupName();
};

#endif
