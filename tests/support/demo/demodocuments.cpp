// The demo plant's documents as the README's pictures (scripts/demo-documents): fills the demo database of the
// services' MariaDB, prints each document on the day the pictures show, and draws its first page as a PNG.
//
//   demodocuments DIR
//
// The database server and the keyring are those of scripts/services (its environment).
#include "tests/support/demo/demodocumentpictures.h"
#include "tests/support/demo/demoplant.h"
#include "unitsources/unitdatasourcefactory.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTextStream>

int main(int argc, char *argv[])
{
    // Documents are laid out with fonts and graphics scenes, and never shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream err(stderr);
    if (argc != 2) {
        err << "usage: demodocuments DIR" << Qt::endl;
        return 2;
    }
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QTemporaryDir pdfs;
    if (!QDir().mkpath(out) || !pdfs.isValid()) {
        err << "demodocuments: cannot write to " << out << Qt::endl;
        return 1;
    }

    UnitDataSourceFactory::install();
    DemoPlant plant;
    QString error;
    if (!plant.useStoredSecrets() || !plant.createDatabase() || !plant.insertUnits(1, 12)) {
        err << "demodocuments: " << plant.errorText() << Qt::endl;
        return 1;
    }
    if (!DemoDocumentPictures::draw(plant, pdfs.path(), out, &error)) {
        err << "demodocuments: " << error << Qt::endl;
        return 1;
    }
    QTextStream said(stdout);
    for (const DemoDocumentPictures::Picture &picture : DemoDocumentPictures::pictures())
        said << "demodocuments: " << picture.format << " of unit " << picture.unit << ": "
             << QDir(out).filePath(picture.name + QStringLiteral(".png")) << Qt::endl;
    return 0;
}
