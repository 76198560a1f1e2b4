// Secrets through the real Secret Service of the test session: writing, reading and removing entries, the
// program's own secrets as the deployment stores them, and a missing secret's error where it is needed.
#include "agent/core/tqccredentialstore.h"
#include "agent/core/tqcglobal.h"

#include "tests/support/testservices.h"

#include <QFile>
#include <QSettings>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

// Tests that write entries do so under a service name of their own, so they do not meet each
// other's secrets. programSecretsAsDeployed() instead builds TqcGlobal without a service name and
// expects the stored fixture. The blobForms() rows convert bytes and need no keyring.
class TstTqcCredentialStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writeReadRemove();
    void severalKeysInOneRead();
    void programSecretsAsDeployed();
    void missingSecretNamedWhereNeeded();
    void blobForms_data();
    void blobForms();

private:
    static QString uniqueService();
    QTemporaryDir m_settingsDir;
};

QString TstTqcCredentialStore::uniqueService()
{
    // The process id separates test programs running at once, the counter the calls within one:
    // process 4711 gets TormelTPX-test-4711-1, then TormelTPX-test-4711-2.
    static int counter = 0;
    return QStringLiteral("TormelTPX-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
}

void TstTqcCredentialStore::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    // Has to come before a QSettings object is created, since setPath() does not affect existing
    // ones.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
}

void TstTqcCredentialStore::writeReadRemove()
{
    PELORIN_REQUIRE_SERVICE("keyring");
    const TqcCredentialStore store(uniqueService());
    // A blank, a colon, a non-ASCII letter and both kinds of quote would show any splitting,
    // quoting or change of encoding on the way. The comparison is by bytes, with "ö" counting as
    // two.
    const QByteArray secret = QStringLiteral("pa ss:wörd\"'").toUtf8();
    QString error;
    QVERIFY2(store.write(TqcCredentialStore::databasePasswordKey(), secret, &error), qPrintable(error));

    const TqcCredentialStore::Secret read = store.read(TqcCredentialStore::databasePasswordKey());
    QVERIFY2(read.found, qPrintable(read.error));
    QCOMPARE(read.value, secret);
    QVERIFY(read.error.isEmpty());

    QVERIFY2(store.remove(TqcCredentialStore::databasePasswordKey(), &error), qPrintable(error));
    const TqcCredentialStore::Secret gone = store.read(TqcCredentialStore::databasePasswordKey());
    QVERIFY(!gone.found);
    QVERIFY(gone.value.isEmpty());
    // The error has to name both the key, in quotes, and the service, so that it tells which entry
    // to create.
    QVERIFY2(gone.error.contains(QLatin1String("\"databasePassword\"")) && gone.error.contains(store.service()),
             qPrintable(gone.error));
    // Removing an entry that is already gone must succeed as well.
    QVERIFY2(store.remove(TqcCredentialStore::databasePasswordKey(), &error), qPrintable(error));
}

void TstTqcCredentialStore::severalKeysInOneRead()
{
    PELORIN_REQUIRE_SERVICE("keyring");
    const TqcCredentialStore store(uniqueService());
    QVERIFY(store.write(TqcCredentialStore::channelSendKey(), "send"));
    QVERIFY(store.write(TqcCredentialStore::channelReceiveKey(), "receive"));

    const QHash<QString, TqcCredentialStore::Secret> all = store.read(TqcCredentialStore::allKeys());
    // A read of several keys answers for each key asked: two were written, yet four results are
    // expected, the other two not found.
    QCOMPARE(all.size(), 4);
    QCOMPARE(all.value(TqcCredentialStore::channelSendKey()).value, QByteArray("send"));
    QCOMPARE(all.value(TqcCredentialStore::channelReceiveKey()).value, QByteArray("receive"));
    QVERIFY(!all.value(TqcCredentialStore::databasePasswordKey()).found);
    QVERIFY(all.value(TqcCredentialStore::updateDbPasswordKey()).error.contains(QLatin1String("updatedb/password")));

    // Another service does not see them.
    QVERIFY(!TqcCredentialStore(uniqueService()).read(TqcCredentialStore::channelSendKey()).found);

    QVERIFY(store.remove(TqcCredentialStore::channelSendKey()));
    QVERIFY(store.remove(TqcCredentialStore::channelReceiveKey()));
}

