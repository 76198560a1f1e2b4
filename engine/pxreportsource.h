#ifndef PXREPORTSOURCE_H
#define PXREPORTSOURCE_H

#include <QCoreApplication>
#include <QString>

class PXReportDef;
class PXReportXMLDefReader;

// Where a report definition comes from. The agent always hands the definition over as a string
// (source type 5) together with a name whose folder relative file names resolve against.
class PXReportSource
{
    Q_DECLARE_TR_FUNCTIONS(PXReportSource)

public:
    enum SourceType { FileSource = 0, DatabaseSource = 1, StringSource = 5 };

    PXReportSource();
    PXReportSource(const PXReportSource &other) = default;
    PXReportSource &operator=(const PXReportSource &other) = default;
    virtual ~PXReportSource();

    // Reads the definition into the reader's definition; failures go to the error record of
    // the definition set with setReportDef.
    virtual bool load(PXReportXMLDefReader *reader);
    virtual bool loadFromString(PXReportXMLDefReader *reader);

    int sourceType() const { return m_sourceType; }
    void setSourceType(int type) { m_sourceType = type; }

    QString reportString() const { return m_reportString; }
    void setReportString(const QString &text) { m_reportString = text; }

    // Also publishes the folder of the name as the process-wide report path.
    QString fileName() const { return m_fileName; }
    void setFileName(const QString &name);
    // The folder of the file name ("." for a bare name): what this source's definition resolves
    // relative file names against.
    QString reportFolder() const;

    PXReportDef *reportDef() const { return m_reportDef; }
    void setReportDef(PXReportDef *def) { m_reportDef = def; }

    void copyFrom(const PXReportSource &other);

private:
    int m_sourceType = FileSource;
    PXReportDef *m_reportDef = nullptr;
    QString m_fileName;
    QString m_reportString;
};

#endif // PXREPORTSOURCE_H
