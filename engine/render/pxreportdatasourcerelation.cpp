#include "engine/render/pxreportdatasourcerelation.h"

#include <QCoreApplication>
#include <QSet>

#include "engine/datasources/pxreportdatasource.h"
#include "engine/datasources/pxreportsqlrunahead.h"

#include "engine/evaluation/pxreportevaluator.h"
#include "engine/render/pxreportdirector.h"

namespace {

QString trRelation(const char *text)
{
    return QCoreApplication::translate("PXReportDataSourceRelation", text);
}

} // namespace

PXReportDataSourceRelation::PXReportDataSourceRelation(PXReportDirector *director, PXReportDataSource *dataSource,
                                                       PXReportDataSourceRelation *parent)
    : m_parent(parent), m_dataSource(dataSource), m_director(director)
{
}

PXReportDataSourceRelation::~PXReportDataSourceRelation()
{
    qDeleteAll(m_children);
}

PXReportDataSourceRelation *PXReportDataSourceRelation::root()
{
    PXReportDataSourceRelation *node = this;
    while (node->m_parent)
        node = node->m_parent;
    return node;
}

void PXReportDataSourceRelation::setEvaluator(PXReportEvaluator *evaluator)
{
    m_evaluator = evaluator;
}

PXReportRenderContext *PXReportDataSourceRelation::context() const
{
    if (m_director)
        return m_director->context();
    const PXReportDataSourceRelation *node = this;
    while (node->m_parent)
        node = node->m_parent;
    return node->m_evaluator;
}

bool PXReportDataSourceRelation::build(const QHash<QString, PXReportDataSource *> &dataSources)
{
    m_message.clear();
    QList<PXReportDataSource *> pending;
    for (auto it = dataSources.cbegin(); it != dataSources.cend(); ++it) {
        PXReportDataSource *source = it.value();
        if (!source || !source->isEnabled())
            continue;
        if (source->openRole() == PXReportDataSource::OpenChild && !dataSources.contains(source->parentId())) {
            m_message = trRelation("Invalid child data source, \"%1\" parent id not found").arg(source->parentId());
            return false;
        }
        pending.append(source);
    }

    // Passes over the sources while one of them finds its place; a pass that places nothing
    // leaves only sources whose parent never gets a place (a group or sub source, or a cycle).
    while (!pending.isEmpty()) {
        bool progress = false;
        for (auto it = dataSources.cbegin(); it != dataSources.cend(); ++it) {
            PXReportDataSource *source = it.value();
            if (!pending.contains(source))
                continue;
            switch (source->openRole()) {
            case PXReportDataSource::OpenBegin:
            case PXReportDataSource::OpenChild:
                if (insert(source)) {
                    pending.removeOne(source);
                    progress = true;
                }
                break;
            default:
                pending.removeOne(source);
                progress = true;
                break;
            }
        }
        if (!progress) {
            m_message = trRelation("Could not open data source relation at data source %1").arg(pending.first()->id());
            return false;
        }
    }
    return true;
}

bool PXReportDataSourceRelation::insert(PXReportDataSource *dataSource)
{
    if (!dataSource->isEnabled())
        return false;
    if (dataSource->openRole() == PXReportDataSource::OpenBegin) {
        m_children.append(new PXReportDataSourceRelation(m_director, dataSource, this));
        return true;
    }
    if (dataSource->openRole() == PXReportDataSource::OpenChild)
        return insertChild(dataSource);
    return false;
}

bool PXReportDataSourceRelation::insertChild(PXReportDataSource *dataSource)
{
    for (PXReportDataSourceRelation *child : qAsConst(m_children)) {
        if (child->m_dataSource && child->m_dataSource->id() == dataSource->parentId()) {
            child->m_children.append(new PXReportDataSourceRelation(m_director, dataSource, child));
            return true;
        }
    }
    for (PXReportDataSourceRelation *child : qAsConst(m_children)) {
        if (child->insertChild(dataSource))
            return true;
    }
    return false;
}

bool PXReportDataSourceRelation::openAll()
{
    // The statements of the sources that begin the tree depend on nothing but the report's parameters: where
    // the connection carries them, they go to the database in one request before the first opens. The
    // second pass has their rows already.
    if (m_director && m_director->pass() != PXReportDirector::SecondPass) {
        QList<PXReportDataSource *> opening;
        collectOpening(opening);
        PXReportSqlRunAhead::runOpenings(opening, context());
    }
    for (PXReportDataSourceRelation *child : qAsConst(m_children)) {
        if (!child->refresh(MoveFirst))
            return false;
    }
    return true;
}

bool PXReportDataSourceRelation::first(PXReportDataSource *dataSource)
{
    return move(dataSource, MoveFirst);
}

bool PXReportDataSourceRelation::last(PXReportDataSource *dataSource)
{
    return move(dataSource, MoveLast);
}

