// The whole road of one unit through the real program's window: the Quarrix server announces the unit over
// loopback, the agent acknowledges it, routes it through its packet queue to a PDF session opened from the
// new-session form, the session's worker deciphers the unit's stored records with the key of the server's accept
// answer and writes the certificate, which is read back with pdftotext; receipt and print rows land in the log.
#include "agent/core/tqcsettings.h"
#include "agent/widgets/tqchomeview.h"
#include "agent/widgets/tqcsessionview.h"
#include "shell/tqcmainwindow.h"
#include "shell/tqxmainwindow.h"

#include "tests/support/agentrig.h"
#include "tests/support/pdfreadback.h"
#include "tests/support/reportformatwriter.h"
#include "tests/support/testfiles.h"
#include "tests/support/testservices.h"
#include "tests/support/unitrecordwriter.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTabBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The key the server hands out in its accept answer; the stations enciphered the unit's records with it.
const QByteArray kRecordKey("end-to-end record key");

template<typename W>
W *child(QWidget *parent, const char *name)
{
    return parent->findChild<W *>(QString::fromLatin1(name));
}

} // namespace

class TstEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void unitPacketBecomesACertificate();

private:
    QTemporaryDir m_settings;
};

void TstEndToEnd::initTestCase()
{
    QVERIFY(m_settings.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
    QApplication::setQuitOnLastWindowClosed(false);
}

void TstEndToEnd::unitPacketBecomesACertificate()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    AgentRig rig;
    QVERIFY2(rig.prepare(), qPrintable(rig.error()));
    const TestDatabase &db = rig.db();

    // Unit 7 of lot 3 with two erased drives and two tested devices, records enciphered under the server's key.
    QVERIFY(db.insert("Users", {{"Username", "ann"}, {"Name", "Ann O'Neil"}, {"Email", "ann@example.org"}}));
    QVERIFY(db.insert("Lots", {{"LotID", 3}, {"Number", "L-0003"}}));
    QVERIFY(db.insert("Units", {{"UnitID", 7}, {"LotID", 3}, {"User", "ann"}, {"AssetTag", "AT-0007"},
                                {"ProductType", "Laptop"}, {"Manufacturer", "Contoso"}, {"Model", "X1"},
                                {"SerialNumber", "HS-777"}}));
    const auto device = [&](int didx, const QByteArray &json, const QVariantMap &columns) {
        return UnitRecordWriter::insertDevice(db, 7, didx, 9, UnitRecordWriter::jsonRecordBase64(json, kRecordKey),
                                              columns);
    };
    QVERIFY(device(1, UnitRecordWriter::jsonWipeRecord("S4EW-1", "NIST 800-88 Purge", "ann", "HS-777"),
                   {{"Erased", 3}}));
    QVERIFY(device(2, UnitRecordWriter::jsonWipeRecord("WD-2", "DoD 5220.22-M", "", ""), {{"Erased", 5}}));
    QVERIFY(device(3, UnitRecordWriter::jsonTestRecord("CPU-1", "", "ann"), {{"Tested", 2}, {"Category", "CPU"}}));
    QVERIFY(device(4, UnitRecordWriter::jsonTestRecord("BAT-9", "Worn 61 %", "ann"),
                   {{"Tested", 3}, {"Category", "Battery"}}));
    const QString definition = TestFiles::fixtureText(QStringLiteral("reports/json_unit_certificate.xml"));
    QVERIFY(!definition.isEmpty());
    QVERIFY(ReportFormatWriter::insert(db, 1, QStringLiteral("Unit Certificate"), ReportFormatWriter::params(1, 0),
                                       ReportFormatWriter::dataV0(definition.toUtf8())));

    rig.writeDatabaseSettings();
    TqcSettings::setSettingsValue(QStringLiteral("logging/datareceive"), true);
    TqcSettings::setSettingsValue(QStringLiteral("logging/postaction"), true);
    TqcSettings::setSettingsValue(QStringLiteral("filesaving/nametype"), 1);
    QTemporaryDir out;
    QVERIFY(out.isValid());

    // The program's window, as start-up builds it.
    ModalAnswerer modals;
    int delay = 0;
    TqxMainWindow frame(delay, false);
    TqcMainWindow *window = frame.mainContent();
    rig.attach(*window);
    frame.show();
    QTRY_VERIFY_WITH_TIMEOUT(window->homeView(), 30000);
    QVERIFY(rig.accept(1, QStringLiteral("SRV-E2E"), kRecordKey));
    QTRY_COMPARE_WITH_TIMEOUT(window->statusLabel()->text(), QStringLiteral("SERVER ID: SRV-E2E"), 20000);

    // The operator opens a PDF session for the certificate.
    TqcHomeView *form = window->homeView();
    QTest::mouseClick(child<QRadioButton>(form, "rbt_PDF"), Qt::LeftButton);
    QVERIFY(child<QRadioButton>(form, "rbt_PDF")->isChecked());
    QLineEdit *folder = child<QLineEdit>(form, "lne_PDFDir");
    folder->clear();
    QTest::keyClicks(folder, out.path());
    QComboBox *formats = child<QComboBox>(form, "cmb_RepFrmts");
    // The list fills, and the session comes, as the database answers.
    QTRY_VERIFY_WITH_TIMEOUT(formats->findText(QStringLiteral("Unit Certificate")) > 0, 20000);
    const int format = formats->findText(QStringLiteral("Unit Certificate"));
    QVERIFY(format > 0);
    formats->setCurrentIndex(format);
    QTest::mouseClick(child<QPushButton>(form, "btn_NewSession"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window->tabTexts(), (QStringList{"Main", "List", "Session A"}), 20000);
    QVERIFY2(modals.seen().isEmpty(), qPrintable(modals.boxTexts().join(" | ")));
    QCOMPARE(window->tabTexts(), (QStringList{"Main", "List", "Session A"}));
    TqcSessionView *session = window->sessionView(QStringLiteral("Session A"));
    QVERIFY(session);
    QCOMPARE(window->tabBar()->tabText(window->tabBar()->currentIndex()), QStringLiteral("Session A"));
    QCOMPARE(session->sessionConf().sReportDef, definition);

    // The server announces a test packet and then the unit.
    QVERIFY(db.exec(QStringLiteral("DELETE FROM Cust_TPXLog")));
    rig.server().clearReceived();
    CNSVPacket::UnitPacket probe;
    probe.sTarget = QStringLiteral("WS-01");
    probe.sServerId = QStringLiteral("SRV-E2E");
    probe.sUser = QStringLiteral("test");
    QVERIFY(rig.server().sendUnitPacket(CNSVPacket::CodePRNCL, probe));
    CNSVPacket::UnitPacket unit;
    unit.sTarget = QStringLiteral("WS-01");
    unit.sServerId = QStringLiteral("SRV-E2E");
    unit.sHwId = QStringLiteral("HW-7");
    unit.sUser = QStringLiteral("ann");
    unit.nLotId = 3;
    unit.nUnitId = 7;
    unit.nAuditNumber = 1;
    QVERIFY(rig.server().sendUnitPacket(CNSVPacket::CodePRNCL, unit));

    // Both acknowledged, in order.
    QTRY_COMPARE_WITH_TIMEOUT(rig.server().receivedPackets().size(), 2, 20000);
    QList<quint32> acknowledged;
    for (const TestQuarrixServer::Packet &packet : rig.server().receivedPackets()) {
        TestQuarrixServer::Acknowledge ack;
        QVERIFY(TestQuarrixServer::parseAcknowledge(packet, ack));
        QCOMPARE(ack.sTarget, QStringLiteral("WS-01"));
        QCOMPARE(ack.sServerId, QStringLiteral("SRV-E2E"));
        acknowledged << ack.nUnitId;
    }
    QCOMPARE(acknowledged, (QList<quint32>{0, 7}));

    // The session prints the unit once: one row in its table, one PDF named by the unit id.
    QTableWidget *table = child<QTableWidget>(session, "tbl_Units");
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 1, 120000);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("7"));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("L-0003"));
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("OK"));
    QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList{"7.pdf"});
    QCOMPARE(session->acceptedUnits().size(), 1);

    const QString file = out.filePath(QStringLiteral("7.pdf"));
    const PdfReadback::Info info = PdfReadback::info(file);
    QVERIFY2(info.valid, qPrintable(info.error));
    QCOMPARE(info.pages, 1);
    const QStringList expected{
        "Certificate of Data Erasure",
        "Unit 7 lot 3 asset AT-0007",
        "Laptop: Contoso X1 serial HS-777",
        "1 S4EW-1 NIST 800-88 Purge Erased Ann O'Neil",
        "2 WD-2 DoD 5220.22-M Erased",
        "CPU CPU-1 Pass Ann O'Neil",
        "Battery BAT-9 Worn 61 % Ann O'Neil",
        "Issued by the Pelorin print agent",
    };
    QCOMPARE(PdfReadback::lines(PdfReadback::text(file)), expected);

    // The log: both receipts, then the print's intent and its outcome.
    QTRY_COMPARE_WITH_TIMEOUT(db.select(QStringLiteral("SELECT ID FROM Cust_TPXLog")).size(), 4, 20000);
    const QList<QVariantList> rows =
        db.select(QStringLiteral("SELECT Status, UnitID, LotID, LotNumber, User FROM Cust_TPXLog ORDER BY ID"));
    QStringList log;
    for (const QVariantList &row : rows)
        log << QStringLiteral("%1 %2 %3 %4 %5").arg(row.at(0).toString(), row.at(1).toString(), row.at(2).toString(),
                                                   row.at(3).toString(), row.at(4).toString());
    QCOMPARE(log, (QStringList{"RECV 0 0  ", "RECV 7 3  ", "PRINT 7 3 L-0003 ann", "OK 7 3 L-0003 ann"}));
    QVERIFY2(modals.seen().isEmpty(), qPrintable(modals.boxTexts().join(" | ")));
}

QTEST_MAIN(TstEndToEnd)
#include "tst_endtoend.moc"
