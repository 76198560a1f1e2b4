/*
 * Puts the session model into a table through a sorting proxy and turns a click on a row into a
 * session name for the listeners. Sessions come and go through two slots that touch only the
 * source model. Because the proxy reorders the rows, a row number in the table need not be the
 * same row in the model.
 */
#include "agent/widgets/tqcsessionswindow.h"
#include "ui_tqcsessionswindow.h"

#include "agent/core/tqcsettings.h"
#include "agent/core/tqcsettingskeys.h"
#include "agent/widgets/tqcsessionmodel.h"

#include <QHeaderView>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>

namespace {


} // namespace

TqcSessionsWindow::TqcSessionsWindow(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TqcSessionsWindow>())
{
    ui->setupUi(this);

    m_model = new TqcSessionModel(this);
    m_proxy = new QSortFilterProxyModel(ui->tbl_Sessions);
    m_proxy->setSourceModel(m_model);
    ui->tbl_Sessions->setModel(m_proxy);

    ui->tbl_Sessions->setSortingEnabled(true);
    ui->tbl_Sessions->sortByColumn(0, Qt::AscendingOrder);
    ui->tbl_Sessions->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->tbl_Sessions->setSelectionMode(QAbstractItemView::SingleSelection);

    QHeaderView *header = ui->tbl_Sessions->horizontalHeader();
    header->setFixedHeight(25);
    header->setSectionsMovable(true);
    // Needs the model set already, as the header has no columns before that. A saved state also
    // carries the sort column and order, so it is restored after the default sort and replaces it.
    if (TqcSettings::settingsContains(TqcSettingsKeys::SessionListColumns)) {
        header->restoreState(TqcSettings::settingsValue(TqcSettingsKeys::SessionListColumns).toByteArray());
    } else {
        static const int widths[TqcSessionModel::kColumns] = {80, 220, 250, 70, 90, 90, 90, 70, 70};
        for (int column = 0; column < TqcSessionModel::kColumns; ++column)
            header->resizeSection(column, widths[column]);
    }

    connect(ui->tbl_Sessions, &QTableView::clicked, this, &TqcSessionsWindow::OnModelIndexClicked);
    connect(ui->btn_Close, &QPushButton::clicked, this, &TqcSessionsWindow::closeSessionsWindow);
}

TqcSessionsWindow::~TqcSessionsWindow()
{
    // The table still exists here: child widgets are deleted by the QWidget destructor, which runs
    // after this body.
    TqcSettings::setSettingsValue(TqcSettingsKeys::SessionListColumns,
                                  ui->tbl_Sessions->horizontalHeader()->saveState());
}

void TqcSessionsWindow::OnAddSession(TqxSessionConf prConf)
{
    m_model->addSession(prConf);
}

void TqcSessionsWindow::OnRemoveSession(QString sName)
{
    m_model->removeSession(sName);
}

void TqcSessionsWindow::OnModelIndexClicked(QModelIndex idx)
{
    // The index belongs to the proxy, so its sibling is the first cell of the row as displayed,
    // whatever the sorting. The model cut the prefix from that cell; it is put back below, "A"
    // becoming "Session A".
    const QString letters = idx.sibling(idx.row(), 0).data(Qt::DisplayRole).toString();
    emit showSession(QStringLiteral("Session %1").arg(letters));
}
