#ifndef PELORIN_TESTS_AGENTRIG_H
#define PELORIN_TESTS_AGENTRIG_H

// Header only (widgets and the shell): for the shell's tests, which drive the real main window.
#include "agent/core/tqccredentialstore.h"
#include "agent/core/tqcglobal.h"
#include "service/cnsvclient.h"
#include "service/cnsvpacket.h"
#include "shell/tqcmainwindow.h"
#include "agent/core/tqcunitrouter.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testquarrixserver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QTcpServer>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>

// Answers every modal window a test's main window opens and keeps what each was: message boxes get their OK
// (or the answer set), other dialogs are rejected unless a handler for their class is set.
class ModalAnswerer
{
public:
    struct Seen
    {
        QString className;
        QString title;
        QString text;   // message boxes only
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };

    ModalAnswerer()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start(5);
    }
    ModalAnswerer(const ModalAnswerer &) = delete;
    ModalAnswerer &operator=(const ModalAnswerer &) = delete;

    void setAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }
    // Called (from the dialog's event loop) for a dialog of that class instead of rejecting it; it must close the
    // dialog.
    void setHandler(const QString &className, std::function<void(QDialog *)> handler)
    {
        m_handlers[className] = std::move(handler);
    }

    QList<Seen> seen() const { return m_seen; }
    QStringList classNames() const
    {
        QStringList names;
        for (const Seen &s : m_seen)
            names << s.className;
        return names;
    }
    QStringList boxTexts() const
    {
        QStringList texts;
        for (const Seen &s : m_seen) {
            if (s.className == QLatin1String("QMessageBox"))
                texts << s.text;
        }
        return texts;
    }
    void clear() { m_seen.clear(); }

private:
    void look()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == m_handled)
            return;
        m_handled = modal;
        Seen seen;
        seen.className = QString::fromLatin1(modal->metaObject()->className());
        seen.title = modal->windowTitle();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            seen.text = box->text();
            seen.icon = box->icon();
            m_seen.append(seen);
            QAbstractButton *button = box->button(m_answer);
            if (!button)
                button = box->defaultButton();
            if (!button && !box->buttons().isEmpty())
                button = box->buttons().first();
            if (button)
                button->click();
            else
                box->reject();
            return;
        }
        m_seen.append(seen);
        if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            const auto handler = m_handlers.find(seen.className);
            if (handler == m_handlers.end()) {
                dialog->reject();
                return;
            }
            // From the dialog's own loop, not from inside this timer: boxes the handler opens get answered too.
            QPointer<QDialog> guarded(dialog);
            const std::function<void(QDialog *)> run = *handler;
            QTimer::singleShot(0, dialog, [guarded, run] {
                if (guarded)
                    run(guarded);
            });
        }
    }

    QTimer m_timer;
    QMessageBox::StandardButton m_answer = QMessageBox::Ok;
    QPointer<QWidget> m_handled;
    QList<Seen> m_seen;
    QHash<QString, std::function<void(QDialog *)>> m_handlers;
};

// What a main window under test talks to: a fresh Quarrix database with a MariaDB user of its own whose password
// is the one the keyring holds for the agent, the test Quarrix server on loopback with the agent's channel keys,
// and a probe port that refuses at once (the local-address probe never leaves the machine).
//
//     AgentRig rig;                                   // after QSettings::setPath to a private folder
//     QVERIFY2(rig.prepare(), qPrintable(rig.error()));
//     rig.writeDatabaseSettings();
//     int delay = 0;
//     TqcMainWindow window(nullptr, delay, false);
//     rig.attach(window);                             // before the event loop runs: the views start after 100 ms
//
// A unit router without a window: rig.attach(global, router) before router.start().
class AgentRig
{
public:
    AgentRig() = default;
    ~AgentRig()
    {
        if (m_db && m_db->isValid() && !m_user.isEmpty())
            m_db->exec(QStringLiteral("DROP USER IF EXISTS '%1'@'%'").arg(m_user));
    }
    AgentRig(const AgentRig &) = delete;
    AgentRig &operator=(const AgentRig &) = delete;

