/*
 * Walks the top-level rows of a Qt item model as report data, with the current row and the begin
 * and end flags held by the base class and changed through references. The model is looked up by
 * id in read() or set directly. evaluate() prepares the specification text that open() and
 * update() send out, so it has to run before them. Opening, closing and stepping go through
 * checkModel(), which records an error when there is no model; the plain queries answer quietly
 * with -1, false or an empty value. Access by column name is turned into an index and then shares
 * the numeric value().
 */
#include "engine/datasources/pxreportitemmodeldatasource.h"

#include <QAbstractItemModel>

#include "engine/definition/pxreportdef.h"
#include "engine/definition/pxreporterror.h"
#include "engine/pxreportrendercontext.h"
#include "engine/definition/pxreportxmlreader.h"

PXReportItemModelDataSource::PXReportItemModelDataSource(QObject *parent) : PXReportDataSource(parent)
{
    setDataSourceType(ModelType);
    setSourceKind(StaticSource);
    setFormatRoles({FontRole, TextAlignmentRole, BackgroundRole, ForegroundRole});
}

PXReportItemModelDataSource::~PXReportItemModelDataSource() = default;

bool PXReportItemModelDataSource::read(PXReportXMLReader *reader)
{
    if (!reader)
        return false;
    // An attribute that is absent leaves the current setting as it is.
    if (reader->isAttrib(QStringLiteral("modelID")))
        m_modelId = reader->attribToString(QStringLiteral("modelID"));
    if (reader->isAttrib(QStringLiteral("parentID")))
        setParentId(reader->attribToString(QStringLiteral("parentID")));
    if (reader->isAttrib(QStringLiteral("useFormatRoles")))
        setUseFormatRoles(reader->attribToBool(QStringLiteral("useFormatRoles")));

    // The reader's definition has priority; the parent object is asked only when the reader has
    // none.
    PXReportDef *def = reader->reportDef();
    if (!def)
        def = qobject_cast<PXReportDef *>(parent());
    QAbstractItemModel *model = def ? def->itemModels().value(m_modelId) : nullptr;
    // With no definition, or an id that is not registered in it, reading fails and a model set
    // earlier stays in place.
    if (!model)
        return false;
    m_model = model;
    return true;
}

bool PXReportItemModelDataSource::checkModel()
{
    if (m_model)
        return true;
    if (PXReportError *error = errorRecord())
        error->setError(tr("Item model not found. Data source ID: %1 Model ID: %2").arg(id(), m_modelId), -1);
    return false;
}

bool PXReportItemModelDataSource::open()
{
    if (!checkModel())
        return false;
    // Row 0 is set even when the model is empty; isValid() then returns false.
    currentRowRef() = 0;
    setOpened(true);
    emit updateRequestFKey(id(), foreignKeyValue());
    emit updateRequest(id(), m_evaluatedSpecification);
    return true;
}

bool PXReportItemModelDataSource::close()
{
    if (!checkModel())
        return false;
    setOpened(false);
    eofFlag() = false;
    return true;
}

bool PXReportItemModelDataSource::first()
{
    if (!checkModel())
        return false;
    // Clearing the end flag lets a pass that ran to the end be repeated.
    eofFlag() = false;
    currentRowRef() = 0;
    return true;
}

bool PXReportItemModelDataSource::last()
{
    if (!checkModel())
        return false;
    // An empty model gives row -1, which isValid() rejects, although the call itself succeeds.
    currentRowRef() = m_model->rowCount() - 1;
    bofFlag() = false;
    return true;
}

bool PXReportItemModelDataSource::next()
{
    if (!checkModel())
        return false;
    // A reference, so the steps below move the base class's cursor. With 3 rows, a call on row 2
    // steps to 3, returns to 2 and sets the end flag: the cursor stays on the last row. With no
    // rows it ends at -1.
    int &row = currentRowRef();
    ++row;
    const int count = m_model->rowCount();
    if (row >= count) {
        row = count - 1;
        eofFlag() = true;
        return false;
    }
    bofFlag() = false;
    return true;
}

bool PXReportItemModelDataSource::previous()
{
    if (!checkModel())
        return false;
    return stepBack();
}

bool PXReportItemModelDataSource::hasNext()
{
    if (!m_model)
        return false;
    // Looks ahead without moving: with 3 rows it is true on rows 0 and 1 and false on row 2.
    return currentRow() < m_model->rowCount() - 1;
}

bool PXReportItemModelDataSource::seek(int row)
{
    // With 3 rows, row 2 is the last one accepted. A refused seek leaves the cursor where it was.
    if (!m_model || row >= m_model->rowCount())
        return false;
    currentRowRef() = row;
    return true;
}

