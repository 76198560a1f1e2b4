#ifndef PXREPORTPRINTJOBSTATUS_H
#define PXREPORTPRINTJOBSTATUS_H

#include <QString>

#include <memory>

// What the print server made of one print job. Qt hands the job to the print system when the painter on the
// printer ends, on the thread that ends it, and does not tell whether the server took it: a queue that rejects
// jobs looks like a job printed. Made before the painter ends, on the same thread, and asked right after it:
//
//     PXReportPrintJobStatus job(printer->printerName());
//     painter->end();                       // the job is submitted
//     QString refusal;
//     if (!job.accepted(&refusal)) ...      // the server refused or aborted it; refusal is its text
//
// With CUPS the answer is the status of the last request on this thread (Create-Job, Send-Document) and then
// the state of the job in the queue: refused, or already aborted, is not accepted; pending, held (a stopped
// queue), processing or done is. While an object exists, no other job of this process is submitted to the same
// destination through one, so that the newest job of this user there is this one. Where the print system gives
// no answer (Windows, a build without CUPS) every job counts as accepted.
class PXReportPrintJobStatus
{
public:
    explicit PXReportPrintJobStatus(const QString &printerName);
    ~PXReportPrintJobStatus();

    PXReportPrintJobStatus(const PXReportPrintJobStatus &) = delete;
    PXReportPrintJobStatus &operator=(const PXReportPrintJobStatus &) = delete;

    // After the submission: false with the server's text when it refused or aborted the job.
    bool accepted(QString *serverText) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

#endif // PXREPORTPRINTJOBSTATUS_H
