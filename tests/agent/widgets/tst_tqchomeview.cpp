// The new-session form against the real MariaDB: its lists, its checks with their messages, the session
// configuration it emits, the folder chooser and the enabled states, driven through its widgets.
#include "agent/core/tqcglobal.h"
#include "agent/core/tqcsessionnames.h"
#include "agent/core/tqcsettings.h"
#include "agent/core/tqxsessionconf.h"
#include "agent/widgets/tqchomeview.h"

#include "tests/support/filterlane.h"
#include "tests/support/messageboxcatcher.h"
#include "tests/support/reportformatwriter.h"
#include "tests/support/sessionpages.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testservices.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include <functional>
#include <memory>

// Declared ahead of its definition because the metatype below names
// std::function<void(TstTqcHomeView *)>. That declaration lets the steps of emitsTheSession travel
// as a test data column, through QTest::addColumn and QFETCH, and it has to stand at global scope,
// outside the anonymous namespace.
class TstTqcHomeView;
Q_DECLARE_METATYPE(std::function<void(TstTqcHomeView *)>)

namespace {

// The texts of all rows in list order, the empty entry included, so one comparison covers content,
// order and count together.
QStringList entries(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// Every member, for comparing whole configurations.
QStringList describe(const TqxSessionConf &c)
{
    // The order here is the order of the expected lists in emitsTheSession_data, 15 entries each.
    // Numbers become text, and flags become words, "-" standing for an unset one. A new member has
    // to be added here and in every expected list at the same position, or the comparison shifts.
    return {c.sName,
            c.bIsPrinter ? "printer" : "pdf",
            c.sPrinter,
            c.sLayout,
            QString::number(c.nCopies),
            c.bPrintForRemoved ? "removed" : "-",
            QString::number(c.nLotID),
            c.sLotNumber,
            c.sUser,
            QString::number(c.nAudit),
            c.sReportDef,
            QString::number(c.nTransformID),
            c.sSQLQuery,
            c.bTDXSession ? "kavrith" : "-",
            c.sTDXPluginName};
}

// The text with each '*' of the pattern standing for any run of characters.
bool matches(const QString &text, const QString &pattern)
{
    // Splitting at '*' and escaping each piece keeps dots, quotes and brackets of a message
    // literal; only the joints become ".*". For example "Unknown column 'X' in '*' QMYSQL" gives
    // two pieces, so whatever the server writes between the last quotes is accepted. A pattern
    // without '*' is one piece and has to match exactly.
    QStringList pieces = pattern.split(QLatin1Char('*'));
    for (QString &piece : pieces)
        piece = QRegularExpression::escape(piece);
    // Anchored at both ends, so extra text before or after the message fails. The dot also matches
    // line breaks, since a message may span several lines.
    return QRegularExpression(QRegularExpression::anchoredPattern(pieces.join(QLatin1String(".*"))),
                              QRegularExpression::DotMatchesEverythingOption)
        .match(text)
        .hasMatch();
}

// How a place of the form may give way to a wider font: not at all; wider to the right (a text that needs more
// room); narrower, keeping its right edge (a neighbour that grew).
enum Give { Exact, Wider, NarrowerToTheRight };

// Chooses by exact text and takes the first row that has it. The empty text is a legal choice: it
// finds the empty entry at the top of the printer and format lists, which is how the refusal rows
// leave a choice open.
void pick(QComboBox *combo, const QString &text)
{
    const int index = combo->findText(text);
    // On failure this returns from the helper only, and the caller runs on. A caller that must not
    // continue asks QTest::currentTestFailed() afterwards, as emitsTheSession does.
    QVERIFY2(index >= 0, qPrintable(text));
    combo->setCurrentIndex(index);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, init() before and cleanup() after
// each data row. The database and the global object last for the whole run, while settings, output
// folder, pages and form are new for each row. A test that adds rows to the database therefore
// affects the lists the later ones see.
class TstTqcHomeView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void fillsTheLists();
    void formFollowsItsLayout_data();
    void formFollowsItsLayout();
    void layoutFollowsDoubleAuditing_data();
    void layoutFollowsDoubleAuditing();
    void refusesIncompleteChoices_data();
    void refusesIncompleteChoices();
    void emitsTheSession_data();
    void emitsTheSession();
    void enabledStates();
    void choosesThePdfFolder();
    void reloadsPrintersAndFormats();
    void saveSessionsLink();
    void lowFormScrollsItsBoxes();
    void openFormatListShowsWholeNames();
    void closedFormatShowsTheStartOfItsName();

private:
    // Builds the form and waits for its lists; the tests reach it afterwards through m_form.
    // Whatever the form reads while it is built, such as the double auditing switch or the pages
    // already open, has to be set before this call.
    TqcHomeView *openForm();
    template<typename W>
    W *widget(const char *name) const
    {
        // The search goes through all descendants and needs both the object name and the type to
        // fit. A renamed widget, or one of another class, gives null, and the warning then names
        // the one that was asked for.
        W *w = m_form->findChild<W *>(QString::fromLatin1(name));
        if (!w)
            qWarning("no widget %s", name);
        return w;
    }

    // Holds the redirected settings for the whole run. It is declared first and so destroyed last,
    // after the objects that may still use the settings.
    QTemporaryDir m_settingsDir;
    std::unique_ptr<TqcGlobal> m_global;
    std::unique_ptr<TestDatabase> m_db;
    // The folder for PDF output, new for each test, which the data rows call "<out>" because its
    // path is known only at run time.
    std::unique_ptr<QTemporaryDir> m_out;
    std::unique_ptr<SessionPages> m_pages;
    // Not owned here: the form sits in the stack of m_pages and is valid only between openForm()
    // and cleanup().
    TqcHomeView *m_form = nullptr;
};

void TstTqcHomeView::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    // The redirection has to come before anything opens the settings. init() clears them before
    // every test, and without this line that would wipe the settings of the user who runs the
    // tests.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    // Names a socket in the temporary folder that this test never creates, so code in this process
    // that looks for the session bus does not reach the one of the desktop.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_settingsDir.filePath(QStringLiteral("no-bus")).toUtf8());
    // The configuration travels as a signal argument, and QSignalSpy can only record arguments
    // whose type the meta-object system knows.
    TqxSessionConf::registerMetaType();
    m_global = std::make_unique<TqcGlobal>(QStringLiteral("TormelTPX-test-homeview"));
    PELORIN_REQUIRE_SERVICE("mariadb");
    m_db = std::make_unique<TestDatabase>();
    QVERIFY2(m_db->isValid(), qPrintable(m_db->errorText()));
    // The order matters for the checks: the user list is expected as cid, bob, ann, the reverse of
    // this one, below its "All" entry.
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO Users (Username) VALUES ('ann'), ('bob'), ('cid')")));
    // Open lots only; one of them happens to be numbered "All".
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO Lots (LotID, Number, Status) VALUES (41, 'L-41', 0), "
                                      "(42, 'L-42', 1), (43, 'All', 0)")));
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO Units (UnitID, LotID, User) VALUES (1001, 41, 'ann')")));
    QString error;
    // B goes in before A, so the expected list "A", "B" shows sorting by name and not the order of
    // insertion. The two are also written through different data writers, dataV3 and dataV0, and
    // emitsTheSession expects the plain definition back from both. The second number of params
    // comes out as nTransformID: 4 for B and 5 for A.
    QVERIFY2(ReportFormatWriter::insert(*m_db, 1, QStringLiteral("B"), ReportFormatWriter::params(1, 4),
                                        ReportFormatWriter::dataV3("<PXReport name=\"B\"/>"), &error),
             qPrintable(error));
    QVERIFY(ReportFormatWriter::insert(*m_db, 1, QStringLiteral("A"), ReportFormatWriter::params(1, 5),
                                       ReportFormatWriter::dataV0("<PXReport name=\"A\"/>")));
    // Differs from A and B in the first number of params, 2 instead of 1, and is expected to be
    // absent from the format list of the form.
    QVERIFY(ReportFormatWriter::insert(*m_db, 1, QStringLiteral("C"), ReportFormatWriter::params(2, 6),
                                       ReportFormatWriter::dataV3("<PXReport name=\"C\"/>")));
    QVERIFY(m_db->connection(QStringLiteral("TPX")).isOpen());
}

