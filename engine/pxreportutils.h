#ifndef PXREPORTUTILS_H
#define PXREPORTUTILS_H

#include <QList>
#include <QString>
#include <QtGlobal>

// Small helpers shared by the engine: file-name templates, the report folder, text files,
// random names, list conversions and the screen resolution.

// Expands the templates {TEMP} %TEMP% {HOME} %HOME% {CURR} {PXREPORT_DIR} {ROOT} in place. A relative
// name that names nothing existing (and holds no "$" reference) is put under reportFolder; a null
// reportFolder stands for the process-wide report path. Names starting with "http" stay untouched.
void evaluateFileName(QString &name, const QString &reportFolder = QString());

// Reads a whole text file (name expanded as above), dropping empty lines; every kept line ends
// with a line feed. False, with the content untouched, when the name is empty or the file unreadable.
bool readTextFile(const QString &fileName, QString &content, const QString &reportFolder = QString());

// Writes the text in the named codec (UTF-8 when the name is unknown), replacing the file.
bool writeTextFile(const QString &fileName, const QString &text, const QString &codecName);

// The process-wide report path: the folder of the definition most recently given to a report
// source. Runs happen on worker threads, so it is kept behind a lock.
void setReportPath(const QString &fileName);
QString reportPath();
// The folder part of a file name as a file-information object gives it ("." for a bare name).
QString folderOfFile(const QString &fileName);

// length characters drawn from A-Z and 0-9.
QString randomString(int length);

// Population standard deviation (dividing by the number of entries); 0 for an empty list.
double standardDeviation(const QList<double> &values);

QString intListToString(const QList<int> &list);
void stringToIntList(const QString &text, QList<int> &list);

// 0 left, 1 centred, 2 right, by the alignment flags (left wins over centre over right).
int horizontalAlignmentIndex(int alignment);

// Item positions as one sortable key: y in the upper 16 bits, x (signed) added below.
qint32 packPositionKey(qint16 x, qint16 y);
qint16 positionKeyX(qint32 key);
qint16 positionKeyY(qint32 key);

// Cuts a real number to an int the way a C cast does, but saturating instead of overflowing.
int truncToInt(double value);

// The desktop's logical horizontal resolution. Read once on the GUI thread (at application start,
// or at the first call made there) and kept; worker threads only read the kept value, or 96 when
// no GUI has been seen. Tests set it with setScreenResolution; 0 forgets a set value.
double screenResolution();
void setScreenResolution(double dpi);

// Index of text in a table of names (exact comparison), or -1.
template <size_t N>
int nameIndex(const QString &text, const char *const (&names)[N])
{
    for (size_t i = 0; i < N; ++i) {
        if (text == QLatin1String(names[i]))
            return int(i);
    }
    return -1;
}

#endif // PXREPORTUTILS_H
