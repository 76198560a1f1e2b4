// The database-server dialog: what it shows, what can be typed, what Accept stores, and Exit ending the program.
#include "agent/tqcglobal.h"
#include "shell/tqxloginoptdlg.h"
#include "tests/support/messageboxcatcher.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TstTqxLoginOptDlg : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void showsStoredServer_data();
    void showsStoredServer();
    void typingIsRestricted_data();
    void typingIsRestricted();
    void accept_data();
    void accept();
    void cancelStoresNothing();
    void exitEndsTheProgram();

private:
    static QLineEdit *edit(QWidget &dialog, const char *name)
    {
        return dialog.findChild<QLineEdit *>(QLatin1String(name));
    }
    static QPushButton *button(QWidget &dialog, const char *name)
    {
        return dialog.findChild<QPushButton *>(QLatin1String(name));
    }
    static void storeServer(const QString &address, const QString &port)
    {
        if (!address.isNull())
            TqcGlobal::setSettingsValue(QStringLiteral("dbserver/address"), address);
        if (!port.isNull())
            TqcGlobal::setSettingsValue(QStringLiteral("dbserver/port"), port);
    }

    std::unique_ptr<QTemporaryDir> m_settingsDir;
};

void TstTqxLoginOptDlg::init()
{
    m_settingsDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_settingsDir->isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir->path());
}

void TstTqxLoginOptDlg::cleanup()
{
    m_settingsDir.reset();
}

void TstTqxLoginOptDlg::showsStoredServer_data()
{
    QTest::addColumn<QString>("address");   // null: not stored
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("shownAddress");
    QTest::addColumn<QString>("shownPort");
    QTest::newRow("nothing stored") << QString() << QString() << "" << "3306";
    QTest::newRow("both stored") << "10.1.2.3" << "3307" << "10.1.2.3" << "3307";
    QTest::newRow("only the address") << "10.1.2.3" << QString() << "10.1.2.3" << "3306";
}

void TstTqxLoginOptDlg::showsStoredServer()
{
    QFETCH(QString, address);
    QFETCH(QString, port);
    QFETCH(QString, shownAddress);
    QFETCH(QString, shownPort);
    storeServer(address, port);

    TqxLoginOptDlg dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Database Server Options"));
    QCOMPARE(edit(dialog, "lne_dbServerAddress")->text(), shownAddress);
    QCOMPARE(edit(dialog, "lne_dbServerPort")->text(), shownPort);
}

void TstTqxLoginOptDlg::typingIsRestricted_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("full address") << "lne_dbServerAddress" << "192.168.10.254" << "192.168.10.254";
    QTest::newRow("fifth group refused") << "lne_dbServerAddress" << "1.2.3.4.5" << "1.2.3.45";
    QTest::newRow("group above 255 refused") << "lne_dbServerAddress" << "256.1" << "25.1";
    QTest::newRow("letters refused in the address") << "lne_dbServerAddress" << "db.local" << "";
    QTest::newRow("partial address can be typed") << "lne_dbServerAddress" << "10.0" << "10.0";
    QTest::newRow("letters refused in the port") << "lne_dbServerPort" << "33a06" << "3306";
}

void TstTqxLoginOptDlg::typingIsRestricted()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    TqxLoginOptDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QLineEdit *target = edit(dialog, qPrintable(field));
    target->clear();
    QTest::keyClicks(target, typed);
    QCOMPARE(target->text(), shown);
}

void TstTqxLoginOptDlg::accept_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("both filled") << "10.20.30.40" << "3310" << true;
    QTest::newRow("partial address stored as typed") << "10.20" << "3306" << true;
    QTest::newRow("empty address") << "" << "3306" << false;
    QTest::newRow("empty port, same message") << "10.20.30.40" << "" << false;
}

void TstTqxLoginOptDlg::accept()
{
    QFETCH(QString, address);
    QFETCH(QString, port);
    QFETCH(bool, accepted);
    storeServer(QStringLiteral("10.9.9.9"), QStringLiteral("3399"));

    TqxLoginOptDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    edit(dialog, "lne_dbServerAddress")->clear();
    QTest::keyClicks(edit(dialog, "lne_dbServerAddress"), address);
    edit(dialog, "lne_dbServerPort")->clear();
    QTest::keyClicks(edit(dialog, "lne_dbServerPort"), port);

    MessageBoxCatcher boxes;
    QTest::mouseClick(button(dialog, "btn_Accept"), Qt::LeftButton);
    if (accepted) {
        QCOMPARE(boxes.texts(), QStringList{});
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        // Both written as texts.
        QCOMPARE(TqcGlobal::settingsValue("dbserver/address"), QVariant(address));
        QCOMPARE(TqcGlobal::settingsValue("dbserver/port"), QVariant(port));
    } else {
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().first().title, QStringLiteral("Tormel Quarrix"));
        QCOMPARE(boxes.boxes().first().text, QStringLiteral("Please enter a valid IP Address"));
        QCOMPARE(boxes.boxes().first().icon, QMessageBox::Information);
        QVERIFY(dialog.isVisible());
        QCOMPARE(TqcGlobal::settingsValue("dbserver/address").toString(), QStringLiteral("10.9.9.9"));
        QCOMPARE(TqcGlobal::settingsValue("dbserver/port").toString(), QStringLiteral("3399"));
    }
}

void TstTqxLoginOptDlg::cancelStoresNothing()
{
    storeServer(QStringLiteral("10.9.9.9"), QString());
    TqxLoginOptDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(edit(dialog, "lne_dbServerPort"), QStringLiteral("7"));
    edit(dialog, "lne_dbServerAddress")->setText(QStringLiteral("1.1.1.1"));
    QTest::mouseClick(button(dialog, "btn_Cancel"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(TqcGlobal::settingsValue("dbserver/address").toString(), QStringLiteral("10.9.9.9"));
    QVERIFY(!TqcGlobal::settingsContains(QStringLiteral("dbserver/port")));
}

void TstTqxLoginOptDlg::exitEndsTheProgram()
{
    // The dialog runs as the main window runs it, inside the program's event loop; Exit must end that loop
    // with code 0 (a plain reject would leave it running until the guard below ends it with 99).
    TqxLoginOptDlg dialog;
    int dialogResult = -1;
    QTimer::singleShot(0, [&] { dialogResult = dialog.exec(); });
    QTimer::singleShot(50, [&] { QTest::mouseClick(button(dialog, "btn_Exit"), Qt::LeftButton); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(10000);
    const int code = QCoreApplication::exec();
    guard.stop();
    QCOMPARE(code, 0);
    QCOMPARE(dialogResult, int(QDialog::Rejected));
    QVERIFY(!TqcGlobal::settingsContains(QStringLiteral("dbserver/address")));
}

QTEST_MAIN(TstTqxLoginOptDlg)
#include "tst_tqxloginoptdlg.moc"
