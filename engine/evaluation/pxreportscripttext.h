#ifndef PXREPORTSCRIPTTEXT_H
#define PXREPORTSCRIPTTEXT_H

#include <QString>

// Values that enter script code enter as script data, never as code: inside a string literal, a
// regular expression or a comment of the code a value is escaped for that place; outside one a
// plain number or true/false goes in as it is and anything else as a quoted, escaped string literal.
class PXReportScriptText
{
public:
    // The text that stands for a value put into code at a position (the code as it is before the
    // value goes in).
    static QString spliceIntoScript(const QString &code, int position, const QString &value);
    // The text with backslash, both quotes, line breaks, U+2028 and U+2029 (and NUL and "$")
    // escaped, fit for the inside of a script string literal of either quote.
    static QString escapeScriptText(const QString &text);
};

#endif // PXREPORTSCRIPTTEXT_H
