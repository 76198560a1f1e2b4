/*
 * Builds a report definition from the elements the base reader walks through. The base class calls
 * these overrides in document order; attributes are taken while the reader still stands on the
 * start element, before children or text are read. Look-ups see the definition as it is at that
 * moment, so parameters have to be read before the data sources that name them, and data sources
 * before the details that use them, unless the definition holds them already. Failures are
 * reported through raiseError, which ends the reading loops.
 */
#include "engine/definition/pxreportxmldefreader.h"

#include "engine/items/pxreportfielditem.h"
#include "engine/items/pxreportitem.h"
#include "engine/datasources/pxreportdatasource.h"
#include "engine/datasources/pxreportdatasourcefactory.h"
#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreportgroup.h"
#include "engine/datasources/pxreportitemmodeldatasource.h"
#include "engine/definition/pxreportsection.h"
#include "engine/datasources/pxreportsqldatasource.h"
#include "engine/datasources/pxreportstringlistdatasource.h"
#include "engine/datasources/pxreporttextdatasource.h"
#include "engine/pxreporttypedvalue.h"
#include "engine/pxreportutils.h"
#include "engine/definition/pxreportvariable.h"
#include "engine/datasources/pxreportxmldatasource.h"

// Inside the constructor the virtual call runs this class's initReader, not one of a subclass.
// m_def has to be set first, because initReader takes the options from it.
PXReportXMLDefReader::PXReportXMLDefReader(PXReportDef *def)
{
    m_def = def;
    initReader();
}

PXReportXMLDefReader::~PXReportXMLDefReader() = default;

void PXReportXMLDefReader::initReader()
{
    // The base reader rejects a document whose root element has another name.
    m_rootElementName = QStringLiteral("PXReport");
    m_options = m_def ? &m_def->options() : nullptr;
}

// All parameters are collected before the definition gets them in one call; of two with the same
// id the later one wins.
void PXReportXMLDefReader::readParameters()
{
    QHash<QString, QVariant> parameters;
    readParameterElements(parameters);
    m_def->addParameters(parameters, false);
}

void PXReportXMLDefReader::readDataSources()
{
    readContainer([this](const QStringRef &name) {
        if (name != QLatin1String("datasource"))
            return false;
        readDataSource();
        return true;
    });
    // Done after the whole list is read, so that a child may stand before its parent in the
    // document.
    linkChildDataSources();
}

PXReportDataSource *PXReportXMLDefReader::createCustomDataSource(const QString &id)
{
    if (PXReportDataSource *existing = m_def->dataSource(id))
        return existing;
    PXReportDataSourceFactory *factory = m_def->dataSourceFactory();
    return factory ? factory->createDataSource(id, m_def) : nullptr;
}

