/*
 * Runs small XML report definitions through the HTML output and compares the written files with
 * expected markup, style rules and embedded pictures. Helper functions assemble a definition from
 * fragments, a Run object feeds it with records held in memory and writes into a temporary folder,
 * and the tests read the result back as text, as a set of style lines or as parsed XML. The
 * expected pixel numbers hold only at the resolution that Run sets, so a Run has to exist before a
 * report is started.
 */
#include <QtTest>

#include <QBuffer>
#include <QDir>
#include <QSet>
#include <QUrl>
#include <QHeaderView>
#include <QImage>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>

#include "engine/outputs/pxreporthtmloutput.h"
#include "engine/pxreport.h"
#include "engine/definition/pxreportdef.h"
#include "engine/pxreportsource.h"
#include "engine/pxreportutils.h"
#include "tests/support/memorydatasource.h"
#include "tests/support/svgelements.h"

namespace {

// Page 100 x 100 mm, margins of 10 mm, default font DejaVu Sans 10 pt. At the screen scale of
// 120 dpi: 10 mm = 47 px, 20 mm = 94 px, 30 mm = 142 px, the printable width 80 mm = 378 px.
QString definition(const QString &sections, const QString &options = QString())
{
    // The extra options land after the standard ones, the sections after the data sources. Both
    // are filled in by one arg call with two values, which replaces in a single pass, so a percent
    // marker inside the options is not taken for the place of the sections. The ampersand in the
    // name is there for the title check in documentHead.
    return QStringLiteral("<?xml version=\"1.0\"?><PXReport version=\"2.1\" name=\"Markup &amp; rows\">"
                          "<options><pagesize width=\"100\" height=\"100\">CUSTOM</pagesize>"
                          "<topmargin>10</topmargin><bottommargin>10</bottommargin><leftmargin>10</leftmargin>"
                          "<rightmargin>10</rightmargin><fontname>DejaVu Sans</fontname><fontsize>10</fontsize>%1"
                          "</options><datasources><datasource id=\"rows\" type=\"custom\"/></datasources>%2"
                          "</PXReport>")
        .arg(options, sections);
}

QString detail(const QString &items, const QString &id = QStringLiteral("Detail"))
{
    // The data source name must stay the one that definition declares and Run registers, "rows".
    // One occurrence of this section is printed per record, which is what the tests count on when
    // they expect row classes to alternate.
    return QStringLiteral("<details><detail id=\"%1\" height=\"10\" datasource=\"rows\"><items>%2</items>"
                          "</detail></details>")
        .arg(id, items);
}

QString label(const QString &id, double x, double y, const QString &text, const QString &attributes = QString())
{
    // The arg calls are chained, and each fills the lowest marker still left, so the id must not
    // contain a percent marker itself. Attributes and text go in together at the end. Both are
    // inserted as raw XML, so a caller has to escape them. For example ("b", 40, 5, "B") gives
    // posX="40" posY="5" and the content B, with the fixed size of 30 x 5 mm.
    return QStringLiteral("<label id=\"%1\" posX=\"%2\" posY=\"%3\" width=\"30\" height=\"5\" %4>%5</label>")
        .arg(id)
        .arg(x)
        .arg(y)
        .arg(attributes, text);
}

QString readFile(const QString &path)
{
    // A file that cannot be opened gives a marker text with its path instead of an empty string,
    // so a failed comparison shows which file was not there.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing %1>").arg(path);
    return QString::fromUtf8(file.readAll());
}

// The text between the end of the first start marker and the following end marker.
QString between(const QString &text, const QString &start, const QString &end)
{
    // Gives a null string when either marker is absent, so a comparison with real content fails
    // instead of reading past the text. With "a[b]c" and the markers "[" and "]", from is 1 and to
    // is 3, and the length 3 - 1 - 1 leaves "b".
    const int from = text.indexOf(start);
    if (from < 0)
        return QString();
    const int to = text.indexOf(end, from + start.size());
    return to < 0 ? QString() : text.mid(from + start.size(), to - from - start.size());
}

QSet<QString> styleLines(const QString &document)
{
    // Works on a style element inside the document and relies on each rule standing on a line of
    // its own. As a set the lines lose their order, so tests can ask for a rule without fixing
    // where it is written. A document that links to a style sheet gives an empty set.
    const QStringList lines = between(document, QStringLiteral("<style type=\"text/css\">\n"),
                                      QStringLiteral("</style>"))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return QSet<QString>(lines.begin(), lines.end());
}

// The document read back as XML: an XHTML document is well-formed, whatever its data holds.
QList<SvgElement> elementsOf(const QString &document, QString *error)
{
    // The helper shared with the SVG tests serves here for XHTML: it lists the elements with name,
    // attributes and text, and reports a parse error through the pointer.
    return svgElements(document.toUtf8(), error);
}

// The error of reading the document as XML; empty when it is well-formed.
QString xmlError(const QString &document)
{
    QString error;
    elementsOf(document, &error);
    return error;
}

QString fixture(const QString &name)
{
    // The folder comes from a macro that must be a string literal, since it is joined to the rest
    // of the path at compile time.
    return readFile(QStringLiteral(PELORIN_FIXTURES_DIR "/reports/outputs/") + name);
}

QImage decodeImage(const QString &base64)
{
    // Data that is no PNG gives a null image of size 0 x 0, so the size comparison in the caller
    // fails before pixels matter.
    return QImage::fromData(QByteArray::fromBase64(base64.toLatin1()), "PNG");
}

// Bundles what one run needs: a temporary folder, a report and its records. Tests that only want
// the document call toHtml; those that need their own output object or file name call load and
// start the report themselves.
class Run
{
public:
    explicit Run(const QList<QVariantList> &rows = {{QStringLiteral("r0"), 1}},
                 const QStringList &columns = {QStringLiteral("name"), QStringLiteral("amount")})
    {
        // The resolution is set through a free function and not on the report, so it reaches
        // beyond this object. Fixing it here keeps the expected pixel widths independent of the
        // machine the tests run on; the destructor passes 0 so that the value does not outlive the
        // Run.
        setScreenResolution(96);
        report.reportDef()->addDataSource(new MemoryDataSource(QStringLiteral("rows"), columns, rows));
    }
    ~Run() { setScreenResolution(0); }

