/*
 * Gives a graph item its content and passes the drawing to a renderer looked up in the report
 * definition. read fills the parameters, the graph text or the data-source text; updateValue
 * evaluates what changes per record; adjustSizeToOutput and paintToOutput ask the renderer for a
 * size and for the drawing. One renderer object can serve several items, so its item and data
 * source are set again before each paint.
 */
#include "engine/items/pxreportgraphitem.h"

#include "engine/items/pxreportgraphdata.h"
#include "engine/items/pxreportgraphrenderer.h"
#include "engine/outputs/pxreportoutput.h"
#include "engine/definition/pxreportdef.h"
#include "engine/pxreportrendercontext.h"
#include "engine/definition/pxreportxmlreader.h"

PXReportGraphItem::PXReportGraphItem(PXReportDef *def, PXReportItem *parent) : PXReportItem(parent)
{
    setItemData(new PXReportGraphData, def, GraphType, QStringLiteral("graph"));
}

PXReportGraphItem::~PXReportGraphItem() = default;

PXReportGraphData *PXReportGraphItem::graphData() const
{
    return static_cast<PXReportGraphData *>(itemData());
}

QString PXReportGraphItem::graphText() const
{
    return graphData()->graphText;
}

void PXReportGraphItem::setGraphText(const QString &text)
{
    graphData()->graphText = text;
}

QString PXReportGraphItem::classID() const
{
    return graphData()->classID;
}

PXReportGraphRenderer *PXReportGraphItem::renderer() const
{
    PXReportDef *def = reportDef();
    if (!def)
        return nullptr;
    const QHash<QString, PXReportGraphRenderer *> &renderers = def->itemRenderers();
    // QHash::value yields a null pointer for an unknown key, so a failed typeId look-up falls
    // through to the class id.
    if (PXReportGraphRenderer *found = renderers.value(QString::number(itemData()->typeId)))
        return found;
    if (!classID().isEmpty())
        return renderers.value(classID());
    return nullptr;
}

bool PXReportGraphItem::read(PXReportXMLReader *reader)
{
    PXReportItem::read(reader);
    PXReportGraphData *d = graphData();
    if (reader->isAttrib(QStringLiteral("classID")))
        d->classID = reader->attribToString(QStringLiteral("classID"));

    // Attributes are read before the content, because reading the element's text moves the reader
    // to its end tag. Exactly one branch below then deals with the content.
    const bool withParameters =
        reader->isAttrib(QStringLiteral("hasParameters")) && reader->attribToBool(QStringLiteral("hasParameters"));
    if (withParameters) {
        reader->readParameterElements(d->parameters);
        // This copy keeps the unevaluated texts. updateValue overwrites the values in the record,
        // and without the copy a $ reference replaced for the first record would not be evaluated
        // again for the next.
        m_parameterSources = d->parameters;
    } else if (d->resource == PXReportItemData::Static) {
        d->graphText = reader->readElementText(QXmlStreamReader::SkipChildElements);
    } else if (d->resource == PXReportItemData::DataSource) {
        d->text = reader->readElementText(QXmlStreamReader::SkipChildElements);
    } else {
        skipContent(reader);
    }
    return true;
}

void PXReportGraphItem::updateValue(PXReportOutput *output, PXReportRenderContext *context)
{
    PXReportGraphData *d = graphData();
    if (d->parameters.isEmpty()) {
        // A static or file graph has nothing that changes per record.
        if (d->resource == PXReportItemData::Static || d->resource == PXReportItemData::File)
            return;
        if (context)
            context->evaluateItem(this);
    } else {
        for (auto it = d->parameters.begin(); it != d->parameters.end(); ++it) {
            // A parameter with no stored source falls back to its current value. Values that are
            // not text, and texts without $, are left as they are.
            const QVariant source = m_parameterSources.value(it.key(), it.value());
            if (source.userType() != QMetaType::QString)
                continue;
            QString text = source.toString();
            if (!text.contains(QLatin1Char('$')))
                continue;
            if (context)
                context->evaluate(text);
            it.value() = text;
        }
    }
    PXReportItem::updateValue(output, context);
}

bool PXReportGraphItem::isDataDriven() const
{
    return PXReportItem::isDataDriven() || !itemData()->parameters.isEmpty();
}

void PXReportGraphItem::adjustSizeToOutput(PXReportOutput *output)
{
    PXReportGraphData *d = graphData();
    if (!d->autoHeight || d->adjusted)
        return;
    PXReportGraphRenderer *found = renderer();
    if (!found) {
        // Nothing to ask: the graph keeps the size the definition gives it.
        d->adjustedSize = d->size;
        return;
    }
    // Three questions in turn: the size for this text, the size without it, then the height at the
    // defined width. A renderer that overrides none of them gives the defined width and height 0.
    d->adjustedSize = found->size(output, d->size, d->graphText);
    if (!d->adjustedSize.isValid())
        d->adjustedSize = found->size(output, d->size);
    if (!d->adjustedSize.isValid())
        d->adjustedSize = QSizeF(d->size.width(), found->height(output));
    // A size measured on a NullOutput is not final, so the next call measures again.
    if (!output || output->outputType() != PXReportOutput::NullOutput)
        d->adjusted = true;
}

void PXReportGraphItem::paintToOutput(PXReportOutput *output, const QPointF &origin)
{
    if (!output)
        return;
    const QRectF rect = outputRect(output, origin);
    const int type = output->outputType();
    const bool draws = (type >= 0 && type <= 6) || type == PXReportOutput::PdfWriterOutput;
    PXReportGraphRenderer *found = draws ? renderer() : nullptr;
    if (found) {
        found->setItem(this);
        PXReportDef *def = reportDef();
        found->setDataSource(def ? def->dataSource(found->dataSourceId()) : nullptr);
        found->paint(output->painter(), output, rect, graphText());
    }
    output->addItem(this, rect);
}
