#ifndef PXREPORTGRAPHRENDERER_H
#define PXREPORTGRAPHRENDERER_H

#include <QRectF>
#include <QSizeF>
#include <QString>

class PXReportDataSource;
class PXReportGraphItem;
class PXReportOutput;
class QPainter;

// What an application registers in a definition (under a class id) to draw graph items. The item
// hands itself and the data source the renderer asks for before every paint.
class PXReportGraphRenderer
{
public:
    PXReportGraphRenderer();
    virtual ~PXReportGraphRenderer();

    PXReportGraphRenderer(const PXReportGraphRenderer &) = delete;
    PXReportGraphRenderer &operator=(const PXReportGraphRenderer &) = delete;

    // Draws the graph into the output; rect is in device pixels.
    virtual void paint(QPainter *painter, PXReportOutput *output, const QRectF &rect, const QString &graphText) = 0;
    // Drawing for an editor view; the engine never calls it.
    virtual void paintPreview(QPainter *painter, const QRectF &rect, const QString &graphText);
    virtual double height(PXReportOutput *output);
    // Preferred sizes in millimetres; an invalid size means no preference.
    virtual QSizeF size(PXReportOutput *output, const QSizeF &sizeMM, const QString &graphText);
    virtual QSizeF size(PXReportOutput *output, const QSizeF &sizeMM);
    // Id of the definition's data source the renderer draws from; empty for none.
    virtual QString dataSourceId();
    // Not asked by the engine.
    virtual bool hasFeature(int feature);

    void setItem(PXReportGraphItem *item) { m_item = item; }
    PXReportGraphItem *item() const { return m_item; }
    void setDataSource(PXReportDataSource *dataSource) { m_dataSource = dataSource; }
    PXReportDataSource *dataSource() const { return m_dataSource; }

private:
    PXReportGraphItem *m_item = nullptr;
    PXReportDataSource *m_dataSource = nullptr;
};

#endif // PXREPORTGRAPHRENDERER_H
