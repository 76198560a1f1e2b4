/*
 * Turns Qt's asynchronous network replies into one blocking download: download() starts a request
 * and delivers events until a slot sets m_finished. m_reply is the current request, and the slots
 * that take data or end a request compare their reply with it, so a replaced one has no effect. A
 * redirection leads from httpFinished() back into startRequest() without ending the wait, all
 * under one deadline. Limits end in fail(), which drops the reply, records the reason and wakes
 * the waiting loop through the same flag.
 */
#include "engine/datasources/pxreporthttpclient.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringList>
#include <QTimer>

PXReportHttpClient::PXReportHttpClient(QObject *parent) : QObject(parent), m_manager(this)
{
    // Redirections are followed here, one request at a time, so that the limits apply.
    m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    connect(&m_manager, &QNetworkAccessManager::authenticationRequired, this,
            &PXReportHttpClient::slotAuthenticationRequired);
    connect(&m_manager, &QNetworkAccessManager::sslErrors, this, &PXReportHttpClient::sslErrors);

    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] { fail(tr("no answer within %1 ms").arg(m_timeout)); });
}

PXReportHttpClient::~PXReportHttpClient()
{
    // The manager dies with its replies after this body; none of them may call back into a
    // half-destroyed fetcher.
    m_manager.disconnect(this);
    // The manager's children include more than m_reply: replies already dropped stay there until
    // their deferred deletion runs.
    const QList<QNetworkReply *> replies = m_manager.findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies) {
        reply->disconnect(this);
        reply->abort();
    }
}

void PXReportHttpClient::download(const QString &url)
{
    // Reached when an event handler calls download() again during the wait: the old request is
    // dropped before the shared state is reset for the new one.
    if (!m_finished)
        cancelDownload();

    m_data.clear();
    m_url = QUrl(url, QUrl::TolerantMode);
    m_aborted = false;
    m_finished = false;
    m_redirections = 0;
    // Started once per download and not per request, so the time covers all redirections together.
    // Zero or a negative value means no deadline.
    if (m_timeout > 0)
        m_deadline->start(m_timeout);
    startRequest(m_url);

    // Any object may delete the fetcher from an event delivered while it waits.
    QPointer<PXReportHttpClient> self(this);
    QEventLoop loop;
    // processEvents() sleeps until something arrives and returns after handling it, so both
    // conditions are tested again after each round of events.
    while (self && !m_finished)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    if (self)
        m_deadline->stop();
}

void PXReportHttpClient::clearData()
{
    // The reply is detached first, so no slot can append to the buffer after it is emptied. The
    // error text and code stay readable.
    dropReply();
    m_deadline->stop();
    m_data.clear();
    m_aborted = true;
    m_finished = true;
}

void PXReportHttpClient::startRequest(const QUrl &url)
{
    // Redirections pass here too, so an error noted during an earlier request does not carry over
    // to the next one.
    m_errorText.clear();
    m_errorCode = NoError;

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    m_reply = m_manager.get(request);
    connect(m_reply, &QNetworkReply::finished, this, &PXReportHttpClient::httpFinished);
    connect(m_reply, &QNetworkReply::readyRead, this, &PXReportHttpClient::httpReadyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &PXReportHttpClient::updateDataReadProgress);
}

// Ends the wait through m_finished alone; unlike fail(), it does not emit finished().
void PXReportHttpClient::cancelDownload()
{
    m_errorText = tr("Download canceled.");
    m_errorCode = Canceled;
    m_aborted = true;
    m_finished = true;
    m_deadline->stop();
    dropReply();
}