void TstTqcHomeView::init()
{
    // Each test starts without stored settings. This is what lets emitsTheSession tell a folder
    // that was written by its own click from one left over by an earlier row.
    QSettings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication()).clear();
    // The global object outlives the single test, so the switch goes back to single auditing here;
    // tests that need double auditing turn it on before they open the form.
    m_global->setDoubleAuditing(false);
    m_out = std::make_unique<QTemporaryDir>();
    QVERIFY(m_out->isValid());
    m_pages = std::make_unique<SessionPages>();
    // High enough for most tests to work on the form as it stands; lowFormScrollsItsBoxes makes
    // the window lower itself before opening the form.
    m_pages->resize(960, 640);
}

void TstTqcHomeView::cleanup()
{
    // Runs after failed tests too. The pointer is cleared before the pages go, so it never
    // outlives the form it points to, and the output folder is removed last, once no form is left
    // that could use it.
    m_form = nullptr;
    m_pages.reset();
    m_out.reset();
}

void TstTqcHomeView::cleanupTestCase()
{
    // Qt Test calls this even when initTestCase stopped early, so m_db may still be null here,
    // which reset() accepts.
    m_db.reset();
}

TqcHomeView *TstTqcHomeView::openForm()
{
    // The page is made current and shown before waiting, so the tests find the form in the state
    // an operator would meet. If the lists do not settle there is only a warning, and the checks
    // of the calling test then fail on the missing entries.
    m_form = m_pages->addPage(new TqcHomeView);
    m_pages->stack().setCurrentWidget(m_form);
    m_pages->show();
    // The lists fill as the database answers.
    if (!formsSettled())
        qWarning("the new-session form's lists did not come");
    return m_form;
}

void TstTqcHomeView::fillsTheLists()
{
    openForm();
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Main"));
    QCOMPARE(m_form->objectName(), QStringLiteral("TqcHomeView"));

    auto *printers = widget<QComboBox>("cmb_Printers");
    // Two fixed entries come first, then the installed printers in the reverse of the order Qt
    // reports them. Asking Qt for the names keeps the test valid on a machine with no printers as
    // well as on one with several.
    QStringList expected = {QString(), QStringLiteral("<Assigned to users>")};
    const QStringList installed = QPrinterInfo::availablePrinterNames();
    for (auto it = installed.crbegin(); it != installed.crend(); ++it)
        expected << *it;
    QCOMPARE(entries(printers), expected);
    QCOMPARE(printers->currentIndex(), 0);

    // Format C from initTestCase is missing on purpose; see its params there.
    QCOMPARE(entries(widget<QComboBox>("cmb_RepFrmts")), QStringList({"", "A", "B"}));
    QCOMPARE(widget<QComboBox>("cmb_RepFrmts")->currentText(), QString());
    QCOMPARE(entries(widget<QComboBox>("cmb_Users")), QStringList({"All", "cid", "bob", "ann"}));
    QCOMPARE(widget<QComboBox>("cmb_Users")->currentText(), QStringLiteral("All"));
    auto *lots = widget<QComboBox>("cmb_Lots");
    QCOMPARE(lots->currentIndex(), 0);
    QCOMPARE(lots->currentText(), QStringLiteral("All"));
    // The first row means no lot filter and is cut off before sorting, as the order of the lots is
    // not part of the check. What remains is the lot numbered "All" and L-41; L-42, the one with
    // status 1, must not be offered. So the text "All" stands in the list twice with different
    // meanings.
    QStringList lotNumbers = entries(lots).mid(1);
    lotNumbers.sort();
    QCOMPARE(lotNumbers, QStringList({"All", "L-41"}));

    for (const char *name : {"cmb_Printers", "cmb_RepFrmts", "cmb_Users", "cmb_Lots"}) {
        auto *combo = widget<QComboBox>(name);
        QVERIFY(combo->isEditable());
        // The lists are editable combo boxes only to have a line edit that displays the choice; it
        // has to stay read-only, or an operator could type a text that is no entry of the list.
        QVERIFY2(combo->lineEdit()->isReadOnly(), name);
    }
    QCOMPARE(widget<QSpinBox>("spx_Copies")->value(), 1);
    QCOMPARE(widget<QSpinBox>("spx_Copies")->maximum(), 99);
    QVERIFY(widget<QRadioButton>("rbt_Printer")->isChecked());
    QVERIFY(!widget<QRadioButton>("rbt_PDF")->isChecked());

    // The tab order of the form.
    QStringList order;
    // Walks the focus chain from the first radio button until 16 names are collected. The chain
    // also holds hidden widgets, which is why the two audit buttons appear although double
    // auditing is off here.
    QWidget *w = widget<QWidget>("rbt_Printer");
    for (int i = 0; i < 16; ++i, w = w->nextInFocusChain()) {
        // Passes over what is no tab stop of the form itself: labels and frames that take no
        // focus, and the inner parts of compound widgets, which have no name or one starting with
        // "qt_", such as the line edit inside a spin box.
        while (w->focusPolicy() == Qt::NoFocus || w->objectName().isEmpty() || w->objectName().startsWith("qt_"))
            w = w->nextInFocusChain();
        order << w->objectName();
    }
    QCOMPARE(order, QStringList({"rbt_Printer", "rbt_PDF", "cmb_Printers", "lne_PDFDir", "btn_SelectPDFDir",
                                 "cmb_RepFrmts", "spx_Copies", "rbt_1stAudit", "rbt_2ndAudit", "cmb_Users", "cmb_Lots",
                                 "ted_SQLQuery", "chk_PrintForRemoved", "chk_TDX", "lne_TDXPluginName",
                                 "btn_NewSession"}));
}

