#ifndef PXREPORTXMLDEFREADER_H
#define PXREPORTXMLDEFREADER_H

#include "engine/definition/pxreportxmlreader.h"

class PXReportDataSource;
class PXReportGroup;

// Reads a report-definition document into a definition (built for one read).
class PXReportXMLDefReader : public PXReportXMLReader
{
    Q_DECLARE_TR_FUNCTIONS(PXReportXMLDefReader)

public:
    explicit PXReportXMLDefReader(PXReportDef *def);
    ~PXReportXMLDefReader() override;

    void initReader() override;
    void readParameters() override;
    void readDataSources() override;
    void readDataSource() override;
    void readVariables() override;
    void readVariable() override;
    void readScripts() override;
    void readScript() override;
    void readPageHeader() override;
    void readPageFooter() override;
    void readReportHeader() override;
    void readReportFooter() override;
    void readDetails() override;
    void registerFieldItem(PXReportFieldItem *item) override;
    void afterItemRead(PXReportItem *item) override;
    void defaultFont(QFont &font) override;

    virtual void readDetail();
    virtual void readGroups(PXReportSection *detail);
    virtual void readGroup(PXReportSection *detail);
    virtual void readGroupHeader(PXReportGroup *group);
    virtual void readGroupFooter(PXReportGroup *group);
    // A "custom" source: the definition's source of that id, else what the definition's factory
    // makes of it (null when it knows none). The agent's unit sources come from its factory.
    virtual PXReportDataSource *createCustomDataSource(const QString &id);

    // Hands each child source its parent, by parent id (run at the end of a datasources element).
    void linkChildDataSources();

private:
    void readSingleSection(PXReportSection *section);
};

#endif // PXREPORTXMLDEFREADER_H
