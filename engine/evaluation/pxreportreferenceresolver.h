#ifndef PXREPORTREFERENCERESOLVER_H
#define PXREPORTREFERENCERESOLVER_H

#include <QHash>
#include <QString>
#include <QVariant>

#include "engine/evaluation/pxreportevaluatedtext.h"
#include "engine/evaluation/pxreportevaluator.h"

class PXReportDataSource;

// The references of report texts: "$D{...}" data-source values (a column of the current or a
// named source, with a row, a role or a function), "$P{name}" parameters, "$V{name}" variables
// and "$F{id}" field items. Resolves one reference, or replaces the references of one kind in a
// text. Lookups of another kind go back through the evaluator, so that it stays the one answer.
//
// A reference's value is text: the search goes on after it and never reads it again, so that
// "$D{}", "$P{}", "$V{}", "$F{}" and "<% %>" in a value stay as they are.
class PXReportReferenceResolver
{
public:
    explicit PXReportReferenceResolver(PXReportEvaluator &evaluator);

    // The prefix of a reference kind; empty for a kind that is none.
    static QString prefix(int kind);

    // Replaces the references of one kind that the text has as written (see PXReportEvaluatedText).
    bool evaluateReferences(PXReportEvaluatedText &text, int kind, const PXReportEvaluator::Splicer &splice);
    // What the reference of the kind from start to the brace at close becomes in the text: its value
    // through the splicer, or "N/A" when it resolves to nothing (false).
    bool referenceReplacement(const QString &text, int start, int close, int kind,
                              const PXReportEvaluator::Splicer &splice, QString &replacement);
    bool dataSourceValue(const QString &reference, QVariant &value);
    bool parameterValue(const QString &name, QVariant &value) const;
    bool variableValue(const QString &name, QVariant &value);

    // What the latest dataSourceValue found: the source (null after a function), the column index
    // (-1 at its start) and the role.
    PXReportDataSource *lastDataSource() const { return m_lastDataSource; }
    int lastColumnIndex() const { return m_lastColumnIndex; }
    int lastRole() const { return m_lastRole; }

private:
    enum RefFunctionKind { NoFunction = 0, DataSourceFunction = 1, ColumnFunction = 2 };
    struct ParsedReference {
        QString id;
        QString column;
        QString function;
        int kind = 0; // 0 column, 1 data-source function, 2 column function
    };

    // A data-source reference taken apart: source, column, function, role and row.
    struct ResolvedReference {
        bool valid = false;
        ParsedReference parsed;
        int role = -1;
        int row = -2; // -2: the current row
    };
    static constexpr int MaxResolvedReferences = 1024;

    const ResolvedReference &resolvedReference(const QString &reference);
    bool parseDataSourceReference(const QString &reference, ParsedReference &parsed) const;
    static int dataRoleFromSuffix(QString &column);
    static int referenceFunctionKind(const QString &text);

    PXReportEvaluator &m_evaluator;
    PXReportDataSource *m_lastDataSource = nullptr;
    int m_lastColumnIndex = -1;
    int m_lastRole = -1;
    QHash<QString, ResolvedReference> m_resolved;
};

// Puts a data source back on the row it stood on, once a read has moved it.
class PXReportRowKeeper
{
public:
    PXReportRowKeeper() = default;
    PXReportRowKeeper(const PXReportRowKeeper &) = delete;
    PXReportRowKeeper &operator=(const PXReportRowKeeper &) = delete;
    ~PXReportRowKeeper() { restore(); }

    void keep(PXReportDataSource *source);
    void release() { m_source = nullptr; }
    void restore();

private:
    PXReportDataSource *m_source = nullptr;
    int m_row = 0;
};

#endif // PXREPORTREFERENCERESOLVER_H
