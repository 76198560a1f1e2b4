#ifndef PXREPORTITEMMODELDATASOURCE_H
#define PXREPORTITEMMODELDATASOURCE_H

#include <QAbstractItemModel>
#include <QPointer>

#include "engine/datasources/pxreportdatasource.h"

// Rows and columns of a Qt item model: the top-level rows and columns, cell values by role, header
// texts and the format roles that field items can take over. The model is one the application
// registers with the definition under the source's model id, or one the cross table sets.
class PXReportItemModelDataSource : public PXReportDataSource
{
    Q_OBJECT

public:
    explicit PXReportItemModelDataSource(QObject *parent = nullptr);
    ~PXReportItemModelDataSource() override;

    int rowCount() override;
    int columnCount() override;
    bool read(PXReportXMLReader *reader) override;
    bool open() override;
    bool close() override;
    bool first() override;
    bool last() override;
    bool next() override;
    bool previous() override;
    bool hasNext() override;
    bool seek(int row) override;
    int size() override;
    bool update() override;
    QVariant value(int column, bool *ok = nullptr, int role = -1) override;
    QVariant value(const QString &column, bool *ok = nullptr, int role = -1) override;
    bool isValid() override;
    void evaluate(PXReportRenderContext *context) override;
    QString columnName(int i) override;
    QString columnTitle(int i) override;
    QString rowTitle(int i) override;
    QString columnToolTip(int i) override;
    int columnIndexByName(const QString &name) override;

    // True when a model is set; otherwise reports the missing model to the error record, if any.
    virtual bool checkModel();

    // Not owned. A model that is destroyed counts as none from then on.
    void setModel(QAbstractItemModel *model) { m_model = model; }
    QAbstractItemModel *model() const { return m_model; }
    QString modelId() const { return m_modelId; }
    void setModelId(const QString &id) { m_modelId = id; }
    QString evaluatedSpecification() const { return m_evaluatedSpecification; }

private:
    QPointer<QAbstractItemModel> m_model;
    QString m_modelId;
    QString m_evaluatedSpecification;
};

#endif // PXREPORTITEMMODELDATASOURCE_H
