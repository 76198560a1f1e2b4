#ifndef PELORIN_TESTS_REPORTFORMATWRITER_H
#define PELORIN_TESTS_REPORTFORMATWRITER_H

#include <QByteArray>
#include <QList>
#include <QString>

class TestDatabase;

// The writer side of stored report formats (Clients_Formats): the Data and Params blobs in the field codec's
// big-endian forms, and the rows that hold them as hexadecimal text. The agent only reads formats.
class ReportFormatWriter
{
public:
    static QByteArray uint32(quint32 n);
    static QByteArray bytes16(const QByteArray &bytes);
    static QByteArray bytes32(const QByteArray &bytes);

    // Params: an unused number, the offered flag (1: listed for new sessions) and the transform number.
    static QByteArray params(quint32 offered, quint32 transformId, quint32 first = 0);

    // Data of each layout; the leading text and number that the agent skips are filled with plausible values.
    static QByteArray dataV0(const QByteArray &definition);
    static QByteArray dataV1(const QList<QByteArray> &blocks);
    static QByteArray dataV3(const QByteArray &definition);
    static QByteArray dataOtherVersion(quint32 version, const QByteArray &definition);

    // Inserts a row with both blobs as upper-case hexadecimal text.
    static bool insert(const TestDatabase &db, int type, const QString &name, const QByteArray &params,
                       const QByteArray &data, QString *error = nullptr);
};

#endif
