/*
 * Runs small reports, most of them text-document reports, through the engine and checks the pages
 * that come out. String helpers build the report XML, a run writes it to a PDF, SVG, image or
 * preview, and readback helpers turn the result into lines, word positions, image sizes or ink to
 * compare with the expected ones. All cases share one temporary folder, which has to exist before
 * the first run. The texts carry record and line numbers, so a lost, doubled or misplaced line
 * shows up in a plain list comparison. The Poppler tools pdfimages and pdffonts must be on the
 * path for two of the cases.
 */
#include <QtTest>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>

#include "engine/outputs/pxreportoutput.h"
#include "engine/outputs/pxreportpreviewoutput.h"
#include "engine/pxreport.h"
#include "engine/definition/pxreportdef.h"
#include "tests/support/memorydatasource.h"
#include "tests/support/outputreport.h"
#include "tests/support/pdfreadback.h"
#include "tests/support/pdfwords.h"
#include "tests/support/svgelements.h"

namespace {

// The tests search for these texts word for word: on page 2 of 3 the header has to read "Page 2 of
// 3" and the footer "Bottom band". Header and footer stay apart from the "Record r line l" pattern
// of the body, so changing either text means changing the checks too.
const QString PageBands = QStringLiteral(
    "<pageheader id=\"ph\" height=\"10\"><field id=\"pg\" posX=\"0\" posY=\"0\" width=\"80\" height=\"6\" "
    "ftype=\"tpl\">Page $V{pageno} of $V{pagecount}</field></pageheader>"
    "<pagefooter id=\"pf\" height=\"10\"><label id=\"ft\" posX=\"0\" posY=\"2\" width=\"80\" height=\"6\">"
    "Bottom band</label></pagefooter>");

// A text item; the content is HTML, written escaped into the element.
QString textItem(const QString &id, const QString &attributes, const QString &html)
{
    // Escaping turns "<p>x</p>" into "&lt;p&gt;x&lt;/p&gt;", so the XML parser reads the HTML as
    // the element's text and not as child elements. The attributes go in unescaped and must
    // already be valid XML. The three values are filled in by one arg() call, so a "%1" inside the
    // HTML is not replaced by mistake.
    return QStringLiteral("<text id=\"%1\" posX=\"0\" posY=\"0\" width=\"170\" height=\"10\" %2>%3</text>")
        .arg(id, attributes, html.toHtmlEscaped());
}

QString lines(int record, int count)
{
    QString html;
    for (int line = 1; line <= count; ++line)
        html += QStringLiteral("<p>Record %1 line %2</p>").arg(record < 0 ? QStringLiteral("$D{rows.n}") : QString::number(record)).arg(line);
    return html;
}

// The rows source numbers its records from 1 in the field n, which is what the expected "Record
// 1", "Record 2" lines rest on. Cases that bring a data source of their own call
// OutputReport::definition() themselves.
QString textDocument(const QString &body, int records, const QString &options = QString())
{
    return OutputReport::definition(body, options, OutputReport::rowsSource(records), QStringLiteral("textdoc"));
}

// The detail is bound to the rows source, so its items are written again for each record, in the
// order they have here.
QString detailWith(const QString &items)
{
    return QStringLiteral("<details><detail id=\"d\" height=\"10\" datasource=\"rows\"><items>%1</items></detail></details>")
        .arg(items);
}

// An output that takes the pages but offers no painter to draw a document with.
class PainterlessOutput : public PXReportOutput
{
public:
    // refusals() keeps this output on the stack, so nothing may delete it through a pointer.
    PainterlessOutput() { setAutoDelete(false); }
    // Setup and begin succeed, so a refusal of this output has to come from the report and not
    // from a failed start.
    bool setup() override { return true; }
    void cleanup() override {}
    bool begin() override { return true; }
    void end() override {}
    void newPage() override {}
};

} // namespace

