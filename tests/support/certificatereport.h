#ifndef CERTIFICATEREPORT_H
#define CERTIFICATEREPORT_H

// The erasure certificate of tests/fixtures/reports/render_certificate.xml for unit 1001 of
// render_certificate.sql, set up on a facade as the session worker does it: the run's connection,
// the string source and the parameters the caller hands over.
//
// Header only (the support library does not link the engine).

#include <QFile>
#include <QString>

#include "engine/pxreport.h"
#include "engine/pxreportsource.h"

namespace CertificateReport {

inline QString fixtureDefinition()
{
    QFile file(QStringLiteral(PELORIN_FIXTURES_DIR "/reports/render_certificate.xml"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The certificate as real certificates carry it: a Code 128 of the serial number and a QR code added
// to its report header.
inline QString withBarcodes(QString definition)
{
    return definition.replace(
        QStringLiteral("</reportheader>"),
        QStringLiteral("<barcode id=\"bcSerial\" posX=\"110\" posY=\"3\" width=\"36\" height=\"12\" barcodeType=\"20\""
                       " resource=\"datasource\">$D{unit.SerialNumber}</barcode>"
                       "<barcode id=\"bcUnit\" posX=\"150\" posY=\"3\" width=\"20\" height=\"20\" barcodeType=\"58\""
                       " resource=\"datasource\">$D{unit.SerialNumber}</barcode></reportheader>"));
}

inline void prepare(PXReport &report, const QString &definition, const QString &connectionName)
{
    report.reset(true);
    report.setConnectionInfo(QStringLiteral("S1"), QByteArray("record key"), connectionName);
    PXReportSource source;
    source.setSourceType(PXReportSource::StringSource);
    source.setReportString(definition);
    source.setFileName(QStringLiteral("Erasure Certificate"));
    report.setReportSource(source);
    report.addParameter(QStringLiteral("UnitID"), QStringLiteral("1001"));
    report.addParameter(QStringLiteral("CompanyName"), QStringLiteral("Quarrix Refurbishing"));
    report.addParameter(QStringLiteral("Operator"), QStringLiteral("Ann O'Neil"));
}

} // namespace CertificateReport

#endif // CERTIFICATEREPORT_H
