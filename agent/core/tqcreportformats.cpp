#include "agent/core/tqcreportformats.h"

#include "agent/widgets/tqchomeview.h"
#include "service/fieldcodec.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

QByteArray TqcReportFormats::fromHexColumn(const QByteArray &hexText)
{
    QByteArray digits;
    digits.reserve(hexText.size());
    for (const char c : hexText) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
            digits.append(c);
    }
    if (digits.size() % 2 != 0)
        digits.chop(1);   // a lone last digit makes no byte
    return QByteArray::fromHex(digits);
}

bool TqcReportFormats::loadByName(const QString &name, QString &reportDef, int &transformId,
                                  const QString &connectionName)
{
    QSqlQuery query(QSqlDatabase::database(connectionName));
    if (!query.prepare(QStringLiteral("SELECT Params, Data FROM Clients_Formats WHERE Type = 1 AND Name = :name")))
        return false;
    query.bindValue(QStringLiteral(":name"), name);
    if (!query.exec())
        return false;
    bool any = false;
    while (query.next()) {
        const QByteArray params = fromHexColumn(query.value(0).toByteArray());
        const QByteArray data = fromHexColumn(query.value(1).toByteArray());
        any = TqcHomeView::decodeFormat(data, params, reportDef, transformId) || any;
    }
    return any;
}

QStringList TqcReportFormats::offeredFormats(const QString &connectionName)
{
    QStringList names;
    QSqlQuery query(QSqlDatabase::database(connectionName));
    if (query.exec(QStringLiteral("SELECT Name, Params FROM Clients_Formats WHERE Type = 1 ORDER BY Name DESC"))) {
        while (query.next()) {
            QByteArray params = fromHexColumn(query.value(1).toByteArray());
            readUInt32(params);
            if (readUInt32(params) == 1)
                names.prepend(query.value(0).toString());
        }
    }
    names.prepend(QString());
    return names;
}