// Qt Test calls initTestCase() first and then the slots in the order they are declared; a slot
// ending in _data fills the table for the slot with the same name, which then runs once per row.
class TestTextDocument : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void flowsOverPagesWithTheirBands();
    void everyPageOnEveryOutput_data();
    void everyPageOnEveryOutput();
    void sectionsInDocumentOrder();
    void firstPlacedTextFixesTheColumn();
    void plainTextAndImages();
    void callersDocumentStandsForTheSection_data();
    void callersDocumentStandsForTheSection();
    void pagesOutOfRangeAreNotDrawn();
    void refusals_data();
    void refusals();
    void dataTextStaysText();
    void endlessDataIsStopped();
    void tableOfContentsListsEachSectionOnce_data();
    void tableOfContentsListsEachSectionOnce();

private:
    // Gives the path of the written PDF, or an empty string when the run failed. Callers test for
    // the empty string and print the report's last error message.
    QString runToPdf(PXReport &report, const QString &xml, const QString &name);
    // Deleted with everything in it when the test object is destroyed, so results do not outlive
    // the run.
    QTemporaryDir m_dir;
};

void TestTextDocument::initTestCase()
{
    // A failure here makes Qt Test skip the remaining slots, which could not write their files.
    QVERIFY(m_dir.isValid());
}

QString TestTextDocument::runToPdf(PXReport &report, const QString &xml, const QString &name)
{
    const QString file = m_dir.filePath(name);
    OutputReport::setDefinition(report, xml);
    // Both signs count: a run that says true but has recorded an error is a failed run as well.
    if (!report.runReportToPdf(file) || report.hasError())
        return QString();
    return file;
}

void TestTextDocument::flowsOverPagesWithTheirBands()
{
    // Three records of 40 lines each: more than two pages of text.
    PXReport report;
    // 3 x 40 makes 120 paragraphs, enough to force page breaks in the middle of a record and not
    // just between records.
    const QString file = runToPdf(report, textDocument(PageBands + detailWith(textItem("t", "resource=\"tpl\"", lines(-1, 40))), 3),
                                  QStringLiteral("flow.pdf"));
    QVERIFY2(!file.isEmpty(), qPrintable(report.lastErrorMsg()));

    const int pages = PdfReadback::info(file).pages;
    QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
    // The report's own count has to agree with the pages really found in the file.
    QCOMPARE(report.pageCount(), pages);
    QStringList seen;
    for (int page = 1; page <= pages; ++page) {
        QStringList pageLines = PdfReadback::text(file, page).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (QString &line : pageLines)
            line = line.simplified();
        // Lines of blanks become empty only after simplified(), so the split does not drop them.
        // Left in, one of them could be taken for the first or last line in place of a band.
        pageLines.removeAll(QString());
        // Every page has both bands, and knows the page count from the first page on.
        QCOMPARE(pageLines.first(), QStringLiteral("Page %1 of %2").arg(page).arg(pages));
        QCOMPARE(pageLines.last(), QStringLiteral("Bottom band"));
        // Leaves out the header and the footer line: from 42 lines mid(1, 40) keeps the 40 in
        // between. What is left is collected over all pages before it is compared, because where
        // the breaks fall depends on the fonts.
        seen << pageLines.mid(1, pageLines.size() - 2);
    }
    // Each line of the document is on exactly one page, in order: the pages are the document's
    // consecutive slices.
    QStringList expected;
    for (int record = 1; record <= 3; ++record) {
        for (int line = 1; line <= 40; ++line)
            expected << QStringLiteral("Record %1 line %2").arg(record).arg(line);
    }
    QCOMPARE(seen, expected);
}

