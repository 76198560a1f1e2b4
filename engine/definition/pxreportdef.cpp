/*
 * Holds the parts of a report definition and decides when they are deleted: sections, variables,
 * data sources and the values registered by name. The create methods make a section, number it and
 * file it as a single section, a detail or a group section. m_fieldItems and m_dataDrivenItems
 * only point at items inside those sections, so they must be purged before a section is deleted.
 * reset() empties the definition for another use, with flags for what survives, and the destructor
 * runs it too.
 */
#include "engine/definition/pxreportdef.h"

#include "engine/items/pxreportfielditem.h"
#include "engine/items/pxreportitem.h"
#include "engine/datasources/pxreportdatasource.h"
#include "engine/datasources/pxreportdatasourcefactory.h"
#include "engine/definition/pxreportgroup.h"
#include "engine/definition/pxreportsection.h"
#include "engine/definition/pxreportvariable.h"

const PXReportOptions &PXReportDef::optionsOf(const PXReportDef *def)
{
    // The shared defaults are static, so the returned reference stays valid when there is no
    // definition.
    static const PXReportOptions defaults;
    return def ? def->options() : defaults;
}

PXReportDef::PXReportDef(QObject *parent)
    : QObject(parent), m_dataSourceFactory(PXReportDataSourceFactory::installed())
{
}

PXReportDef::~PXReportDef()
{
    reset(true, true, true, true, true);
    // The custom sources the reset kept are the definition's too.
    qDeleteAll(m_dataSources);
    m_dataSources.clear();
}

PXReportSection *PXReportDef::createSection()
{
    auto *section = new PXReportSection(this);
    // The order rises with each section made, replacements included: a page header created a
    // second time gets a new, higher number.
    section->setOrder(m_sectionCount++);
    return section;
}

// Must run while the section is alive, since it walks the section's items. The type check is what
// makes the cast to a field item valid.
void PXReportDef::forgetItemsOf(PXReportSection *section)
{
    for (PXReportItem *item : section->items()) {
        if (item->itemType() == PXReportItem::FieldType)
            m_fieldItems.removeAll(static_cast<PXReportFieldItem *>(item));
        m_dataDrivenItems.removeAll(item);
    }
}

// The slot is a reference to the member pointer, so the definition's own pointer changes. Creating
// the same single section twice deletes the first, and pointers to it that callers still hold are
// dead.
PXReportSection *PXReportDef::replaceSingleSection(PXReportSection *&slot, int type, const QString &id)
{
    if (slot) {
        // The lists would otherwise keep pointers to the items deleted with the old section.
        forgetItemsOf(slot);
        delete slot;
        slot = nullptr;
    }
    slot = createSection();
    slot->setSectionType(type);
    slot->setId(id);
    return slot;
}

PXReportSection *PXReportDef::createPageHeader()
{
    return replaceSingleSection(m_pageHeader, PXReportSection::PageHeader, QStringLiteral("PH"));
}

PXReportSection *PXReportDef::createPageFooter()
{
    return replaceSingleSection(m_pageFooter, PXReportSection::PageFooter, QStringLiteral("PF"));
}

PXReportSection *PXReportDef::createReportHeader()
{
    return replaceSingleSection(m_reportHeader, PXReportSection::ReportHeader, QStringLiteral("RH"));
}

PXReportSection *PXReportDef::createReportFooter()
{
    return replaceSingleSection(m_reportFooter, PXReportSection::ReportFooter, QStringLiteral("RF"));
}

PXReportSection *PXReportDef::createDetail()
{
    PXReportSection *section = createSection();
    section->setSectionType(PXReportSection::Detail);
    m_details.append(section);
    // Runs after the append because the default id comes from the position in the list.
    nameDetails();
    return section;
}

void PXReportDef::nameDetails()
{
    for (int i = 0; i < m_details.size(); ++i) {
        // Ids already set are kept, but their places still count: with a first detail called
        // "Orders", an unnamed second one becomes "Detail2".
        if (m_details.at(i)->id().isEmpty())
            m_details.at(i)->setId(QStringLiteral("Detail%1").arg(i + 1));
    }
}

PXReportGroup *PXReportDef::createGroup(PXReportSection *detail)
{
    if (!detail)
        return nullptr;
    // The group's number is the count before the append, so the first group of a detail gets 0 and
    // the second 1, matching its index in the list.
    auto *group = new PXReportGroup(detail, qint16(detail->groups().size()));
    detail->groups().append(group);
    return group;
}

