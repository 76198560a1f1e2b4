// The database open when the MySQL driver plugin cannot be loaded.
#include "agent/core/tqccredentialstore.h"
#include "agent/core/tqcglobal.h"

#include "tests/support/testservices.h"

#include <QSettings>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

// Points Qt's plugin search at an empty temporary folder, so that no MySQL driver can be found,
// and then checks that opening the database fails with the error text for that case. The same
// folder takes the settings of the run. The library paths have to be set in initTestCase, ahead of
// the first use of QSqlDatabase.
class TstTqcGlobalNoDriver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void driverMissing();

private:
    QTemporaryDir m_dir;
};

void TstTqcGlobalNoDriver::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
    // Only an empty folder to look for plugins in, before the SQL module looks for its drivers.
    QCoreApplication::setLibraryPaths({m_dir.path()});
}

void TstTqcGlobalNoDriver::driverMissing()
{
    PELORIN_REQUIRE_SERVICE("keyring");
    // The process id in the name keeps test runs side by side from sharing a keyring entry.
    const QString service = QStringLiteral("TormelTPX-test-nodriver-%1").arg(QCoreApplication::applicationPid());
    const TqcCredentialStore store(service);
    QString error;
    QVERIFY2(store.write(TqcCredentialStore::databasePasswordKey(), "whatever", &error), qPrintable(error));

    TqcGlobal global(service);
    // Removed ahead of the checks: a failing one returns at once and would leave the entry in the
    // keyring.
    store.remove(TqcCredentialStore::databasePasswordKey());
    QVERIFY(!QSqlDatabase::isDriverAvailable(QStringLiteral("QMYSQL")));
    QVERIFY(!global.database().openDatabase(QStringLiteral("127.0.0.1"), 3306, error));
    QCOMPARE(error, QStringLiteral("Unable to load MySQL driver"));
    QSqlDatabase::removeDatabase(global.database().connectionName());
}

QTEST_GUILESS_MAIN(TstTqcGlobalNoDriver)
#include "tst_tqcglobalnodriver.moc"