namespace {

// The texts an SVG page file draws, in document order.
QString svgText(const QString &fileName)
{
    // A page file that is missing or cannot be read gives an empty text, which then fails the
    // caller's check for the page number.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QStringList texts;
    for (const SvgElement &element : svgElementsNamed(svgElements(file.readAll()), QStringLiteral("text")))
        texts << element.text.simplified();
    return texts.join(QLatin1Char(' '));
}

// The lines "Record r line l" a page's text shows, in order.
QStringList recordLines(const QString &text)
{
    // Page text is simplified before the search, so a match may run over a line break. The bands
    // never match, and nothing has to be cut off first.
    static const QRegularExpression line(QStringLiteral("Record \\d+ line \\d+"));
    QStringList found;
    for (auto it = line.globalMatch(text.simplified()); it.hasNext();)
        found << it.next().captured();
    return found;
}

// The ink of a page drawn between the bands: none on a page whose slice of the document landed
// nowhere.
bool bodyHasInk(const QImage &page, const PXReportUnitScale &scale)
{
    // In millimetres this is x from 20 to 190 and y from 25 to 265 on a page of 210 x 297. The
    // bands must stay outside of it, or their ink would hide an empty body.
    const QRect body(scale.mmToPixel(20), scale.mmToPixel(25), scale.mmToPixel(170), scale.mmToPixel(240));
    return !OutputReport::inkBounds(page.copy(body)).isNull();
}

} // namespace

void TestTextDocument::everyPageOnEveryOutput_data()
{
    // The kind picks the run method, the way the pages are read back and the name of the folder.
    QTest::addColumn<QString>("kind");
    QTest::newRow("pdf") << "pdf";
    QTest::newRow("pdf writer") << "pdfwriter";
    QTest::newRow("svg") << "svg";
    QTest::newRow("image") << "image";
    QTest::newRow("preview") << "preview";
}

