// A session's page against the real MariaDB: filtering, printing on worker threads into PDF files read back,
// the table of printed units, its messages, reprints, format reloads, start delays and the print log rows.
#include "agent/core/tqcglobal.h"
#include "agent/core/tqclogtable.h"
#include "agent/core/tqclogwriter.h"
#include "agent/core/tqcprintjobs.h"
#include "agent/core/tqcsessionworker.h"
#include "agent/core/tqcsettings.h"
#include "agent/core/tqcunitjournal.h"
#include "agent/core/tqcunitway.h"
#include "agent/core/tqxauditdata.h"
#include "agent/core/tqxsessionconf.h"
#include "agent/widgets/tqcsessionview.h"

#include "tests/support/filterlane.h"
#include "tests/support/messageboxcatcher.h"
#include "tests/support/pdfreadback.h"
#include "tests/support/reportformatwriter.h"
#include "tests/support/sessionpages.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testfiles.h"
#include "tests/support/testservices.h"
#include "tests/support/testtcpproxy.h"

#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>

#include <limits>
#include <memory>

namespace {

TqxAuditData unit(quint32 unitId = 1001, quint32 lotId = 41, const QString &user = QStringLiteral("ann"),
                  const QString &target = QString())
{
    return TqxAuditData(QStringLiteral("S-1"), target, QStringLiteral("HW-1"), user, QString(), lotId, unitId, 1, 3,
                        4, 5, TqxAuditData::FromServicePacket);
}

QStringList rowTexts(const QTableWidget *table, int row)
{
    QStringList texts;
    for (int column = 0; column < table->columnCount(); ++column)
        texts << (table->item(row, column) ? table->item(row, column)->text() : QStringLiteral("<none>"));
    return texts;
}

QString statusMessage(const QTableWidget *table, int row)
{
    return table->item(row, 2)->data(Qt::UserRole).toString();
}

void clickCell(QTableWidget *table, int row, int column)
{
    const QRect cell = table->visualItemRect(table->item(row, column));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

// The text of the tool tip shown when the pointer rests on the cell, as the operator reads it; empty when none
// shows.
QString restOnCell(QTableWidget *table, int row, int column)
{
    // A tip being hidden stays visible for a moment.
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000))
        return QStringLiteral("<an earlier tip stays>");
    const QPoint point = table->visualItemRect(table->item(row, column)).center();
    QHelpEvent help(QEvent::ToolTip, point, table->viewport()->mapToGlobal(point));
    QApplication::sendEvent(table->viewport(), &help);
    QString text;
    if (QToolTip::isVisible()) {
        QTextDocument shown;
        if (Qt::mightBeRichText(QToolTip::text()))
            shown.setHtml(QToolTip::text());
        else
            shown.setPlainText(QToolTip::text());
        text = shown.toPlainText();
    }
    QToolTip::hideText();
    return text;
}

// The unit id shown at a point of the table's rows.
quint32 unitAt(const QTableWidget *table, const QPoint &point)
{
    const int row = table->rowAt(point.y());
    return row < 0 || !table->item(row, 0) ? 0 : table->item(row, 0)->text().toUInt();
}

// The connections open now that were not before: the filters' lane may close an idle one of its own meanwhile.
QStringList openedSince(const QStringList &before)
{
    QStringList opened;
    for (const QString &name : QSqlDatabase::connectionNames()) {
        if (!before.contains(name))
            opened << name;
    }
    return opened;
}

} // namespace

class TstTqcSessionView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void formOfTheView();
    void visibleColumnsShowWhole_data();
    void visibleColumnsShowWhole();
    void showsTheConfiguration_data();
    void showsTheConfiguration();
    void printsAcceptedUnitsToPdf();
    void failedPrintsAreListed_data();
    void failedPrintsAreListed();
    void emptyDefinitionIsRefused();
    void emptyDefinitionHoldsNoUnitBack();
    void resultRowsComeFromTheFirstMatchingUnit();
    void keepsTheNewestUnits();
    void reprintsTheSelectedUnit();
    void reloadsUserPrinters();
    void printsOnTheUsersPrinter();
    void kavrithUnitsUseTheUserPart_data();
    void kavrithUnitsUseTheUserPart();
    void reloadsTheFormat_data();
    void reloadsTheFormat();
    void unitAfterAReloadPrintsWithIt();
    void startDelay_data();
    void startDelay();
    void pendingPrintGoesWithTheView();
    void printsWaitingForTheirTurn();
    void stoppedPrintIsAnError();
    void journalFollowsTheUnit_data();
    void journalFollowsTheUnit();
    void printWaitingForTheDatabase();
    void stoppedPrintStaysInTheJournal();
    void resumedUnits_data();
    void resumedUnits();
    void linksAndClose();
    void newRowsWaitWhileThePointerIsOverTheRows();
    void emptyTableHoldsNothingBack();
    void reprintComesIntoView_data();
    void reprintComesIntoView();
    void rowsInViewStayInPlace_data();
    void rowsInViewStayInPlace();
    void printsTheSelectedRowsUnit();
    void selectedRowReadsInTheSelectionsColour();

private:
    TqxSessionConf pdfSession(const QString &name = QStringLiteral("Session B")) const;
    TqxSessionConf userPrinterSession() const;
    // A view on a page of its own window, shown, with its start delay computed.
    TqcSessionView *openView(const TqxSessionConf &conf);
    QTableWidget *table(TqcSessionView *view) const;
    QList<QVariantList> logRows() const;
    // A journal of the test's own, installed for the process until the test function ends, with a writer of its
    // log rows.
    TqcUnitJournal *installJournal();
    // The journal's log rows are in the table.
    bool logRowsWritten() const;

    QTemporaryDir m_settingsDir;
    std::unique_ptr<TqcGlobal> m_global;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<QTemporaryDir> m_out;
    std::unique_ptr<SessionPages> m_pages;
    std::unique_ptr<TqcUnitJournal> m_journal;
    std::unique_ptr<TqcLogWriter> m_logWriter;
};

void TstTqcSessionView::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    // The views need none of the secrets: no keyring is asked.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_settingsDir.filePath(QStringLiteral("no-bus")).toUtf8());
    TqxAuditData::registerMetaType();
    TqxSessionConf::registerMetaType();
    m_global = std::make_unique<TqcGlobal>(QStringLiteral("TormelTPX-test-sessionview"));
    QVERIFY(!TestFiles::fixtureText(QStringLiteral("reports/session_worker.xml")).isEmpty());
    PELORIN_REQUIRE_SERVICE("mariadb");
    m_db = std::make_unique<TestDatabase>(QStringList{QStringLiteral("quarrix.sql"),
                                                      QStringLiteral("render_certificate.sql")});
    QVERIFY2(m_db->isValid(), qPrintable(m_db->errorText()));
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO Units (UnitID, LotID, User, Model) VALUES (1002, 41, 'bob', 'X')")));
    QVERIFY(m_db->connection(QStringLiteral("TPX")).isOpen());
    QVERIFY(TqcLogTable().ensureLogTable());
}

void TstTqcSessionView::init()
{
    QSettings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication()).clear();
    m_global->setDoubleAuditing(false);
    m_global->serverAccept().setServerId(QStringLiteral("S-1"));
    if (m_db)
        QVERIFY(m_db->exec(QStringLiteral("DELETE FROM Cust_TPXLog")));
    m_out = std::make_unique<QTemporaryDir>();
    QVERIFY(m_out->isValid());
    m_pages = std::make_unique<SessionPages>();
    m_pages->addPage(QStringLiteral("Main"));
    m_pages->addPage(QStringLiteral("List"));
    m_pages->resize(960, 640);
    m_pages->show();
}

void TstTqcSessionView::cleanup()
{
    m_pages.reset();
    TqcPrintJobs::instance()->stopAndJoin(0);
    m_logWriter.reset();
    TqcUnitJournal::install(nullptr);
    m_journal.reset();
    m_out.reset();
}

TqcUnitJournal *TstTqcSessionView::installJournal()
{
    m_journal = std::make_unique<TqcUnitJournal>(m_out->filePath(QStringLiteral("journal/unitjournal.db")));
    if (!m_journal->open())
        return nullptr;
    TqcUnitJournal::install(m_journal.get());
    m_logWriter = std::make_unique<TqcLogWriter>(m_journal.get());
    m_logWriter->start();
    return m_journal.get();
}

bool TstTqcSessionView::logRowsWritten() const
{
    // Into the outbox on the journal's own thread first.
    return TqcUnitWay::instance()->flush(20000)
           && QTest::qWaitFor([this] { return m_journal->logRowCount() == 0; }, 20000);
}

void TstTqcSessionView::cleanupTestCase()
{
    m_db.reset();
}

TqxSessionConf TstTqcSessionView::pdfSession(const QString &name) const
{
    TqxSessionConf conf;
    conf.sName = name;
    conf.bIsPrinter = false;
    conf.sPrinter = m_out->path();
    conf.sLayout = QStringLiteral("Session Worker");
    conf.sReportDef = TestFiles::fixtureText(QStringLiteral("reports/session_worker.xml"));
    conf.nTransformID = 7;
    return conf;
}

TqxSessionConf TstTqcSessionView::userPrinterSession() const
{
    TqxSessionConf conf = pdfSession();
    conf.bIsPrinter = true;
    conf.sPrinter = QStringLiteral("<Assigned to users>");
    return conf;
}

