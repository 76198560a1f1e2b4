/*
 * Runs small reports through the Excel HTML export and checks the markup that comes out. An item's
 * XML is wrapped into a one-detail report by definition(), Run supplies the rows and a temporary
 * folder, and its toSheet() exports the report and hands back the written file as text. The tests
 * look at Run's ok flag before they judge that text. Most compare exact strings, while the
 * escaping test parses the body as XML and looks at the elements in it. The conversion of item
 * options to attributes is also tested directly, without running a report.
 */
#include <QtTest>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include "engine/outputs/pxreportexcelhtmloutput.h"
#include "engine/pxreport.h"
#include "engine/definition/pxreportdef.h"
#include "engine/pxreportsource.h"
#include "engine/pxreportutils.h"
#include "tests/support/memorydatasource.h"
#include "tests/support/svgelements.h"

namespace {

// Page 100 x 100 mm with margins of 10 mm; at the screen scale of 120 dpi 10 mm are 47 px and
// 30 mm 142 px.
QString definition(const QString &items)
{
    // The items go in as raw XML, so text that holds markup must already be written with entities
    // by the caller. The datasource id "rows" has to match the name Run gives its data source, and
    // fields refer to it as rows.amount.
    return QStringLiteral("<?xml version=\"1.0\"?><PXReport version=\"2.1\" name=\"Sheet report\">"
                          "<options><pagesize width=\"100\" height=\"100\">CUSTOM</pagesize>"
                          "<topmargin>10</topmargin><bottommargin>10</bottommargin><leftmargin>10</leftmargin>"
                          "<rightmargin>10</rightmargin><fontname>DejaVu Sans</fontname><fontsize>10</fontsize>"
                          "</options><datasources><datasource id=\"rows\" type=\"custom\"/></datasources>"
                          "<details><detail id=\"Detail\" height=\"20\" datasource=\"rows\"><items>%1</items>"
                          "</detail></details></PXReport>")
        .arg(items);
}

// Does not report a failure to open the file separately: the placeholder it returns names the
// path, so that a later comparison or message shows which file was absent.
QString readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing %1>").arg(path);
    return QString::fromUtf8(file.readAll());
}

// The body of the sheet read back as XML (the head is Office HTML, not XML): the cells and
// whatever else the data would have made of it.
QList<SvgElement> bodyElements(const QString &document, QString *error)
{
    // The first opening tag and the last closing tag are used, so the slice spans the whole body.
    // Either one missing gives -1 and ends in the "no body" error; error must not be null.
    const int from = document.indexOf(QLatin1String("<body>"));
    const int to = document.lastIndexOf(QLatin1String("</body>"));
    if (from < 0 || to < from) {
        *error = QStringLiteral("no body");
        return {};
    }
    // The 7 is the length of the closing body tag, which keeps it in the slice and leaves one
    // well-formed root element.
    QString body = document.mid(from, to + 7 - from);
    // XML predefines only five entities and nbsp is not among them, so without the numeric form a
    // spacer cell would make the parse fail.
    body.replace(QLatin1String("&nbsp;"), QLatin1String("&#160;"));
    return svgElements(body.toUtf8(), error);
}

// Gives the picture in the base64 form that an image item with format "b64" takes as its content.
// PNG is lossless, so the exact colour can be compared after the export.
QByteArray pngOf(const QColor &color)
{
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png.toBase64();
}

// One report with its data, its output folder and the outcome of the last export. Members are
// destroyed in reverse order, so the report is gone before the temporary folder is removed.
class Run
{
public:
    // Each inner list is one row, its values in the order of the columns. The default is a single
    // row, so the detail is printed once and the expected documents hold one table row per line of
    // items.
    explicit Run(const QList<QVariantList> &rows = {{QStringLiteral("r0"), 1234.5}},
                 const QStringList &columns = {QStringLiteral("name"), QStringLiteral("amount")})
    {
        // Set outside the report object through a free function, so the value outlives this Run
        // unless the destructor sets it again. Pixel widths in the expected markup depend on a
        // fixed resolution.
        setScreenResolution(96);
        report.reportDef()->addDataSource(new MemoryDataSource(QStringLiteral("rows"), columns, rows));
    }
    ~Run() { setScreenResolution(0); }

