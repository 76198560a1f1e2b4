// The main window without its secrets (no keyring reachable): it does not link and says why; the About box.
#include "agent/tqcglobal.h"
#include "service/cnsvclient.h"
#include "shell/tqcmainwindow.h"

#include "tests/support/agentrig.h"
#include "tests/support/testquarrixserver.h"

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TstTqcMainWindowNoKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void missingChannelKeysAreReported();
    void aboutBox();

private:
    QTemporaryDir m_settings;
};

void TstTqcMainWindowNoKeys::initTestCase()
{
    QVERIFY(m_settings.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
    // Before anything talks to a bus: the keyring is out of reach for the whole run.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_settings.filePath(QStringLiteral("no-bus")).toUtf8());
    QApplication::setQuitOnLastWindowClosed(false);
}

void TstTqcMainWindowNoKeys::missingChannelKeysAreReported()
{
    // No keyring at all: the window must say why it does not link, once.
    TestQuarrixServer server;
    QVERIFY(server.listen());
    int delay = 1000000;
    TqcMainWindow window(nullptr, delay, false);
    window.show();
    window.global()->setDbHost(QStringLiteral("127.0.0.1"));
    window.serviceClient()->setPort(server.port());

    ModalAnswerer modals;
    window.OnConnectClient();
    QCOMPARE(modals.seen().size(), 1);
    QCOMPARE(modals.seen().first().title, QStringLiteral("Tormel Quarrix"));
    QCOMPARE(modals.seen().first().icon, QMessageBox::Critical);
    QVERIFY(modals.seen().first().text.startsWith(
        QStringLiteral("The link to the Quarrix Server cannot start: its keys are not available.\n")));
    QVERIFY(modals.seen().first().text.count(QLatin1Char('\n')) >= 2);
    QCOMPARE(window.statusLabel()->text(),
             QStringLiteral("The link to the Quarrix Server cannot start: its keys are not available."));
    window.OnConnectClient();
    QCOMPARE(modals.seen().size(), 1);
    QTest::qWait(300);
    QCOMPARE(server.connectionCount(), 0);
}

void TstTqcMainWindowNoKeys::aboutBox()
{
    QCOMPARE(TqcMainWindow::buildMark("Jan  5 2024", "09:03:07"), QStringLiteral("01-05-24-090307"));
    QCOMPARE(TqcMainWindow::buildMark("Dec 31 1999", "23:59:58"), QStringLiteral("12-31-99-235958"));
    int delay = 1000000;
    TqcMainWindow window(nullptr, delay, false);
    window.show();
    ModalAnswerer modals;
    window.OnViewAbout();
    QCOMPARE(modals.seen().size(), 1);
    QCOMPARE(modals.seen().first().title, QStringLiteral("About"));
    const QString text = modals.seen().first().text;
    const QString head = QStringLiteral("<h3>Tormel Pelorin</h3><p>Version: %1</p><p>Build: ")
                             .arg(window.global()->versionText());
    QVERIFY2(text.startsWith(head), qPrintable(text));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d-\\d\\d-\\d\\d-\\d{6}</p><h3>"))
                .match(text.mid(head.size()))
                .hasMatch());
    QVERIFY(text.endsWith(QLatin1String("</p>")));
}

QTEST_MAIN(TstTqcMainWindowNoKeys)
#include "tst_tqcmainwindownokeys.moc"
