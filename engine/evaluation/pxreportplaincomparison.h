#ifndef PXREPORTPLAINCOMPARISON_H
#define PXREPORTPLAINCOMPARISON_H

#include <QString>

// A script that is one comparison of two literals of the same kind, as the texts of print
// conditions become once their references are put in ("1 != 1", "'Erased' == 'Erased'"), decided
// without the script engine. Only what gives the engine's result for certain is taken: decimal
// numbers as the engine reads them (no octal, no hexadecimal), string literals with the escapes
// values get, and the eight comparison operators between two numbers or two strings; anything else
// (a number against a string, booleans, a second operator, other escapes) is left to the engine.
class PXReportPlainComparison
{
public:
    // True when the code is such a comparison; result is then its value.
    static bool evaluate(const QString &code, bool &result);
};

#endif // PXREPORTPLAINCOMPARISON_H