PXReportSection *PXReportDef::createGroupHeader(PXReportGroup *group)
{
    PXReportSection *section = createSection();
    section->setSectionType(PXReportSection::GroupHeader);
    section->setGroup(group);
    // A null group is allowed: the section is then made without a link, and m_groupSections still
    // takes it in, so reset() deletes it.
    if (group)
        group->setHeader(section);
    m_groupSections.append(section);
    return section;
}

PXReportSection *PXReportDef::createGroupFooter(PXReportGroup *group)
{
    PXReportSection *section = createSection();
    section->setSectionType(PXReportSection::GroupFooter);
    section->setGroup(group);
    if (group)
        group->setFooter(section);
    m_groupSections.append(section);
    return section;
}

void PXReportDef::addDataSource(PXReportDataSource *dataSource)
{
    // The key is the id at this moment, so the source needs its id before it is added; a later
    // change doesn't move the entry.
    if (dataSource)
        m_dataSources.insert(dataSource->id(), dataSource);
}

void PXReportDef::clearDataSources(bool keepCustom)
{
    QHash<QString, PXReportDataSource *> kept;
    // The hash is not altered during the walk, only the objects it points to are deleted;
    // assigning the kept entries at the end drops the dead pointers.
    for (auto it = m_dataSources.constBegin(); it != m_dataSources.constEnd(); ++it) {
        if (keepCustom && it.value()->dataSourceType() == PXReportDataSource::CustomType)
            kept.insert(it.key(), it.value());
        else
            delete it.value();
    }
    // A kept source must not point at a parent that has just been deleted; reading links it again.
    const QList<PXReportDataSource *> keptSources = kept.values();
    for (PXReportDataSource *source : keptSources) {
        // The parent is only compared by address, which is why this works after it has been
        // deleted. A custom source under a deleted one ends up without a parent.
        if (source->parentSource() && !keptSources.contains(source->parentSource()))
            source->setParentSource(nullptr);
    }
    m_dataSources = kept;
}

void PXReportDef::addParameter(const QString &name, const QVariant &value)
{
    m_parameters.insert(name, value);
}

void PXReportDef::addParameters(const QHash<QString, QVariant> &parameters, bool clearFirst)
{
    if (clearFirst)
        m_parameters.clear();
    // Names given again are overwritten and the rest stay: a=1, b=2 with b=3 added gives a=1, b=3.
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it)
        m_parameters.insert(it.key(), it.value());
}

void PXReportDef::addVariable(PXReportVariable *variable)
{
    if (!variable)
        return;
    // Ownership passes to the definition. For an id already present, the values are copied into
    // the existing object and the new one is deleted, so pointers to the existing variable stay
    // valid, but the caller must not use the one passed in afterwards.
    PXReportVariable *existing = m_variables.value(variable->id());
    if (existing && existing != variable) {
        *existing = *variable;
        delete variable;
        return;
    }
    m_variables.insert(variable->id(), variable);
}

void PXReportDef::setConnectionValues(const QString &serverID, const QByteArray &dataKey, const QString &connectionName)
{
    m_serverID = serverID;
    m_dataKey = dataKey;
    m_connectionName = connectionName;
}

void PXReportDef::reset(bool clearRenderers, bool clearParameters, bool clearItemFunctions, bool clearStringLists,
                        bool keepCustomDataSources)
{
    // The items are deleted with their sections further down, so the lists that point at them are
    // emptied first. Clearing them whole makes forgetItemsOf() unnecessary here.
    m_fieldItems.clear();
    m_dataDrivenItems.clear();

    qDeleteAll(m_variables);
    m_variables.clear();

    // Walks the addresses of the four members so that each is set to null after the delete; a
    // later create call would otherwise delete a dead section.
    for (PXReportSection **single : {&m_pageHeader, &m_pageFooter, &m_reportHeader, &m_reportFooter}) {
        delete *single;
        *single = nullptr;
    }

    qDeleteAll(m_details);
    m_details.clear();
    // Group headers and footers share this one list, so a single pass deletes both kinds for all
    // details.
    qDeleteAll(m_groupSections);
    m_groupSections.clear();

    clearDataSources(keepCustomDataSources);

    // Sections and variables go on every reset; the flags decide about the entries registered by
    // name, which can then outlive the reading of another definition.
    if (clearRenderers)
        m_itemRenderers.clear();
    if (clearParameters)
        m_parameters.clear();
    if (clearItemFunctions)
        m_itemFunctions.clear();
    if (clearStringLists)
        m_stringLists.clear();
}