void TstTqcHomeView::formFollowsItsLayout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("place");   // empty: placed by the form's layout
    QTest::addColumn<QString>("text");  // the text, a box's title, or a line's placeholder
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<int>("give");      // how the place may give way where the desktop's fonts need more room

    // The object name serves as the row's tag too, so a failure names the widget directly. An
    // empty rectangle turns the position check off, and the sizes and the centring of those
    // widgets are checked separately in the test.
    const auto row = [](const char *name, const char *className, const char *parent, QRect place, const QString &text,
                        const QString &toolTip = QString(), int give = Exact) {
        QTest::newRow(name) << name << className << parent << place << text << toolTip << give;
    };
    // The audit frame shown: the places as the form has them with double auditing.
    // The two boxes scroll when the window is too low for them (wgt_Choices, in the scroll area scr_Choices); the
    // button and the link below them stay in view.
    row("frm_PrintInfo", "QGroupBox", "wgt_Choices", QRect(), "OUTPUT");
    row("rbt_Printer", "QRadioButton", "frm_PrintInfo", QRect(32, 36, 61, 17), "Printer");
    row("cmb_Printers", "QComboBox", "frm_PrintInfo", QRect(118, 32, 220, 23), "");
    row("rbt_PDF", "QRadioButton", "frm_PrintInfo", QRect(32, 68, 57, 17), "PDF");
    // This line and the button after it share one strip. The line covers x 118 to 298 and the
    // button 300 to 336, so when a larger font needs a wider line, the button gives up width on
    // its left while its right edge stays at 336.
    row("lne_PDFDir", "QLineEdit", "frm_PrintInfo", QRect(118, 64, 181, 23), "Select the destination directory",
        QString(), Wider);
    row("btn_SelectPDFDir", "QPushButton", "frm_PrintInfo", QRect(300, 64, 37, 23), "...",
        "Select the destination folder for the generated PDF files", NarrowerToTheRight);
    row("lbl_RepFormat", "QLabel", "frm_PrintInfo", QRect(32, 96, 80, 23), "Report format:", QString(), Wider);
    row("cmb_RepFrmts", "QComboBox", "frm_PrintInfo", QRect(118, 96, 220, 23), "");
    row("lbl_Copies", "QLabel", "frm_PrintInfo", QRect(32, 128, 36, 23), "Copies:", QString(), Wider);
    row("spx_Copies", "QSpinBox", "frm_PrintInfo", QRect(118, 128, 69, 23), "");
    row("frm_Filters", "QGroupBox", "wgt_Choices", QRect(), "APPLY THESE FILTERS");
    row("frm_DoubleAudit", "QFrame", "frm_Filters", QRect(36, 24, 333, 29), "");
    row("label", "QLabel", "frm_DoubleAudit", QRect(0, 4, 77, 23), "Audit number:", QString(), Wider);
    row("rbt_1stAudit", "QRadioButton", "frm_DoubleAudit", QRect(96, 4, 41, 23), "1st");
    row("rbt_2ndAudit", "QRadioButton", "frm_DoubleAudit", QRect(148, 4, 45, 23), "2nd");
    row("frm_BaseFilters", "QFrame", "frm_Filters", QRect(32, 56, 341, 229), "");
    row("lbl_User", "QLabel", "frm_BaseFilters", QRect(6, 8, 60, 23), "User:");
    row("cmb_Users", "QComboBox", "frm_BaseFilters", QRect(88, 8, 170, 23), "");
    row("lbl_Lot", "QLabel", "frm_BaseFilters", QRect(6, 40, 60, 23), "Lot:");
    row("cmb_Lots", "QComboBox", "frm_BaseFilters", QRect(88, 40, 170, 23), "");
    row("lbl_SQLQuery", "QLabel", "frm_BaseFilters", QRect(8, 78, 65, 23), "SQL Query");
    row("ted_SQLQuery", "QPlainTextEdit", "frm_BaseFilters", QRect(88, 78, 221, 59), "",
        "An SQL condition on the Units or Units_Devices table. For example: \"ProductType = 'MONITOR' \"");
    row("chk_PrintForRemoved", "QCheckBox", "frm_BaseFilters", QRect(4, 152, 335, 17),
        "Use this session to print labels for removed disk drives");
    row("chk_TDX", "QCheckBox", "frm_BaseFilters", QRect(4, 186, 125, 17), "Kavrith plugin",
        "Listen for Kavrith events");
    row("lne_TDXPluginName", "QLineEdit", "frm_BaseFilters", QRect(128, 182, 179, 23), "");
    row("btn_NewSession", "QPushButton", "TqcHomeView", QRect(), "Create new session",
        "Create session with the selected parameters");
    row("lbl_SaveSessions", "QLabel", "TqcHomeView", QRect(),
        "<html><head/><body><p><a href=\"Save_sessions\"><span style=\" font-size:12px; color:#0063b1;\">Save "
        "sessions</span></a></p></body></html>");
}

