// A credential store that takes the service's bus name but never answers: the read gives up at its time limit
// with its own error text instead of blocking the program's start.
#include "agent/core/tqccredentialstore.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Swallows every call, so that each caller waits for a reply that never comes.
class SilentService : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return QString(); }
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override { return true; }
};

} // namespace

class TstTqcCredentialStoreTimeout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void silentStoreTimesOut();

private:
    QTemporaryDir m_dir;
    QProcess m_bus;
    SilentService m_service;
    QString m_connectionName = QStringLiteral("silent-secrets");
};

void TstTqcCredentialStoreTimeout::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        QSKIP("dbus-daemon is not installed");

    // A bus of the test's own, without service activation, so nothing else can take the name.
    const QString address = QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("bus"));
    QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                "<busconfig><type>session</type><listen>%1</listen>"
                                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                     .arg(address).toUtf8());
    config.close();
    m_bus.start(daemon, {QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                         QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--print-address=1")});
    QVERIFY(m_bus.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine(), 10000);
    const QString announced = QString::fromUtf8(m_bus.readLine()).trimmed();
    QVERIFY2(announced.startsWith(address), qPrintable(announced));
    // Before anything in the process has talked to a session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", announced.toUtf8());

    QDBusConnection fake = QDBusConnection::connectToBus(announced, m_connectionName);
    QVERIFY2(fake.isConnected(), qPrintable(fake.lastError().message()));
    QVERIFY(fake.registerVirtualObject(QStringLiteral("/"), &m_service, QDBusConnection::SubPath));
    QVERIFY(fake.registerService(QStringLiteral("org.freedesktop.secrets")));
}

void TstTqcCredentialStoreTimeout::cleanupTestCase()
{
    if (m_bus.state() == QProcess::NotRunning)
        return;
    // Leaving the bus makes it fail the calls still waiting, so the abandoned job ends and deletes itself.
    QDBusConnection::disconnectFromBus(m_connectionName);
    const TqcCredentialStore after(QStringLiteral("TormelTPX-test-timeout"), 20000);
    const TqcCredentialStore::Secret secret = after.read(TqcCredentialStore::channelSendKey());
    QVERIFY(!secret.found);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_bus.terminate();
    QVERIFY(m_bus.waitForFinished(5000));
}

void TstTqcCredentialStoreTimeout::silentStoreTimesOut()
{
    const TqcCredentialStore store(QStringLiteral("TormelTPX-test-timeout"), 1500);
    QElapsedTimer clock;
    clock.start();
    const QHash<QString, TqcCredentialStore::Secret> secrets = store.read(TqcCredentialStore::allKeys());
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= 1400 && elapsed < 10000, qPrintable(QString::number(elapsed)));
    QCOMPARE(secrets.size(), TqcCredentialStore::allKeys().size());
    for (const TqcCredentialStore::Secret &secret : secrets) {
        QVERIFY(!secret.found);
        QVERIFY2(secret.error.contains(QLatin1String("did not answer within 1.5 seconds")), qPrintable(secret.error));
    }
}

QTEST_GUILESS_MAIN(TstTqcCredentialStoreTimeout)
#include "tst_tqccredentialstoretimeout.moc"
