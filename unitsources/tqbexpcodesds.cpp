/*
 * Gives each unit whose lot has an owner one row with the texts, values and value total of its
 * defect codes. evaluate takes the transform number out of the specification; loadUnitCodes then
 * finds the category and the owner, has the owner's error table cached and builds the row from the
 * cache. The lookups behind the three row texts and sums use m_currentOwner, so they answer for
 * the owner of the unit loaded last. A code is looked up under the unit's category first and under
 * the fallback category second.
 */
#include "unitsources/tqbexpcodesds.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include "unitsources/unitsourcehelpers.h"

namespace {

const UnitColumn kColumns[] = {
    {"UnitID", "UnitID"},
    {"exCodesDescription", "Description of the defect codes"},
    {"exCodesValue", "Value assigned to the defect codes"},
    {"exCodesValueTotal", "Sum of values"},
};
// Follows the table by itself, but a new entry also needs its case in columnValue, which otherwise
// returns an invalid value for it.
constexpr int kColumnCount = int(sizeof(kColumns) / sizeof(kColumns[0]));

// Codes without a text or value under their own category fall back to this one.
const QString &fallbackCategory()
{
    static const QString category = QStringLiteral("HWA-DET");
    return category;
}

} // namespace

TQBExpCodesDs::TQBExpCodesDs(PXReportDef *def) : UnitDataSource(def, kColumns, kColumnCount, false)
{
}

void TQBExpCodesDs::evaluate(PXReportRenderContext *evaluator)
{
    QString query = specification();
    evaluateQueryReferences(evaluator, query, PXReportEvaluator::ParameterReference, connectionName());
    // Reset first, so that a number from an earlier evaluation does not remain when the
    // specification has no such option now.
    m_transform = 0;
    setQuery(stripSpecOptions(query, m_transform, true));
}

bool TQBExpCodesDs::open()
{
    return openUnits(tr(kUnitSpecEmptyMessage), false, tr(kUnitNoDataMessage));
}

void TQBExpCodesDs::loadUnit(const QSqlRecord &unit)
{
    loadUnitCodes(unit, m_transform);
}

void TQBExpCodesDs::loadUnitCodes(const QSqlRecord &unit, int transform)
{
    // Units in a refurbishment cycle other than 0 keep their codes in a separate column.
    const QString codesColumn = refurbCycle() != 0 ? QStringLiteral("RObservCodes") : QStringLiteral("ObservCodes");
    ExpCodesRow row;
    row.unitID = recordUInt(unit, QStringLiteral("UnitID"));
    const quint32 lotID = recordUInt(unit, QStringLiteral("LotID"));
    const QString productType = recordText(unit, QStringLiteral("ProductType"));
    const QString hwID = recordText(unit, QStringLiteral("HwID"));
    const QString codes = recordText(unit, codesColumn);
    const QString category = codeCategory(hwID, productType);

    QString owner;
    QSqlQuery query(QSqlDatabase::database(connectionName()));
    query.setForwardOnly(true);
    // A failed statement, an unknown lot and an empty Owner all leave the owner empty, and the
    // unit then gives no row.
    if (execStatement(query, QStringLiteral("SELECT Owner FROM Lots Where LotID = %1").arg(lotID)) && query.next())
        owner = query.value(0).toString();
    query.finish();
    // Set before the early return, so an ownerless unit clears the owner of the unit before it.
    m_currentOwner = owner;
    if (owner.isEmpty())
        return;

    // The result is not checked: after a failed read the row is still appended, with whatever the
    // lookups find.
    if (!m_cache.hasOwner(owner))
        loadDefectCodes(connectionName(), owner);

    row.descriptions = codeDescriptions(category, codes, transform);
    row.values = codeValuesText(category, codes);
    row.total = codeValuesTotal(category, codes);
    appendRow(row);
}

QString TQBExpCodesDs::codeCategory(const QString &hwID, const QString &productType)
{
    if (hwID.size() == 19) {
        static const struct
        {
            const char *prefix;
            const char *category;
        } prefixes[] = {{"DT", "HWA-DET"}, {"FL", "HWA-FSD"}, {"ST", "HWA-HDD"},
                        {"MN", "HWA-MON"}, {"PR", "HWA-PRN"}, {"UD", "HWA-USB"}};
        for (const auto &entry : prefixes) {
            if (hwID.startsWith(QLatin1String(entry.prefix), Qt::CaseSensitive))
                return QLatin1String(entry.category);
        }
    }
    // Also reached by 19-character ids whose prefix is not in the list. An id "ST" plus 17
    // characters gives "HWA-HDD"; one character fewer and the product type decides.
    if (productType == QLatin1String("SMARTPHONE") || productType == QLatin1String("TABLET"))
        return QStringLiteral("MBA");
    return QStringLiteral("PCA");
}

