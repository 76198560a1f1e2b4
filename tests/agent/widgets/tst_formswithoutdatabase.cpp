// The forms never wait for the database: with the agent's database frozen (SIGSTOP), opening the new-session
// form, its reload, a session's format reload, the opening of the default-printers dialog and a session asked
// for meanwhile never hold the GUI thread's event loop for 200 ms; once the database answers again each list
// holds what the database holds, and the session asked for is made once, with its format's definition, or
// refused with the box of its condition.
#include "agent/core/tqcdatabaseconnections.h"
#include "agent/core/tqcdatabaselane.h"
#include "agent/core/tqcglobal.h"
#include "agent/core/tqcsettings.h"
#include "agent/core/tqxsessionconf.h"
#include "agent/widgets/tqcdefprinterdlg.h"
#include "agent/widgets/tqchomeview.h"
#include "agent/widgets/tqcsessionview.h"

#include "tests/support/messageboxcatcher.h"
#include "tests/support/ownmariadb.h"
#include "tests/support/reportformatwriter.h"
#include "tests/support/sessionpages.h"
#include "tests/support/stallmeter.h"
#include "tests/support/testservices.h"

#include <QComboBox>
#include <QListWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <thread>

namespace {

QStringList entries(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

QStringList entries(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

template<typename W>
W *child(const QObject *parent, const char *name)
{
    return parent->findChild<W *>(QLatin1String(name));
}

// Event-loop runs of the meter's 20 ms timer while the server is frozen: the loop is seen to go on.
constexpr int kTicksWhileFrozen = 100;
// Past a frozen server's time-outs on the lane's connection (the client library reads three times).
constexpr int kTicksPastTimeouts = (3 * TqcDatabaseConnections::kLane.readWriteSeconds + 5) * 50;

} // namespace

class TstFormsWithoutDatabase : public QObject
{
    Q_OBJECT

public:
    enum class Form { NewSessionForm, NewSessionReload, SessionFormatReload, DefaultPrinters };
    Q_ENUM(Form)

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void listsFillOnceTheDatabaseAnswers_data();
    void listsFillOnceTheDatabaseAnswers();
    void sessionWaitsForTheDatabase_data();
    void sessionWaitsForTheDatabase();

private:
    TqcHomeView *openForm();
    // Freezes the server, runs `act`, lets the event loop run its meter's timer `ticks` times while the server
    // stays frozen, checks `frozen` (what is wrong with the form meanwhile; empty when nothing), thaws the server and
    // waits for `answered`; the meter runs all the while. The server is thawed a while after `ticks` should have
    // run whatever happens, so that a GUI thread that waits for it fails the test rather than hanging it.
    void whileFrozen(const std::function<void()> &act, const std::function<QString()> &frozen,
                     const std::function<bool()> &answered, int ticks = kTicksWhileFrozen);

    QTemporaryDir m_work;
    OwnMariaDb m_server;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TqcGlobal> m_global;
    std::unique_ptr<SessionPages> m_pages;
    StallMeter m_meter;
};

void TstFormsWithoutDatabase::initTestCase()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    QVERIFY(m_work.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_work.filePath(QStringLiteral("config")));
    // The forms need none of the secrets: no keyring is asked.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_work.filePath(QStringLiteral("no-bus")).toUtf8());
    TqxSessionConf::registerMetaType();
    m_global = std::make_unique<TqcGlobal>(QStringLiteral("TormelTPX-test-formsnodb"));
    QString error;
    QVERIFY2(m_server.start(m_work.filePath(QStringLiteral("db")), &error), qPrintable(error));
    m_db = m_server.database();
    QVERIFY2(m_db->isValid(), qPrintable(m_db->errorText()));
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO Users (Username) VALUES ('ann'), ('bob')")));
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO Lots (LotID, Number, Status) VALUES (41, 'L-41', 0), "
                                      "(42, 'L-42', 1)")));
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO Units (UnitID, LotID, User) VALUES (1001, 41, 'ann')")));
    QVERIFY(ReportFormatWriter::insert(*m_db, 1, QStringLiteral("A"), ReportFormatWriter::params(1, 5),
                                       ReportFormatWriter::dataV3("<PXReport name=\"A\"/>")));
    QVERIFY(ReportFormatWriter::insert(*m_db, 1, QStringLiteral("B"), ReportFormatWriter::params(1, 6),
                                       ReportFormatWriter::dataV0("<PXReport name=\"B\"/>")));
    QVERIFY(m_db->connection(QStringLiteral("TPX")).isOpen());
}

void TstFormsWithoutDatabase::init()
{
    QSettings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication()).clear();
    m_pages = std::make_unique<SessionPages>();
    m_pages->resize(960, 640);
}

