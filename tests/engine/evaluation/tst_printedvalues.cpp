// Stored values that look like template code, and scripts that fail, printed for real: rendered
// to PDF and read back.
#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include "engine/definition/pxreportdef.h"
#include "engine/items/pxreportfielditem.h"
#include "engine/items/pxreporttextdata.h"
#include "engine/items/pxreporttextitem.h"
#include "engine/outputs/pxreportpdfoutput.h"
#include "engine/pxreport.h"
#include "tests/support/memorydatasource.h"
#include "tests/support/outputreport.h"
#include "tests/support/pdfreadback.h"

namespace {

// Reads a whole fixture file as UTF-8. A file that cannot be opened gives a null string, not a
// failed check.
QString fixture(const QString &name)
{
    QFile file(QStringLiteral(PELORIN_FIXTURES_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// What stands between "<marker>[" and the last "]" of the line that has it; null: no such line.
QString printedBetween(const QString &pageText, const QString &marker)
{
    // The end is the last bracket of the line, so a value may hold brackets itself: for the marker
    // F, the line "F[a]b]" gives "a]b" and not "a". Runs of white space are collapsed, as the text
    // read back from a PDF need not keep the spacing; callers must simplify what they compare
    // with.
    for (const QString &line : pageText.split(QLatin1Char('\n'))) {
        const int start = line.indexOf(marker + QLatin1Char('['));
        const int end = line.lastIndexOf(QLatin1Char(']'));
        if (start >= 0 && end > start)
            return line.mid(start + marker.size() + 1, end - start - marker.size() - 1).simplified();
    }
    return QString();
}

// Renders the report into the PDF file; true when the run succeeded and recorded no error.
bool renderToPdf(PXReport &report, const QString &file)
{
    // The report gets the output with true and so takes care of deleting it.
    auto *output = new PXReportPdfOutput(2, -1, QPrinter::PdfFormat);
    output->setFileName(file);
    report.setOutput(output, true);
    return report.runReport() && !report.hasError();
}

// A report over the source "rows" (column v: A, B, C) with the items in a detail of 20 mm, as a
// report or a label sheet, and a named script "serial" that fails.
QString scriptReport(const QString &items, const QString &kind, const QString &extra = QString())
{
    // The same font and size go into each of these reports. Only a label sheet needs more: a grid
    // of 8 by 2 labels, each 80 wide and 20 high like the detail.
    QString options = QStringLiteral("<fontname>DejaVu Sans</fontname><fontsize>9</fontsize>");
    if (kind == QLatin1String("label"))
        options += QStringLiteral("<labelRowCount>8</labelRowCount><labelColumnCount>2</labelColumnCount>"
                                  "<labelWidth>80</labelWidth><labelHeight>20</labelHeight>");
    // The extra XML goes between the scripts and the details, which is where the variables of the
    // last test are put in. The script is only defined here; it fails once an item calls it.
    return OutputReport::definition(QStringLiteral("<scripts><script id=\"serial\">'S-' + nosuch</script></scripts>")
                                        + extra
                                        + QStringLiteral("<details><detail id=\"d\" height=\"20\" datasource=\"rows\"><items>")
                                        + items + QStringLiteral("</items></detail></details>"),
                                    options, QStringLiteral("<datasource id=\"rows\" type=\"custom\"/>"), kind);
}

void addRows(PXReport &report)
{
    // The name must be the id that the definition gives its custom datasource. The tests add the
    // source before they set the definition.
    report.reportDef()->addDataSource(new MemoryDataSource(
        QStringLiteral("rows"), {QStringLiteral("v")}, {{QStringLiteral("A")}, {QStringLiteral("B")}, {QStringLiteral("C")}}));
}

// A PDF output that also keeps what each item it paints puts on the page: a field's display
// text, a text item's document, any other item's value.
class WatchedPdfOutput : public PXReportPdfOutput
{
public:
    // Takes the same settings as renderToPdf, so both ways of rendering print alike.
    WatchedPdfOutput() : PXReportPdfOutput(2, -1, QPrinter::PdfFormat) {}

    // A failed run leaves no file to read back, so this list is the only record of what had
    // reached the page. The text is noted before the base class paints it, and the item type
    // decides which cast is valid.
    void addItem(PXReportItem *item, const QRectF &deviceRect) override
    {
        if (item->itemType() == PXReportItem::FieldType)
            painted << static_cast<PXReportFieldItem *>(item)->displayText();
        else if (item->itemType() == PXReportItem::TextType)
            painted << static_cast<PXReportTextItem *>(item)->textData()->document->toPlainText();
        else
            painted << item->itemData()->value.value().toString();
        PXReportPdfOutput::addItem(item, deviceRect);
    }

    QStringList painted;
};

} // namespace

// The tests share one temporary directory, which is deleted with its files when the test object
// goes. Each file name has to be unique within it, so most carry a hash of their row's data.
class TestPrintedValues : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void printedAsStored_data();
    void printedAsStored();
    void failingScriptsNeverPrint_data();
    void failingScriptsNeverPrint();
    void failingDecisionsPrintTheRest();

private:
    QTemporaryDir m_dir;
};

void TestPrintedValues::initTestCase()
{
    // A failure in initTestCase makes Qt Test skip all the other tests, so none of them has to ask
    // again.
    QVERIFY(m_dir.isValid());
}

void TestPrintedValues::printedAsStored_data()
{
    QTest::addColumn<QString>("value");
    const QStringList lines = fixture(QStringLiteral("template_like_values.txt")).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // Blank lines and lines starting with # are not values. Each remaining line names its own
        // row, so a failure shows the value concerned.
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            QTest::newRow(qPrintable(line)) << line;
    }
}

void TestPrintedValues::printedAsStored()
{
    QFETCH(QString, value);
    // The values may hold characters that a file name cannot, so the hash stands in for them.
    const QString file = m_dir.filePath(QStringLiteral("values-%1.pdf").arg(qHash(value)));
    PXReport report;
    // The same value is stored bare and also framed as C[...]. The frame has to be part of the
    // data for an item whose whole content is the column: it leaves no room in the template for a
    // marker. The parameter below is framed as P[...] for the same reason.
    report.reportDef()->addDataSource(new MemoryDataSource(QStringLiteral("rows"),
                                                           {QStringLiteral("v"), QStringLiteral("other"),
                                                            QStringLiteral("framed")},
                                                           {{value, QStringLiteral("OTHER-ROW"),
                                                             QStringLiteral("C[%1]").arg(value)}}));
    // This parameter and the column "other" have texts of their own. A stored value that names one
    // of them and is wrongly expanded would print LOGO or OTHER-ROW and fail the comparison.
    report.addParameter(QStringLiteral("CompanyLogo"), QStringLiteral("LOGO"));
    report.addParameter(QStringLiteral("Framed"), QStringLiteral("P[%1]").arg(value));
    OutputReport::setDefinition(report, fixture(QStringLiteral("reports/stored_values.xml")));
    QVERIFY2(renderToPdf(report, file), qPrintable(report.lastErrorMsg()));

    const QString printed = PdfReadback::text(file);
    // Comes before the comparisons so that a page that could not be read back fails with its whole
    // text and not as a missing marker.
    QVERIFY2(printed.contains(QLatin1String("OTHER-FIELD")), qPrintable(printed));
    // Simplified just as printedBetween does it, so both sides have the same white space.
    const QString expected = value.simplified();
    QCOMPARE(printedBetween(printed, QStringLiteral("F")), expected);
    QCOMPARE(printedBetween(printed, QStringLiteral("T")), expected);
    // In an HTML template a value is text too: "<% %>" in it is printed, not read as a tag.
    QCOMPARE(printedBetween(printed, QStringLiteral("H")), expected);
    // A template text item whose whole content is the column's or the parameter's value.
    QCOMPARE(printedBetween(printed, QStringLiteral("C")), expected);
    QCOMPARE(printedBetween(printed, QStringLiteral("P")), expected);
}

void TestPrintedValues::failingScriptsNeverPrint_data()
{
    QTest::addColumn<QString>("items");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");

    // The script engine's own wording for an unknown name. The test compares the message in full,
    // so nothing may be put before or after it.
    const QString noSuch = QStringLiteral("ReferenceError: Can't find variable: nosuch");
    const QString place = QStringLiteral("posX=\"0\" posY=\"2\" width=\"80\" height=\"6\"");
    // This field works and comes first in each report, ahead of the item that fails. It shows that
    // a record was being painted when the script gave up.
    const QString good = QStringLiteral("<field id=\"fGood\" posX=\"0\" posY=\"10\" width=\"80\" height=\"6\" ftype=\"tpl\">"
                                        "GOOD $D{rows.v}</field>");
    // Each row puts the failing script in another place: a field, a text, a barcode, a named
    // script, a label sheet, or a thrown string that has no error type before it. The second row
    // fails only for record B, after A has been printed.
    const struct {
        const char *name;
        QString items;
        const char *kind;
        QString error;
    } rows[] = {
        {"exp field", "<field id=\"f\" " + place + " ftype=\"exp\">'Serial ' + nosuch</field>", "report", noSuch},
        {"exp field on the second record only",
         "<field id=\"f\" " + place + " ftype=\"exp\">'$D{rows.v}' == 'B' ? nosuch : 'Serial $D{rows.v}'</field>", "report",
         noSuch},
        {"template field block", "<field id=\"f\" " + place + " ftype=\"tpl\">Erased: &lt;% nosuch %&gt;</field>", "report",
         noSuch},
        {"template text block", "<text id=\"t\" " + place + " resource=\"tpl\">Erased: &lt;% nosuch %&gt;</text>", "report",
         noSuch},
        {"named script in an exp field", "<field id=\"f\" " + place + " ftype=\"exp\">$S{serial}</field>", "report", noSuch},
        {"named script in a template block", "<field id=\"f\" " + place + " ftype=\"tpl\">&lt;% $S{serial} %&gt;</field>",
         "report", noSuch},
        {"exp barcode", "<barcode id=\"b\" " + place + " barcodeType=\"20\" resource=\"exp\">nosuch</barcode>", "report",
         noSuch},
        {"label sheet", "<field id=\"f\" " + place + " ftype=\"tpl\">Drive &lt;% nosuch %&gt;</field>", "label", noSuch},
        {"thrown message", "<field id=\"f\" " + place + " ftype=\"exp\">throw 'Erasure log unreadable'</field>", "report",
         QStringLiteral("Erasure log unreadable")},
    };
    for (const auto &row : rows)
        QTest::newRow(row.name) << good + row.items << QString::fromLatin1(row.kind) << row.error;
}

void TestPrintedValues::failingScriptsNeverPrint()
{
    QFETCH(QString, items);
    QFETCH(QString, kind);
    QFETCH(QString, error);
    // Found by the row's name, so renaming that row would silently drop the check of the painted
    // records.
    const bool laterRecord = QByteArray(QTest::currentDataTag()).contains("second record");
    // The alert setting must make no difference to the outcome, so each row runs with both values.
    for (const bool alert : {false, true}) {
        const QString file = m_dir.filePath(QStringLiteral("failing-%1-%2.pdf").arg(qHash(items)).arg(alert));
        PXReport report;
        addRows(report);
        // The setting is added by replacing the closing options tag, so it lands inside the
        // options that scriptReport wrote.
        OutputReport::setDefinition(
            report, scriptReport(items, kind).replace(QLatin1String("</options>"),
                                                      QStringLiteral("<varErrorAlert>%1</varErrorAlert></options>")
                                                          .arg(alert ? "true" : "false")));
        WatchedPdfOutput output;
        // The output lives on the stack and is still read after the run, so nothing else may
        // delete it.
        output.setAutoDelete(false);
        output.setFileName(file);
        report.setOutput(&output, false);

        QVERIFY(!report.runReport());
        QVERIFY(report.hasError());
        QCOMPARE(report.lastErrorMsg(), error);
        // Not even the records before the failure are left.
        QVERIFY2(!QFile::exists(file), qPrintable(PdfReadback::text(file)));
        // Record A has passed by the time B fails, so its text must be in the list although the
        // file is gone. That shows the output was removed after real painting and not just never
        // begun.
        if (laterRecord)
            QVERIFY2(output.painted.contains(QStringLiteral("GOOD A")),
                     qPrintable(output.painted.join(QLatin1Char('|'))));
        // The message belongs in lastErrorMsg alone and may not have reached a page, not even one
        // that was thrown away.
        for (const QString &text : qAsConst(output.painted))
            QVERIFY2(!text.contains(error), qPrintable(text));
        // The output is declared after the report and so is destroyed first. Detaching it here
        // keeps the report from holding a pointer to an object that is gone.
        report.setOutput(nullptr, false);
    }
}

void TestPrintedValues::failingDecisionsPrintTheRest()
{
    // What fails in a condition, a variable or a position decides; it is no error of the run.
    const QString file = m_dir.filePath(QStringLiteral("decisions.pdf"));
    PXReport report;
    addRows(report);
    // Each item meets the failing script in a different role: two print conditions, one written as
    // a bare expression and one as a block, then a position and a variable. The field "kept" does
    // not fail but returns undefined for record B.
    const QString items = QStringLiteral(
        "<label id=\"hidden\" posX=\"0\" posY=\"0\" width=\"80\" height=\"6\" printWhen=\"nosuch &gt; 1\">HIDDEN</label>"
        "<label id=\"hiddenToo\" posX=\"90\" posY=\"0\" width=\"80\" height=\"6\" printWhen=\"&lt;% nosuch %&gt;\">HIDDEN"
        "</label>"
        "<field id=\"placed\" posX=\"0\" posY=\"7\" width=\"80\" height=\"6\" ftype=\"tpl\""
        " dynPosX=\"&lt;% nosuch %&gt;\">PLACED $D{rows.v}</field>"
        // An undefined result leaves the value of the record before.
        "<field id=\"kept\" posX=\"90\" posY=\"7\" width=\"80\" height=\"6\" ftype=\"exp\">"
        "'$D{rows.v}' == 'B' ? undefined : 'KEPT-$D{rows.v}'</field>"
        "<field id=\"total\" posX=\"0\" posY=\"14\" width=\"80\" height=\"5\" ftype=\"var\">vBad</field>");
    OutputReport::setDefinition(
        report, scriptReport(items, QStringLiteral("report"),
                             QStringLiteral("<variables><variable id=\"vBad\" funcType=\"SUM\">&lt;% nosuch %&gt;</variable>"
                                            "</variables>")));
    // renderToPdf also wants hasError to be false, so these failures must not even be recorded.
    QVERIFY2(renderToPdf(report, file), qPrintable(report.lastErrorMsg()));

    const QString printed = PdfReadback::text(file);
    // A position that cannot be computed does not cost the field its printing: it appears for all
    // three records.
    for (const char *expected : {"PLACED A", "PLACED B", "PLACED C", "KEPT-C"})
        QVERIFY2(printed.contains(QLatin1String(expected)), qPrintable(printed));
    // Record A prints it once, and record B prints it again because its undefined result keeps the
    // earlier value. Record C then has its own text, checked above.
    QCOMPARE(printed.count(QStringLiteral("KEPT-A")), 2);
    // A condition that fails counts as not met, so neither label is printed.
    QVERIFY2(!printed.contains(QLatin1String("HIDDEN")), qPrintable(printed));
    // The broken variable is printed by the field "total", which must not show the script's
    // message.
    QVERIFY2(!printed.contains(QLatin1String("Error")), qPrintable(printed));
}

QTEST_MAIN(TestPrintedValues)
#include "tst_printedvalues.moc"