    bool prepare(const QStringList &fixtures = {QStringLiteral("quarrix.sql")})
    {
        const TqcCredentialStore store;
        const QHash<QString, TqcCredentialStore::Secret> secrets = store.read(TqcCredentialStore::allKeys());
        const auto secret = [&](const QString &key) { return secrets.value(key).value; };
        if (secret(TqcCredentialStore::databasePasswordKey()).isEmpty()
            || secret(TqcCredentialStore::channelSendKey()).isEmpty()
            || secret(TqcCredentialStore::channelReceiveKey()).isEmpty())
            return fail(QStringLiteral("the keyring does not hold the agent's test secrets"));
        m_server = std::make_unique<TestQuarrixServer>(secret(TqcCredentialStore::channelSendKey()),
                                                       secret(TqcCredentialStore::channelReceiveKey()));
        if (!m_server->listen())
            return fail(QStringLiteral("the test Quarrix server does not listen"));

        m_db = std::make_unique<TestDatabase>(fixtures);
        if (!m_db->isValid())
            return fail(m_db->errorText());
        m_user = QStringLiteral("tpx_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        QString password = QString::fromUtf8(secret(TqcCredentialStore::databasePasswordKey()));
        password.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(QLatin1String("'"), QLatin1String("\\'"));
        QString error;
        if (!m_db->exec(QStringLiteral("CREATE USER '%1'@'%' IDENTIFIED BY '%2'").arg(m_user, password), &error)
            || !m_db->exec(QStringLiteral("GRANT ALL PRIVILEGES ON `%1`.* TO '%2'@'%'")
                               .arg(m_db->databaseName(), m_user),
                           &error))
            return fail(error);

        QTcpServer closed;
        if (!closed.listen(QHostAddress::LocalHost))
            return fail(QStringLiteral("no free loopback port"));
        m_closedPort = closed.serverPort();
        closed.close();
        return true;
    }

    QString error() const { return m_error; }
    TestDatabase &db() const { return *m_db; }
    TestQuarrixServer &server() const { return *m_server; }
    QString user() const { return m_user; }
    quint16 closedPort() const { return m_closedPort; }

    // The settings the agent reads at start: the database server, and the probe's servers.
    void writeDatabaseSettings(int port = -1) const
    {
        TqcGlobal::setSettingsValue(QStringLiteral("dbserver/address"), m_db->host());
        TqcGlobal::setSettingsValue(QStringLiteral("dbserver/port"),
                                    QString::number(port < 0 ? m_db->port() : port));
        TqcGlobal::setSettingsValue(QStringLiteral("network/probeservers"), QStringList{QStringLiteral("127.0.0.1")});
    }

    // The deployment's schema, user and service port are fixed; the tests' are not.
    void attach(TqcMainWindow &window) const
    {
        attach(*window.global(), *window.router());
    }
    // A router that runs without a window, on its own TqcGlobal.
    void attach(TqcGlobal &global, TqcUnitRouter &router) const
    {
        global.setDatabaseName(m_db->databaseName());
        global.setDatabaseUser(m_user);
        global.setProbePort(m_closedPort);
        router.serviceClient()->setPort(m_server->port());
    }

    static CNSVPacket::AcceptAnswer acceptAnswer(const QString &serverId, const QByteArray &recordKey)
    {
        CNSVPacket::AcceptAnswer answer;
        answer.sText1 = QStringLiteral("welcome");
        answer.nStatus = 1;
        answer.nCount = 1;
        answer.sServerId = serverId;
        answer.sText3 = QStringLiteral("service text");
        answer.baRecordKey = recordKey;
        answer.baServiceBlock = QByteArray("service block");
        answer.nMinVersion = 0;
        return answer;
    }

    // A unit announced by `serverId` for the workstation `target`: audit number 1, or 0 for unit 0 (as a test
    // packet has it).
    static CNSVPacket::UnitPacket unitPacket(const QString &serverId, const QString &target, const QString &user,
                                             quint32 lot, quint32 unit)
    {
        CNSVPacket::UnitPacket packet;
        packet.sTarget = target;
        packet.sServerId = serverId;
        packet.sHwId = QStringLiteral("HW-") + QString::number(unit);
        packet.sUser = user;
        packet.nLotId = lot;
        packet.nUnitId = unit;
        packet.nAuditNumber = unit == 0 ? 0 : 1;
        return packet;
    }

    // Waits until the agent has made its n-th connection (1 for the first), then accepts it.
    bool accept(int connection, const QString &serverId, const QByteArray &recordKey, int timeoutMs = 20000) const
    {
        if (m_server->connectionCount() < connection && !m_server->waitForConnection(timeoutMs, connection - 1))
            return false;
        return m_server->sendAcceptAnswer(acceptAnswer(serverId, recordKey));
    }

private:
    bool fail(const QString &error)
    {
        m_error = error;
        return false;
    }

    std::unique_ptr<TestQuarrixServer> m_server;
    std::unique_ptr<TestDatabase> m_db;
    QString m_user;
    quint16 m_closedPort = 0;
    QString m_error;
};

#endif // PELORIN_TESTS_AGENTRIG_H