// Each widget where the form puts it, with its text; the boxes and the button keep their fixed sizes, the boxes,
// the button and the link sit centred one below the other.
void TstTqcHomeView::formFollowsItsLayout()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(QRect, place);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);
    QFETCH(int, give);
    // Has to come before openForm(), since the places in the data are those with the audit frame
    // shown.
    m_global->setDoubleAuditing(true);
    openForm();
    // Layouts settle when the window is shown, so geometry read earlier could still be the default
    // one.
    QVERIFY(QTest::qWaitForWindowExposed(m_pages.get()));
    auto *w = m_form->findChild<QWidget *>(name);
    QVERIFY(w);
    // The exact class is compared, not just a base class, so replacing a widget by a subclass with
    // its own Q_OBJECT fails here too.
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), className);
    QCOMPARE(w->parentWidget()->objectName(), parentName);
    const QRect at = w->geometry();
    if (!place.isNull() && give == Exact)
        QCOMPARE(at, place);
    // Position and height are fixed and only the width may grow. For "Copies:", at 32,128 and 36
    // wide, a width of 44 passes and 35 does not.
    if (give == Wider) {
        QCOMPARE(at.topLeft(), place.topLeft());
        QCOMPARE(at.height(), place.height());
        QVERIFY2(at.width() >= place.width(), qPrintable(QString::number(at.width())));
    }
    // The right edge is the anchor: with the place at x 300 and a width of 37, a button at 310 and
    // 27 wide still ends at 336 and passes.
    if (give == NarrowerToTheRight) {
        QCOMPARE(at.top(), place.top());
        QCOMPARE(at.height(), place.height());
        QCOMPARE(at.right(), place.right());
        QVERIFY2(at.width() > 0 && at.width() <= place.width(), qPrintable(QString::number(at.width())));
    }
    // Which property counts as the text depends on the class. QAbstractButton covers push buttons,
    // radio buttons and check boxes alike. Lists, the spin box, plain frames and the query field
    // match no branch and leave this empty, which equals the "" in their rows.
    QString shown;
    if (auto *box = qobject_cast<QGroupBox *>(w))
        shown = box->title();
    else if (auto *button = qobject_cast<QAbstractButton *>(w))
        shown = button->text();
    else if (auto *label = qobject_cast<QLabel *>(w))
        shown = label->text();
    else if (auto *line = qobject_cast<QLineEdit *>(w))
        shown = line->placeholderText();
    QCOMPARE(shown, text);
    QCOMPARE(w->toolTip(), toolTip);

    // Equal minimum and maximum sizes are what makes a widget fixed in Qt, so both are compared;
    // the current size alone would not show whether it could still stretch.
    const QMap<QString, QSize> fixed{{QStringLiteral("frm_PrintInfo"), QSize(377, 175)},
                                     {QStringLiteral("frm_Filters"), QSize(377, 300)},
                                     {QStringLiteral("btn_NewSession"), QSize(170, 25)}};
    if (fixed.contains(name)) {
        QCOMPARE(w->minimumSize(), fixed.value(name));
        QCOMPARE(w->maximumSize(), fixed.value(name));
    }
    if (parentName == QLatin1String("TqcHomeView") || parentName == QLatin1String("wgt_Choices")) {
        // Centred in the form (the boxes in what the scroll area shows of them, beside its scroll bar when the
        // window is too low for them), in the order output, filters, button, link.
        const auto inForm = [this](const QWidget *widget) {
            // Centres and edges are compared in the coordinates of the form, because the boxes and
            // the button have different parents.
            return QRect(widget->mapTo(m_form, QPoint(0, 0)), widget->size());
        };
        const QWidget *around = m_form;
        if (parentName == QLatin1String("wgt_Choices"))
            around = m_form->findChild<QScrollArea *>(QStringLiteral("scr_Choices"))->viewport();
        // One pixel is tolerated because integer halves round differently for even and odd widths.
        QVERIFY2(qAbs(inForm(w).center().x() - inForm(around).center().x()) <= 1, qPrintable(name));
        const QStringList column{"frm_PrintInfo", "frm_Filters", "btn_NewSession", "lbl_SaveSessions"};
        // Each widget is compared with the one before it, so the rows together prove the whole
        // order. The first has no predecessor; for the button, index 2, the bottom of frm_Filters
        // must lie above its top.
        const int at = column.indexOf(name);
        if (at > 0)
            QVERIFY(inForm(m_form->findChild<QWidget *>(column.at(at - 1))).bottom() < inForm(w).top());
    }
    if (name == QLatin1String("lbl_SaveSessions"))
        QCOMPARE(w->maximumSize(), QSize(170, 37));
}

void TstTqcHomeView::layoutFollowsDoubleAuditing_data()
{
    QTest::addColumn<bool>("doubleAuditing");
    QTest::addColumn<int>("filtersTop");
    // Without the audit frame the base filters move up by 20 pixels, from 56 to 36, into the room
    // it leaves.
    QTest::newRow("single audit") << false << 36;
    QTest::newRow("double audit") << true << 56;
}

void TstTqcHomeView::layoutFollowsDoubleAuditing()
{
    QFETCH(bool, doubleAuditing);
    QFETCH(int, filtersTop);
    m_global->setDoubleAuditing(doubleAuditing);
    openForm();
    // isHidden() reports whether the frame itself was hidden explicitly, whatever the state of its
    // parents, so the check does not depend on the window being exposed.
    QCOMPARE(widget<QFrame>("frm_DoubleAudit")->isHidden(), !doubleAuditing);
    QCOMPARE(widget<QFrame>("frm_BaseFilters")->geometry(), QRect(32, filtersTop, 341, 229));
    // With single auditing neither button is checked, yet the session still carries audit 1, as
    // the first row of emitsTheSession expects. With double auditing the first audit is the
    // default.
    QCOMPARE(widget<QRadioButton>("rbt_1stAudit")->isChecked(), doubleAuditing);
    QVERIFY(!widget<QRadioButton>("rbt_2ndAudit")->isChecked());
}

void TstTqcHomeView::refusesIncompleteChoices_data()
{
    QTest::addColumn<int>("openSessions");
    QTest::addColumn<bool>("pdf");
    QTest::addColumn<QString>("printer");
    QTest::addColumn<QString>("folder");   // "<out>" for an existing one
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<QString>("message");   // '*' stands for the server's own words
    QTest::addColumn<QString>("focus");

    // Each row leaves one thing wrong and fills in the rest as far as that output kind needs it,
    // so the message can only come from the check under test. The focus column names the widget
    // the operator is taken to; empty means the focus stays on the button.
    const auto info = QMessageBox::Information;
    const auto critical = QMessageBox::Critical;
    const QString assigned = QStringLiteral("<Assigned to users>");
    QTest::newRow("all 52 names used") << 52 << false << assigned << "" << "A" << "" << info
                                       << "Error creating new printer session.\nPlease contact Tormel support" << "";
    QTest::newRow("no printer") << 0 << false << "" << "" << "A" << "" << critical << "Please select a printer"
                                << "cmb_Printers";
    QTest::newRow("no folder") << 0 << true << "" << "" << "A" << "" << critical
                               << "Please choose a pdf destination folder" << "lne_PDFDir";
    QTest::newRow("missing folder") << 0 << true << "" << "/nonexistent/out" << "A" << "" << critical
                                    << "Please choose a valid pdf destination folder" << "lne_PDFDir";
    QTest::newRow("a file, not a folder") << 0 << true << "" << "<out>/file.pdf" << "A" << "" << critical
                                          << "Please choose a valid pdf destination folder" << "lne_PDFDir";
    QTest::newRow("no format") << 0 << false << assigned << "" << "" << "" << critical << "Please select a format"
                               << "cmb_RepFrmts";
    // The text between the last quotes comes from the server and may differ between versions,
    // hence the '*' there.
    QTest::newRow("condition on an unknown column")
        << 0 << true << "" << "<out>" << "A" << "NoSuchColumn = 1" << critical
        << "The SQL sentence is not valid: Unknown column 'NoSuchColumn' in '*' QMYSQL: Unable to execute query"
        << "ted_SQLQuery";
    // The text closes the bracket it would be placed in and adds a DELETE. The refusal message is
    // one half of the check; the other is the count of lots at the end of the test, which must
    // still be 3.
    QTest::newRow("condition that changes data")
        << 0 << false << assigned << "" << "A" << "1=1); DELETE FROM Lots; SELECT (1" << critical
        << "The SQL sentence is not valid: The condition may only read data." << "ted_SQLQuery";
}

