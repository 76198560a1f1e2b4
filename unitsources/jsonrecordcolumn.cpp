/*
 * Validates a plain JSON device record and turns one of its parts into typed column values.
 * jsonRecordPart checks version and type before handing out the part, and fillFromRecordPart then
 * copies its members into the values array through the typed member readers. Unusable input yields
 * blanks or an empty object rather than an error.
 */
#include "unitsources/jsonrecordcolumn.h"
#include "unitsources/unitsourcehelpers.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <cmath>
#include <limits>

QVariant blankColumnValue(JsonRecordColumn::Kind kind)
{
    switch (kind) {
    case JsonRecordColumn::UnsignedNumber:
        // The cast keeps the variant unsigned; a plain 0 would make it an int.
        return QVariant(quint32(0));
    case JsonRecordColumn::Number:
        return QVariant(0);
    case JsonRecordColumn::Flag:
        return QVariant(false);
    case JsonRecordColumn::Text:
        break;
    }
    return QVariant(QString());
}

QString jsonMemberText(const QJsonObject &object, const QString &name)
{
    const QJsonValue value = object.value(name);
    return value.isString() ? value.toString() : QString();
}

int jsonMemberInt(const QJsonObject &object, const QString &name)
{
    const QJsonValue value = object.value(name);
    if (!value.isDouble())
        return 0;
    // Compared as doubles first: casting a value outside int's range is undefined.
    const double number = value.toDouble();
    // So 3.0 gives 3, while 2.5 and 3000000000 both give 0.
    if (!std::isfinite(number) || std::floor(number) != number
        || number < double(std::numeric_limits<int>::min()) || number > double(std::numeric_limits<int>::max()))
        return 0;
    return int(number);
}

bool jsonMemberFlag(const QJsonObject &object, const QString &name)
{
    const QJsonValue value = object.value(name);
    return value.isBool() && value.toBool();
}

QJsonObject jsonRecordPart(const QByteArray &baPlain, const QString &sPart, int nTypeA, int nTypeB,
                           bool *notParsed)
{
    if (baPlain.isEmpty())
        return QJsonObject();
    bool bParsed = false;
    const QJsonObject root = parseJsonObject(baPlain, &bParsed);
    // Empty input has already returned, leaving the flag as the caller set it.
    if (notParsed)
        *notParsed = !bParsed;
    // A missing version reads as 0 and is rejected here.
    if (root.isEmpty() || jsonMemberInt(root, QStringLiteral("vers")) != 1)
        return QJsonObject();
    const int type = jsonMemberInt(root, QStringLiteral("type"));
    if (type != nTypeA && type != nTypeB)
        return QJsonObject();
    return root.value(sPart).toObject();
}

// Both arrays need nCount entries, paired by index.
void fillFromRecordPart(const QJsonObject &part, const JsonRecordColumn *columns, int nCount, QVariant *values)
{
    for (int i = 0; i < nCount; ++i) {
        const JsonRecordColumn &column = columns[i];
        if (column.fill == JsonRecordColumn::NotInRecord)
            continue;
        const QString name = QLatin1String(column.name);
        switch (column.kind) {
        case JsonRecordColumn::Number:
            // Numbers and flags ignore FromRecordIfSet: a missing member still overwrites the
            // value with 0 or false.
            values[i] = jsonMemberInt(part, name);
            break;
        case JsonRecordColumn::Flag:
            values[i] = jsonMemberFlag(part, name);
            break;
        case JsonRecordColumn::UnsignedNumber: // the ids come from the unit query only
            break;
        case JsonRecordColumn::Text: {
            const QString text = jsonMemberText(part, name);
            // With FromRecord a missing text clears what an earlier device left; with
            // FromRecordIfSet the old text stays.
            if (column.fill == JsonRecordColumn::FromRecord || !text.isEmpty())
                values[i] = text;
            break;
        }
        }
    }
}
