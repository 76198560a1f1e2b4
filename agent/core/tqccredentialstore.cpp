/*
 * Reads, writes and removes secrets through asynchronous QtKeychain jobs, made synchronous for the
 * caller by a local event loop with a time limit. JobLoop counts the started jobs and leaves its
 * loop when the count is back at zero or the timer fires. read() runs a batch of jobs in one loop,
 * while write() and remove() each pass a single job to runJob(). On the way, secrets are converted
 * between UTF-8 and the byte layout of the platform's store.
 */
#include "agent/core/tqccredentialstore.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <qt5keychain/keychain.h>

QString TqcCredentialStore::defaultService() { return QStringLiteral("TormelTPX"); }
QString TqcCredentialStore::databasePasswordKey() { return QStringLiteral("databasePassword"); }
QString TqcCredentialStore::updateDbPasswordKey() { return QStringLiteral("updatedb/password"); }
QString TqcCredentialStore::channelSendKey() { return QStringLiteral("channel/sendKey"); }
QString TqcCredentialStore::channelReceiveKey() { return QStringLiteral("channel/receiveKey"); }

QStringList TqcCredentialStore::allKeys()
{
    return {databasePasswordKey(), updateDbPasswordKey(), channelSendKey(), channelReceiveKey()};
}

TqcCredentialStore::TqcCredentialStore(const QString &service, int timeoutMs)
    : m_service(service), m_timeoutMs(timeoutMs)
{
}

QString TqcCredentialStore::service() const
{
    return m_service;
}

TqcCredentialStore::BlobForm TqcCredentialStore::nativeBlobForm()
{
#ifdef Q_OS_WIN
    return BlobForm::Utf16Le;
#else
    return BlobForm::Utf8;
#endif
}

QByteArray TqcCredentialStore::secretFromBlob(const QByteArray &blob, BlobForm form)
{
    // An odd length cannot be UTF-16, so such a blob comes back unchanged, whatever the form asked
    // for.
    if (form == BlobForm::Utf8 || blob.size() % 2 != 0)
        return blob;
    QString text;
    text.reserve(blob.size() / 2);
    for (int i = 0; i + 1 < blob.size(); i += 2) {
        // The low byte comes first: E9 00 gives 0x00E9, which leaves as the UTF-8 bytes C3 A9.
        // Without the uchar casts a signed char would extend its sign and give 0xFFE9.
        const ushort unit = ushort(uchar(blob.at(i))) | ushort(ushort(uchar(blob.at(i + 1))) << 8);
        text.append(QChar(unit));
    }
    return text.toUtf8();
}

QByteArray TqcCredentialStore::blobFromSecret(const QByteArray &secret, BlobForm form)
{
    if (form == BlobForm::Utf8)
        return secret;
    // The secret has to be valid UTF-8 text; other bytes would be replaced here and not come back
    // from secretFromBlob().
    const QString text = QString::fromUtf8(secret);
    QByteArray blob;
    blob.reserve(text.size() * 2);
    for (const QChar c : text) {
        blob.append(char(c.unicode() & 0xff));
        blob.append(char(c.unicode() >> 8));
    }
    return blob;
}

namespace {

// Gives text in every case, with the error number when the job has none: read() takes an empty
// error on a key not found as a job that has not answered.
QString jobErrorText(const QKeychain::Job *job)
{
    const QString detail = job->errorString().isEmpty() ? QStringLiteral("error %1").arg(int(job->error()))
                                                        : job->errorString();
    if (job->error() == QKeychain::AccessDenied || job->error() == QKeychain::AccessDeniedByUser)
        return QStringLiteral("the credential store refused access (%1)").arg(detail);
    return QStringLiteral("the credential store could not be reached (%1)").arg(detail);
}

QString timeoutText(int timeoutMs)
{
    // Divided as a double to keep fractions: 30000 gives 30, 1500 gives 1.5.
    return QStringLiteral("the credential store did not answer within %1 seconds").arg(timeoutMs / 1000.0);
}

// The local event loop the jobs run in. The jobs delete themselves when they finish; a job still running at the
// time limit is left to finish on its own, and the loop (the context of every connection) going away cuts it off
// from the caller's results.
class JobLoop
{
public:
    explicit JobLoop(int timeoutMs) : m_timeoutMs(timeoutMs) {}