    void load(const QString &xml)
    {
        PXReportSource source;
        source.setSourceType(PXReportSource::StringSource);
        source.setReportString(xml);
        report.setReportSource(source);
    }
    // Runs into report.html in the temporary folder and gives the document.
    QString toHtml(const QString &xml, int strategy = 0, const QString &css = QString())
    {
        load(xml);
        // Success needs both the return value and an empty error state. The file is read in either
        // case, so after a failure the text may be the missing marker or something incomplete:
        // callers check ok before they look at the document.
        ok = report.runReportToHtml(path(), strategy, css) && !report.hasError();
        return readFile(path());
    }
    QString path(const QString &name = QStringLiteral("report.html")) const { return dir.filePath(name); }
    QString error() const { return report.lastErrorMsg(); }

    // Declared before the report on purpose of lifetime: members are destroyed in reverse order,
    // so the report is gone before the folder and its files are removed.
    QTemporaryDir dir;
    PXReport report;
    // Stays false until a run has been made, so a test that forgets to run cannot pass its check.
    // styleSheetFile sets it by hand because it does not go through toHtml.
    bool ok = false;
};

} // namespace

// Qt Test calls the private slots one after the other, and a slot ending in _data fills the table
// of rows for the slot with the same name. Each test builds its own Run, so none depends on files
// or records of another.
class TestHtmlOutput : public QObject
{
    Q_OBJECT

private slots:
    void sectionsBecomeRows_data();
    void sectionsBecomeRows();
    void documentHead();
    void bodyRule_data();
    void bodyRule();
    void styleClasses();
    void styleSheetFile_data();
    void styleSheetFile();
    void pictureItems();
    void textItem();
    void tableItem();
    void widePageKeepsItemsInTheirRow();
    void secondRunWritesOneDocument();
    void unwritableFilesFailTheRun_data();
    void unwritableFilesFailTheRun();
    void exportedCopies();
    void dataIdsAndOptionsAreEscaped();
};