// Reuses or creates the source, sets its attributes, lets it read its own, stores it, and takes
// the element text last. The element text is a specification, a parameter name or a location,
// depending on the source attribute.
void PXReportXMLDefReader::readDataSource()
{
    // The index found here is compared with the PXReportDataSource type constants, so the order
    // must match them. The same goes for the kinds and roles below.
    static const char *const types[] = {"sql", "txt", "xml", "list", "model", "custom"};
    static const char *const kinds[] = {"static", "file", "http", "ftp", "parameter"};
    static const char *const roles[] = {"begin", "child", "group", "sub"};

    const QString id = attribToString(QStringLiteral("id"));
    PXReportDataSource *source = m_def->dataSource(id);

    const QString typeText = attribToString(QStringLiteral("type"));
    const int type = nameIndex(typeText, types);
    if (type < 0) {
        raiseError(tr("Invalid datasource type: %1").arg(typeText));
        return;
    }
    // An absent or unknown kind becomes "static" and an absent or unknown role "begin": nameIndex
    // gives a negative number, which qMax raises to 0.
    const int kind = qMax(0, nameIndex(attribToString(QStringLiteral("source")), kinds));
    const int role = qMax(0, nameIndex(attribToString(QStringLiteral("openRole")), roles));

    // A source already in the definition under this id is filled in again rather than replaced;
    // the type attribute then makes no object, but must still be a valid name.
    if (!source) {
        switch (type) {
        case PXReportDataSource::SqlType:
            source = new PXReportSQLDataSource(m_def);
            break;
        case PXReportDataSource::TextType:
            source = new PXReportTextDataSource(m_def);
            break;
        case PXReportDataSource::XmlType:
            source = new PXReportXMLDataSource(m_def);
            break;
        case PXReportDataSource::ListType:
            source = new PXReportStringListDataSource(m_def);
            break;
        case PXReportDataSource::ModelType:
            source = new PXReportItemModelDataSource(m_def);
            break;
        // Only "custom", the last name in the list, gets here.
        default:
            source = createCustomDataSource(id);
            break;
        }
    }
    if (!source) {
        // A misspelt id would otherwise print the report without its data.
        raiseError(tr("Unknown custom datasource id: %1").arg(id));
        return;
    }

    source->setId(id);
    source->setSourceKind(kind);
    source->setOpenRole(role);
    if (isAttrib(QStringLiteral("parentID")))
        source->setParentId(attribToString(QStringLiteral("parentID")));
    if (isAttrib(QStringLiteral("briefDesc")))
        source->setBriefDescription(attribToString(QStringLiteral("briefDesc")));
    // The two attributes say the opposite of each other; when both are given, allowEmpty is read
    // later and wins.
    if (isAttrib(QStringLiteral("emptyIsForbidden")))
        source->setAllowEmpty(!attribToBool(QStringLiteral("emptyIsForbidden")));
    if (isAttrib(QStringLiteral("allowEmpty")))
        source->setAllowEmpty(attribToBool(QStringLiteral("allowEmpty")));
    if (isAttrib(QStringLiteral("primaryKeyColumn")))
        source->setPrimaryKeyColumn(attribToInt(QStringLiteral("primaryKeyColumn")));
    // Written even without the attribute, unlike the settings above, so a reused source that was
    // disabled is enabled again.
    source->setEnabled(isAttrib(QStringLiteral("enabled")) ? attribToBool(QStringLiteral("enabled")) : true);

    // Must leave the reader on the datasource start element, because readElementText below starts
    // from there.
    source->read(this);

    // Stored before the text is read, so that a source whose element fails to read is still
    // owned and cleared with the definition's sources.
    m_def->addDataSource(source);

    const QString text = readElementText().trimmed();
    switch (kind) {
    case PXReportDataSource::StaticSource:
        source->setSpecification(text);
        break;
    // The text is a parameter name. A non-empty value of that parameter becomes the specification;
    // otherwise the specification is left as it is. The name itself is kept as the file name in
    // both cases.
    case PXReportDataSource::ParameterSource: {
        const QVariant value = m_def->parameterValue(text);
        if (value.isValid() && !value.toString().isEmpty())
            source->setSpecification(value.toString());
        source->setFileName(text);
        break;
    }
    // For file, http and ftp the text is the location.
    default:
        source->setFileName(text);
        break;
    }
}

void PXReportXMLDefReader::linkChildDataSources()
{
    const QHash<QString, PXReportDataSource *> &sources = m_def->dataSources();
    for (PXReportDataSource *source : sources) {
        if (source->openRole() != PXReportDataSource::OpenChild)
            continue;
        // A parent id that matches no source gives a null parent.
        source->setParentSource(sources.value(source->parentId()));
    }
}

void PXReportXMLDefReader::readVariables()
{
    readContainer([this](const QStringRef &name) {
        if (name != QLatin1String("variable"))
            return false;
        readVariable();
        return true;
    });
}

// Attributes come first, since readElementText moves on to the end of the element.
void PXReportXMLDefReader::readVariable()
{
    auto *variable = new PXReportVariable;
    variable->setName(attribToString(QStringLiteral("id")));
    variable->setFunctionByName(attribToString(QStringLiteral("funcType")));
    variable->setScopeByName(attribToString(QStringLiteral("scope")));
    // Must follow setFunctionByName, which decides whether the number becomes the start count or
    // the start value.
    variable->setInitialValue(attribToReal(QStringLiteral("initValue")));
    variable->setExpression(readElementText());
    // This overload sets only the published value and its type; the start value takes effect at
    // reset.
    variable->setValue(QVariant(0), PXReportTypedValue::Num);
    m_def->addVariable(variable);
}

void PXReportXMLDefReader::readScripts()
{
    readContainer([this](const QStringRef &name) {
        if (name != QLatin1String("script"))
            return false;
        readScript();
        return true;
    });
}

void PXReportXMLDefReader::readScript()
{
    // Taken in a statement of its own: as an argument beside readElementText it could be evaluated
    // after the reader has left the start element.
    const QString id = attribToString(QStringLiteral("id"));
    m_def->addScript(id, readElementText());
}

