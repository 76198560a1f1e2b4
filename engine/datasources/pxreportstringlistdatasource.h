/*
 * Declares a row cursor over lines that come either from read(), by list id, or straight from
 * setLines(); they must be in place before open(), which fails on an empty list.
 */
#ifndef PXREPORTSTRINGLISTDATASOURCE_H
#define PXREPORTSTRINGLISTDATASOURCE_H

#include <QChar>
#include <QStringList>

#include "engine/datasources/pxreportdatasource.h"

// Rows of a list of texts that the application registers with the definition under a list id,
// each line cut into columns at a delimiter character.
class PXReportStringListDataSource : public PXReportDataSource
{
    Q_OBJECT

public:
    explicit PXReportStringListDataSource(QObject *parent = nullptr);
    ~PXReportStringListDataSource() override;

    int rowCount() override;
    int columnCount() override;
    bool read(PXReportXMLReader *reader) override;
    bool open() override;
    bool close() override;
    bool first() override;
    bool last() override;
    bool next() override;
    bool previous() override;
    bool hasNext() override;
    bool seek(int row) override;
    int size() override;
    // The role is accepted for the base class's signature and has no effect on the result.
    QVariant value(int column, bool *ok = nullptr, int role = -1) override;
    QVariant value(const QString &column, bool *ok = nullptr, int role = -1) override;
    bool isValid() override;
    int columnIndexByName(const QString &name) override;

    QChar delimiter() const { return m_delimiter; }
    QString delimiterName() const { return m_delimiterName; }
    QStringList lines() const { return m_lines; }
    // Replaces the lines without moving the cursor, so a shorter list can leave it past the end;
    // value() checks the row against the current lines for that case.
    void setLines(const QStringList &lines) { m_lines = lines; }
    QString listId() const { return m_listId; }

private:
    // Tab applies until read() finds a known "columnDelimiter"; the name below is set from the
    // same attribute.
    QChar m_delimiter = QLatin1Char('\t');
    QString m_delimiterName = QStringLiteral("tab");
    QStringList m_lines;
    QString m_listId;
};

#endif // PXREPORTSTRINGLISTDATASOURCE_H
