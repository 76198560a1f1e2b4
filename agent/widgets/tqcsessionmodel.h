#ifndef PELORIN_AGENT_WIDGETS_TQCSESSIONMODEL_H
#define PELORIN_AGENT_WIDGETS_TQCSESSIONMODEL_H

#include "agent/core/tqxsessionconf.h"

#include <QList>
#include <QStandardItemModel>

// The rows of the session list: one copy of each open session's configuration, in the order they were added,
// shown in nine read-only columns.
class TqcSessionModel : public QStandardItemModel
{
    Q_OBJECT

public:
    explicit TqcSessionModel(QObject *parent = nullptr);
    ~TqcSessionModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // The rows are not standard items: these read the kept records too, so that the model is one flat list.
    QModelIndex parent(const QModelIndex &child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex &index) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QMap<int, QVariant> itemData(const QModelIndex &index) const override;

    // Appends a copy as the last row.
    void addSession(const TqxSessionConf &conf);
    // Removes the first row of that name; nothing when none has it.
    void removeSession(const QString &sessionName);

    static constexpr int kColumns = 9;

private:
    QList<TqxSessionConf> m_sessions;
};

#endif
