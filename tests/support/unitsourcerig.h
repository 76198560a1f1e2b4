#ifndef PELORIN_TESTS_UNITSOURCERIG_H
#define PELORIN_TESTS_UNITSOURCERIG_H

// One unit data source as a report run holds it: a definition carrying the connection values (set
// before the source is made, as the facade does), the run's evaluator with the definition's
// parameters, and the definition's error record. Header only (engine code); include it from tests
// that link the engine and the unit sources.
//
//     UnitSourceRig<TQBErsDataDs> rig(QStringLiteral("conn"), key, "SELECT * FROM Units WHERE UnitID=$P{UnitID}",
//                                     {{"UnitID", 7}});
//     QVERIFY2(rig.open(), qPrintable(rig.error()));
//     QCOMPARE(rig.column("ecStorSerial"), QVariantList{"D-1", "D-2"});

#include <QByteArray>
#include <QObject>
#include <QPrinter>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

#include "engine/outputs/pxreportpdfoutput.h"
#include "engine/pxreport.h"
#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreporterror.h"
#include "engine/evaluation/pxreportevaluator.h"
#include "engine/pxreportsource.h"
#include "tests/support/pdfreadback.h"

template <typename Source>
class UnitSourceRig
{
public:
    UnitSourceRig(const QString &connectionName, const QByteArray &key, const QString &specification,
                  const QVariantMap &parameters = {}, const QString &serverID = QStringLiteral("SRV1"))
    {
        def.setConnectionValues(serverID, key, connectionName);
        for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
            def.addParameter(it.key(), it.value());
        evaluator.setReportDef(&def);
        source = new Source(&def); // owned by the definition
        source->setSpecification(specification);
        source->setErrorRecord(def.errorRecord());
    }

    // What the director does before a first use: evaluate, then open.
    bool open()
    {
        source->evaluate(&evaluator);
        return source->open();
    }
    // What the director does for a source reached again: evaluate, then update.
    bool update()
    {
        source->evaluate(&evaluator);
        return source->update();
    }

    QString error() const { return def.errorRecord()->errorMessage(); }
    bool hasError() const { return def.errorRecord()->isError(); }

    // The column's value in every row, first to last; the cursor ends where it was.
    QVariantList column(const QString &name)
    {
        QVariantList values;
        const int keep = source->currentRow();
        for (int row = 0; row < source->size(); ++row) {
            source->seek(row);
            values << source->value(name);
        }
        source->currentRowRef() = keep;
        return values;
    }
    // The current row's value of every column, in column order.
    QVariantList currentRow()
    {
        QVariantList values;
        for (int i = 0; i < source->columnCount(); ++i)
            values << source->value(i);
        return values;
    }

    PXReportDef def;
    PXReportEvaluator evaluator;
    Source *source = nullptr;
};

// The non-empty lines of a PDF's text, whitespace simplified.
inline QStringList pdfLines(const QString &file)
{
    QStringList lines;
    for (const QString &line : PdfReadback::text(file).split(QLatin1Char('\n'))) {
        const QString simple = line.simplified();
        if (!simple.isEmpty())
            lines << simple;
    }
    return lines;
}

// The SELECT statements the session of the named connection has run so far (-1 when the server does
// not say). Count on the connection the report runs on: a report's statements are the difference.
inline int selectsRun(const QString &connectionName)
{
    QSqlQuery status(QSqlDatabase::database(connectionName));
    if (!status.exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Com_select'")) || !status.next())
        return -1;
    return status.value(1).toInt();
}

// A report over the unit sources for one unit, run as the session worker runs it: the connection values
// first, then the definition as a string, the unit's parameter and a PDF output into file. On success
// the PDF is read back (pdfLines, and the text of each page).
//
//     const UnitReportRun run = runUnitReport(definition, QStringLiteral("conn"), key, 501, dir.filePath("501.pdf"));
//     QVERIFY2(run.ok, qPrintable(run.error));
struct UnitReportRun
{
    bool ok = false;
    QString error;
    QStringList lines;
    QStringList pageTexts;
    // The SELECT statements the run sent over the connection (when counted).
    int statements = -1;
};

// More of the run: parameters besides the unit's, the row replay's limit (0: every statement read
// from the database each time; -1: the report's own), whether to count the run's statements, and
// what happens when a data source opens for the second time in the run, that is as the second pass
// of a double-pass report starts.
struct UnitReportOptions
{
    QVariantMap parameters;
    int rowReplayLimit = -1;
    bool countStatements = false;
    std::function<void()> beforeSecondPass;
};

inline UnitReportRun runUnitReport(const QString &definition, const QString &connectionName, const QByteArray &key,
                                   quint32 unitID, const QString &file,
                                   const QString &serverID = QStringLiteral("SRV1"),
                                   const UnitReportOptions &options = {})
{
    UnitReportRun run;
    PXReport report;
    report.reset(true);
    report.setConnectionInfo(serverID, key, connectionName);
    PXReportSource source;
    source.setSourceType(PXReportSource::StringSource);
    source.setReportString(definition);
    source.setFileName(QStringLiteral("unit-report.xml"));
    report.setReportSource(source);
    report.addParameter(QStringLiteral("UnitID"), QString::number(unitID));
    for (auto it = options.parameters.cbegin(); it != options.parameters.cend(); ++it)
        report.addParameter(it.key(), it.value());
    if (options.rowReplayLimit >= 0)
        report.setRowReplayLimit(options.rowReplayLimit);
    QStringList opened;
    bool secondPass = false;
    QObject::connect(&report, &PXReport::dataSourceOpen, &report, [&](const QString &text) {
        if (!secondPass && opened.contains(text)) {
            secondPass = true;
            if (options.beforeSecondPass)
                options.beforeSecondPass();
        }
        opened << text;
    });
    auto *output = new PXReportPdfOutput(2, -1, QPrinter::PdfFormat);
    output->setFileName(file);
    report.setOutput(output, true);
    const int before = options.countStatements ? selectsRun(connectionName) : 0;
    run.ok = report.runReport();
    if (options.countStatements)
        run.statements = selectsRun(connectionName) - before;
    run.error = report.lastErrorMsg();
    if (run.ok) {
        run.lines = pdfLines(file);
        const int pages = PdfReadback::info(file).pages;
        for (int page = 1; page <= pages; ++page)
            run.pageTexts << PdfReadback::text(file, page);
    }
    return run;
}

#endif // PELORIN_TESTS_UNITSOURCERIG_H
