// Start-up pieces: the command line, the single-instance guard (also across processes) and the style.
#include "shell/tqxfusionproxystyle.h"
#include "shell/tqxsingleinstanceguard.h"
#include "shell/tqxstartoptions.h"

#include <QApplication>
#include <QComboBox>
#include <QProcess>
#include <QStyleFactory>
#include <QUuid>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

const char kChildKeyVariable[] = "PELORIN_GUARD_CHILD_KEY";

QString uniqueKey()
{
    return QStringLiteral("pelorin-test-guard-") + QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

class TstTqxStartup : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();

    void derivedKeys();
    void secondGuardIsRefused();
    void guardExcludesAnotherProcess_data();
    void guardExcludesAnotherProcess();
    // Run by guardExcludesAnotherProcess in a child process; skips otherwise.
    void childHoldsGuard();

    void comboBoxesOpenAPlainList();
};

void TstTqxStartup::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("delay");
    QTest::addColumn<bool>("restore");

    QTest::newRow("nothing") << QStringList{} << 0 << false;
    QTest::newRow("d 5") << QStringList{"-d", "5"} << 5 << false;
    QTest::newRow("delay 7") << QStringList{"--delay", "7"} << 7 << false;
    QTest::newRow("delay=7") << QStringList{"--delay=7"} << 7 << false;
    QTest::newRow("delay abc") << QStringList{"--delay", "abc"} << 0 << false;
    QTest::newRow("d -3 (negative kept, window uses 100 ms)") << QStringList{"-d", "-3"} << -3 << false;
    QTest::newRow("s takes the next word as its value") << QStringList{"-s", "-d"} << 0 << true;
    QTest::newRow("s word then d") << QStringList{"-s", "yes", "-d", "2"} << 2 << true;
    QTest::newRow("unknown option ignored") << QStringList{"-x", "-d", "4"} << 4 << false;
    QTest::newRow("d without value") << QStringList{"-d"} << 0 << false;
    QTest::newRow("stray word") << QStringList{"word", "-s", "1"} << 0 << true;
}

void TstTqxStartup::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, delay);
    QFETCH(bool, restore);
    const TqxStartOptions options = TqxStartOptions::parse(QStringList{"TormelTPX"} + arguments);
    QCOMPARE(options.delaySeconds, delay);
    QCOMPARE(options.restoreSessions, restore);
}

void TstTqxStartup::derivedKeys()
{
    // SHA-1 of the key's bytes followed by the suffix's, as another tool computes it.
    QCOMPARE(TqxSingleInstanceGuard::deriveKey("abc", "_memLockKey"),
             QStringLiteral("0b9766df865415cdac8a6d839ab09e224621dfa0"));
    QCOMPARE(TqxSingleInstanceGuard::deriveKey("abc", "_sharedmemKey"),
             QStringLiteral("2e485e3cbc529ee5329ce5fff83742c0df656b7f"));
    // The program's keys must stay the same from one version to the next.
    const TqxSingleInstanceGuard guard(TqxSingleInstanceGuard::programKey());
    QCOMPARE(guard.semaphoreKey(), QStringLiteral("b1b9e769603f7181bc197925af88ce9bceb8c82c"));
    QCOMPARE(guard.sharedMemoryKey(), QStringLiteral("b23d4ac87556e63c3786fa8864ba428430acc3b7"));
}

void TstTqxStartup::secondGuardIsRefused()
{
    const QString key = uniqueKey();
    auto first = std::make_unique<TqxSingleInstanceGuard>(key);
    QVERIFY(first->tryToRun());
    // Asking again keeps the mark.
    QVERIFY(first->tryToRun());
    {
        TqxSingleInstanceGuard second(key);
        QVERIFY(!second.tryToRun());
        QVERIFY(!second.tryToRun());
    }
    // The refused guard gave nothing up: a third is still refused.
    {
        TqxSingleInstanceGuard third(key);
        QVERIFY(!third.tryToRun());
    }
    // Given up (a restart hands over) while the guard still exists: the next one runs; giving up twice is harmless.
    first->giveUp();
    {
        TqxSingleInstanceGuard successor(key);
        QVERIFY(successor.tryToRun());
        first->giveUp();
        TqxSingleInstanceGuard third(key);
        QVERIFY(!third.tryToRun());
    }
    first.reset();
    TqxSingleInstanceGuard later(key);
    QVERIFY(later.tryToRun());
    // Other keys are other programs.
    TqxSingleInstanceGuard other(uniqueKey());
    QVERIFY(other.tryToRun());
}

void TstTqxStartup::guardExcludesAnotherProcess_data()
{
    QTest::addColumn<bool>("crash");
    QTest::newRow("holder ends normally") << false;
    QTest::newRow("holder is killed") << true;
}

void TstTqxStartup::guardExcludesAnotherProcess()
{
    QFETCH(bool, crash);
    const QString key = uniqueKey();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildKeyVariable), key);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("childHoldsGuard")});
    QVERIFY(child.waitForStarted(10000));
    QByteArray said;
    for (int i = 0; i < 300 && !said.contains("held"); ++i) {
        child.waitForReadyRead(100);
        said += child.readAllStandardOutput();
    }
    QVERIFY2(said.contains("held"), said.constData());

    {
        TqxSingleInstanceGuard here(key);
        QVERIFY(!here.tryToRun());
    }

    if (crash) {
        child.kill();
    } else {
        child.closeWriteChannel();
    }
    QVERIFY(child.waitForFinished(10000));
    if (!crash)
        QCOMPARE(child.exitCode(), 0);

    // Also after a holder that died without giving the mark up, the next start runs.
    TqxSingleInstanceGuard after(key);
    QVERIFY(after.tryToRun());
}

void TstTqxStartup::childHoldsGuard()
{
    const QByteArray key = qgetenv(kChildKeyVariable);
    if (key.isEmpty())
        QSKIP("runs only as the holder process of guardExcludesAnotherProcess");
    TqxSingleInstanceGuard guard(QString::fromUtf8(key));
    QVERIFY(guard.tryToRun());
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    // Holds the mark until the parent closes our input.
    while (std::fgetc(stdin) != EOF) {
    }
}

void TstTqxStartup::comboBoxesOpenAPlainList()
{
    TqxFusionProxyStyle style(QStringLiteral("fusion"));
    QCOMPARE(style.baseStyle()->objectName().toLower(), QStringLiteral("fusion"));
    QComboBox combo;
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    QCOMPARE(style.styleHint(QStyle::SH_ComboBox_Popup, &option, &combo), 0);
    // Fusion itself asks for the menu-like popup: the proxy is what changes it.
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("fusion")));
    QVERIFY(fusion->styleHint(QStyle::SH_ComboBox_Popup, &option, &combo) != 0);
    // Other hints are fusion's.
    for (const QStyle::StyleHint hint : {QStyle::SH_ComboBox_ListMouseTracking, QStyle::SH_Menu_Scrollable,
                                        QStyle::SH_TabBar_Alignment, QStyle::SH_DialogButtonLayout})
        QCOMPARE(style.styleHint(hint, &option, &combo), fusion->styleHint(hint, &option, &combo));
}

QTEST_MAIN(TstTqxStartup)
#include "tst_tqxstartup.moc"
