/*
 * Checks that a Qt item model can feed a report through PXReportItemModelDataSource: which role a
 * descriptor reads, how cell formats reach a field, how the source moves and signals, and what
 * happens without a model. The tests reach the source in two ways: through a report definition,
 * whose itemModels() map the modelID of the XML element to a model, and directly through
 * setModel(). Either way the model belongs to the test and has to live for as long as values are
 * read from it.
 */
#include <QAbstractTableModel>
#include <QFont>
#include <QSignalSpy>
#include <QtTest>

#include "engine/items/pxreportfielditem.h"
#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreporterror.h"
#include "engine/evaluation/pxreportevaluator.h"
#include "engine/datasources/pxreportitemmodeldatasource.h"
#include "engine/definition/pxreportsection.h"
#include "tests/support/datasourcerun.h"

namespace {

// Two rows of Name, Qty and Note. Every role answers its own text, so a value shows which role was
// asked: display "3", edit "3(e)", user "3(u)". Headers likewise; Note has no edit-role header.
// The first row's Qty cell carries format roles.
class RoleModel : public QAbstractTableModel
{
public:
    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : 2; }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : 3; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        static const char *const cells[2][3] = {{"apple", "3", "ripe"}, {"pear", "5", "green"}};
        const QString text = QLatin1String(cells[index.row()][index.column()]);
        // One cell has a format. The others answer the format roles with an invalid value, which
        // lets formatRolesReachTheField see the field's own style come back on row 1.
        const bool formatted = index.row() == 0 && index.column() == 1;
        switch (role) {
        case Qt::DisplayRole: return text;
        case Qt::EditRole: return text + QStringLiteral("(e)");
        case Qt::UserRole: return text + QStringLiteral("(u)");
        case Qt::FontRole: return formatted ? QVariant(QFont(QStringLiteral("DejaVu Serif"), 17)) : QVariant();
        case Qt::TextAlignmentRole: return formatted ? QVariant(int(Qt::AlignRight | Qt::AlignBottom)) : QVariant();
        case Qt::BackgroundRole: return formatted ? QVariant(QColor(Qt::yellow)) : QVariant();
        case Qt::ForegroundRole: return formatted ? QVariant(QColor(Qt::darkRed)) : QVariant();
        default: return QVariant();
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const char *const names[] = {"Name", "Qty", "Note"};
        if (section < 0 || section > 2)
            return QVariant();
        // Row titles exist for the display role only; rowTitle(1) in navigationAndSignals gets its
        // "row 1" from here.
        if (orientation == Qt::Vertical)
            return role == Qt::DisplayRole ? QVariant(QStringLiteral("row %1").arg(section)) : QVariant();
        const QString name = QLatin1String(names[section]);
        switch (role) {
        // Because Note answers nothing here, columnNames() leaves it out, and asking for its edit
        // header gives the cell's user role instead.
        case Qt::EditRole: return section == 2 ? QVariant() : QVariant(name);
        case Qt::DisplayRole: return name + QStringLiteral(" shown");
        case Qt::ToolTipRole: return name + QStringLiteral(" tip");
        case Qt::UserRole: return name + QStringLiteral(" user");
        case Qt::DecorationRole: return name + QStringLiteral(" icon");
        default: return QVariant();
        }
    }
};

// %1 takes the model id and %2 further attributes, or an empty text when there are none.
const QString ModelElement = QStringLiteral("<datasource id=\"m\" type=\"model\" modelID=\"%1\" %2/>");

} // namespace

class TestItemModelDataSource : public QObject
{
    Q_OBJECT

private slots:
    void valuesByNameAndRole_data();
    void valuesByNameAndRole();
    void formatRolesReachTheField();
    void navigationAndSignals();
    void missingModel();
};

