#ifndef TQBEXPCODESDS_H
#define TQBEXPCODESDS_H

#include <QString>
#include <QStringList>

#include "unitsources/defectcodecache.h"
#include "unitsources/expcodesrow.h"
#include "unitsources/unitdatasource.h"

// Defect-code rows of the units its query lists, with the texts and values of the owner's error
// table. Made by UnitDataSourceFactory for the id "ExpCodesData"; it copies only the
// definition's connection name (it reads no stored records).
class TQBExpCodesDs : public UnitDataSource<ExpCodesRow>
{
    Q_OBJECT

public:
    explicit TQBExpCodesDs(PXReportDef *def);

    bool open() override;
    // Parameters first, then the options: "Transform=$P{TransformID}" takes the report's number.
    void evaluate(PXReportRenderContext *evaluator) override;
    // "ExpCodesWithLineBreaks" on a text: every ". " becomes a point followed by the written-out
    // escapes \u000d\u000a, which a script turns into a line break.
    QVariant userFunction(const QVariant &value, const QString &functionName) override;

    QString currentOwner() const { return m_currentOwner; }
    int transformNumber() const { return m_transform; }
    const DefectCodeCache &defectCodeCache() const { return m_cache; }

    // The unit's row from a row of the query, when its lot has an owner.
    void loadUnitCodes(const QSqlRecord &unit, int transform);
    // "HWA-..." by the first two letters of a 19-character hardware id, else "MBA" for phones and
    // tablets and "PCA" for the rest.
    static QString codeCategory(const QString &hwID, const QString &productType);
    // Reads the owner's error table (its own when the database lists one of exactly that name, else
    // the common one) into the cache, once; false when the statement failed (tried again next time).
    bool loadDefectCodes(const QString &connectionName, const QString &owner);
    QString codeDescriptions(const QString &category, const QString &codes, int transform) const;
    QString codeValuesText(const QString &category, const QString &codes) const;
    double codeValuesTotal(const QString &category, const QString &codes) const;
    QString defectText(const QString &category, const QString &code, int transform, const QString &owner) const;
    double defectValue(const QString &category, const QString &code, const QString &owner) const;

protected:
    QVariant columnValue(const ExpCodesRow &row, int column) const override;
    void loadUnit(const QSqlRecord &unit) override;
    // An owner's defect codes are read straight from the database, into the source's cache.
    bool tellsOpeningStatements() const override { return false; }

private:
    // The code's text (value) under its category, or under "HWA-DET" when it has none there.
    QString codeText(const QString &category, const QString &code, int transform) const;
    double codeValue(const QString &category, const QString &code) const;
    static QStringList splitCodes(const QString &codes);

    DefectCodeCache m_cache;
    QString m_currentOwner;
    int m_transform = 0;
};

#endif // TQBEXPCODESDS_H
