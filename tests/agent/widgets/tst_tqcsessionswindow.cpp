// The session list: its model of open sessions, the sorted table, clicks and the kept header layout.
#include "agent/core/tqcsettings.h"
#include "agent/widgets/tqcsessionmodel.h"
#include "agent/widgets/tqcsessionswindow.h"

#include <QAbstractItemModelTester>
#include <QFrame>
#include <QFrame>
#include <QHeaderView>
#include <QLayout>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The name is the prefix "Session " plus the letters, and the model shows only the letters:
// "Session AB" reads "AB" in the first column. Fields not set here keep TqxSessionConf's own
// defaults, and some expectations rest on those, such as "1st" for the audit in the second row of
// cells_data().
TqxSessionConf session(const QString &letters, const QString &sql = QString())
{
    TqxSessionConf conf;
    conf.sName = QStringLiteral("Session ") + letters;
    conf.sPrinter = QStringLiteral("Front desk");
    conf.sLayout = QStringLiteral("Certificate ") + letters;
    conf.sUser = QStringLiteral("ann");
    conf.sLotNumber = QStringLiteral("L-41");
    conf.nLotID = 41;
    conf.sSQLQuery = sql;
    return conf;
}

// Each value goes through toString(), so a count of 12 compares equal to "12" here. The type
// behind the text is lost, which is why cells() checks the Copies column's type separately.
QStringList rowTexts(const QAbstractItemModel *model, int row)
{
    QStringList texts;
    for (int column = 0; column < model->columnCount(); ++column)
        texts << model->index(row, column).data().toString();
    return texts;
}

// The order returned is that of the model passed in: window.model() gives the order of adding,
// while the table's own model gives the sorted order on screen.
QStringList firstColumn(const QAbstractItemModel *model)
{
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, 0).data().toString();
    return texts;
}

} // namespace

class TstTqcSessionsWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cells_data();
    void cells();
    void addAndRemoveKeepOrder();
    void sortsAndShowsTheClickedSession();
    void keepsTheOperatorsColumns();
    void formOfTheList();

private:
    // A member, so the folder lasts as long as the test object and is removed with it.
    QTemporaryDir m_settingsDir;
};

void TstTqcSessionsWindow::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    // Has to come before the first QSettings is made, since the path applies only to objects
    // created afterwards. Without it the windows would read and write the settings of whoever runs
    // the test.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
}

// Qt Test calls this before each test function and each data row. A header layout kept by one
// window would otherwise be the starting layout of the next, and the default widths in
// keepsTheOperatorsColumns() would not match.
void TstTqcSessionsWindow::init()
{
    QSettings(TqcSettings::settingsOrganization(), TqcSettings::settingsApplication()).clear();
}

void TstTqcSessionsWindow::cells_data()
{
    QTest::addColumn<TqxSessionConf>("conf");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("sqlToolTip");

    TqxSessionConf pdf = session(QStringLiteral("C"));
    pdf.bIsPrinter = false;
    pdf.sPrinter = QStringLiteral("/srv/pdf/out");
    pdf.nAudit = 2;
    pdf.nCopies = 1;
    QTest::newRow("pdf session") << pdf
                                 << QStringList{"C", "/srv/pdf/out", "Certificate C", "ann", "L-41", "No", "2nd", "1",
                                                "No"}
                                 << QString();

    // A query that isn't empty turns the SQL Query cell to "Yes", and the query itself is expected
    // as that cell's tool tip.
    TqxSessionConf condition = session(QStringLiteral("AB"), QStringLiteral("ProductType = 'MONITOR'"));
    condition.sPrinter = QStringLiteral("<Assigned to users>");
    condition.bPrintForRemoved = true;
    condition.nCopies = 12;
    QTest::newRow("condition and removed disks")
        << condition
        << QStringList{"AB", "<Assigned to users>", "Certificate AB", "ann", "L-41", "Yes", "1st", "12", "Yes"}
        << QStringLiteral("ProductType = 'MONITOR'");

    TqxSessionConf unnamed = session(QString(), QStringLiteral("1=1"));
    // session() would leave "Session " as the name, so it is cleared outright. The other fields
    // stay filled, even the query: an empty name alone must blank all nine cells and drop the tool
    // tip.
    unnamed.sName.clear();
    QTest::newRow("no name shows nothing") << unnamed << QStringList{"", "", "", "", "", "", "", "", ""} << QString();
}

