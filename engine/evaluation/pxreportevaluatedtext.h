#ifndef PXREPORTEVALUATEDTEXT_H
#define PXREPORTEVALUATEDTEXT_H

#include <QString>
#include <QVector>

// A text being evaluated, which knows the parts of it that values put in (a reference's value, a
// script block's result, a scan block's rows). Those parts are text: the searches for references,
// script blocks and scan blocks find only what the definition wrote, so data is never read as a
// template, whatever it holds.
class PXReportEvaluatedText
{
public:
    PXReportEvaluatedText() = default;
    explicit PXReportEvaluatedText(QString text) : m_text(std::move(text)) {}

    const QString &text() const { return m_text; }
    QString takeText() { return std::move(m_text); }
    bool hasValues() const { return !m_values.isEmpty(); }

    // The first place at or after from where needle stands, all of it written; -1: none.
    int indexOf(const QString &needle, int from = 0) const;
    // Nothing of [start, end) came in with a value.
    bool isWritten(int start, int end) const;

    // Replaces [start, start + length) by a value's text.
    void replaceByValue(int start, int length, const QString &value);
    // Replaces [start, start + length) by another evaluated text, as written and as valued as it is.
    void replace(int start, int length, const PXReportEvaluatedText &text);
    void append(const PXReportEvaluatedText &text);
    // The part [start, start + length), with the values in it.
    PXReportEvaluatedText mid(int start, int length) const;

private:
    struct Range {
        int start;
        int end;
    };

    // Takes the values out of [start, end) and moves the ones after it by shift (a value reaching
    // into it keeps what stands outside); returns where the values of what goes in there belong.
    int cutValues(int start, int end, int shift);

    QString m_text;
    QVector<Range> m_values; // in order, apart
};

#endif // PXREPORTEVALUATEDTEXT_H
