#ifndef PXREPORTDATASOURCERELATION_H
#define PXREPORTDATASOURCERELATION_H

#include <QHash>
#include <QList>
#include <QString>

class PXReportDataSource;
class PXReportDirector;
class PXReportEvaluator;
class PXReportRenderContext;

// One node of the tree of chained data sources of a run. The root has no data source; its
// children are the begin sources, and every child source hangs under its parent's node, so that
// moving a parent refreshes its children with the parent row's primary key.
class PXReportDataSourceRelation
{
public:
    enum MoveKind { MoveNext = 0, MovePrevious = 1, MoveFirst = 2, MoveLast = 3 };

    explicit PXReportDataSourceRelation(PXReportDirector *director, PXReportDataSource *dataSource = nullptr,
                                        PXReportDataSourceRelation *parent = nullptr);
    ~PXReportDataSourceRelation();

    PXReportDataSourceRelation(const PXReportDataSourceRelation &) = delete;
    PXReportDataSourceRelation &operator=(const PXReportDataSourceRelation &) = delete;

    // Root only. False with message() saying why.
    bool build(const QHash<QString, PXReportDataSource *> &dataSources);
    bool openAll();
    bool first(PXReportDataSource *dataSource);
    bool last(PXReportDataSource *dataSource);
    bool next(PXReportDataSource *dataSource);
    bool previous(PXReportDataSource *dataSource);

    int childCount() const { return m_children.size(); }
    PXReportDataSourceRelation *child(int index) const { return m_children.value(index); }
    PXReportDataSourceRelation *parent() const { return m_parent; }
    PXReportDataSource *dataSource() const { return m_dataSource; }
    PXReportDirector *director() const { return m_director; }
    int currentChild() const { return m_currentChild; }
    QString message() const { return m_message; }

    // Without a director (tools and tests) sources are opened as they stand; an evaluator given
    // here is then used for re-evaluating them.
    void setEvaluator(PXReportEvaluator *evaluator);

private:
    bool insert(PXReportDataSource *dataSource);
    bool insertChild(PXReportDataSource *dataSource);
    bool move(PXReportDataSource *dataSource, int kind);
    bool step(int kind);
    bool refresh(int kind);
    bool openSource(PXReportDataSource *dataSource);
    // The sources of this node and those under it that are not open yet, in the order openAll opens them.
    void collectOpening(QList<PXReportDataSource *> &sources) const;
    PXReportRenderContext *context() const;
    PXReportDataSourceRelation *root();

    PXReportDataSourceRelation *m_parent = nullptr;
    PXReportDataSource *m_dataSource = nullptr;
    PXReportDirector *m_director = nullptr;
    PXReportEvaluator *m_evaluator = nullptr;
    int m_currentChild = 0;
    PXReportDataSourceRelation *m_cachedNode = nullptr;
    QList<PXReportDataSourceRelation *> m_children;
    QString m_message;
};

#endif // PXREPORTDATASOURCERELATION_H
