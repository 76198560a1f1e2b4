/*
 * Opens, refreshes and closes the data sources of a run and lends them the store of rows already
 * read. Opening a run takes the OpenSub sources first, then builds the relation between the
 * sources and lets it open them. A single source goes through evaluation, opening, parameters and
 * the check for rows, in that order. Failures are recorded on the director and end the opening
 * with false.
 */
#include "engine/render/pxreportrunsources.h"

#include "engine/datasources/pxreportdatasource.h"
#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreporterror.h"
#include "engine/items/pxreportitem.h"
#include "engine/render/pxreportdatasourcerelation.h"
#include "engine/render/pxreportdirector.h"
#include "engine/render/pxreportrowreplay.h"

PXReportRunSources::PXReportRunSources(PXReportDirector *director, int replayLimit)
    : m_director(director)
{
    // A limit of zero or less makes no replay, and lendRowReplay() then does nothing.
    if (replayLimit > 0)
        m_rowReplay = std::make_unique<PXReportRowReplay>(replayLimit);
}

PXReportRunSources::~PXReportRunSources() = default;

void PXReportRunSources::lendRowReplay(bool on)
{
    PXReportDef *def = m_director->reportDef();
    if (!def || !m_rowReplay)
        return;
    const auto &sources = def->dataSources();
    // The sources get a plain pointer while this object keeps the ownership, so the loan has to be
    // taken back before this object goes.
    for (PXReportDataSource *dataSource : sources)
        dataSource->setStatementRunner(on ? m_rowReplay.get() : nullptr);
}

bool PXReportRunSources::open()
{
    PXReportDirector *d = m_director;
    PXReportDef *def = d->reportDef();
    m_subDataSource = nullptr;
    const auto &sources = def->dataSources();
    if (sources.isEmpty()) {
        d->recordError(tr("No datasource is defined."));
        return false;
    }
    // The sources share the definition's error record, which is where open(dataSource) reads the
    // reason for a failure.
    for (PXReportDataSource *dataSource : sources)
        dataSource->setErrorRecord(def->errorRecord());
    for (PXReportDataSource *dataSource : sources) {
        if (dataSource->openRole() == PXReportDataSource::OpenSub && !dataSource->isOpened()
            && !d->openDataSource(dataSource))
            return false;
    }

    if (!m_relation)
        m_relation = std::make_unique<PXReportDataSourceRelation>(d);
    // The relation is built while it has no children and then kept for later calls, until close()
    // drops it.
    if (m_relation->childCount() == 0 && !m_relation->build(sources)) {
        d->recordError(m_relation->message());
        return false;
    }
    if (!m_relation->openAll()) {
        if (!d->hasError())
            d->recordError(tr("The data sources could not be opened."));
        return false;
    }
    return true;
}

bool PXReportRunSources::open(PXReportDataSource *dataSource)
{
    PXReportDirector *d = m_director;
    PXReportDef *def = d->reportDef();
    if (!dataSource)
        return false;
    // A source that is open already or disabled counts as success, without signals, parameters or
    // the check for rows.
    if (dataSource->isOpened() || !dataSource->isEnabled())
        return true;
    dataSource->evaluate(d->context());
    emit d->dataSourceOpen(dataSource->id());
    d->doProcessEvents();

    if (!dataSource->open()) {
        const QString message = def->errorRecord()->errorMessage();
        d->recordError(QStringLiteral("Cannot open datasource \"%1\"\nError: %2").arg(dataSource->id(), message));
        return false;
    }
    if (dataSource->openRole() == PXReportDataSource::OpenSub) {
        m_subDataSource = dataSource;
        dataSource->first();
    }
    if (dataSource->hasParameters()) {
        // The parameters join the definition before the items that show them reload their content.
        def->addParameters(dataSource->parameters(), false);
        const auto &items = def->dataDrivenItems();
        for (PXReportItem *item : items) {
            if (item->resourceKind() == PXReportItemData::Param)
                item->reloadParameterContent();
        }
    }
    emit d->dataSourceOpened(dataSource->id(), dataSource->size());

    const int rows = dataSource->rowCount();
    // Zero rows are an error just for an OpenBegin source that does not allow it. Other empty
    // sources succeed but are not marked available here.
    if (dataSource->openRole() == PXReportDataSource::OpenBegin && !dataSource->allowEmpty() && rows == 0) {
        d->recordError(tr("Data not found in datasource: %1").arg(dataSource->id()));
        return false;
    }
    if (rows != 0) {
        dataSource->first();
        dataSource->setAvailable(true);
    }
    return true;
}

void PXReportRunSources::refresh()
{
    const auto &sources = m_director->reportDef()->dataSources();
    for (PXReportDataSource *dataSource : sources)
        dataSource->setAvailable(true);
    for (PXReportDataSource *dataSource : sources) {
        const int role = dataSource->openRole();
        // Group sources are left to printHeaders(), which updates them when their group changes;
        // OpenSub sources keep the rows they have.
        if (role == PXReportDataSource::OpenSub || role == PXReportDataSource::OpenGroup)
            continue;
        dataSource->evaluate(m_director->context());
        if (dataSource->update())
            dataSource->first();
    }
}

void PXReportRunSources::close()
{
    if (PXReportDef *def = m_director->reportDef()) {
        const auto &sources = def->dataSources();
        for (PXReportDataSource *dataSource : sources)
            dataSource->close();
    }
    // The relation goes even without a definition, so the next open() builds a new one. The row
    // replay stays, with the rows it kept.
    m_relation.reset();
}
