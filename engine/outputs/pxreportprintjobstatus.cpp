#include "engine/outputs/pxreportprintjobstatus.h"

#ifdef PELORIN_HAVE_CUPS

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <map>

#include <cups/cups.h>

namespace {

// One lock per destination, for as long as the program runs (a plant has a handful of queues).
QMutex *destinationLock(const QByteArray &destination)
{
    static QMutex guard;
    static std::map<QByteArray, std::unique_ptr<QMutex>> locks;
    QMutexLocker locker(&guard);
    std::unique_ptr<QMutex> &lock = locks[destination];
    if (!lock)
        lock = std::make_unique<QMutex>();
    return lock.get();
}

struct JobState
{
    int id = 0;
    ipp_jstate_t state = IPP_JSTATE_PENDING;
};

// The newest job of this user on the destination (id 0: none); false when the server gave no list.
bool newestJob(const QByteArray &destination, JobState *newest)
{
    cups_job_t *jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, destination.constData(), 1, CUPS_WHICHJOBS_ALL);
    for (int i = 0; i < count; ++i) {
        if (jobs[i].id > newest->id) {
            newest->id = jobs[i].id;
            newest->state = jobs[i].state;
        }
    }
    cupsFreeJobs(count, jobs);
    return count >= 0;
}

// What the server says about a job it ended.
QString jobMessage(int jobId)
{
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/jobs/%d", jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ipp_t *response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    QString message;
    if (ipp_attribute_t *text = ippFindAttribute(response, "job-printer-state-message", IPP_TAG_TEXT))
        message = QString::fromUtf8(ippGetString(text, 0, nullptr)).trimmed();
    if (message.isEmpty()) {
        if (ipp_attribute_t *reasons = ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD)) {
            QStringList words;
            for (int i = 0; i < ippGetCount(reasons); ++i)
                words << QString::fromUtf8(ippGetString(reasons, i, nullptr));
            message = words.join(QLatin1String(", "));
        }
    }
    ippDelete(response);
    if (message.isEmpty())
        message = QStringLiteral("job %1 was aborted").arg(jobId);
    return message;
}

} // namespace

struct PXReportPrintJobStatus::Private
{
    QByteArray destination;
    QMutex *lock = nullptr;
    // The newest job before the submission; -1 when the server gave no list.
    int before = -1;
};

PXReportPrintJobStatus::PXReportPrintJobStatus(const QString &printerName) : d(std::make_unique<Private>())
{
    // The print system takes the queue's name without an instance.
    d->destination = printerName.section(QLatin1Char('/'), 0, 0).toLocal8Bit();
    d->lock = destinationLock(d->destination);
    d->lock->lock();
    JobState newest;
    if (newestJob(d->destination, &newest))
        d->before = newest.id;
}

PXReportPrintJobStatus::~PXReportPrintJobStatus()
{
    d->lock->unlock();
}

bool PXReportPrintJobStatus::accepted(QString *serverText) const
{
    // The submission was the last request on this thread.
    const ipp_status_t status = cupsLastError();
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE) {
        if (serverText) {
            *serverText = QString::fromUtf8(cupsLastErrorString()).trimmed();
            if (serverText->isEmpty())
                *serverText = QString::fromUtf8(ippErrorString(status));
        }
        return false;
    }
    JobState job;
    if (d->before < 0 || !newestJob(d->destination, &job) || job.id <= d->before)
        return true;   // no list to look in, or the job is done and the server keeps no history
    if (job.state != IPP_JSTATE_ABORTED)
        return true;
    if (serverText)
        *serverText = jobMessage(job.id);
    return false;
}

#else

struct PXReportPrintJobStatus::Private
{
};

PXReportPrintJobStatus::PXReportPrintJobStatus(const QString &)
{
}

PXReportPrintJobStatus::~PXReportPrintJobStatus() = default;

bool PXReportPrintJobStatus::accepted(QString *) const
{
    return true;
}

#endif