// Items on one line share a row and only the first of a row follows a spacer; occurrences of a
// section in a row form one block; a section of shapes only gives an empty row; texts from data
// are escaped.
void TestHtmlOutput::sectionsBecomeRows_data()
{
    QTest::addColumn<int>("strategy");
    QTest::addColumn<QString>("body");

    // Strategy 0 gives one table for a whole block of occurrences. Three records with two lines
    // each make six rows. The odd and even classes change with the record and not with the row: r0
    // is odd, the second record even, r2 odd again. The number in the spacer class counts the
    // lines within the section and starts again at 0 for each record. The title starts at position
    // 0 and so needs no spacer.
    QTest::newRow("table per block") << 0
                                     << QStringLiteral(
                                            "<!-- SECTION: rh -->\n<div class=\"rh\">\n<table class=\"pxr section_rh\">\n"
                                            "<tr class=\"r_rh_odd\"><td class=\"rh_item_title\">Title</td></tr>\n"
                                            "</table>\n</div>\n"
                                            "<!-- SECTION: Detail -->\n<div class=\"Detail\">\n"
                                            "<table class=\"pxr section_Detail\">\n"
                                            "<tr class=\"r_Detail_odd\"><td class=\"Detail_spc_row0\">&nbsp;</td>"
                                            "<td class=\"Detail_item_a\">A</td><td class=\"Detail_item_b\">B</td></tr>\n"
                                            "<tr class=\"r_Detail_odd\"><td class=\"Detail_spc_row1\">&nbsp;</td>"
                                            "<td class=\"Detail_item_n\">r0</td></tr>\n"
                                            "<tr class=\"r_Detail_even\"><td class=\"Detail_spc_row0\">&nbsp;</td>"
                                            "<td class=\"Detail_item_a\">A</td><td class=\"Detail_item_b\">B</td></tr>\n"
                                            "<tr class=\"r_Detail_even\"><td class=\"Detail_spc_row1\">&nbsp;</td>"
                                            "<td class=\"Detail_item_n\">a&lt;b&gt; &amp;c</td></tr>\n"
                                            "<tr class=\"r_Detail_odd\"><td class=\"Detail_spc_row0\">&nbsp;</td>"
                                            "<td class=\"Detail_item_a\">A</td><td class=\"Detail_item_b\">B</td></tr>\n"
                                            "<tr class=\"r_Detail_odd\"><td class=\"Detail_spc_row1\">&nbsp;</td>"
                                            "<td class=\"Detail_item_n\">r2</td></tr>\n"
                                            "</table>\n</div>\n"
                                            "<!-- SECTION: report_end -->\n<div class=\"report_end\">\n"
                                            "<table class=\"pxr section_report_end\">\n"
                                            "<tr class=\"r_report_end_odd\"></tr>\n</table>\n</div>\n</body>\n</html>");
    // Strategy 1 closes the table after every row, so the same six detail rows give six tables.
    // The section comment and the div still enclose the block once, and the spacer and odd or even
    // classes are the same as with strategy 0.
    QTest::newRow("table per row") << 1
                                   << QStringLiteral(
                                          "<!-- SECTION: rh -->\n<div class=\"rh\">\n"
                                          "<table class=\"pxr section_rh\">\n<tr class=\"r_rh_odd\">"
                                          "<td class=\"rh_item_title\">Title</td></tr></table>\n</div>\n"
                                          "<!-- SECTION: Detail -->\n<div class=\"Detail\">\n"
                                          "<table class=\"pxr section_Detail\">\n<tr class=\"r_Detail_odd\">"
                                          "<td class=\"Detail_spc_row0\">&nbsp;</td>"
                                          "<td class=\"Detail_item_a\">A</td><td class=\"Detail_item_b\">B</td></tr></table>\n"
                                          "<table class=\"pxr section_Detail\">\n<tr class=\"r_Detail_odd\">"
                                          "<td class=\"Detail_spc_row1\">&nbsp;</td>"
                                          "<td class=\"Detail_item_n\">r0</td></tr></table>\n"
                                          "<table class=\"pxr section_Detail\">\n<tr class=\"r_Detail_even\">"
                                          "<td class=\"Detail_spc_row0\">&nbsp;</td>"
                                          "<td class=\"Detail_item_a\">A</td><td class=\"Detail_item_b\">B</td></tr></table>\n"
                                          "<table class=\"pxr section_Detail\">\n<tr class=\"r_Detail_even\">"
                                          "<td class=\"Detail_spc_row1\">&nbsp;</td>"
                                          "<td class=\"Detail_item_n\">a&lt;b&gt; &amp;c</td></tr></table>\n"
                                          "<table class=\"pxr section_Detail\">\n<tr class=\"r_Detail_odd\">"
                                          "<td class=\"Detail_spc_row0\">&nbsp;</td>"
                                          "<td class=\"Detail_item_a\">A</td><td class=\"Detail_item_b\">B</td></tr></table>\n"
                                          "<table class=\"pxr section_Detail\">\n<tr class=\"r_Detail_odd\">"
                                          "<td class=\"Detail_spc_row1\">&nbsp;</td>"
                                          "<td class=\"Detail_item_n\">r2</td></tr></table>\n"
                                          "</div>\n"
                                          "<!-- SECTION: report_end -->\n<div class=\"report_end\">\n"
                                          "<table class=\"pxr section_report_end\">\n"
                                          "<tr class=\"r_report_end_odd\"></tr></table>\n</div>\n</body>\n</html>");
}

void TestHtmlOutput::sectionsBecomeRows()
{
    QFETCH(int, strategy);
    QFETCH(QString, body);

    // The second name has spaces at both ends and markup characters inside. The expected cell
    // holds it trimmed and escaped, which is why the body above shows no outer spaces.
    Run run({{QStringLiteral("r0"), 1}, {QStringLiteral(" a<b> &c "), 2}, {QStringLiteral("r2"), 3}});
    // Added out of order: the cells follow the positions. The field sits 0.01 mm lower: a row of its own.
    const QString items = label(QStringLiteral("b"), 40, 5, QStringLiteral("B"))
                          + QStringLiteral("<field id=\"n\" posX=\"20\" posY=\"5.01\" width=\"30\" height=\"5\">"
                                           "rows.name</field>")
                          + label(QStringLiteral("a"), 10, 5, QStringLiteral("A"));
    // The footer's id contains a space, which becomes an underscore in the class names and in the
    // section comment. Its line and rectangle yield no cells, hence the single empty row expected
    // for it.
    const QString document = run.toHtml(
        definition(QStringLiteral("<reportheader id=\"rh\" height=\"10\">%1</reportheader>%2"
                                  "<reportfooter id=\"report end\" height=\"10\">"
                                  "<line id=\"ln\" posX=\"0\" posY=\"0\" width=\"50\" height=\"0\"/>"
                                  "<rectangle id=\"rc\" posX=\"0\" posY=\"1\" width=\"50\" height=\"4\"/>"
                                  "</reportfooter>")
                       .arg(label(QStringLiteral("title"), 0, 0, QStringLiteral("Title")), detail(items))),
        strategy);
    QVERIFY2(run.ok, qPrintable(run.error()));
    // The 7 is the length of the body tag with its line break, so the comparison starts at the
    // first section comment and runs to the very end of the document, closing tags included.
    QCOMPARE(document.mid(document.indexOf(QLatin1String("<body>\n")) + 7), body);
    QVERIFY2(xmlError(document).isEmpty(), qPrintable(xmlError(document)));
}

