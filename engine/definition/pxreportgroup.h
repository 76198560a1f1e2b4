#ifndef PXREPORTGROUP_H
#define PXREPORTGROUP_H

#include <QString>
#include <QtGlobal>

class PXReportSection;

// A group of a detail: its settings, its header and footer sections, and the tracking of the
// group value that tells the director when a new run of rows begins.
class PXReportGroup
{
public:
    explicit PXReportGroup(PXReportSection *detail = nullptr, qint16 level = 0);

    // Feeds the value of the current row.
    void update(const QString &value);
    // Forgets the current value so that the next update starts a run; the rows are kept.
    void reset();

    PXReportSection *header() const { return m_header; }
    void setHeader(PXReportSection *section) { m_header = section; }
    PXReportSection *footer() const { return m_footer; }
    void setFooter(PXReportSection *section) { m_footer = section; }
    PXReportSection *detail() const { return m_detail; }
    void setDetail(PXReportSection *section) { m_detail = section; }

    bool isChanged() const { return m_changed; }
    void setChanged(bool changed) { m_changed = changed; }
    bool startsOnNewPage() const { return m_startsOnNewPage; }
    void setStartsOnNewPage(bool on) { m_startsOnNewPage = on; }
    bool reprintHeader() const { return m_reprintHeader; }
    void setReprintHeader(bool on) { m_reprintHeader = on; }
    bool headerPrinted() const { return m_headerPrinted; }
    void setHeaderPrinted(bool printed) { m_headerPrinted = printed; }
    qint16 level() const { return m_level; }
    void setLevel(qint16 level) { m_level = level; }
    int count() const { return m_count; }

    QString groupId() const { return m_id; }
    void setGroupId(const QString &id) { m_id = id; }
    QString groupExpression() const { return m_expression; }
    // "0" is kept as "%CONST": one run over all rows.
    void setGroupExpression(const QString &expression);
    QString currentValue() const { return m_currentValue; }
    QString resetVariables() const { return m_resetVariables; }
    void setResetVariables(const QString &ids) { m_resetVariables = ids; }
    QString pageBreakExpression() const { return m_pageBreakExpression; }
    void setPageBreakExpression(const QString &expression) { m_pageBreakExpression = expression; }

    int startRow() const { return m_startRow; }
    int lastRow() const { return m_lastRow; }
    QString runValue() const { return m_runValue; }
    QString lastValue() const { return m_lastValue; }
    int previousStartRow() const { return m_previousStartRow; }
    int previousLastRow() const { return m_previousLastRow; }
    QString previousRunValue() const { return m_previousRunValue; }
    QString previousLastValue() const { return m_previousLastValue; }

    static const QString ConstantExpression; // "%CONST"
    static const QString NoValue;            // "**CC**"

private:
    int detailRow() const;

    PXReportSection *m_header = nullptr;
    PXReportSection *m_footer = nullptr;
    PXReportSection *m_detail = nullptr;
    bool m_changed = true;
    bool m_startsOnNewPage = false;
    bool m_reprintHeader = false;
    bool m_headerPrinted = false;
    qint16 m_level = 0;
    int m_count = 0;
    QString m_id;
    QString m_expression;
    QString m_currentValue;
    QString m_resetVariables;
    QString m_pageBreakExpression;
    int m_startRow = -1;
    int m_lastRow = -1;
    QString m_runValue;
    QString m_lastValue;
    int m_previousStartRow = -1;
    int m_previousLastRow = -1;
    QString m_previousRunValue;
    QString m_previousLastValue;
};

#endif // PXREPORTGROUP_H
