#ifndef PXREPORTCOUNTINGPASS_H
#define PXREPORTCOUNTINGPASS_H

#include <QCoreApplication>

class PXReportDirector;
class PXReportOutput;

// The first pass of a report that must know its pages before it prints them (the option doublePass:
// their count; endless paper that the output sizes before it draws: the height the content needs):
// the director's rendering once more, nested, into a null output that paints nothing.
class PXReportCountingPass
{
    Q_DECLARE_TR_FUNCTIONS(PXReportDirector)

public:
    // Whether the director's rendering into the output begins with one.
    static bool needed(const PXReportDirector &director, const PXReportOutput &out);
    // Runs it in place of the output. True with the director in its second pass, the page count taken
    // and the height set on endless paper; false, with the error recorded and the pass back to a
    // single one, when it failed.
    static bool run(PXReportDirector &director, PXReportOutput *out);
};

#endif // PXREPORTCOUNTINGPASS_H