    template <typename Handler>
    void start(QKeychain::Job *job, Handler handler)
    {
        job->setAutoDelete(true);
        // Counted before start(), as a job that finishes at once would otherwise take the count to
        // -1 and the zero test would miss it.
        ++m_pending;
        QObject::connect(job, &QKeychain::Job::finished, &m_loop, [this, handler](QKeychain::Job *finished) {
            handler(finished);
            if (--m_pending == 0)
                m_loop.quit();
        });
        job->start();   // may finish at once, without the loop, when there is no store to talk to
    }

    // False when the time limit passed first.
    bool wait()
    {
        // A quit() before exec() is lost, so entering the loop with every job already finished
        // would last until the timer.
        if (m_pending == 0)
            return true;
        QTimer::singleShot(m_timeoutMs, &m_loop, [this] { m_loop.quit(); });
        // User input is held back, but timers and queued calls still run, so other code of this
        // thread may run while the caller waits.
        m_loop.exec(QEventLoop::ExcludeUserInputEvents);
        return m_pending == 0;
    }

private:
    QEventLoop m_loop;
    int m_pending = 0;
    int m_timeoutMs;
};

} // namespace

QHash<QString, TqcCredentialStore::Secret> TqcCredentialStore::read(const QStringList &keys) const
{
    QHash<QString, Secret> results;
    const BlobForm form = nativeBlobForm();
    // Declared after `results` and so destroyed before it: a late job finds its connection gone
    // and never writes into a dead table.
    JobLoop jobs(m_timeoutMs);
    for (const QString &key : keys) {
        // A key listed twice is read once.
        if (results.contains(key))
            continue;
        results.insert(key, Secret());
        auto *job = new QKeychain::ReadPasswordJob(m_service);
        job->setKey(key);
        jobs.start(job, [this, &results, key, form](QKeychain::Job *finished) {
            // Looked up when the job finishes, because later inserts may move the entries and
            // leave an earlier reference dangling.
            Secret &secret = results[key];
            if (finished->error() == QKeychain::NoError) {
                secret.found = true;
                secret.value = secretFromBlob(static_cast<QKeychain::ReadPasswordJob *>(finished)->binaryData(), form);
            } else if (finished->error() == QKeychain::EntryNotFound) {
                secret.error = QStringLiteral("the secret \"%1\" is not in the credential store (service \"%2\")")
                                   .arg(key, m_service);
            } else {
                secret.error = jobErrorText(finished);
            }
        });
    }
    if (!jobs.wait()) {
        for (auto it = results.begin(); it != results.end(); ++it) {
            // Only keys without an answer get the time-out text; if three of four jobs finished,
            // their results stay as they are.
            if (!it->found && it->error.isEmpty())
                it->error = timeoutText(m_timeoutMs);
        }
    }
    return results;
}

TqcCredentialStore::Secret TqcCredentialStore::read(const QString &key) const
{
    return read(QStringList{key}).value(key);
}

namespace {

bool runJob(QKeychain::Job *job, int timeoutMs, QString *error)
{
    bool ok = false;
    QString outcome;
    JobLoop jobs(timeoutMs);
    jobs.start(job, [&ok, &outcome](QKeychain::Job *finished) {
        // Removing what is not there leaves the store as asked.
        ok = finished->error() == QKeychain::NoError
             || (qobject_cast<QKeychain::DeletePasswordJob *>(finished) && finished->error() == QKeychain::EntryNotFound);
        if (!ok)
            outcome = jobErrorText(finished);
    });
    // The job may still complete in the store after this, so a time-out does not prove that
    // nothing was changed.
    if (!jobs.wait())
        outcome = timeoutText(timeoutMs);
    // Written on success too, which clears any earlier text.
    if (error)
        *error = outcome;
    return ok;
}

} // namespace

bool TqcCredentialStore::write(const QString &key, const QByteArray &value, QString *error) const
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    if (nativeBlobForm() == BlobForm::Utf8)
        job->setTextData(QString::fromUtf8(value));   // kept as plain text, as the platform's tools store it
    else
        job->setBinaryData(blobFromSecret(value, nativeBlobForm()));
    return runJob(job, m_timeoutMs, error);
}

bool TqcCredentialStore::remove(const QString &key, QString *error) const
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    return runJob(job, m_timeoutMs, error);
}