// Three pages of one document on each output that draws pages: each page shows its own slice with
// both bands, and the folder holds the pages and nothing else (no page left staged).
void TestTextDocument::everyPageOnEveryOutput()
{
    QFETCH(QString, kind);
    // Each kind writes to a folder of its own, since the last check compares the complete file
    // list and would trip over the files of another kind.
    const QString folder = m_dir.filePath(QStringLiteral("every-") + kind);
    QVERIFY(QDir().mkpath(folder));
    const QString base = folder + QStringLiteral("/report");

    PXReport report;
    // 3 x 25 makes 75 lines, which have to fill exactly three pages. Changing the line count, the
    // bands or the item can break the page count check below.
    OutputReport::setDefinition(report,
                                textDocument(PageBands + detailWith(textItem("t", "resource=\"tpl\"", lines(-1, 25))), 3));
    bool ran = false;
    if (kind == QLatin1String("pdf"))
        ran = report.runReportToPdf(base + QStringLiteral(".pdf"));
    else if (kind == QLatin1String("pdfwriter"))
        ran = report.runReportToPdfWriter(base + QStringLiteral(".pdf"));
    else if (kind == QLatin1String("svg"))
        ran = report.runReportToSVG(base + QStringLiteral(".svg"));
    else if (kind == QLatin1String("image"))
        ran = report.runReportToImage(base + QStringLiteral(".png"));
    else
        ran = report.runReportToPreview();
    QVERIFY2(ran && !report.hasError(), qPrintable(report.lastErrorMsg()));
    const int pages = report.pageCount();
    QCOMPARE(pages, 3);

    QStringList expectedFiles;
    // Stays empty for the image and preview kinds, whose pages are checked by their ink and not by
    // their text.
    QStringList seen;
    for (int page = 1; page <= pages; ++page) {
        QString text;
        if (kind == QLatin1String("pdf") || kind == QLatin1String("pdfwriter")) {
            text = PdfReadback::text(base + QStringLiteral(".pdf"), page);
        } else if (kind == QLatin1String("svg")) {
            // Outputs with one file per page put the number before the suffix, so report.svg
            // becomes report_p1.svg, report_p2.svg and report_p3.svg.
            expectedFiles << QStringLiteral("report_p%1.svg").arg(page);
            text = svgText(base + QStringLiteral("_p%1.svg").arg(page));
        } else if (kind == QLatin1String("image")) {
            expectedFiles << QStringLiteral("report_p%1.png").arg(page);
            QImage image;
            QVERIFY(image.load(base + QStringLiteral("_p%1.png").arg(page)));
            QVERIFY2(bodyHasInk(image, PXReportUnitScale()), qPrintable(QString::number(page)));
            continue;
        } else {
            // The preview writes no files. Its pages are recorded pictures, taken from the output
            // the report still holds after the run.
            auto *preview = qobject_cast<PXReportPreviewOutput *>(report.output());
            QVERIFY(preview);
            QCOMPARE(preview->pageCount(), pages);
            QImage image(preview->scale().mmToPixel(210), preview->scale().mmToPixel(297), QImage::Format_RGB32);
            // A new QImage has undefined pixels. Without the white ground the ink check would read
            // whatever was in memory.
            image.fill(Qt::white);
            QPainter painter(&image);
            // Pictures are counted from 0 while the loop counts pages from 1.
            painter.drawPicture(0, 0, preview->picture(page - 1));
            // Finishes the drawing before the pixels are read.
            painter.end();
            // The body area is measured with the preview's own scale, the same one that sized the
            // image; the image files above use the default scale.
            QVERIFY2(bodyHasInk(image, preview->scale()), qPrintable(QString::number(page)));
            continue;
        }
        QVERIFY2(text.contains(QStringLiteral("Page %1 of %2").arg(page).arg(pages)), qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("Bottom band")), qPrintable(text));
        const QStringList pageLines = recordLines(text);
        QVERIFY2(!pageLines.isEmpty(), qPrintable(text));
        seen << pageLines;
    }
    if (!seen.isEmpty()) {
        // The pages are the document's consecutive slices: each line once, in order.
        QStringList expected;
        for (int record = 1; record <= 3; ++record) {
            for (int line = 1; line <= 25; ++line)
                expected << QStringLiteral("Record %1 line %2").arg(record).arg(line);
        }
        QCOMPARE(seen, expected);
    }
    // Both PDF kinds hold all pages in one report.pdf. For the preview the list stays empty, so
    // its folder has to be empty too.
    if (kind.startsWith(QLatin1String("pdf")))
        expectedFiles << QStringLiteral("report.pdf");
    // Hidden files are listed as well, so a leftover under a dotted name would also fail the
    // comparison.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), expectedFiles);
}

void TestTextDocument::sectionsInDocumentOrder()
{
    // The report footer follows the report header; a detail's text item with a print condition
    // leaves out the record it refuses; items other than text and image write nothing.
    const QString body =
        QStringLiteral("<reportheader id=\"rh\" height=\"10\">") + textItem("h", "", "<p>Opening words</p>")
        + QStringLiteral("<label id=\"lbl\" posX=\"0\" posY=\"0\" width=\"40\" height=\"5\">Label text</label>"
                         "</reportheader><reportfooter id=\"rf\" height=\"10\">")
        + textItem("f", "", "<p>Closing words</p>") + QStringLiteral("</reportfooter>")
        + detailWith(textItem("t", "resource=\"tpl\" printWhen=\"$D{rows.n} != 2\"", lines(-1, 1)));
    PXReport report;
    const QString file = runToPdf(report, textDocument(body, 3), QStringLiteral("order.pdf"));
    QVERIFY2(!file.isEmpty(), qPrintable(report.lastErrorMsg()));
    QStringList text = PdfReadback::text(file).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString &line : text)
        line = line.simplified();
    text.removeAll(QString());
    // Record 2 is missing because its print condition, n != 2, is false; the label's text is
    // missing although it stands in the same header as the opening words. The closing words come
    // before the records, unlike in a banded report.
    QCOMPARE(text, (QStringList{"Opening words", "Closing words", "Record 1 line 1", "Record 3 line 1"}));
}

