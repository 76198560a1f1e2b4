// A credential store that cannot be reached: every secret reports why, quickly, and the database open says so.
#include "agent/core/tqccredentialstore.h"
#include "agent/core/tqcglobal.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

class TstTqcCredentialStoreOffline : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void unreachableStore();

private:
    QTemporaryDir m_dir;
};

void TstTqcCredentialStoreOffline::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
    // A session bus address where nothing listens, set before anything in the process talks to a bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dir.filePath(QStringLiteral("no-bus")).toUtf8());
}

void TstTqcCredentialStoreOffline::unreachableStore()
{
    QElapsedTimer clock;
    clock.start();
    TqcGlobal global;
    QVERIFY(clock.elapsed() < 10000);

    for (const QString &key : TqcCredentialStore::allKeys()) {
        QVERIFY(!global.secrets().hasSecret(key));
        QVERIFY2(global.secrets().secretError(key).contains(QLatin1String("could not be reached")),
                 qPrintable(global.secrets().secretError(key)));
    }
    QString error;
    QVERIFY(!global.database().openDatabase(QStringLiteral("127.0.0.1"), 3306, error));
    QVERIFY2(error.startsWith(QLatin1String("The database password is not available")), qPrintable(error));
    QVERIFY(!QSqlDatabase::contains(global.database().connectionName()));
}

QTEST_GUILESS_MAIN(TstTqcCredentialStoreOffline)
#include "tst_tqccredentialstoreoffline.moc"
