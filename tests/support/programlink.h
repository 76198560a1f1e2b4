#ifndef PELORIN_TESTS_PROGRAMLINK_H
#define PELORIN_TESTS_PROGRAMLINK_H

// Header only, for the tests that run the program itself as a process against the test Quarrix server: they
// define PELORIN_TORMELTPX, the path of the program built with the test seams.
#include "agent/core/tqcsettings.h"
#include "agent/core/tqxsessionconf.h"
#include "agent/core/tqxsessionstore.h"
#include "service/cnsvpacket.h"
#include "service/fieldcodec.h"
#include "tests/support/tormeltpxprocess.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QtTest>

#include <algorithm>
#include <memory>

// The Quarrix server's side of the program's runs: starts the program with its saved sessions restored (-s),
// accepts each of its connections, announces units from a workstation and keeps what the program acknowledged,
// read once as it comes.
class ProgramLink : public QObject
{
public:
    ProgramLink(const AgentRig &rig, const QString &serverId, const QByteArray &recordKey, const QString &workstation,
                quint32 lot)
        : m_rig(rig), m_serverId(serverId), m_recordKey(recordKey), m_workstation(workstation), m_lot(lot)
    {
        m_connections = rig.server().connectionCount();
        connect(&rig.server(), &TestQuarrixServer::payloadReceived, this, [this](const QByteArray &payload) {
            TestQuarrixServer::Packet packet;
            QByteArray fields = payload;
            packet.nClass = readUInt32(fields);
            packet.nCode = readUInt32(fields);
            packet.baFields = fields;
            TestQuarrixServer::Acknowledge ack;
            if (TestQuarrixServer::parseAcknowledge(packet, ack))
                m_acknowledged.insert(ack.nUnitId);
        });
    }

    // The settings of a start that logs its receipts and prints, with a saved PDF session of the format for each
    // letter ("Session A" into `folder`/A, ...): false when they cannot be written. After QSettings::setPath.
    bool saveSettings(const QString &folder, const QStringList &letters, const QString &format) const
    {
        m_rig.writeDatabaseSettings();
        TqcSettings::setSettingsValue(QStringLiteral("service/port"), m_rig.server().port());
        TqcSettings::setSettingsValue(QStringLiteral("logging/datareceive"), true);
        TqcSettings::setSettingsValue(QStringLiteral("logging/postaction"), true);
        QList<TqxSessionConf> sessions;
        for (const QString &letter : letters) {
            if (!QDir(folder).mkpath(letter))
                return false;
            TqxSessionConf conf;
            conf.sName = QStringLiteral("Session ") + letter;
            conf.bIsPrinter = false;
            conf.sPrinter = QDir(folder).filePath(letter);
            conf.sLayout = format;
            conf.nCopies = 1;
            conf.sUser = QStringLiteral("All");
            sessions << conf;
        }
        QSettings store(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication());
        TqxSessionStore::save(store, sessions);
        store.sync();
        return store.status() == QSettings::NoError;
    }

    // Starts the program in `folder` (its settings, data and temporary folder under it) and accepts its
    // connection; null with the reason in `why`.
    std::unique_ptr<TormelTpxProcess> start(const QString &folder, const QString &trace, QString *why,
                                            const QString &executable = QStringLiteral(PELORIN_TORMELTPX))
    {
        auto program = std::make_unique<TormelTpxProcess>(folder, QDir(folder).filePath(QStringLiteral("tmp")), m_rig,
                                                          trace, executable);
        // A countdown of 15 ticks of 50 ms: a dropped link costs a second, not 15.
        program->setEnvironment(QStringLiteral("TORMELTPX_TEST_RECONNECT_TICK_MS"), QStringLiteral("50"));
        if (!program->start({QStringLiteral("-s"), QStringLiteral("yes")})) {
            *why = QStringLiteral("the program did not start: ") + program->process().errorString();
            return nullptr;
        }
        if (!acceptNext(*program)) {
            *why = QStringLiteral("the program did not connect; its trace:\n") + QString::fromUtf8(program->dump());
            return nullptr;
        }
        return program;
    }

    // Accepts the program's next connection; false when none came, or the program ended first. A program starting
    // on a loaded machine takes its time.
    bool acceptNext(TormelTpxProcess &program, int timeoutMs = 180000)
    {
        TestQuarrixServer &server = m_rig.server();
        const auto connected = [&] { return server.connectionCount() > m_connections; };
        return QTest::qWaitFor([&] { return connected() || program.process().state() == QProcess::NotRunning; },
                               timeoutMs)
               && acceptWaiting();
    }

    // Accepts the program's next connection when it has come; false when none is waiting.
    bool acceptWaiting()
    {
        TestQuarrixServer &server = m_rig.server();
        if (server.connectionCount() <= m_connections)
            return false;
        m_connections = server.connectionCount();
        return server.sendAcceptAnswer(AgentRig::acceptAnswer(m_serverId, m_recordKey));
    }

    // Sends the units in one write and notes each announcement.
    void announce(const QList<quint32> &units)
    {
        QByteArray frames;
        for (quint32 unit : units) {
            frames += m_rig.server().frameFor(TestQuarrixServer::unitPayload(
                CNSVPacket::CodePRNCL,
                AgentRig::unitPacket(m_serverId, m_workstation, QStringLiteral("ann"), m_lot, unit)));
            ++m_announced[unit];
        }
        m_rig.server().sendRaw(frames);
    }

    // The units announced whose acknowledgement the server has not seen, in order.
    QList<quint32> unacknowledged() const
    {
        QList<quint32> missing;
        for (auto it = m_announced.cbegin(); it != m_announced.cend(); ++it) {
            if (!m_acknowledged.contains(it.key()))
                missing << it.key();
        }
        std::sort(missing.begin(), missing.end());
        return missing;
    }
    bool waitForAcknowledgements(int timeoutMs) const
    {
        return QTest::qWaitFor([this] { return unacknowledged().isEmpty(); }, timeoutMs);
    }

    // How often each unit was announced.
    const QHash<quint32, int> &announced() const { return m_announced; }
    const QSet<quint32> &acknowledged() const { return m_acknowledged; }

private:
    const AgentRig &m_rig;
    const QString m_serverId;
    const QByteArray m_recordKey;
    const QString m_workstation;
    const quint32 m_lot;
    int m_connections = 0;
    QHash<quint32, int> m_announced;
    QSet<quint32> m_acknowledged;
};

#endif // PELORIN_TESTS_PROGRAMLINK_H
