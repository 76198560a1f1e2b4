#ifndef PXREPORTGRAPHITEM_H
#define PXREPORTGRAPHITEM_H

#include <QHash>
#include <QString>
#include <QVariant>

#include "engine/items/pxreportitem.h"

class PXReportGraphData;
class PXReportGraphRenderer;

// A rectangle whose drawing a renderer registered in the definition supplies. Without a renderer
// it draws nothing but still takes part in layout and is handed to the output.
class PXReportGraphItem : public PXReportItem
{
public:
    explicit PXReportGraphItem(PXReportDef *def, PXReportItem *parent = nullptr);
    ~PXReportGraphItem() override;

    void adjustSizeToOutput(PXReportOutput *output) override;
    void paintToOutput(PXReportOutput *output, const QPointF &origin) override;
    bool read(PXReportXMLReader *reader) override;
    void updateValue(PXReportOutput *output, PXReportRenderContext *context) override;
    bool isDataDriven() const override;

    PXReportGraphData *graphData() const;
    QString graphText() const;
    void setGraphText(const QString &text);
    QString classID() const;
    // The renderer registered under the typeId (as a decimal text), else under the class id.
    PXReportGraphRenderer *renderer() const;

private:
    // The parameters as the definition gives them: each record evaluates them afresh.
    QHash<QString, QVariant> m_parameterSources;
};

#endif // PXREPORTGRAPHITEM_H
