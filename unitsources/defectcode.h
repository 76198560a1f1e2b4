#ifndef DEFECTCODE_H
#define DEFECTCODE_H

#include <QString>
#include <array>

// One row of an owner's error table, as read for that owner.
struct DefectCode
{
    QString clients;
    QString area;
    QString areaName;
    QString type;
    QString typeName;
    int grade = 0;
    QString description;
    std::array<QString, 10> transforms; // Transform1 to Transform10
    double value = 0.0;
    QString key;   // Area, Type and Grade in decimal, joined
    QString owner; // the owner the table was read for
};

#endif // DEFECTCODE_H