// The attributes must come first, because readItems moves the reader off the section's start
// element. The items stand directly inside the section element here, while a detail wraps them in
// an items element.
void PXReportXMLDefReader::readSingleSection(PXReportSection *section)
{
    readSectionAttributes(section);
    readItems(section);
}

void PXReportXMLDefReader::readPageHeader()
{
    readSingleSection(m_def->createPageHeader());
}

void PXReportXMLDefReader::readPageFooter()
{
    readSingleSection(m_def->createPageFooter());
}

void PXReportXMLDefReader::readReportHeader()
{
    readSingleSection(m_def->createReportHeader());
}

void PXReportXMLDefReader::readReportFooter()
{
    readSingleSection(m_def->createReportFooter());
}

void PXReportXMLDefReader::readDetails()
{
    readContainer([this](const QStringRef &name) {
        if (name != QLatin1String("detail"))
            return false;
        readDetail();
        return true;
    });
}

// All attributes are read before readContainer moves on to the children. The items and groups
// elements may come in either order.
void PXReportXMLDefReader::readDetail()
{
    PXReportSection *detail = m_def->createDetail();
    readSectionAttributes(detail);
    detail->setDataSourceId(attribToString(QStringLiteral("datasource")));
    detail->setDataSourceId2(attribToString(QStringLiteral("datasource2")));
    detail->setPageBreakExpression(attribToString(QStringLiteral("pageBreakExp")));
    // Resolved at once, so only data sources known by now can be found.
    detail->setDataSource(m_def->dataSource(detail->dataSourceId()));

    readContainer([this, detail](const QStringRef &name) {
        if (name == QLatin1String("items"))
            readItems(detail);
        else if (name == QLatin1String("groups"))
            readGroups(detail);
        else
            return false;
        return true;
    });
}

void PXReportXMLDefReader::readGroups(PXReportSection *detail)
{
    readContainer([this, detail](const QStringRef &name) {
        if (name != QLatin1String("group"))
            return false;
        readGroup(detail);
        return true;
    });
}

// Reads the group's own settings, then its header and footer, which both need the group id for
// their section ids.
void PXReportXMLDefReader::readGroup(PXReportSection *detail)
{
    PXReportGroup *group = m_def->createGroup(detail);
    group->setGroupId(attribToString(QStringLiteral("id")));
    const QString expression = attribToString(QStringLiteral("groupExp"));
    // A literal "0" is replaced by the constant expression; any other text, even an empty one, is
    // passed on unchanged.
    group->setGroupExpression(expression == QLatin1String("0") ? PXReportGroup::ConstantExpression : expression);
    group->setResetVariables(attribToString(QStringLiteral("resetVariables")));
    group->setReprintHeader(attribToBool(QStringLiteral("reprintHeader")));
    group->setStartsOnNewPage(attribToBool(QStringLiteral("startsOnNewPage")));
    if (isAttrib(QStringLiteral("pageBreakExp")))
        group->setPageBreakExpression(attribToString(QStringLiteral("pageBreakExp")));

    readContainer([this, group](const QStringRef &name) {
        if (name == QLatin1String("groupheader"))
            readGroupHeader(group);
        else if (name == QLatin1String("groupfooter"))
            readGroupFooter(group);
        else
            return false;
        return true;
    });
}

void PXReportXMLDefReader::readGroupHeader(PXReportGroup *group)
{
    PXReportSection *section = m_def->createGroupHeader(group);
    // Set before the attributes are read, so that an id attribute can still replace it: group "g1"
    // gives "GH_g1" otherwise.
    section->setId(QStringLiteral("GH_") + group->groupId());
    readSingleSection(section);
}

void PXReportXMLDefReader::readGroupFooter(PXReportGroup *group)
{
    PXReportSection *section = m_def->createGroupFooter(group);
    // A preset as for the header, with its own prefix so that the two bands of one group differ.
    section->setId(QStringLiteral("GF_") + group->groupId());
    readSingleSection(section);
}

void PXReportXMLDefReader::registerFieldItem(PXReportFieldItem *item)
{
    m_def->addFieldItem(item);
}

// Runs after the item has read its element, when its settings are in place for the test.
void PXReportXMLDefReader::afterItemRead(PXReportItem *item)
{
    if (item->isDataDriven())
        m_def->addDataDrivenItem(item);
}

// Replaces the whole font, not just the family; readFont applies size, weight and the rest on top.
void PXReportXMLDefReader::defaultFont(QFont &font)
{
    font = m_def->options().defaultFont();
}