TqcSessionView *TstTqcSessionView::openView(const TqxSessionConf &conf)
{
    auto *view = m_pages->addPage(new TqcSessionView(conf));
    m_pages->stack().setCurrentWidget(view);
    view->computeStartDelay();
    return view;
}

QTableWidget *TstTqcSessionView::table(TqcSessionView *view) const
{
    return view->findChild<QTableWidget *>(QStringLiteral("tbl_Units"));
}

QList<QVariantList> TstTqcSessionView::logRows() const
{
    return m_db->select(QStringLiteral("SELECT Status, ErrorCode, ErrorMessage, UnitID, LotNumber FROM Cust_TPXLog "
                                       "ORDER BY ID"));
}

void TstTqcSessionView::formOfTheView()
{
    TqcSessionView view(pdfSession());
    QCOMPARE(view.objectName(), QStringLiteral("TqcSessionView"));
    QCOMPARE(view.size(), QSize(949, 605));
    auto *grid = view.findChild<QGridLayout *>(QStringLiteral("gridLayout"));
    QVERIFY(grid);
    QCOMPARE(view.layout(), static_cast<QLayout *>(grid));
    // The filters at the top centre with the links to their left, the table box below over three columns, the
    // close button centred beneath, stretching spacers at the sides.
    auto *filters = view.findChild<QGroupBox *>(QStringLiteral("grb_PrintInfo"));
    auto *units = view.findChild<QGroupBox *>(QStringLiteral("grb_Units"));
    const auto cell = [grid](QObject *object) {
        int row = -1, column = -1, rows = 0, columns = 0;
        for (int i = 0; i < grid->count(); ++i) {
            QLayoutItem *item = grid->itemAt(i);
            const bool found = item->widget() == object || item->layout() == object
                               || (item->layout() && item->layout()->indexOf(qobject_cast<QWidget *>(object)) >= 0);
            if (found)
                grid->getItemPosition(i, &row, &column, &rows, &columns);
        }
        return QList<int>{row, column, rows, columns};
    };
    QCOMPARE(cell(view.findChild<QLabel *>(QStringLiteral("lbl_GotoMain"))), (QList<int>{0, 1, 1, 1}));
    QCOMPARE(cell(view.findChild<QLabel *>(QStringLiteral("lbl_GotoSessionList"))), (QList<int>{0, 1, 1, 1}));
    QCOMPARE(cell(filters), (QList<int>{0, 2, 1, 1}));
    QCOMPARE(cell(units), (QList<int>{1, 1, 1, 3}));
    QCOMPARE(cell(view.findChild<QPushButton *>(QStringLiteral("btn_CloseSession"))), (QList<int>{2, 1, 1, 3}));
    for (int column : {0, 3}) {
        QLayoutItem *side = grid->itemAtPosition(0, column);
        QVERIFY(side && side->spacerItem());
        QVERIFY(side->spacerItem()->expandingDirections() & Qt::Horizontal);
    }
    QCOMPARE(filters->title(), QStringLiteral("FILTERS"));
    QCOMPARE(units->title(), QStringLiteral("PRINTED UNITS"));

    auto *note = view.findChild<QLabel *>(QStringLiteral("lbl_PrintForSecured"));
    QCOMPARE(note->parentWidget(), static_cast<QWidget *>(units));
    QCOMPARE(note->text(), QStringLiteral("This session prints labels for removed disks"));
    QVERIFY(note->styleSheet().contains(QLatin1String("#DF0101")));
    QCOMPARE(view.findChild<QLabel *>(QStringLiteral("lbl_SQLQueryValue"))->wordWrap(), true);
    for (const char *link : {"lbl_GotoMain", "lbl_GotoSessionList"}) {
        const QString text = view.findChild<QLabel *>(QLatin1String(link))->text();
        QVERIFY2(text.contains(QLatin1String("font-size:12px; color:#0063b1;")), qPrintable(text));
    }

    QTableWidget *table = view.findChild<QTableWidget *>(QStringLiteral("tbl_Units"));
    QCOMPARE(table->parentWidget(), static_cast<QWidget *>(units));
    QStringList headers;
    for (int column = 0; column < table->columnCount(); ++column)
        headers << table->horizontalHeaderItem(column)->text();
    QCOMPARE(headers, (QStringList{"Unit ID", "Lot number", "Status", "Overwrite", "Auditstat", "Audittype"}));
    QCOMPARE(table->horizontalHeader()->defaultSectionSize(), 95);
    QCOMPARE(table->verticalHeader()->defaultSectionSize(), 25);
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);

    auto *print = view.findChild<QPushButton *>(QStringLiteral("btn_Print"));
    QCOMPARE(print->parentWidget(), static_cast<QWidget *>(units));
    QCOMPARE(print->text(), QString());
    auto *close = view.findChild<QPushButton *>(QStringLiteral("btn_CloseSession"));
    QCOMPARE(close->toolTip(), QStringLiteral("Close this session"));
}

void TstTqcSessionView::visibleColumnsShowWhole_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("laterWidth");   // the window's width after the first show; 0: unchanged
    QTest::newRow("at the start") << 960 << 0 << 0;
    QTest::newRow("wider") << 1400 << 0 << 0;
    // Rows that need the vertical scroll bar take no room from the columns.
    QTest::newRow("with many rows") << 960 << 60 << 0;
    // Narrower than the form (1280 x 800 at 150%): the page is first shown before its layout has sized it.
    QTest::newRow("narrower than the form") << 800 << 60 << 0;
    QTest::newRow("made narrower") << 1400 << 60 << 700;
    QTest::newRow("made wider") << 800 << 0 << 1400;
}

