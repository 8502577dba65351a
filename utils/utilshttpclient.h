#pragma once

#include "brisktaputils_global.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>
#include <QUrl>

class QAuthenticator;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Downloads the body of one URL with an HTTP GET and reports it with one signal.
//
// Every request ends in exactly one signalServerDownloadFinished: TLS certificate errors are not
// ignored; redirects are followed at most kMaxRedirects times and never from https to http; a
// request, its redirects included, fails when it has not ended after kTransferTimeoutMs or when
// its body grows past kMaxBodyBytes. Stored credentials are given at most once per request, only
// over https and only to the host the request was made to.
class BRISKTAP_UTILS_EXPORT UtilsHttpClient : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxRedirects = 5;
    static constexpr int kTransferTimeoutMs = 30000;
    static constexpr qint64 kMaxBodyBytes = 1024 * 1024;

    UtilsHttpClient();
    ~UtilsHttpClient() override;

    // An invalid URL starts nothing and reports nothing. A request still running is dropped
    // without a report.
    void SendUrlRequest(QString url);
    void setUserName(const QString &name);
    void setUserPassword(const QString &password);

    void setTransferTimeout(int milliseconds);
    // The TLS settings of the requests (trusted certificates); the system's by default.
    void setSslConfiguration(const QSslConfiguration &configuration);

signals:
    void signalServerDownloadFinished(bool success, QByteArray data);

public slots:
    void slotRequestFinished(QNetworkReply *reply);
    void slotProvideAuthentication(QNetworkReply *reply, QAuthenticator *authenticator);
    void slotSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);

private:
    void startRequest(QUrl url);
    void readBody();
    void finish(QNetworkReply *reply, bool success);

    QUrl requestUrl; // the URL of the request in progress, against which a redirect is resolved
    QUrl firstUrl; // the URL the caller asked for
    QNetworkAccessManager *manager;
    QTimer *deadline;
    QPointer<QNetworkReply> current;
    QByteArray data;
    QString userName;
    QString userPassword;
    int redirects = 0;
    bool credentialsGiven = false;
    bool bodyTooLarge = false;
    QSslConfiguration sslConfiguration;
    bool hasSslConfiguration = false;
};
