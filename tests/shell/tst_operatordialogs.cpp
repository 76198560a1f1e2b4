// The operator's dialogs as the program runs them: a units file imported through the manual-units dialog enters
// the packet queue one unit per second and prints in the open PDF sessions it was sent to; the database-server
// dialog ends the program for a restart (exit code 1000) on Accept and for good (0) on Exit, also when start-up
// opens it for want of a server address.
#include "agent/core/tqcsettings.h"
#include "agent/widgets/tqchomeview.h"
#include "agent/widgets/tqcsessionview.h"
#include "shell/tqcmainwindow.h"

#include "tests/support/agentrig.h"
#include "tests/support/pdfreadback.h"
#include "tests/support/reportformatwriter.h"
#include "tests/support/testservices.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QByteArray kRecordKey("operator dialogs record key");

QString fixturePath(const QString &name)
{
    return QStringLiteral(PELORIN_FIXTURES_DIR "/") + name;
}

// Both the type and the object name must match, at any depth below `parent`; otherwise the result
// is null. Callers here use the pointer without a check, so these names have to follow the ones
// set in the forms.
template<typename W>
W *child(QObject *parent, const char *name)
{
    return parent->findChild<W *>(QString::fromLatin1(name));
}

// The text is compared exactly, so a mnemonic "&" or an ellipsis added to a menu entry makes this
// return null; the callers check for that with QVERIFY.
QAction *menuAction(TqcMainWindow &window, const QString &text)
{
    const QList<QAction *> actions = window.findChildren<QAction *>();
    for (QAction *action : actions) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Sorted by name as text, which the comparisons rely on: "1001.pdf" comes before "458.pdf".
QStringList pdfFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
}

} // namespace

// QtTest runs init() and cleanup() around each data row, so a row gets cleared settings and a rig
// of its own, while the settings folder set up in initTestCase() serves the whole run. Each test
// builds its own window through start() and destroys it on return, before cleanup() drops the rig.
class TstOperatorDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void importedUnitsPrintInPdfSessions_data();
    void importedUnitsPrintInPdfSessions();
    void serverDialogEndsTheProgram_data();
    void serverDialogEndsTheProgram();

private:
    std::unique_ptr<TqcMainWindow> start();
    // Opens a PDF session into `folder` from the new-session form, as the operator does.
    static bool openPdfSession(TqcMainWindow &window, const QString &folder, const QString &format);

    QTemporaryDir m_settings;
    std::unique_ptr<AgentRig> m_rig;
};

void TstOperatorDialogs::initTestCase()
{
    QVERIFY(m_settings.isValid());
    // Must come before the first QSettings object is made: init() clears these settings, and
    // without the redirection that would wipe those of the user running the test.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
    // Otherwise closing the last window could end exec() with 0 by itself, and the rows expecting
    // 0 from the Exit button would pass for the wrong reason.
    QApplication::setQuitOnLastWindowClosed(false);
    TqxAuditData::registerMetaType();
    TqxSessionConf::registerMetaType();
}

void TstOperatorDialogs::init()
{
    QSettings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication()).clear();
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    m_rig = std::make_unique<AgentRig>();
    QVERIFY2(m_rig->prepare(), qPrintable(m_rig->error()));
}

void TstOperatorDialogs::cleanup()
{
    // Objects handed to deleteLater() wait for an event loop, and none runs between tests. They
    // are deleted here while the rig still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_rig.reset();
}

// The window is attached to the rig before it is shown. It is returned without waiting for
// start-up to finish: callers wait for homeView() or run the application's loop.
std::unique_ptr<TqcMainWindow> TstOperatorDialogs::start()
{
    int delay = 0;
    auto window = std::make_unique<TqcMainWindow>(nullptr, delay, false);
    m_rig->attach(*window);
    window->show();
    return window;
}

