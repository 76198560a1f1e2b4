#include "engine/outputs/pxreportprintjobstatus.h"

#include <QPrinter>

#ifdef PELORIN_TEST_SEAMS
#include <QMutex>
#include <QMutexLocker>
#include <QScopeGuard>
#endif

#ifdef PELORIN_HAVE_CUPS

#include <QByteArray>
#include <QStringList>
#include <QUuid>

#include <cstring>

#include <cups/cups.h>

namespace {

// The job attribute that carries the mark: the server keeps an attribute it does not know with the job, and
// filters and backends pass over it.
const char kMarkAttribute[] = "pelorin-job-mark";
// The completed jobs come newest first; this print's, which ended a moment ago, is among the first.
constexpr int kCompletedLookedAt = 64;

struct JobState
{
    int id = 0;   // 0: not found
    ipp_jstate_t state = IPP_JSTATE_PENDING;
};

// This user's job on the destination that carries the mark, among the jobs `whichJobs` names ("not-completed",
// "completed"), at most `limit` of them (0: all); false when the server gave no list.
bool findMarkedJob(const QByteArray &destination, const QByteArray &mark, const char *whichJobs, int limit,
                   JobState *found)
{
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOBS);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     destination.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 1);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, whichJobs);
    if (limit > 0)
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "limit", limit);
    static const char *const wanted[] = {"job-id", "job-state", kMarkAttribute};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
    ipp_t *response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    const bool listed = response && ippGetStatusCode(response) <= IPP_STATUS_OK_EVENTS_COMPLETE;
    for (ipp_attribute_t *attribute = ippFirstAttribute(response); listed && attribute && !found->id;) {
        while (attribute && ippGetGroupTag(attribute) != IPP_TAG_JOB)
            attribute = ippNextAttribute(response);
        JobState job;
        bool marked = false;
        for (; attribute && ippGetGroupTag(attribute) == IPP_TAG_JOB; attribute = ippNextAttribute(response)) {
            const char *name = ippGetName(attribute);
            if (!name)
                continue;
            if (std::strcmp(name, "job-id") == 0 && ippGetValueTag(attribute) == IPP_TAG_INTEGER) {
                job.id = ippGetInteger(attribute, 0);
            } else if (std::strcmp(name, "job-state") == 0 && ippGetValueTag(attribute) == IPP_TAG_ENUM) {
                job.state = ipp_jstate_t(ippGetInteger(attribute, 0));
            } else if (std::strcmp(name, kMarkAttribute) == 0) {
                const char *text = ippGetString(attribute, 0, nullptr);
                marked = text && mark == text;
            }
        }
        if (marked && job.id > 0)
            *found = job;
    }
    ippDelete(response);
    return listed;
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

#endif

namespace {

#ifdef PELORIN_TEST_SEAMS
QMutex g_checkHooksLock;
PXReportPrintJobStatus::CheckHooks g_checkHooks;

PXReportPrintJobStatus::CheckHooks checkHooks()
{
    QMutexLocker locker(&g_checkHooksLock);
    return g_checkHooks;
}
#endif

} // namespace

struct PXReportPrintJobStatus::Private
{
    QPrintEngine *engine = nullptr;
    // The printer's options before the mark was added: what it keeps for its next job.
    QStringList options;
    QByteArray destination;
    QByteArray mark;   // empty: the job carries none, and nothing is asked
    int jobId = 0;
};

PXReportPrintJobStatus::PXReportPrintJobStatus(QPrinter *printer) : d(std::make_unique<Private>())
{
#ifdef PELORIN_HAVE_CUPS
    d->engine = printer ? printer->printEngine() : nullptr;
    if (!d->engine)
        return;
    // The print system takes the queue's name without an instance.
    d->destination = printer->printerName().section(QLatin1Char('/'), 0, 0).toLocal8Bit();
    d->options = d->engine->property(CupsOptionsProperty).toStringList();
    d->mark = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    d->engine->setProperty(CupsOptionsProperty, QStringList(d->options)
                                                    << QString::fromLatin1(kMarkAttribute)
                                                    << QString::fromLatin1(d->mark));
#else
    Q_UNUSED(printer)
#endif
}

PXReportPrintJobStatus::~PXReportPrintJobStatus()
{
    if (d->engine)
        d->engine->setProperty(CupsOptionsProperty, d->options);
}

bool PXReportPrintJobStatus::accepted(QString *serverText)
{
#ifdef PELORIN_HAVE_CUPS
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
#ifdef PELORIN_TEST_SEAMS
    const CheckHooks hooks = checkHooks();
    if (hooks.submitted)
        hooks.submitted();
    const auto answered = qScopeGuard([&] {
        if (hooks.answered)
            hooks.answered(d->jobId);
    });
#endif
    if (d->mark.isEmpty())
        return true;
    // Waiting or printing (an active job is never aborted); else it has ended already, and only an aborted
    // one was not accepted.
    JobState job;
    if (!findMarkedJob(d->destination, d->mark, "not-completed", 0, &job))
        return true;
    if (!job.id && !findMarkedJob(d->destination, d->mark, "completed", kCompletedLookedAt, &job))
        return true;
    d->jobId = job.id;
    if (!job.id || job.state != IPP_JSTATE_ABORTED)
        return true;   // done or cancelled, or not kept by the server
    if (serverText)
        *serverText = jobMessage(job.id);
    return false;
#else
    Q_UNUSED(serverText)
    return true;
#endif
}

#ifdef PELORIN_TEST_SEAMS
void PXReportPrintJobStatus::setCheckHooksForTest(CheckHooks hooks)
{
    QMutexLocker locker(&g_checkHooksLock);
    g_checkHooks = std::move(hooks);
}
#endif
