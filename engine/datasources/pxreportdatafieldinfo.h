#ifndef PXREPORTDATAFIELDINFO_H
#define PXREPORTDATAFIELDINFO_H

#include <QString>

// Description of one data-source column: its name, a description and a third, uninterpreted text.
class PXReportDataFieldInfo
{
public:
    PXReportDataFieldInfo() = default;
    PXReportDataFieldInfo(const QString &name, const QString &description, const QString &extra = QString());
    PXReportDataFieldInfo(const PXReportDataFieldInfo &) = default;
    PXReportDataFieldInfo &operator=(const PXReportDataFieldInfo &) = default;
    virtual ~PXReportDataFieldInfo();

    QString name() const { return m_name; }
    QString description() const { return m_description; }
    QString extra() const { return m_extra; }

private:
    QString m_name;
    QString m_description;
    QString m_extra;
};

#endif // PXREPORTDATAFIELDINFO_H