void TstTqcSessionsWindow::cells()
{
    QFETCH(TqxSessionConf, conf);
    QFETCH(QStringList, texts);
    QFETCH(QString, sqlToolTip);

    TqcSessionModel model;
    // Attached before the session is added, so that it also checks the signals of the insertion.
    // Declared after the model, it is destroyed first.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.addSession(conf);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.columnCount(), 9);
    QCOMPARE(rowTexts(&model, 0), texts);
    QCOMPARE(model.index(0, 5).data(Qt::ToolTipRole).toString(), sqlToolTip);
    // toString() gives an empty text both for an invalid value and for an empty one; this tells
    // them apart. Without a query there must be no value at all.
    QCOMPARE(model.index(0, 5).data(Qt::ToolTipRole).isValid(), !sqlToolTip.isEmpty());
    if (!conf.sName.isEmpty())
        QCOMPARE(model.index(0, 7).data().userType(), int(QMetaType::Int));   // sorts as a number

    const int left = int(Qt::AlignLeft | Qt::AlignVCenter);
    const int centre = int(Qt::AlignCenter);
    QList<int> alignments;
    for (int column = 0; column < 9; ++column)
        alignments << model.index(0, column).data(Qt::TextAlignmentRole).toInt();
    QCOMPARE(alignments, QList<int>({centre, left, left, centre, centre, centre, centre, centre, centre}));

    QCOMPARE(model.flags(model.index(0, 3)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    QVERIFY(!model.index(1, 0).isValid());
    QVERIFY(!model.index(0, 9).isValid());
    // A role the model has no answer for must give an invalid value.
    QCOMPARE(model.data(model.index(0, 0), Qt::DecorationRole), QVariant());

    QStringList headers;
    for (int section = 0; section < 9; ++section)
        headers << model.headerData(section, Qt::Horizontal).toString();
    QCOMPARE(headers, QStringList({"Session", "Printer / PDF dest.", "Report format", "User", "Lot", "SQL Query",
                                   "Audit", "Copies", "Rem. disks"}));
    QCOMPARE(model.headerData(0, Qt::Vertical), QVariant());
    QCOMPARE(model.headerData(9, Qt::Horizontal), QVariant());
}

void TstTqcSessionsWindow::addAndRemoveKeepOrder()
{
    TqcSessionsWindow window;
    QAbstractItemModelTester tester(window.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (const char *letters : {"A", "B", "C", "D"})
        window.OnAddSession(session(QString::fromLatin1(letters)));
    // Removal takes the full name, not the letters shown. A name that isn't in the list must leave
    // the rows as they are.
    window.OnRemoveSession(QStringLiteral("Session Q"));
    QCOMPARE(firstColumn(window.model()), QStringList({"A", "B", "C", "D"}));
    window.OnRemoveSession(QStringLiteral("Session B"));
    QCOMPARE(firstColumn(window.model()), QStringList({"A", "C", "D"}));
    // Checks that the whole record moved up, not only its first column.
    QCOMPARE(window.model()->index(1, 2).data().toString(), QStringLiteral("Certificate C"));
}

void TstTqcSessionsWindow::sortsAndShowsTheClickedSession()
{
    TqcSessionsWindow window;
    window.show();
    // The row's rectangle and the click below need a table that is on screen and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (const char *letters : {"C", "B", "AB", "A"})
        window.OnAddSession(session(QString::fromLatin1(letters)));
    auto *table = window.findChild<QTableView *>(QStringLiteral("tbl_Sessions"));
    QVERIFY(table);
    // Added as C, B, AB, A, so B is row 2 on screen but row 1 in the session model. A click that
    // used the screen row without mapping it back would report AB.
    QCOMPARE(firstColumn(table->model()), QStringList({"A", "AB", "B", "C"}));

    QSignalSpy shown(&window, &TqcSessionsWindow::showSession);
    // The row the operator sees: the third row is Session B (added second), whatever cell is hit.
    const QRect cell = table->visualRect(table->model()->index(2, 4));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().first().toString(), QStringLiteral("Session B"));

    // Copies sort as numbers.
    TqxSessionConf many = session(QStringLiteral("E"));
    // As text "9" is greater than "10" and F would lead the descending order; as numbers 10 comes
    // first.
    many.nCopies = 10;
    TqxSessionConf few = session(QStringLiteral("F"));
    few.nCopies = 9;
    window.OnAddSession(many);
    window.OnAddSession(few);
    table->sortByColumn(7, Qt::DescendingOrder);
    QCOMPARE(table->model()->index(0, 0).data().toString(), QStringLiteral("E"));
    QCOMPARE(table->model()->index(1, 0).data().toString(), QStringLiteral("F"));

    QSignalSpy closed(&window, &TqcSessionsWindow::closeSessionsWindow);
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("btn_Close")), Qt::LeftButton);
    QCOMPARE(closed.size(), 1);
}

