/*
 * Checks a text item on three levels: reading its element and loading its content, evaluating
 * references to columns, parameters and files, and laying out, breaking and painting the text. The
 * item-level tests drive the methods in the order a report needs them: updateValue() or
 * setDocumentContent() fills the document, adjustSizeToOutput() lays it out, breakPosition()
 * measures the piece that fits, and paintToOutput() draws that piece and moves past it. The
 * remaining tests render whole reports into PDF files and look at each printed line's page and
 * position. A font known to be installed and a set screen resolution keep the measures repeatable.
 */
#include <QtTest>

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QImage>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCodec>
#include <QTextDocument>

#include "engine/items/pxreporttextdata.h"
#include "engine/items/pxreporttextitem.h"
#include "engine/outputs/pxreportnulloutput.h"
#include "engine/outputs/pxreportpdfoutput.h"
#include "engine/pxreport.h"
#include "engine/definition/pxreportdef.h"
#include "engine/evaluation/pxreportevaluator.h"
#include "engine/pxreportsource.h"
#include "engine/pxreportutils.h"
#include "tests/support/itemreading.h"
#include "tests/support/memorydatasource.h"
#include "tests/support/pdfreadback.h"
#include "tests/support/pdfwords.h"
#include "tests/support/recordingoutput.h"
#include "tests/support/testhttpserver.h"

namespace {

// The expected type goes to readSingleItem(), and the cast relies on it. The result can be null
// when reading fails, so callers test it before use.
PXReportTextItem *readText(PXReportDef &def, const QString &element)
{
    return static_cast<PXReportTextItem *>(readSingleItem(def, element, PXReportItem::TextType));
}

// Numbers are padded to two digits and start at 1: Line01, Line02, and from 100 on simply Line100.
// Each line is one word without a space, so a line in a PDF reads back as exactly one word.
QString numberedLines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("Line%1").arg(i, 2, 10, QLatin1Char('0'));
    return lines.join(QLatin1Char('\n'));
}

// Draws into an image at 10 pixels per millimetre; ends its painter even when a check fails.
class PageOutput : public RecordingOutput
{
public:
    // 254 dots per inch over 25.4 mm give exactly 10 pixels per millimetre, so a pixel rectangle
    // in the tests is the millimetre rectangle times ten.
    explicit PageOutput(int type = ImageOutput) : RecordingOutput(type, 254) {}
    ~PageOutput() override { deletePainter(); }
};

// The rows of the image that hold ink, grouped into bands (one band per text line).
QList<QPair<int, int>> inkBands(const QImage &image, const QRect &area)
{
    // A band opens at the first row with ink and closes at the first row without. With ink in rows
    // 5 to 8 the result is the pair (5, 8), both ends included. The area must lie within the
    // image, because its pixels are read without a range check.
    QList<QPair<int, int>> bands;
    int start = -1;
    // Runs one row past the area. That row is never read and counts as blank, which closes a band
    // that reaches the lower edge.
    for (int y = area.top(); y <= area.bottom() + 1; ++y) {
        bool ink = false;
        if (y <= area.bottom()) {
            for (int x = area.left(); x <= area.right() && !ink; ++x)
                ink = qGray(image.pixel(x, y)) < 160;
        }
        if (ink && start < 0)
            start = y;
        if (!ink && start >= 0) {
            bands << qMakePair(start, y - 1);
            start = -1;
        }
    }
    return bands;
}

// The line heights of the item's laid-out document, in millimetres at the output's scale.
QList<double> lineHeightsMM(PXReportTextItem *item, PXReportOutput *output)
{
    // A block has lines only after the document was laid out, so adjustSizeToOutput() has to run
    // first; before that the list is empty. The index runs on across blocks, so one block of ten
    // lines and ten blocks of one line give the same list.
    QList<double> heights;
    QTextDocument *document = item->textData()->document;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (int i = 0; i < block.layout()->lineCount(); ++i)
            heights << output->scale().pixelToMM(block.layout()->lineAt(i).height());
    }
    return heights;
}

// The options text is XML placed inside the options element, such as the switch for a counting
// pass. The detail starts at 10 + 50 = 60 mm, which leaves 30 mm on the first page against 80 mm
// on a page without the report header.
QString reportWithBreakingText(const QString &options)
{
    // Page 100 x 100 mm, body 80 mm; the 50 mm report header leaves room for a few lines only.
    return QStringLiteral(
               "<?xml version=\"1.0\"?><PXReport version=\"2.1\" name=\"t\"><options>"
               "<pagesize width=\"100\" height=\"100\">CUSTOM</pagesize><topmargin>10</topmargin>"
               "<bottommargin>10</bottommargin><leftmargin>10</leftmargin><rightmargin>10</rightmargin>"
               "<zoneBreak>true</zoneBreak>%1</options>"
               "<datasources><datasource id=\"rows\" type=\"custom\"/></datasources>"
               "<reportheader id=\"rh\" height=\"50\"/>"
               "<details><detail id=\"d\" height=\"10\" datasource=\"rows\" autoHeight=\"1\"><items>"
               "<text id=\"t\" posX=\"0\" posY=\"0\" width=\"80\" height=\"10\" resource=\"datasource\" plain=\"1\""
               " autoHeight=\"1\" canBreak=\"1\" fontName=\"DejaVu Sans\" fontSize=\"10\">rows.body</text>"
               "</items></detail></details></PXReport>")
        .arg(options);
}