    // Returns whatever can be read back even when the export failed, so callers check ok first.
    // The default name is relative to the current folder; pass path() to write into the temporary
    // folder.
    QString toSheet(const QString &xml, const QString &file = QStringLiteral("sheet.xls"))
    {
        PXReportSource source;
        source.setSourceType(PXReportSource::StringSource);
        source.setReportString(xml);
        report.setReportSource(source);
        ok = report.runReportToExcelHtml(file) && !report.hasError();
        return readFile(file);
    }
    // Only builds the name inside the temporary folder; the file need not exist.
    QString path(const QString &name = QStringLiteral("sheet.xls")) const { return dir.filePath(name); }

    QTemporaryDir dir;
    PXReport report;
    // True only if the last export returned success and the report also holds no error.
    bool ok = false;
};

} // namespace

// Qt Test calls the private slots in the order they are declared and runs a slot once per row of
// the slot with the same name plus _data.
class TestExcelHtmlOutput : public QObject
{
    Q_OBJECT

private slots:
    void documentFrame();
    void cells_data();
    void cells();
    void spacerAndText();
    void picturesGoToFiles_data();
    void picturesGoToFiles();
    void optionsBecomeAttributes_data();
    void optionsBecomeAttributes();
    void dataIdsAndOptionsAreEscaped();
};

void TestExcelHtmlOutput::documentFrame()
{
    Run run;
    const QString document =
        run.toSheet(definition(QStringLiteral("<label id=\"a\" posX=\"0\" posY=\"0\" width=\"30\" height=\"5\">A</label>")),
                    run.path());
    QVERIFY2(run.ok, qPrintable(run.report.lastErrorMsg()));
    // The whole document is compared, so any change to the head, the line breaks or the order of
    // attributes shows up here. The label starts at posX 0, so no spacer cell comes before it, and
    // the detail's id appears both in the section comment and as the table's class.
    QCOMPARE(document,
             QStringLiteral("<html xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
                            "xmlns:x=\"urn:schemas-microsoft-com:office:excel\" xmlns=\"http://www.w3.org/TR/REC-html40\">\n"
                            "<head>\n<title>Sheet report</title>\n"
                            "<meta content='application/vnd.ms-excel;charset=UTF-8' http-equiv=Content-type />\n"
                            "<meta name=ProgId content=Excel.Sheet />\n"
                            "<meta name=Generator content=\"Microsoft Excel 11\">\n"
                            "<style type=\"text/css\">\n<!--table\n@page{}\n-->\n</style>\n"
                            "<!--[if gte mso 9]><xml>\n"
                            "  <x:ExcelWorkbook><x:ExcelWorksheets><x:ExcelWorksheet>\n"
                            "    <x:Name>Sheet1</x:Name>\n"
                            "    <x:WorksheetOptions><x:Panes>\n"
                            "    </x:Panes></x:WorksheetOptions>\n"
                            "    </x:ExcelWorksheet></x:ExcelWorksheets>\n"
                            "  </x:ExcelWorkbook>\n</xml>\n<![endif]-->\n</head>\n<body>\n"
                            "<!-- SECTION: Detail -->\n<table class=\"Detail\">\n<tr>\n"
                            "<td nowrap=\"nowrap\" align=\"left\">A</td>\n"
                            "</tr>\n</table>\n</body>\n</html>"));
}