bool TstOperatorDialogs::openPdfSession(TqcMainWindow &window, const QString &folder, const QString &format)
{
    TqcHomeView *form = window.homeView();
    if (!form)
        return false;
    // Success is measured against this count, so the function can be called again for a further
    // session in the same window.
    const int before = window.sessionViews().size();
    QTest::mouseClick(child<QRadioButton>(form, "rbt_PDF"), Qt::LeftButton);
    QLineEdit *pdfFolder = child<QLineEdit>(form, "lne_PDFDir");
    pdfFolder->clear();
    QTest::keyClicks(pdfFolder, folder);
    QComboBox *formats = child<QComboBox>(form, "cmb_RepFrmts");
    // The list fills, and the session comes, as the database answers.
    if (!QTest::qWaitFor([&] { return formats->findText(format) > 0; }, 20000))
        return false;
    // The wait ended on an index of 1 or more: findText() gives -1 while the format is not listed,
    // and a match at index 0 is not accepted either.
    const int index = formats->findText(format);
    formats->setCurrentIndex(index);
    QTest::mouseClick(child<QPushButton>(form, "btn_NewSession"), Qt::LeftButton);
    return QTest::qWaitFor([&] { return window.sessionViews().size() == before + 1; }, 20000);
}

void TstOperatorDialogs::importedUnitsPrintInPdfSessions_data()
{
    QTest::addColumn<QString>("onlyTo");        // empty: "Send to all open sessions"
    QTest::addColumn<QStringList>("printing");   // the sessions that print the file's units
    QTest::newRow("all open sessions") << "" << QStringList{"Session A", "Session B"};
    QTest::newRow("only to one session") << "Session B" << QStringList{"Session B"};
}