// An A4 page with a 15 mm page footer; the report header leaves 2 mm above the footer, less than
// one line. The detail holds the text in zone 1, and a heading in zone 0 when asked.
QString reportWithNoRoomLeft(bool heading, const QString &options)
{
    // On 297 mm the margins and the footer leave 297 - 10 - 10 - 15 = 262 mm, and the report
    // header takes 260 of them. The heading, 1 mm high, still fits into the remaining 2 mm; a 10
    // point line does not. Both placeholders are filled by one arg() call, so text inserted for
    // the first is not searched for the second.
    return QStringLiteral(
               "<?xml version=\"1.0\"?><PXReport version=\"2.1\" name=\"t\"><options>"
               "<pagesize>A4</pagesize><topmargin>10</topmargin><bottommargin>10</bottommargin>"
               "<leftmargin>10</leftmargin><rightmargin>10</rightmargin><zoneBreak>true</zoneBreak>%1</options>"
               "<datasources><datasource id=\"rows\" type=\"custom\"/></datasources>"
               "<reportheader id=\"rh\" height=\"260\"/>"
               "<details><detail id=\"d\" height=\"10\" datasource=\"rows\" autoHeight=\"1\"><items>%2"
               "<text id=\"t\" posX=\"0\" posY=\"0\" width=\"120\" height=\"10\" resource=\"datasource\" plain=\"1\""
               " zoneID=\"1\" autoHeight=\"1\" canBreak=\"1\" fontName=\"DejaVu Sans\" fontSize=\"10\">rows.body</text>"
               "</items></detail></details>"
               "<pagefooter id=\"pf\" height=\"15\"><label id=\"f\" posX=\"0\" posY=\"3\" width=\"60\" height=\"8\""
               " fontName=\"DejaVu Sans\" fontSize=\"10\">Footer</label></pagefooter></PXReport>")
        .arg(options,
             heading ? QStringLiteral("<label id=\"h\" posX=\"0\" posY=\"0\" width=\"120\" height=\"1\" zoneID=\"0\""
                                      " fontName=\"DejaVu Sans\" fontSize=\"2\">Heading</label>")
                     : QString());
}

// Renders the definition over a "rows" source whose one record holds `lines` numbered lines in
// its column "body", into a PDF file; the error text, empty on success.
QString renderLines(const QString &xml, int lines, const QString &file)
{
    // The source must be registered under the name rows before the run, since the detail and the
    // text refer to it by that id.
    PXReport report;
    report.reportDef()->addDataSource(
        new MemoryDataSource(QStringLiteral("rows"), {QStringLiteral("body")}, {{numberedLines(lines)}}));
    PXReportSource source;
    source.setSourceType(PXReportSource::StringSource);
    source.setReportString(xml);
    report.setReportSource(source);
    auto *output = new PXReportPdfOutput(2, -1, QPrinter::PdfFormat);
    output->setFileName(file);
    // The output is created on the heap and handed over with true, whereas a test that keeps its
    // output on the stack would have to pass false.
    report.setOutput(output, true);
    // An empty result means success to the callers, so a failure that left no message gets a text
    // of its own.
    if (!report.runReport() || report.hasError())
        return report.lastErrorMsg().isEmpty() ? QStringLiteral("the run failed") : report.lastErrorMsg();
    return QString();
}

} // namespace

// The tests share one temporary directory and one screen resolution. Tests that write files
// therefore use their own file names, and the data-driven PDF tests put the data row's flags into
// the name.
class TestTextItem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsItsAttributes();
    void content_data();
    void content();
    void fileAtReading();
    void urlAtReading();
    void loadingContent_data();
    void loadingContent();
    void evaluation_data();
    void evaluation();
    void fileWithReferencesIsReadAtEveryEvaluation();
    void templateEmptiness();
    void adjustedSize();
    void paintsWithItsColour();
    void breaksAtLineBoundaries_data();
    void breaksAtLineBoundaries();
    void nothingFits();
    void reloadingEndsAMeasuredBreak();
    void outputThatDoesNotDrawStillMovesOn();
    void continuesOnTheFollowingPages_data();
    void continuesOnTheFollowingPages();
    void noRoomForALineOnThePage_data();
    void noRoomForALineOnThePage();
    void previewFontScaling_data();
    void previewFontScaling();

private:
    QTemporaryDir m_dir;
};

// Runs once before the other tests, and a failure here keeps them from running. The break and size
// checks depend on DejaVu Sans; with a substituted font the measures would mean something else.
void TestTextItem::initTestCase()
{
    QVERIFY(QFontDatabase().families().contains(QStringLiteral("DejaVu Sans")));
    QVERIFY(m_dir.isValid());
    // The base for the preview test: an output of 192 dpi is then 192 / 96 = 2 times the screen.
    setScreenResolution(96);
}

// Reads one element with every tested attribute and one with hardly any, so that both the parsing
// and the defaults are covered. The flags are written as 1, true and false to show that these
// spellings are accepted.
void TestTextItem::readsItsAttributes()
{
    PXReportDef def;
    def.options().setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 7));
    PXReportTextItem *item = readText(def, QStringLiteral("<text id=\"t\" posX=\"1\" posY=\"2\" width=\"30\" height=\"6\""
                                                          " fontSize=\"12\" fontItalic=\"1\" useFont=\"false\" sizeFix=\"1\""
                                                          " defPosAndSize=\"true\" plain=\"1\" markdown=\"true\""
                                                          " forecolor=\"#c00000\">x</text>"));
    QVERIFY(item);
    const PXReportTextData *d = item->textData();
    // The element names no family, so it comes from the definition's default font, while its size
    // 12 replaces the default 7.
    QCOMPARE(d->font.family(), QStringLiteral("DejaVu Sans"));
    QCOMPARE(d->font.pointSize(), 12);
    QVERIFY(d->font.italic());
    QVERIFY(!d->useFont);
    QVERIFY(d->sizeFix);
    QVERIFY(d->defPosAndSize);
    QVERIFY(d->plain);
    QVERIFY(d->markdown);
    QCOMPARE(d->forecolor, QColor(0xc0, 0, 0));

    // A definition of its own, so that the second element is again the single item that is read.
    PXReportDef plainDef;
    plainDef.options().setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 7));
    item = readText(plainDef, QStringLiteral("<text id=\"t\" width=\"30\" height=\"6\">x</text>"));
    QVERIFY(item);
    d = item->textData();
    QCOMPARE(d->font.pointSize(), 7);
    QVERIFY(d->useFont);
    QVERIFY(!d->sizeFix && !d->plain && !d->markdown && !d->defPosAndSize);
    QCOMPARE(d->forecolor, QColor(Qt::black));
}

