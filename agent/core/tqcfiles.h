#ifndef PELORIN_AGENT_CORE_TQCFILES_H
#define PELORIN_AGENT_CORE_TQCFILES_H

#include <QByteArray>
#include <QString>

// The program's folders, fixed at construction, and the file helpers the update check and the updater use.
class TqcFiles
{
public:
    TqcFiles();

    // The application's folder and the system's temporary folder (one of the program's own when that names no
    // folder), each with a trailing separator.
    QString appDir() const { return m_appDir; }
    QString tempDir() const { return m_tempDir; }

    // Lower-case hexadecimal SHA-256 of a file's contents; empty when it cannot be read.
    static QByteArray fileSha256Hex(const QString &path);
    // Deletes a folder tree. A link is removed itself; what it points to is never touched.
    static bool removeDirRecursive(const QString &path);

private:
    QString m_appDir;
    QString m_tempDir;
};

// The bytes from last to first.
QByteArray reverseBytes(const QByteArray &bytes);

#endif
