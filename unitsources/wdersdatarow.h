#ifndef WDERSDATAROW_H
#define WDERSDATAROW_H

#include <QString>
#include <QtGlobal>
#include <array>

// One row of the outside erasure tool's data source: the unit's ids, then the device index, the
// report's product and host-machine texts and the drive's 48 operation values.
struct WdErsDataRow
{
    static constexpr int FirstTextColumn = 3;
    static constexpr int TextCount = 55;

    QString serverID;
    quint32 unitID = 0;
    quint32 lotID = 0;
    std::array<QString, TextCount> texts;

    QString &text(int column) { return texts[std::size_t(column - FirstTextColumn)]; }
    const QString &text(int column) const { return texts[std::size_t(column - FirstTextColumn)]; }
};

#endif // WDERSDATAROW_H