void PXReportHttpClient::httpFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    // sender() is null when the slot is called directly and not by a signal; the current reply is
    // then meant.
    if (!reply)
        reply = m_reply;
    if (!reply)
        return;
    if (reply != m_reply) {
        // A reply that is no longer the current request: nothing of it counts.
        reply->deleteLater();
        return;
    }

    if (m_aborted) {
        m_data.clear();
        reply->deleteLater();
        m_reply = nullptr;
        return;
    }

    // Under the manual policy a redirection arrives as a reply without error that carries its
    // target in this attribute, so the error test comes first.
    const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (reply->error() != QNetworkReply::NoError) {
        m_data.clear();
        m_errorText = tr("Download failed: %1.").arg(reply->errorString());
        m_errorCode = DownloadFailed;
    } else if (!target.isNull()) {
        // The target may be relative: "c" received for the path /a/b becomes /a/c. m_url still
        // holds the address of the request that was just answered.
        const QUrl next = m_url.resolved(target.toUrl());
        reply->deleteLater();
        m_reply = nullptr;
        m_data.clear();
        // Counted before the test: with a limit of 10 the tenth redirection is followed and the
        // eleventh fails; with 0 the first one fails.
        if (++m_redirections > m_maxRedirections) {
            fail(tr("more than %1 redirections").arg(m_maxRedirections));
            return;
        }
        // A server may send the fetcher on to another web address, never to a local file or
        // another kind of resource.
        const QString scheme = next.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
            fail(tr("redirection to %1 refused").arg(next.toDisplayString()));
            return;
        }
        m_url = next;
        startRequest(m_url);
        return;
    }

    reply->deleteLater();
    m_reply = nullptr;
    // Failed requests come through here as well, so a receiver of finished() has to look at
    // errorCode(). The flag is set before the signal so that isFinished() is already true in the
    // receiver.
    m_finished = true;
    m_deadline->stop();
    emit finished();
}

void PXReportHttpClient::httpReadyRead()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        reply = m_reply;
    if (!reply || reply != m_reply || m_aborted)
        return;
    // Tested before reading, so the buffer never grows past the limit: with a limit of 100 and 90
    // bytes held, 10 more are taken and 11 fail. Zero or less turns the limit off.
    if (m_maxSize > 0 && m_data.size() + reply->bytesAvailable() > m_maxSize) {
        fail(tr("more than %1 bytes").arg(m_maxSize));
        return;
    }
    m_data.append(reply->readAll());
}

void PXReportHttpClient::updateDataReadProgress(qlonglong bytesRead, qlonglong totalBytes)
{
    if (!m_aborted)
        emit readBytes(bytesRead, totalBytes);
}

void PXReportHttpClient::slotAuthenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator)
{
    if (reply != m_reply)
        return;
    // No credentials are ever supplied: the download ends without content.
    m_errorText = tr("Authentication required: %1 at %2").arg(authenticator ? authenticator->realm() : QString(),
                                                              m_url.host());
    // Ended here and not through fail(), which would store DownloadFailed in place of this code.
    m_errorCode = AuthenticationRequired;
    m_aborted = true;
    m_finished = true;
    m_deadline->stop();
    m_data.clear();
    dropReply();
}

void PXReportHttpClient::sslErrors(QNetworkReply *, QList<QSslError> errors)
{
    QStringList texts;
    for (const QSslError &error : errors)
        texts.append(error.errorString());
    // The errors are not ignored: the request fails and its end replaces this text.
    m_errorText = tr("One or more SSL errors has occurred: %1").arg(texts.join(QStringLiteral(", ")));
    m_errorCode = SslErrors;
}

void PXReportHttpClient::fail(const QString &reason)
{
    m_errorText = tr("Download failed: %1.").arg(reason);
    m_errorCode = DownloadFailed;
    m_data.clear();
    m_aborted = true;
    m_finished = true;
    m_deadline->stop();
    dropReply();
    emit finished();
}

void PXReportHttpClient::dropReply()
{
    QNetworkReply *reply = m_reply;
    // abort() can emit finished() at once, so the pointer is cleared and the slots are
    // disconnected before it. Deletion is deferred because this may run inside a signal of the
    // same reply.
    m_reply = nullptr;
    if (!reply)
        return;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}