void TstTqcSessionsWindow::keepsTheOperatorsColumns()
{
    auto header = [](TqcSessionsWindow &window) {
        return window.findChild<QTableView *>(QStringLiteral("tbl_Sessions"))->horizontalHeader();
    };
    auto widths = [](QHeaderView *h) {
        QList<int> result;
        for (int i = 0; i < h->count(); ++i)
            result << h->sectionSize(i);
        return result;
    };
    {
        TqcSessionsWindow window;
        QHeaderView *h = header(window);
        QCOMPARE(h->height(), 25);
        QVERIFY(h->sectionsMovable());
        QCOMPARE(widths(h), QList<int>({80, 220, 250, 70, 90, 90, 90, 70, 70}));
        QCOMPARE(h->sortIndicatorSection(), 0);
        h->resizeSection(2, 123);
        // moveSection() takes positions on screen. Nothing has moved yet, so position 3 is still
        // column 3, which the second window must then show first.
        h->moveSection(3, 0);
    }
    QVERIFY(TqcSettings::settingsContains(QStringLiteral("SessionsTable/State")));
    TqcSessionsWindow again;
    QHeaderView *h = header(again);
    QCOMPARE(h->sectionSize(2), 123);
    QCOMPARE(h->logicalIndex(0), 3);
    // A column nobody touched keeps its default width, so the new width stayed with column 2
    // despite the move.
    QCOMPARE(h->sectionSize(1), 220);
}

void TstTqcSessionsWindow::formOfTheList()
{
    TqcSessionsWindow window;
    QCOMPARE(window.objectName(), QStringLiteral("TqcSessionsWindow"));
    QCOMPARE(window.size(), QSize(461, 351));
    QCOMPARE(window.layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    auto *top = window.findChild<QFrame *>(QStringLiteral("frm_Top"));
    auto *bottom = window.findChild<QFrame *>(QStringLiteral("frame"));
    QVERIFY(top && bottom);
    auto *table = window.findChild<QTableView *>(QStringLiteral("tbl_Sessions"));
    // The cast is there because QCOMPARE needs both sides to have the same type.
    QCOMPARE(table->parentWidget(), static_cast<QWidget *>(top));
    QCOMPARE(top->layout()->contentsMargins(), QMargins(4, 4, 4, 4));
    QCOMPARE(bottom->maximumHeight(), 50);
    auto *close = window.findChild<QPushButton *>(QStringLiteral("btn_Close"));
    QCOMPARE(close->parentWidget(), static_cast<QWidget *>(bottom));
    QCOMPARE(close->text(), QStringLiteral("Close"));
    // Centred between two stretching spacers.
    QLayout *row = bottom->layout();
    QCOMPARE(row->count(), 3);
    // spacerItem() is null for an item that holds a widget or a layout.
    QVERIFY(row->itemAt(0)->spacerItem() && row->itemAt(2)->spacerItem());
    QCOMPARE(row->itemAt(1)->widget(), static_cast<QWidget *>(close));
    QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);
    QVERIFY(table->isSortingEnabled());
    QSignalSpy closing(&window, &TqcSessionsWindow::closeSessionsWindow);
    // click() works on a window that was never shown, unlike the mouse click in the sorting test.
    close->click();
    QCOMPARE(closing.size(), 1);
}

QTEST_MAIN(TstTqcSessionsWindow)
#include "tst_tqcsessionswindow.moc"