void TstTqcSessionView::visibleColumnsShowWhole()
{
    QFETCH(int, width);
    QFETCH(int, rows);
    QFETCH(int, laterWidth);
    m_pages->resize(width, 640);
    TqcSessionView *view = openView(pdfSession());
    QTableWidget *units = table(view);
    QVERIFY(QTest::qWaitForWindowExposed(m_pages.get()));
    for (int row = 0; row < rows; ++row)
        units->insertRow(0);
    QCoreApplication::processEvents();
    if (laterWidth > 0) {
        m_pages->resize(laterWidth, 640);
        QTRY_COMPARE(units->window()->width(), laterWidth);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    int visible = 0;
    for (int column = 0; column < units->columnCount(); ++column) {
        if (!units->isColumnHidden(column)) {
            QVERIFY2(units->columnWidth(column) > 0, qPrintable(QString::number(column)));
            visible += units->columnWidth(column);
        }
    }
    QVERIFY2(visible <= units->viewport()->width(),
             qPrintable(QStringLiteral("%1 of %2").arg(visible).arg(units->viewport()->width())));
    QCOMPARE(units->horizontalScrollBar()->maximum(), 0);
    QVERIFY(units->columnWidth(1) >= units->fontMetrics().horizontalAdvance(QStringLiteral("====Status====")));
    // And the lot number takes the room there is: no more than the scroll bar's width is left over.
    QVERIFY2(units->viewport()->width() - visible <= units->verticalScrollBar()->sizeHint().width(),
             qPrintable(QStringLiteral("%1 of %2").arg(visible).arg(units->viewport()->width())));
}

void TstTqcSessionView::showsTheConfiguration_data()
{
    QTest::addColumn<TqxSessionConf>("conf");
    QTest::addColumn<bool>("doubleAuditing");
    // Caption and value of each row of the filters box; "-" for a hidden row.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("removedDisksNote");
    QTest::addColumn<QStringList>("boxes");

    TqxSessionConf printer;
    printer.sName = QStringLiteral("Session C");
    printer.sPrinter = QStringLiteral("Front desk");
    printer.sLayout = QStringLiteral("Certificate");
    printer.nCopies = 3;
    QTest::newRow("printer, no filters")
        << printer << false
        << QStringList{"Printer:", "Front desk", "Report format:", "Certificate", "Copies:", "3", "User:", "All",
                       "Lot:", "All", "-", "-", "-", "-", "-", "-"}
        << false << QStringList();

    TqxSessionConf filtered = printer;
    filtered.sUser = QStringLiteral("ann");
    filtered.nLotID = 41;
    filtered.sLotNumber = QStringLiteral("L-2024-07");
    filtered.nAudit = 2;
    filtered.sSQLQuery = QStringLiteral("ProductType = 'MONITOR'");
    filtered.bTDXSession = true;
    filtered.bPrintForRemoved = true;
    QTest::newRow("every filter, double auditing")
        << filtered << true
        << QStringList{"Printer:", "Front desk", "Report format:", "Certificate", "Copies:", "3", "User:", "ann",
                       "Lot:", "L-2024-07", "Audit:", "2nd", "SQL Query", "ProductType = 'MONITOR'",
                       "Kavrith plugin: ", "All"}
        << true << QStringList();

    TqxSessionConf plugin = printer;
    plugin.nAudit = 1;
    plugin.bTDXSession = true;
    plugin.sTDXPluginName = QStringLiteral("Wiper");
    QTest::newRow("plugin named, first audit")
        << plugin << true
        << QStringList{"Printer:", "Front desk", "Report format:", "Certificate", "Copies:", "3", "User:", "All",
                       "Lot:", "All", "Audit:", "1st", "-", "-", "Kavrith plugin: ", "Wiper"}
        << false << QStringList();

    TqxSessionConf missing = printer;
    missing.bIsPrinter = false;
    missing.sPrinter = QStringLiteral("/nonexistent/pdf/out");
    missing.nCopies = 1;
    QTest::newRow("missing pdf folder")
        << missing << false
        << QStringList{"PDF dest. folder:", "/nonexistent/pdf/out", "Report format:", "Certificate", "Copies:", "1",
                       "User:", "All", "Lot:", "All", "-", "-", "-", "-", "-", "-"}
        << false
        << QStringList{"The following PDF output folder for Session C does not exist:\n/nonexistent/pdf/out\n"
                       "Please recreate the session with a valid directoy."};
}

void TstTqcSessionView::showsTheConfiguration()
{
    QFETCH(TqxSessionConf, conf);
    QFETCH(bool, doubleAuditing);
    QFETCH(QStringList, rows);
    QFETCH(bool, removedDisksNote);
    QFETCH(QStringList, boxes);
    m_global->setDoubleAuditing(doubleAuditing);

    MessageBoxCatcher catcher;
    TqcSessionView view(conf);
    QCOMPARE(catcher.texts(), boxes);
    for (const MessageBoxCatcher::Box &box : catcher.boxes()) {
        QCOMPARE(box.title, QStringLiteral("Pelorin"));
        QCOMPARE(box.icon, QMessageBox::Information);
        QVERIFY(box.hasParent);
    }
    QCOMPARE(view.windowTitle(), conf.sName);

    const char *const names[] = {"lbl_PrinterOrPdf", "lbl_PrinterOrPdfValue", "lbl_RepFormat", "lbl_RepFrmtValue",
                                 "lbl_Copies",       "lbl_CopiesValue",       "lbl_User",      "lbl_UserValue",
                                 "lbl_Lot_2",        "lbl_LotValue",          "lbl_Audit",     "lbl_AuditNumber",
                                 "lbl_SQLQuery",     "lbl_SQLQueryValue",     "lbl_TDXPlugin", "lbl_TDXPluginValue"};
    QStringList shown;
    for (const char *name : names) {
        auto *label = view.findChild<QLabel *>(QString::fromLatin1(name));
        QVERIFY2(label, name);
        shown << (label->isHidden() ? QStringLiteral("-") : label->text());
    }
    QCOMPARE(shown, rows);
    QCOMPARE(!view.findChild<QLabel *>(QStringLiteral("lbl_PrintForSecured"))->isHidden(), removedDisksNote);
    QCOMPARE(view.findChild<QLabel *>(QStringLiteral("lbl_PrinterOrPdfValue"))->styleSheet(),
             boxes.isEmpty() ? QString() : QStringLiteral("Color:red"));
    QTableWidget *units = table(&view);
    QCOMPARE(units->columnCount(), 6);
    QCOMPARE(QList<bool>({units->isColumnHidden(2), units->isColumnHidden(3), units->isColumnHidden(4)}),
             QList<bool>({false, true, true}));
    QCOMPARE(view.findChild<QGroupBox *>(QStringLiteral("grb_PrintInfo"))->title(), QStringLiteral("FILTERS"));
}

void TstTqcSessionView::printsAcceptedUnitsToPdf()
{
    TqcSettings::setSettingsValue(QStringLiteral("logging/postaction"), true);
    TqcSettings::setSettingsValue(QStringLiteral("parameters/CompanyName"), QStringLiteral("Quarrix Ltd"));
    TqcSettings::setSettingsValue(QStringLiteral("parameters/CompanyLogo"), QStringLiteral("q.png"));
    TqcSettings::setSettingsValue(QStringLiteral("filesaving/nametype"), 2);
    // Made before the server's first acceptance: the print takes the server id of the time it starts.
    m_global->serverAccept().setServerId(QString());
    TqcSessionView *view = openView(pdfSession());
    m_global->serverAccept().setServerId(QStringLiteral("S-late"));
    QTableWidget *units = table(view);

    // Meant for another session: no trace.
    view->OnReceiveDataPacket(unit(1001, 41, QStringLiteral("ann"), QStringLiteral("Session C")));
    QVERIFY(filtersSettled());
    QCOMPARE(view->acceptedUnits().size(), 0);

    view->OnReceiveDataPacket(unit());
    QVERIFY(filtersSettled());
    QCOMPARE(view->acceptedUnits().size(), 1);
    QCOMPARE(view->acceptedUnits().first().sLotNumber, QStringLiteral("L-2024-07"));
    QTRY_COMPARE_WITH_TIMEOUT(units->rowCount(), 1, 60000);
    QCOMPARE(rowTexts(units, 0), QStringList({"1001", "L-2024-07", "OK", "3", "4", "5"}));
    QCOMPARE(units->item(0, 2)->foreground().color(), QColor(76, 153, 0));
    QCOMPARE(statusMessage(units, 0), QString());
    QCOMPARE(restOnCell(units, 0, 2), QString());
    for (int column = 0; column < 6; ++column)
        QVERIFY(!(units->item(0, column)->flags() & Qt::ItemIsEditable));

    const QString pdf = QDir(m_out->path()).filePath(QStringLiteral("SN-ABC-123.pdf"));
    QVERIFY(QFile::exists(pdf));
    const QString text = PdfReadback::text(pdf).simplified();
    for (const char *line : {"Unit 1001 lot 41 transform 7", "Company Quarrix Ltd logo q.png", "Server S-late",
                             "Overwrite 3 status 4 type 5", "Serial SN-ABC-123"})
        QVERIFY2(text.contains(QLatin1String(line)), qPrintable(text));

    QCOMPARE(logRows(),
             QList<QVariantList>({{"PRINT", "B", "", 1001, "L-2024-07"}, {"OK", "B", "", 1001, "L-2024-07"}}));
    QCOMPARE(view->serverId(), QStringLiteral("S-late"));

    // A click on an OK status shows nothing.
    MessageBoxCatcher catcher;
    clickCell(units, 0, 2);
    QTest::qWait(30);
    QCOMPARE(catcher.texts(), QStringList());
}

void TstTqcSessionView::failedPrintsAreListed_data()
{
    QTest::addColumn<bool>("userPrinters");
    QTest::addColumn<QString>("printerList");
    QTest::addColumn<QString>("definition");   // empty: the working one
    QTest::addColumn<QString>("message");      // empty: the report's own (not empty)
    QTest::addColumn<bool>("preActionRow");

    QTest::newRow("no printer for the user")
        << true << "bob<->Front desk" << QString() << "No default printer assigned to user ann" << false;
    QTest::newRow("user's printer not installed")
        << true << "bob<->Front desk,ann<->Ghost printer" << QString()
        << "Default printer (Ghost printer) assigned to user ann does not exist." << false;
    QTest::newRow("report fails") << false << QString()
                                  << "<PXReport version=\"2.20\" type=\"report\"><datasources><datasource id=\"u\" "
                                     "type=\"sql\" connection=\"internal\" openRole=\"begin\">SELECT NoSuchColumn "
                                     "FROM Units</datasource></datasources></PXReport>"
                                  << QString() << true;
}

void TstTqcSessionView::failedPrintsAreListed()
{
    QFETCH(bool, userPrinters);
    QFETCH(QString, printerList);
    QFETCH(QString, definition);
    QFETCH(QString, message);
    QFETCH(bool, preActionRow);
    TqcSettings::setSettingsValue(QStringLiteral("logging/postaction"), true);
    TqcSettings::setSettingsValue(QStringLiteral("DefPrinters/List"), printerList);
    TqxSessionConf conf = userPrinters ? userPrinterSession() : pdfSession(QStringLiteral("Session AD"));
    if (!definition.isEmpty())
        conf.sReportDef = definition;
    TqcSessionView *view = openView(conf);
    QTableWidget *units = table(view);

    view->OnReceiveDataPacket(unit());
    QVERIFY(filtersSettled());
    QTRY_COMPARE_WITH_TIMEOUT(units->rowCount(), 1, 60000);
    QCOMPARE(rowTexts(units, 0), QStringList({"1001", "L-2024-07", "ERROR", "3", "4", "5"}));
    QCOMPARE(units->item(0, 2)->foreground().color(), QColor(199, 0, 0));
    const QString shownMessage = statusMessage(units, 0);
    if (message.isEmpty())
        QVERIFY(!shownMessage.isEmpty());
    else
        QCOMPARE(shownMessage, message);
    if (userPrinters)
        QCOMPARE(view->lastError(), message);
    // The reason shows where the pointer rests, on the status cell only; the click below still opens it.
    QCOMPARE(restOnCell(units, 0, 2), shownMessage);
    QCOMPARE(restOnCell(units, 0, 0), QString());

    MessageBoxCatcher catcher;
    clickCell(units, 0, 0);   // not the status cell
    clickCell(units, 0, 2);
    QTRY_COMPARE(catcher.boxes().size(), 1);
    QCOMPARE(catcher.boxes().first().title, QStringLiteral("Pelorin"));
    QCOMPARE(catcher.boxes().first().text, shownMessage);
    QCOMPARE(catcher.boxes().first().icon, QMessageBox::Information);

    const QString letter = conf.sName.right(1);
    QList<QVariantList> expected;
    if (preActionRow)
        expected.append({"PRINT", letter, "", 1001, "L-2024-07"});
    expected.append({"ERROR", letter, shownMessage.left(250), 1001, "L-2024-07"});
    QCOMPARE(logRows(), expected);
}

// The unit is not lost from every record: an ERROR row in the table and in the log, besides the box; a second unit
// while the box is open adds its row without a second box.
void TstTqcSessionView::emptyDefinitionIsRefused()
{
    TqcSettings::setSettingsValue(QStringLiteral("logging/postaction"), true);
    TqxSessionConf conf = pdfSession();
    conf.sReportDef.clear();
    TqcSessionView *view = openView(conf);
    const QString text = QStringLiteral("Report document source is empty");

    // The box opens without holding the delivery up; a second unit while it is open adds its row and opens no
    // second box; then the box is answered.
    view->OnReceiveDataPacket(unit());
    view->OnReceiveDataPacket(unit(1002, 41, QStringLiteral("bob")));
    QVERIFY(filtersSettled());
    QCOMPARE(view->findChildren<QMessageBox *>().size(), 1);
    QStringList boxes;
    QPointer<QMessageBox> answered;
    QTimer answerer;
    connect(&answerer, &QTimer::timeout, view, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box == answered)
            return;
        answered = box;
        boxes << box->text();
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->windowTitle(), QStringLiteral("Pelorin"));
        QVERIFY(box->parentWidget());
        box->button(QMessageBox::Ok)->click();
    });
    answerer.start(1);
    QTRY_VERIFY(!boxes.isEmpty());
    QTest::qWait(50);
    answerer.stop();
    QCOMPARE(boxes, QStringList{text});
    QCOMPARE(view->lastError(), text);
    QTableWidget *units = table(view);
    QCOMPARE(units->rowCount(), 2);
    QCOMPARE(rowTexts(units, 1), QStringList({"1001", "L-2024-07", "ERROR", "3", "4", "5"}));
    QCOMPARE(statusMessage(units, 1), text);
    QCOMPARE(units->item(0, 0)->text(), QStringLiteral("1002"));
    QCOMPARE(statusMessage(units, 0), text);
    QCOMPARE(logRows(), QList<QVariantList>({{"ERROR", "B", text, 1001, "L-2024-07"},
                                             {"ERROR", "B", text, 1002, "L-2024-07"}}));
    QCOMPARE(QDir(m_out->path()).entryList(QDir::Files), QStringList());
}