void TstOperatorDialogs::importedUnitsPrintInPdfSessions()
{
    QFETCH(QString, onlyTo);
    QFETCH(QStringList, printing);
    const TestDatabase &db = m_rig->db();
    QVERIFY(db.insert("Lots", {{"LotID", 120}, {"Number", "L-0120"}}));
    QVERIFY(db.insert("Lots", {{"LotID", 41}, {"Number", "L-0041"}}));
    // The first element names the tuple type, and the braced ones after it take theirs from it.
    for (const auto &[unit, lot, user] : {std::tuple<int, int, const char *>{458, 120, "jsmith"},
                                          {1001, 41, "ann"},
                                          {459, 120, "jsmith"}}) {
        QVERIFY(db.insert("Units", {{"UnitID", unit}, {"LotID", lot}, {"User", user}, {"Model", "X1"},
                                    {"SerialNumber", QStringLiteral("SN-%1").arg(unit)}}));
    }
    QFile definition(fixturePath(QStringLiteral("reports/session_worker.xml")));
    QVERIFY(definition.open(QIODevice::ReadOnly));
    // The name stored here is the one openPdfSession() later looks for in the form's list of
    // formats.
    QVERIFY(ReportFormatWriter::insert(db, 1, QStringLiteral("Worker"), ReportFormatWriter::params(1, 0),
                                       ReportFormatWriter::dataV0(definition.readAll())));
    m_rig->writeDatabaseSettings();
    TqcSettings::setSettingsValue(QStringLiteral("filesaving/nametype"), 1);

    // Created before start(), so that it is in place for any modal dialog the window opens from
    // its first moment.
    ModalAnswerer modals;
    modals.setAnswer(QMessageBox::Yes);
    auto window = start();
    QTRY_VERIFY_WITH_TIMEOUT(window->homeView(), 30000);
    QVERIFY(m_rig->accept(1, QStringLiteral("SRV-1"), kRecordKey));
    QTRY_COMPARE_WITH_TIMEOUT(window->statusLabel()->text(), QStringLiteral("SERVER ID: SRV-1"), 20000);

    QTemporaryDir folderA, folderB;
    QVERIFY(folderA.isValid() && folderB.isValid());
    QVERIFY(openPdfSession(*window, folderA.path(), QStringLiteral("Worker")));
    QVERIFY(openPdfSession(*window, folderB.path(), QStringLiteral("Worker")));
    // No dialog may have appeared so far; the exact lists of dialogs compared further down count
    // from the start of the program.
    QVERIFY2(modals.seen().isEmpty(), qPrintable(modals.boxTexts().join(" | ")));
    const QHash<QString, QString> folders{{"Session A", folderA.path()}, {"Session B", folderB.path()}};

    QElapsedTimer clock;
    // Milliseconds since `clock` was started in the dialog handler. For three units the lower
    // bounds checked below are 950, 1900 and 2850.
    QList<qint64> arrivals;
    QList<TqxAuditData> released;
    connect(window.get(), &TqcMainWindow::OnReceivedDataPacket, this, [&](const TqxAuditData &unit) {
        arrivals << clock.elapsed();
        released << unit;
    });

    // The operator picks the file in the dialog, chooses where it goes and confirms its number of units.
    const QString file = fixturePath(QStringLiteral("manualunits/three_units.txt"));
    QStringList offered;
    // Runs while the dialog is open, inside the action's trigger(), so `offered` is filled and the
    // clock started by the time trigger() returns.
    modals.setHandler(QStringLiteral("TqcManualUnitsDlg"), [&](QDialog *dialog) {
        auto *sessions = child<QComboBox>(dialog, "cmb_Sessions");
        for (int i = 0; i < sessions->count(); ++i)
            offered << sessions->itemText(i);
        QTest::keyClicks(child<QLineEdit>(dialog, "lne_FileName"), file);
        if (!onlyTo.isEmpty()) {
            QTest::mouseClick(child<QRadioButton>(dialog, "rbt_SingleSession"), Qt::LeftButton);
            sessions->setCurrentIndex(sessions->findText(onlyTo));
        }
        // Started before the click, so the time spent on the question box counts in the arrival
        // times too.
        clock.start();
        QTest::mouseClick(child<QPushButton>(dialog, "btn_AddUnits"), Qt::LeftButton);
    });
    // Drops what the program sent while connecting, so the search for acknowledgements below sees
    // only packets that came after the import began.
    m_rig->server().clearReceived();
    QAction *import = menuAction(*window, QStringLiteral("Manual units"));
    QVERIFY(import);
    import->trigger();
    QCOMPARE(modals.classNames(), (QStringList{"TqcManualUnitsDlg", "QMessageBox"}));
    QCOMPARE(modals.boxTexts(), QStringList{"3 units will be added to the queue. Continue?"});
    QCOMPARE(offered, (QStringList{"Session A", "Session B"}));

    // One unit a second, in the file's order, each for the sessions chosen.
    QTRY_COMPARE_WITH_TIMEOUT(released.size(), 3, 20000);
    QList<quint32> order;
    for (const TqxAuditData &unit : qAsConst(released)) {
        order << unit.nUnitID;
        // An empty target stands for all open sessions, which is why `onlyTo` can be compared
        // directly in both rows.
        QCOMPARE(unit.sTarget, onlyTo);
        QCOMPARE(unit.nSource, quint32(TqxAuditData::FromManualFile));
    }
    // The IDs are out of numeric order on purpose of the check: a queue sorted by ID would give
    // 458, 459, 1001 and fail.
    QCOMPARE(order, (QList<quint32>{458, 1001, 459}));
    // The n-th unit leaves no sooner than n seconds after the answer (timers may fire up to 5 % early).
    for (int i = 0; i < arrivals.size(); ++i)
        QVERIFY2(arrivals.at(i) >= 950 * (i + 1), qPrintable(QString::number(arrivals.at(i))));
    // Imported units are not the server's: nothing is acknowledged.
    for (const TestQuarrixServer::Packet &packet : m_rig->server().receivedPackets()) {
        TestQuarrixServer::Acknowledge ack;
        QVERIFY(!TestQuarrixServer::parseAcknowledge(packet, ack));
    }

    for (auto it = folders.cbegin(); it != folders.cend(); ++it) {
        TqcSessionView *session = window->sessionView(it.key());
        QVERIFY(session);
        QTableWidget *table = child<QTableWidget>(session, "tbl_Units");
        // A session left out has nothing to wait for, so its table is compared at once; its folder
        // is looked at after this loop.
        if (!printing.contains(it.key())) {
            QCOMPARE(table->rowCount(), 0);
            continue;
        }
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 3, 60000);
        QStringList rows;
        for (int row = 0; row < table->rowCount(); ++row)
            rows << QStringLiteral("%1 %2 %3").arg(table->item(row, 0)->text(), table->item(row, 1)->text(),
                                                  table->item(row, 2)->text());
        // Sorted because the order in which prints finish is not tested. As text, "1001" comes
        // before "458".
        rows.sort();
        QCOMPARE(rows, (QStringList{"1001 L-0041 OK", "458 L-0120 OK", "459 L-0120 OK"}));
        QCOMPARE(pdfFiles(it.value()), (QStringList{"1001.pdf", "458.pdf", "459.pdf"}));
        const QString text = PdfReadback::text(QDir(it.value()).filePath(QStringLiteral("1001.pdf")));
        // The PDF shows the LotID, 41, whereas the session's table shows the lot's Number, L-0041.
        QVERIFY2(text.contains(QLatin1String("Unit 1001 lot 41")), qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("Serial SN-1001 model X1")), qPrintable(text));
    }
    // The session left out printed nothing.
    for (auto it = folders.cbegin(); it != folders.cend(); ++it) {
        // Needs a second pass because QHash promises no order: the first may have met this session
        // before the other one had printed.
        if (!printing.contains(it.key()))
            QCOMPARE(pdfFiles(it.value()), QStringList{});
    }
    // Still the same two dialogs: a message box raised while printing would make a third entry.
    QCOMPARE(modals.classNames(), (QStringList{"TqcManualUnitsDlg", "QMessageBox"}));
}

