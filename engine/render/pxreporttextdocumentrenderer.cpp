#include "engine/render/pxreporttextdocumentrenderer.h"

#include <QPainter>
#include <QTextDocument>

#include "engine/datasources/pxreportdatasource.h"
#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreportoptions.h"
#include "engine/definition/pxreportsection.h"
#include "engine/evaluation/pxreportevaluator.h"
#include "engine/items/pxreportimageitem.h"
#include "engine/items/pxreporttextdata.h"
#include "engine/items/pxreporttextitem.h"
#include "engine/outputs/pxreportoutput.h"
#include "engine/pxreport.h"
#include "engine/pxreporttextlayout.h"
#include "engine/render/pxreportdatasourcerelation.h"
#include "engine/render/pxreportdirector.h"

PXReportTextDocumentRenderer::PXReportTextDocumentRenderer(PXReportDirector *director)
    : m_director(director)
{
    m_stream.setString(&m_html, QIODevice::WriteOnly);
}

bool PXReportTextDocumentRenderer::render()
{
    PXReportDirector *d = m_director;
    PXReportDef *def = d->m_def;
    if (def->details().isEmpty()) {
        d->recordError(tr("A text-document report needs a detail section."));
        return false;
    }
    const PXReportOptions &opts = def->options();
    d->m_position = QPointF(opts.leftMargin(), opts.topMargin());
    const double headerHeight = def->pageHeader() ? def->pageHeader()->height() : 0;
    const double footerHeight = def->pageFooter() ? def->pageFooter()->height() : 0;

    PXReportOutput *out = d->output();
    if (!out || !out->painter()) {
        d->recordError(tr("The current report does not support this output type."));
        return false;
    }

    m_body = QSizeF(opts.pageWidth() - opts.leftMargin() - opts.rightMargin(),
                    opts.pageHeight() - opts.bottomMargin() - footerHeight - (opts.topMargin() + headerHeight));
    if (PXReportSection *header = def->reportHeader())
        writeSection(header, nullptr);
    if (PXReportSection *footer = def->reportFooter())
        writeSection(footer, nullptr);
    // Records past the guard end the writing; what was written still prints.
    const bool allRecords = writeDetails();
    m_stream.flush();
    if (d->hasError())
        return false;
    if (!printPages(out, headerHeight))
        return false;
    if (!allRecords)
        d->abortWithError(tr("Too much processed data records. Endless loop is probably happening."));
    return true;
}

bool PXReportTextDocumentRenderer::writeDetails()
{
    PXReportDirector *d = m_director;
    const QList<PXReportSection *> details = d->m_def->details();
    for (int i = 0; i < details.size() && !d->flag(PXReportDirector::FinishedFlag) && !d->hasError(); ++i) {
        d->m_currentDetailIndex = i;
        PXReportSection *detail = details.at(i);
        PXReportDataSource *dataSource = d->currentDataSource();
        if (dataSource)
            emit d->dataRowCount(d->rowsForProgress(dataSource));
        emit d->sectionProgress(detail->id());
        d->doProcessEvents();
        if (!dataSource) {
            writeSection(detail, nullptr);
            continue;
        }
        PXReportDataSourceRelation *relation = d->m_sources.relation();
        if (relation)
            relation->first(dataSource);
        else
            dataSource->first();
        do {
            writeSection(detail, dataSource);
            if (d->m_currentRow > PXReportDirector::MaxRecords)
                return false;
        } while (!d->flag(PXReportDirector::FinishedFlag) && !d->hasError()
                 && (relation ? relation->next(dataSource) : dataSource->next()));
    }
    return true;
}

