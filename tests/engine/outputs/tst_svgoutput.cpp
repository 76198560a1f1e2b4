/*
 * Runs small reports into SVG files and reads the files back as lists of elements to check page
 * names, sizes, texts and the error for a file that cannot be written. readPage() joins readFile()
 * and the SVG reader, and the tests query the resulting SvgPage after looking at its error text.
 * All tests write into one temporary folder, so each uses file names of its own.
 */
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include "engine/outputs/pxreportsvgoutput.h"
#include "engine/pxreport.h"
#include "tests/support/outputreport.h"
#include "tests/support/svgelements.h"

namespace {

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readFile(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The elements of the document and the text of all its character data.
struct SvgPage
{
    QList<SvgElement> elements;
    QString error;

    // The pointer leads into the list of this page, so it is valid only while the page lives and
    // its list is unchanged. Null means that there is no such element.
    const SvgElement *first(const QString &name) const
    {
        for (const SvgElement &element : elements) {
            if (element.name == name)
                return &element;
        }
        return nullptr;
    }
    // Only text elements count, so the title and the description stay out. Each text is trimmed
    // and blank ones are skipped, which makes two rows read as "Row 1 Row 2".
    QString allText() const
    {
        QStringList texts;
        for (const SvgElement &element : elements) {
            if (element.name == QLatin1String("text") && !element.text.trimmed().isEmpty())
                texts << element.text.trimmed();
        }
        return texts.join(QLatin1Char(' '));
    }
};

SvgPage readPage(const QString &name)
{
    SvgPage page;
    page.elements = svgElements(readFile(name), &page.error);
    return page;
}

} // namespace

class TestSvgOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void onePagePerFile();
    void quarterTurnPutsThePageOnItsSide();
    void nameAndDataStayText();
    void fileThatCannotBeWritten();

private:
    QTemporaryDir m_dir;
};

void TestSvgOutput::initTestCase()
{
    // A failure here makes Qt Test skip all the other tests, which could not write anything
    // without the folder.
    QVERIFY(m_dir.isValid());
}

void TestSvgOutput::onePagePerFile()
{
    // The folder is created first; fileThatCannotBeWritten() shows what happens when it is absent.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("out")));
    PXReport report;
    OutputReport::setDefinition(report, OutputReport::namesReport(3));
    QVERIFY2(report.runReportToSVG(m_dir.filePath(QStringLiteral("out/report.svg"))), qPrintable(report.lastErrorMsg()));
    QVERIFY2(!report.hasError(), qPrintable(report.lastErrorMsg()));
    QCOMPARE(report.output()->resolution(), 96);

    // The given name is only a pattern: the page number goes in before the suffix, and nothing is
    // written under the plain name. That there is no third file shows that the report ended after
    // two pages.
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("out/report.svg"))));
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("out/report_p3.svg"))));
    // Three rows over two pages: two fit on the first, the third moves to the second.
    const QStringList texts{"Row 1 Row 2", "Row 3"};
    for (int page = 1; page <= 2; ++page) {
        const SvgPage svg = readPage(m_dir.filePath(QStringLiteral("out/report_p%1.svg").arg(page)));
        QVERIFY2(svg.error.isEmpty(), qPrintable(svg.error));
        const SvgElement *root = svg.first(QStringLiteral("svg"));
        QVERIFY(root);
        // A4 at 96 dpi: 794 x 1123 pixels.
        QCOMPARE(root->attribute("viewBox"), QStringLiteral("0 0 794 1123"));
        // The size in millimetres is worked back from the whole pixels: 794 * 25.4 / 96 = 210.079
        // and 1123 * 25.4 / 96 = 297.127. That is why it is not exactly 210 x 297.
        QCOMPARE(root->attribute("width"), QStringLiteral("210.079mm"));
        QCOMPARE(root->attribute("height"), QStringLiteral("297.127mm"));
        QCOMPARE(svg.first(QStringLiteral("title"))->text, QStringLiteral("t"));
        QCOMPARE(svg.first(QStringLiteral("desc"))->text, QStringLiteral("t page %1").arg(page));
        QCOMPARE(svg.allText(), texts.at(page - 1));
        // Qt's own renderer takes the file for a page of that size.
        QSvgRenderer renderer(m_dir.filePath(QStringLiteral("out/report_p%1.svg").arg(page)));
        QVERIFY(renderer.isValid());
        QCOMPARE(renderer.viewBox(), QRect(0, 0, 794, 1123));

        // Under everything else, the page: white, outlined in black.
        const SvgElement *pageRect = nullptr;
        // Elements come in document order, which is also painting order. The search stops at the
        // first rectangle or text, so a text painted before the page would be caught by the check
        // that follows.
        for (const SvgElement &element : svg.elements) {
            if (element.name == QLatin1String("rect") || element.name == QLatin1String("text")) {
                pageRect = &element;
                break;
            }
        }
        QVERIFY(pageRect && pageRect->name == QLatin1String("rect"));
        QCOMPARE(pageRect->rect(), QRectF(0, 0, 794, 1123));
        bool white = false;
        bool outlined = false;
        // Colours are looked for on the groups and not on the rectangle itself. Only groups that
        // come before the page rectangle count, since a later one cannot colour it.
        for (const SvgElement &element : svg.elements) {
            if (element.name == QLatin1String("g") && element.attribute("fill") == QLatin1String("#ffffff"))
                white = true;
            if (element.name == QLatin1String("g") && element.attribute("stroke") == QLatin1String("#000000"))
                outlined = true;
            if (&element == pageRect)
                break;
        }
        QVERIFY(white && outlined);
    }
}

