#ifndef PXREPORTTEXTOUTPUT_H
#define PXREPORTTEXTOUTPUT_H

#include <QHash>
#include <QString>

#include "engine/outputs/pxreportoutput.h"

class QFile;
class QTextStream;

// Writes a report as a plain text file driven by a template. The template holds one block per
// kind of section, between a line "<!-- BEGIN {key} -->" and a line "<!-- END -->"; each time a
// section is rendered its block is evaluated (fields, parameters, variables, field items,
// expressions) and appended to the file. Keys: DH and DF (start and end of the file), PH, PF, RH,
// RF, "D.<detail id>", "GH.<detail id>.<group id>", "GF.<detail id>.<group id>". The file is
// written under a temporary name and takes its own when the report has ended: a run that failed
// leaves none, and an older file of the name stays as it was.
class PXReportTextOutput : public PXReportOutput
{
    Q_OBJECT

public:
    explicit PXReportTextOutput(QObject *parent = nullptr);
    ~PXReportTextOutput() override;

    void setTemplateFileName(const QString &fileName) { m_templateFileName = fileName; }
    QString templateFileName() const { return m_templateFileName; }

    // Reads the template; false when it is missing, empty or malformed.
    bool setup() override;
    void cleanup() override;
    // Opens the output file and writes the DH block; false when the file cannot be opened.
    bool begin() override;
    void end() override;
    // Drops what was written: the file does not take its name.
    void abort() override;
    void newPage() override;
    // Evaluates the section's block and writes it. A block that does not evaluate is not written
    // and stops the run with the reason.
    bool renderSection(PXReportSection *section, PXReportRenderContext *context) override;

    // The key of a section's block, and its block (empty when the template has none).
    static QString blockKey(const PXReportSection *section);
    QString blockFor(const PXReportSection *section) const;
    // Whether the last setup refused the template.
    bool templateRefused() const { return m_templateRefused; }

private:
    // One template line; false when it breaks the block rule.
    bool readTemplateLine(const QString &line);
    void closeFile();

    QTextStream *m_stream = nullptr;
    QFile *m_file = nullptr;
    bool m_inBlock = false;
    QString m_templateFileName;
    QHash<QString, QString> m_blocks;
    QString m_blockText;
    QString m_blockKey;
    bool m_templateRefused = false;
};

#endif // PXREPORTTEXTOUTPUT_H