// Lists where the element's text goes for each resource. Static and template texts go into the
// document at once. Sources that are looked up later keep the text as a reference and leave the
// document empty. The last three keep neither.
void TestTextItem::content_data()
{
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QString>("documentText");
    QTest::addColumn<QString>("reference");

    const QString html = QStringLiteral("<p>Hello</p>");
    QTest::newRow("static") << "static" << html << "";
    QTest::newRow("tpl") << "tpl" << html << "";
    QTest::newRow("datasource") << "datasource" << "" << html;
    QTest::newRow("tdatasource") << "tdatasource" << "" << html;
    QTest::newRow("filefromds") << "filefromds" << "" << html;
    QTest::newRow("param") << "param" << "" << html;
    QTest::newRow("urlfromds") << "urlfromds" << "" << html;
    QTest::newRow("exp") << "exp" << "" << "";
    QTest::newRow("var") << "var" << "" << "";
    QTest::newRow("custom") << "custom" << "" << "";
}

void TestTextItem::content()
{
    QFETCH(QString, resource);
    QFETCH(QString, documentText);
    QFETCH(QString, reference);

    PXReportDef def;
    // The element after the item still reads, whatever the item did with its own text.
    const QList<PXReportItem *> items = readPageHeaderItems(
        def, QStringLiteral("<text id=\"t\" resource=\"%1\">&lt;p&gt;Hello&lt;/p&gt;</text>"
                            "<text id=\"next\">after</text>")
                 .arg(resource));
    QCOMPARE(items.size(), 2);
    auto *item = static_cast<PXReportTextItem *>(items.first());
    QCOMPARE(item->documentText(), documentText);
    QCOMPARE(item->text(), reference);
    // The document shows Hello without its tags, so the content was taken as markup;
    // documentText() above still returns the markup itself.
    QCOMPARE(item->textData()->document->toPlainText(), documentText.isEmpty() ? QString() : QStringLiteral("Hello"));
    QCOMPARE(static_cast<PXReportTextItem *>(items.at(1))->documentText(), QStringLiteral("after"));
}

void TestTextItem::fileAtReading()
{
    // UTF-16 with a byte-order mark: the mark decides the encoding.
    const QString utf16 = m_dir.filePath(QStringLiteral("greeting.html"));
    {
        // The inner scope ends the stream and closes the file, so that all bytes are on disk
        // before the item reads them.
        QFile file(utf16);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QTextStream out(&file);
        out.setCodec("UTF-16LE");
        out.setGenerateByteOrderMark(true);
        out << QStringLiteral("<p>Grüße</p>\n\n<p>aus Köln</p>");
    }
    PXReportDef def;
    PXReportTextItem *item = readText(def, QStringLiteral("<text resource=\"file\">%1</text>").arg(utf16));
    QVERIFY(item);
    // The file name is kept as the item's text even though the content has been loaded.
    QCOMPARE(item->text(), utf16);
    QCOMPARE(item->textData()->document->blockCount(), 2);
    // The two paragraphs are separated by a line break in the plain text; simplified() turns it
    // into a single space for the comparison.
    QCOMPARE(item->textData()->document->toPlainText().simplified(), QStringLiteral("Grüße aus Köln"));

    const QString missing = m_dir.filePath(QStringLiteral("missing.html"));
    // Has to be set before the element is read, because the warning comes during reading. The test
    // also fails if the warning does not come.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("TextItem: File not found: ") + missing));
    PXReportDef other;
    item = readText(other, QStringLiteral("<text resource=\"file\">%1</text>").arg(missing));
    QVERIFY(item);
    QVERIFY(item->documentText().isEmpty());
    QVERIFY(item->isEmpty());
}

// Downloads happen while the element is read, so the server must be listening and the page must be
// served before readText() is called.
void TestTextItem::urlAtReading()
{
    TestHttpServer server;
    QVERIFY(server.listen());
    server.serve(QStringLiteral("/note.html"), QStringLiteral("<p>Über uns</p>").toUtf8(), "text/html");

    PXReportDef def;
    PXReportTextItem *item =
        readText(def, QStringLiteral("<text resource=\"url\">%1</text>").arg(server.url(QStringLiteral("/note.html"))));
    QVERIFY(item);
    QCOMPARE(item->textData()->document->toPlainText(), QStringLiteral("Über uns"));

    // A failed download leaves the item empty.
    PXReportDef other;
    item = readText(other, QStringLiteral("<text resource=\"url\">%1</text>").arg(server.url(QStringLiteral("/gone"))));
    QVERIFY(item);
    QVERIFY(item->textData()->document->isEmpty());
    QVERIFY(item->isEmpty());
    // Each address was requested exactly once and in this order, so a failed download is not tried
    // again.
    QCOMPARE(server.requestedPaths(), QStringList({QStringLiteral("/note.html"), QStringLiteral("/gone")}));
}

// The expected text is the raw one, in which a new paragraph (U+2029) and a line break inside a
// paragraph (U+2028) are different characters. toPlainText() would turn both into a line feed and
// hide the difference.
void TestTextItem::loadingContent_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("plainText");
    QTest::addColumn<int>("blocks");
    QTest::addColumn<bool>("itemDefaults");

    const QString lineSeparator(QChar(0x2028));
    QTest::newRow("html") << "" << "<p>a</p><p>b</p>" << (QStringLiteral("a") + QChar(QChar::ParagraphSeparator) + QStringLiteral("b")) << 2 << true;
    // One paragraph: the line feed becomes a line break inside it.
    QTest::newRow("plain") << "plain=\"1\"" << "a\nb" << (QStringLiteral("a") + lineSeparator + QStringLiteral("b")) << 1
                           << true;
    // What looks like markup in plain text is text.
    QTest::newRow("plain markup") << "plain=\"1\"" << "x < y & <b>z</b>" << "x < y & <b>z</b>" << 1 << true;
    QTest::newRow("without the item's font") << "useFont=\"false\"" << "<p>a</p>" << "a" << 1 << false;
}

