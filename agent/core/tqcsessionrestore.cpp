#include "agent/core/tqcsessionrestore.h"

#include "agent/core/tqcdatabaselane.h"
#include "agent/core/tqcglobal.h"
#include "agent/core/tqcoperator.h"
#include "agent/core/tqcprintjobs.h"
#include "agent/core/tqcreportformats.h"
#include "agent/core/tqcsession.h"
#include "agent/core/tqcsessionhost.h"
#include "agent/core/tqcsettings.h"
#include "agent/core/tqcunitjournal.h"
#include "agent/core/tqcunitresumer.h"
#include "agent/core/tqxsessionstore.h"

#include <QDir>
#include <QSettings>

namespace {

const QString kSessionBoxTitle = QStringLiteral("Pelorin");

} // namespace

TqcSessionRestore::TqcSessionRestore(TqcGlobal *global, TqcSessionHost *sessions, bool restoreWithoutAsking,
                                     QObject *parent)
    : QObject(parent), m_pGlobal(global), m_pSessions(sessions), m_bRestoreWithoutAsking(restoreWithoutAsking)
{
}

TqcSessionRestore::~TqcSessionRestore() = default;

QString TqcSessionRestore::connectionName() const
{
    return m_pGlobal ? m_pGlobal->database().connectionName() : QStringLiteral("TPX");
}

// --- the saved sessions ------------------------------------------------------------------------------------

void TqcSessionRestore::saveSessions(const QList<TqxSessionConf> &sessions)
{
    QSettings settings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication());
    TqxSessionStore::save(settings, sessions);
    // The store says after its sync whether the sessions reached the disk.
    if (settings.status() != QSettings::NoError) {
        TqcOperator::tellOrWarn(m_pOperator, TqcOperator::Critical, kSessionBoxTitle,
                                QStringLiteral("The sessions could not be saved: the settings file %1 cannot be "
                                               "written.")
                                    .arg(QDir::toNativeSeparators(settings.fileName())));
        return;
    }
    TqcOperator::tellOrWarn(m_pOperator, TqcOperator::Information, kSessionBoxTitle,
                            QStringLiteral("Sessions saved successfully"));
}

void TqcSessionRestore::OnRestoreSessions()
{
    // The question's own event loop may see a second accept answer (a reconnection): one restore at a time.
    if (m_bRestoredOnce || m_bRestoring)
        return;
    m_bRestoring = true;
    bool complete = true;
    if (TqxSessionStore::hasSaved()) {
        bool restore = m_bRestoreWithoutAsking;
        if (!restore && m_pOperator)
            restore = m_pOperator->ask(kSessionBoxTitle,
                                       QStringLiteral("There are saved sessions. Do you want to restore them?"));
        if (restore)
            complete = restoreSaved();
    }
    m_bRestoring = false;
    // The names ran out: the next accept answer offers the restore again.
    m_bRestoredOnce = complete;
}

bool TqcSessionRestore::restoreSaved()
{
    const QList<TqxSessionConf> saved = TqxSessionStore::load();
    // An earlier offer whose names ran out brought back the first ones (the list's order is fixed): they are
    // open already.
    for (int i = m_nRestoredSaved; i < saved.size(); ++i) {
        TqxSessionConf conf = saved.at(i);
        conf.sName = m_pSessions ? m_pSessions->newSessionName() : QString();
        // No free name: the rest is not restored now.
        if (conf.sName.isEmpty())
            return false;
        if (conf.sUser.trimmed().isEmpty())
            conf.sUser = QStringLiteral("All");
        ++m_nRestoredSaved;
        // Open at once, so that the units the server announces from now on are recorded for it; its definition
        // comes from the database off the GUI thread, on the filters' lane, before any of its units is decided
        // there.
        emit OnCreateNewSession(conf);
        loadFormatOf(conf.sName, conf.sLayout);
    }
    return true;
}

void TqcSessionRestore::loadFormatOf(const QString &sessionName, const QString &layout)
{
    TqcDatabaseLane::filters()->post(this, [this, sessionName, layout](const QString &connection) -> TqcDatabaseLane::Answer {
        QString reportDef;
        int transformId = 0;
        bool unanswered = false;
        TqcReportFormats::loadByName(layout, reportDef, transformId, connection, &unanswered);
        if (unanswered)
            return std::nullopt;
        return std::function<void()>([this, sessionName, reportDef, transformId] {
            const QList<TqcSession *> open = m_pSessions ? m_pSessions->sessions() : QList<TqcSession *>();
            for (TqcSession *session : open) {
                if (session->sessionConf().sName == sessionName)
                    session->takeFormat(reportDef, transformId);
            }
        });
    });
}

// --- the journal's units -----------------------------------------------------------------------------------

bool TqcSessionRestore::noteJournalUnits()
{
    // What the journal held at the start is printed before any new unit; new ones wait meanwhile.
    if (TqcUnitJournal *journal = TqcUnitJournal::instance()) {
        const QList<TqcUnitJournal::Unit> held = journal->pendingUnits();
        m_bResumeDue = !held.isEmpty();
        m_nResumeLastEntry = held.isEmpty() ? -1 : held.last().entry;
    }
    return m_bResumeDue;
}

void TqcSessionRestore::resumeFromJournal(uint nType)
{
    // A print needs the server id and the record key of an accept answer; the restored sessions come first.
    if (nType != 1 || !m_bResumeDue || m_bRestoring || m_bIntakeEnded)
        return;
    m_bResumeDue = false;
    TqcUnitJournal *journal = TqcUnitJournal::instance();
    if (journal && !m_pResumer) {
        m_pResumer = new TqcUnitResumer(connectionName(), this);
        connect(m_pResumer, &TqcUnitResumer::note, this, &TqcSessionRestore::note);
        connect(TqcPrintJobs::instance(), &TqcPrintJobs::printFinished, this, &TqcSessionRestore::resumedPrintEnded);
        const int units = m_pResumer->resume(
            journal, m_pSessions ? m_pSessions->sessions() : QList<TqcSession *>(), m_nResumeLastEntry);
        if (units > 0) {
            const QString text = QStringLiteral("Resuming %1 unit(s) from the journal").arg(units);
            m_bResumeShown = true;
            emit statusChanged(text);
            emit note(text);
        }
    }
    // The resumed units' filters answer in order on their lane: the units held meanwhile follow them there.
    TqcDatabaseLane::filters()->post(this, [this](const QString &) -> TqcDatabaseLane::Answer {
        return std::function<void()>([this] {
            emit resumedUnitsDecided();
            // The resumed prints have started by now (or ended before they could).
            resumedPrintEnded();
        });
    });
}

void TqcSessionRestore::resumedPrintEnded()
{
    // Its report is under way: the request no longer counts.
    if (!m_bResumeShown || TqcPrintJobs::instance()->resumedLeft() > 0)
        return;
    m_bResumeShown = false;
    emit statusDue(m_pGlobal ? m_pGlobal->serverAccept().serverId() : QString());
}
