#ifndef PELORIN_TESTS_ZIPARCHIVEWRITER_H
#define PELORIN_TESTS_ZIPARCHIVEWRITER_H

// Header only: it needs libzip, which the test links through pelorin_shell; the test support library does not.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <zip.h>

// Real zip archives made with libzip, entry by entry and in the order given, with names exactly as given (also
// names that an unpacker must refuse, such as "../x" or "/x").
class ZipArchiveWriter
{
public:
    struct Entry
    {
        QString name;       // a folder entry's name ends in "/"
        QByteArray data;    // a file entry's contents
    };

    static Entry folder(const QString &name) { return {name.endsWith(QLatin1Char('/')) ? name : name + '/', {}}; }
    static Entry file(const QString &name, const QByteArray &data) { return {name, data}; }

    static bool write(const QString &path, const QList<Entry> &entries, QString *error = nullptr)
    {
        int code = 0;
        zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        if (!archive) {
            if (error)
                *error = QStringLiteral("zip_open failed with code %1").arg(code);
            return false;
        }
        for (const Entry &entry : entries) {
            const QByteArray name = entry.name.toUtf8();
            zip_int64_t index = -1;
            if (entry.name.endsWith(QLatin1Char('/'))) {
                index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
            } else {
                // The data stays alive until zip_close: `entries` outlives the archive.
                zip_source_t *source = zip_source_buffer(archive, entry.data.constData(),
                                                         zip_uint64_t(entry.data.size()), 0);
                if (source) {
                    index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
                    if (index < 0)
                        zip_source_free(source);
                }
            }
            if (index < 0) {
                if (error)
                    *error = QStringLiteral("adding %1: %2").arg(entry.name, QString::fromUtf8(zip_strerror(archive)));
                zip_discard(archive);
                return false;
            }
        }
        if (zip_close(archive) != 0) {
            if (error)
                *error = QStringLiteral("zip_close: %1").arg(QString::fromUtf8(zip_strerror(archive)));
            zip_discard(archive);
            return false;
        }
        return true;
    }
};

#endif
