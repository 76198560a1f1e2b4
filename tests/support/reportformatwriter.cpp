/*
 * Composes format blobs from length-prefixed fields and inserts them as rows. The data layouts
 * share one head of version, text and number; they differ in the width of the length prefixes and
 * in whether the definition is split.
 */
#include "tests/support/reportformatwriter.h"

#include "tests/support/testdatabase.h"

#include <QVariantMap>
#include <QtEndian>

QByteArray ReportFormatWriter::uint32(quint32 n)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(n, bytes.data());
    return bytes;
}

QByteArray ReportFormatWriter::bytes16(const QByteArray &bytes)
{
    // The prefix counts up to 65535 bytes, so a longer definition must go through dataV1 in blocks
    // or through dataV3.
    QByteArray out(2, '\0');
    qToBigEndian(quint16(bytes.size()), out.data());
    return out + bytes;
}

QByteArray ReportFormatWriter::bytes32(const QByteArray &bytes)
{
    return uint32(quint32(bytes.size())) + bytes;
}

QByteArray ReportFormatWriter::params(quint32 offered, quint32 transformId, quint32 first)
{
    // The last argument is written first: params(1, 7) gives the numbers 0, 1, 7 in twelve bytes.
    return uint32(first) + uint32(offered) + uint32(transformId);
}

QByteArray ReportFormatWriter::dataV0(const QByteArray &definition)
{
    return uint32(0) + bytes16("label") + uint32(17) + bytes16(definition);
}

QByteArray ReportFormatWriter::dataV1(const QList<QByteArray> &blocks)
{
    // The block count precedes the blocks; an empty list ends the data after a count of 0.
    QByteArray out = uint32(1) + bytes16("label") + uint32(17) + uint32(quint32(blocks.size()));
    for (const QByteArray &block : blocks)
        out += bytes16(block);
    return out;
}

QByteArray ReportFormatWriter::dataV3(const QByteArray &definition)
{
    return uint32(3) + bytes32("label") + uint32(17) + bytes32(definition);
}

QByteArray ReportFormatWriter::dataOtherVersion(quint32 version, const QByteArray &definition)
{
    // Only the version number differs from dataV0's form, so version 0 here gives the same bytes.
    return uint32(version) + bytes16("label") + uint32(17) + bytes16(definition);
}

bool ReportFormatWriter::insert(const TestDatabase &db, int type, const QString &name, const QByteArray &params,
                                const QByteArray &data, QString *error)
{
    return db.insert(QStringLiteral("Clients_Formats"),
                     {{QStringLiteral("Type"), type},
                      {QStringLiteral("Name"), name},
                      {QStringLiteral("Params"), QString::fromLatin1(params.toHex().toUpper())},
                      {QStringLiteral("Data"), QString::fromLatin1(data.toHex().toUpper())}},
                     error);
}