void TstFormsWithoutDatabase::cleanup()
{
    m_server.thaw();
    m_pages.reset();
    // What a case added goes; the rows every case starts from stay.
    m_db->exec(QStringLiteral("DELETE FROM Users WHERE Username NOT IN ('ann', 'bob')"));
    m_db->exec(QStringLiteral("DELETE FROM Lots WHERE LotID NOT IN (41, 42)"));
    m_db->exec(QStringLiteral("DELETE FROM Clients_Formats WHERE Name NOT IN ('A', 'B')"));
}

void TstFormsWithoutDatabase::cleanupTestCase()
{
    m_server.thaw();
    m_pages.reset();
    m_db.reset();
}

TqcHomeView *TstFormsWithoutDatabase::openForm()
{
    auto *form = m_pages->addPage(new TqcHomeView);
    m_pages->stack().setCurrentWidget(form);
    m_pages->show();
    return form;
}

void TstFormsWithoutDatabase::whileFrozen(const std::function<void()> &act, const std::function<QString()> &frozen,
                                          const std::function<bool()> &answered, int ticks)
{
    QVERIFY(m_server.freeze());
    QSemaphore release;
    const int thawAfterMs = ticks * 20 + 15000;
    std::thread thawer([this, &release, thawAfterMs] {
        (void)release.tryAcquire(1, thawAfterMs);
        m_server.thaw();
    });
    const auto joinThawer = qScopeGuard([&] {
        release.release();
        thawer.join();
    });
    m_meter.start();
    act();
    QString meanwhile = QStringLiteral("the event loop did not run");
    if (QTest::qWaitFor([&] { return m_meter.ticks() >= ticks; }, thawAfterMs))
        meanwhile = frozen();
    release.release();
    QVERIFY(QTest::qWaitFor(answered, 60000));
    m_meter.stop();
    qInfo("The longest stall of the GUI thread's event loop: %lld ms", m_meter.longestMs());
    QVERIFY2(m_meter.longestMs() < 200,
             qPrintable(QStringLiteral("the event loop stalled %1 ms").arg(m_meter.longestMs())));
    QVERIFY2(meanwhile.isEmpty(), qPrintable(meanwhile));
}

void TstFormsWithoutDatabase::listsFillOnceTheDatabaseAnswers_data()
{
    QTest::addColumn<Form>("form");
    QTest::addColumn<int>("ticks");   // while the server stays frozen
    QTest::newRow("new-session form opened") << Form::NewSessionForm << kTicksWhileFrozen;
    QTest::newRow("new-session form reloaded") << Form::NewSessionReload << kTicksWhileFrozen;
    // The formats are given up on and asked again.
    QTest::newRow("new-session form reloaded, frozen past the time-outs") << Form::NewSessionReload
                                                                          << kTicksPastTimeouts;
    QTest::newRow("session's format reloaded") << Form::SessionFormatReload << kTicksWhileFrozen;
    QTest::newRow("default-printers dialog opened") << Form::DefaultPrinters << kTicksWhileFrozen;
}