void TstTqcHomeView::refusesIncompleteChoices()
{
    QFETCH(int, openSessions);
    QFETCH(bool, pdf);
    QFETCH(QString, printer);
    QFETCH(QString, folder);
    QFETCH(QString, format);
    QFETCH(QString, condition);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    // Takes up session names with pages titled the way real sessions are. With 52 pages no name is
    // left for a new session; the other rows open none.
    for (int i = 0; i < openSessions; ++i)
        m_pages->addPage(QStringLiteral("Session ") + TqcSessionNames::sessionLetters(i));
    openForm();
    QVERIFY(QTest::qWaitForWindowActive(m_pages.get()));
    // Creates an empty file and closes it at once, as the QFile is a temporary object. The row "a
    // file, not a folder" needs a path that exists without being a folder.
    QFile(m_out->filePath(QStringLiteral("file.pdf"))).open(QIODevice::WriteOnly);

    // The click comes before the typing because the folder line is enabled only for PDF output,
    // and a disabled widget takes no keys. The printer rows have an empty folder, so nothing is
    // typed for them.
    if (pdf)
        QTest::mouseClick(widget<QRadioButton>("rbt_PDF"), Qt::LeftButton);
    pick(widget<QComboBox>("cmb_Printers"), printer);
    QTest::keyClicks(widget<QLineEdit>("lne_PDFDir"), QString(folder).replace(QLatin1String("<out>"), m_out->path()));
    pick(widget<QComboBox>("cmb_RepFrmts"), format);
    QTest::keyClicks(widget<QPlainTextEdit>("ted_SQLQuery"), condition);
    // Gives the focus a known starting point, so that finding it on another widget afterwards
    // proves the refusal moved it there.
    widget<QPushButton>("btn_NewSession")->setFocus();

    // The spy and the catcher stand ready before the click, so nothing raised during it is missed.
    QSignalSpy created(m_form, &TqcHomeView::OnCreateNewSession);
    MessageBoxCatcher catcher;
    QTest::mouseClick(widget<QPushButton>("btn_NewSession"), Qt::LeftButton);
    // A condition is checked by the database.
    QVERIFY(formsSettled());
    // Exactly one message: the first check that fails ends the attempt, without a second complaint
    // and without an emitted session.
    QCOMPARE(catcher.boxes().size(), 1);
    QVERIFY2(matches(catcher.boxes().first().text, message), qPrintable(catcher.boxes().first().text));
    QCOMPARE(catcher.boxes().first().title, QStringLiteral("Pelorin"));
    QCOMPARE(catcher.boxes().first().icon, icon);
    QCOMPARE(created.size(), 0);
    const QString focused = m_pages->focusWidget() ? m_pages->focusWidget()->objectName() : QString();
    QCOMPARE(focused, focus.isEmpty() ? QStringLiteral("btn_NewSession") : focus);
    // The three lots of initTestCase are all still there, so no row's condition has removed data.
    QCOMPARE(m_db->select(QStringLiteral("SELECT COUNT(*) FROM Lots")).value(0).value(0).toInt(), 3);
}

void TstTqcHomeView::emitsTheSession_data()
{
    QTest::addColumn<bool>("doubleAuditing");
    // The operator's steps on the form.
    QTest::addColumn<std::function<void(TstTqcHomeView *)>>("choose");
    QTest::addColumn<QStringList>("session");   // the emitted configuration, with "<out>" for the folder
    QTest::addColumn<QString>("pdfSetting");

    using Steps = std::function<void(TstTqcHomeView *)>;
    // Shows the values of untouched filters: lot 0 with an empty number, user "All", audit 1. The
    // setting stays empty, because printing stores no PDF folder.
    QTest::newRow("printer, all filters at their defaults")
        << false << Steps([](TstTqcHomeView *t) {
               pick(t->widget<QComboBox>("cmb_Printers"), QStringLiteral("<Assigned to users>"));
               pick(t->widget<QComboBox>("cmb_RepFrmts"), QStringLiteral("B"));
               t->widget<QSpinBox>("spx_Copies")->setValue(3);
           })
        << QStringList{"Session B", "printer", "<Assigned to users>", "B", "3", "-", "0", "", "All", "1",
                       "<PXReport name=\"B\"/>", "4", "", "-", ""}
        << QString();

    // For PDF output the printer member carries the folder, and the same folder is stored in the
    // settings. The condition is typed with two spaces in front and a line break behind and must
    // arrive trimmed. The chosen user and the user in the condition differ, which shows that the
    // two are passed on independently.
    QTest::newRow("pdf, second audit, user, lot, condition, removed disks")
        << true << Steps([](TstTqcHomeView *t) {
               QTest::mouseClick(t->widget<QRadioButton>("rbt_PDF"), Qt::LeftButton);
               QTest::keyClicks(t->widget<QLineEdit>("lne_PDFDir"), t->m_out->path());
               pick(t->widget<QComboBox>("cmb_RepFrmts"), QStringLiteral("A"));
               QTest::mouseClick(t->widget<QRadioButton>("rbt_2ndAudit"), Qt::LeftButton);
               pick(t->widget<QComboBox>("cmb_Users"), QStringLiteral("bob"));
               pick(t->widget<QComboBox>("cmb_Lots"), QStringLiteral("L-41"));
               QTest::keyClicks(t->widget<QPlainTextEdit>("ted_SQLQuery"), QStringLiteral("  Units.User = 'ann'"));
               QTest::keyClick(t->widget<QPlainTextEdit>("ted_SQLQuery"), Qt::Key_Return);
               QTest::mouseClick(t->widget<QCheckBox>("chk_PrintForRemoved"), Qt::LeftButton);
           })
        << QStringList{"Session B", "pdf", "<out>", "A", "1", "removed", "41", "L-41", "bob", "2",
                       "<PXReport name=\"A\"/>", "5", "Units.User = 'ann'", "-", ""}
        << QStringLiteral("<out>");

    // The lot called "All" looks like the no-filter row, and only its number 43, against 0 for no
    // lot, tells them apart in the session. A condition of blanks counts as none.
    QTest::newRow("kavrith plugin trimmed, blank condition, lot numbered All")
        << false << Steps([](TstTqcHomeView *t) {
               pick(t->widget<QComboBox>("cmb_Printers"), QStringLiteral("<Assigned to users>"));
               pick(t->widget<QComboBox>("cmb_RepFrmts"), QStringLiteral("A"));
               // pick() would stop at row 0, the entry for all lots, since it takes the first
               // match. The search therefore starts at row 1.
               auto *lots = t->widget<QComboBox>("cmb_Lots");
               for (int row = 1; row < lots->count(); ++row) {
                   if (lots->itemText(row) == QLatin1String("All"))
                       lots->setCurrentIndex(row);   // the lot, not the first row
               }
               QTest::keyClicks(t->widget<QPlainTextEdit>("ted_SQLQuery"), QStringLiteral("   "));
               QTest::mouseClick(t->widget<QCheckBox>("chk_TDX"), Qt::LeftButton);
               QTest::keyClicks(t->widget<QLineEdit>("lne_TDXPluginName"), QStringLiteral("  Wiper 2  "));
           })
        << QStringList{"Session B", "printer", "<Assigned to users>", "A", "1", "-", "43", "All", "All", "1",
                       "<PXReport name=\"A\"/>", "5", "", "kavrith", "Wiper 2"}
        << QString();
}

