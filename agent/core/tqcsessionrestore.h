#ifndef PELORIN_AGENT_CORE_TQCSESSIONRESTORE_H
#define PELORIN_AGENT_CORE_TQCSESSIONRESTORE_H

#include "agent/core/tqxsessionconf.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class TqcGlobal;
class TqcOperator;
class TqcSessionHost;
class TqcUnitResumer;

// The sessions across a restart: saves the open sessions, brings the saved ones back after the first accept
// answer (after a question, or at once with the option "s"), each with its format loaded from the database, and
// then prints again what the unit journal still held at the start, before any new unit reaches the sessions.
//
// States: not offered; restoring (the question is open; a second accept answer meanwhile waits for the next
// offer); restored (or the names ran out: the next accept answer offers the rest); resume due (the journal held
// units at the start: the intake holds the new ones); resuming (the status line says so until the resumed prints
// have started); done.
//
// GUI thread; the formats are loaded on the filters' lane, and the resumed units' filters answer there too.
class TqcSessionRestore : public QObject
{
    Q_OBJECT

public:
    // `sessions` gives the names of restored sessions; they are created through OnCreateNewSession.
    // `restoreWithoutAsking` is the command-line option "s".
    TqcSessionRestore(TqcGlobal *global, TqcSessionHost *sessions, bool restoreWithoutAsking,
                      QObject *parent = nullptr);
    ~TqcSessionRestore() override;

    // Who is asked whether to restore and told whether the sessions were saved; without one, no is the answer.
    void setOperator(TqcOperator *op) { m_pOperator = op; }
    // Replaces the saved sessions with these (in this order) and says whether they reached the disk.
    void saveSessions(const QList<TqxSessionConf> &sessions);
    // Notes what the installed journal holds now, to be printed before new units; true: there is some.
    bool noteJournalUnits();
    // The program ends: nothing is resumed from now.
    void endIntake() { m_bIntakeEnded = true; }

signals:
    // A restored session with its new name: the window creates its view before the next one is named.
    void OnCreateNewSession(TqxSessionConf pConf);
    void statusChanged(QString sText);
    // The status line is to be shown again for that server id.
    void statusDue(QString sServerId);
    // For the log view, and kept for one opened later.
    void note(QString sText);
    // The resumed units' filters have answered: the units held meanwhile may go on.
    void resumedUnitsDecided();

public slots:
    void OnRestoreSessions();
    // Once, after the first accept answer and the restore: the journal's units, then the units held meanwhile.
    void resumeFromJournal(uint nType);

private:
    // False when the names ran out before every saved session was back.
    bool restoreSaved();
    // The definition of a restored session's format, loaded on the filters' lane and handed to the session.
    void loadFormatOf(const QString &sessionName, const QString &layout);
    void resumedPrintEnded();
    QString connectionName() const;

    QPointer<TqcGlobal> m_pGlobal;   // deleted later by the window's release of its resources
    TqcSessionHost *m_pSessions = nullptr;
    TqcOperator *m_pOperator = nullptr;

    bool m_bRestoreWithoutAsking = false;
    bool m_bRestoredOnce = false;
    bool m_bRestoring = false;
    int m_nRestoredSaved = 0;   // saved sessions already brought back, from the first

    bool m_bIntakeEnded = false;
    bool m_bResumeDue = false;       // the journal held units at the start
    qint64 m_nResumeLastEntry = -1;  // ... up to this one
    bool m_bResumeShown = false;     // the status line says they are being printed
    TqcUnitResumer *m_pResumer = nullptr;
};

#endif