void TstOperatorDialogs::serverDialogEndsTheProgram_data()
{
    QTest::addColumn<bool>("atStartUp");   // no address stored: start-up opens the dialog itself
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("start-up, Accept restarts") << true << "btn_Accept" << 1000;
    QTest::newRow("start-up, Exit ends") << true << "btn_Exit" << 0;
    QTest::newRow("menu, Exit ends") << false << "btn_Exit" << 0;
}

void TstOperatorDialogs::serverDialogEndsTheProgram()
{
    QFETCH(bool, atStartUp);
    QFETCH(QString, button);
    QFETCH(int, exitCode);
    // A stored address keeps start-up from opening the dialog, so only the menu row writes one.
    if (!atStartUp)
        m_rig->writeDatabaseSettings();

    ModalAnswerer modals;
    // The fields are filled in every row, also before Exit, so that the Exit rows can show that
    // typed values are dropped.
    modals.setHandler(QStringLiteral("TqxLoginOptDlg"), [button](QDialog *dialog) {
        child<QLineEdit>(dialog, "lne_dbServerAddress")->setText(QStringLiteral("10.1.2.3"));
        child<QLineEdit>(dialog, "lne_dbServerPort")->setText(QStringLiteral("3310"));
        QTest::mouseClick(child<QPushButton>(dialog, qPrintable(button)), Qt::LeftButton);
    });
    auto window = start();
    if (!atStartUp) {
        QTRY_VERIFY_WITH_TIMEOUT(window->homeView(), 30000);
        QAction *options = menuAction(*window, QStringLiteral("Connection options"));
        QVERIFY(options);
        // Posted rather than called, so that the dialog opens once exec() is running:
        // QCoreApplication::exit() has no effect before the loop has started.
        QTimer::singleShot(0, options, &QAction::trigger);
    }
    // The application's own loop, as in the program: ending it is what the dialog asks for.
    QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(-1); });
    // The -1 from the timer above matches no row's code, so a dialog that fails to end the loop
    // shows up as a failed comparison instead of a hang.
    QCOMPARE(QCoreApplication::exec(), exitCode);
    QCOMPARE(modals.classNames(), QStringList{"TqxLoginOptDlg"});

    QSettings fresh(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication());
    if (exitCode == 1000) {
        // Released for the restart, with the new server stored.
        QVERIFY(window->tabTexts().isEmpty());
        // `window` is still alive here, so the connection was removed on the way to the restart
        // and not by the window's destructor.
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("TPX")));
        QCOMPARE(fresh.value(QStringLiteral("dbserver/address")).toString(), QStringLiteral("10.1.2.3"));
        QCOMPARE(fresh.value(QStringLiteral("dbserver/port")).toString(), QStringLiteral("3310"));
    } else {
        // Nothing of the dialog's fields is kept.
        QCOMPARE(fresh.value(QStringLiteral("dbserver/address")).toString(),
                 atStartUp ? QString() : m_rig->db().host());
        // At start-up nothing was ever stored, so the value reads as an empty string; from the
        // menu it must still be the rig's port and not the typed 3310.
        QCOMPARE(fresh.value(QStringLiteral("dbserver/port")).toString(),
                 atStartUp ? QString() : QString::number(m_rig->db().port()));
    }
}

// Supplies the QApplication that the widgets, qApp and the exec() call above depend on.
QTEST_MAIN(TstOperatorDialogs)
#include "tst_operatordialogs.moc"
