// The README's pictures of the demo's documents, as scripts/demo-documents draws them: the same files at every
// run, dated the day they show whatever today is, and exactly the pictures the README shows.
#include "tests/support/demo/demodocumentpictures.h"
#include "tests/support/demo/demoplant.h"
#include "tests/support/pdfreadback.h"
#include "tests/support/testservices.h"
#include "unitsources/unitdatasourcefactory.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// Draws the demo documents' pictures from a freshly filled demo database and checks them in two
// ways. One test draws the whole set twice and compares the files byte by byte, then reads a
// certificate's text back to check its date. The other draws nothing: it compares the picture
// names in the README with the list the drawing code works from. The database is set up once,
// before the tests, and both drawing runs read the same plant.
class TstDemoDocumentPictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void drawnAlikeEachTime();
    void theReadmeShowsThem();

private:
    DemoPlant m_plant;
};

void TstDemoDocumentPictures::initTestCase()
{
    PELORIN_REQUIRE_SERVICE("mariadb");
    PELORIN_REQUIRE_SERVICE("keyring");
    UnitDataSourceFactory::install();
    QVERIFY2(m_plant.useStoredSecrets(), qPrintable(m_plant.errorText()));
    QVERIFY2(m_plant.createDatabase(), qPrintable(m_plant.errorText()));
    QVERIFY2(m_plant.insertUnits(1, 12), qPrintable(m_plant.errorText()));
}

void TstDemoDocumentPictures::drawnAlikeEachTime()
{
    QTemporaryDir first;
    QTemporaryDir second;
    QVERIFY(first.isValid() && second.isValid());
    // Each run has its own folder, with the pictures at its top and the PDFs in the subfolder pdf,
    // so the second cannot pick up files of the first.
    for (const QTemporaryDir *run : {&first, &second}) {
        QString error;
        QVERIFY2(DemoDocumentPictures::draw(m_plant, run->filePath(QStringLiteral("pdf")), run->path(), &error),
                 qPrintable(error));
    }
    for (const DemoDocumentPictures::Picture &picture : DemoDocumentPictures::pictures()) {
        const QString name = picture.name + QStringLiteral(".png");
        QFile a(first.filePath(name));
        QFile b(second.filePath(name));
        QVERIFY2(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly), qPrintable(name));
        const QByteArray drawn = a.readAll();
        // Two empty or broken files would also be equal, so the PNG signature is checked before
        // the comparison.
        QVERIFY2(drawn.startsWith("\x89PNG"), qPrintable(name));
        QVERIFY2(drawn == b.readAll(), qPrintable(name + QStringLiteral(" differs between two runs")));
    }
    // Issued on the pictures' day, not today.
    const QString certificate = first.filePath(QStringLiteral("pdf/demo-certificate/2.pdf"));
    const QString issued = DemoDocumentPictures::printedAt().date().toString(Qt::ISODate);
    const QStringList lines = PdfReadback::lines(PdfReadback::text(certificate));
    QVERIFY2(lines.filter(QStringLiteral("issued %1 by Demo Refurbishing Ltd.").arg(issued)).size() == 1,
             qPrintable(lines.join(QLatin1Char('\n'))));
    // Today's date may appear only when today happens to be the pictures' own day; without that
    // exception the test would fail on that date.
    QVERIFY(lines.filter(QDate::currentDate().toString(Qt::ISODate)).isEmpty()
            || QDate::currentDate() == DemoDocumentPictures::printedAt().date());
}

// The README's pictures of the documents are those drawn, in its order, in docs/.
void TstDemoDocumentPictures::theReadmeShowsThem()
{
    QFile readme(QStringLiteral(PELORIN_SOURCE_DIR "/README.md"));
    QVERIFY(readme.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList shown;
    // Captures the bare name: "](docs/demo-certificate.png)" gives "demo-certificate". A name with
    // digits or capitals would not match and so would be missing from the list.
    const QRegularExpression picture(QStringLiteral("\\]\\(docs/(demo-[a-z-]+)\\.png\\)"));
    for (auto it = picture.globalMatch(QString::fromUtf8(readme.readAll())); it.hasNext();)
        shown << it.next().captured(1);
    QStringList drawn;
    for (const DemoDocumentPictures::Picture &p : DemoDocumentPictures::pictures()) {
        drawn << p.name;
        QVERIFY2(QFile::exists(QStringLiteral(PELORIN_SOURCE_DIR "/docs/%1.png").arg(p.name)), qPrintable(p.name));
    }
    // Compares the lists entry by entry, so a picture left out, shown twice or out of order fails.
    QCOMPARE(shown, drawn);
}

QTEST_MAIN(TstDemoDocumentPictures)
#include "tst_demodocumentpictures.moc"