void TestTextItem::loadingContent()
{
    QFETCH(QString, attributes);
    QFETCH(QString, content);
    QFETCH(QString, plainText);
    QFETCH(int, blocks);
    QFETCH(bool, itemDefaults);

    PXReportDef def;
    PXReportTextItem *item = readText(def, QStringLiteral("<text %1 fontName=\"DejaVu Sans\" fontSize=\"13\""
                                                          " forecolor=\"#00AA00\"/>")
                                               .arg(attributes));
    QVERIFY(item);
    // Set by hand to show that loading new content withdraws it: a size measured for the old text
    // must not be used for the new one.
    item->itemData()->adjusted = true;
    item->setDocumentContent(content);
    QTextDocument *document = item->textData()->document;
    QCOMPARE(document->toRawText(), plainText);
    QCOMPARE(document->blockCount(), blocks);
    QVERIFY(!item->itemData()->adjusted);
    if (itemDefaults) {
        QCOMPARE(document->defaultFont().family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(document->defaultFont().pointSize(), 13);
        // The colour given as #00AA00 comes out in lower case, so it is written from the parsed
        // colour and not copied from the attribute.
        QCOMPARE(document->defaultStyleSheet(), QStringLiteral("body, a, p { color: #00aa00; }"));
        QCOMPARE(document->begin().charFormat().foreground().color(), QColor(0, 0xaa, 0));
    } else {
        // With useFont off, neither the size of 13 nor a style sheet reaches the document; the
        // content alone decides its look.
        QVERIFY(document->defaultFont().pointSize() != 13);
        QVERIFY(document->defaultStyleSheet().isEmpty());
    }
}

// plainText is what the reader of the report sees, documentText what the item keeps as its source.
// They differ where markup is interpreted and where a template is filled in.
void TestTextItem::evaluation_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("plainText");
    QTest::addColumn<QString>("documentText");

    QTest::newRow("column") << "<text resource=\"datasource\">rows.name</text>" << "Alice" << "Alice";
    QTest::newRow("unknown source") << "<text resource=\"datasource\">nosuch.name</text>" << "" << "";
    // The column's value is shown as it stands: a reference in data is no template code.
    QTest::newRow("column as template") << "<text resource=\"tdatasource\">rows.note</text>" << "Dear $P{who}"
                                        << "Dear $P{who}";
    QTest::newRow("parameter") << "<text resource=\"param\">greeting</text>" << "Hello" << "<p>Hello</p>";
    QTest::newRow("unknown parameter") << "<text resource=\"param\">nosuch</text>" << "" << "";
    // The item keeps the template with its references, not the filled-in text, so the next record
    // can be evaluated from the same source.
    QTest::newRow("template") << "<text resource=\"tpl\">Hi $P{who}, $D{rows.name}</text>" << "Hi Bob, Alice"
                              << "Hi $P{who}, $D{rows.name}";
    QTest::newRow("static") << "<text>&lt;b&gt;Fixed&lt;/b&gt; $P{who}</text>" << "Fixed $P{who}"
                            << "<b>Fixed</b> $P{who}";
    QTest::newRow("file named by a column") << "<text resource=\"filefromds\">rows.file</text>" << "From a file"
                                            << "<p>From a file</p>\n";
    // The file name is escaped in the message; otherwise the <x> in it would be taken for a tag
    // and vanish from the text.
    QTest::newRow("file named by a column, missing") << "<text resource=\"filefromds\">rows.missing</text>"
                                                     << "File not found: /nonexistent/<x>.html"
                                                     << "File not found: <i>/nonexistent/&lt;x&gt;.html</i>";
}

void TestTextItem::evaluation()
{
    QFETCH(QString, element);
    QFETCH(QString, plainText);
    QFETCH(QString, documentText);

    // Written anew for every data row, and closed at the end of the inner scope before the
    // evaluation reads it.
    const QString file = m_dir.filePath(QStringLiteral("fromfile.html"));
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("<p>From a file</p>\n");
    }
    PXReportDef def;
    auto *rows = new MemoryDataSource(QStringLiteral("rows"),
                                      {QStringLiteral("name"), QStringLiteral("note"), QStringLiteral("file"),
                                       QStringLiteral("missing")},
                                      {{QStringLiteral("Alice"), QStringLiteral("Dear $P{who}"), file,
                                        QStringLiteral("/nonexistent/<x>.html")}});
    def.addDataSource(rows);
    def.addParameter(QStringLiteral("greeting"), QStringLiteral("<p>Hello</p>"));
    def.addParameter(QStringLiteral("who"), QStringLiteral("Bob"));
    PXReportTextItem *item = readText(def, element);
    QVERIFY(item);
    // Opening puts the source on its first record, from which the column references take their
    // values.
    QVERIFY(rows->open());
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);

    item->updateValue(nullptr, &evaluator);
    QCOMPARE(item->textData()->document->toPlainText().trimmed(), plainText);
    QCOMPARE(item->documentText(), documentText);
    // An item is empty exactly when its source text is, as with the unknown source and the unknown
    // parameter.
    QCOMPARE(item->isEmpty(), documentText.isEmpty());
    // The value of a column or parameter goes into the document, not into the item's value.
    QVERIFY(item->itemData()->value.value().isNull());
}

