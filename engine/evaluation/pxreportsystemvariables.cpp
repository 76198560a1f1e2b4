/*
 * Turns a system variable's name into a value by running down a chain of exact, case-sensitive
 * comparisons, where the first match returns. Depending on the name, the answer comes from the
 * director, the clock, the Qt application object, the report definition or a process-wide table of
 * texts. That table is shared by all callers, so both its reader and its writer hold its mutex;
 * the lookup itself keeps no state between calls.
 */
#include "engine/evaluation/pxreportsystemvariables.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSysInfo>

#include "engine/definition/pxreportdef.h"
#include "engine/evaluation/pxreportevaluator.h"
#include "engine/render/pxreportdirector.h"

namespace {

const QString UnknownVariable = QStringLiteral("#VAR#");

// The engine's own texts, process-wide.
struct EngineTexts {
    QMutex mutex;
    // These keys are the whole set: the setter replaces texts but adds no key. A new entry also
    // needs its name in the chain in value(), or it resolves to "#VAR#".
    QHash<QString, QString> texts = {
        {QStringLiteral("appname"), QStringLiteral("PXReport")},
        {QStringLiteral("applongname"), QStringLiteral("PXReport Report Generator")},
        {QStringLiteral("appinfo"), QStringLiteral("PXReport 2.20.1")},
        {QStringLiteral("appversion"), QStringLiteral("2.20.1")},
        {QStringLiteral("appcopyright"), QStringLiteral("Copyright (c) the PXReport authors")},
    };
};

// Built on the first call; the language makes that initialisation safe when several threads arrive
// at once.
EngineTexts &engineTexts()
{
    static EngineTexts texts;
    return texts;
}

#ifdef PELORIN_TEST_SEAMS
QDateTime &fixedNow()
{
    // Starts out invalid, so the system clock is used until a time is set.
    static QDateTime now;
    return now;
}
#endif

QDateTime currentDateTime()
{
#ifdef PELORIN_TEST_SEAMS
    if (fixedNow().isValid())
        return fixedNow();
#endif
    return QDateTime::currentDateTime();
}

} // namespace

#ifdef PELORIN_TEST_SEAMS
void PXReportSystemVariables::setFixedNow(const QDateTime &now)
{
    fixedNow() = now;
}
#endif

QString PXReportSystemVariables::engineText(const QString &name)
{
    EngineTexts &texts = engineTexts();
    QMutexLocker locker(&texts.mutex);
    // The copy is made before the locker releases the mutex, so a later change of the table cannot
    // reach the caller's text. An unknown name gives a null string.
    return texts.texts.value(name);
}

void PXReportSystemVariables::setEngineText(const QString &name, const QString &text)
{
    EngineTexts &texts = engineTexts();
    QMutexLocker locker(&texts.mutex);
    if (texts.texts.contains(name))
        texts.texts.insert(name, text);
}

QVariant PXReportSystemVariables::value(const QString &name, const PXReportDirector *director, const PXReportDef *def)
{
    // The reader runs only with a director, so the lambdas below can dereference it unchecked.
    auto fromDirector = [director](auto read) { return director ? QVariant(read(director)) : QVariant(0); };
    // The floor of 1 applies only inside the reader: page number 0 from a director shows as 1,
    // while no director still gives 0.
    if (name == QLatin1String("pageno") || name == QLatin1String("pagenum"))
        return fromDirector([](const PXReportDirector *x) { return qMax(1, x->pageNumber()); });
    if (name == QLatin1String("gpageno"))
        return fromDirector([](const PXReportDirector *x) { return x->globalPageNumber(); });
    if (name == QLatin1String("pagecount"))
        return fromDirector([](const PXReportDirector *x) { return x->pageCount(); });
    if (name == QLatin1String("reportno") || name == QLatin1String("reportnum"))
        return fromDirector([](const PXReportDirector *x) { return x->reportNumber(); });
    if (name == QLatin1String("reportcount"))
        return fromDirector([](const PXReportDirector *x) { return x->reportCount(); });
    if (name == QLatin1String("forcecopies"))
        return fromDirector([](const PXReportDirector *x) { return x->forceCopies(); });
    if (name == QLatin1String("currentcopy"))
        return fromDirector([](const PXReportDirector *x) { return x->currentCopy(); });
    if (name == QLatin1String("currentrow"))
        return fromDirector([](const PXReportDirector *x) { return x->currentRow(); });
    // The clock variables stay typed as date, time or both; no text format is chosen here.
    if (name == QLatin1String("date"))
        return currentDateTime().date();
    if (name == QLatin1String("time"))
        return currentDateTime().time();
    if (name == QLatin1String("datetime"))
        return currentDateTime();
    if (name == QLatin1String("coreappname"))
        return QCoreApplication::applicationName();
    if (name == QLatin1String("coreappversion"))
        return QCoreApplication::applicationVersion();
    if (name == QLatin1String("coreorgname"))
        return QCoreApplication::organizationName();
    if (name == QLatin1String("coreorgdomain"))
        return QCoreApplication::organizationDomain();
    if (name == QLatin1String("appname") || name == QLatin1String("applongname") || name == QLatin1String("appinfo")
        || name == QLatin1String("appversion") || name == QLatin1String("appcopyright"))
        return engineText(name);
    // The version of the Qt library loaded at run time, which can differ from the one compiled
    // against.
    if (name == QLatin1String("qtversion"))
        return QString::fromLatin1(qVersion());
    if (name == QLatin1String("os")) {
#ifdef Q_OS_WIN
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        return int(QSysInfo::WindowsVersion);
        QT_WARNING_POP
#else
        return PXReportEvaluator::NonWindowsOsCode;
#endif
    }
    // Without a definition this gives the same "#VAR#" as an unknown name, not 0.
    if (name == QLatin1String("lang") || name == QLatin1String("language"))
        return def ? QVariant(def->options().currentLanguage()) : QVariant(UnknownVariable);
    return UnknownVariable;
}