void TestHtmlOutput::documentHead()
{
    // The head option is written escaped in the definition and must arrive as real markup. The
    // inserted meta element is not closed, so this document is not well-formed XML, and the test
    // compares text without the XML check that others make.
    Run run;
    const QString document = run.toHtml(definition(detail(label(QStringLiteral("a"), 0, 0, QStringLiteral("A"))),
                                                   QStringLiteral("<encoding>ISO-8859-1</encoding>"
                                                                  "<htmlHead>&lt;meta name=\"x\"&gt;</htmlHead>")));
    QVERIFY2(run.ok, qPrintable(run.error()));
    const QString head = document.left(document.indexOf(QLatin1String("<style")));
    QCOMPARE(head, QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                                  "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
                                  "<html>\n<head>\n<meta charset=\"ISO-8859-1\" />\n<title>Markup &amp; rows</title>\n"
                                  "<meta name=\"x\">"));
    QVERIFY(document.contains(QLatin1String("</style>\n</head>\n<body>\n")));
    // The marker that holds the place of the styles must have been replaced; left in, it would
    // show up in the finished document.
    QVERIFY(!document.contains(QLatin1String("##CSS##")));
}

void TestHtmlOutput::bodyRule_data()
{
    QTest::addColumn<QString>("bodyStyle");
    QTest::addColumn<QString>("rule");

    // At the fixed scale the printable width is 100 - 10 - 10 = 80 mm, which gives 378 px, and
    // each margin of 10 mm gives 47 px. Font name and size come from the options in definition.
    const QString defaults = QStringLiteral("width:378px;font-family:DejaVu Sans;font-size:10pt;margin-left:47px;"
                                            "margin-right:47px;margin-top:47px;margin-bottom:47px;");
    QTest::newRow("default") << QString() << QStringLiteral("body{") + defaults + QStringLiteral("}");
    // Although the marker stands behind the colour in the option, the default declarations are
    // expected first and the option's own text after them. In CSS the later of two equal
    // declarations wins, so this order lets the option override a default.
    QTest::newRow("marker in any case, with more")
        << QStringLiteral("<htmlBodyStyle>color:red;{default}</htmlBodyStyle>")
        << QStringLiteral("body{") + defaults + QStringLiteral("color:red;}");
    QTest::newRow("no marker") << QStringLiteral("<htmlBodyStyle>color:red;</htmlBodyStyle>")
                               << QStringLiteral("body{color:red;}");
}

void TestHtmlOutput::bodyRule()
{
    QFETCH(QString, bodyStyle);
    QFETCH(QString, rule);

    Run run;
    const QString document =
        run.toHtml(definition(detail(label(QStringLiteral("a"), 0, 0, QStringLiteral("A"))), bodyStyle));
    QVERIFY2(run.ok, qPrintable(run.error()));
    const QSet<QString> lines = styleLines(document);
    QVERIFY2(lines.contains(rule), qPrintable(QStringList(lines.values()).join(QLatin1Char('\n'))));
    // The table rule does not depend on the body style: it is expected with its full width even
    // when the option drops the defaults from the body rule.
    QVERIFY(lines.contains(QStringLiteral("table.pxr{width:378px;border-spacing:3px;}")));
}

// One rule per class: an item in later rows adds none, a label with a conditional format gets one
// per record; the look of a label follows its attributes.
void TestHtmlOutput::styleClasses()
{
    // Two records are the least that can show the difference: the ordinary labels must share one
    // class across both, while the conditional label needs a class for each.
    Run run({{QStringLiteral("r0"), 1}, {QStringLiteral("r1"), 2}});
    const QString items =
        label(QStringLiteral("plain"), 0, 0, QStringLiteral("P"))
        + label(QStringLiteral("styled label"), 0, 6, QStringLiteral("S"),
                QStringLiteral("alignmentH=\"right\" alignmentV=\"bottom\" forecolor=\"#ff0000\" bgMode=\"1\" "
                               "backcolor=\"#00ff00\" fontName=\"DejaVu Serif\" fontSize=\"12\" fontWeight=\"bold\" "
                               "fontItalic=\"true\" fontUnderline=\"true\" fontStrikeOut=\"true\" letterSpacing=\"1.5\" "
                               "capital=\"3\" htmlOptions=\"padding:2px\""))
        + label(QStringLiteral("centred"), 0, 12, QStringLiteral("C"),
                QStringLiteral("alignmentH=\"center\" alignmentV=\"center\" htmlOptions=\"border:0;\""))
        + QStringLiteral("<label id=\"cond\" posX=\"0\" posY=\"18\" width=\"30\" height=\"5\" cf=\"true\">"
                         "<tr lang=\"00\">K</tr></label>");
    const QString document = run.toHtml(definition(
        QStringLiteral("<details><detail id=\"Detail\" height=\"30\" datasource=\"rows\" htmlOpt=\"margin:0\">"
                       "<items>%1</items></detail></details>")
            .arg(items)));
    QVERIFY2(run.ok, qPrintable(run.error()));

    QSet<QString> lines;
    // The body and table rules are left out because bodyRule covers them. What remains must match
    // the expected set exactly, so an additional rule makes the test fail as well as a missing
    // one.
    for (const QString &line : styleLines(document)) {
        if (!line.startsWith(QLatin1String("body{")) && !line.startsWith(QLatin1String("table.pxr{")))
            lines.insert(line);
    }
    // An item's own options come first in its rule, with a semicolon added only where it is
    // missing: "padding:2px" gains one before the width, "border:0;" is not given a second. Top
    // alignment is written even without an attribute, and the width of 30 mm appears as 142px
    // throughout. The space in "styled label" turns into an underscore.
    const QSet<QString> expected{
        QStringLiteral(".Detail{margin:0}"),
        QStringLiteral("td.Detail_item_plain{width:142px;vertical-align:top;}"),
        QStringLiteral("td.Detail_item_styled_label{padding:2px;width:142px;text-align:right;vertical-align:bottom;"
                       "color:#ff0000;background-color:#00ff00;font-family:DejaVu Serif;font-size:12pt;"
                       "font-weight:bold;font-style:italic;text-decoration:underline;letter-spacing:1.5px;"
                       "text-decoration:line-through;font-variant:small-caps;}"),
        QStringLiteral("td.Detail_item_centred{border:0;width:142px;text-align:center;vertical-align:middle;}"),
        QStringLiteral("td.Detail_item_cond_row0{width:142px;vertical-align:top;}"),
        QStringLiteral("td.Detail_item_cond_row1{width:142px;vertical-align:top;}"),
    };
    QCOMPARE(lines, expected);
    QVERIFY2(xmlError(document).isEmpty(), qPrintable(xmlError(document)));
    // One cell per record, both with the same class. The row number in the conditional label's
    // class counts records from 0, so the second record's cell carries row1.
    QCOMPARE(document.count(QLatin1String("<td class=\"Detail_item_styled_label\">S</td>")), 2);
    QVERIFY(document.contains(QLatin1String("<td class=\"Detail_item_cond_row1\">K</td>")));
}