bool PXReportDataSourceRelation::next(PXReportDataSource *dataSource)
{
    return move(dataSource, MoveNext);
}

bool PXReportDataSourceRelation::previous(PXReportDataSource *dataSource)
{
    return move(dataSource, MovePrevious);
}

bool PXReportDataSourceRelation::move(PXReportDataSource *dataSource, int kind)
{
    if (!dataSource)
        return false;
    PXReportDataSourceRelation *node = nullptr;
    if (m_cachedNode && m_cachedNode->m_dataSource == dataSource) {
        node = m_cachedNode;
    } else {
        for (PXReportDataSourceRelation *child : qAsConst(m_children)) {
            if (child->m_dataSource == dataSource) {
                node = child;
                break;
            }
        }
    }
    if (!node)
        return false;
    m_cachedNode = node;
    return node->step(kind);
}

bool PXReportDataSourceRelation::step(int kind)
{
    if (!m_dataSource)
        return false;

    const int count = m_children.size();
    bool childStepped = false;
    // A child that could not move is not asked again within the same step.
    QSet<int> failed;
    while (m_currentChild >= 0 && m_currentChild < count && !failed.contains(m_currentChild)) {
        if (m_children.at(m_currentChild)->step(kind)) {
            childStepped = true;
            break;
        }
        failed.insert(m_currentChild);
        if (m_currentChild <= 0)
            break;
        switch (kind) {
        case MoveNext:
            ++m_currentChild;
            break;
        case MovePrevious:
            --m_currentChild;
            break;
        case MoveFirst:
            m_currentChild = 0;
            break;
        default:
            m_currentChild = count - 1;
            break;
        }
    }
    if (kind == MoveNext && m_currentChild >= count)
        m_currentChild = qMax(0, count - 1);
    if (kind == MovePrevious && m_currentChild < 0)
        m_currentChild = 0;
    if (childStepped)
        return true;

    bool moved = false;
    switch (kind) {
    case MoveNext:
        moved = m_dataSource->next();
        break;
    case MovePrevious:
        moved = m_dataSource->previous();
        break;
    case MoveFirst:
        moved = m_dataSource->first();
        break;
    default:
        moved = m_dataSource->last();
        break;
    }
    if (moved && count > 0)
        m_children.at(qBound(0, m_currentChild, count - 1))->refresh(kind);
    return moved;
}

bool PXReportDataSourceRelation::refresh(int kind)
{
    if (m_dataSource) {
        PXReportDataSource *parentSource = m_parent ? m_parent->m_dataSource : nullptr;
        if (parentSource)
            m_dataSource->setForeignKeyValue(parentSource->primaryKeyValue());
        // At its parent's first row a child runs the statements for the parent's later rows ahead: the run
        // keeps their rows, and each later row finds them without waiting for the database. The second pass
        // has them all already.
        const bool ahead = kind == MoveFirst && parentSource && m_director
                           && m_director->pass() != PXReportDirector::SecondPass;
        PXReportKeysAhead keysAhead(parentSource);
        // They go with the refresh's own statement only where the refresh stands or falls with that
        // statement (an opening, or an update that an empty result does not fail): where it fails, so does
        // the refresh, and nothing ahead of it is needed.
        if (ahead && (!m_dataSource->isOpened() || m_dataSource->allowEmpty()))
            m_dataSource->setKeysAhead(&keysAhead);
        bool result = false;
        if (m_dataSource->isOpened()) {
            m_dataSource->evaluate(context());
            result = m_dataSource->update();
            if (result) {
                result = (kind == MoveNext || kind == MoveFirst) ? m_dataSource->first() : m_dataSource->last();
                if (m_dataSource->allowEmpty())
                    result = true;
            }
        } else {
            result = openSource(m_dataSource);
        }
        m_dataSource->setKeysAhead(nullptr);
        if (!result)
            return false;
        if (ahead && !keysAhead.sent() && m_dataSource->runsAhead())
            m_dataSource->runAhead(keysAhead.keys());
    }
    bool result = true;
    for (PXReportDataSourceRelation *child : qAsConst(m_children)) {
        result = child->refresh(kind);
        if (!result)
            return false;
    }
    return result;
}

void PXReportDataSourceRelation::collectOpening(QList<PXReportDataSource *> &sources) const
{
    if (m_dataSource && !m_dataSource->isOpened())
        sources.append(m_dataSource);
    for (const PXReportDataSourceRelation *child : m_children)
        child->collectOpening(sources);
}

bool PXReportDataSourceRelation::openSource(PXReportDataSource *dataSource)
{
    if (m_director)
        return m_director->openDataSource(dataSource);
    // No run around the tree: the source opens as it stands.
    if (dataSource->isOpened() || !dataSource->isEnabled())
        return true;
    dataSource->evaluate(context());
    if (!dataSource->open())
        return false;
    if (dataSource->rowCount() != 0) {
        dataSource->first();
        dataSource->setAvailable(true);
    }
    return true;
}
