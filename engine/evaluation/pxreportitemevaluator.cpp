/*
 * Works out the value of one item at a time and leaves the item ready to be shown. The resource of
 * the item's data selects the source; lookups, expansion and scripts go through the evaluator, and
 * the outcome is stored in the item's data and turned into display text, document content, an
 * image or a symbol. Fields keep the column they were resolved to, so later records skip the
 * lookup. Two members link the calls: the section that item references search, and the stack of
 * fields under evaluation that keeps a field from evaluating itself.
 */
#include "engine/evaluation/pxreportitemevaluator.h"

#include <QColor>
#include <QCoreApplication>
#include <QFont>

#include "engine/datasources/pxreportdatasource.h"
#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreportsection.h"
#include "engine/evaluation/pxreportevaluator.h"
#include "engine/evaluation/pxreportreferenceresolver.h"
#include "engine/items/pxreportbarcodeitem.h"
#include "engine/items/pxreportfielddata.h"
#include "engine/items/pxreportfielditem.h"
#include "engine/items/pxreportgraphitem.h"
#include "engine/items/pxreportimageitem.h"
#include "engine/items/pxreportitem.h"
#include "engine/items/pxreporttextdata.h"
#include "engine/items/pxreporttextitem.h"
#include "engine/pxreportutils.h"
#include "engine/render/pxreportdirector.h"

// The evaluator owns this object and outlives it, so a plain reference is enough.
PXReportItemEvaluator::PXReportItemEvaluator(PXReportEvaluator &evaluator) : m_evaluator(evaluator) {}

void PXReportItemEvaluator::setCurrentItems(PXReportSection *section)
{
    m_currentItemsSection = section;
}

QString PXReportItemEvaluator::itemDisplayText(const QString &id)
{
    QList<PXReportFieldItem *> fields;
    // When no section is set, or the cast yields null, the field items of the whole definition are
    // searched instead.
    auto *section = qobject_cast<PXReportSection *>(m_currentItemsSection.data());
    if (section) {
        for (PXReportItem *item : section->items()) {
            if (item->itemType() == PXReportItem::FieldType)
                fields.append(static_cast<PXReportFieldItem *>(item));
        }
    } else if (PXReportDef *def = m_evaluator.reportDef()) {
        fields = def->fieldItems();
    }
    // The first field with the id answers; a later one with the same id is not reached.
    for (PXReportFieldItem *item : qAsConst(fields)) {
        if (item->id() != id)
            continue;
        // A field already under evaluation is not updated again. Otherwise a template field that
        // refers to itself, directly or through another field, would evaluate itself without end;
        // it gets its display text from before instead. A fixed value needs no update.
        if (!item->itemData()->valueFixed && !m_fieldsInEvaluation.contains(item))
            item->updateValue(nullptr, &m_evaluator);
        return item->displayText();
    }
    // An unknown id gives an empty text, not an error.
    return QString();
}

bool PXReportItemEvaluator::fieldFromDataSource(const QString &reference, QVariant &value, PXReportFieldItem *item)
{
    // Without an item there is nowhere to keep a cache or apply a format, so the lookup is all
    // that happens.
    PXReportFieldData *data = item ? item->fieldData() : nullptr;
    if (!data)
        return m_evaluator.dataSourceValue(reference, value);

    // The cache answers only for the current row, and a reference without a source id only while
    // its source is still the one being rendered.
    const PXReportDirector *director = m_evaluator.director();
    // A reference with a comma or with a parameter in front may point elsewhere on the next
    // record, so it is resolved each time. "drives.Serial" uses the cache once it is filled;
    // "Serial" alone does so while the cached source is the director's current one, because the
    // same name in another source is another column.
    const bool cacheUsable = data->cachedDataSource && data->cachedColumn >= 0 && !reference.contains(QLatin1Char(','))
                             && !reference.startsWith(PXReportReferenceResolver::prefix(PXReportEvaluator::ParameterReference))
                             && (reference.contains(QLatin1Char('.'))
                                 || data->cachedDataSource == (director ? director->currentDataSource() : nullptr));
    bool ok = true;
    if (cacheUsable) {
        value = data->cachedDataSource->value(data->cachedColumn, &ok, data->cachedRole);
    } else {
        // A failed lookup returns before the cache is touched, so an earlier entry stays, and the
        // item's format is left alone.
        if (!m_evaluator.dataSourceValue(reference, value))
            return false;
        // Filled for references that will not use the cache as well, because applyFormatRoles
        // reads the source and column from here.
        data->cachedDataSource = m_evaluator.lastDataSource();
        data->cachedColumn = m_evaluator.lastColumnIndex();
        data->cachedRole = m_evaluator.lastRole();
    }
    applyFormatRoles(item);
    return ok;
}

