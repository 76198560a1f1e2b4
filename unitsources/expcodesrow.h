#ifndef EXPCODESROW_H
#define EXPCODESROW_H

#include <QString>
#include <QtGlobal>

// One row of the defect-code data source: a unit with the texts and values of its codes.
struct ExpCodesRow
{
    quint32 unitID = 0;
    QString descriptions;
    QString values;
    double total = 0.0;
};

#endif // EXPCODESROW_H
