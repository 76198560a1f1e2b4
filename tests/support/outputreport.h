#ifndef OUTPUTREPORT_H
#define OUTPUTREPORT_H

// Small report definitions for the tests of the file and preview outputs: an A4 page with margins
// of 15 mm (top, bottom) and 20 mm (left, right), named "t", over an inline delimited-text source
// "rows" whose column "name" holds "Row 1", "Row 2", ...
//
// Header only (the support library does not link the engine).

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include "engine/pxreport.h"
#include "engine/pxreportsource.h"

namespace OutputReport {

// The "rows" source with the given number of records.
inline QString rowsSource(int count)
{
    QStringList lines{QStringLiteral("n,name")};
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("%1,Row %1").arg(i);
    return QStringLiteral("<datasource id=\"rows\" type=\"txt\" columnDelimiter=\"comma\" hasColumnHeader=\"true\">%1"
                          "</datasource>")
        .arg(lines.join(QLatin1Char('\n')));
}

inline QString definition(const QString &body, const QString &options = QString(), const QString &sources = QString(),
                          const QString &kind = QStringLiteral("report"))
{
    return QStringLiteral("<?xml version=\"1.0\"?><PXReport version=\"2.1\" name=\"t\" type=\"%4\">"
                          "<options><pagesize>A4</pagesize><topmargin>15</topmargin><bottommargin>15</bottommargin>"
                          "<leftmargin>20</leftmargin><rightmargin>20</rightmargin>%1</options>"
                          "<datasources>%2</datasources>%3</PXReport>")
        .arg(options, sources, body, kind);
}

// A report of one detail per record, each detail `height` mm high with the record's name at
// (10 mm, 2 mm) of the detail: with the default 100 mm, two records to a page.
inline QString namesReport(int records, double height = 100, const QString &options = QString())
{
    return definition(QStringLiteral("<details><detail id=\"d\" height=\"%1\" datasource=\"rows\"><items>"
                                     "<field id=\"f\" posX=\"10\" posY=\"2\" width=\"80\" height=\"8\" fontSize=\"14\">"
                                     "rows.name</field></items></detail></details>")
                          .arg(height),
                      options, rowsSource(records));
}

inline void setDefinition(PXReport &report, const QString &xml)
{
    PXReportSource source;
    source.setSourceType(PXReportSource::StringSource);
    source.setReportString(xml);
    source.setFileName(QStringLiteral("output-test.xml"));
    report.setReportSource(source);
}

// The smallest rectangle holding every pixel that is not white; null for a white image.
inline QRect inkBounds(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int left = rgb.width(), top = rgb.height(), right = -1, bottom = -1;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            if ((line[x] & 0xffffff) == 0xffffff)
                continue;
            left = qMin(left, x);
            right = qMax(right, x);
            top = qMin(top, y);
            bottom = qMax(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace OutputReport

#endif // OUTPUTREPORT_H
