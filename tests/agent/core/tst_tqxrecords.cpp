// The unit record's test rule and the saved form of sessions under "Sessions".
#include "agent/core/tqcsettings.h"
#include "agent/core/tqxauditdata.h"
#include "agent/core/tqxsessionconf.h"
#include "agent/core/tqxsessionstore.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TstTqxRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void testUnit_data();
    void testUnit();

    void roundTrip();
    void defaultsForMissingKeys();
    void blankUserComesBackAsAll_data();
    void blankUserComesBackAsAll();
    void subgroupsInTextOrder();
    void saveReplacesTheGroup();

private:
    QTemporaryDir m_settingsDir;
};

namespace {

TqxSessionConf conf(const QString &name, const QString &layout)
{
    TqxSessionConf c;
    c.sName = name;
    c.sLayout = layout;
    c.sPrinter = QStringLiteral("Office Laser");
    return c;
}

} // namespace

void TstTqxRecords::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
}

void TstTqxRecords::init()
{
    QSettings settings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication());
    settings.clear();
    settings.sync();
}

void TstTqxRecords::testUnit_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<quint32>("lotId");
    QTest::addColumn<quint32>("unitId");
    QTest::addColumn<quint32>("audit");
    QTest::addColumn<bool>("isTest");
    QTest::newRow("test packet") << "test" << 0u << 0u << 0u << true;
    QTest::newRow("capital T") << "Test" << 0u << 0u << 0u << false;
    QTest::newRow("unit id set") << "test" << 0u << 12u << 0u << false;
    QTest::newRow("lot id set") << "test" << 3u << 0u << 0u << false;
    QTest::newRow("audit set") << "test" << 0u << 0u << 1u << false;
    QTest::newRow("plugin user") << "test$__$plug" << 0u << 0u << 0u << false;
}

void TstTqxRecords::testUnit()
{
    QFETCH(QString, user);
    QFETCH(quint32, lotId);
    QFETCH(quint32, unitId);
    QFETCH(quint32, audit);
    QFETCH(bool, isTest);
    const TqxAuditData data(QStringLiteral("S"), QString(), QString(), user, QString(), lotId, unitId, audit, 0, 0, 0, 0);
    QCOMPARE(data.isTestUnit(), isTest);
}

void TstTqxRecords::roundTrip()
{
    TqxSessionConf printer = conf(QStringLiteral("Session A"), QStringLiteral("Certificate"));
    printer.nCopies = 0;   // comes back as saved; the view prints one copy for anything below 2
    printer.bPrintForRemoved = true;
    printer.nLotID = 4000000000u;
    printer.sLotNumber = QStringLiteral("L-77");
    printer.sUser = QStringLiteral("marie");
    printer.nAudit = 2;
    printer.sSQLQuery = QStringLiteral("ProductType = 'MONITOR'");
    printer.bTDXSession = true;
    printer.sTDXPluginName = QStringLiteral("wipe=plug, \"x\"");
    printer.sReportDef = QStringLiteral("<PXReport version=\"2.0\"/>");
    printer.nTransformID = 9;

    TqxSessionConf pdf = conf(QStringLiteral("Session B"), QStringLiteral("Label"));
    pdf.bIsPrinter = false;
    pdf.sPrinter = QStringLiteral("C:\\Users\\op\\Out");

    TqxSessionStore::save({printer, pdf});

    QSettings raw(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication());
    raw.beginGroup(QStringLiteral("Sessions/Session A"));
    QStringList keys = raw.childKeys();
    keys.sort();
    QCOMPARE(keys, (QStringList{"Audit", "Copies", "IsPrinter", "Layout", "LotID", "LotNumber", "PrintForRemoved",
                                "Printer", "SQLQuery", "TDXPluginName", "TDXSession", "User"}));
    raw.endGroup();

    QVERIFY(TqxSessionStore::hasSaved());
    const QList<TqxSessionConf> loaded = TqxSessionStore::load();
    QCOMPARE(loaded.size(), 2);
    const TqxSessionConf &a = loaded.at(0);
    QCOMPARE(a.sName, QString());   // the restoring side names sessions afresh
    QCOMPARE(a.bIsPrinter, true);
    QCOMPARE(a.sPrinter, printer.sPrinter);
    QCOMPARE(a.sLayout, printer.sLayout);
    QCOMPARE(a.nCopies, 0);
    QCOMPARE(a.bPrintForRemoved, true);
    QCOMPARE(a.nLotID, 4000000000u);
    QCOMPARE(a.sLotNumber, printer.sLotNumber);
    QCOMPARE(a.sUser, printer.sUser);
    QCOMPARE(a.nAudit, 2u);
    QCOMPARE(a.sSQLQuery, printer.sSQLQuery);
    QCOMPARE(a.bTDXSession, true);
    QCOMPARE(a.sTDXPluginName, printer.sTDXPluginName);
    QCOMPARE(a.sReportDef, QString());   // never saved: reloaded by the format name
    QCOMPARE(a.nTransformID, 0);

    const TqxSessionConf &b = loaded.at(1);
    QCOMPARE(b.bIsPrinter, false);
    QCOMPARE(b.sPrinter, pdf.sPrinter);
    QCOMPARE(b.sLayout, pdf.sLayout);
}