void TstTqcHomeView::emitsTheSession()
{
    QFETCH(bool, doubleAuditing);
    QFETCH(std::function<void(TstTqcHomeView *)>, choose);
    QFETCH(QStringList, session);
    QFETCH(QString, pdfSetting);
    m_global->setDoubleAuditing(doubleAuditing);
    // Takes the name "Session A", so the expected name "Session B" proves that the form steps past
    // names in use.
    m_pages->addPage(QStringLiteral("Session A"));
    openForm();
    choose(this);
    // A failed pick() inside the steps returns only from the lambda, so the test has to stop here
    // by itself.
    if (QTest::currentTestFailed())
        return;

    QSignalSpy created(m_form, &TqcHomeView::OnCreateNewSession);
    MessageBoxCatcher catcher;
    QTest::mouseClick(widget<QPushButton>("btn_NewSession"), Qt::LeftButton);
    // The definition, and a condition's check, come from the database.
    QVERIFY(formsSettled());
    QCOMPARE(catcher.texts(), QStringList());
    QCOMPARE(created.size(), 1);
    // Works on a copy, as replaceInStrings changes the list in place; the folder's real path is
    // put in for "<out>".
    QStringList expected = session;
    expected.replaceInStrings(QStringLiteral("<out>"), m_out->path());
    QCOMPARE(describe(created.first().first().value<TqxSessionConf>()), expected);
    QCOMPARE(TqcSettings::settingsValue(QStringLiteral("pdfoutputdir")).toString(),
             QString(pdfSetting).replace(QLatin1String("<out>"), m_out->path()));

    // The form keeps its choices: a second click makes the same session again.
    QTest::mouseClick(widget<QPushButton>("btn_NewSession"), Qt::LeftButton);
    QVERIFY(formsSettled());
    // No page was opened for the first session, so its name is still free and the second
    // configuration is equal down to "Session B".
    QCOMPARE(created.size(), 2);
    QCOMPARE(describe(created.at(1).first().value<TqxSessionConf>()), expected);
}

void TstTqcHomeView::enabledStates()
{
    openForm();
    auto *copies = widget<QSpinBox>("spx_Copies");
    // Reads the five states in a fixed order: printer list, copies, folder line, folder button,
    // plugin name. The plugin name stays last, since the checks below read it with last().
    auto state = [this] {
        QList<bool> enabled;
        for (const char *name : {"cmb_Printers", "spx_Copies", "lne_PDFDir", "btn_SelectPDFDir", "lne_TDXPluginName"})
            enabled << widget<QWidget>(name)->isEnabled();
        return enabled;
    };
    QCOMPARE(state(), QList<bool>({true, true, false, false, false}));
    copies->setValue(5);
    QTest::mouseClick(widget<QRadioButton>("rbt_PDF"), Qt::LeftButton);
    QCOMPARE(state(), QList<bool>({false, false, true, true, false}));
    // Choosing PDF puts the copies back from 5 to 1, and returning to the printer does not bring
    // the 5 back.
    QCOMPARE(copies->value(), 1);
    QTest::mouseClick(widget<QRadioButton>("rbt_Printer"), Qt::LeftButton);
    QCOMPARE(state(), QList<bool>({true, true, false, false, false}));
    QCOMPARE(copies->value(), 1);

    auto *kavrith = widget<QCheckBox>("chk_TDX");
    QTest::mouseClick(kavrith, Qt::LeftButton);
    QCOMPARE(state().last(), true);
    QTest::keyClicks(widget<QLineEdit>("lne_TDXPluginName"), QStringLiteral("Wiper"));
    QTest::mouseClick(kavrith, Qt::LeftButton);
    QCOMPARE(state().last(), false);
    // Unticking also empties the name, so text from an earlier choice cannot linger in a disabled
    // field.
    QCOMPARE(widget<QLineEdit>("lne_TDXPluginName")->text(), QString());
}