void TestTextItem::fileWithReferencesIsReadAtEveryEvaluation()
{
    // Returns true only if the file opened and every byte was accepted, so a half-written file
    // stops the test at the QVERIFY around the call.
    const auto write = [this](const QString &name, const QByteArray &content) {
        QFile out(m_dir.filePath(name));
        return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(content) == content.size();
    };
    QVERIFY(write(QStringLiteral("unit-1.html"), "<p>one</p>"));
    QVERIFY(write(QStringLiteral("fixed.html"), "<p>fixed</p>"));

    PXReportDef def;
    // The number 1 is inserted into the name as text, which makes it unit-1.html.
    def.addParameter(QStringLiteral("unit"), 1);
    // At reading time the name still holds its reference: no such file.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^TextItem: File not found: .*unit-\\$P\\{unit\\}\\.html$")));
    const QList<PXReportItem *> items = readPageHeaderItems(
        def, QStringLiteral("<text id=\"ref\" resource=\"file\">%1/unit-$P{unit}.html</text>"
                            "<text id=\"fixed\" resource=\"file\">%1/fixed.html</text>")
                 .arg(m_dir.path()));
    QCOMPARE(items.size(), 2);
    auto *byReference = static_cast<PXReportTextItem *>(items.at(0));
    auto *fixed = static_cast<PXReportTextItem *>(items.at(1));
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);

    byReference->updateValue(nullptr, &evaluator);
    fixed->updateValue(nullptr, &evaluator);
    QCOMPARE(byReference->textData()->document->toPlainText().trimmed(), QStringLiteral("one"));
    QCOMPARE(fixed->textData()->document->toPlainText().trimmed(), QStringLiteral("fixed"));

    // The next record names another file; the fixed file is not read again.
    QVERIFY(write(QStringLiteral("unit-2.html"), "<p>two</p>"));
    // Rewritten with other content on purpose: the fixed item must still show the old text below,
    // which proves that it was not read again.
    QVERIFY(write(QStringLiteral("fixed.html"), "<p>changed</p>"));
    // Adding a parameter under a known name replaces its value, which stands in here for moving to
    // the next record.
    def.addParameter(QStringLiteral("unit"), 2);
    byReference->updateValue(nullptr, &evaluator);
    fixed->updateValue(nullptr, &evaluator);
    QCOMPARE(byReference->textData()->document->toPlainText().trimmed(), QStringLiteral("two"));
    QCOMPARE(fixed->textData()->document->toPlainText().trimmed(), QStringLiteral("fixed"));

    // A record whose file is missing shows nothing (not the previous record's text).
    def.addParameter(QStringLiteral("unit"), 3);
    byReference->updateValue(nullptr, &evaluator);
    QVERIFY(byReference->textData()->document->isEmpty());
    // An empty item is not printed, so the evaluator reports false for it.
    QVERIFY(!evaluator.evaluateItemPrintWhen(byReference));
}

void TestTextItem::templateEmptiness()
{
    PXReportDef def;
    // The parameter exists but has no text, so the template itself is not empty, only its result.
    def.addParameter(QStringLiteral("empty"), QString());
    PXReportTextItem *item = readText(def, QStringLiteral("<text resource=\"tpl\">$P{empty}</text>"));
    QVERIFY(item);
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);
    item->updateValue(nullptr, &evaluator);
    QVERIFY(item->textData()->document->isEmpty());
    QVERIFY(item->isEmpty());
    // Emptiness is judged by the evaluated document: the template text $P{empty} alone does not
    // make the item print.
    QVERIFY(!evaluator.evaluateItemPrintWhen(item));
    // A markup output keeps the evaluated text as the value: the item is not empty then.
    item->itemData()->value.setValue(QStringLiteral("<p>x</p>"), 0);
    QVERIFY(!item->isEmpty());
}

// Covers four ways to get a size: growing with the text, with two and with four lines, keeping a
// fixed size, and stretching to the right margin. Width and height are in millimetres, the
// document's page is in output pixels.
void TestTextItem::adjustedSize()
{
    PXReportDef def;
    def.options().setPageSize(QSizeF(100, 100));
    def.options().setLeftMargin(10);
    def.options().setRightMargin(15);
    const QList<PXReportItem *> items = readPageHeaderItems(
        def, QStringLiteral("<text id=\"two\" posX=\"5\" width=\"40\" height=\"5\" plain=\"1\" fontName=\"DejaVu Sans\""
                            " fontSize=\"10\">a\nb</text>"
                            "<text id=\"four\" posX=\"5\" width=\"40\" height=\"5\" plain=\"1\" fontName=\"DejaVu Sans\""
                            " fontSize=\"10\">a\nb\nc\nd</text>"
                            "<text id=\"fixed\" posX=\"5\" width=\"40\" height=\"30\" sizeFix=\"1\">a</text>"
                            "<text id=\"pinned\" posX=\"5\" width=\"40\" height=\"5\" pinToRight=\"1\">a</text>"));
    QCOMPARE(items.size(), 4);
    PageOutput output;
    output.setOptions(def.options());
    for (PXReportItem *item : items)
        item->adjustSizeToOutput(&output);

    const QSizeF two = items.at(0)->itemData()->adjustedSize;
    const QSizeF four = items.at(1)->itemData()->adjustedSize;
    QCOMPARE(two.width(), 40.0);
    // The laid-out document and 0.7 mm more; every further line adds its height.
    auto *fourLines = static_cast<PXReportTextItem *>(items.at(1));
    const QList<double> lines = lineHeightsMM(fourLines, &output);
    QCOMPARE(lines.size(), 4);
    const double documentHeight = output.scale().pixelToMM(fourLines->textData()->document->size().height());
    QVERIFY(qAbs(four.height() - (documentHeight + 0.7)) < 1e-9);
    // Four lines must exceed two by the two further lines. Half of the last one is left out as
    // slack, so the check does not depend on rounding.
    QVERIFY(four.height() > two.height() + lines.at(2) + lines.at(3) / 2);
    // The whole size of a fixed page, and 0.7 mm more than the document in height.
    // A fixed size is the document's page: 40 x 30 mm at 10 pixels per millimetre.
    QCOMPARE(static_cast<PXReportTextItem *>(items.at(2))->textData()->document->pageSize(), QSizeF(400, 300));
    // A height of -1 leaves the page without a lower limit, so the document grows with its text
    // and its size can be measured.
    QCOMPARE(static_cast<PXReportTextItem *>(items.at(1))->textData()->document->pageSize().height(), -1.0);
    // Pinned to the right: from its x to the right margin (100 - 10 - 15 - 5).
    QVERIFY(qAbs(items.at(3)->itemData()->adjustedSize.width() - 70.0) < 0.01);
    for (PXReportItem *item : items)
        QVERIFY(item->itemData()->adjusted);

    // On the counting pass the layout is redone at every call.
    PXReportNullOutput counting(&output);
    auto *item = static_cast<PXReportTextItem *>(items.at(0));
    // Loading content clears the adjusted flag that the first round set, so the call that follows
    // measures the new text.
    item->setDocumentContent(QStringLiteral("x"));
    item->adjustSizeToOutput(&counting);
    QVERIFY(!item->itemData()->adjusted);
    // One line now instead of two, so the height proves that the layout was really redone although
    // the flag stays false.
    QVERIFY(item->itemData()->adjustedSize.height() < two.height());
}

