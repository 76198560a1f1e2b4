/*
 * Writes a WipeDrive container around a report, with fixed values except for the version, serial
 * and report, and turns it into its stored form.
 */
#include "tests/support/wdcontainerwriter.h"

#include "service/fieldcodec.h"
#include "tests/support/recordwriter.h"

QByteArray WdContainerWriter::string16(const QByteArray &utf8)
{
    // The length goes first, high byte before low: 300 bytes give 01 2C. Anything above 65535 does
    // not fit the two bytes.
    QByteArray field;
    field.append(char((utf8.size() >> 8) & 0xff));
    field.append(char(utf8.size() & 0xff));
    field.append(utf8);
    return field;
}

QByteArray WdContainerWriter::container(const QString &deviceSerial, const QByteArray &report, quint32 version)
{
    QByteArray bytes = writeUInt32(version);
    bytes += string16("WipeDrive");
    bytes += string16(deviceSerial.toUtf8());
    bytes += string16("sda");
    bytes += writeUInt32(512);
    bytes += writeUInt32(7);
    bytes += string16("station-3");
    bytes += writeUInt32(1);
    bytes += string16(report);
    return bytes;
}

QByteArray WdContainerWriter::storedHex(const QByteArray &container, const QByteArray &key)
{
    return RecordWriter::storedHex(container, key);
}
