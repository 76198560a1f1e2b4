/*
 * Serves a flat table straight from a list of session records; the item storage of the base class
 * stays unused, so the overrides answer from that list instead. An index carries only row and
 * column, and the row is the position in the list. Every change to the list therefore has to sit
 * between the matching begin and end calls, which keep attached views and proxies in step.
 */
#include "agent/widgets/tqcsessionmodel.h"

TqcSessionModel::TqcSessionModel(QObject *parent) : QStandardItemModel(parent)
{
}

TqcSessionModel::~TqcSessionModel() = default;

// Only the cells that exist get an index: views and the sorting proxy take a valid index for a real cell.
QModelIndex TqcSessionModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    return createIndex(row, column);
}

// A flat list: the rows have no children.
int TqcSessionModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_sessions.size();
}

int TqcSessionModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant TqcSessionModel::data(const QModelIndex &index, int role) const
{
    // An index kept across a removal can point past the end of the list, so the row is checked
    // before the record is read.
    if (!index.isValid() || index.row() >= m_sessions.size() || index.column() >= kColumns)
        return QVariant();
    const TqxSessionConf &conf = m_sessions.at(index.row());
    const int column = index.column();

    if (role == Qt::TextAlignmentRole) {
        const bool left = column == 1 || column == 2;
        return left ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
    }
    // A record without a name still counts as a row, but its cells stay blank.
    if (conf.sName.isEmpty())
        return QVariant();

    if (role == Qt::ToolTipRole) {
        if (column == 5 && !conf.sSQLQuery.isEmpty())
            return conf.sSQLQuery;
        return QVariant();
    }
    if (role != Qt::DisplayRole)
        return QVariant();

    const QString yes = QStringLiteral("Yes");
    const QString no = QStringLiteral("No");
    switch (column) {
    case 0:
        // Drops the first eight characters, so "Session A" shows as "A"; a name of eight
        // characters or fewer shows as empty.
        return conf.sName.mid(8);
    case 1:
        return conf.sPrinter;
    case 2:
        return conf.sLayout;
    case 3:
        return conf.sUser;
    case 4:
        return conf.sLotNumber;
    case 5:
        return conf.sSQLQuery.isEmpty() ? no : yes;
    case 6:
        // Any value other than 1 shows as 2nd, 0 included.
        return conf.nAudit == 1 ? QStringLiteral("1st") : QStringLiteral("2nd");
    case 7:
        // Handed over as a number so that a sorting proxy puts 9 before 10; as text, 10 would come
        // first.
        return int(conf.nCopies);
    case 8:
        return conf.bPrintForRemoved ? yes : no;
    default:
        return QVariant();
    }
}

QVariant TqcSessionModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char *const headers[kColumns] = {"Session", "Printer / PDF dest.", "Report format", "User", "Lot",
                                                  "SQL Query",  "Audit",               "Copies",        "Rem. disks"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns)
        return QVariant();
    return QString::fromLatin1(headers[section]);
}

Qt::ItemFlags TqcSessionModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return QStandardItemModel::flags(index);
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QModelIndex TqcSessionModel::parent(const QModelIndex &) const
{
    // The base class would look for the parent among its own items, which these indexes do not
    // refer to.
    return QModelIndex();
}

QModelIndex TqcSessionModel::sibling(int row, int column, const QModelIndex &) const
{
    // Going through index() makes a position outside the table an invalid index.
    return index(row, column);
}

bool TqcSessionModel::hasChildren(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_sessions.isEmpty();
}

QMap<int, QVariant> TqcSessionModel::itemData(const QModelIndex &index) const
{
    // Skips the base class's version, which reads stored items; this one collects its values
    // through data().
    return QAbstractItemModel::itemData(index);
}

void TqcSessionModel::addSession(const TqxSessionConf &conf)
{
    const int row = m_sessions.size();
    // Announced before the append: with three sessions held, the new row is 3.
    beginInsertRows(QModelIndex(), row, row);
    m_sessions.append(conf);
    endInsertRows();
}

void TqcSessionModel::removeSession(const QString &sessionName)
{
    for (int row = 0; row < m_sessions.size(); ++row) {
        // Compares the full stored name, "Session A", not the shortened one of the first column.
        if (m_sessions.at(row).sName == sessionName) {
            beginRemoveRows(QModelIndex(), row, row);
            m_sessions.removeAt(row);
            endRemoveRows();
            return;
        }
    }
}