// Units reach the sessions one after another (as the main window hands them out): a session whose definition
// reads as empty shows its box, and the next session prints the unit while nobody has answered it.
void TstTqcSessionView::emptyDefinitionHoldsNoUnitBack()
{
    TqxSessionConf empty = pdfSession(QStringLiteral("Session A"));
    empty.sReportDef.clear();
    TqcSessionView *first = openView(empty);
    TqcSessionView *second = openView(pdfSession(QStringLiteral("Session B")));
    // Only a box that holds the delivery up is ever answered, after a while, so that the test ends.
    bool answeredToGoOn = false;
    QTimer::singleShot(5000, first, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            answeredToGoOn = true;
            box->button(QMessageBox::Ok)->click();
        }
    });

    for (TqcSessionView *view : {first, second})
        view->OnReceiveDataPacket(unit());
    QVERIFY(filtersSettled());
    QVERIFY2(!answeredToGoOn, "the unit reached the next session only once the box was answered");
    QCOMPARE(second->acceptedUnits().size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(table(second)->rowCount(), 1, 60000);
    QCOMPARE(rowTexts(table(second), 0), QStringList({"1001", "L-2024-07", "OK", "3", "4", "5"}));
    QVERIFY(QFile::exists(m_out->filePath(QStringLiteral("1001.pdf"))));

    // The box is still open, waiting for the operator.
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QCOMPARE(box->text(), QStringLiteral("Report document source is empty"));
    QCOMPARE(box->parentWidget(), static_cast<QWidget *>(first));
    QCOMPARE(rowTexts(table(first), 0), QStringList({"1001", "L-2024-07", "ERROR", "3", "4", "5"}));
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY(!answeredToGoOn);
}

void TstTqcSessionView::resultRowsComeFromTheFirstMatchingUnit()
{
    TqcSessionView *view = openView(userPrinterSession());
    QTableWidget *units = table(view);
    // The same unit and values twice, the second time with a lot the database does not know.
    view->OnReceiveDataPacket(unit(1001, 41));
    QVERIFY(filtersSettled());
    TqxAuditData second = unit(1001, 999);
    second.sLotNumber = QStringLiteral("as announced");
    view->OnReceiveDataPacket(second);
    QVERIFY(filtersSettled());
    QCOMPARE(view->acceptedUnits().size(), 2);
    QCOMPARE(view->acceptedUnits().at(1).sLotNumber, QStringLiteral("as announced"));
    QCOMPARE(units->rowCount(), 2);
    QCOMPARE(rowTexts(units, 0), rowTexts(units, 1));
    QCOMPARE(units->item(0, 1)->text(), QStringLiteral("L-2024-07"));

    // A result for values no accepted unit has adds nothing.
    view->OnReportResult(1001, 9, 4, 5, true, QString());
    QCOMPARE(units->rowCount(), 2);
}

// A plant runs for weeks: after 100,000 units a session keeps the newest kKeptUnits in its table and among its
// accepted units, the newest at the top. A unit accepted twice is found by its later record once the earlier
// one has gone; a result for a unit no longer kept adds nothing.
void TstTqcSessionView::keepsTheNewestUnits()
{
    const int kept = TqcSessionView::kKeptUnits;
    QCOMPARE(kept, 10000);
    constexpr quint32 kUnits = 100000;
    constexpr quint32 kTwice = 4000000000u;
    TqxSessionConf conf = pdfSession();
    conf.sReportDef.clear();   // nothing runs: each unit gets its row at once
    TqcSessionView *view = openView(conf);
    QTableWidget *units = table(view);
    // A lot the database does not know: each unit keeps the lot number it was announced with.
    auto announced = [](quint32 id, const QString &lotNumber) {
        TqxAuditData u = unit(id, 999);
        u.sLotNumber = lotNumber;
        return u;
    };

    for (quint32 id = 1; id <= kUnits; ++id) {
        view->OnReceiveDataPacket(announced(id, QStringLiteral("L-%1").arg(id)));
        if (id == kUnits - 12000)
            view->OnReceiveDataPacket(announced(kTwice, QStringLiteral("earlier")));
        if (id == kUnits - 5000)
            view->OnReceiveDataPacket(announced(kTwice, QStringLiteral("later")));
    }
    // A hundred thousand units: on a loaded machine under the sanitizers their filtering takes minutes.
    QVERIFY(filtersSettled(600000));
    QCOMPARE(units->rowCount(), kept);
    QCOMPARE(rowTexts(units, 0), QStringList({"100000", "L-100000", "ERROR", "3", "4", "5"}));
    QCOMPARE(units->item(kept - 1, 0)->text(), QString::number(kUnits - kept + 2));
    const QList<TqxAuditData> accepted = view->acceptedUnits();
    QCOMPARE(accepted.size(), kept);
    QCOMPARE(accepted.first().nUnitID, kUnits - kept + 2);
    QCOMPARE(accepted.last().nUnitID, kUnits);

    // Results are built from the first record still kept.
    view->OnReportResult(kTwice, 3, 4, 5, true, QString());
    QCOMPARE(rowTexts(units, 0), QStringList({"4000000000", "later", "OK", "3", "4", "5"}));
    view->OnReportResult(1, 3, 4, 5, true, QString());
    QCOMPARE(units->item(0, 0)->text(), QStringLiteral("4000000000"));
    QCOMPARE(units->rowCount(), kept);

    // A reprint finds the later record too.
    view->OnTableUnitsItemClicked(units->item(0, 1));
    view->OnPrintSelectedItem();
    QCOMPARE(rowTexts(units, 0), QStringList({"4000000000", "later", "ERROR", "3", "4", "5"}));
    QCOMPARE(view->acceptedUnits().size(), kept);

    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    QVERIFY(box);
    box->button(QMessageBox::Ok)->click();
}

void TstTqcSessionView::reprintsTheSelectedUnit()
{
    TqcSettings::setSettingsValue(QStringLiteral("DefPrinters/List"), QStringLiteral("<->Ghost printer"));
    TqcSessionView *view = openView(userPrinterSession());
    QTableWidget *units = table(view);
    auto *print = view->findChild<QPushButton *>(QStringLiteral("btn_Print"));
    QCOMPARE(print->toolTip(), QStringLiteral("Print selected unit"));
    QCOMPARE(print->size(), QSize(30, 22));
    QVERIFY(QTest::qWaitForWindowActive(m_pages.get()));

    MessageBoxCatcher catcher;
    QTest::mouseClick(print, Qt::LeftButton);
    QCOMPARE(catcher.texts(), QStringList{"Please select item to print"});
    QVERIFY(!catcher.boxes().first().hasParent);
    // The table is the window's focus widget (it has the focus once the window is active again).
    QCOMPARE(m_pages->focusWidget(), units);
    catcher.clear();

    // A unit announced without a user name, with an id past the signed range, is listed and can be printed
    // again like any other.
    view->OnReceiveDataPacket(unit(3000000000u, 41, QString()));
    view->OnReceiveDataPacket(unit(1002, 41, QStringLiteral("bob")));
    QVERIFY(filtersSettled());
    QCOMPARE(units->rowCount(), 2);
    QCOMPARE(units->item(1, 0)->text(), QStringLiteral("3000000000"));
    QCOMPARE(statusMessage(units, 1),
             QStringLiteral("Default printer (Ghost printer) assigned to user  does not exist."));

    clickCell(units, 1, 1);
    QTest::mouseClick(print, Qt::LeftButton);
    QCOMPARE(units->rowCount(), 3);
    QCOMPARE(units->item(0, 0)->text(), QStringLiteral("3000000000"));
    clickCell(units, 1, 0);   // bob's row
    QTest::mouseClick(print, Qt::LeftButton);
    QCOMPARE(units->rowCount(), 4);
    QCOMPARE(rowTexts(units, 0), QStringList({"1002", "L-2024-07", "ERROR", "3", "4", "5"}));
    QCOMPARE(statusMessage(units, 0), QStringLiteral("No default printer assigned to user bob"));
    // A reprint runs no filter and adds no unit.
    QCOMPARE(view->acceptedUnits().size(), 2);
    QCOMPARE(catcher.texts(), QStringList());
}

