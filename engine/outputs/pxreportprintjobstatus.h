#ifndef PXREPORTPRINTJOBSTATUS_H
#define PXREPORTPRINTJOBSTATUS_H

#include <QPrintEngine>
#include <QString>

#include <memory>
#ifdef PELORIN_TEST_SEAMS
#include <functional>
#endif

class QPrinter;

// What the print server made of one print job. Qt hands the job to the print system when the painter on the
// printer ends, on the thread that ends it, and does not tell whether the server took it: a queue that rejects
// jobs looks like a job printed. Made before the painter ends, on the same thread, and asked right after it:
//
//     PXReportPrintJobStatus job(printer);
//     painter->end();                       // the job is submitted
//     QString refusal;
//     if (!job.accepted(&refusal)) ...      // the server refused or aborted it; refusal is its text
//
// With CUPS the answer is the status of the last request on this thread (Create-Job, Send-Document) and then
// the state of this job in the queue: refused, or already aborted, is not accepted; pending, held (a stopped
// queue), processing or done is. The job is told from every other by a mark of its own among its attributes,
// which the object puts into the options Qt sends with the job (and takes out again when it goes), so prints
// of other threads or programs to the same queue, at the same time, are never taken for it; the server is asked
// for the active jobs and, only when this one is no longer among them, for the last few completed. Where the
// print system gives no answer (Windows, a build without CUPS, a server that keeps no finished jobs) the job
// counts as accepted.
class PXReportPrintJobStatus
{
public:
    // Qt's CUPS print engine's own key of the options it sends along with its job.
    static constexpr QPrintEngine::PrintEnginePropertyKey CupsOptionsProperty =
        QPrintEngine::PrintEnginePropertyKey(0xfe00);

    explicit PXReportPrintJobStatus(QPrinter *printer);
    ~PXReportPrintJobStatus();

    PXReportPrintJobStatus(const PXReportPrintJobStatus &) = delete;
    PXReportPrintJobStatus &operator=(const PXReportPrintJobStatus &) = delete;

    // After the submission: false with the server's text when it refused or aborted the job.
    bool accepted(QString *serverText);

#ifdef PELORIN_TEST_SEAMS
    // For the tests, called on the printing thread by accepted(): `submitted` between the submission and the
    // questions to the server, `answered` with the server's id of the job it took for this print's (0: none).
    struct CheckHooks
    {
        std::function<void()> submitted;
        std::function<void(int jobId)> answered;
    };
    static void setCheckHooksForTest(CheckHooks hooks);
#endif

private:
    struct Private;
    std::unique_ptr<Private> d;
};

#endif // PXREPORTPRINTJOBSTATUS_H