void TstTqcHomeView::choosesThePdfFolder()
{
    openForm();
    QTest::mouseClick(widget<QRadioButton>("rbt_PDF"), Qt::LeftButton);
    QDir out(m_out->path());
    // Creates "start" and, inside it, "chosen". The first is stored as the folder of the last
    // session, the second is what the chooser is told to pick.
    QVERIFY(out.mkpath(QStringLiteral("start/chosen")));
    TqcSettings::setSettingsValue(QStringLiteral("pdfoutputdir"), out.filePath(QStringLiteral("start")));

    // Answers the folder chooser: notes where it opened, then picks a folder or cancels.
    struct Chooser
    {
        QString caption, startFolder;
        // Starts as true so that the check for a missing parent fails if the chooser was never
        // answered.
        bool hadParent = true;
    } seen;
    auto answer = [&seen](const QString &folder) {
        // The answer is queued before the click, because the click does not return while the modal
        // chooser is open; the timer fires inside the chooser's own event loop. The folder is
        // captured by value, as the lambda runs after answer() has returned, while seen lives to
        // the end of the test.
        QTimer::singleShot(0, [&seen, folder] {
            // Waits until the chooser is the active modal widget, which may not yet be so when the
            // timer fires.
            QTRY_VERIFY(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()));
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            seen = {dialog->windowTitle(), dialog->directory().absolutePath(), dialog->parentWidget() != nullptr};
            if (folder.isEmpty()) {
                dialog->reject();
            } else {
                dialog->setDirectory(folder);
                dialog->selectFile(folder);
                // Called by name through the meta-object because accept() is protected in
                // QFileDialog.
                QMetaObject::invokeMethod(dialog, "accept");
            }
        });
    };
    auto *line = widget<QLineEdit>("lne_PDFDir");
    auto *button = widget<QPushButton>("btn_SelectPDFDir");

    answer(out.filePath(QStringLiteral("start/chosen")));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(seen.caption, QStringLiteral("PDF destination folder"));
    // With an empty line, the chooser opens at the stored folder.
    QCOMPARE(seen.startFolder, out.filePath(QStringLiteral("start")));
    QVERIFY(!seen.hadParent);
    QCOMPARE(line->text(), QDir::toNativeSeparators(out.filePath(QStringLiteral("start/chosen"))));

    // The folder in the line is the next start; a cancelled chooser changes nothing.
    answer(QString());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(seen.startFolder, out.filePath(QStringLiteral("start/chosen")));
    QCOMPARE(line->text(), QDir::toNativeSeparators(out.filePath(QStringLiteral("start/chosen"))));

    // The chosen folder makes a valid session.
    pick(widget<QComboBox>("cmb_RepFrmts"), QStringLiteral("A"));
    QSignalSpy created(m_form, &TqcHomeView::OnCreateNewSession);
    MessageBoxCatcher catcher;
    QTest::mouseClick(widget<QPushButton>("btn_NewSession"), Qt::LeftButton);
    QVERIFY(formsSettled());
    QCOMPARE(catcher.texts(), QStringList());
    QCOMPARE(created.size(), 1);
}

void TstTqcHomeView::reloadsPrintersAndFormats()
{
    openForm();
    pick(widget<QComboBox>("cmb_RepFrmts"), QStringLiteral("B"));
    pick(widget<QComboBox>("cmb_Printers"), QStringLiteral("<Assigned to users>"));
    // The name sorts between A and B, so the reloaded list shows that the new format is placed by
    // name and not appended.
    QVERIFY(ReportFormatWriter::insert(*m_db, 1, QStringLiteral("AA"), ReportFormatWriter::params(1, 8),
                                       ReportFormatWriter::dataV3("<PXReport/>")));
    // The counterpart: the new user must not appear after the reload, because only printers and
    // formats are read again.
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO Users (Username) VALUES ('dan')")));
    QSignalSpy reloaded(m_form, &TqcHomeView::OnReloaded);
    m_form->OnReload();
    QVERIFY(formsSettled());
    QCOMPARE(entries(widget<QComboBox>("cmb_RepFrmts")), QStringList({"", "A", "AA", "B"}));
    // The lists start again at their empty entry; the choices made before are named.
    QCOMPARE(widget<QComboBox>("cmb_RepFrmts")->currentText(), QString());
    QCOMPARE(widget<QComboBox>("cmb_Printers")->currentText(), QString());
    QCOMPARE(entries(widget<QComboBox>("cmb_Printers")).mid(0, 2), QStringList({"", "<Assigned to users>"}));
    QCOMPARE(entries(widget<QComboBox>("cmb_Users")), QStringList({"All", "cid", "bob", "ann"}));
    const int printers = QPrinterInfo::availablePrinterNames().size();
    QCOMPARE(reloaded.size(), 1);
    // The signal carries the number of formats without the empty entry (A, AA and B make 3), the
    // number of installed printers, and the choices that were dropped, the printer before the
    // format.
    QCOMPARE(reloaded.at(0), (QVariantList{3, printers, QStringList{"<Assigned to users>", "B"}}));

    // Nothing chosen, nothing named.
    QVERIFY(m_db->exec(QStringLiteral("DELETE FROM Clients_Formats WHERE Name = 'AA'")));
    m_form->OnReload();
    QVERIFY(formsSettled());
    QCOMPARE(reloaded.size(), 2);
    QCOMPARE(reloaded.at(1), (QVariantList{2, printers, QStringList()}));
    QVERIFY(m_db->exec(QStringLiteral("DELETE FROM Users WHERE Username = 'dan'")));
}

void TstTqcHomeView::saveSessionsLink()
{
    openForm();
    QVERIFY(QTest::qWaitForWindowExposed(m_pages.get()));
    auto *link = widget<QLabel>("lbl_SaveSessions");
    QSignalSpy save(m_form, &TqcHomeView::OnSaveSessions);
    // Clicks the middle of the label, so the link text has to lie under its centre; the window was
    // exposed first because the label gets its final place only then.
    QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, link->rect().center());
    QCOMPARE(save.size(), 1);
}

// A window too low for the form (a scaled desktop): the boxes scroll, the button and the link stay in view, and
// the wheel over a list scrolls the form without changing the choice, unless the list has the keyboard focus.
void TstTqcHomeView::lowFormScrollsItsBoxes()
{
    // The boxes alone are 175 and 300 high, 475 together, so 380 forces them to scroll.
    m_pages->resize(960, 380);
    openForm();
    QVERIFY(QTest::qWaitForWindowExposed(m_pages.get()));
    auto *area = m_form->findChild<QScrollArea *>(QStringLiteral("scr_Choices"));
    QVERIFY(area);
    QTRY_VERIFY(area->verticalScrollBar()->isVisible());
    for (const char *name : {"btn_NewSession", "lbl_SaveSessions"}) {
        const QWidget *w = widget<QWidget>(name);
        // The whole rectangle has to lie inside the form, so a button cut off at the lower edge
        // fails as well.
        QVERIFY2(m_form->rect().contains(QRect(w->mapTo(m_form, QPoint(0, 0)), w->size())), name);
    }

    auto *users = widget<QComboBox>("cmb_Users");
    QCOMPARE(users->currentIndex(), 0);
    // Sends one notch downwards, an angle of -120, straight to the widget. When the widget ignores
    // it, Qt passes the event on to its parents, and this is how the scroll area gets it.
    const auto wheelDown = [](QWidget *target) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent wheel(at, target->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    };
    wheelDown(users);
    QCOMPARE(users->currentIndex(), 0);
    // Together with the unchanged index this shows that the list left the wheel to the form
    // instead of swallowing it.
    QVERIFY(area->verticalScrollBar()->value() > 0);
    const int scrolled = area->verticalScrollBar()->value();
    // The operator who clicked into the list means it.
    users->setFocus();
    QTRY_VERIFY(users->hasFocus());
    wheelDown(users);
    QCOMPARE(users->currentIndex(), 1);
    // With the focus on the list the wheel moves the choice by one row, and the form must stay
    // where it is: one notch never does both.
    QCOMPARE(area->verticalScrollBar()->value(), scrolled);

    // With room enough again the scroll bar has to vanish, so the area does not hold on to the low
    // layout.
    m_pages->resize(960, 700);
    QTRY_VERIFY(!area->verticalScrollBar()->isVisible());
}