void TstTqcSessionView::reloadsUserPrinters()
{
    TqcSessionView *view = openView(userPrinterSession());
    QTableWidget *units = table(view);
    view->OnReceiveDataPacket(unit());
    QVERIFY(filtersSettled());
    QCOMPARE(statusMessage(units, 0), QStringLiteral("No default printer assigned to user ann"));

    TqcSettings::setSettingsValue(QStringLiteral("DefPrinters/List"),
                                QStringLiteral("ann<->Old,broken entry,ann<->Ghost printer,,x<->y<->z"));
    view->OnReceiveDataPacket(unit());
    QVERIFY(filtersSettled());
    QCOMPARE(statusMessage(units, 0), QStringLiteral("No default printer assigned to user ann"));
    view->OnLoadDefaultPrinters();
    view->OnReceiveDataPacket(unit());
    QVERIFY(filtersSettled());
    QCOMPARE(statusMessage(units, 0),
             QStringLiteral("Default printer (Ghost printer) assigned to user ann does not exist."));
}

void TstTqcSessionView::printsOnTheUsersPrinter()
{
    PELORIN_REQUIRE_SERVICE("cups");
    const QString queue = qEnvironmentVariable("PELORIN_TEST_PRINTER");
    const QString device = qEnvironmentVariable("PELORIN_TEST_PRINTER_FILE");
    QFile::remove(device);
    TqcSettings::setSettingsValue(QStringLiteral("DefPrinters/List"), QStringLiteral("bob<->Nowhere,ann<->") + queue);
    TqcSessionView *view = openView(userPrinterSession());
    QTableWidget *units = table(view);
    view->OnReceiveDataPacket(unit());
    QVERIFY(filtersSettled());
    QTRY_COMPARE_WITH_TIMEOUT(units->rowCount(), 1, 60000);
    QCOMPARE(rowTexts(units, 0), QStringList({"1001", "L-2024-07", "OK", "3", "4", "5"}));

    const QString printed = m_out->filePath(QStringLiteral("printed.pdf"));
    QString error;
    QVERIFY2(PdfReadback::waitForPrintedJob(queue, device, printed, 60000, &error), qPrintable(error));
    QVERIFY(PdfReadback::text(printed).simplified().contains(QLatin1String("Unit 1001 lot 41 transform 7")));
}

void TstTqcSessionView::kavrithUnitsUseTheUserPart_data()
{
    QTest::addColumn<QString>("userField");
    QTest::addColumn<QString>("message");
    QTest::newRow("user and plugin") << "ann$__$Wiper"
                                     << "Default printer (Ghost printer) assigned to user ann does not exist.";
    QTest::newRow("no plugin part") << "ann" << "Default printer (Ghost printer) assigned to user ann does not exist.";
    // Three pieces do not split: the user stays whole, and has no printer.
    QTest::newRow("separator twice") << "ann$__$a$__$b" << "No default printer assigned to user ann$__$a$__$b";
}

// A Kavrith unit's user field carries its plugin; the per-user printer is the user's.
void TstTqcSessionView::kavrithUnitsUseTheUserPart()
{
    QFETCH(QString, userField);
    QFETCH(QString, message);
    TqcSettings::setSettingsValue(QStringLiteral("DefPrinters/List"), QStringLiteral("ann<->Ghost printer"));
    TqxSessionConf conf = userPrinterSession();
    conf.bTDXSession = true;
    TqcSessionView *view = openView(conf);
    TqxAuditData kavrith = unit(1001, 41, userField);
    kavrith.nSource = TqxAuditData::FromKavrithPacket;
    view->OnReceiveDataPacket(kavrith);
    QVERIFY(filtersSettled());
    QCOMPARE(view->acceptedUnits().size(), 1);
    QCOMPARE(view->acceptedUnits().first().sUser, userField);
    QCOMPARE(table(view)->rowCount(), 1);
    QCOMPARE(statusMessage(table(view), 0), message);
}

void TstTqcSessionView::reloadsTheFormat_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("reportDef");
    QTest::addColumn<int>("transformId");

    QTest::newRow("format changed in the database") << "Stored" << "<PXReport name=\"stored\"/>" << 9;
    QTest::newRow("format gone") << "Gone" << "<PXReport name=\"kept\"/>" << 3;
}

void TstTqcSessionView::reloadsTheFormat()
{
    QFETCH(QString, layout);
    QFETCH(QString, reportDef);
    QFETCH(int, transformId);
    QString error;
    QVERIFY2(ReportFormatWriter::insert(*m_db, 1, QStringLiteral("Stored"), ReportFormatWriter::params(1, 9),
                                        ReportFormatWriter::dataV3("<PXReport name=\"stored\"/>"), &error),
             qPrintable(error));
    TqxSessionConf conf = pdfSession();
    conf.sLayout = layout;
    conf.sReportDef = QStringLiteral("<PXReport name=\"kept\"/>");
    conf.nTransformID = 3;
    TqcSessionView view(conf);
    view.OnReloadFormat();
    // Asked off the GUI thread.
    QVERIFY(filtersSettled());
    QCOMPARE(view.sessionConf().sReportDef, reportDef);
    QCOMPARE(view.sessionConf().nTransformID, transformId);
    QCOMPARE(view.sessionConf().sName, conf.sName);
    QVERIFY(m_db->exec(QStringLiteral("DELETE FROM Clients_Formats")));
}

// A unit handed on right after a reload is decided after the reload's answer, and prints with the definition it
// loaded: the one the session had would refuse it.
void TstTqcSessionView::unitAfterAReloadPrintsWithIt()
{
    const auto cleanup = qScopeGuard([this] { m_db->exec(QStringLiteral("DELETE FROM Clients_Formats")); });
    TqxSessionConf conf = pdfSession();
    QVERIFY(ReportFormatWriter::insert(*m_db, 1, conf.sLayout, ReportFormatWriter::params(1, 7),
                                       ReportFormatWriter::dataV3(conf.sReportDef.toUtf8())));
    conf.sReportDef.clear();
    TqcSessionView *view = openView(conf);
    view->OnReloadFormat();
    view->OnReceiveDataPacket(unit());
    QVERIFY(filtersSettled());
    QTRY_COMPARE_WITH_TIMEOUT(table(view)->rowCount(), 1, 60000);
    QCOMPARE(rowTexts(table(view), 0), QStringList({"1001", "L-2024-07", "OK", "3", "4", "5"}));
    QCOMPARE(view->findChildren<QMessageBox *>().size(), 0);
    QCOMPARE(view->sessionConf().nTransformID, 7);
}

void TstTqcSessionView::startDelay_data()
{
    QTest::addColumn<QVariant>("startDelay");
    QTest::addColumn<QVariant>("fixedStartDelay");
    QTest::addColumn<quint32>("delayMs");   // of the third session page

    QTest::newRow("none") << QVariant() << QVariant() << 0u;
    QTest::newRow("per page and fixed") << QVariant(1.5) << QVariant(2) << 5000u;
    QTest::newRow("negative per page") << QVariant(-1.5) << QVariant(2) << 2000u;
    QTest::newRow("negative fixed") << QVariant(0.25) << QVariant(-3) << 500u;
    QTest::newRow("texts as the store keeps them") << QVariant("0.0015") << QVariant("0.0004") << 3u;
    QTest::newRow("not a number") << QVariant("soon") << QVariant("1") << 1000u;
    QTest::newRow("beyond 32 bits") << QVariant("1e12") << QVariant() << std::numeric_limits<quint32>::max();
    QTest::newRow("infinite fixed") << QVariant() << QVariant("inf") << std::numeric_limits<quint32>::max();
}

void TstTqcSessionView::startDelay()
{
    QFETCH(QVariant, startDelay);
    QFETCH(QVariant, fixedStartDelay);
    QFETCH(quint32, delayMs);
    if (startDelay.isValid())
        TqcSettings::setSettingsValue(QStringLiteral("SessionOpts/startDelay"), startDelay);
    if (fixedStartDelay.isValid())
        TqcSettings::setSettingsValue(QStringLiteral("SessionOpts/fixedStartDelay"), fixedStartDelay);
    m_pages->addPage(QStringLiteral("Session A"));
    m_pages->addPage(QStringLiteral("Log"));
    m_pages->addPage(QStringLiteral("Session C"));
    TqcSessionView *view = openView(pdfSession(QStringLiteral("Session D")));
    QCOMPARE(view->startDelayMs(), delayMs);

    // Computed once: later settings do not change it.
    TqcSettings::setSettingsValue(QStringLiteral("SessionOpts/fixedStartDelay"), 9);
    QCOMPARE(view->startDelayMs(), delayMs);
}

