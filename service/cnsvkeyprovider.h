#ifndef PELORIN_SERVICE_CNSVKEYPROVIDER_H
#define PELORIN_SERVICE_CNSVKEYPROVIDER_H

#include <QByteArray>

// The two channel keys of the service link: the send key enciphers what the agent sends, the receive key
// deciphers what the server sends. They are secrets: implementations must never log, show or store them in the clear.
class CNSVKeyProvider
{
public:
    virtual ~CNSVKeyProvider();
    virtual QByteArray sendKey() const = 0;
    virtual QByteArray receiveKey() const = 0;
};

#endif
