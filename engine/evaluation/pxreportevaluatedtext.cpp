/*
 * Keeps a text with the ranges of it that came in as values, so that a search matches only outside
 * them. Both replacements have cutValues clear the span in the range list, then insert new ranges
 * at the index it returns. Ranges stay half-open, ascending and disjoint, which the early breaks
 * rely on.
 */
#include "engine/evaluation/pxreportevaluatedtext.h"

int PXReportEvaluatedText::indexOf(const QString &needle, int from) const
{
    // Retries one character on, not past the needle, so an overlapping match is still found.
    for (int at = m_text.indexOf(needle, from); at >= 0; at = m_text.indexOf(needle, at + 1)) {
        if (isWritten(at, at + needle.size()))
            return at;
    }
    return -1;
}

bool PXReportEvaluatedText::isWritten(int start, int end) const
{
    for (const Range &range : m_values) {
        if (range.start >= end)
            break;
        if (range.end > start)
            return false;
    }
    return true;
}

// Replacing 4 to 6 by five characters (shift 3) splits a range 2 to 8 into 2 to 4 and 9 to 11, and
// returns 1, the index between them.
int PXReportEvaluatedText::cutValues(int start, int end, int shift)
{
    if (m_values.isEmpty())
        return 0;
    QVector<Range> values;
    values.reserve(m_values.size() + 1);
    int at = -1;
    for (const Range &range : qAsConst(m_values)) {
        if (range.end <= start) {
            values.append(range);
            continue;
        }
        if (range.start < start)
            values.append({range.start, start});
        if (at < 0)
            at = values.size();
        if (range.end > end)
            values.append({qMax(range.start, end) + shift, range.end + shift});
    }
    m_values = values;
    return at < 0 ? m_values.size() : at;
}

void PXReportEvaluatedText::replaceByValue(int start, int length, const QString &value)
{
    const int at = cutValues(start, start + length, value.size() - length);
    m_text.replace(start, length, value);
    // An empty value gets no range, as there is nothing to protect.
    if (!value.isEmpty())
        m_values.insert(at, {start, start + int(value.size())});
}

void PXReportEvaluatedText::replace(int start, int length, const PXReportEvaluatedText &text)
{
    int at = cutValues(start, start + length, text.m_text.size() - length);
    m_text.replace(start, length, text.m_text);
    for (const Range &range : text.m_values)
        m_values.insert(at++, {range.start + start, range.end + start});
}

void PXReportEvaluatedText::append(const PXReportEvaluatedText &text)
{
    replace(m_text.size(), 0, text);
}

PXReportEvaluatedText PXReportEvaluatedText::mid(int start, int length) const
{
    PXReportEvaluatedText part(m_text.mid(start, length));
    // Measured on the part taken, since length may reach past the text.
    const int end = start + part.m_text.size();
    for (const Range &range : m_values) {
        if (range.start >= end)
            break;
        if (range.end > start)
            part.m_values.append({qMax(range.start, start) - start, qMin(range.end, end) - start});
    }
    return part;
}