bool TQBExpCodesDs::loadDefectCodes(const QString &connectionName, const QString &owner)
{
    if (m_cache.hasOwner(owner))
        return true;
    QSqlDatabase database = QSqlDatabase::database(connectionName);
    // The table name goes into the statement only as the database itself lists it.
    QString table = QStringLiteral("Clients_Errors");
    const QString ownTable = QStringLiteral("Clients_Errors_%1").arg(owner);
    const QStringList tables = database.tables(QSql::Tables);
    for (const QString &listed : tables) {
        // The comparison is exact and case-sensitive; owner "12" needs a table listed as
        // "Clients_Errors_12".
        if (listed == ownTable) {
            table = listed;
            break;
        }
    }

    // Not through the run's statement runner: the cache already reads each owner's table once per
    // source, and a large table kept for the run would crowd out the rows that are read again.
    QSqlQuery query(database);
    query.setForwardOnly(true);
    const QString statement =
        QStringLiteral("SELECT Clients, Area, AreaName, Type, TypeName, Grade, Description, Transform1, Transform2, "
                       "Transform3, Transform4, Transform5, Transform6, Transform7, Transform8, Transform9, "
                       "Transform10, Value FROM %1")
            .arg(table);
    if (!query.exec(statement))
        return false;
    while (query.next()) {
        DefectCode code;
        code.clients = query.value(0).toString();
        code.area = query.value(1).toString();
        code.areaName = query.value(2).toString();
        code.type = query.value(3).toString();
        code.typeName = query.value(4).toString();
        code.grade = query.value(5).toInt();
        code.description = query.value(6).toString();
        // Transform1 to Transform10 are result columns 7 to 16 and go to indexes 0 to 9; Value
        // follows at 17.
        for (int i = 0; i < 10; ++i)
            code.transforms[std::size_t(i)] = query.value(7 + i).toString();
        code.value = query.value(17).toDouble();
        // Area "A1", type "B" and grade 2 make the key "A1B2".
        code.key = QStringLiteral("%1%2%3").arg(code.area, code.type, QString::number(code.grade));
        code.owner = owner;
        m_cache.append(code);
    }
    query.finish();
    // Marked only after the whole table is read, and also when it has no rows, so an empty table
    // is not queried again for the next unit.
    m_cache.addOwner(owner);
    return true;
}

QStringList TQBExpCodesDs::splitCodes(const QString &codes)
{
    // Runs of blanks count as one separator, so no empty code reaches the lookups.
    return codes.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString TQBExpCodesDs::defectText(const QString &category, const QString &code, int transform,
                                  const QString &owner) const
{
    const DefectCode *record = m_cache.find(category, code, owner);
    if (!record)
        return QString();
    // Numbers outside 1 to 10, including the default 0, select the plain description. An empty
    // transform text is returned as it is, not replaced by the description.
    if (transform >= 1 && transform <= 10)
        return record->transforms[std::size_t(transform - 1)];
    return record->description;
}

double TQBExpCodesDs::defectValue(const QString &category, const QString &code, const QString &owner) const
{
    const DefectCode *record = m_cache.find(category, code, owner);
    return record ? record->value : 0.0;
}

QString TQBExpCodesDs::codeText(const QString &category, const QString &code, int transform) const
{
    QString text = defectText(category, code, transform, m_currentOwner);
    if (text.isEmpty())
        text = defectText(fallbackCategory(), code, transform, m_currentOwner);
    return text;
}

double TQBExpCodesDs::codeValue(const QString &category, const QString &code) const
{
    double value = defectValue(category, code, m_currentOwner);
    // 0.0 stands for both a missing code and a stored zero, so a code worth 0 in its own category
    // takes the fallback category's value.
    if (value == 0.0)
        value = defectValue(fallbackCategory(), code, m_currentOwner);
    return value;
}

QString TQBExpCodesDs::codeDescriptions(const QString &category, const QString &codes, int transform) const
{
    QString text;
    // A code without a text adds just its blank: texts "a", none and "b" give "a  b" with two
    // blanks.
    for (const QString &code : splitCodes(codes))
        text += QLatin1Char(' ') + codeText(category, code, transform);
    return text.trimmed();
}

QString TQBExpCodesDs::codeValuesText(const QString &category, const QString &codes) const
{
    QString text;
    // Values 5 and 2.5 give "5.00 2.50". The width 2 never pads, as two decimals already need four
    // characters.
    for (const QString &code : splitCodes(codes))
        text += QLatin1Char(' ') + QStringLiteral("%1").arg(codeValue(category, code), 2, 'f', 2);
    return text.trimmed();
}

double TQBExpCodesDs::codeValuesTotal(const QString &category, const QString &codes) const
{
    double total = 0.0;
    // Adds the unrounded values, so two codes of 1.004 print as "1.00 1.00" but total 2.008. A
    // code listed twice counts twice.
    for (const QString &code : splitCodes(codes))
        total += codeValue(category, code);
    return total;
}

QVariant TQBExpCodesDs::columnValue(const ExpCodesRow &row, int column) const
{
    switch (column) {
    case 0:
        return row.unitID;
    case 1:
        return row.descriptions;
    case 2:
        return row.values;
    case 3:
        return row.total;
    default:
        return QVariant();
    }
}

QVariant TQBExpCodesDs::userFunction(const QVariant &value, const QString &functionName)
{
    // An invalid QVariant is the answer for any other function name or a value that is not a
    // string.
    if (functionName != QLatin1String("ExpCodesWithLineBreaks") || value.userType() != QMetaType::QString)
        return QVariant();
    QString text = value.toString();
    text.replace(QLatin1String(". "), QLatin1String(".\\u000d\\u000a"));
    return text;
}