void PXReportTextDocumentRenderer::writeSection(PXReportSection *section, PXReportDataSource *dataSource)
{
    PXReportDirector *d = m_director;
    PXReportEvaluator *evaluator = d->m_evaluator;
    if (dataSource) {
        const int row = d->rowForProgress(dataSource);
        emit d->dataRowProgress(dataSource->id(), row);
        emit d->dataRowProgress(row);
        ++d->m_currentRow;
    }
    if (!section->printCondition().isEmpty() && !evaluator->evaluateLogicalExpression(section->printCondition()))
        return;
    for (PXReportItem *item : section->items()) {
        if (!item->printWhen().isEmpty() && !evaluator->evaluateItemPrintWhen(item))
            continue;
        if (item->itemType() == PXReportItem::TextType) {
            auto *textItem = static_cast<PXReportTextItem *>(item);
            if (textItem->resourceKind() == PXReportItemData::Internal) {
                // The caller's own document stands for the rest of the section.
                if (QTextDocument *custom = d->m_report ? d->m_report->customTextDocument() : nullptr)
                    m_stream << d->context()->textLayout().toHtml(custom) << '\n';
                return;
            }
            const PXReportTextData *data = textItem->textData();
            if (!m_firstTextSeen && !data->defPosAndSize) {
                // The first placed text decides where the document stands and how wide it is.
                m_xOffset = item->position().x();
                m_body.setWidth(item->size().width());
                m_firstTextSeen = true;
            }
            // The document is HTML: what data puts into a template goes in as text.
            QString text;
            const bool escaping = evaluator->escapeTemplateValues();
            evaluator->setEscapeTemplateValues(true);
            evaluator->evaluateTextItem(textItem, &text);
            evaluator->setEscapeTemplateValues(escaping);
            if (text.isEmpty())
                text = textItem->documentText();
            // So is the whole text of a data source or a parameter, whatever it looks like.
            if (data->plain || data->resource == PXReportItemData::DataSource || data->resource == PXReportItemData::Param)
                text = PXReportTextItem::plainTextToHtml(text);
            m_stream << text << '\n';
        } else if (item->itemType() == PXReportItem::ImageType) {
            auto *imageItem = static_cast<PXReportImageItem *>(item);
            if (imageItem->isDataDriven())
                evaluator->evaluateImageItem(imageItem);
            m_stream << QString::fromLatin1(imageItem->toHtml()) << '\n';
        }
    }
}

bool PXReportTextDocumentRenderer::printPages(PXReportOutput *out, double headerHeight)
{
    PXReportDirector *d = m_director;
    // Margins and bands that leave the text no room would give a document of endless pages.
    const QSizeF bodyPixels = out->scale().mmToPixelSize(m_body);
    if (bodyPixels.width() < 1 || bodyPixels.height() < 1) {
        d->recordError(tr("The page leaves no room for the text document."));
        return false;
    }
    // Laid out for the output's device, or for a stand-in at its resolution: the device a page is
    // drawn on (an SVG file's, an image's, a preview picture's) is gone by the next page.
    const PXReportTextLayout &layout = d->context()->textLayout();
    const PXReportTextLayout::Document document = layout.createDocument();
    layout.setContent(document.get(), m_html);
    layout.layOut(document.get(), out->device(), out->scale().dpi(), bodyPixels);
    d->m_pageCount = document->pageCount();

    const PXReportOptions &opts = d->m_def->options();
    QPointF origin = out->scale().mmToPixelPoint(QPointF(opts.leftMargin() + m_xOffset, opts.topMargin() + headerHeight));
    QRectF clip(QPointF(0, 0), bodyPixels);
    for (int page = 1; page <= d->m_pageCount; ++page) {
        d->doProcessEvents();
        d->pageBegin();
        if (d->hasError())
            break;
        // A page outside the range is not on the device: its slice must not land on the one that is.
        QPainter *painter = out->painter();
        if (!d->m_pageOutOfRange && painter)
            layout.draw(document.get(), painter, origin, clip);
        d->pageEnd();
        clip.translate(0, bodyPixels.height());
        origin.ry() -= bodyPixels.height();
        // The last page of the range, or a cancel.
        if (d->flag(PXReportDirector::FinishedFlag))
            break;
    }
    return true;
}
