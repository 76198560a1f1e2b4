#ifndef PELORIN_TESTS_TESTFILES_H
#define PELORIN_TESTS_TESTFILES_H

// Header only: small file helpers of the tests that write, read and compare files.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QString>

namespace TestFiles {

inline bool write(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Empty when the file cannot be read.
inline QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// Lower-case hexadecimal, as the update database keeps it.
inline QString sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// The UTF-8 text of a file of tests/fixtures (the path relative to it); empty when it cannot be read.
inline QString fixtureText(const QString &relativePath)
{
    return QString::fromUtf8(read(QStringLiteral(PELORIN_FIXTURES_DIR "/") + relativePath));
}

// Every file below the folder with its contents, by its path relative to the folder; links are left out.
inline QMap<QString, QByteArray> below(const QString &folder)
{
    QMap<QString, QByteArray> files;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink())
            continue;
        if (entry.isDir()) {
            const QMap<QString, QByteArray> inner = below(entry.absoluteFilePath());
            for (auto it = inner.cbegin(); it != inner.cend(); ++it)
                files.insert(entry.fileName() + QLatin1Char('/') + it.key(), it.value());
        } else {
            files.insert(entry.fileName(), read(entry.absoluteFilePath()));
        }
    }
    return files;
}

} // namespace TestFiles

#endif