// The cell of one item at the row's start: its attributes and content.
void TestExcelHtmlOutput::cells_data()
{
    // The cell column holds the complete expected markup, so the order of attributes counts. Rows
    // that show a label pass a null amount because a label does not read the data.
    QTest::addColumn<QString>("item");
    QTest::addColumn<QVariant>("amount");
    QTest::addColumn<QString>("cell");

    const QString frame = QStringLiteral("posX=\"0\" posY=\"0\" width=\"30\" height=\"5\"");
    QTest::newRow("right, red, no background")
        << QStringLiteral("<label %1 alignmentH=\"right\" forecolor=\"#ff0000\">Red</label>").arg(frame) << QVariant()
        << QStringLiteral("<td nowrap=\"nowrap\" align=\"right\" style=\"color:#ff0000\">Red</td>");
    // With wordbreak on, the nowrap attribute disappears, which the other rows all carry.
    QTest::newRow("word break, centred, filled")
        << QStringLiteral("<label %1 alignmentH=\"center\" wordbreak=\"true\" bgMode=\"1\" backcolor=\"#ffff00\">W</label>")
               .arg(frame)
        << QVariant() << QStringLiteral("<td align=\"center\" style=\"background-color:#ffff00\">W</td>");
    // The XML parser turns the quot entities into plain quotes before the options are read, and
    // the resulting colspan follows the cell's own attributes.
    QTest::newRow("white background is no style")
        << QStringLiteral("<label %1 bgMode=\"1\" backcolor=\"#ffffff\" htmlOptions=\"colspan=&quot;2&quot;\">O</label>")
               .arg(frame)
        << QVariant() << QStringLiteral("<td nowrap=\"nowrap\" align=\"left\" colspan=\"2\">O</td>");
    // The align attribute is still written, with an empty value.
    QTest::newRow("no horizontal alignment")
        << QStringLiteral("<label %1 alignment=\"32\">N</label>").arg(frame) << QVariant()
        << QStringLiteral("<td nowrap=\"nowrap\" align=\"\">N</td>");
    QTest::newRow("font tags")
        << QStringLiteral("<label %1 fontWeight=\"bold\" fontItalic=\"true\" fontUnderline=\"true\" "
                          "fontStrikeOut=\"true\">F</label>")
               .arg(frame)
        << QVariant() << QStringLiteral("<td nowrap=\"nowrap\" align=\"left\"><b><i><u><s>F</s></u></i></b></td>");
    // The precision of 2 shows only in the number format; the cell's text stays 1234.5, without a
    // thousands separator or a padded zero.
    QTest::newRow("number, formatted")
        << QStringLiteral("<field %1 type=\"num\" formatting=\"true\" precision=\"2\">rows.amount</field>").arg(frame)
        << QVariant(1234.5)
        << QStringLiteral("<td nowrap=\"nowrap\" align=\"left\" style=\"vnd.ms-excel.numberformat:#,##0.00\">1234.5</td>");
    // All digits: a spreadsheet must read back the number itself.
    QTest::newRow("number, unformatted")
        << QStringLiteral("<field %1 type=\"num\">rows.amount</field>").arg(frame) << QVariant(12345678.25)
        << QStringLiteral("<td nowrap=\"nowrap\" align=\"left\" style=\"vnd.ms-excel.numberformat:#,##0\">12345678.25</td>");
    // The value is 2 to the power of 53 plus 1, the first whole number a double cannot hold.
    // Passing through a double would turn the final 3 into a 2.
    QTest::newRow("whole number")
        << QStringLiteral("<field %1 type=\"num\">rows.amount</field>").arg(frame) << QVariant(qlonglong(9007199254740993))
        << QStringLiteral("<td nowrap=\"nowrap\" align=\"left\" style=\"vnd.ms-excel.numberformat:#,##0\">9007199254740993</td>");
    QTest::newRow("text from data is escaped")
        << QStringLiteral("<field %1>rows.amount</field>").arg(frame) << QVariant(QStringLiteral("<i>R&D</i>"))
        << QStringLiteral("<td nowrap=\"nowrap\" align=\"left\">&lt;i&gt;R&amp;D&lt;/i&gt;</td>");
}

void TestExcelHtmlOutput::cells()
{
    QFETCH(QString, item);
    QFETCH(QVariant, amount);
    QFETCH(QString, cell);

    // The amount is the only value that varies; the name column is filled to keep the row
    // complete.
    Run run({{QStringLiteral("r0"), amount}});
    const QString document = run.toSheet(definition(item), run.path());
    QVERIFY2(run.ok, qPrintable(run.report.lastErrorMsg()));
    // Including the row tags proves that the cell is alone in its row, with no spacer before or
    // after it.
    QVERIFY2(document.contains(QStringLiteral("<tr>\n") + cell + QStringLiteral("\n</tr>\n")), qPrintable(document));
    // Cells carry their look themselves: no style rules are generated.
    QVERIFY(!document.contains(QLatin1String("td.")));
}