void TstTqxRecords::defaultsForMissingKeys()
{
    QSettings raw(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication());
    raw.setValue(QStringLiteral("Sessions/Session C/Layout"), QStringLiteral("Only this"));
    raw.sync();

    const QList<TqxSessionConf> loaded = TqxSessionStore::load();
    QCOMPARE(loaded.size(), 1);
    const TqxSessionConf &c = loaded.first();
    QCOMPARE(c.sLayout, QStringLiteral("Only this"));
    QCOMPARE(c.bIsPrinter, true);
    QCOMPARE(c.sPrinter, QString());
    QCOMPARE(c.nCopies, 1);
    QCOMPARE(c.bPrintForRemoved, false);
    QCOMPARE(c.nLotID, 0u);
    QCOMPARE(c.sLotNumber, QString());
    QCOMPARE(c.sSQLQuery, QString());
    QCOMPARE(c.sUser, QStringLiteral("All"));
    QCOMPARE(c.nAudit, 1u);
    QCOMPARE(c.bTDXSession, false);
    QCOMPARE(c.sTDXPluginName, QString());
}

void TstTqxRecords::blankUserComesBackAsAll_data()
{
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("restored");
    QTest::newRow("empty") << "" << "All";
    QTest::newRow("spaces") << "   " << "All";
    QTest::newRow("tab") << "\t" << "All";
    QTest::newRow("name") << "bob" << "bob";
}

void TstTqxRecords::blankUserComesBackAsAll()
{
    QFETCH(QString, saved);
    QFETCH(QString, restored);
    TqxSessionConf c = conf(QStringLiteral("Session A"), QStringLiteral("F"));
    c.sUser = saved;
    TqxSessionStore::save({c});
    const QList<TqxSessionConf> loaded = TqxSessionStore::load();
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(loaded.first().sUser, restored);
}

void TstTqxRecords::subgroupsInTextOrder()
{
    // Saved in the order of the view stack; restored in the text order of the names.
    TqxSessionStore::save({conf(QStringLiteral("Session B"), QStringLiteral("b")),
                           conf(QStringLiteral("Session AA"), QStringLiteral("aa")),
                           conf(QStringLiteral("Session C"), QStringLiteral("c")),
                           conf(QStringLiteral("Session A"), QStringLiteral("a"))});
    QStringList layouts;
    for (const TqxSessionConf &c : TqxSessionStore::load())
        layouts.append(c.sLayout);
    QCOMPARE(layouts, (QStringList{"a", "aa", "b", "c"}));
}

void TstTqxRecords::saveReplacesTheGroup()
{
    TqxSessionStore::save({conf(QStringLiteral("Session A"), QStringLiteral("a")),
                           conf(QStringLiteral("Session B"), QStringLiteral("b"))});
    TqxSessionStore::save({conf(QStringLiteral("Session A"), QStringLiteral("a"))});
    QCOMPARE(TqxSessionStore::load().size(), 1);

    // Other groups are not touched by a save.
    TqcSettings::setSettingsValue(QStringLiteral("logging/postaction"), true);
    TqxSessionStore::save({});
    QVERIFY(!TqxSessionStore::hasSaved());
    QVERIFY(TqxSessionStore::load().isEmpty());
    QVERIFY(TqcSettings::settingsValue(QStringLiteral("logging/postaction")).toBool());
}

QTEST_GUILESS_MAIN(TstTqxRecords)
#include "tst_tqxrecords.moc"