// Paints one item with its own font and colour and one that leaves both to the document, then
// sorts the dark pixels by place and colour. The counts only need to exceed a low limit, because
// the exact number depends on the rasterised glyphs.
void TestTextItem::paintsWithItsColour()
{
    PXReportDef def;
    def.options().setPageSize(QSizeF(100, 60));
    const QList<PXReportItem *> items = readPageHeaderItems(
        def, QStringLiteral("<text id=\"red\" posX=\"10\" posY=\"10\" width=\"60\" height=\"10\" fontName=\"DejaVu Sans\""
                            " fontSize=\"14\" forecolor=\"#ff0000\">&lt;p&gt;Red text&lt;/p&gt;</text>"
                            "<text id=\"own\" posX=\"10\" posY=\"30\" width=\"60\" height=\"10\" useFont=\"0\""
                            " forecolor=\"#ff0000\">&lt;p&gt;Own colour&lt;/p&gt;</text>"));
    QCOMPARE(items.size(), 2);
    PageOutput output;
    output.setOptions(def.options());
    // Painting needs the painter that begin() sets up on the page image.
    QVERIFY(output.begin());
    for (PXReportItem *item : items) {
        item->adjustSizeToOutput(&output);
        item->paintToOutput(&output, QPointF(0, 0));
    }
    const QImage &page = output.page();
    int red = 0;
    int black = 0;
    int outside = 0;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // Skips the white paper and the faint edges of the glyphs. Pure red has a grey value
            // of 87 and passes as ink.
            if (qGray(c.rgb()) > 200)
                continue;
            // The items' rectangles in pixels: 10 mm and 60 mm become 100 and 600. Ink in neither
            // rectangle counts as outside.
            const bool inRed = QRect(100, 100, 600, 100).contains(x, y);
            const bool inOwn = QRect(100, 300, 600, 100).contains(x, y);
            if (!inRed && !inOwn)
                ++outside;
            else if (inRed && c.red() > 150 && c.green() < 100)
                ++red;
            else if (inOwn && c.red() < 100)
                ++black;
        }
    }
    QVERIFY(red > 100);
    QVERIFY(black > 100); // the document's own default colour
    QCOMPARE(outside, 0); // clipped to the item's rectangle
    QCOMPARE(output.items.size(), 2);
    QCOMPARE(output.items.first().rect, QRectF(100, 100, 600, 100));
}

// The same ten lines once as a single block with line breaks and once as ten blocks, because a
// break has to work within a block as well as between blocks. The paragraphs have no margin, so
// that the line heights add up without gaps.
void TestTextItem::breaksAtLineBoundaries_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("plain");

    QTest::newRow("lines of one paragraph") << numberedLines(10) << true;
    QString paragraphs;
    for (const QString &line : numberedLines(10).split(QLatin1Char('\n')))
        paragraphs += QStringLiteral("<p style=\"margin:0\">%1</p>").arg(line);
    QTest::newRow("ten paragraphs") << paragraphs << false;
}

// Breaks a ten-line text into three lines and seven. Each piece is measured first and then
// painted; the measure decides what is drawn, and the painting moves the start of the next piece.
void TestTextItem::breaksAtLineBoundaries()
{
    QFETCH(QString, content);
    QFETCH(bool, plain);

    PXReportDef def;
    def.options().setPageSize(QSizeF(100, 200));
    PXReportTextItem *item = readText(def, QStringLiteral("<text width=\"60\" height=\"10\" fontName=\"DejaVu Sans\""
                                                          " fontSize=\"10\" canBreak=\"1\"/>"));
    QVERIFY(item);
    // The flag decides how the content is parsed, so it has to be set before setDocumentContent().
    item->textData()->plain = plain;
    item->setDocumentContent(content);
    PageOutput output;
    output.setOptions(def.options());
    QVERIFY(output.begin());
    item->adjustSizeToOutput(&output);

    const QList<double> lines = lineHeightsMM(item, &output);
    QCOMPARE(lines.size(), 10);
    // The document keeps this margin above its first line, so a piece is as high as its lines plus
    // one margin.
    const double margin = output.scale().pixelToMM(item->textData()->document->documentMargin());
    const double three = lines.at(0) + lines.at(1) + lines.at(2);
    QVERIFY(!item->hasRemainder());

    // Room for three lines and a bit: three lines and the margin.
    QVERIFY(qAbs(item->breakPosition(three + margin + lines.at(3) / 2, &output) - (three + margin)) < 1e-6);
    QVERIFY(item->hasRemainder());
    item->paintToOutput(&output, QPointF(0, 0));
    QVERIFY(item->hasRemainder());
    // The item's width and the upper half of the 200 mm page, far more than three lines need; a
    // fourth line, or part of one, would show up as another band.
    const QRect firstArea(0, 0, 600, 200 * 10 / 2);
    QCOMPARE(inkBands(output.page(), firstArea).size(), 3);
    // The drawn piece is recorded in output pixels, so it is converted before it is compared with
    // the millimetres that were measured.
    const QRectF stretch = item->itemData()->stretchRect;
    QVERIFY(qAbs(output.scale().pixelToMM(stretch.height()) - (three + margin)) < 1e-6);

    // The next page: the seven lines that are left, from the top of the item.
    output.newPage(); // a fresh white page
    double rest = 0;
    for (int i = 3; i < 10; ++i)
        rest += lines.at(i);
    // 150 mm are more than the rest needs. The result is the height actually used, not the room
    // offered.
    QVERIFY(qAbs(item->breakPosition(150, &output) - (rest + margin)) < 1e-6);
    item->paintToOutput(&output, QPointF(0, 0));
    // The remainder ends with the painting of the last piece, which is the sign that no further
    // page is needed.
    QVERIFY(!item->hasRemainder());
    const QList<QPair<int, int>> bands = inkBands(output.page(), QRect(0, 0, 600, 1999));
    QCOMPARE(bands.size(), 7);
    // The rest starts at the top of the item: its first ink lies within one line and the margin,
    // not below a gap left by the three lines already printed.
    QVERIFY(bands.first().first < output.scale().mmToPixel(lines.at(3) + margin));
}