void TstFormsWithoutDatabase::listsFillOnceTheDatabaseAnswers()
{
    QFETCH(Form, form);
    QFETCH(int, ticks);
    const QStringList formatsBefore{"", "A", "B"};
    const QStringList formatsAfter{"", "A", "AA", "B"};
    TqcHomeView *home = nullptr;
    TqcSessionView *session = nullptr;
    QPointer<TqcDefPrinterDlg> dialog;
    std::unique_ptr<QSignalSpy> reloaded;
    if (form == Form::NewSessionReload) {
        home = openForm();
        QTRY_COMPARE_WITH_TIMEOUT(entries(child<QComboBox>(home, "cmb_RepFrmts")), formatsBefore, 20000);
        child<QComboBox>(home, "cmb_RepFrmts")->setCurrentIndex(2);
        reloaded = std::make_unique<QSignalSpy>(home, &TqcHomeView::OnReloaded);
    }
    if (form == Form::SessionFormatReload) {
        TqxSessionConf conf;
        conf.sName = QStringLiteral("Session A");
        conf.bIsPrinter = false;
        conf.sPrinter = m_work.path();
        conf.sLayout = QStringLiteral("AA");
        conf.sReportDef = QStringLiteral("<PXReport name=\"before\"/>");
        conf.nTransformID = 1;
        conf.sUser = QStringLiteral("All");
        session = m_pages->addPage(new TqcSessionView(conf));
        m_pages->show();
    }
    // What the database holds now, and the form did not show yet.
    QVERIFY(ReportFormatWriter::insert(*m_db, 1, QStringLiteral("AA"), ReportFormatWriter::params(1, 8),
                                       ReportFormatWriter::dataV3("<PXReport name=\"AA\"/>")));
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO Users (Username) VALUES ('cid')")));
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO Lots (LotID, Number, Status) VALUES (43, 'L-43', 0)")));

    const auto act = [&] {
        switch (form) {
        case Form::NewSessionForm:
            home = openForm();
            break;
        case Form::NewSessionReload:
            home->OnReload();
            break;
        case Form::SessionFormatReload:
            session->OnReloadFormat();
            break;
        case Form::DefaultPrinters:
            dialog = new TqcDefPrinterDlg(m_pages.get());
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->open();
            break;
        }
    };
    // Meanwhile the lists show their fixed entries.
    const auto frozen = [&]() -> QString {
        const auto shows = [](const QString &what, const QStringList &shown, const QStringList &expected) {
            return shown == expected ? QString()
                                     : QStringLiteral("%1 shows %2; ").arg(what, shown.join(QLatin1Char('|')));
        };
        switch (form) {
        case Form::NewSessionForm:
            return shows(QStringLiteral("formats"), entries(child<QComboBox>(home, "cmb_RepFrmts")), {""})
                   + shows(QStringLiteral("users"), entries(child<QComboBox>(home, "cmb_Users")), {"All"})
                   + shows(QStringLiteral("lots"), entries(child<QComboBox>(home, "cmb_Lots")), {"All"});
        case Form::NewSessionReload:
            return shows(QStringLiteral("formats"), entries(child<QComboBox>(home, "cmb_RepFrmts")), {""})
                   + (reloaded->isEmpty() ? QString() : QStringLiteral("told of the reload"));
        case Form::SessionFormatReload:
            return shows(QStringLiteral("the definition"), {session->sessionConf().sReportDef},
                         {"<PXReport name=\"before\"/>"});
        case Form::DefaultPrinters:
            if (!dialog || !dialog->isVisible())
                return QStringLiteral("no dialog");
            return shows(QStringLiteral("users"), entries(child<QListWidget>(dialog, "lwg_Users")), {});
        }
        return QString();
    };
    const auto answered = [&] {
        switch (form) {
        case Form::NewSessionForm:
            return entries(child<QComboBox>(home, "cmb_RepFrmts")) == formatsAfter
                   && entries(child<QComboBox>(home, "cmb_Users")) == QStringList{"All", "cid", "bob", "ann"}
                   && entries(child<QComboBox>(home, "cmb_Lots")).size() == 3;
        case Form::NewSessionReload:
            return entries(child<QComboBox>(home, "cmb_RepFrmts")) == formatsAfter && !reloaded->isEmpty();
        case Form::SessionFormatReload:
            return session->sessionConf().sReportDef == QLatin1String("<PXReport name=\"AA\"/>");
        case Form::DefaultPrinters:
            return dialog && entries(child<QListWidget>(dialog, "lwg_Users")) == QStringList{"ann", "bob", "cid"};
        }
        return false;
    };
    QSignalSpy retried(TqcDatabaseLane::forms(), &TqcDatabaseLane::databaseAnswers);
    whileFrozen(act, frozen, answered, ticks);
    if (QTest::currentTestFailed())
        return;
    if (ticks == kTicksPastTimeouts)
        QVERIFY(!retried.isEmpty());

    switch (form) {
    case Form::NewSessionForm: {
        // The "All" row first, then the open lots; each row with its lot id.
        auto *lots = child<QComboBox>(home, "cmb_Lots");
        QCOMPARE(lots->currentIndex(), 0);
        QStringList numbers = entries(lots);
        QCOMPARE(numbers.takeFirst(), QStringLiteral("All"));
        numbers.sort();
        QCOMPARE(numbers, (QStringList{"L-41", "L-43"}));
        QCOMPARE(child<QComboBox>(home, "cmb_Users")->currentText(), QStringLiteral("All"));
        QCOMPARE(child<QComboBox>(home, "cmb_RepFrmts")->currentIndex(), 0);
        break;
    }
    case Form::NewSessionReload:
        // Told once, once the list is there; the user list stays as it was.
        QCOMPARE(reloaded->size(), 1);
        QCOMPARE(reloaded->first().at(0).toInt(), 3);
        QCOMPARE(reloaded->first().at(2).toStringList(), QStringList{"B"});
        QCOMPARE(child<QComboBox>(home, "cmb_RepFrmts")->currentIndex(), 0);
        QCOMPARE(entries(child<QComboBox>(home, "cmb_Users")), (QStringList{"All", "bob", "ann"}));
        break;
    case Form::SessionFormatReload:
        QCOMPARE(session->sessionConf().nTransformID, 8);
        break;
    case Form::DefaultPrinters:
        QVERIFY(child<QListWidget>(dialog, "lwg_Users")->selectedItems().isEmpty());
        dialog->close();
        break;
    }
}

