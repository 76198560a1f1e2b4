/*
 * Shows the sessions in a sortable table and reports a clicked row as a session name. Sessions are
 * added to and removed from the source model, while the table sees them through a sorting proxy,
 * so view rows need not match model rows. The header's layout is restored on construction and
 * saved on destruction.
 */
#include "agent/tqcsessionswindow.h"

#include "agent/tqcglobal.h"
#include "agent/tqcsessionmodel.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpacerItem>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QString kHeaderStateKey = QStringLiteral("SessionsTable/State");

} // namespace

TqcSessionsWindow::TqcSessionsWindow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TqcSessionsWindow"));
    resize(461, 351);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);

    frm_Top = new QFrame(this);
    frm_Top->setObjectName(QStringLiteral("frm_Top"));
    auto *topLayout = new QVBoxLayout(frm_Top);
    topLayout->setContentsMargins(4, 4, 4, 4);
    tbl_Sessions = new QTableView(frm_Top);
    tbl_Sessions->setObjectName(QStringLiteral("tbl_Sessions"));
    topLayout->addWidget(tbl_Sessions);
    grid->addWidget(frm_Top, 0, 0);

    frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setMaximumHeight(50);
    auto *bottomLayout = new QHBoxLayout(frame);
    bottomLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    btn_Close = new QPushButton(QStringLiteral("Close"), frame);
    btn_Close->setObjectName(QStringLiteral("btn_Close"));
    bottomLayout->addWidget(btn_Close);
    bottomLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    grid->addWidget(frame, 1, 0);

    m_model = new TqcSessionModel(this);
    m_proxy = new QSortFilterProxyModel(tbl_Sessions);
    m_proxy->setSourceModel(m_model);
    // The header has sections only once a model is set, so this must come before the sorting,
    // restoring and resizing below.
    tbl_Sessions->setModel(m_proxy);

    tbl_Sessions->setSortingEnabled(true);
    tbl_Sessions->sortByColumn(0, Qt::AscendingOrder);
    tbl_Sessions->setSelectionBehavior(QAbstractItemView::SelectRows);
    tbl_Sessions->setSelectionMode(QAbstractItemView::SingleSelection);

    QHeaderView *header = tbl_Sessions->horizontalHeader();
    header->setFixedHeight(25);
    header->setSectionsMovable(true);
    if (TqcGlobal::settingsContains(kHeaderStateKey)) {
        // The saved state holds the sort column and order as well as widths and positions, so it
        // replaces the ascending sort on column 0 set above.
        header->restoreState(TqcGlobal::settingsValue(kHeaderStateKey).toByteArray());
    } else {
        // One width per model column, in model order; a new column needs its own entry, as a
        // missing one would be 0.
        static const int widths[TqcSessionModel::kColumns] = {80, 220, 250, 70, 90, 90, 90, 70, 70};
        for (int column = 0; column < TqcSessionModel::kColumns; ++column)
            header->resizeSection(column, widths[column]);
    }

    connect(tbl_Sessions, &QTableView::clicked, this, &TqcSessionsWindow::OnModelIndexClicked);
    connect(btn_Close, &QPushButton::clicked, this, &TqcSessionsWindow::closeSessionsWindow);
}

TqcSessionsWindow::~TqcSessionsWindow()
{
    // The table still exists here: child widgets are deleted by the base class destructor, after
    // this body.
    TqcGlobal::setSettingsValue(kHeaderStateKey, tbl_Sessions->horizontalHeader()->saveState());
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
    // Column 0 is read whichever cell was clicked. It is a logical column, so dragging headers
    // does not change it, and the sibling stays in the proxy's row, so sorting does not either. A
    // row showing "B" gives "Session B".
    const QString letters = idx.sibling(idx.row(), 0).data(Qt::DisplayRole).toString();
    emit showSession(QStringLiteral("Session %1").arg(letters));
}
