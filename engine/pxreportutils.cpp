/*
 * Expands file names, reads and writes text files and keeps two process-wide values, the report
 * folder and the screen resolution, beside some stateless conversions. evaluateFileName falls back
 * on the folder stored by setReportPath; readTextFile expands its name that way, while
 * writeTextFile takes its name as given. The folder sits behind a mutex and the resolution in
 * atomics, so worker threads can ask for both, but the screen itself is read on the GUI thread
 * alone.
 */
#include "engine/pxreportutils.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QScreen>
#include <QTextCodec>
#include <QTextStream>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <cmath>
#include <limits>

namespace {

QMutex reportPathMutex;
QString reportPathValue;

// Screen resolution: set by a test, else read once on the GUI thread.
std::atomic<double> forcedDpi{0.0};
// 0 means not read yet; once a positive value is stored, it is never read again, so later screen
// changes have no effect.
std::atomic<double> guiDpi{0.0};

// Forward slashes, no trailing one.
QString cleanFolder(QString folder)
{
    folder = QDir::fromNativeSeparators(folder);
    // A bare "/" becomes empty, so a template followed by "/name" gives "/name" and not "//name".
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

void readScreenOnGuiThread()
{
    if (guiDpi.load() > 0)
        return;
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    // Screen objects belong to the GUI thread; a call from a worker leaves guiDpi as it is.
    if (!app || QThread::currentThread() != app->thread())
        return;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const double dpi = screen->logicalDotsPerInchX();
    if (dpi > 0)
        guiDpi.store(dpi);
}

// Runs on the GUI thread right after the application object is built, so that reports on worker
// threads never have to touch the screen themselves.
void readScreenAtStartup()
{
    readScreenOnGuiThread();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(readScreenAtStartup)

void evaluateFileName(QString &name, const QString &reportFolder)
{
    if (name.startsWith(QLatin1String("http")))
        return;

    QString result = name.trimmed();
    const QString temp = cleanFolder(QDir::tempPath());
    const QString home = cleanFolder(QDir::homePath());
    result.replace(QLatin1String("%TEMP%"), temp);
    result.replace(QLatin1String("{TEMP}"), temp);
    result.replace(QLatin1String("%HOME%"), home);
    result.replace(QLatin1String("{HOME}"), home);
    result.replace(QLatin1String("{CURR}"), cleanFolder(QDir::currentPath()));
    if (result.contains(QLatin1String("{PXREPORT_DIR}")))
        result.replace(QLatin1String("{PXREPORT_DIR}"),
                       cleanFolder(QString::fromLocal8Bit(qgetenv("PXREPORT_DIR"))));
    if (result.contains(QLatin1String("{ROOT}"))) {
        QString root;
        // The root is a dynamic property of the application object; without either, {ROOT} expands
        // to nothing.
        if (QCoreApplication::instance())
            root = cleanFolder(QCoreApplication::instance()->property("PXREPORT_ROOT_DIR").toString());
        result.replace(QLatin1String("{ROOT}"), root);
    }

    // A name that still holds "$" references is resolved later, once they are evaluated.
    if (!result.isEmpty() && !result.contains(QLatin1Char('$'))) {
        const QFileInfo info(result);
        // Existence is tested against the working directory, so a file there wins. Otherwise
        // "logo.png" with the folder "/reports" becomes "/reports/logo.png".
        if (info.isRelative() && !info.exists()) {
            // An empty but non-null folder does not fall back to reportPath; the name then stays
            // relative.
            const QString folder = reportFolder.isNull() ? reportPath() : reportFolder;
            // Without a known folder the name stays relative rather than landing in "/".
            if (!folder.isEmpty())
                result = folder + QLatin1Char('/') + result;
        }
    }
    name = result;
}

bool readTextFile(const QString &fileName, QString &content, const QString &reportFolder)
{
    QString name = fileName.trimmed();
    if (name.isEmpty())
        return false;
    evaluateFileName(name, reportFolder);
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file); // the system's locale encoding
    content.clear();
    // "a", an empty line and "b" give "a\nb\n", even when the file has no final line feed.
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (!line.isEmpty()) {
            content += line;
            content += QLatin1Char('\n');
        }
    }
    return true;
}

bool writeTextFile(const QString &fileName, const QString &text, const QString &codecName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextCodec *codec = QTextCodec::codecForName(codecName.toLatin1());
    if (!codec)
        codec = QTextCodec::codecForName("UTF-8");
    QTextStream out(&file);
    out.setCodec(codec);
    out << text;
    // Pushes the buffered text out before the checks below; otherwise a failed write could go
    // unnoticed.
    out.flush();
    return out.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
}

QString folderOfFile(const QString &fileName)
{
    return QFileInfo(fileName).path();
}

void setReportPath(const QString &fileName)
{
    const QString folder = folderOfFile(fileName);
    QMutexLocker lock(&reportPathMutex);
    reportPathValue = folder;
}

QString reportPath()
{
    QMutexLocker lock(&reportPathMutex);
    return reportPathValue;
}

QString randomString(int length)
{
    static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString result;
    if (length <= 0)
        return result;
    result.reserve(length);
    // 36 is 26 letters plus 10 digits, which leaves out the array's terminating null; change it
    // together with chars.
    for (int i = 0; i < length; ++i)
        result += QLatin1Char(chars[QRandomGenerator::global()->bounded(36)]);
    return result;
}

double standardDeviation(const QList<double> &values)
{
    if (values.isEmpty())
        return 0;
    double mean = 0;
    for (double v : values)
        mean += v;
    // The early return for an empty list keeps both divisions from dividing by zero. For 2 and 4
    // the mean is 3, the squares add up to 2 and the result is 1.
    mean /= values.size();
    double squares = 0;
    for (double v : values)
        squares += (v - mean) * (v - mean);
    return std::sqrt(squares / values.size());
}

QString intListToString(const QList<int> &list)
{
    QString result;
    for (int v : list) {
        result += QString::number(v);
        result += QLatin1Char(',');
    }
    // Drops the last comma; on an empty list there is nothing to chop and the result stays empty.
    result.chop(1);
    return result;
}

void stringToIntList(const QString &text, QList<int> &list)
{
    list.clear();
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Empty parts are skipped, but a part that is no number counts as 0: "1,,x" gives 1 and 0.
    for (const QString &part : parts)
        list.append(part.toInt());
}

int horizontalAlignmentIndex(int alignment)
{
    // The values are those of Qt::AlignLeft, AlignHCenter (0x4) and AlignRight (0x2); with none of
    // them set the result is left.
    if (alignment & 0x1)
        return 0;
    if (alignment & 0x4)
        return 1;
    if (alignment & 0x2)
        return 2;
    return 0;
}

// Adding x with its sign keeps the sort order within a row: x = -1, y = 2 gives 0x1FFFF, just
// below 0x20000 for x = 0, y = 2. A negative x thus borrows one from the upper half.
qint32 packPositionKey(qint16 x, qint16 y)
{
    // Unsigned arithmetic: negative halves wrap instead of overflowing.
    const quint32 key = (quint32(quint16(y)) << 16) + quint32(qint32(x));
    return qint32(key);
}

qint16 positionKeyX(qint32 key)
{
    return qint16(quint32(key) & 0xFFFFu);
}

// Gives back the packed y when x was not negative.
qint16 positionKeyY(qint32 key)
{
    return qint16(quint32(key) >> 16);
}

int truncToInt(double value)
{
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value))
        return 0;
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(value);
}

double screenResolution()
{
    const double forced = forcedDpi.load();
    if (forced > 0)
        return forced;
    readScreenOnGuiThread();
    const double dpi = guiDpi.load();
    return dpi > 0 ? dpi : 96.0;
}

void setScreenResolution(double dpi)
{
    // Zero or less clears the forced value, and screenResolution goes back to the kept screen
    // value, which is not lost.
    forcedDpi.store(dpi > 0 ? dpi : 0.0);
}
