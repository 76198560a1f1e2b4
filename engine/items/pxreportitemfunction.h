#ifndef PXREPORTITEMFUNCTION_H
#define PXREPORTITEMFUNCTION_H

class PXReportItem;
class PXReportOutput;
class PXReportRenderContext;

// An update function an application registers in a definition under an id; items whose "funcID"
// names it call it once per record.
class PXReportItemFunction
{
public:
    virtual ~PXReportItemFunction() = default;
    virtual void update(PXReportItem *item, PXReportOutput *output, PXReportRenderContext *context) = 0;
};

#endif // PXREPORTITEMFUNCTION_H
