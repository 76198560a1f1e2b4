#ifndef DATASOURCERUN_H
#define DATASOURCERUN_H

// Reading data-source elements into a definition and running a report over one of them, for the
// tests of the data-source kinds.
//
// Header only (the support library does not link the engine).

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

#include "engine/pxreport.h"
#include "engine/definition/pxreportdef.h"
#include "engine/evaluation/pxreportevaluator.h"
#include "engine/pxreportsource.h"
#include "engine/definition/pxreportxmldefreader.h"
#include "tests/support/recordingoutput.h"

// Reads a definition whose datasources element holds the elements. Returns the reader's error
// text, empty when the document read.
inline QString readDataSources(PXReportDef &def, const QString &elements)
{
    PXReportSource source;
    source.setSourceType(PXReportSource::StringSource);
    source.setReportString(QStringLiteral("<PXReport version=\"2.0\"><datasources>") + elements
                           + QStringLiteral("</datasources></PXReport>"));
    source.setReportDef(&def);
    PXReportXMLDefReader reader(&def);
    if (!source.load(&reader))
        return def.errorRecord()->isError() ? def.errorRecord()->errorMessage() : QStringLiteral("not read");
    return QString();
}

// The text with its references evaluated against the definition (no run).
inline QString evaluated(PXReportDef &def, const QString &text)
{
    PXReportEvaluator evaluator;
    evaluator.setReportDef(&def);
    QString result = text;
    evaluator.evaluate(result);
    return result;
}

// One report run whose only detail walks the data source "id" of the elements and whose detail
// descriptor is the given text: rows holds the descriptor's value on every detail row printed.
struct DetailRun
{
    bool result = false;
    bool hasError = false;
    QString error;
    QStringList rows;
    QVariantMap parameters; // the definition's parameters after the run
};

inline DetailRun runDetail(const QString &elements, const QString &dataSourceId, const QString &descriptor,
                           const std::function<void(PXReport &)> &prepare = {},
                           const QString &reportFile = QStringLiteral("datasource-test.xml"))
{
    const QString xml = QStringLiteral("<?xml version=\"1.0\"?><PXReport version=\"2.1\" name=\"t\" type=\"report\">"
                                       "<options><pagesize>A4</pagesize></options>"
                                       "<datasources>%1</datasources>"
                                       "<details><detail id=\"d\" height=\"5\" datasource=\"%2\" descriptor=\"%3\"/>"
                                       "</details></PXReport>")
                            .arg(elements, dataSourceId, descriptor.toHtmlEscaped());
    PXReport report;
    if (prepare)
        prepare(report);
    RecordingOutput output;
    PXReportSource source;
    source.setSourceType(PXReportSource::StringSource);
    source.setReportString(xml);
    source.setFileName(reportFile);
    report.setReportSource(source);
    report.setOutput(&output, false);

    DetailRun run;
    run.result = report.runReport();
    run.hasError = report.hasError();
    run.error = report.lastErrorMsg();
    for (const RecordingOutput::Section &section : qAsConst(output.sections)) {
        if (section.id == QLatin1String("d"))
            run.rows << section.value;
    }
    const QHash<QString, QVariant> &parameters = report.reportDef()->parameters();
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        run.parameters.insert(it.key(), it.value());
    return run;
}

#endif // DATASOURCERUN_H