void TestHtmlOutput::styleSheetFile_data()
{
    QTest::addColumn<QString>("css");
    QTest::addColumn<bool>("absoluteOutput");
    QTest::addColumn<QString>("link");      // the href; {DIR} stands for the folder as a file URL
    QTest::addColumn<QString>("styleFile"); // relative to the folder

    QTest::newRow("inline") << QString() << true << QString() << QString();
    // The value "@" takes the name of the sheet from the document, so report.html gets report.css
    // beside it. With an absolute output path the link is expected as a file URL, with a relative
    // one as the bare name.
    QTest::newRow("beside, absolute") << QStringLiteral("@") << true << QStringLiteral("{DIR}/out/report.css")
                                      << QStringLiteral("out/report.css");
    // The link is read relative to the document: it names the file beside it, where it is written.
    QTest::newRow("beside, relative") << QStringLiteral("@") << false << QStringLiteral("report.css")
                                      << QStringLiteral("out/report.css");
    // A relative sheet name is resolved against the folder of the document and not against the
    // current folder: the test runs in the temporary folder, yet the file is expected in out.
    QTest::newRow("relative name") << QStringLiteral("look.css") << false << QStringLiteral("look.css")
                                   << QStringLiteral("out/look.css");
    QTest::newRow("absolute name") << QStringLiteral("{DIR}/shared.css") << true
                                   << QStringLiteral("{DIR}/shared.css") << QStringLiteral("shared.css");
}

void TestHtmlOutput::styleSheetFile()
{
    QFETCH(QString, css);
    QFETCH(bool, absoluteOutput);
    QFETCH(QString, link);
    QFETCH(QString, styleFile);

    Run run;
    QVERIFY(QDir(run.dir.path()).mkpath(QStringLiteral("out")));
    const QString folderUrl = QUrl::fromLocalFile(run.dir.path()).toString();
    // The same placeholder gets two forms: a plain path for the sheet name handed to the report,
    // and a file URL for the href expected in the document.
    css.replace(QLatin1String("{DIR}"), run.dir.path());
    link.replace(QLatin1String("{DIR}"), folderUrl);
    const QString saved = QDir::currentPath();
    // The current folder belongs to the whole process. It is changed so that the relative output
    // path leads into the temporary folder, and it is set back before the next check, because a
    // failing check returns at once and would leave later tests in a folder that is being removed.
    QDir::setCurrent(run.dir.path());
    const QString output = absoluteOutput ? run.path(QStringLiteral("out/report.html")) : QStringLiteral("out/report.html");
    run.load(definition(detail(label(QStringLiteral("a"), 0, 0, QStringLiteral("A")))));
    run.ok = run.report.runReportToHtml(output, 0, css);
    QDir::setCurrent(saved);
    QVERIFY2(run.ok, qPrintable(run.error()));

    const QString document = readFile(run.path(QStringLiteral("out/report.html")));
    const QString rule = QStringLiteral("td.Detail_item_a{width:142px;vertical-align:top;}\n");
    if (css.isEmpty()) {
        QVERIFY(document.contains(QStringLiteral("<style type=\"text/css\">\n")));
        QVERIFY(document.contains(rule));
        QVERIFY(!document.contains(QLatin1String("<link")));
        return;
    }
    // The link stands where the style element would have been, directly after the title, and no
    // style element may remain next to it. The separate file holds bare rules and so begins with
    // the body rule.
    QVERIFY(!document.contains(QLatin1String("<style")));
    QVERIFY2(document.contains(QStringLiteral("</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"%1\" />\n"
                                              "</head>")
                                   .arg(link)),
             qPrintable(document));
    const QString sheet = readFile(run.path(styleFile));
    QVERIFY2(sheet.contains(rule), qPrintable(sheet));
    QVERIFY(sheet.startsWith(QLatin1String("body{")));
}