bool PXReportItemEvaluator::applyFormatRoles(PXReportFieldItem *item)
{
    PXReportFieldData *data = item->fieldData();
    PXReportDataSource *source = data->cachedDataSource;
    if (!source || !source->useFormatRoles())
        return true;
    bool ok = true;
    bool restored = false;
    // The saved style is restored once, before the first role is applied, so that the colour or
    // font of the previous record does not carry over. A role without a valid value then leaves
    // the saved setting in place.
    for (int role : source->formatRoles()) {
        if (!restored) {
            item->restoreSavedStyle();
            restored = true;
        }
        ok = true;
        const QVariant value = source->value(data->cachedColumn, &ok, role);
        if (!value.isValid())
            continue;
        switch (role) {
        case PXReportDataSource::FontRole:
            // A value that is no font sets the default font.
            item->setFont(value.canConvert<QFont>() ? value.value<QFont>() : QFont());
            break;
        case PXReportDataSource::TextAlignmentRole:
            item->setAlignment(value.toInt());
            break;
        case PXReportDataSource::BackgroundRole:
            item->setBackgroundColor(value.value<QColor>());
            break;
        case PXReportDataSource::ForegroundRole:
            item->setTextColor(value.value<QColor>());
            break;
        default:
            break;
        }
    }
    return ok;
}

bool PXReportItemEvaluator::evaluateFieldItem(PXReportFieldItem *item)
{
    if (!item)
        return false;
    const QString text = item->text();
    if (text.isEmpty())
        return false;
    PXReportItemData *data = item->itemData();
    // The value starts as the one from the previous evaluation. A fixed parameter and a failed
    // script leave it as it is, and it is then stored and formatted again below.
    QVariant value = data->value.value();
    bool result = false;
    // A field prints its value, also when a condition's item reference asks for it.
    const PXReportEvaluator::TextUse use(m_evaluator, true);
    // Other fields may be evaluated before this one is done; each takes its own entry off again,
    // so removeLast() below removes this item. A return between the two would leave the field
    // marked, and itemDisplayText would no longer update it.
    m_fieldsInEvaluation.append(item);
    switch (data->resource) {
    case PXReportItemData::DataSource:
        result = m_evaluator.fieldFromDataSource(text, value, item);
        break;
    case PXReportItemData::Param:
        result = true;
        if (data->valueFixed)
            break;
        m_evaluator.parameterValue(text, value);
        // A text parameter such as "Lot $D{lots.No}" depends on the record and is expanded at each
        // evaluation. One such as "Berlin", or a value that is no string, is the same for every
        // record and is marked fixed, so the next evaluation skips the lookup.
        if (value.userType() == QMetaType::QString) {
            // The parameter's text is the template; what its references put in is not.
            QString copy = value.toString();
            bool anyReference = false;
            for (int kind : {PXReportEvaluator::DataSourceReference, PXReportEvaluator::ParameterReference,
                             PXReportEvaluator::VariableReference})
                anyReference = anyReference || copy.contains(PXReportReferenceResolver::prefix(kind));
            if (anyReference) {
                // One call for all three kinds, so that a column value holding "$P{x}" is not
                // expanded as a parameter.
                m_evaluator.evaluateAllReferences(copy, {PXReportEvaluator::DataSourceReference,
                                                         PXReportEvaluator::ParameterReference,
                                                         PXReportEvaluator::VariableReference});
                value = copy;
            } else {
                data->valueFixed = true;
            }
        } else {
            data->valueFixed = true;
        }
        break;
    case PXReportItemData::Var:
        result = m_evaluator.variableValue(text, value);
        break;
    case PXReportItemData::SysVar:
        result = m_evaluator.systemVariableValue(text, value);
        break;
    case PXReportItemData::Exp: {
        QString copy = text;
        // The references have to be in the code as script data before it is run. A script that
        // fails leaves value as it was and reports the error through evaluatePrintedScript.
        m_evaluator.evaluateCode(copy);
        result = m_evaluator.evaluatePrintedScript(copy, value);
        break;
    }
    case PXReportItemData::Tpl: {
        QString copy = text;
        result = m_evaluator.evaluate(copy);
        // The text is taken over even if the expansion failed, with whatever part of it was
        // expanded.
        value = copy;
        break;
    }
    default:
        break;
    }
    m_fieldsInEvaluation.removeLast();
    // The value is stored before the display text is formatted, so that itemDisplayText hands out
    // the text of this evaluation.
    data->value.setValue(value, data->value.dataType());
    item->formatDisplayText();
    data->adjusted = false;
    return result;
}

