/*
 * Follows the bytes of one MySQL connection in both directions and turns the client's packets into
 * commands, each marked as answered by the server or not. A framer for each direction cuts the
 * stream into packets, wherever the reads happened to split it, and hands on the sequence number
 * and first bytes. Client packets become commands and queue the answers to expect; server packets
 * are matched to that queue and teach the reader the ids of prepared statements. A command
 * therefore has to reach fromClient() before its answer reaches fromServer().
 */
#include "bench/mysqlcommandreader.h"

namespace {

// The payload bytes a packet is read for: the command byte, a statement id, the statement's first characters
// even where blanks run long.
constexpr int kStartBytes = 512;

// Capability flags of the client's first handshake packet after which its bytes are no plain packets.
constexpr quint32 kClientCompress = 0x20;
constexpr quint32 kClientSsl = 0x800;

quint32 littleEndian(const QByteArray &bytes, int at, int size)
{
    // All size bytes must lie within the array, and size may be 4 at most. The bytes 2c 01 00 give
    // 300. The quint8 keeps a byte of 0x80 or more from being widened as a negative number.
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}

QString oneLine(const QByteArray &utf8)
{
    QString text = QString::fromUtf8(utf8).simplified();
    // A character cut at the end of the bytes read.
    while (text.endsWith(QChar::ReplacementCharacter))
        text.chop(1);
    return text.left(MysqlCommandReader::kStatementChars);
}

} // namespace

// Header, rest length and collected start stay in the framer between calls, because a read may end
// anywhere in a packet, even inside its header.
template<typename OnPacket>
void MysqlCommandReader::Framer::read(const QByteArray &bytes, OnPacket onPacket)
{
    int at = 0;
    while (at < bytes.size()) {
        if (m_header.size() < 4) {
            const int take = qMin(4 - m_header.size(), bytes.size() - at);
            m_header += bytes.mid(at, take);
            at += take;
            if (m_header.size() < 4)
                return;
            // Three bytes of length, then the sequence number: 05 00 00 01 announces 5 payload
            // bytes in packet 1.
            m_left = littleEndian(m_header, 0, 3);
            m_start.clear();
            m_handed = false;
        }
        const int take = int(qMin<qint64>(m_left, bytes.size() - at));
        if (m_start.size() < kStartBytes)
            m_start += bytes.mid(at, qMin(take, kStartBytes - m_start.size()));
        at += take;
        m_left -= take;
        // Handed over once, when the payload is complete or its first 512 bytes are in. Of 600
        // bytes the last 88 are only counted off; an empty payload is handed over right after its
        // header.
        if (!m_handed && (m_left == 0 || m_start.size() >= kStartBytes)) {
            m_handed = true;
            onPacket(quint8(m_header.at(3)), m_start);
        }
        if (m_left == 0)
            m_header.clear();
    }
}

QVector<MysqlCommandReader::Command> MysqlCommandReader::fromClient(const QByteArray &bytes)
{
    QVector<Command> commands;
    if (m_readable)
        m_fromClient.read(bytes, [&](int sequence, const QByteArray &start) { clientPacket(sequence, start, &commands); });
    return commands;
}

void MysqlCommandReader::fromServer(const QByteArray &bytes)
{
    if (m_readable)
        m_fromServer.read(bytes, [this](int sequence, const QByteArray &start) { serverPacket(sequence, start); });
}

void MysqlCommandReader::clientPacket(int sequence, const QByteArray &start, QVector<Command> *commands)
{
    // An earlier packet of the same read may have ended the reading, and the framer still hands
    // over those behind it.
    if (!m_readable)
        return;
    // Each command starts again at 0, while the client's handshake packets continue the numbers of
    // the server's greeting. A command sent as packets 0 and 1 is answered from 2 on.
    if (sequence != 0) {
        if (!m_commandsBegun) {
            // The login, an answer to an authentication switch.
            if (++m_handshakePackets == 1 && start.size() >= 4
                && (littleEndian(start, 0, 4) & (kClientSsl | kClientCompress)))
                m_readable = false;
        } else if (!m_awaited.isEmpty()) {
            // The next packet of a command longer than one packet: the answer follows the last.
            m_awaited.last().sequence = sequence + 1;
        }
        return;
    }
    m_commandsBegun = true;
    Command command;
    const quint8 kind = start.isEmpty() ? 0 : quint8(start.at(0));
    // Worked out for every kind, but used only where the bytes after the command are a statement
    // id.
    const QString statement = statementName(start);
    switch (kind) {
    case 0x01:
        command.answered = false;
        command.text = QStringLiteral("QUIT");
        break;
    case 0x02:
        command.text = QStringLiteral("INIT_DB ") + oneLine(start.mid(1));
        break;
    case 0x03:
        command.text = QStringLiteral("QUERY ") + oneLine(start.mid(1));
        break;
    case 0x0e:
        command.text = QStringLiteral("PING");
        break;
    case 0x11:
        command.text = QStringLiteral("CHANGE_USER");
        break;
    case 0x16:
        command.text = QStringLiteral("PREPARE ") + oneLine(start.mid(1));
        break;
    case 0x17:
        command.text = QStringLiteral("EXECUTE ") + statement;
        break;
    case 0x18:
        command.answered = false;
        command.text = QStringLiteral("SEND_LONG_DATA ") + statement;
        break;
    case 0x19:
        command.answered = false;
        command.text = QStringLiteral("CLOSE_STATEMENT ") + statement;
        break;
    case 0x1a:
        command.text = QStringLiteral("RESET_STATEMENT ") + statement;
        break;
    case 0x1b:
        command.text = QStringLiteral("SET_OPTION");
        break;
    case 0x1c:
        command.text = QStringLiteral("FETCH ") + statement;
        break;
    case 0x1f:
        command.text = QStringLiteral("RESET_CONNECTION");
        break;
    default:
        command.text = QStringLiteral("COMMAND 0x%1").arg(uint(kind), 2, 16, QLatin1Char('0'));
        break;
    }
    // A command without an answer must not wait here: it would take the answer of the next one,
    // and every later match would be off by one.
    if (command.answered) {
        Awaited awaited;
        awaited.preparation = kind == 0x16;
        if (awaited.preparation)
            awaited.preparedText = oneLine(start.mid(1));
        m_awaited << awaited;
    }
    *commands << command;
}

void MysqlCommandReader::serverPacket(int sequence, const QByteArray &start)
{
    if (m_awaited.isEmpty() || m_awaited.first().sequence != sequence)
        return;
    // The first packet of an answer removes its entry; the greeting and login replies find the
    // queue empty. A preparation that failed starts with another byte than 0x00 and adds no name.
    const Awaited awaited = m_awaited.takeFirst();
    // The answer to a preparation: 0x00 and the statement's id.
    if (awaited.preparation && start.size() >= 5 && start.at(0) == 0)
        m_prepared.insert(littleEndian(start, 1, 4), awaited.preparedText);
}

QString MysqlCommandReader::statementName(const QByteArray &start) const
{
    if (start.size() < 5)
        return QString();
    const quint32 id = littleEndian(start, 1, 4);
    // A statement whose preparation was not seen is named by its id, such as #7.
    return m_prepared.value(id, QStringLiteral("#%1").arg(id));
}
