/*
 * Runs command-line tools on a PDF and turns what they print into values a test can compare. The
 * functions that need a tool go through runTool(), which hands over output only after a normal
 * exit with code 0. info() passes a failure on in its error field, while text(), fonts() and
 * pagePixels() just come back empty. waitForPrintedJob() polls the print queue and the device file
 * together and cuts the document out with pdfFromJob().
 */
#include "pdfreadback.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

namespace PdfReadback {

namespace {

// Blocks for up to 30 s; a tool still running then is killed when the QProcess is destroyed. On
// failure out is left untouched, and error may be null.
bool runTool(const QString &program, const QStringList &arguments, QByteArray &out, QString *error)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("%1 failed: %2 %3")
                         .arg(program, process.errorString(), QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }
    out = process.readAllStandardOutput();
    return true;
}

} // namespace

Info info(const QString &fileName)
{
    // valid stays false on each early return, although pages and title may be filled by then, so
    // callers have to test it first.
    Info result;
    QByteArray out;
    if (!runTool(QStringLiteral("pdfinfo"), {fileName}, out, &result.error))
        return result;
    const QRegularExpression pagesLine(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption);
    const auto pages = pagesLine.match(QString::fromUtf8(out));
    if (!pages.hasMatch()) {
        result.error = QStringLiteral("pdfinfo names no page count");
        return result;
    }
    result.pages = pages.captured(1).toInt();
    const QRegularExpression titleLine(QStringLiteral("^Title:\\s+(.*)$"), QRegularExpression::MultilineOption);
    result.title = titleLine.match(QString::fromUtf8(out)).captured(1).trimmed();
    // Without a page range pdfinfo prints the size of the first page only. The second run
    // therefore asks for page 1 up to the count just found and gets numbered lines such as "Page 2
    // size: 595 x 842 pts".
    if (!runTool(QStringLiteral("pdfinfo"),
                 {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QString::number(result.pages), fileName},
                 out, &result.error))
        return result;
    const QRegularExpression sizeLine(QStringLiteral("^Page\\s+\\d+ size:\\s+([0-9.]+) x ([0-9.]+) pts"),
                                      QRegularExpression::MultilineOption);
    auto it = sizeLine.globalMatch(QString::fromUtf8(out));
    while (it.hasNext()) {
        const auto m = it.next();
        result.pageSizes << QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    // A size line the pattern missed would shift the later pages in the list, so the counts have
    // to agree: 3 sizes for 4 pages is an error.
    result.valid = result.pageSizes.size() == result.pages;
    if (!result.valid)
        result.error = QStringLiteral("pdfinfo gave %1 page sizes for %2 pages").arg(result.pageSizes.size()).arg(result.pages);
    return result;
}

QString text(const QString &fileName, int page, bool layout)
{
    QStringList arguments;
    if (layout)
        arguments << QStringLiteral("-layout");
    if (page > 0)
        arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    // The "-" sends the text to standard output; otherwise pdftotext would write a text file
    // beside the PDF.
    arguments << fileName << QStringLiteral("-");
    QByteArray out;
    if (!runTool(QStringLiteral("pdftotext"), arguments, out, nullptr))
        return QString();
    return QString::fromUtf8(out);
}

QStringList lines(const QString &text)
{
    QStringList result;
    const QStringList raw = text.split(QLatin1Char('\n'));
    for (const QString &line : raw) {
        // This also strips the form feed that pdftotext puts after a page, so a line holding
        // nothing else is dropped.
        const QString simple = line.simplified();
        if (!simple.isEmpty())
            result << simple;
    }
    return result;
}

QStringList fonts(const QString &fileName)
{
    QByteArray out;
    if (!runTool(QStringLiteral("pdffonts"), {fileName}, out, nullptr))
        return {};
    QStringList names;
    const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'));
    // Two header lines, then one font per line with its name first.
    for (int i = 2; i < lines.size(); ++i) {
        // Blanks at the start of the line are skipped rather than taken for an empty name. The
        // prefix of an embedded subset stays, as in "ABCDEF+Sans".
        const QString name = lines.at(i).section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

QByteArray pagePixels(const QString &fileName, int page, int dpi)
{
    QByteArray out;
    const QString number = QString::number(page);
    // No output name follows the file, so pdftoppm writes the image to standard output, where
    // runTool() collects it.
    if (!runTool(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"), number, QStringLiteral("-l"), number,
                  fileName},
                 out, nullptr))
        return QByteArray();
    return out;
}

QByteArray pdfFromJob(const QByteArray &job)
{
    const int start = job.indexOf("%PDF-");
    return start < 0 ? QByteArray() : job.mid(start);
}

bool waitForPrintedJob(const QString &printer, const QString &deviceFile, const QString &pdfFileName, int timeoutMs,
                       QString *error)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QByteArray pending;
        QString ignored;
        const bool listed = runTool(QStringLiteral("lpstat"), {QStringLiteral("-o"), printer}, pending, &ignored);
        QFile file(deviceFile);
        // Each condition covers a gap in the others: a failed lpstat also lists nothing, an empty
        // queue may mean that the job has not arrived yet, and the file may still be growing,
        // which the search for the end marker below detects. A complete PDF left in the device
        // file by an earlier job would be accepted too, so the caller has to start with a fresh
        // one.
        if (listed && pending.trimmed().isEmpty() && file.open(QIODevice::ReadOnly)) {
            const QByteArray pdf = pdfFromJob(file.readAll());
            if (pdf.contains("%%EOF")) {
                QFile target(pdfFileName);
                // A target that cannot be written ends the wait at once, since polling on would
                // not help.
                if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate) || target.write(pdf) != pdf.size()) {
                    if (error)
                        *error = QStringLiteral("cannot write %1").arg(pdfFileName);
                    return false;
                }
                return true;
            }
        }
        QThread::msleep(50);
    }
    if (error)
        *error = QStringLiteral("no complete job from printer %1 in %2 ms").arg(printer).arg(timeoutMs);
    return false;
}

} // namespace PdfReadback
