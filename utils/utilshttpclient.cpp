/*
 * Runs one GET at a time and gathers its body in memory. SendUrlRequest resets the state of the
 * whole request and calls startRequest, which also runs once more for each redirect; readBody
 * collects data as it arrives, and slotRequestFinished either follows a redirect or hands over to
 * finish, which emits the result. The member current marks the reply that counts: signals from
 * another reply are ignored. A single timer spans the request with all its redirects.
 */
#include "utilshttpclient.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {
// Decides which redirect targets may be followed. QUrl keeps schemes in lower case, so "HTTPS"
// matches too.
bool isWebUrl(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty()
            && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}
} // namespace

UtilsHttpClient::UtilsHttpClient()
    : QObject(nullptr)
    , manager(new QNetworkAccessManager)
    , deadline(new QTimer(this))
{
    deadline->setSingleShot(true);
    deadline->setInterval(kTransferTimeoutMs);
    // A server that answers slowly or never still ends the request, as a failure.
    connect(deadline, &QTimer::timeout, this, [this] {
        if (current)
            current->abort();
    });
    connect(manager, &QNetworkAccessManager::sslErrors, this, &UtilsHttpClient::slotSslErrors);
    connect(manager, &QNetworkAccessManager::finished, this, &UtilsHttpClient::slotRequestFinished);
    connect(manager, &QNetworkAccessManager::authenticationRequired, this,
            &UtilsHttpClient::slotProvideAuthentication);
}

UtilsHttpClient::~UtilsHttpClient()
{
    delete manager;
}

void UtilsHttpClient::SendUrlRequest(QString url)
{
    data.clear();
    const QUrl parsed = QUrl(url, QUrl::TolerantMode);
    if (!parsed.isValid())
        return;
    if (current) {
        // current is cleared first because abort() emits finished at once: slotRequestFinished
        // then sees a foreign reply, deletes it and reports nothing.
        QNetworkReply *dropped = current;
        current = nullptr;
        dropped->abort();
    }
    // These hold for the whole chain of redirects, so they are reset here and not in startRequest,
    // where the redirect count would start again at every hop.
    firstUrl = parsed;
    redirects = 0;
    credentialsGiven = false;
    // Credentials remembered for an earlier request are never sent on their own.
    manager->clearAccessCache();
    deadline->start();
    startRequest(parsed);
}

void UtilsHttpClient::startRequest(QUrl url)
{
    // Credentials travel only through slotProvideAuthentication, never inside a URL.
    url.setUserInfo(QString());
    requestUrl = url;
    bodyTooLarge = false;
    // Qt must not follow redirects itself, or the checks in slotRequestFinished would be passed
    // by.
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    if (hasSslConfiguration)
        request.setSslConfiguration(sslConfiguration);
    current = manager->get(request);
    connect(current, &QNetworkReply::readyRead, this, &UtilsHttpClient::readBody);
}

void UtilsHttpClient::readBody()
{
    // sender() gives the reply that has data, so this has to run as a slot of a reply; a direct
    // call does nothing.
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply || reply != current || bodyTooLarge)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400)
        return; // a redirect's own body is not the answer
    // Counts what is stored plus what waits: exactly 1048576 bytes still pass, one more ends the
    // request. The flag is set before abort(), which runs slotRequestFinished before it returns.
    if (data.size() + reply->bytesAvailable() > kMaxBodyBytes) {
        bodyTooLarge = true;
        reply->abort();
        return;
    }
    data.append(reply->readAll());
}

void UtilsHttpClient::setUserName(const QString &name)
{
    userName = name;
}

void UtilsHttpClient::setUserPassword(const QString &password)
{
    userPassword = password;
}

void UtilsHttpClient::setTransferTimeout(int milliseconds)
{
    // While a request runs, this restarts its countdown with the new length.
    deadline->setInterval(milliseconds);
}

void UtilsHttpClient::setSslConfiguration(const QSslConfiguration &configuration)
{
    sslConfiguration = configuration;
    hasSslConfiguration = true;
}

void UtilsHttpClient::slotRequestFinished(QNetworkReply *reply)
{
    if (reply != current) {
        reply->deleteLater(); // dropped by a newer request
        return;
    }
    current = nullptr;
    // Qt reports HTTP statuses from 400 up as errors, so these answers fail here as well.
    if (reply->error() != QNetworkReply::NoError || bodyTooLarge) {
        finish(reply, false);
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    // 304 means "not modified" and names no new place, so it is treated as an answer.
    if (status >= 300 && status < 400 && status != 304) {
        // A target may be relative: "y" seen from "/a/x" becomes "/a/y". A missing target leaves
        // an invalid URL, which isWebUrl refuses.
        const QUrl next = target.isEmpty() ? QUrl() : requestUrl.resolved(target);
        const bool downgrade = requestUrl.scheme() == QLatin1String("https")
                && next.scheme() == QLatin1String("http");
        // The count is raised in the test itself: redirects 1 to 5 are followed, the sixth fails.
        if (!isWebUrl(next) || downgrade || ++redirects > kMaxRedirects) {
            finish(reply, false);
            return;
        }
        reply->deleteLater();
        startRequest(next);
        return;
    }
    if (data.size() + reply->bytesAvailable() > kMaxBodyBytes) {
        finish(reply, false);
        return;
    }
    data.append(reply->readAll());
    finish(reply, true);
}

void UtilsHttpClient::finish(QNetworkReply *reply, bool success)
{
    // The signal comes last, with the timer stopped and current cleared by the caller, so a
    // receiver may call SendUrlRequest from its slot without this method disturbing the new
    // request.
    deadline->stop();
    if (!success)
        data.clear();
    reply->deleteLater();
    emit signalServerDownloadFinished(success, data);
}

void UtilsHttpClient::slotProvideAuthentication(QNetworkReply *reply, QAuthenticator *authenticator)
{
    const QUrl url = reply->url();
    // Qt asks again when the server refuses the credentials; the second time nothing is filled in,
    // which ends the request. A URL without a port counts as port 443, so it matches one that
    // spells out 443 but not one with 8443.
    const bool allowed = !credentialsGiven && (!userName.isEmpty() || !userPassword.isEmpty())
            && url.scheme() == QLatin1String("https") && firstUrl.scheme() == QLatin1String("https")
            && url.host() == firstUrl.host() && url.port(443) == firstUrl.port(443);
    if (!allowed)
        return; // the request then ends with an authentication error
    credentialsGiven = true;
    // Drops what readBody may have stored of the refusal's own page, so that it does not end up in
    // front of the real body.
    if (reply == current)
        data.clear();
    authenticator->setUser(userName);
    authenticator->setPassword(userPassword);
}

void UtilsHttpClient::slotSslErrors(QNetworkReply *, const QList<QSslError> &)
{
    // Not ignored: the request ends with an error and is reported as a failure.
}