// An image with its size, a barcode as a picture of its cell without size attributes, both inline.
void TestHtmlOutput::pictureItems()
{
    // The picture has 3 x 2 pixels, a shape unlike its 20 x 10 mm cell. That makes it visible
    // whether the original pixels are embedded or a scaled copy: the display size of 94 x 47 px
    // must appear only in the attributes.
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");

    Run run;
    const QString items =
        QStringLiteral("<image id=\"img\" posX=\"0\" posY=\"0\" width=\"20\" height=\"10\" format=\"b64\" "
                       "aspectRatio=\"ignore\">%1</image>"
                       "<barcode id=\"bc\" posX=\"0\" posY=\"12\" width=\"40\" height=\"15\" barcodeType=\"20\" "
                       "code=\"ABC123\"/>")
            .arg(QString::fromLatin1(png.toBase64()));
    const QString document = run.toHtml(definition(
        QStringLiteral("<details><detail id=\"Detail\" height=\"30\" datasource=\"rows\"><items>%1</items></detail>"
                       "</details>")
            .arg(items)));
    QVERIFY2(run.ok, qPrintable(run.error()));
    QVERIFY2(xmlError(document).isEmpty(), qPrintable(xmlError(document)));

    const QString imageCell = between(document, QStringLiteral("<td class=\"Detail_item_img\">"), QStringLiteral("</td>"));
    QVERIFY2(imageCell.startsWith(QLatin1String("<img width=\"94\" height=\"47\" src=\"data:image/png;base64,")),
             qPrintable(imageCell));
    const QImage image = decodeImage(between(imageCell, QStringLiteral("base64,"), QStringLiteral("\"/>")));
    QCOMPARE(image.size(), QSize(3, 2));
    // The pixel at (2, 1) is the last one of the picture, so its colour shows that the data was
    // decoded to the end.
    QCOMPARE(image.pixelColor(2, 1), QColor(Qt::red));

    const QString barcodeCell = between(document, QStringLiteral("<td class=\"Detail_item_bc\">"), QStringLiteral("</td>"));
    QVERIFY2(barcodeCell.startsWith(QLatin1String("<img src=\"data:image/png;base64,")), qPrintable(barcodeCell));
    QVERIFY(barcodeCell.endsWith(QLatin1String("\"/>")));
    const QImage bars = decodeImage(between(barcodeCell, QStringLiteral("base64,"), QStringLiteral("\"/>")));
    // The barcode is drawn to the size of its item: 40 mm give 189 px and 15 mm give 71 px.
    QCOMPARE(bars.size(), QSize(189, 71));
    // Bars and the white between them across the picture.
    int dark = 0;
    // Counts the dark pixels along one line a third of the way down, at y = 23. An empty picture
    // would give 0 and a filled one 189; a result between 41 and 148 means that both bars and gaps
    // are present.
    for (int x = 0; x < bars.width(); ++x)
        dark += qGray(bars.pixel(x, bars.height() / 3)) < 128 ? 1 : 0;
    QVERIFY2(dark > 40 && dark < bars.width() - 40, qPrintable(QString::number(dark)));
}

// A template's evaluated text per record; a record whose template gives nothing shows nothing of
// the record before.
void TestHtmlOutput::textItem()
{
    // The second record has a null name, so the plain template gives nothing and its div must be
    // empty. The rich template still gives its own tags around the empty value. Text of r0 in
    // either place would mean that the former record's result was kept.
    Run run({{QStringLiteral("r0"), 1}, {QString(), 2}});
    const QString document = run.toHtml(definition(detail(QStringLiteral(
        "<text id=\"note 1\" posX=\"0\" posY=\"0\" width=\"30\" height=\"10\" forecolor=\"#0000ff\" fontSize=\"14\" "
        "resource=\"tpl\">&lt;p&gt;Row &lt;b&gt;$D{rows.name}&lt;/b&gt;&lt;/p&gt;</text>"
        "<text id=\"plain\" posX=\"0\" posY=\"12\" width=\"30\" height=\"10\" resource=\"tpl\">$D{rows.name}</text>"))));
    QVERIFY2(run.ok, qPrintable(run.error()));
    QVERIFY2(styleLines(document).contains(QStringLiteral("div.textnote_1{width:142px;color:#0000ff;font-size:14pt;}")),
             qPrintable(document));
    QVERIFY2(xmlError(document).isEmpty(), qPrintable(xmlError(document)));
    const QString rows = between(document, QStringLiteral("<table class=\"pxr section_Detail\">\n"), QStringLiteral("</table>"));
    QCOMPARE(rows, QStringLiteral("<tr class=\"r_Detail_odd\"><td class=\"Detail_item_note_1\"><div class=\"textnote_1\">\n"
                                  "<p>Row <b>r0</b></p>\n</div>\n</td></tr>\n"
                                  "<tr class=\"r_Detail_odd\"><td class=\"Detail_item_plain\"><div class=\"textplain\">\n"
                                  "r0\n</div>\n</td></tr>\n"
                                  "<tr class=\"r_Detail_even\"><td class=\"Detail_item_note_1\"><div class=\"textnote_1\">\n"
                                  "<p>Row <b></b></p>\n</div>\n</td></tr>\n"
                                  "<tr class=\"r_Detail_even\"><td class=\"Detail_item_plain\"><div class=\"textplain\">\n"
                                  "\n</div>\n</td></tr>\n"));
}

