/*
 * Turns the word boxes that pdftotext prints as XML into a flat list of words, each with its page
 * and its rectangle in millimetres. read() runs the tool and parses its output; find() and
 * textsOnPage() filter such a list and keep its order.
 */
#include "tests/support/pdfwords.h"

#include <QProcess>
#include <QStringList>
#include <QXmlStreamReader>

namespace PdfWords {

QList<Word> read(const QString &fileName)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), fileName, QStringLiteral("-")});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    // A point is 1/72 inch: a word from xMin 72 to xMax 108 starts at 25.4 mm and is 12.7 mm wide.
    const double mmPerPoint = 25.4 / 72.0;
    QList<Word> words;
    QXmlStreamReader xml(process.readAllStandardOutput());
    // Raised at each page element before its words are read, so the first page is 1.
    int page = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("page")) {
            ++page;
        } else if (xml.name() == QLatin1String("word")) {
            // Read before readElementText(), which moves the reader on to the closing tag.
            const QXmlStreamAttributes a = xml.attributes();
            const double x0 = a.value(QLatin1String("xMin")).toDouble();
            const double y0 = a.value(QLatin1String("yMin")).toDouble();
            const double x1 = a.value(QLatin1String("xMax")).toDouble();
            const double y1 = a.value(QLatin1String("yMax")).toDouble();
            Word word;
            word.text = xml.readElementText();
            word.page = page;
            word.rectMM = QRectF(x0 * mmPerPoint, y0 * mmPerPoint, (x1 - x0) * mmPerPoint, (y1 - y0) * mmPerPoint);
            words << word;
        }
    }
    return words;
}

QList<Word> find(const QList<Word> &words, const QString &text)
{
    QList<Word> found;
    for (const Word &word : words) {
        if (word.text == text)
            found << word;
    }
    return found;
}

QStringList textsOnPage(const QList<Word> &words, int page)
{
    QStringList texts;
    for (const Word &word : words) {
        if (word.page == page)
            texts << word.text;
    }
    return texts;
}

} // namespace PdfWords
