#ifndef PELORIN_TESTS_DEMODOCUMENTPICTURES_H
#define PELORIN_TESTS_DEMODOCUMENTPICTURES_H

#include <QDateTime>
#include <QList>
#include <QString>

class DemoPlant;

// The demo plant's documents as the README shows them (scripts/demo-documents): each printed by the session
// worker as the demo's PDF sessions print it, on one fixed day, and its first page drawn as a PNG at a fixed
// resolution, so that a run draws the same files as the run before (on one machine, with its fonts).
namespace DemoDocumentPictures {

struct Picture
{
    QString format;
    quint32 unit = 0;
    QString name;   // of the PNG, without ".png"
    int dpi = 0;
};

// The documents, in the order the README shows them.
QList<Picture> pictures();
// The day and time they are printed on.
QDateTime printedAt();

// Prints each document into pdfDir and draws it into pngDir as <name>.png. The plant's database holds the demo
// units (createDatabase, insertUnits(1, 12)); the clock is fixed for the time of the call. False, with the
// reason in *error, when a document does not print or draw.
bool draw(DemoPlant &plant, const QString &pdfDir, const QString &pngDir, QString *error);

} // namespace DemoDocumentPictures

#endif