void TestItemModelDataSource::valuesByNameAndRole_data()
{
    // A descriptor names source and column, then optionally a row after a comma and a role after a
    // colon. The expected list holds one text for each of the two printed rows.
    QTest::addColumn<QString>("descriptor");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("header name, edit role") << "$D{m.Qty}" << QStringList{"3(e)", "5(e)"};
    QTest::newRow("display role") << "$D{m.Qty:d}" << QStringList{"3", "5"};
    QTest::newRow("user role") << "$D{m.Qty:u}" << QStringList{"3(u)", "5(u)"};
    // A header text does not depend on the row, so both rows print the same.
    QTest::newRow("header display") << "$D{m.Qty:hd}" << QStringList{"Qty shown", "Qty shown"};
    QTest::newRow("header tool tip") << "$D{m.Name:ht}" << QStringList{"Name tip", "Name tip"};
    QTest::newRow("header user") << "$D{m.Name:hu}" << QStringList{"Name user", "Name user"};
    QTest::newRow("header edit") << "$D{m.Qty:h}" << QStringList{"Qty", "Qty"};
    // A bare number is a column index, so 2 means Note.
    QTest::newRow("no edit header gives user role") << "$D{m.2:h}" << QStringList{"ripe(u)", "green(u)"};
    QTest::newRow("col number") << "$D{m.col0}" << QStringList{"apple(e)", "pear(e)"};
    // Price matches no header and falls back to column 0, while col7 below is read as a column
    // number, finds no such column and prints N/A.
    QTest::newRow("unknown name is column 0") << "$D{m.Price}" << QStringList{"apple(e)", "pear(e)"};
    QTest::newRow("column outside the model") << "$D{m.col7}" << QStringList{"N/A", "N/A"};
    // Row 1, counted from 0, is read whatever row is being printed, so "pear" appears twice.
    QTest::newRow("another row") << "$D{m.Name,1:d}" << QStringList{"pear", "pear"};
}

void TestItemModelDataSource::valuesByNameAndRole()
{
    QFETCH(QString, descriptor);
    QFETCH(QStringList, rows);

    RoleModel model;
    const DetailRun run = runDetail(ModelElement.arg(QStringLiteral("M"), QString()), QStringLiteral("m"), descriptor,
                                    [&model](PXReport &report) {
                                        report.reportDef()->itemModels().insert(QStringLiteral("M"), &model);
                                    });
    // N/A counts as printed text and not as a report error, so the col7 case has to pass this
    // check as well.
    QVERIFY2(run.result && !run.hasError, qPrintable(run.error));
    QCOMPARE(run.rows, rows);
}

void TestItemModelDataSource::formatRolesReachTheField()
{
    RoleModel model;
    PXReportDef def;
    def.itemModels().insert(QStringLiteral("M"), &model);
    PXReportSource source;
    source.setSourceType(PXReportSource::StringSource);
    source.setReportString(QStringLiteral("<PXReport version=\"2.0\"><datasources>%1</datasources>"
                                          "<pageheader height=\"50\"><field id=\"f\" posX=\"0\" posY=\"0\" width=\"40\""
                                          " height=\"5\">m.Qty</field></pageheader></PXReport>")
                               .arg(ModelElement.arg(QStringLiteral("M"), QStringLiteral("useFormatRoles=\"true\""))));
    source.setReportDef(&def);
    PXReportXMLDefReader reader(&def);
    QVERIFY(source.load(&reader));
    QVERIFY(def.pageHeader() && def.pageHeader()->items().size() == 1);
    // The cast is unchecked; it holds because the definition above puts a single field element in
    // the page header.
    auto *field = static_cast<PXReportFieldItem *>(def.pageHeader()->items().first());
    // Saved before the first evaluation, which replaces the field's font, colour and alignment
    // with those of the cell.
    const QFont ownFont = field->font();
    const QColor ownText = field->textColor();
    const int ownAlignment = field->alignment();

    PXReportDataSource *m = def.dataSource(QStringLiteral("m"));
    QVERIFY(m && m->useFormatRoles());
    // Opening leaves the source on row 0, whose Qty cell is the formatted one.
    QVERIFY(m->open());
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);

    QVERIFY(evaluator.evaluateFieldItem(field));
    QCOMPARE(field->displayText(), QStringLiteral("3(e)"));
    QCOMPARE(field->font().family(), QStringLiteral("DejaVu Serif"));
    QCOMPARE(field->font().pointSize(), 17);
    QCOMPARE(field->alignment(), int(Qt::AlignRight | Qt::AlignBottom));
    QCOMPARE(field->backgroundColor(), QColor(Qt::yellow));
    QCOMPARE(field->textColor(), QColor(Qt::darkRed));

    // The next row's cell has no format of its own: the field's own style is back.
    QVERIFY(m->next());
    QVERIFY(evaluator.evaluateFieldItem(field));
    QCOMPARE(field->displayText(), QStringLiteral("5(e)"));
    // If the style were not put back, row 1 would still be set in the 17 point font and dark red
    // of row 0.
    QCOMPARE(field->font(), ownFont);
    QCOMPARE(field->textColor(), ownText);
    QCOMPARE(field->alignment(), ownAlignment);
}

