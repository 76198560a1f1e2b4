// Stored values that look like template code, printed for real: rendered to PDF and read back.
#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/definition/pxreportdef.h"
#include "engine/outputs/pxreportpdfoutput.h"
#include "engine/pxreport.h"
#include "tests/support/memorydatasource.h"
#include "tests/support/outputreport.h"
#include "tests/support/pdfreadback.h"

namespace {

QString fixture(const QString &name)
{
    QFile file(QStringLiteral(PELORIN_FIXTURES_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// What stands between "<marker>[" and the last "]" of the line that has it; null: no such line.
QString printedBetween(const QString &pageText, const QString &marker)
{
    for (const QString &line : pageText.split(QLatin1Char('\n'))) {
        const int start = line.indexOf(marker + QLatin1Char('['));
        const int end = line.lastIndexOf(QLatin1Char(']'));
        if (start >= 0 && end > start)
            return line.mid(start + marker.size() + 1, end - start - marker.size() - 1).simplified();
    }
    return QString();
}

} // namespace

class TestPrintedValues : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void printedAsStored_data();
    void printedAsStored();

private:
    QTemporaryDir m_dir;
};

void TestPrintedValues::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestPrintedValues::printedAsStored_data()
{
    QTest::addColumn<QString>("value");
    const QStringList lines = fixture(QStringLiteral("template_like_values.txt")).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            QTest::newRow(qPrintable(line)) << line;
    }
}

void TestPrintedValues::printedAsStored()
{
    QFETCH(QString, value);
    const QString file = m_dir.filePath(QStringLiteral("values-%1.pdf").arg(qHash(value)));
    PXReport report;
    report.reportDef()->addDataSource(new MemoryDataSource(QStringLiteral("rows"),
                                                           {QStringLiteral("v"), QStringLiteral("other")},
                                                           {{value, QStringLiteral("OTHER-ROW")}}));
    report.addParameter(QStringLiteral("CompanyLogo"), QStringLiteral("LOGO"));
    OutputReport::setDefinition(report, fixture(QStringLiteral("reports/stored_values.xml")));
    auto *output = new PXReportPdfOutput(2, -1, QPrinter::PdfFormat);
    output->setFileName(file);
    report.setOutput(output, true);
    QVERIFY2(report.runReport(), qPrintable(report.lastErrorMsg()));
    QVERIFY2(!report.hasError(), qPrintable(report.lastErrorMsg()));

    const QString printed = PdfReadback::text(file);
    QVERIFY2(printed.contains(QLatin1String("OTHER-FIELD")), qPrintable(printed));
    const QString expected = value.simplified();
    QCOMPARE(printedBetween(printed, QStringLiteral("F")), expected);
    QCOMPARE(printedBetween(printed, QStringLiteral("T")), expected);
    // In an HTML template a value is text too: "<% %>" in it is printed, not read as a tag.
    QCOMPARE(printedBetween(printed, QStringLiteral("H")), expected);
}

QTEST_MAIN(TestPrintedValues)
#include "tst_printedvalues.moc"