void TestExcelHtmlOutput::spacerAndText()
{
    Run run;
    const QString document = run.toSheet(
        definition(QStringLiteral("<text id=\"t\" posX=\"10\" posY=\"0\" width=\"30\" height=\"5\">"
                                  "&lt;!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" "
                                  "\"http://www.w3.org/TR/REC-html40/strict.dtd\"&gt;&lt;HTML&gt;&lt;head&gt;&lt;/head&gt;"
                                  "&lt;Body style=\"x\"&gt;&lt;p&gt;Note&lt;/p&gt;&lt;/BODY&gt;&lt;/html&gt;</text>")),
        run.path());
    QVERIFY2(run.ok, qPrintable(run.report.lastErrorMsg()));
    // The 47 wide spacer is the 10 mm of posX and the 142 is the item's width of 30 mm. The text
    // is a full HTML document of its own: its doctype, html and head tags vanish in upper or lower
    // case, and its body becomes a div that keeps the style.
    QVERIFY2(document.contains(QLatin1String("<tr>\n<td width=\"47\">&nbsp;</td>\n<td><div width=\"142\">\n"
                                             "<div style=\"x\"><p>Note</p></div>\n</div>\n</td>\n</tr>\n")),
             qPrintable(document));
}

void TestExcelHtmlOutput::picturesGoToFiles_data()
{
    QTest::addColumn<bool>("absolute");
    QTest::newRow("absolute name") << true;
    // A relative document name: the pictures are named from the document's folder.
    QTest::newRow("relative name") << false;
}

void TestExcelHtmlOutput::picturesGoToFiles()
{
    QFETCH(bool, absolute);

    Run run;
    // Only the folder for the document is made here, so the export has to create the picture
    // folder beside it.
    QVERIFY(QDir(run.dir.path()).mkpath(QStringLiteral("out")));
    const QString items =
        QStringLiteral("<image id=\"first\" posX=\"0\" posY=\"0\" width=\"10\" height=\"10\" format=\"b64\">%1</image>"
                       "<image id=\"second\" posX=\"0\" posY=\"12\" width=\"10\" height=\"10\" format=\"b64\">%2</image>")
            .arg(QString::fromLatin1(pngOf(Qt::red)), QString::fromLatin1(pngOf(Qt::blue)));
    // The current folder belongs to the whole process. It is put back before the next check,
    // because a failing check returns from the test at once and would leave later tests in a
    // folder that is about to be deleted.
    const QString saved = QDir::currentPath();
    QDir::setCurrent(run.dir.path());
    const QString file = absolute ? run.path(QStringLiteral("out/sheet.xls")) : QStringLiteral("out/sheet.xls");
    const QString document = run.toSheet(definition(items), file);
    QDir::setCurrent(saved);
    QVERIFY2(run.ok, qPrintable(run.report.lastErrorMsg()));

    // An absolute document name is repeated in full in the src, while a relative one loses its
    // "out/" part, since a link is resolved from the folder the document lies in.
    const QString prefix = absolute ? run.path(QStringLiteral("out/sheet.xls")) : QStringLiteral("sheet.xls");
    for (int n : {1, 2}) {
        // The number is padded to four digits, so the pictures are image0001.png and
        // image0002.png, in the order of the items.
        const QString name = QStringLiteral("_files/image%1.png").arg(n, 4, 10, QLatin1Char('0'));
        QVERIFY2(document.contains(QStringLiteral("<img width=\"47\" height=\"47\" src=\"%1\"/>").arg(prefix + name)),
                 qPrintable(document));
        // Opened by full path in both cases, as the current folder has been restored. A file that
        // fails to load gives a null image of size 0 x 0, which the size check catches.
        const QImage image(run.path(QStringLiteral("out/sheet.xls") + name));
        // The file keeps the picture's own 4 x 4 pixels; the 47 in the tag is only the size on the
        // sheet.
        QCOMPARE(image.size(), QSize(4, 4));
        QCOMPARE(image.pixelColor(1, 1), QColor(n == 1 ? Qt::red : Qt::blue));
    }
}