int PXReportItemModelDataSource::rowCount()
{
    // -1 tells a missing model from an empty one, which gives 0.
    return m_model ? m_model->rowCount() : -1;
}

int PXReportItemModelDataSource::size()
{
    return rowCount();
}

int PXReportItemModelDataSource::columnCount()
{
    return m_model ? m_model->columnCount() : -1;
}

bool PXReportItemModelDataSource::isValid()
{
    // Column 0 has to exist too, so a model with rows but no columns has no valid position.
    return m_model && m_model->hasIndex(currentRow(), 0);
}

bool PXReportItemModelDataSource::update()
{
    const bool result = PXReportDataSource::update();
    emit updateRequest(id(), m_evaluatedSpecification);
    // Rewinds after the request has been sent. The caller gets the base class's result, whatever
    // first() returns.
    first();
    return result;
}

void PXReportItemModelDataSource::evaluate(PXReportRenderContext *context)
{
    // Starts from the unevaluated text each time, so a new evaluation does not build on the
    // previous result. Without a context the text is used as it stands.
    m_evaluatedSpecification = specification();
    if (context)
        context->evaluateReferences(m_evaluatedSpecification, PXReportRenderContext::DataSourceReference);
}

QVariant PXReportItemModelDataSource::value(int column, bool *ok, int role)
{
    // A cell outside the model has no value, whatever the role.
    if (!m_model || !m_model->hasIndex(currentRow(), column)) {
        if (ok)
            *ok = false;
        return QVariant();
    }
    if (ok)
        *ok = true;
    const QModelIndex index = m_model->index(currentRow(), column);
    // Negative roles are codes of this class, and those from -6 to -3 read the column's header.
    // Since the cell check comes first, even these need a valid current row.
    switch (role) {
    case -6:
        return m_model->headerData(column, Qt::Horizontal, Qt::ToolTipRole);
    case -5:
        return m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole);
    case -4:
        return m_model->headerData(column, Qt::Horizontal, Qt::UserRole);
    case -3:
        return m_model->headerData(column, Qt::Horizontal, Qt::DecorationRole);
    case -2: {
        // The header's edit value has priority; the cell's own user data is read only when the
        // header gives an invalid or null value.
        const QVariant header = m_model->headerData(column, Qt::Horizontal, Qt::EditRole);
        if (header.isValid() && !header.isNull())
            return header;
        return m_model->data(index, Qt::UserRole);
    }
    default:
        break;
    }
    // The default role -1 and other unlisted negative values read the edit value. Zero and above
    // are Qt roles and pass unchanged, so 0 is the display text.
    return m_model->data(index, role < 0 ? int(Qt::EditRole) : role);
}

QVariant PXReportItemModelDataSource::value(const QString &column, bool *ok, int role)
{
    // A missing model makes the name resolve to -1, which the numeric overload answers with an
    // invalid value and ok set to false.
    return value(columnIndexByName(column), ok, role);
}

QString PXReportItemModelDataSource::columnName(int i)
{
    return m_model ? m_model->headerData(i, Qt::Horizontal, Qt::EditRole).toString() : QString();
}

QString PXReportItemModelDataSource::columnTitle(int i)
{
    return m_model ? m_model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString() : columnName(i);
}

QString PXReportItemModelDataSource::columnToolTip(int i)
{
    return m_model ? m_model->headerData(i, Qt::Horizontal, Qt::ToolTipRole).toString() : columnName(i);
}

QString PXReportItemModelDataSource::rowTitle(int i)
{
    return m_model ? m_model->headerData(i, Qt::Vertical, Qt::DisplayRole).toString() : QString();
}

int PXReportItemModelDataSource::columnIndexByName(const QString &name)
{
    if (!m_model)
        return -1;
    // Cuts a suffix off at the first colon: "price:2" looks for "price". Without a colon indexOf()
    // gives -1, and left(-1) returns the whole name.
    const QString key = name.left(name.indexOf(QLatin1Char(':')));
    const int count = m_model->columnCount();
    // Headers are tried before numbers, so a column named "2" is found ahead of the column with
    // index 2. The comparison is case-sensitive, and of equal names the leftmost is taken.
    for (int i = 0; i < count; ++i) {
        if (columnName(i) == key)
            return i;
    }
    // Not a header: a column number, as "col2" or "2"; anything else addresses column 0.
    const QString number = key.startsWith(QLatin1String("col")) ? key.mid(3) : key;
    bool isNumber = false;
    const int index = number.toInt(&isNumber);
    // The number is not compared with the column count: "col9" in a model of 4 columns gives 9,
    // for which value() then sets ok to false.
    return isNumber ? index : 0;
}