void TestItemModelDataSource::navigationAndSignals()
{
    RoleModel model;
    PXReportItemModelDataSource source;
    source.setId(QStringLiteral("m"));
    source.setForeignKeyValue(QStringLiteral("42"));
    source.setSpecification(QStringLiteral("refill please"));
    source.setModel(&model);
    QStringList emitted;
    // Both signals write to one list, so the comparisons below also cover their order, which two
    // separate spies would not show.
    connect(&source, &PXReportDataSource::updateRequestFKey, this, [&emitted](const QString &id, const QString &key) {
        emitted << QStringLiteral("fkey %1 %2").arg(id, key);
    });
    connect(&source, &PXReportDataSource::updateRequest, this, [&emitted](const QString &id, const QString &data) {
        emitted << QStringLiteral("data %1 %2").arg(id, data);
    });

    source.evaluate(nullptr);
    QVERIFY(source.open());
    QCOMPARE(emitted, (QStringList{"fkey m 42", "data m refill please"}));
    QCOMPARE(source.rowCount(), 2);
    QCOMPARE(source.columnCount(), 3);
    // Two names for three columns: Note has no edit-role header, so the length of this list must
    // not be used as the column count.
    QCOMPARE(source.columnNames(), (QStringList{"Name", "Qty"}));
    QCOMPARE(source.columnTitle(1), QStringLiteral("Qty shown"));
    QCOMPARE(source.rowTitle(1), QStringLiteral("row 1"));
    // The lookup ignores what follows the colon, so even an unknown role suffix still finds Qty.
    QCOMPARE(source.columnIndexByName(QStringLiteral("Qty:whatever")), 1);

    QVERIFY(source.next());
    QVERIFY(!source.hasNext());
    // A refused move sets the end flag but keeps the row, so row 1 can still be read.
    QVERIFY(!source.next());
    QCOMPARE(source.currentRow(), 1);
    QVERIFY(source.eofFlag());
    QVERIFY(!source.seek(2));
    QCOMPARE(source.currentRow(), 1);
    QVERIFY(source.first());
    QVERIFY(!source.previous());
    QCOMPARE(source.currentRow(), 0);
    QVERIFY(source.bofFlag());

    // Before the first row: no cell, no value.
    QVERIFY(source.seek(-1));
    // Unlike a seek past the end, seek(-1) succeeds and leaves the source ahead of row 0.
    QVERIFY(!source.isValid());
    bool ok = true;
    QVERIFY(!source.value(0, &ok).isValid());
    QVERIFY(!ok);

    emitted.clear();
    // Sends both requests again, foreign key first, and puts the source back on row 0, here from
    // -1.
    QVERIFY(source.update());
    QCOMPARE(emitted, (QStringList{"fkey m 42", "data m refill please"}));
    QCOMPARE(source.currentRow(), 0);
}

void TestItemModelDataSource::missingModel()
{
    // No model is registered for this run, and the plain text x reads nothing from the source, so
    // the error comes from the missing model and not from a value.
    const DetailRun run = runDetail(ModelElement.arg(QStringLiteral("nope"), QString()), QStringLiteral("m"),
                                    QStringLiteral("x"));
    QVERIFY(run.hasError);
    QVERIFY2(run.error.contains(QLatin1String("Item model not found. Data source ID: m Model ID: nope")),
             qPrintable(run.error));

    // Without an error record the source fails quietly; a model that went away counts as none.
    PXReportItemModelDataSource source;
    // On the heap so that the test can delete it while the source still refers to it.
    auto *model = new RoleModel;
    source.setModel(model);
    // Succeeds while the model is alive, so the failures below come from its deletion.
    QVERIFY(source.open());
    delete model;
    QVERIFY(!source.checkModel());
    QVERIFY(!source.next());
    QVERIFY(!source.seek(0));
    QVERIFY(!source.hasNext());
    // The count is -1 and not 0, which keeps a missing model apart from an empty one.
    QCOMPARE(source.rowCount(), -1);
    QCOMPARE(source.columnIndexByName(QStringLiteral("Qty")), -1);
    bool ok = true;
    QVERIFY(!source.value(0, &ok).isValid());
    QVERIFY(!ok);
}

// The test class is declared in this source file and not in a header, so its moc output has to be
// included after it.
QTEST_MAIN(TestItemModelDataSource)
#include "tst_itemmodeldatasource.moc"