// The open format list is as wide as its longest name, also after a reload brought a longer one: the two
// certificates read apart.
void TstTqcHomeView::openFormatListShowsWholeNames()
{
    const QString removed = QStringLiteral("Demo Erasure Certificate (removed drives)");
    const QString longer = QStringLiteral("Demo Erasure Certificate (removed drives, second audit, lot L-2024-0117)");
    // A guard instead of closing lines, because a failed QVERIFY leaves the function early and the
    // formats would otherwise show up in the lists of later tests. The pattern covers the three
    // names used here, the longer one included.
    const auto cleanup = qScopeGuard([this] {
        m_db->exec(QStringLiteral("DELETE FROM Clients_Formats WHERE Name LIKE 'Demo Erasure Certificate%'"));
    });
    for (const QString &name : {QStringLiteral("Demo Erasure Certificate"), removed})
        QVERIFY(ReportFormatWriter::insert(*m_db, 1, name, ReportFormatWriter::params(1, 5),
                                           ReportFormatWriter::dataV3("<PXReport/>")));
    openForm();
    QVERIFY(QTest::qWaitForWindowExposed(m_pages.get()));
    auto *formats = widget<QComboBox>("cmb_RepFrmts");
    // Returns an empty string on success and the measured widths otherwise, so a failing QCOMPARE
    // prints the numbers. The popup is closed again before the result is judged, whatever it is.
    const auto showsWhole = [formats](const QString &name) {
        formats->showPopup();
        QAbstractItemView *list = formats->view();
        const bool shown = QTest::qWaitFor([list] { return list->isVisible(); }, 5000);
        const int row = formats->findText(name);
        // Compares the width the row asks for with the width of the viewport, which excludes frame
        // and scroll bar, so what counts is the room the text really has.
        const int need = list->sizeHintForIndex(list->model()->index(row, formats->modelColumn())).width();
        const int room = list->viewport()->width();
        formats->hidePopup();
        return shown && row >= 0 && need <= room ? QString()
                                                 : QStringLiteral("%1: %2 px in %3 px").arg(name).arg(need).arg(room);
    };
    // A precondition: the name must be wider than the closed list. Otherwise a popup merely as
    // wide as the field would pass and prove nothing.
    QVERIFY(QFontMetrics(formats->font()).horizontalAdvance(removed) > formats->width());
    QCOMPARE(showsWhole(removed), QString());

    QVERIFY(ReportFormatWriter::insert(*m_db, 1, longer, ReportFormatWriter::params(1, 5),
                                       ReportFormatWriter::dataV3("<PXReport/>")));
    // The form is already open, so only a reload brings in the longer name; the popup has to be
    // measured anew and not keep the width found for the earlier names.
    m_form->OnReload();
    QVERIFY(formsSettled());
    QCOMPARE(showsWhole(longer), QString());
}

// The closed format list shows the start of a name too long for it, which tells "Demo Erasure Certificate" and
// "Demo Erasure Certificate (removed drives)" apart, and the whole name as its tool tip; the session still gets the
// whole name.
void TstTqcHomeView::closedFormatShowsTheStartOfItsName()
{
    // A name that fits, the start of the long one.
    const QString shorter = QStringLiteral("Demo Erasure");
    const QString removed = QStringLiteral("Demo Erasure Certificate (removed drives)");
    const auto cleanup = qScopeGuard([this] {
        m_db->exec(QStringLiteral("DELETE FROM Clients_Formats WHERE Name LIKE 'Demo Erasure Certificate%'"));
    });
    for (const QString &name : {shorter, removed})
        QVERIFY(ReportFormatWriter::insert(*m_db, 1, name, ReportFormatWriter::params(1, 5),
                                           ReportFormatWriter::dataV3("<PXReport/>")));
    openForm();
    QVERIFY(QTest::qWaitForWindowExposed(m_pages.get()));
    auto *formats = widget<QComboBox>("cmb_RepFrmts");
    QLineEdit *line = formats->lineEdit();
    // The long name must not fit the field, or there would be no cut to look at.
    QVERIFY(QFontMetrics(line->font()).horizontalAdvance(removed) > line->width());
    // The field as the operator sees it with that name chosen.
    const auto shown = [formats, line](const QString &name) {
        pick(formats, name);
        return line->grab().toImage();
    };
    // The name that fits is the reference picture; it is taken first, while no tool tip is
    // expected.
    const QImage whole = shown(shorter);
    QCOMPARE(line->toolTip(), QString());
    const QImage cut = shown(removed);
    QCOMPARE(line->toolTip(), removed);
    // Only the display is cut. Both the list and its line edit still hold the full name, which is
    // what the session is made from.
    QCOMPARE(formats->currentText(), removed);
    QCOMPARE(line->text(), removed);
    // Equal sizes are needed for the pixel loop below, which reads both pictures at the same
    // coordinates.
    QCOMPARE(cut.size(), whole.size());
    // Up to the end of "Demo Erasure" both read the same.
    const int ratio = int(whole.devicePixelRatio());
    const int start = QFontMetrics(line->font()).horizontalAdvance(shorter) * ratio;
    QVERIFY(start < whole.width());
    int differing = 0;
    for (int y = 0; y < whole.height(); ++y) {
        for (int x = 0; x < start; ++x)
            differing += whole.pixel(x, y) != cut.pixel(x, y) ? 1 : 0;
    }
    // Had the field shown the end of the long name, these columns would hold other letters. No
    // difference means that both pictures begin with the same text at the same place.
    QCOMPARE(differing, 0);
    // And the cut name is not the shorter one's picture.
    QVERIFY(whole != cut);

    // A choice that fits has no tool tip again.
    pick(formats, shorter);
    QCOMPARE(line->toolTip(), QString());
}

// Creates the QApplication that the widgets need before the test object is built. The moc file is
// included after it because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TstTqcHomeView)
#include "tst_tqchomeview.moc"
