#ifndef PXREPORTITEMEVALUATOR_H
#define PXREPORTITEMEVALUATOR_H

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVector>

#include "engine/evaluation/pxreportevaluator.h"

// The values of the items when they are updated: a field's value by its resource kind (with the
// field's cache of source, column and role, and the format roles of its source), a text item's
// document, an image's, a graph's and a barcode's value; and the display text that an item
// reference ("$F{id}") shows.
class PXReportItemEvaluator
{
public:
    explicit PXReportItemEvaluator(PXReportEvaluator &evaluator);

    bool evaluateFieldItem(PXReportFieldItem *item);
    bool evaluateTextItem(PXReportTextItem *item, QString *result);
    bool evaluateImageItem(PXReportImageItem *item);
    bool evaluateGraphItem(PXReportGraphItem *item);
    bool evaluateBarcodeItem(PXReportBarcodeItem *item);
    bool fieldFromDataSource(const QString &reference, QVariant &value, PXReportFieldItem *item);

    QString itemDisplayText(const QString &id);
    void setCurrentItems(PXReportSection *section);

private:
    bool applyFormatRoles(PXReportFieldItem *item);

    PXReportEvaluator &m_evaluator;
    // Field items being evaluated: an item reference back to one of them reads its display text
    // as it stands instead of evaluating it again without end.
    QVector<const PXReportFieldItem *> m_fieldsInEvaluation;
    // The section whose field items item references resolve against (watched: sections go with
    // their definition); null: every field item of the definition.
    QPointer<QObject> m_currentItemsSection;
};

#endif // PXREPORTITEMEVALUATOR_H