void TstFormsWithoutDatabase::sessionWaitsForTheDatabase_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("box");   // empty: the session is made; '*' the server's own words
    QTest::addColumn<int>("ticks");     // while the server stays frozen
    QTest::newRow("no condition") << "" << "" << kTicksWhileFrozen;
    QTest::newRow("a valid condition") << "Units.User = 'ann'" << "" << kTicksWhileFrozen;
    QTest::newRow("an invalid condition")
        << "NoSuchColumn = 1" << "The SQL sentence is not valid: Unknown column 'NoSuchColumn' in *"
        << kTicksWhileFrozen;
    // The check is given up on and asked again.
    QTest::newRow("a valid condition, frozen past the time-outs") << "Units.User = 'ann'" << "" << kTicksPastTimeouts;
}

// "Create new session" while the database does not answer: the button waits and says so, a second press makes no
// second session; once the database answers the session comes with its definition, or the condition's box.
void TstFormsWithoutDatabase::sessionWaitsForTheDatabase()
{
    QFETCH(QString, condition);
    QFETCH(QString, box);
    QFETCH(int, ticks);
    TqcHomeView *form = openForm();
    QVERIFY(QTest::qWaitForWindowActive(m_pages.get()));
    auto *formats = child<QComboBox>(form, "cmb_RepFrmts");
    QTRY_COMPARE_WITH_TIMEOUT(entries(formats), (QStringList{"", "A", "B"}), 20000);
    QTest::mouseClick(child<QRadioButton>(form, "rbt_PDF"), Qt::LeftButton);
    QTest::keyClicks(child<QLineEdit>(form, "lne_PDFDir"), m_work.path());
    formats->setCurrentIndex(formats->findText(QStringLiteral("B")));
    QTest::keyClicks(child<QPlainTextEdit>(form, "ted_SQLQuery"), condition);
    auto *button = child<QPushButton>(form, "btn_NewSession");
    const QString text = button->text();
    const QString toolTip = button->toolTip();

    QSignalSpy created(form, &TqcHomeView::OnCreateNewSession);
    MessageBoxCatcher catcher;
    const auto act = [&] {
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!button->isEnabled());
        // Neither a click nor the slot itself starts a second one.
        QTest::mouseClick(button, Qt::LeftButton);
        form->OnCreateNewSessionClicked();
    };
    // Meanwhile the button waits, and says so.
    const auto frozen = [&]() -> QString {
        if (!created.isEmpty() || !catcher.boxes().isEmpty())
            return QStringLiteral("answered while the database was frozen");
        if (button->isEnabled() || button->text() == text || button->toolTip().isEmpty()
            || button->toolTip() == toolTip)
            return QStringLiteral("the button reads \"%1\" (%2), %3")
                .arg(button->text(), button->toolTip(), button->isEnabled() ? "enabled" : "disabled");
        return QString();
    };
    const auto answered = [&] { return !created.isEmpty() || !catcher.boxes().isEmpty(); };
    QSignalSpy retried(TqcDatabaseLane::forms(), &TqcDatabaseLane::databaseAnswers);
    whileFrozen(act, frozen, answered, ticks);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(QTest::qWaitFor([] { return TqcDatabaseLane::forms()->pending() == 0; }, 20000));
    if (ticks == kTicksPastTimeouts)
        QVERIFY(!retried.isEmpty());
    QCOMPARE(button->text(), text);
    QCOMPARE(button->toolTip(), toolTip);
    QVERIFY(button->isEnabled());
    if (box.isEmpty()) {
        QCOMPARE(catcher.texts(), QStringList());
        QCOMPARE(created.size(), 1);
        const auto conf = created.first().first().value<TqxSessionConf>();
        QCOMPARE(conf.sName, QStringLiteral("Session A"));
        QCOMPARE(conf.sLayout, QStringLiteral("B"));
        QCOMPARE(conf.sReportDef, QStringLiteral("<PXReport name=\"B\"/>"));
        QCOMPARE(conf.nTransformID, 6);
        QCOMPARE(conf.sSQLQuery, condition);
        QCOMPARE(TqcSettings::settingsValue(QStringLiteral("pdfoutputdir")).toString(), m_work.path());
    } else {
        QCOMPARE(created.size(), 0);
        QCOMPARE(catcher.boxes().size(), 1);
        QCOMPARE(catcher.boxes().first().title, QStringLiteral("Pelorin"));
        QCOMPARE(catcher.boxes().first().icon, QMessageBox::Critical);
        const QString shown = catcher.boxes().first().text;
        QVERIFY2(shown.startsWith(box.section(QLatin1Char('*'), 0, 0)), qPrintable(shown));
        QTRY_COMPARE(m_pages->focusWidget(), static_cast<QWidget *>(child<QPlainTextEdit>(form, "ted_SQLQuery")));
        QVERIFY(!TqcSettings::settingsContains(QStringLiteral("pdfoutputdir")));
    }
}

QTEST_MAIN(TstFormsWithoutDatabase)
#include "tst_formswithoutdatabase.moc"