void TestHtmlOutput::tableItem()
{
    // The model and the view are created before the Run and handed over as pointers. Being locals,
    // they are destroyed after it, so the report never holds a pointer to an object that is
    // already gone.
    QStandardItemModel model(3, 3);
    for (int c = 0; c < 3; ++c)
        model.setHeaderData(c, Qt::Horizontal, QStringLiteral("H%1").arg(c));
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            model.setItem(r, c, new QStandardItem(QStringLiteral("r%1c%2").arg(r).arg(c)));
    }
    model.item(2, 2)->setText(QStringLiteral("<x>"));
    QTableView view;
    view.setModel(&model);

    Run run;
    // The keys "m" and "v" are the names by which the table item in the definition refers to the
    // model and the view.
    run.report.reportDef()->itemModels().insert(QStringLiteral("m"), &model);
    run.report.reportDef()->tableViews().insert(QStringLiteral("v"), &view);
    const QString document = run.toHtml(definition(detail(
        QStringLiteral("<table id=\"tb\" posX=\"0\" posY=\"0\" width=\"60\" height=\"5\" model=\"m\" tableView=\"v\" "
                       "hiddenCols=\"1\" hiddenRows=\"0\"/>"))));
    QVERIFY2(run.ok, qPrintable(run.error()));
    QVERIFY2(xmlError(document).isEmpty(), qPrintable(xmlError(document)));
    // The end marker includes the closing row tag because the inner table has cells of its own.
    // Their closing tags are followed by a line break or by another cell, so the first match is
    // the end of the outer cell.
    const QString cell = between(document, QStringLiteral("<td class=\"Detail_item_tb\">"), QStringLiteral("</td></tr>"));
    // Hidden columns and rows count from 0: hiding column 1 leaves H0 and H2, hiding row 0 leaves
    // r1 and r2. The text set on the last item must come out escaped.
    QCOMPARE(cell, QStringLiteral("\n<table class=\"tb\">\n<tr>\n<th>H0</th><th>H2</th>\n</tr>\n"
                                  "<tr>\n<td>r1c0</td><td>r1c2</td>\n</tr>\n<tr>\n<td>r2c0</td><td>&lt;x&gt;</td>\n"
                                  "</tr>\n</table> <!-- END TABLE ITEM -->\n"));
}

// Positions beyond 327.67 mm do not spill into the line above.
void TestHtmlOutput::widePageKeepsItemsInTheirRow()
{
    // In hundredths of a millimetre 400 mm is 40000, more than the 32767 that a signed 16-bit
    // number can hold. The far label is also added first, so the expected order of Near before Far
    // shows that cells are sorted by position, and that both stay on the second line below Top.
    Run run;
    QString xml = definition(detail(label(QStringLiteral("far"), 400, 5, QStringLiteral("Far"))
                                    + label(QStringLiteral("near"), 10, 5, QStringLiteral("Near"))
                                    + label(QStringLiteral("top"), 0, 0, QStringLiteral("Top"))));
    // The page size is fixed in the text that definition returns, so it is exchanged afterwards.
    // The search text must match that text exactly; without a match replace changes nothing and
    // the page stays 100 mm wide.
    xml.replace(QLatin1String("width=\"100\" height=\"100\">CUSTOM"), QLatin1String("width=\"500\" height=\"100\">CUSTOM"));
    const QString document = run.toHtml(xml);
    QVERIFY2(run.ok, qPrintable(run.error()));
    QVERIFY2(document.contains(QLatin1String("<tr class=\"r_Detail_odd\"><td class=\"Detail_item_top\">Top</td></tr>\n"
                                             "<tr class=\"r_Detail_odd\"><td class=\"Detail_spc_row1\">&nbsp;</td>"
                                             "<td class=\"Detail_item_near\">Near</td>"
                                             "<td class=\"Detail_item_far\">Far</td></tr>\n")),
             qPrintable(document));
}

void TestHtmlOutput::secondRunWritesOneDocument()
{
    Run run;
    run.load(definition(detail(label(QStringLiteral("a"), 0, 0, QStringLiteral("A")))));
    auto *output = new PXReportHtmlOutput;
    output->setFileName(run.path());
    run.report.setOutput(output);
    QVERIFY(run.report.runReport());
    const QString first = readFile(run.path());
    QVERIFY(run.report.runReport());
    // The same output object serves both runs. Equal files show that the second run neither
    // appends to the first nor carries over styles or row counters. Counting the html tag also
    // rules out that both reads gave only the marker for a missing file.
    QCOMPARE(readFile(run.path()), first);
    QCOMPARE(first.count(QLatin1String("<html>")), 1);
}

void TestHtmlOutput::unwritableFilesFailTheRun_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("css");
    QTest::addColumn<QString>("unwritten");

    // The folder "missing" is never created, so the document cannot be opened there.
    QTest::newRow("document") << QStringLiteral("missing/report.html") << QString()
                              << QStringLiteral("missing/report.html");
    // Here the document has a folder to go to and only the sheet does not, so the error must name
    // the sheet.
    QTest::newRow("style sheet") << QStringLiteral("report.html") << QStringLiteral("missing/look.css")
                                 << QStringLiteral("missing/look.css");
    // Opened, but nothing can be written into it.
    QTest::newRow("full device") << QStringLiteral("/dev/full") << QString() << QStringLiteral("/dev/full");
}

void TestHtmlOutput::unwritableFilesFailTheRun()
{
    QFETCH(QString, output);
    QFETCH(QString, css);
    QFETCH(QString, unwritten);

    if (output.startsWith(QLatin1String("/dev/")) && !QFile::exists(output))
        QSKIP("No such device here.");
    Run run;
    run.load(definition(detail(label(QStringLiteral("a"), 0, 0, QStringLiteral("A")))));
    QVERIFY(!run.report.runReportToHtml(run.path(output), 0, css));
    QCOMPARE(run.error(), QStringLiteral("The file \"%1\" could not be written.").arg(run.path(unwritten)));
}