// Follows the cases in which no line can be placed. -1 means that nothing fits here; on a new page
// one line is placed even so, since otherwise each page would push the text on to the next.
void TestTextItem::nothingFits()
{
    PXReportDef def;
    PXReportTextItem *item = readText(def, QStringLiteral("<text width=\"60\" height=\"10\" plain=\"1\" canBreak=\"1\""
                                                          " fontName=\"DejaVu Sans\" fontSize=\"10\">%1</text>")
                                               .arg(numberedLines(4)));
    QVERIFY(item);
    PageOutput output;
    output.setOptions(def.options());
    item->adjustSizeToOutput(&output);
    const QList<double> lines = lineHeightsMM(item, &output);
    QCOMPARE(item->breakPosition(-1, &output), -1.0);
    QVERIFY(!item->hasRemainder());

    // Only measured, never painted, so the start of the text does not move; the first line is
    // still the next one to place further down.
    QVERIFY(item->breakPosition(lines.first() * 2.5, &output) > 0);
    QVERIFY(item->hasRemainder());
    // Not even the next line fits: no remainder any more.
    QCOMPARE(item->breakPosition(lines.first() / 2, &output), -1.0);
    QVERIFY(!item->hasRemainder());

    // At the top of a new page the first line is placed all the same, and the rest follows it.
    const double margin = output.scale().pixelToMM(item->textData()->document->documentMargin());
    QVERIFY(qAbs(item->breakPositionOnNewPage(lines.first() / 2, &output) - (lines.at(0) + margin)) < 1e-6);
    QVERIFY(item->hasRemainder());
    // Painting is what steps past the first line; the next measure then covers lines two to four.
    item->paintToOutput(&output, QPointF(0, 0));
    QVERIFY(qAbs(item->breakPositionOnNewPage(100, &output) - (lines.at(1) + lines.at(2) + lines.at(3) + margin)) < 1e-6);
    item->paintToOutput(&output, QPointF(0, 0));
    QVERIFY(!item->hasRemainder());
    // Room below zero gives -1 on a new page too; the rule of placing at least one line does not
    // apply there.
    QCOMPARE(item->breakPositionOnNewPage(-1, &output), -1.0);
}

// A section can measure its items and then be started again on another page. The content is loaded
// a second time in that case, and the earlier measure must not carry over.
void TestTextItem::reloadingEndsAMeasuredBreak()
{
    PXReportDef def;
    def.addParameter(QStringLiteral("body"), numberedLines(6));
    PXReportTextItem *item = readText(def, QStringLiteral("<text width=\"60\" height=\"10\" plain=\"1\" canBreak=\"1\""
                                                          " autoHeight=\"1\" resource=\"param\" fontName=\"DejaVu Sans\""
                                                          " fontSize=\"10\">body</text>"));
    QVERIFY(item);
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);
    PageOutput output;
    output.setOptions(def.options());
    QVERIFY(output.begin());
    item->updateValue(&output, &evaluator);
    item->adjustSizeToOutput(&output);
    const QList<double> lines = lineHeightsMM(item, &output);
    // A break is measured for a page the section then does not go on.
    QVERIFY(item->breakPosition(lines.first() * 2.5, &output) > 0);

    // The next attempt loads the content again: the whole text is drawn, not the old measure.
    item->updateValue(&output, &evaluator);
    QVERIFY(!item->hasRemainder());
    item->adjustSizeToOutput(&output);
    item->paintToOutput(&output, QPointF(0, 0));
    // All six lines are there, so the painting did not stop at the break measured for 2.5 lines.
    QCOMPARE(inkBands(output.page(), QRect(0, 0, 600, 800)).size(), 6);
    QVERIFY(!item->hasRemainder());
}

void TestTextItem::outputThatDoesNotDrawStillMovesOn()
{
    PXReportDef def;
    PXReportTextItem *item = readText(def, QStringLiteral("<text width=\"60\" height=\"10\" plain=\"1\" canBreak=\"1\""
                                                          " fontName=\"DejaVu Sans\" fontSize=\"10\">%1</text>")
                                               .arg(numberedLines(4)));
    QVERIFY(item);
    // A text output draws nothing; a break must still end, or its pages would never stop.
    RecordingOutput output(PXReportOutput::TextOutput, 254);
    output.setOptions(def.options());
    item->adjustSizeToOutput(&output);
    const QList<double> lines = lineHeightsMM(item, &output);
    // 2.5 lines of room cannot hold the four lines, so a remainder is left for the second round.
    QVERIFY(item->breakPosition(lines.first() * 2.5, &output) > 0);
    item->paintToOutput(&output, QPointF(0, 0));
    QVERIFY(item->hasRemainder());
    // 100 mm take all that is left, so the painting after this has to end the remainder.
    QVERIFY(item->breakPosition(100, &output) > 0);
    item->paintToOutput(&output, QPointF(0, 0));
    QVERIFY(!item->hasRemainder());
    // Each piece is recorded as an item of its own, even though neither is drawn.
    QCOMPARE(output.items.size(), 2);
}

void TestTextItem::continuesOnTheFollowingPages_data()
{
    QTest::addColumn<bool>("doublePass");
    QTest::newRow("one pass") << false;
    // The counting pass steps over the lines exactly as the printing pass draws them.
    QTest::newRow("counting pass first") << true;
}