// An item's options are the attributes of its cell: attributes only, each value escaped.
void TestExcelHtmlOutput::optionsBecomeAttributes_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("attributes");

    // Either kind of quote is accepted, and the output uses double quotes.
    QTest::newRow("quoted") << "colspan=\"2\" bgcolor='#ffff00'" << "colspan=\"2\" bgcolor=\"#ffff00\"";
    QTest::newRow("bare value and name") << "rowspan=3 nowrap" << "rowspan=\"3\" nowrap";
    QTest::newRow("markup in a value") << "title=\"a<b>&c\"" << "title=\"a&lt;b&gt;&amp;c\"";
    // Double quotes are legal inside a single-quoted value, but the output is delimited by double
    // quotes, so they must become entities.
    QTest::newRow("quote in a value") << "title='say \"hi\"'" << "title=\"say &quot;hi&quot;\"";
    // Reading stops at the first thing that is not an attribute: what came before is kept and all
    // the rest is dropped.
    QTest::newRow("the tag ended early") << "colspan=\"2\"><script>alert(1)</script>" << "colspan=\"2\"";
    // The same rule applies here, so the onclick after the stray quote is not written even though
    // it looks well formed.
    QTest::newRow("stray quote") << "a=\"1\" \" onclick=\"x\"" << "a=\"1\"";
    QTest::newRow("nothing") << "" << "";
}

void TestExcelHtmlOutput::optionsBecomeAttributes()
{
    QFETCH(QString, options);
    QFETCH(QString, attributes);
    QCOMPARE(PXReportExcelHtmlOutput::attributeText(options), attributes);
}

void TestExcelHtmlOutput::dataIdsAndOptionsAreEscaped()
{
    const QString script = QStringLiteral("<script>alert(3)</script>");
    const QString note = QStringLiteral("<b>bold</b> & \"quoted\"");
    Run run({{script, note}}, {QStringLiteral("name"), QStringLiteral("note")});
    // The path is joined from adjacent string literals, so the macro must expand to one. The
    // fixture has to keep the exact text replaced below, or the options in it stay as they are.
    QString xml = readFile(QStringLiteral(PELORIN_FIXTURES_DIR "/reports/outputs/markup_escaping.xml"));
    // Here the options are attributes: one that tries to end the cell's tag.
    xml.replace(QLatin1String("htmlOptions=\"color:red"), QLatin1String("htmlOptions=\"bgcolor=&quot;red&quot;&gt;"));
    const QString document = run.toSheet(xml, run.path());
    QVERIFY2(run.ok, qPrintable(run.report.lastErrorMsg()));
    QVERIFY(document.contains(QLatin1String("<title>Lots &amp; &lt;units&gt;</title>")));
    QVERIFY(document.contains(QLatin1String("<!-- SECTION: Detail_&lt;1&gt; -->\n<table class=\"Detail_&lt;1&gt;\">")));

    QString error;
    // Reading the body back as XML shows what the data became: escaped text returns as plain text,
    // while markup let through would appear as extra elements or break the parse.
    const QList<SvgElement> elements = bodyElements(document, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error + QLatin1Char('\n') + document));
    QVERIFY(svgElementsNamed(elements, QStringLiteral("script")).isEmpty());
    QStringList cells;
    QStringList bold;
    QStringList paragraphs;
    for (const SvgElement &element : elements) {
        // Spacer cells are left out, since trimmed() also strips no-break spaces.
        if (element.name == QLatin1String("td") && !element.text.trimmed().isEmpty())
            cells << element.text;
        // The value must be just "red", without the closing bracket or anything that followed it
        // in the options.
        if (element.name == QLatin1String("td") && element.has("bgcolor"))
            QCOMPARE(element.attribute("bgcolor"), QStringLiteral("red"));
        if (element.name == QLatin1String("b"))
            bold << element.text;
        if (element.name == QLatin1String("p"))
            paragraphs << element.text;
    }
    QCOMPARE(cells, (QStringList{"Fixed <label> & text", script}));
    // An exact list, so the b tags inside note must have stayed text; otherwise "bold" would
    // appear here as a further entry.
    QCOMPARE(bold, (QStringList{"own", script}));
    QVERIFY2(paragraphs.contains(note), qPrintable(paragraphs.join(QLatin1Char('|'))));
}

// The class is declared in a source file, so its moc output has to be included here, below the
// class, for the slots to be found; the name follows that of the source file.
QTEST_MAIN(TestExcelHtmlOutput)
#include "tst_excelhtmloutput.moc"
