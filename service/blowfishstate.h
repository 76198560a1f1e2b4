#ifndef PELORIN_SERVICE_BLOWFISHSTATE_H
#define PELORIN_SERVICE_BLOWFISHSTATE_H

#include <QByteArray>

// The published Blowfish cipher over whole buffers in ECB mode, with a padding of n bytes of value n (1 to 8).
// Made on the stack for one operation; the key schedule runs on first use (taken from the last one made on the
// thread when its key is the same). Failures give empty results.
class BlowfishState
{
public:
    explicit BlowfishState(const QByteArray &baKey);
    BlowfishState(const BlowfishState &) = delete;
    BlowfishState &operator=(const BlowfishState &) = delete;

    // Runs the key schedule once; false for an empty key.
    bool init();

    // The padded, enciphered data; empty for empty data or an empty key.
    QByteArray encrypt(const QByteArray &baData);
    // The deciphered data without its padding; empty when the length is not a whole number of blocks,
    // the key is empty, or the padding is not a valid one.
    QByteArray decrypt(const QByteArray &baData);

    // One 8-byte block in place; false (block untouched) when the key cannot be scheduled.
    bool encryptBlock(char *pBlock);
    bool decryptBlock(char *pBlock);

    // Wipes the key schedule kept for the calling thread (a thread that lives on after its work with a key, such
    // as a print thread after its print, keeps no key of it).
    static void forgetThreadSchedule();
#ifdef PELORIN_TEST_SEAMS
    static bool hasThreadSchedule();
#endif

private:
    quint32 feistel(quint32 x) const;
    void encipher(quint32 &left, quint32 &right) const;
    void decipher(quint32 &left, quint32 &right) const;

    QByteArray m_baKey;
    bool m_bInitialised = false;
    quint32 m_P[18];
    quint32 m_S[4][256];
};

#endif