void TestSvgOutput::quarterTurnPutsThePageOnItsSide()
{
    PXReport report;
    report.setRotation(90);
    OutputReport::setDefinition(report, OutputReport::namesReport(1));
    QVERIFY2(report.runReportToSVG(m_dir.filePath(QStringLiteral("turned.svg"))), qPrintable(report.lastErrorMsg()));
    const SvgPage svg = readPage(m_dir.filePath(QStringLiteral("turned_p1.svg")));
    QVERIFY2(svg.error.isEmpty(), qPrintable(svg.error));
    // Width and height have changed places compared with the upright page of 794 x 1123.
    QCOMPARE(svg.first(QStringLiteral("svg"))->attribute("viewBox"), QStringLiteral("0 0 1123 794"));
    QCOMPARE(svg.allText(), QStringLiteral("Row 1"));
}

// A report name and data with markup in them are text of the page files; a second run writes
// its pages from page 1 again.
void TestSvgOutput::nameAndDataStayText()
{
    QString xml = OutputReport::namesReport(1);
    // The entities are decoded when the definition is read, so the report's name really is "A <b>
    // & C" and has to be escaped again on writing. If the replaced text were not in the
    // definition, the title check below would fail.
    xml.replace(QLatin1String("name=\"t\""), QLatin1String("name=\"A &lt;b&gt; &amp; C\""));
    xml.replace(QLatin1String("1,Row 1"), QLatin1String("1,&lt;i&gt;x&lt;/i&gt;&amp;y"));
    PXReport report;
    OutputReport::setDefinition(report, xml);
    auto *output = new PXReportSvgOutput;
    output->setFileName(m_dir.filePath(QStringLiteral("named.svg")));
    report.setOutput(output);
    // The same output object serves both runs, so a page count carried over would give page 2 and
    // a file named_p2.svg.
    for (int run = 0; run < 2; ++run) {
        QVERIFY2(report.runReport(), qPrintable(report.lastErrorMsg()));
        QCOMPARE(output->pageNumber(), 1);
    }
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("named_p2.svg"))));
    const SvgPage svg = readPage(m_dir.filePath(QStringLiteral("named_p1.svg")));
    QVERIFY2(svg.error.isEmpty(), qPrintable(svg.error));
    QCOMPARE(svg.first(QStringLiteral("title"))->text, QStringLiteral("A <b> & C"));
    QCOMPARE(svg.first(QStringLiteral("desc"))->text, QStringLiteral("A <b> & C page 1"));
    // Markup written without escaping would show up here as elements of its own.
    QVERIFY(!svg.first(QStringLiteral("i")) && !svg.first(QStringLiteral("b")));
    QCOMPARE(svg.allText(), QStringLiteral("<i>x</i>&y"));
}

void TestSvgOutput::fileThatCannotBeWritten()
{
    PXReport report;
    OutputReport::setDefinition(report, OutputReport::namesReport(1));
    const QString name = m_dir.filePath(QStringLiteral("missing/report.svg"));
    // Both warnings are expected, and the test also fails if one of them does not appear. The
    // first is matched by a part of its text, the second as a whole.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not open output device")));
    QTest::ignoreMessage(QtWarningMsg, "QPainter::begin(): Returned false");
    QVERIFY(!report.runReportToSVG(name));
    // The message names the page file that could not be opened, with its _p1, and not the name
    // given by the caller.
    QCOMPARE(report.lastErrorMsg(), QStringLiteral("The SVG file \"%1\" could not be written.")
                                        .arg(m_dir.filePath(QStringLiteral("missing/report_p1.svg"))));
}

QTEST_MAIN(TestSvgOutput)
#include "tst_svgoutput.moc"