void TestTextDocument::firstPlacedTextFixesTheColumn()
{
    // The report header's text keeps to the document's column (defPosAndSize); the detail's text
    // at 30 mm, 120 mm wide, is the first to place itself: the whole document stands there.
    const QString words = QStringLiteral("word ").repeated(120);
    // Three places compete for the column. With the left margin of 20 mm the header's item would
    // stand at 120 to 150 mm, the detail's first item at 50 to 170 mm and its second at 20 to 60
    // mm. The limits at the end accept just the middle one, for the words of all three items.
    const QString body =
        QStringLiteral("<reportheader id=\"rh\" height=\"10\">")
        + QStringLiteral("<text id=\"h\" posX=\"100\" posY=\"0\" width=\"30\" height=\"10\" defPosAndSize=\"true\">%1</text>")
              .arg(QStringLiteral("<p>%1</p>").arg(words).toHtmlEscaped())
        + QStringLiteral("</reportheader>")
        + detailWith(QStringLiteral("<text id=\"t\" posX=\"30\" posY=\"0\" width=\"120\" height=\"10\">%1</text>"
                                    "<text id=\"u\" posX=\"0\" posY=\"0\" width=\"40\" height=\"10\">%1</text>")
                         .arg(QStringLiteral("<p>%1</p>").arg(words).toHtmlEscaped()));
    PXReport report;
    const QString file = runToPdf(report, textDocument(body, 1), QStringLiteral("column.pdf"));
    QVERIFY2(!file.isEmpty(), qPrintable(report.lastErrorMsg()));
    const QList<PdfWords::Word> found = PdfWords::find(PdfWords::read(file), QStringLiteral("word"));
    // Three items of 120 words each make 360, so no item's text was dropped or cut off.
    QCOMPARE(found.size(), 360);
    // The starting values lie outside what a page of 210 mm can hold or at its edge, so the first
    // word replaces them.
    double left = 1000;
    double right = 0;
    for (const PdfWords::Word &word : found) {
        left = qMin(left, word.rectMM.left());
        right = qMax(right, word.rectMM.right());
    }
    // Left margin 20 mm + 30 mm (and the document's own margin of about 1 mm); the lines fill the
    // 120 mm and no more.
    QVERIFY2(left >= 50 && left < 52, qPrintable(QString::number(left)));
    QVERIFY2(right > 160 && right <= 170, qPrintable(QString::number(right)));
}

void TestTextDocument::plainTextAndImages()
{
    // The pixel size differs from the 20 x 10 mm of the image item, so the numbers read back below
    // can only be those of the embedded picture.
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");

    // With plain="true" the tags and the ampersand have to come out as characters and the newline
    // as a line break; read as HTML, the tags would vanish and the two lines would run together.
    const QString body = detailWith(
        textItem("p", "plain=\"true\"", "<b>kept</b> & shown\nsecond line")
        + QStringLiteral("<image id=\"img\" posX=\"0\" posY=\"0\" width=\"20\" height=\"10\" format=\"b64\">%1</image>")
              .arg(QString::fromLatin1(png.toBase64())));
    PXReport report;
    const QString file = runToPdf(report, textDocument(body, 1), QStringLiteral("plain.pdf"));
    QVERIFY2(!file.isEmpty(), qPrintable(report.lastErrorMsg()));
    QStringList text = PdfReadback::text(file).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString &line : text)
        line = line.simplified();
    text.removeAll(QString());
    QCOMPARE(text, (QStringList{"<b>kept</b> & shown", "second line"}));

    QProcess images;
    images.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), file});
    // Also false when pdfimages could not be started, so a missing tool fails the test here and
    // not at a puzzling count later.
    QVERIFY(images.waitForFinished(30000));
    const QStringList listed = QString::fromUtf8(images.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Two heading lines, then one line per image: the picture, 40 x 20.
    QCOMPARE(listed.size(), 3);
    // The columns of the list begin with page, number, type, width and height, so fields 3 and 4
    // are the size in pixels.
    const QStringList fields = listed.at(2).simplified().split(QLatin1Char(' '));
    QCOMPARE(fields.at(3), QStringLiteral("40"));
    QCOMPARE(fields.at(4), QStringLiteral("20"));
}