void TstTqcSessionView::pendingPrintGoesWithTheView()
{
    TqcSettings::setSettingsValue(QStringLiteral("SessionOpts/fixedStartDelay"), 30);
    TqcSettings::setSettingsValue(QStringLiteral("logging/postaction"), true);
    const QStringList connections = QSqlDatabase::connectionNames();
    QPointer<TqcSessionView> view = openView(pdfSession());
    QCOMPARE(view->startDelayMs(), 30000u);
    view->OnReceiveDataPacket(unit());
    QVERIFY(filtersSettled());
    QCOMPARE(view->acceptedUnits().size(), 1);
    delete view.data();
    QTest::qWait(100);
    QCOMPARE(QDir(m_out->path()).entryList(QDir::Files), QStringList());
    QCOMPARE(logRows(), QList<QVariantList>());
    QCOMPARE(openedSince(connections), QStringList());
}

// With one render at a time the second unit waits for the first; a print still waiting when the session closes is
// dropped like one waiting for its delay, the one under way finishes.
void TstTqcSessionView::printsWaitingForTheirTurn()
{
    TqcSettings::setSettingsValue(TqcPrintJobs::settingKey(), 1);
    const QStringList connections = QSqlDatabase::connectionNames();
    TqxSessionConf conf = pdfSession();
    // A print that takes a moment on the database.
    conf.sReportDef.replace(QLatin1String("SELECT UnitID"), QLatin1String("SELECT SLEEP(1) AS Pause, UnitID"));
    QVERIFY(conf.sReportDef.contains(QLatin1String("SLEEP(1)")));
    QPointer<TqcSessionView> view = openView(conf);
    QTableWidget *units = table(view);

    view->OnReceiveDataPacket(unit(1001));
    view->OnReceiveDataPacket(unit(1002, 41, QStringLiteral("bob")));
    QVERIFY(filtersSettled());
    QCOMPARE(TqcPrintJobs::instance()->running(), 1);
    QCOMPARE(TqcPrintJobs::instance()->waiting(), 1);
    // Its turn comes when the first has ended.
    QTRY_COMPARE_WITH_TIMEOUT(units->rowCount(), 1, 60000);
    QCOMPARE(units->item(0, 0)->text(), QStringLiteral("1001"));
    QTRY_COMPARE_WITH_TIMEOUT(TqcPrintJobs::instance()->waiting(), 0, 10000);
    QCOMPARE(TqcPrintJobs::instance()->running(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(units->rowCount(), 2, 60000);
    QCOMPARE(rowTexts(units, 0), QStringList({"1002", "L-2024-07", "OK", "3", "4", "5"}));
    QTRY_COMPARE_WITH_TIMEOUT(TqcPrintJobs::instance()->running(), 0, 10000);

    // Closed while the third waits: it never starts.
    QVERIFY(QFile::remove(m_out->filePath(QStringLiteral("1001.pdf"))));
    QVERIFY(QFile::remove(m_out->filePath(QStringLiteral("1002.pdf"))));
    view->OnReceiveDataPacket(unit(1001));
    view->OnReceiveDataPacket(unit(1002, 41, QStringLiteral("bob")));
    QVERIFY(filtersSettled());
    QCOMPARE(TqcPrintJobs::instance()->waiting(), 1);
    delete view.data();
    QCOMPARE(TqcPrintJobs::instance()->waiting(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(TqcPrintJobs::instance()->running(), 0, 60000);
    QTest::qWait(50);
    QCOMPARE(QDir(m_out->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"1001.pdf"});
    TqcPrintJobs::instance()->stopAndJoin(0);
    QCOMPARE(openedSince(connections), QStringList());
}

// At the exit a print that runs on is stopped: its unit gets an ERROR row that says so, never an OK one, and with
// print logging on its "ERROR" row after the "PRINT" one, all before the stop returns.
void TstTqcSessionView::stoppedPrintIsAnError()
{
    TqcSettings::setSettingsValue(QStringLiteral("logging/postaction"), true);
    TqxSessionConf conf = pdfSession();
    conf.sReportDef.replace(QLatin1String("SELECT UnitID"), QLatin1String("SELECT SLEEP(3) AS Pause, UnitID"));
    QVERIFY(conf.sReportDef.contains(QLatin1String("SLEEP(3)")));
    TqcSessionView *view = openView(conf);
    QTableWidget *units = table(view);
    view->OnReceiveDataPacket(unit());
    QVERIFY(filtersSettled());
    QTRY_COMPARE_WITH_TIMEOUT(logRows().size(), 1, 20000);
    QCOMPARE(TqcPrintJobs::instance()->running(), 1);

    TqcPrintJobs::instance()->stopAndJoin(0);
    QCOMPARE(TqcPrintJobs::instance()->running(), 0);
    QCOMPARE(units->rowCount(), 1);
    QCOMPARE(rowTexts(units, 0), QStringList({"1001", "L-2024-07", "ERROR", "3", "4", "5"}));
    const QString stopped = TqcSessionWorker::stoppedMessage();
    QCOMPARE(statusMessage(units, 0), stopped);
    QCOMPARE(logRows(), QList<QVariantList>({{"PRINT", "B", "", 1001, "L-2024-07"},
                                             {"ERROR", "B", stopped, 1001, "L-2024-07"}}));
    QCOMPARE(QDir(m_out->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TstTqcSessionView::journalFollowsTheUnit_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("status");   // of the row; empty: none
    QTest::newRow("accepted and printed") << "accepted" << "OK";
    QTest::newRow("refused by the filters") << "declined" << QString();
    QTest::newRow("no printer for the user") << "no printer" << "ERROR";
    QTest::newRow("session opened after the unit came") << "other session" << "OK";
}

// The unit's part for this session after the filters: printing (then gone with the print), declined at once,
// ended as an error when the print cannot start; a unit recorded without this session is printed all the same
// and its part of the session that was open stays.
void TstTqcSessionView::journalFollowsTheUnit()
{
    QFETCH(QString, kind);
    QFETCH(QString, status);
    TqcUnitJournal *journal = installJournal();
    QVERIFY(journal);
    TqxSessionConf conf = kind == QLatin1String("no printer") ? userPrinterSession() : pdfSession();
    conf.sReportDef.replace(QLatin1String("SELECT UnitID"), QLatin1String("SELECT SLEEP(0.5) AS Pause, UnitID"));
    if (kind == QLatin1String("declined")) {
        conf.nLotID = 99;
        conf.sLotNumber = QStringLiteral("L-99");
    }
    TqxSessionConf recorded = conf;
    if (kind == QLatin1String("other session"))
        recorded.sName = QStringLiteral("Session Q");
    QCOMPARE(journal->recordUnit(unit(), {recorded}), TqcUnitJournal::Recorded);
    TqcSessionView *view = openView(conf);
    QTableWidget *units = table(view);

    view->OnReceiveDataPacket(unit());
    QVERIFY(filtersSettled());
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    const QList<TqcUnitJournal::Unit> now = journal->pendingUnits();
    if (kind == QLatin1String("accepted")) {
        QCOMPARE(now.size(), 1);
        QCOMPARE(now.first().sessions.first().state, TqcUnitJournal::Printing);
    } else if (kind == QLatin1String("other session")) {
        QCOMPARE(now.size(), 1);
        QCOMPARE(now.first().sessions.first().conf.sName, QStringLiteral("Session Q"));
        QCOMPARE(now.first().sessions.first().state, TqcUnitJournal::Taken);
    } else {
        QCOMPARE(now.size(), 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(TqcPrintJobs::instance()->running() + TqcPrintJobs::instance()->waiting() == 0, 30000);
    QCOMPARE(units->rowCount(), status.isEmpty() ? 0 : 1);
    if (!status.isEmpty())
        QCOMPARE(units->item(0, 2)->text(), status);
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    QCOMPARE(journal->unitCount(), kind == QLatin1String("other session") ? 1 : 0);
}

// A print that cannot reach the database shows as WAITING, the reason where the pointer rests, and the next try
// updates that row; its end replaces it.
void TstTqcSessionView::printWaitingForTheDatabase()
{
#ifndef PELORIN_TEST_SEAMS
    QSKIP("the pauses between the tries are set through a test seam");
#else
    TestTcpProxy proxy(m_db->host(), quint16(m_db->port()));
    QVERIFY(proxy.up());
    const auto restore = qScopeGuard([this] {
        TqcPrintJobs::instance()->setRetryPauses(5000, 60000);
        m_db->connection(QStringLiteral("TPX"));
    });
    {
        // The agent's connection through the relay: the prints take its values.
        QSqlDatabase tpx = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("TPX"));
        tpx.setHostName(QStringLiteral("127.0.0.1"));
        tpx.setPort(proxy.port());
        tpx.setDatabaseName(m_db->databaseName());
        tpx.setUserName(m_db->user());
        tpx.setPassword(m_db->password());
        QVERIFY(tpx.open());
    }
    TqcPrintJobs::instance()->setRetryPauses(400, 400);
    TqcSettings::setSettingsValue(TqcPrintJobs::retrySettingKey(), 2);
    TqcSessionView *view = openView(pdfSession());
    QTableWidget *units = table(view);
    proxy.down();
    QSignalSpy waits(TqcPrintJobs::instance(), &TqcPrintJobs::printWaiting);

    view->OnReceiveDataPacket(unit());
    QVERIFY(filtersSettled());
    QTRY_COMPARE_WITH_TIMEOUT(units->rowCount(), 1, 30000);
    QCOMPARE(units->item(0, 0)->text(), QStringLiteral("1001"));
    QCOMPARE(units->item(0, 2)->text(), QStringLiteral("WAITING"));
    const QString tip = restOnCell(units, 0, 2);
    QVERIFY2(tip.startsWith(QLatin1String("Unable to open database connection")), qPrintable(tip));
    QVERIFY2(tip.contains(QLatin1String("tried again at")), qPrintable(tip));
    // Tried again and still away: the same row.
    QTRY_VERIFY_WITH_TIMEOUT(waits.size() >= 2, 30000);
    QCOMPARE(units->rowCount(), 1);

    QVERIFY(proxy.up());
    QTRY_COMPARE_WITH_TIMEOUT(units->item(0, 2)->text(), QStringLiteral("OK"), 30000);
    QCOMPARE(units->rowCount(), 1);
    QCOMPARE(restOnCell(units, 0, 2), QString());
    QVERIFY(QFile::exists(m_out->filePath(QStringLiteral("1001.pdf"))));
#endif
}

// Stopped at the program's end, a print the journal holds is not its unit's outcome: a STOPPED row, no log row
// of its end, and its part still in the journal for the next start.
void TstTqcSessionView::stoppedPrintStaysInTheJournal()
{
    TqcSettings::setSettingsValue(QStringLiteral("logging/postaction"), true);
    TqcUnitJournal *journal = installJournal();
    QVERIFY(journal);
    TqxSessionConf conf = pdfSession();
    conf.sReportDef.replace(QLatin1String("SELECT UnitID"), QLatin1String("SELECT SLEEP(3) AS Pause, UnitID"));
    QCOMPARE(journal->recordUnit(unit(), {conf}), TqcUnitJournal::Recorded);
    TqcSessionView *view = openView(conf);
    QTableWidget *units = table(view);
    view->OnReceiveDataPacket(unit());
    QVERIFY(filtersSettled());
    QTRY_COMPARE_WITH_TIMEOUT(logRows().size(), 1, 20000);

    TqcPrintJobs::instance()->stopAndJoin(0);
    QCOMPARE(rowTexts(units, 0), QStringList({"1001", "L-2024-07", "STOPPED", "3", "4", "5"}));
    QVERIFY(statusMessage(units, 0).startsWith(TqcSessionWorker::stoppedMessage()));
    QVERIFY(logRowsWritten());
    QCOMPARE(logRows(), QList<QVariantList>({{"PRINT", "B", "", 1001, "L-2024-07"}}));
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    const QList<TqcUnitJournal::Unit> left = journal->pendingUnits();
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().sessions.first().state, TqcUnitJournal::Printing);
}

void TstTqcSessionView::resumedUnits_data()
{
    QTest::addColumn<bool>("taken");      // the filters had not looked at it
    QTest::addColumn<quint32>("lotId");   // of the unit
    QTest::addColumn<QString>("status");  // empty: no row
    QTest::newRow("accepted before the end") << false << 41u << "OK (resumed)";
    QTest::newRow("taken, the filters accept") << true << 41u << "OK (resumed)";
    // A lot the session does not print: the filters decide again.
    QTest::newRow("taken, the filters refuse") << true << 42u << QString();
}

// A unit the journal held at the start, for a session recorded under another name (a restore renamed it): the
// filters run when they had not, the row says the unit was printed again, the log rows are those of any print,
// and the unit leaves the journal.
void TstTqcSessionView::resumedUnits()
{
    QFETCH(bool, taken);
    QFETCH(quint32, lotId);
    QFETCH(QString, status);
    TqcSettings::setSettingsValue(QStringLiteral("logging/postaction"), true);
    TqcUnitJournal *journal = installJournal();
    QVERIFY(journal);
    TqxSessionConf conf = pdfSession();
    conf.nLotID = 41;
    conf.sLotNumber = QStringLiteral("L-2024-07");
    TqxSessionConf recorded = conf;
    recorded.sName = QStringLiteral("Session D");
    const TqxAuditData held = unit(1001, lotId);
    QCOMPARE(journal->recordUnit(held, {recorded}), TqcUnitJournal::Recorded);
    if (!taken)
        QVERIFY(journal->setState(held, recorded.sName, TqcUnitJournal::Accepted));
    TqcSessionView *view = openView(conf);
    QTableWidget *units = table(view);

    view->resumeUnit(held, recorded.sName, taken);
    QVERIFY(filtersSettled());
    QTRY_VERIFY_WITH_TIMEOUT(TqcPrintJobs::instance()->running() + TqcPrintJobs::instance()->waiting() == 0, 30000);
    QVERIFY(TqcUnitWay::instance()->flush(20000));
    QCOMPARE(journal->unitCount(), 0);
    QVERIFY(logRowsWritten());
    if (status.isEmpty()) {
        QCOMPARE(units->rowCount(), 0);
        QCOMPARE(logRows(), QList<QVariantList>());
        return;
    }
    QCOMPARE(rowTexts(units, 0), QStringList({"1001", "L-2024-07", status, "3", "4", "5"}));
    QCOMPARE(restOnCell(units, 0, 2), QStringLiteral("Printed again from the unit journal at the start."));
    QCOMPARE(logRows(), QList<QVariantList>({{"PRINT", "B", "", 1001, "L-2024-07"}, {"OK", "B", "", 1001, "L-2024-07"}}));
    QVERIFY(QFile::exists(m_out->filePath(QStringLiteral("1001.pdf"))));
}

void TstTqcSessionView::linksAndClose()
{
    TqcSessionView *view = openView(pdfSession(QStringLiteral("Session AZ")));
    QVERIFY(QTest::qWaitForWindowExposed(m_pages.get()));
    QSignalSpy main(view, &TqcSessionView::gotoMain);
    QSignalSpy list(view, &TqcSessionView::gotoSessionList);
    QSignalSpy closed(view, &TqcSessionView::closeSession);

    auto *toMain = view->findChild<QLabel *>(QStringLiteral("lbl_GotoMain"));
    auto *toList = view->findChild<QLabel *>(QStringLiteral("lbl_GotoSessionList"));
    QTest::mouseClick(toMain, Qt::LeftButton, Qt::NoModifier, QPoint(8, toMain->height() / 2));
    QCOMPARE(main.size(), 1);
    QTest::mouseClick(toList, Qt::LeftButton, Qt::NoModifier, QPoint(8, toList->height() / 2));
    QCOMPARE(list.size(), 1);
    QCOMPARE(main.size(), 1);

    auto *close = view->findChild<QPushButton *>(QStringLiteral("btn_CloseSession"));
    QCOMPARE(close->text(), QStringLiteral("Close session"));
    QTest::mouseClick(close, Qt::LeftButton);
    QCOMPARE(closed.size(), 1);
    QCOMPARE(closed.first().first().toString(), QStringLiteral("Session AZ"));
}

// The operator aims at a row: rows that come meanwhile wait (and say so) until the pointer leaves the table, so the
// click lands on the unit aimed at and "Print selected unit" prints it; then they show in order, the newest on top.
void TstTqcSessionView::newRowsWaitWhileThePointerIsOverTheRows()
{
    TqcSessionView *view = openView(userPrinterSession());
    QTableWidget *units = table(view);
    QVERIFY(QTest::qWaitForWindowExposed(m_pages.get()));
    for (quint32 id : {41u, 42u, 43u})
        view->OnReceiveDataPacket(unit(id));
    QVERIFY(filtersSettled());
    QCOMPARE(units->rowCount(), 3);
    auto *note = view->findChild<QLabel *>(QStringLiteral("lbl_HeldRows"));
    QVERIFY(note && !note->isVisible());

    const QPoint aim = units->visualItemRect(units->item(1, 0)).center();
    QCOMPARE(unitAt(units, aim), 42u);
    QTest::mouseMove(units->viewport(), aim);
    QTRY_VERIFY(units->viewport()->underMouse());
    view->OnReceiveDataPacket(unit(44));
    QVERIFY(filtersSettled());
    QCOMPARE(units->rowCount(), 3);
    QCOMPARE(unitAt(units, aim), 42u);
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), QStringLiteral("1 new row shows when the pointer leaves the table"));

    QTest::mouseClick(units->viewport(), Qt::LeftButton, Qt::NoModifier, aim);
    // To the print button: the rows show as the pointer leaves them, then the reprint of 42 on top.
    auto *print = view->findChild<QPushButton *>(QStringLiteral("btn_Print"));
    QTest::mouseMove(print, print->rect().center());
    QTRY_VERIFY(!units->viewport()->underMouse());
    QTRY_COMPARE(units->rowCount(), 4);
    QVERIFY(!note->isVisible());
    QTest::mouseClick(print, Qt::LeftButton);
    QTRY_COMPARE(units->rowCount(), 5);
    QStringList ids;
    for (int row = 0; row < units->rowCount(); ++row)
        ids << units->item(row, 0)->text();
    QCOMPARE(ids, (QStringList{"42", "44", "43", "42", "41"}));
    // The row clicked is still the selected one.
    const QList<QTableWidgetItem *> selected = units->selectedItems();
    QVERIFY(!selected.isEmpty());
    QCOMPARE(selected.first()->row(), 3);
}

// An empty table has no row to push away: the first row shows at once under the pointer; the rows after it wait.
void TstTqcSessionView::emptyTableHoldsNothingBack()
{
    TqcSessionView *view = openView(userPrinterSession());
    QTableWidget *units = table(view);
    QVERIFY(QTest::qWaitForWindowExposed(m_pages.get()));
    auto *note = view->findChild<QLabel *>(QStringLiteral("lbl_HeldRows"));
    QVERIFY(note);
    QTest::mouseMove(units->viewport(), units->viewport()->rect().center());
    QTRY_VERIFY(units->viewport()->underMouse());

    view->OnReceiveDataPacket(unit(41));
    QVERIFY(filtersSettled());
    QCOMPARE(units->rowCount(), 1);
    QVERIFY(!note->isVisible());
    view->OnReceiveDataPacket(unit(42));
    view->OnReceiveDataPacket(unit(43));
    QVERIFY(filtersSettled());
    QCOMPARE(units->rowCount(), 1);
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), QStringLiteral("2 new rows show when the pointer leaves the table"));
}

void TstTqcSessionView::reprintComesIntoView_data()
{
    QTest::addColumn<bool>("printed");    // a PDF printed on its thread, else refused at once (no printer)
    QTest::addColumn<bool>("scrolled");   // the view scrolled down before the row is clicked
    QTest::newRow("refused, the view at the top") << false << false;
    QTest::newRow("refused, the view scrolled down") << false << true;
    QTest::newRow("printed, the view scrolled down") << true << true;
}

// "Print selected unit" on a row: the row of that print comes into view when it is listed, whether the print ends
// later or cannot start, and the row clicked stays the selected one.
void TstTqcSessionView::reprintComesIntoView()
{
    QFETCH(bool, printed);
    QFETCH(bool, scrolled);
    TqcSessionView *view = openView(printed ? pdfSession() : userPrinterSession());
    QTableWidget *units = table(view);
    QVERIFY(QTest::qWaitForWindowActive(m_pages.get()));
    const int count = printed ? 20 : 60;
    for (int i = 0; i < count; ++i)
        view->OnReceiveDataPacket(unit(1001, 41, QStringLiteral("ann")));
    QVERIFY(filtersSettled());
    QTRY_COMPARE_WITH_TIMEOUT(units->rowCount(), count, 120000);
    QScrollBar *bar = units->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() >= 5);
    if (scrolled)
        bar->setValue(5);
    QCoreApplication::processEvents();
    const QPoint middle(units->viewport()->width() / 4, units->viewport()->height() / 2);
    const int clicked = units->rowAt(middle.y());
    QVERIFY(clicked > 0);
    QTest::mouseMove(units->viewport(), middle);
    QTest::mouseClick(units->viewport(), Qt::LeftButton, Qt::NoModifier, middle);
    auto *print = view->findChild<QPushButton *>(QStringLiteral("btn_Print"));
    QTest::mouseMove(print, print->rect().center());
    QTRY_VERIFY(!units->viewport()->underMouse());
    QTest::mouseClick(print, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(units->rowCount(), count + 1, 60000);

    QCOMPARE(units->item(0, 2)->text(), printed ? QStringLiteral("OK") : QStringLiteral("ERROR"));
    QTRY_VERIFY(units->viewport()->rect().contains(units->visualItemRect(units->item(0, 0))));
    QCOMPARE(units->currentRow(), clicked + 1);
    QVERIFY(units->item(clicked + 1, 0)->isSelected());
}

void TstTqcSessionView::rowsInViewStayInPlace_data()
{
    QTest::addColumn<bool>("scrolled");
    QTest::addColumn<bool>("selected");
    QTest::newRow("scrolled away from the newest") << true << false;
    QTest::newRow("a row selected") << false << true;
}

// With the view scrolled down, or a row selected, new rows arrive above the rows in view without moving them; a
// view at the top with nothing selected shows the newest row.
void TstTqcSessionView::rowsInViewStayInPlace()
{
    QFETCH(bool, scrolled);
    QFETCH(bool, selected);
    TqcSessionView *view = openView(userPrinterSession());
    QTableWidget *units = table(view);
    QVERIFY(QTest::qWaitForWindowExposed(m_pages.get()));
    for (quint32 id = 1; id <= 60; ++id)
        view->OnReceiveDataPacket(unit(id));
    QVERIFY(filtersSettled());
    QCOMPARE(units->rowCount(), 60);
    QScrollBar *bar = units->verticalScrollBar();
    // The table lays out its rows when the events are processed.
    QTRY_VERIFY(bar->maximum() >= 20);
    if (scrolled)
        bar->setValue(20);
    if (selected)
        units->selectRow(units->rowAt(units->viewport()->height() / 2));
    QCoreApplication::processEvents();
    const QPoint middle(units->viewport()->width() / 4, units->viewport()->height() / 2);
    const quint32 before = unitAt(units, middle);
    QVERIFY(before != 0);

    view->OnReceiveDataPacket(unit(61));
    view->OnReceiveDataPacket(unit(62));
    QVERIFY(filtersSettled());
    QCOMPARE(units->rowCount(), 62);
    QCOMPARE(unitAt(units, middle), before);

    // Nothing held: the newest shows at the top.
    units->clearSelection();
    bar->setValue(0);
    view->OnReceiveDataPacket(unit(63));
    QVERIFY(filtersSettled());
    QCOMPARE(unitAt(units, QPoint(middle.x(), 1)), 63u);
}

// "Print selected unit" prints the unit of the row selected (clicked or chosen with the keys), as that row lists
// it: a unit listed twice with other audit values is printed as the selected row has it.
void TstTqcSessionView::printsTheSelectedRowsUnit()
{
    TqcSessionView *view = openView(userPrinterSession());
    QTableWidget *units = table(view);
    QVERIFY(QTest::qWaitForWindowActive(m_pages.get()));
    TqxAuditData second = unit(1001);
    second.nAuditType = 9;
    view->OnReceiveDataPacket(unit(1001));
    view->OnReceiveDataPacket(second);
    view->OnReceiveDataPacket(unit(1002, 41, QStringLiteral("bob")));
    QVERIFY(filtersSettled());
    QCOMPARE(units->rowCount(), 3);
    QCOMPARE(units->item(1, 5)->text(), QStringLiteral("9"));
    auto *print = view->findChild<QPushButton *>(QStringLiteral("btn_Print"));

    clickCell(units, 1, 0);
    QTest::mouseClick(print, Qt::LeftButton);
    QCOMPARE(units->rowCount(), 4);
    QCOMPARE(rowTexts(units, 0), QStringList({"1001", "L-2024-07", "ERROR", "3", "4", "9"}));

    // Chosen with the keys: the row below the one clicked.
    units->setFocus();
    QTest::keyClick(units, Qt::Key_Down);
    QCOMPARE(units->currentRow(), 3);
    QCOMPARE(units->item(3, 0)->text(), QStringLiteral("1001"));
    QCOMPARE(units->item(3, 5)->text(), QStringLiteral("5"));
    QTest::mouseClick(print, Qt::LeftButton);
    QCOMPARE(units->rowCount(), 5);
    QCOMPARE(rowTexts(units, 0), QStringList({"1001", "L-2024-07", "ERROR", "3", "4", "5"}));
}

// The Status cell of an ERROR row reads red; selected, the row reads in the selection's dark text colour (#303030)
// as the table's style sheet sets it, and the row's state stays in its Status text.
void TstTqcSessionView::selectedRowReadsInTheSelectionsColour()
{
    TqcSessionView *view = openView(userPrinterSession());
    QTableWidget *units = table(view);
    QVERIFY(QTest::qWaitForWindowExposed(m_pages.get()));
    view->OnReceiveDataPacket(unit(1001));
    QVERIFY(filtersSettled());
    QCOMPARE(units->item(0, 2)->text(), QStringLiteral("ERROR"));
    // The pixels of the Status cell's text: red ones, and ones of the selection's text colour.
    const auto inks = [units] {
        const QImage picture = units->viewport()->grab().toImage();
        const qreal ratio = picture.devicePixelRatio();
        const QRect cell = units->visualItemRect(units->item(0, 2));
        int red = 0;
        int dark = 0;
        for (int y = int(cell.top() * ratio); y < int(cell.bottom() * ratio); ++y) {
            for (int x = int(cell.left() * ratio); x < int(cell.right() * ratio); ++x) {
                const QColor c = picture.pixelColor(x, y);
                if (c.red() > 150 && c.green() < 90 && c.blue() < 90)
                    ++red;
                if (qAbs(c.red() - 0x30) < 16 && qAbs(c.green() - 0x30) < 16 && qAbs(c.blue() - 0x30) < 16)
                    ++dark;
            }
        }
        return QPair<int, int>(red, dark);
    };
    const QPair<int, int> plain = inks();
    QVERIFY2(plain.first >= 10 && plain.second == 0,
             qPrintable(QStringLiteral("%1 %2").arg(plain.first).arg(plain.second)));

    units->selectRow(0);
    QCoreApplication::processEvents();
    QVERIFY(units->item(0, 2)->isSelected());
    const QPair<int, int> selected = inks();
    QVERIFY2(selected.first == 0 && selected.second >= 10,
             qPrintable(QStringLiteral("%1 %2").arg(selected.first).arg(selected.second)));
    QCOMPARE(units->item(0, 2)->text(), QStringLiteral("ERROR"));
}

QTEST_MAIN(TstTqcSessionView)
#include "tst_tqcsessionview.moc"
