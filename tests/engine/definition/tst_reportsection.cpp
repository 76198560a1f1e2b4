/*
 * Checks a report section's defaults, grid snapping, ownership, painting order and its rendering
 * while other threads are at work. The early tests use bare sections or a PXReportDef, the
 * painting test runs a whole report into a recording output, and the last one renders PDFs in
 * worker threads while the GUI thread replaces the application font and palette. The XML builders
 * at the top feed that last test through its data rows, and renderToPdf serves both its probe and
 * its workers.
 */
#include <QtTest>

#include <QApplication>
#include <QBuffer>
#include <QPrinter>
#include <QTemporaryDir>
#include <QThread>

#include "engine/items/pxreportlabelitem.h"
#include "engine/pxreportpaletteguard.h"
#include "engine/outputs/pxreportpdfoutput.h"
#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreportgroup.h"
#include "engine/definition/pxreportsection.h"
#include "tests/support/outputreport.h"
#include "tests/support/pdfreadback.h"
#include "tests/support/recordingoutput.h"

namespace {

// Two and a half pages of every kind of item the certificates use, over 50 inline records.
QString everyKindReport()
{
    // Fifty details of height 12 add up to 600, which the data row below expects on 3 pages;
    // changing a height or the record count means changing that number too. The SVG and the rich
    // text are escaped because they travel as text inside the XML definition.
    return OutputReport::definition(
        QStringLiteral(
            "<pageheader id=\"PH\" height=\"20\">"
            "<label id=\"title\" posX=\"0\" posY=\"2\" width=\"170\" height=\"9\" fontSize=\"16\">Every kind</label>"
            "<image id=\"logo\" posX=\"150\" posY=\"1\" width=\"20\" height=\"10\" format=\"svg\">"
            "&lt;svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\"&gt;&lt;circle cx=\"5\" cy=\"5\""
            " r=\"4\" fill=\"#1f3a5f\"/&gt;&lt;text x=\"10\" y=\"8\"&gt;Q&lt;/text&gt;&lt;/svg&gt;</image>"
            "<image id=\"stamp\" posX=\"125\" posY=\"1\" width=\"20\" height=\"10\" resource=\"param\""
            " format=\"b64\">Stamp</image>"
            "<line id=\"rule\" fromX=\"0\" fromY=\"14\" toX=\"170\" toY=\"14\" lineWidth=\"0.4\"/></pageheader>"
            "<details><detail id=\"d\" height=\"12\" datasource=\"rows\"><items>"
            "<field id=\"name\" posX=\"0\" posY=\"1\" width=\"40\" height=\"6\">rows.name</field>"
            "<text id=\"rich\" posX=\"42\" posY=\"1\" width=\"60\" height=\"10\" resource=\"tpl\">"
            "&lt;b&gt;$D{rows.name}&lt;/b&gt; &lt;i&gt;erased&lt;/i&gt;</text>"
            "<rectangle id=\"box\" posX=\"104\" posY=\"1\" width=\"10\" height=\"6\" fillColor=\"#eef2f7\""
            " fillStyle=\"solid\"/>"
            "<ellipse id=\"dot\" posX=\"116\" posY=\"1\" width=\"6\" height=\"6\"/>"
            "<barcode id=\"code\" posX=\"124\" posY=\"0\" width=\"46\" height=\"11\" barcodeType=\"20\""
            " code=\"QX-1001\"/></items></detail></details>"
            "<pagefooter id=\"PF\" height=\"10\">"
            "<field id=\"page\" posX=\"0\" posY=\"2\" width=\"170\" height=\"6\" ftype=\"tpl\">Page $V{pageno}</field>"
            "</pagefooter>"),
        QString(), OutputReport::rowsSource(50));
}

// Seven pages of styled rich text flowing as one document, with bands on every page (each style
// that the document reads takes a copy of the application palette).
QString textDocumentReport()
{
    // Each record carries six colour styles, so 100 records give 600 of them in a single render.
    // That many palette copies keep the moment open in which a palette change can meet the layout.
    // The last argument makes the report a text document.
    return OutputReport::definition(
        QStringLiteral(
            "<pageheader id=\"PH\" height=\"12\">"
            "<field id=\"page\" posX=\"0\" posY=\"2\" width=\"170\" height=\"6\" ftype=\"tpl\">Page $V{pageno}</field>"
            "</pageheader>"
            "<details><detail id=\"d\" height=\"10\" datasource=\"rows\"><items>"
            "<text id=\"rich\" posX=\"0\" posY=\"0\" width=\"170\" height=\"10\" resource=\"tpl\">"
            "&lt;p style=\"color:#1f3a5f\"&gt;&lt;b style=\"color:#203040\"&gt;$D{rows.name}&lt;/b&gt; erased and "
            "&lt;i style=\"color:#304050\"&gt;verified&lt;/i&gt;&lt;/p&gt;"
            "&lt;table border=\"1\" style=\"color:#405060\"&gt;&lt;tr&gt;&lt;td style=\"color:#506070\"&gt;$D{rows.n}"
            "&lt;/td&gt;&lt;td style=\"color:#607080\"&gt;passed&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;"
            "</text></items></detail></details>"
            "<pagefooter id=\"PF\" height=\"10\">"
            "<label id=\"foot\" posX=\"0\" posY=\"2\" width=\"170\" height=\"6\">Bottom band</label></pagefooter>"),
        QString(), OutputReport::rowsSource(100), QStringLiteral("textdoc"));
}

// A small PNG stamp, Base64 as a parameter carries it.
QString stampPng()
{
    // The buffer writes into bytes and is declared after it, so it is gone before the array it
    // points to. Base64 is plain ASCII, so fromLatin1 loses nothing.
    QImage image(30, 15, QImage::Format_RGB32);
    image.fill(QColor(0xc0, 0x30, 0x30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// Runs in the GUI thread for the probe and in four workers at once, so the report and its output
// are local to the call and only the stamp is shared. On failure the message goes to error unless
// that is null, as the workers pass it.
bool renderToPdf(const QString &xml, const QString &fileName, QString *error)
{
    // Initialising a local static is thread-safe in C++, and the probe render has already done it
    // before the first worker starts. Later calls only read the string.
    static const QString stamp = stampPng();
    PXReport report;
    OutputReport::setDefinition(report, xml);
    report.addParameter(QStringLiteral("Stamp"), stamp);
    auto *output = new PXReportPdfOutput(2, -1, QPrinter::PdfFormat);
    output->setFileName(fileName);
    // The output is created with new and not deleted here: passing true leaves it to the report.
    // Tests that keep their output on the stack pass false.
    report.setOutput(output, true);
    // A run that returns true may still have recorded an error, so both are asked.
    const bool ok = report.runReport() && !report.hasError();
    if (!ok && error)
        *error = report.lastErrorMsg();
    return ok;
}

} // namespace

// Has no members, so each test builds its own sections and reports and can run alone. A slot
// ending in _data fills the table for the slot of the same name, which Qt Test then runs once per
// row.
class TestReportSection : public QObject
{
    Q_OBJECT

private slots:
    void freshSection();
    void snapping_data();
    void snapping();
    void takesItemsAndGroups();
    void itemsPaintInListOrderWhateverTheirZValue();
    void rendersWhileTheApplicationFontAndPaletteChange_data();
    void rendersWhileTheApplicationFontAndPaletteChange();
};

void TestReportSection::freshSection()
{
    PXReportSection section;
    QCOMPARE(section.height(), 10.0);
    // The getter returns int and QCOMPARE wants both sides of one type, hence the cast of the enum
    // value.
    QCOMPARE(section.sectionType(), int(PXReportSection::NoType));
    QVERIFY(!section.autoHeight());
    QCOMPARE(section.gridStepX(), 6);
    QCOMPARE(section.gridStepY(), 6);
    QCOMPARE(section.breakRole(), int(PXReportSection::BreakSo));
    QCOMPARE(section.altBackRowColor(), QColor(220, 220, 220));
    QVERIFY(section.useDefaultAltBackRowColor());
    // A section made without a definition is unnumbered and reports -1.
    QCOMPARE(section.order(), -1);

    // The definition numbers its sections in creation order.
    PXReportDef def;
    PXReportSection *a = def.createReportHeader();
    PXReportSection *b = def.createDetail();
    // Only the relation is compared, so the definition is free to choose its first number.
    QVERIFY(a->order() < b->order());
    QCOMPARE(b->parent(), &def);
}

// With the default step of 6 a value is first cut to a whole number towards zero and then goes to
// the nearest multiple, a half going towards zero. So 9.5 becomes 9, lies exactly between 6 and 12
// and ends at 6, while 10 is nearer to 12.
void TestReportSection::snapping_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("on");
    QTest::addColumn<double>("expected");
    QTest::newRow("8.9 down to 6") << 8.9 << true << 6.0;
    QTest::newRow("9.0 half stays lower") << 9.0 << true << 6.0;
    QTest::newRow("9.5 cut to 9 first") << 9.5 << true << 6.0;
    QTest::newRow("10 up to 12") << 10.0 << true << 12.0;
    QTest::newRow("-10 to -12") << -10.0 << true << -12.0;
    QTest::newRow("-9 half towards zero") << -9.0 << true << -6.0;
    QTest::newRow("exact multiple") << 18.0 << true << 18.0;
    QTest::newRow("off cuts only") << 8.9 << false << 8.0;
    QTest::newRow("off negative cuts towards zero") << -8.9 << false << -8.0;
    // Converting 1e300 straight to int is undefined in C++, so the cut has to clamp first. The
    // largest int is exact as a double, so the comparison is exact too.
    QTest::newRow("huge value saturates") << 1e300 << false << double(std::numeric_limits<int>::max());
}

void TestReportSection::snapping()
{
    QFETCH(double, value);
    QFETCH(bool, on);
    QFETCH(double, expected);
    PXReportSection section;
    section.setSnapHorizontally(on);
    section.setSnapVertically(on);
    QCOMPARE(section.snapX(value), expected);
    QCOMPARE(section.snapToGrid(QPointF(value, value)), QPointF(expected, expected));

    // Each axis has its own switch.
    section.setSnapVertically(!on);
    // If both axes shared one switch, 8.9 would now come back as 8 instead of 6 in the first row.
    QCOMPARE(section.snapX(value), expected);
}

void TestReportSection::takesItemsAndGroups()
{
    // The section owns what it is given (the sanitizer build checks that nothing leaks).
    PXReportDef def;
    PXReportSection *detail = def.createDetail();
    auto *label = new PXReportLabelItem(PXReportItem::LabelType, &def);
    detail->addItem(label);
    // Adding the item also sets its way back to the section.
    QCOMPARE(label->section(), detail);
    QCOMPARE(detail->items().size(), 1);
    // The order matters: the group needs the detail it belongs to, and the header needs the group.
    // Each call links both sides, which the checks below read from either end.
    PXReportGroup *group = def.createGroup(detail);
    PXReportSection *header = def.createGroupHeader(group);
    QCOMPARE(group->header(), header);
    QCOMPARE(header->group(), group);
    QCOMPARE(detail->groups().size(), 1);
}

// The zValues 3, -2 and 1 contradict the order in the document: sorting by them would put "low"
// before "high", so the expected list can only come from document order.
void TestReportSection::itemsPaintInListOrderWhateverTheirZValue()
{
    PXReport report;
    OutputReport::setDefinition(
        report, OutputReport::definition(QStringLiteral(
            "<reportheader id=\"RH\" height=\"30\">"
            "<rectangle id=\"high\" zValue=\"3\" posX=\"0\" posY=\"0\" width=\"20\" height=\"10\"/>"
            "<label id=\"low\" zValue=\"-2\" posX=\"0\" posY=\"0\" width=\"20\" height=\"10\">low</label>"
            "<ellipse id=\"middle\" zValue=\"1\" posX=\"0\" posY=\"0\" width=\"20\" height=\"10\"/>"
            "<line id=\"none\" fromX=\"0\" fromY=\"0\" toX=\"20\" toY=\"10\"/></reportheader>"),
                                         QString(), OutputReport::rowsSource(1)));
    RecordingOutput output;
    report.setOutput(&output, false);
    QVERIFY2(report.runReport(), qPrintable(report.lastErrorMsg()));
    QStringList painted;
    for (const RecordingOutput::Item &item : qAsConst(output.items))
        painted << item.id;
    QCOMPARE(painted, QStringList({"high", "low", "middle", "none"}));
    output.deletePainter();
}

void TestReportSection::rendersWhileTheApplicationFontAndPaletteChange_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("rounds");
    // Each round has four workers with four renders each, so 5 rounds make 80 renders and the 60
    // of the next row make 960.
    QTest::newRow("every kind of item") << everyKindReport() << 3 << 5;
    // One render meets a palette change at the wrong moment only now and then: many rounds.
    QTest::newRow("text document") << textDocumentReport() << 7 << 60;
}

void TestReportSection::rendersWhileTheApplicationFontAndPaletteChange()
{
    QFETCH(QString, xml);
    QFETCH(int, pages);
    QFETCH(int, rounds);
    // Session workers render while the GUI thread may change the application font or palette
    // (the desktop's theme, a settings dialog). Qt sends such changes to every graphics scene of
    // the process, so no part of a report may be one; and text documents (text items' and a whole
    // text-document report's) copy the palette that the change replaces.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString error;
    // One render before any thread starts lets a broken definition fail with its own message
    // instead of as a bare count of failures.
    const QString probe = dir.filePath(QStringLiteral("probe.pdf"));
    QVERIFY2(renderToPdf(xml, probe, &error), qPrintable(error));
    QCOMPARE(PdfReadback::info(probe).pages, pages);

    const QFont originalFont = QApplication::font();
    const QPalette originalPalette = QApplication::palette();
    QAtomicInt failures;
    QAtomicInt running;
    int changes = 0;
    for (int round = 0; round < rounds; ++round) {
        QList<QThread *> workers;
        // Set before any worker starts, or the loop below could see zero and end at once. The
        // number must match the workers created: each takes off one, and with a higher start the
        // loop would never end.
        running.storeRelease(4);
        for (int t = 0; t < 4; ++t) {
            // The loop variables t and round are captured by value because they move on while the
            // thread runs. The rest is captured by reference, which holds because the workers are
            // waited for within the round.
            workers << QThread::create([&, t, round] {
                for (int i = 0; i < 4; ++i) {
                    // Round, worker and index make the name unique, as in w3-0-2.pdf, so no two
                    // threads write the same file.
                    const QString file = dir.filePath(QStringLiteral("w%1-%2-%3.pdf").arg(round).arg(t).arg(i));
                    // A failed QVERIFY in a worker would only leave the lambda, so failures are
                    // counted here and compared in the test's own thread at the end.
                    if (!renderToPdf(xml, file, nullptr))
                        failures.ref();
                    QFile::remove(file);
                }
                running.deref();
            });
        }
        for (QThread *worker : workers)
            worker->start();
        // Font and palette may be set only in the GUI thread, which is this one. The size runs
        // from 8 to 14 and the colour alternates, so no change equals the one before it.
        while (running.loadAcquire() > 0) {
            QFont font = originalFont;
            font.setPointSize(8 + changes % 7);
            QApplication::setFont(font);
            QApplication::setPalette(QPalette(changes % 2 ? QColor(Qt::darkBlue) : QColor(Qt::darkGreen)));
            ++changes;
        }
        for (QThread *worker : workers) {
            // The counter reaches zero a moment before the threads have really ended, and deleting
            // a running QThread aborts the program.
            QVERIFY(worker->wait(60000));
            delete worker;
        }
    }
    // Restoring is one more palette change, made with no worker left, before the kept palettes are
    // counted.
    QApplication::setFont(originalFont);
    QApplication::setPalette(originalPalette);
    QCOMPARE(failures.loadRelaxed(), 0);
    // Without a single change during the renders the test would pass and prove nothing.
    QVERIFY(changes > 0);
    // Palettes replaced while documents were laid out were kept alive only as long as needed.
    QCOMPARE(PXReportPaletteGuard::keptPalettes(), 1);
}

QTEST_MAIN(TestReportSection)
#include "tst_reportsection.moc"
