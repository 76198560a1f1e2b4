#ifndef PDFREADBACK_H
#define PDFREADBACK_H

#include <QByteArray>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

// Reads PDF files back with poppler's tools (pdfinfo, pdftotext, pdffonts), and the jobs of the
// private CUPS queue, whose device file holds a PDF wrapped in PJL.
namespace PdfReadback {

struct Info
{
    bool valid = false;
    int pages = 0;
    QList<QSizeF> pageSizes; // points, one per page
    QString title;           // the document information's Title, empty without one
    QString error;
};

Info info(const QString &fileName);
// The text of one page (1-based) or of all pages (page 0); -layout keeps the lines' order.
QString text(const QString &fileName, int page = 0, bool layout = true);
// The lines of a text that are not blank, each with its white space simplified.
QStringList lines(const QString &text);
// The font names pdffonts lists.
QStringList fonts(const QString &fileName);
// One page (1-based) drawn at the resolution (pdftoppm), as a binary PPM: equal bytes, equal pixels. Empty when
// the page cannot be drawn.
QByteArray pagePixels(const QString &fileName, int page, int dpi);

// The PDF inside a printed job (everything from "%PDF-" on); empty when there is none.
QByteArray pdfFromJob(const QByteArray &job);
// Waits (up to timeoutMs) until the queue has no pending job and the device file holds a complete
// PDF; writes that PDF to pdfFileName. False with error set on time-out.
bool waitForPrintedJob(const QString &printer, const QString &deviceFile, const QString &pdfFileName,
                       int timeoutMs, QString *error);

// Millimetres to PDF points.
inline double mmToPoints(double mm) { return mm * 72.0 / 25.4; }

} // namespace PdfReadback

#endif // PDFREADBACK_H