void TestTextDocument::callersDocumentStandsForTheSection_data()
{
    QTest::addColumn<bool>("withDocument");
    QTest::newRow("caller's document") << true;
    QTest::newRow("none given") << false;
}

void TestTextDocument::callersDocumentStandsForTheSection()
{
    QFETCH(bool, withDocument);

    // The caller's document takes the place of the custom text item and of every item after it.
    const QString body = QStringLiteral("<reportheader id=\"rh\" height=\"10\">") + textItem("h", "", "<p>Opening words</p>")
                         + QStringLiteral("</reportheader>")
                         + detailWith(textItem("c", "resource=\"custom\"", QString()) + textItem("after", "", "<p>Left out</p>"));
    // Declared before the report and therefore destroyed after it, so the report never holds a
    // pointer to a document that is gone.
    QTextDocument callers;
    callers.setHtml(QStringLiteral("<p>Caller's words</p>"));
    PXReport report;
    if (withDocument)
        report.setCustomTextDocument(&callers);
    const QString file = runToPdf(report, textDocument(body, 2), QStringLiteral("custom.pdf"));
    QVERIFY2(!file.isEmpty(), qPrintable(report.lastErrorMsg()));
    QStringList text = PdfReadback::text(file).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString &line : text)
        line = line.simplified();
    text.removeAll(QString());
    QStringList expected{"Opening words"};
    // The detail runs for two records, so the caller's document is written twice. Without a
    // document the custom item still ends its section: "Left out" appears in neither row.
    if (withDocument)
        expected << "Caller's words" << "Caller's words";
    QCOMPARE(text, expected);
}

void TestTextDocument::pagesOutOfRangeAreNotDrawn()
{
    // Both runs use the same definition, so the full run shows what page 2 has to look like when
    // it is printed alone.
    const QString xml = textDocument(PageBands + detailWith(textItem("t", "resource=\"tpl\"", lines(-1, 40))), 3);
    PXReport whole;
    const QString all = runToPdf(whole, xml, QStringLiteral("all.pdf"));
    QVERIFY2(!all.isEmpty(), qPrintable(whole.lastErrorMsg()));
    QVERIFY(PdfReadback::info(all).pages >= 3);

    PXReport report;
    report.setPageRanges(QStringLiteral("2"));
    const QString file = runToPdf(report, xml, QStringLiteral("range.pdf"));
    QVERIFY2(!file.isEmpty(), qPrintable(report.lastErrorMsg()));
    // The one page printed is the document's second page and nothing else: the slices of the
    // pages out of range landed nowhere.
    QCOMPARE(PdfReadback::info(file).pages, 1);
    // The texts include the bands, so the single page still carries its number within the whole
    // document, "Page 2 of" the full count, and not "Page 1 of 1".
    QCOMPARE(PdfReadback::text(file, 1), PdfReadback::text(all, 2));
}

void TestTextDocument::refusals_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("withPainter");
    QTest::addColumn<QString>("message");

    const QString detail = detailWith(textItem("t", "", "<p>x</p>"));
    // This report has a header but no detail, so the refusal is about the missing section and not
    // about an empty report.
    QTest::newRow("no detail") << textDocument(QStringLiteral("<reportheader id=\"rh\" height=\"10\"/>"), 1) << true
                               << "A text-document report needs a detail section.";
    QTest::newRow("output without painter") << textDocument(detail, 1) << false
                                            << "The current report does not support this output type.";
    // The bands take 150 + 150 = 300 mm, more than the 297 mm height of an A4 page, so no height
    // is left for a slice of the document.
    QTest::newRow("no room between the bands")
        << textDocument(QStringLiteral("<pageheader id=\"ph\" height=\"150\"/><pagefooter id=\"pf\" height=\"150\"/>") + detail, 1)
        << true << "The page leaves no room for the text document.";
}

