#ifndef PDFWORDS_H
#define PDFWORDS_H

#include <QList>
#include <QRectF>
#include <QString>

// The words of a PDF file with where they stand, read back with poppler's pdftotext -bbox.
namespace PdfWords {

struct Word
{
    QString text;
    int page = 0;  // 1-based
    QRectF rectMM; // from the page's top-left corner, in millimetres
};

// Every word of every page; empty when the file does not read.
QList<Word> read(const QString &fileName);
// The words with this text, in reading order.
QList<Word> find(const QList<Word> &words, const QString &text);
// The texts of one page's words, in reading order.
QStringList textsOnPage(const QList<Word> &words, int page);

} // namespace PdfWords

#endif // PDFWORDS_H
