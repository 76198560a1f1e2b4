#ifndef PXREPORTDEF_H
#define PXREPORTDEF_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "engine/definition/pxreporterror.h"
#include "engine/definition/pxreportoptions.h"

class PXReportSection;
class PXReportGroup;
class PXReportVariable;
class PXReportDataSource;
class PXReportDataSourceFactory;
class PXReportItem;
class PXReportFieldItem;
class PXReportItemFunction;
class PXReportGraphRenderer;
class QAbstractItemModel;
class QAbstractItemView;

// The in-memory model of one report definition: sections with their items, details with their
// groups, data sources, variables, parameters, scripts, options and the report's error record.
class PXReportDef : public QObject
{
    Q_OBJECT

public:
    explicit PXReportDef(QObject *parent = nullptr);
    ~PXReportDef() override;

    // Every section of the definition is created here, with the definition as parent object.
    virtual PXReportSection *createSection();

    // Sections. A single section created again replaces (and deletes) the former one.
    PXReportSection *createPageHeader();
    PXReportSection *createPageFooter();
    PXReportSection *createReportHeader();
    PXReportSection *createReportFooter();
    PXReportSection *createDetail();
    PXReportGroup *createGroup(PXReportSection *detail);
    PXReportSection *createGroupHeader(PXReportGroup *group);
    PXReportSection *createGroupFooter(PXReportGroup *group);

    PXReportSection *pageHeader() const { return m_pageHeader; }
    PXReportSection *pageFooter() const { return m_pageFooter; }
    PXReportSection *reportHeader() const { return m_reportHeader; }
    PXReportSection *reportFooter() const { return m_reportFooter; }
    const QList<PXReportSection *> &details() const { return m_details; }
    const QList<PXReportSection *> &groupSections() const { return m_groupSections; }
    void nameDetails();

    // Data sources, owned, one per id.
    void addDataSource(PXReportDataSource *dataSource);
    PXReportDataSource *dataSource(const QString &id) const { return m_dataSources.value(id); }
    const QHash<QString, PXReportDataSource *> &dataSources() const { return m_dataSources; }
    void clearDataSources(bool keepCustom);
    PXReportDataSourceFactory *dataSourceFactory() const { return m_dataSourceFactory; }

    // Parameters: those the application sets and those the document declares.
    void addParameter(const QString &name, const QVariant &value);
    void addParameters(const QHash<QString, QVariant> &parameters, bool clearFirst);
    QVariant parameterValue(const QString &name) const { return m_parameters.value(name); }
    const QHash<QString, QVariant> &parameters() const { return m_parameters; }

    // Variables, owned, one per id. A variable whose id exists updates the existing object,
    // which stays; the given one is deleted.
    void addVariable(PXReportVariable *variable);
    PXReportVariable *variable(const QString &id) const { return m_variables.value(id); }
    const QHash<QString, PXReportVariable *> &variables() const { return m_variables; }

    void addScript(const QString &id, const QString &text) { m_scripts.insert(id, text); }
    QString script(const QString &id) const { return m_scripts.value(id); }
    const QHash<QString, QString> &scripts() const { return m_scripts; }

    // Items kept in reading order for look-ups; the sections own them.
    void addFieldItem(PXReportFieldItem *item) { m_fieldItems.append(item); }
    const QList<PXReportFieldItem *> &fieldItems() const { return m_fieldItems; }
    void addDataDrivenItem(PXReportItem *item) { m_dataDrivenItems.append(item); }
    const QList<PXReportItem *> &dataDrivenItems() const { return m_dataDrivenItems; }

    // Registries the application may fill; nothing is owned.
    QHash<QString, QAbstractItemModel *> &itemModels() { return m_itemModels; }
    QHash<QString, PXReportGraphRenderer *> &itemRenderers() { return m_itemRenderers; }
    QHash<QString, QAbstractItemView *> &tableViews() { return m_tableViews; }
    QHash<QString, QStringList> &stringLists() { return m_stringLists; }
    QHash<QString, PXReportItemFunction *> &itemFunctions() { return m_itemFunctions; }
    PXReportItemFunction *itemFunction(const QString &id) const { return m_itemFunctions.value(id); }

    PXReportOptions &options() { return m_options; }
    const PXReportOptions &options() const { return m_options; }
    // The options of a definition; defaults for what belongs to none (built in code).
    static const PXReportOptions &optionsOf(const PXReportDef *def);
    PXReportError *errorRecord() { return &m_error; }
    const PXReportError *errorRecord() const { return &m_error; }

    // Connection values the unit data sources copy when they are constructed.
    void setConnectionValues(const QString &serverID, const QByteArray &dataKey, const QString &connectionName);
    QString serverID() const { return m_serverID; }
    QByteArray dataKey() const { return m_dataKey; }
    QString connectionName() const { return m_connectionName; }

    // Folder of this definition's own source: relative file names of its run resolve against it,
    // so concurrent runs never see each other's folders. Empty until a source loads.
    QString reportPath() const { return m_reportPath; }
    void setReportPath(const QString &folder) { m_reportPath = folder; }

    void reset(bool clearRenderers, bool clearParameters, bool clearItemFunctions, bool clearStringLists,
               bool keepCustomDataSources);
    void clearForRun(bool flag) { reset(flag, flag, flag, flag, true); }

private:
    PXReportSection *replaceSingleSection(PXReportSection *&slot, int type, const QString &id);
    void forgetItemsOf(PXReportSection *section);

    PXReportSection *m_pageHeader = nullptr;
    PXReportSection *m_pageFooter = nullptr;
    PXReportSection *m_reportHeader = nullptr;
    PXReportSection *m_reportFooter = nullptr;
    PXReportDataSourceFactory *m_dataSourceFactory = nullptr;
    PXReportOptions m_options;
    PXReportError m_error;
    QHash<QString, PXReportDataSource *> m_dataSources;
    QHash<QString, PXReportVariable *> m_variables;
    QHash<QString, QVariant> m_parameters;
    QHash<QString, PXReportItemFunction *> m_itemFunctions;
    QHash<QString, QString> m_scripts;
    QHash<QString, PXReportGraphRenderer *> m_itemRenderers;
    QHash<QString, QStringList> m_stringLists;
    QHash<QString, QAbstractItemModel *> m_itemModels;
    QHash<QString, QAbstractItemView *> m_tableViews;
    QList<PXReportSection *> m_details;
    QList<PXReportSection *> m_groupSections;
    QList<PXReportFieldItem *> m_fieldItems;
    QList<PXReportItem *> m_dataDrivenItems;
    QString m_serverID;
    QByteArray m_dataKey;
    QString m_connectionName;
    QString m_reportPath;
    int m_sectionCount = 0;
};

#endif // PXREPORTDEF_H