void TestTextDocument::refusals()
{
    QFETCH(QString, xml);
    QFETCH(bool, withPainter);
    QFETCH(QString, message);

    PXReport report;
    OutputReport::setDefinition(report, xml);
    PainterlessOutput painterless;
    bool result;
    // With a painter the normal PDF run is used. The other way sets the output by hand, since no
    // run method of the report would choose this one.
    if (withPainter) {
        result = report.runReportToPdf(m_dir.filePath(QStringLiteral("refused.pdf")));
    } else {
        report.setOutput(&painterless, false);
        result = report.runReport();
    }
    QVERIFY(!result);
    // The exact message is compared, because a run can fail for many reasons and just this one is
    // meant.
    QCOMPARE(report.lastErrorMsg(), message);
}

namespace {

// The lines of all pages in order, with runs of blanks reduced to one and empty lines removed, so
// the spacing of the text extraction does not matter.
QStringList pdfLines(const QString &file)
{
    QStringList text = PdfReadback::text(file).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString &line : text)
        line = line.simplified();
    text.removeAll(QString());
    return text;
}

} // namespace

// The document is HTML: what data puts into a template, and the whole text of a data source, is
// printed as the text it is; the template's own markup stays markup.
void TestTextDocument::dataTextStaysText()
{
    // The two items cover both ways data gets into the document: a value placed inside a template,
    // and an item whose whole content is the field rows.note.
    const QString body = detailWith(
        textItem("unit", "resource=\"tpl\"", "<p>Unit <b>$D{rows.name}</b> here</p>")
        + QStringLiteral("<text id=\"note\" posX=\"0\" posY=\"0\" width=\"170\" height=\"10\" resource=\"datasource\">"
                         "rows.note</text>"));
    PXReport report;
    // The definition loaded afterwards only declares "rows" as a custom source. The records come
    // from this object, which is matched by its id, so the two names must stay equal.
    report.reportDef()->addDataSource(new MemoryDataSource(
        QStringLiteral("rows"), {QStringLiteral("name"), QStringLiteral("note")},
        {{QStringLiteral("<i>x</i> & y"), QStringLiteral("<b>raw</b> <br>line")}}));
    const QString file = runToPdf(
        report,
        OutputReport::definition(body, QString(), QStringLiteral("<datasource id=\"rows\" type=\"custom\"/>"),
                                 QStringLiteral("textdoc")),
        QStringLiteral("data.pdf"));
    QVERIFY2(!file.isEmpty(), qPrintable(report.lastErrorMsg()));
    QCOMPARE(pdfLines(file), (QStringList{"Unit <i>x</i> & y here", "<b>raw</b> <br>line"}));
    // The template's bold word is bold: its own markup was read.
    bool boldFont = false;
    // Text extraction loses the style, so bold is proved through the fonts of the file: the name
    // of a bold face holds "Bold".
    QProcess fonts;
    fonts.start(QStringLiteral("pdffonts"), {file});
    QVERIFY(fonts.waitForFinished(30000));
    boldFont = QString::fromUtf8(fonts.readAllStandardOutput()).contains(QLatin1String("Bold"));
    QVERIFY(boldFont);
}

