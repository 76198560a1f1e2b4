#ifndef JSONRECORDCOLUMN_H
#define JSONRECORDCOLUMN_H

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVariant>

// One column of a data source over the JSON device records (ErasureDataNew, TestDataNew): its name,
// which is also the name of the record member it comes from, its description, the type of its value
// and how the record's part fills it.
struct JsonRecordColumn
{
    enum Kind { Text, UnsignedNumber, Number, Flag };
    enum Fill {
        NotInRecord,     // filled from the unit query, the device table or the operator look-up
        FromRecord,      // the member's value replaces the column's
        FromRecordIfSet, // the member's text replaces the column's only when it is not empty
    };

    const char *name;
    const char *description;
    Kind kind;
    Fill fill;
};

// The empty value of a column: an empty text, 0 or false, typed as the column.
QVariant blankColumnValue(JsonRecordColumn::Kind kind);

// Record members read as their column kind: a member of another JSON type, or a missing one, gives an
// empty text, 0 or false. A number counts only when its value is whole and fits a signed 32-bit integer.
QString jsonMemberText(const QJsonObject &object, const QString &name);
int jsonMemberInt(const QJsonObject &object, const QString &name);
bool jsonMemberFlag(const QJsonObject &object, const QString &name);

// The named part of a plain JSON device record ("wipe", "test") when the record is a JSON object with
// "vers" 1 and a "type" of one of the two values given; an empty object otherwise. *notParsed (when
// given) is set when the text is there but is no JSON object.
QJsonObject jsonRecordPart(const QByteArray &baPlain, const QString &sPart, int nTypeA, int nTypeB,
                           bool *notParsed = nullptr);

// Fills the columns that come from the record from the part's members, in column order.
void fillFromRecordPart(const QJsonObject &part, const JsonRecordColumn *columns, int nCount, QVariant *values);

#endif // JSONRECORDCOLUMN_H