bool PXReportItemEvaluator::evaluateTextItem(PXReportTextItem *item, QString *result)
{
    if (!item)
        return false;
    PXReportTextData *data = item->textData();
    const QString reference = item->text();
    const PXReportDef *def = m_evaluator.reportDef();
    const PXReportEvaluator::TextUse use(m_evaluator, true);
    QString error;
    switch (data->resource) {
    case PXReportItemData::DataSource: {
        QVariant value;
        m_evaluator.dataSourceValue(reference, value);
        data->documentText = value.toString();
        // The content is carried by documentText, so the item's value is emptied and keeps just
        // its data type.
        data->value.setValue(QVariant(), data->value.dataType());
        break;
    }
    case PXReportItemData::File:
        // A name without references was read with the definition.
        if (reference.contains(QLatin1Char('$'))) {
            QString name = reference;
            m_evaluator.evaluateAllReferences(name, {PXReportEvaluator::DataSourceReference,
                                                     PXReportEvaluator::ParameterReference,
                                                     PXReportEvaluator::VariableReference});
            const QString folder = def ? def->reportPath() : QString();
            evaluateFileName(name, folder);
            // A record whose file is missing shows nothing, not the text of an earlier record.
            if (!readTextFile(name, data->documentText, folder))
                data->documentText.clear();
        }
        break;
    case PXReportItemData::FileFromDs: {
        QVariant value;
        m_evaluator.dataSourceValue(reference, value);
        const QString name = value.toString();
        if (!readTextFile(name, data->documentText, def ? def->reportPath() : QString())) {
            // The name is escaped because the message is markup itself, and a "<" in the name
            // would be read as part of it.
            error = QCoreApplication::translate("PXReportEvaluator", "File not found: <i>%1</i>").arg(name.toHtmlEscaped());
            // The message is the content: it prints on every record whose file is missing, and
            // the text of an earlier record's file is gone.
            data->documentText = error;
        }
        break;
    }
    case PXReportItemData::Param: {
        QVariant value;
        m_evaluator.parameterValue(reference, value);
        data->documentText = value.toString();
        data->value.setValue(QVariant(), data->value.dataType());
        break;
    }
    default:
        break;
    }

    // The message skips the template step below: the file name in it is data and may hold "<%" or
    // "$D{".
    if (!error.isEmpty()) {
        item->setDocumentContent(error);
        return true;
    }
    // The expansion works on a copy, so documentText remains the template. A file name without
    // references is not read again here, so expanding documentText in place would leave the first
    // record's values in it for all later ones.
    QString content = data->documentText;
    // A column's or a parameter's value is the whole content: it is shown, never run as template code.
    const bool contentIsValue =
        data->resource == PXReportItemData::DataSource || data->resource == PXReportItemData::Param;
    if (data->isTemplate && !contentIsValue) {
        // Values go into rich text as text, on every output: a serial holding "<" is printed, never read as
        // markup. A plain template is escaped as a whole afterwards.
        if (!data->plain)
            m_evaluator.evaluateText(content, PXReportEvaluator::TextKind::Html);
        else
            m_evaluator.evaluate(content);
    }
    // A caller that passes result gets the content there, and the item's document stays as it was.
    if (result)
        *result = content;
    else
        item->setDocumentContent(content);
    return true;
}

bool PXReportItemEvaluator::evaluateImageItem(PXReportImageItem *item)
{
    if (!item)
        return false;
    PXReportItemData *data = item->itemData();
    const QVariant previous = data->value.value();
    QVariant value = previous;
    m_evaluator.dataSourceValue(item->text(), value);
    data->value.setValue(value, data->value.dataType());
    // The same value as on the previous record means the same image, so it is not loaded again. An
    // invalid previous value does not count as a match, so the first evaluation reaches loadImage
    // even if the lookup gave nothing.
    if (previous.isValid() && value == previous)
        return true;
    return item->loadImage(&m_evaluator);
}

bool PXReportItemEvaluator::evaluateGraphItem(PXReportGraphItem *item)
{
    if (!item)
        return false;
    PXReportItemData *data = item->itemData();
    QVariant value;
    m_evaluator.dataSourceValue(data->text, value);
    // The value is stored for every resource, but it becomes the graph's text only if the graph
    // takes its data from a data source.
    data->value.setValue(value, data->value.dataType());
    if (data->resource == PXReportItemData::DataSource)
        item->setGraphText(value.toString());
    return true;
}

bool PXReportItemEvaluator::evaluateBarcodeItem(PXReportBarcodeItem *item)
{
    if (!item)
        return false;
    PXReportItemData *data = item->itemData();
    // Both the starting value and the one compared with at the end: a lookup or script that leaves
    // value alone counts as no change.
    const QVariant kept = data->value.value();
    QVariant value = kept;
    const QString text = item->text();
    // The symbol's content is printed, as its human-readable text may be.
    const PXReportEvaluator::TextUse use(m_evaluator, true);
    switch (data->resource) {
    case PXReportItemData::DataSource:
        m_evaluator.dataSourceValue(text, value);
        break;
    case PXReportItemData::Param:
        m_evaluator.parameterValue(text, value);
        break;
    case PXReportItemData::Exp: {
        QString copy = text;
        // As for an expression field, the values enter as script data and the code is run
        // afterwards. On an error value is still the kept one, so the symbol stays as it is.
        m_evaluator.evaluateCode(copy);
        m_evaluator.evaluatePrintedScript(copy, value);
        break;
    }
    case PXReportItemData::Tpl: {
        // A template is the symbol's content, not code: its values go in unescaped.
        QString copy = text;
        m_evaluator.evaluate(copy);
        value = copy;
        break;
    }
    default:
        // Other resources have nothing to evaluate, and their symbol stays as it is.
        return true;
    }
    // Encoding is done just when the content differs from the last one, so records that repeat a
    // value reuse the symbol.
    if (value != kept) {
        data->value.setValue(value, data->value.dataType());
        item->encode();
    }
    return true;
}