// More than a million records into one document are taken for an endless loop: the writing
// stops after the 1000001st and the run fails saying why. A cut document is not a document: no
// file is left.
void TestTextDocument::endlessDataIsStopped()
{
    // One record is enough, since the source is set to go on without end and not to tell its
    // count. The limit therefore has to be found while reading.
    auto *rows = new MemoryDataSource(QStringLiteral("rows"), {QStringLiteral("n")}, {{1}});
    rows->setEndless(true);
    rows->setCountUnknown(true);
    PXReport report;
    report.reportDef()->addDataSource(rows);
    // The detail has no items, so the million records add no text and the test stays quick. It
    // also shows that the limit counts records and not written lines.
    const QString body = QStringLiteral("<reportheader id=\"rh\" height=\"10\">") + textItem("h", "", "<p>Opening words</p>")
                         + QStringLiteral("</reportheader><details><detail id=\"d\" height=\"10\" datasource=\"rows\"/></details>");
    OutputReport::setDefinition(
        report, OutputReport::definition(body, QString(), QStringLiteral("<datasource id=\"rows\" type=\"custom\"/>"),
                                         QStringLiteral("textdoc")));
    const QString file = m_dir.filePath(QStringLiteral("endless.pdf"));
    QVERIFY(!report.runReportToPdf(file));
    QCOMPARE(report.lastErrorMsg(), QStringLiteral("Too much processed data records. Endless loop is probably happening."));
    // The first record plus 1000000 steps to a next one make the 1000001 records after which the
    // writing stops.
    QCOMPARE(rows->nextCount(), 1000000);
    QVERIFY(!QFile::exists(file));
}

// The counting pass of a double-pass report and each copy of a report with several copies make
// entries of their own: each entry is written once, so each section is listed once per copy.
void TestTextDocument::tableOfContentsListsEachSectionOnce_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<int>("copies");

    QTest::newRow("double pass") << "<doublePass>true</doublePass>" << 1;
    QTest::newRow("two copies") << "" << 2;
}

void TestTextDocument::tableOfContentsListsEachSectionOnce()
{
    QFETCH(QString, options);
    QFETCH(int, copies);

    // The file lands in the system's temporary folder, outside m_dir. The process id keeps test
    // programs running side by side apart, the copy count does so for the two rows.
    const QString name = QStringLiteral("pelorin-toc-once-%1-%2.txt").arg(QCoreApplication::applicationPid()).arg(copies);
    const QString path = QDir::tempPath() + QLatin1Char('/') + name;
    // Removes what an earlier process with the same id may have left, so that an old list cannot
    // pass for a new one.
    QFile::remove(path);
    // No "textdoc" is passed here, so this is an ordinary report with bands. The descriptor
    // supplies the text of each entry, "Row 1" to "Row 3".
    const QString xml = OutputReport::definition(
        QStringLiteral("<details><detail id=\"d\" height=\"100\" datasource=\"rows\" descriptor=\"Row $D{rows.n}\"/>"
                       "</details>"),
        options + QStringLiteral("<tocGen>true</tocGen><tocFile>%1</tocFile><tocSectionTypes>4</tocSectionTypes>").arg(name),
        OutputReport::rowsSource(3));
    PXReport report;
    report.setLoopCount(copies);
    const QString file = runToPdf(report, xml, QStringLiteral("toc-%1.pdf").arg(copies));
    QVERIFY2(!file.isEmpty(), qPrintable(report.lastErrorMsg()));

    QFile toc(path);
    QVERIFY(toc.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(toc.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    toc.close();
    // Removed before the comparison, which leaves the function when it fails.
    QFile::remove(path);
    QStringList expected{"index\tgroupLevel\tdescription\tpageNumber\tglobalPageNumber"};
    for (int copy = 0; copy < copies; ++copy) {
        // Two records of 100 mm to a page.
        const int pages = copy * 2;
        // Index and page number start again with each copy while the global page number runs on.
        // For the second copy pages is 2, so rows 1 and 2 are on page 1, global page 3, and row 3
        // is on page 2, global page 4.
        expected << QStringLiteral("0\t1\tRow 1\t1\t%1").arg(pages + 1) << QStringLiteral("1\t1\tRow 2\t1\t%1").arg(pages + 1)
                 << QStringLiteral("2\t1\tRow 3\t2\t%1").arg(pages + 2);
    }
    QCOMPARE(lines, expected);
}

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included at the
// end, after the class.
QTEST_MAIN(TestTextDocument)
#include "tst_textdocument.moc"
