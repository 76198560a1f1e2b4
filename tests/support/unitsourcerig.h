#ifndef PELORIN_TESTS_UNITSOURCERIG_H
#define PELORIN_TESTS_UNITSOURCERIG_H

// One unit data source as a report run holds it: a definition carrying the connection values (set
// before the source is made, as the facade does), the run's evaluator with the definition's
// parameters, and the definition's error record. Header only (engine code); include it from tests
// that link the engine and the unit sources.
//
//     UnitSourceRig<TQBErsDataDs> rig(QStringLiteral("conn"), key, "SELECT * FROM Units WHERE UnitID=$P{UnitID}",
//                                     {{"UnitID", 7}});
//     QVERIFY2(rig.open(), qPrintable(rig.error()));
//     QCOMPARE(rig.column("ecStorSerial"), QVariantList{"D-1", "D-2"});

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "engine/pxreportdef.h"
#include "engine/pxreporterror.h"
#include "engine/pxreportevaluator.h"

template <typename Source>
class UnitSourceRig
{
public:
    UnitSourceRig(const QString &connectionName, const QByteArray &key, const QString &specification,
                  const QVariantMap &parameters = {}, const QString &serverID = QStringLiteral("SRV1"))
    {
        def.setConnectionValues(serverID, key, connectionName);
        for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
            def.addParameter(it.key(), it.value());
        evaluator.setReportDef(&def);
        source = new Source(&def); // owned by the definition
        source->setSpecification(specification);
        source->setErrorRecord(def.errorRecord());
    }

    // What the director does before a first use: evaluate, then open.
    bool open()
    {
        source->evaluate(&evaluator);
        return source->open();
    }
    // What the director does for a source reached again: evaluate, then update.
    bool update()
    {
        source->evaluate(&evaluator);
        return source->update();
    }

    QString error() const { return def.errorRecord()->errorMessage(); }
    bool hasError() const { return def.errorRecord()->isError(); }

    // The column's value in every row, first to last; the cursor ends where it was.
    QVariantList column(const QString &name)
    {
        QVariantList values;
        const int keep = source->currentRow();
        for (int row = 0; row < source->size(); ++row) {
            source->seek(row);
            values << source->value(name);
        }
        source->currentRowRef() = keep;
        return values;
    }
    // The current row's value of every column, in column order.
    QVariantList currentRow()
    {
        QVariantList values;
        for (int i = 0; i < source->columnCount(); ++i)
            values << source->value(i);
        return values;
    }

    PXReportDef def;
    PXReportEvaluator evaluator;
    Source *source = nullptr;
};

#endif // PELORIN_TESTS_UNITSOURCERIG_H