void TestHtmlOutput::exportedCopies()
{
    Run run;
    run.load(definition(detail(label(QStringLiteral("a"), 0, 0, QStringLiteral("Exported words")))));
    auto *output = new PXReportHtmlOutput;
    output->setFileName(run.path());
    run.report.setOutput(output);
    QVERIFY(run.report.runReport());
    // The copies are made after the run, from the same output object, and take their names from
    // the document: report.html leads to report.txt and report.odt in the same folder.
    QVERIFY(output->exportDocument());
    QVERIFY(readFile(run.path(QStringLiteral("report.txt"))).contains(QLatin1String("Exported words")));
    QFile odt(run.path(QStringLiteral("report.odt")));
    QVERIFY(odt.open(QIODevice::ReadOnly));
    // An ODT file is a ZIP package, and those begin with the letters PK.
    QVERIFY(odt.read(2) == "PK");
}

// Texts from data and the definition's ids, names and options cannot change the document: it
// stays well-formed and holds no element they name; the definition's own rich text stays rich.
void TestHtmlOutput::dataIdsAndOptionsAreEscaped()
{
    // The numbers in the alert calls tell where a script came from: 3 is the one in the data,
    // while 1 and 2 belong to options of the definition and are looked for in the style rules
    // further down.
    const QString script = QStringLiteral("<script>alert(3)</script>");
    const QString note = QStringLiteral("<b>bold</b> & \"quoted\"");
    Run run({{script, note}, {QStringLiteral("A&B"), QStringLiteral("x < y")}},
            {QStringLiteral("name"), QStringLiteral("note")});
    const QString document = run.toHtml(fixture(QStringLiteral("markup_escaping.xml")));
    QVERIFY2(run.ok, qPrintable(run.error()));

    QString error;
    const QList<SvgElement> elements = elementsOf(document, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error + QLatin1Char('\n') + document));
    QVERIFY(svgElementsNamed(elements, QStringLiteral("script")).isEmpty());
    // Taking value(0) of an empty list gives a default element, so a document without a title
    // fails the comparison instead of reading outside the list.
    QCOMPARE(svgElementsNamed(elements, QStringLiteral("title")).value(0).text, QStringLiteral("Lots & <units>"));

    // Collects the texts of the cells with one class, in document order. The parser has already
    // decoded the attributes, so the class names below are written with plain quotes and angle
    // brackets, not with entities.
    const auto cellText = [&elements](const QString &className) {
        QStringList texts;
        for (const SvgElement &element : elements) {
            if (element.name == QLatin1String("td") && element.attribute("class") == className)
                texts << element.text;
        }
        return texts;
    };
    QCOMPARE(cellText(QStringLiteral("head_\"x\"_item_lbl\"<x>")), QStringList{"Fixed <label> & text"});
    QCOMPARE(cellText(QStringLiteral("Detail_<1>_item_name")), (QStringList{script, "A&B"}));
    bool sectionDiv = false;
    for (const SvgElement &element : elements)
        sectionDiv = sectionDiv || (element.name == QLatin1String("div") && element.attribute("class") == "Detail_<1>");
    QVERIFY(sectionDiv);

    // Rich text: the template's markup stays, the value it takes from data is text; the whole
    // text of a data source is text; the definition's own text keeps its bold word.
    QStringList bold;
    QStringList paragraphs;
    for (const SvgElement &element : elements) {
        if (element.name == QLatin1String("b"))
            bold << element.text;
        if (element.name == QLatin1String("p"))
            paragraphs << element.text;
    }
    // The list is exact and in document order: the word from the definition's own text, then one
    // value per record from the template. The note of the first record holds a bold tag too, and
    // its word "bold" must not appear here, because that tag came from data.
    QCOMPARE(bold, (QStringList{"own", script, "A&B"}));
    QVERIFY2(paragraphs.contains(note), qPrintable(paragraphs.join(QLatin1Char('|'))));
    QVERIFY(paragraphs.contains(QStringLiteral("x < y")));

    // The options go into the style rules, where they cannot end the style element either.
    const QString style = svgElementsNamed(elements, QStringLiteral("style")).value(0).text;
    // An angle bracket is written as the CSS escape "\3C " with a space behind it. The space ends
    // the escape: without it the 1 in "Detail_<1>" would be read as another hexadecimal digit. The
    // closing bracket may stay as it is, since it cannot open a tag.
    QVERIFY2(!style.contains(QLatin1Char('<')) && !style.contains(QLatin1Char('&')), qPrintable(style));
    QVERIFY2(style.contains(QStringLiteral(".Detail_\\3C 1>{margin:0\\3C /style>\\3C script>alert(1)\\3C /script>}")),
             qPrintable(style));
    // The rule continues with the width after the escaped option, so the option's text has not
    // ended the rule or the style element early.
    QVERIFY2(style.contains(QStringLiteral("td.head_\"x\"_item_lbl\"\\3C x>{color:red\\3C /style>\\3C script>alert(2)"
                                           "\\3C /script>;width:")),
             qPrintable(style));
}

// The generated main function creates the application object before the tests run, which the table
// view in tableItem needs, as a widget cannot exist without one. The moc output is included below
// because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestHtmlOutput)
#include "tst_htmloutput.moc"