void TstTqcCredentialStore::programSecretsAsDeployed()
{
    // scripts/test stores tests/fixtures/test-secrets.tsv with secret-tool, as the README tells a deployer.
    PELORIN_REQUIRE_SERVICE("keyring");
    QFile file(QStringLiteral(PELORIN_FIXTURES_DIR "/test-secrets.tsv"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QHash<QString, QByteArray> expected;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const int tab = line.indexOf('\t');
        // Splits at the first tab, so later tabs stay in the secret: "a\tb\tc" gives key "a" and
        // value "b\tc". Lines with no tab (-1) or an empty key (0) are skipped, as is the empty
        // piece after a final line break.
        if (tab > 0)
            expected.insert(QString::fromUtf8(line.left(tab)), line.mid(tab + 1));
    }
    // A key listed twice would overwrite itself in the hash and leave the count short. Without
    // this check, value() below would quietly give an empty array for an absent key.
    QCOMPARE(expected.size(), TqcCredentialStore::allKeys().size());

    TqcGlobal global;
    for (const QString &key : TqcCredentialStore::allKeys())
        QVERIFY2(global.secrets().hasSecret(key), qPrintable(global.secrets().secretError(key)));
    const CNSVKeyProvider &keys = global.secrets();
    QCOMPARE(keys.sendKey(), expected.value(TqcCredentialStore::channelSendKey()));
    QCOMPARE(keys.receiveKey(), expected.value(TqcCredentialStore::channelReceiveKey()));
    QCOMPARE(global.secrets().updateDatabasePassword().toUtf8(),
             expected.value(TqcCredentialStore::updateDbPasswordKey()));
}

void TstTqcCredentialStore::missingSecretNamedWhereNeeded()
{
    PELORIN_REQUIRE_SERVICE("keyring");
    TqcGlobal global(uniqueService());
    QVERIFY(!global.secrets().hasSecret(TqcCredentialStore::databasePasswordKey()));
    // A missing key reads as empty; the reason has to be asked for separately through
    // secretError().
    QVERIFY(global.secrets().sendKey().isEmpty());
    QVERIFY(global.secrets().receiveKey().isEmpty());
    QVERIFY(global.secrets()
                .secretError(TqcCredentialStore::channelSendKey())
                .contains(QLatin1String("channel/sendKey")));

    QString error;
    // The missing password must end the call with an error naming its key, whether or not a server
    // listens at this address.
    QVERIFY(!global.database().openDatabase(QStringLiteral("127.0.0.1"), 3306, error));
    QVERIFY2(error.contains(QLatin1String("\"databasePassword\"")), qPrintable(error));
    // Looks for a registered connection of that name, which shows that openDatabase() gave up
    // without leaving one behind.
    QVERIFY2(!QSqlDatabase::contains(QStringLiteral("TPX")), "no connection is attempted without the password");
}

void TstTqcCredentialStore::blobForms_data()
{
    QTest::addColumn<QByteArray>("blob");
    // The form travels as an int, which Qt's meta-type system knows without a declaration;
    // blobForms() casts it back.
    QTest::addColumn<int>("form");
    QTest::addColumn<QByteArray>("secret");
    const int utf8 = int(TqcCredentialStore::BlobForm::Utf8);
    const int utf16 = int(TqcCredentialStore::BlobForm::Utf16Le);
    QTest::newRow("utf-8 kept") << QByteArray("p\xc3\xa4ss") << utf8 << QByteArray("p\xc3\xa4ss");
    // The length is given because the data holds zero bytes; without it the array would end after
    // "p".
    QTest::newRow("utf-16 ascii") << QByteArray("p\0w\0", 4) << utf16 << QByteArray("pw");
    // The bytes E4 00 are U+00E4 in little-endian order, which UTF-8 writes as C3 A4.
    QTest::newRow("utf-16 umlaut") << QByteArray("p\0\xe4\0", 4) << utf16 << QByteArray("p\xc3\xa4");
    // Three bytes cannot be whole 16-bit units, so the blob is expected back unchanged.
    QTest::newRow("utf-16 odd length kept") << QByteArray("abc") << utf16 << QByteArray("abc");
}

void TstTqcCredentialStore::blobForms()
{
    QFETCH(QByteArray, blob);
    QFETCH(int, form);
    QFETCH(QByteArray, secret);
    const auto blobForm = TqcCredentialStore::BlobForm(form);
    QCOMPARE(TqcCredentialStore::secretFromBlob(blob, blobForm), secret);
    // The way back is checked only where it can restore the blob. "abc" as UTF-16 would come back
    // as six bytes instead of three, so that row is left out, while the five-byte UTF-8 row passes
    // through the second condition.
    if (blob.size() % 2 == 0 || blobForm == TqcCredentialStore::BlobForm::Utf8)
        QCOMPARE(TqcCredentialStore::blobFromSecret(secret, blobForm), blob);
}

// Creates a QCoreApplication without a GUI, so the tests need no display.
QTEST_GUILESS_MAIN(TstTqcCredentialStore)
#include "tst_tqccredentialstore.moc"