// Prints 30 lines that start low on the first page and checks their order and position from the
// PDF. The one-word lines make the number of words equal to the number of lines, and a line lost
// or printed twice at a page break changes it.
void TestTextItem::continuesOnTheFollowingPages()
{
    QFETCH(bool, doublePass);

    // arg() writes the flag as 0 or 1, so the two data rows get separate files.
    const QString file = m_dir.filePath(QStringLiteral("break-%1.pdf").arg(doublePass));
    const QString error = renderLines(
        reportWithBreakingText(doublePass ? QStringLiteral("<doublePass>true</doublePass>") : QString()), 30, file);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    const QList<PdfWords::Word> words = PdfWords::read(file);
    QVERIFY2(words.size() == 30, qPrintable(file + QLatin1Char(' ') + PdfReadback::text(file)));
    int page = 1;
    double lastY = 0;
    QList<int> linesPerPage;
    for (int i = 0; i < words.size(); ++i) {
        const PdfWords::Word &word = words.at(i);
        // Every line once, in order, never lower than the page body.
        QCOMPARE(word.text, QStringLiteral("Line%1").arg(i + 1, 2, 10, QLatin1Char('0')));
        // The body ends at 100 - 10 = 90 mm; the half millimetre allows for the glyph's box.
        QVERIFY(word.rectMM.bottom() < 90.5);
        if (word.page != page) {
            // The page number may only rise by one, so no empty page can lie between two lines.
            QCOMPARE(word.page, page + 1);
            page = word.page;
            // A continuation starts at the top of the body.
            QVERIFY2(word.rectMM.top() > 10 && word.rectMM.top() < 13, qPrintable(QString::number(word.rectMM.top())));
            linesPerPage << 0;
        } else if (i > 0) {
            // Within a page each line must start lower than the one before it. The comparison is
            // left out on a page change, where the position returns to the top.
            QVERIFY(word.rectMM.top() > lastY);
        }
        // The first line on page 1 brings no page change, so its counter is started here.
        if (linesPerPage.isEmpty())
            linesPerPage << 0;
        ++linesPerPage.last();
        lastY = word.rectMM.top();
    }
    // The first page has room for the lines below the 50 mm header only.
    QVERIFY(words.first().rectMM.top() > 60);
    QVERIFY(linesPerPage.size() >= 2);
    // 30 mm below the header against the full 80 mm of the next page.
    QVERIFY(linesPerPage.first() < linesPerPage.at(1));
}

// The heading in the zone before the text tests the case in which part of the section already
// stands on the page when the text finds no room.
void TestTextItem::noRoomForALineOnThePage_data()
{
    QTest::addColumn<bool>("heading");
    QTest::addColumn<bool>("doublePass");
    QTest::newRow("text alone") << false << false;
    QTest::newRow("after a zone that fits") << true << false;
    QTest::newRow("after a zone that fits, counting pass first") << true << true;
}

// The text cannot start on the first page and has to move on without losing a line, running into
// the footer or dropping the footer of the page it left.
void TestTextItem::noRoomForALineOnThePage()
{
    QFETCH(bool, heading);
    QFETCH(bool, doublePass);

    const QString file = m_dir.filePath(QStringLiteral("noroom-%1-%2.pdf").arg(heading).arg(doublePass));
    const QString error = renderLines(
        reportWithNoRoomLeft(heading, doublePass ? QStringLiteral("<doublePass>true</doublePass>") : QString()), 150,
        file);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // Every line once, in order, each above the page footer (297 - 10 - 15 mm); a page starts at
    // the top of its body.
    const QList<PdfWords::Word> words = PdfWords::read(file);
    QList<PdfWords::Word> lines;
    QStringList printed;
    for (const PdfWords::Word &word : words) {
        // Leaves out the words Footer and Heading, which are in the same file.
        if (word.text.startsWith(QLatin1String("Line"))) {
            lines << word;
            printed << word.text;
        }
    }
    QCOMPARE(printed, numberedLines(150).split(QLatin1Char('\n')));
    // No page has the number 0, so the very first line also goes through the check for the top of
    // a page.
    int page = 0;
    for (const PdfWords::Word &word : qAsConst(lines)) {
        QVERIFY2(word.rectMM.bottom() < 272, qPrintable(QStringLiteral("%1 on page %2 ends at %3 mm")
                                                         .arg(word.text).arg(word.page).arg(word.rectMM.bottom())));
        if (word.page != page) {
            page = word.page;
            QVERIFY2(word.rectMM.top() > 10 && word.rectMM.top() < 16, qPrintable(QString::number(word.rectMM.top())));
        }
    }
    // Even where the heading fits on page 1, no line of the text is squeezed in after it.
    QCOMPARE(lines.first().page, 2);
    // Each page keeps its footer.
    QCOMPARE(PdfWords::find(words, QStringLiteral("Footer")).size(), lines.last().page);
}

// Only fractional sizes are scaled, and only in a preview: 8.25 x 2 = 16.5 comes out as the whole
// number 16, while 12pt stays as it is. PDF and printer outputs leave both sizes alone.
void TestTextItem::previewFontScaling_data()
{
    QTest::addColumn<int>("outputType");
    QTest::addColumn<QString>("expectedFraction");
    QTest::addColumn<QString>("expectedWhole");

    QTest::newRow("preview") << int(PXReportOutput::PreviewOutput) << "font-size:16pt" << "font-size:12pt";
    QTest::newRow("pdf") << int(PXReportOutput::PdfOutput) << "font-size:8.25pt" << "font-size:12pt";
    QTest::newRow("printer") << int(PXReportOutput::PrinterOutput) << "font-size:8.25pt" << "font-size:12pt";
}

void TestTextItem::previewFontScaling()
{
    QFETCH(int, outputType);
    QFETCH(QString, expectedFraction);
    QFETCH(QString, expectedWhole);

    PXReportDef def;
    PXReportTextItem *item = readText(def, QStringLiteral("<text width=\"60\" height=\"10\" useFont=\"0\">"
                                                          "&lt;span style=\"font-size:8.25pt\"&gt;small&lt;/span&gt;"
                                                          "&lt;span style=\"font-size:12pt\"&gt;whole&lt;/span&gt;</text>"));
    QVERIFY(item);
    // Twice the screen's resolution: a preview draws fonts twice as large.
    RecordingOutput output(outputType, 192);
    item->scaleDocumentFonts(&output);
    // The size of 16 written by the first call is whole and thus no longer a candidate, which
    // keeps repeated calls from enlarging the text again and again.
    item->scaleDocumentFonts(&output); // a rewritten size is not scaled again
    // The sizes are looked up in the exported markup, where each span carries its own font-size.
    const QString html = item->textData()->document->toHtml();
    QVERIFY2(html.contains(expectedFraction), qPrintable(html));
    QVERIFY2(html.contains(expectedWhole), qPrintable(html));
}

QTEST_MAIN(TestTextItem)
#include "tst_textitem.moc"
