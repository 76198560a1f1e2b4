/*
 * Delays traffic between a client and a MySQL server and counts the client's commands as they
 * pass. Tap gets what the proxy has read, shows it to the link's MysqlCommandReader, asks the
 * link's Schedule for a due time and puts it in one queue sorted by that time; a timer then
 * empties the queue towards the other side. Links and queue belong to the proxy's thread and have
 * no lock, while counts and recorded commands are shared with callers under a mutex. The static
 * functions take options from the command line, time a statement and print recorded commands.
 */
#include "bench/latencyproxy.h"

#include "bench/mysqlcommandreader.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace {

qint64 nowNs()
{
    // This has to be a steady clock: due times made from it also set a CLOCK_MONOTONIC timer in
    // arm(), and a wall clock could jump while pieces wait.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

LatencyProxy::Counts LatencyProxy::Counts::operator-(const Counts &other) const
{
    // Starts from a copy, so a field added to Counts but not subtracted here would keep its full
    // value instead of the difference.
    Counts difference = *this;
    difference.roundTrips -= other.roundTrips;
    difference.unanswered -= other.unanswered;
    difference.connections -= other.connections;
    difference.handshakePackets -= other.handshakePackets;
    difference.unreadable -= other.unreadable;
    return difference;
}

LatencyProxy::Counts &LatencyProxy::Counts::operator+=(const Counts &other)
{
    roundTrips += other.roundTrips;
    unanswered += other.unanswered;
    connections += other.connections;
    handshakePackets += other.handshakePackets;
    unreadable += other.unreadable;
    return *this;
}

qint64 LatencyProxy::Schedule::due(Direction direction, qint64 readAtNs)
{
    qint64 due = readAtNs + m_roundTripNs / 2;
    if (direction == TestTcpTap::ToClient && !m_greeted) {
        m_greeted = true;
        due += m_roundTripNs;
    }
    // With a round trip of 1,000,000 ns, a greeting read at 0 is due at 1,500,000. A second server
    // piece read at 200,000 would be due at 700,000 and overtake it, so it is moved to 1,500,000
    // as well.
    due = qMax(due, m_lastDue[direction]);
    m_lastDue[direction] = due;
    return due;
}

// Lives on the proxy's thread; the counts are read from others.
class LatencyProxy::Tap : public TestTcpTap
{
public:
    Tap(qint64 roundTripNs, bool record) : m_roundTripNs(roundTripNs), m_record(record) {}
    ~Tap() override
    {
#ifdef Q_OS_LINUX
        // The notifier goes first, as it must not watch a closed descriptor. If no timer was ever
        // set, there is neither.
        delete m_notifier;
        if (m_timerFd >= 0)
            ::close(m_timerFd);
#endif
    }

    void opened(int link) override
    {
        m_links.emplace(link, Link(m_roundTripNs));
        QMutexLocker lock(&m_mutex);
        // The entry stays after the link has ended, so the totals never lose a closed connection.
        Counts &counts = m_counts[link];
        counts.connections = 1;
    }

    void received(int link, Direction direction, const QByteArray &bytes) override
    {
        const auto it = m_links.find(link);
        if (it == m_links.end())
            return;
        Link &state = it->second;
        // Commands are counted when read, before the delay, so the count is already up when the
        // answer arrives. The reader also has to see a command before its answer, which holds
        // because the bytes go on to the server only after this.
        if (direction == ToServer)
            count(link, state, state.reader.fromClient(bytes));
        else
            state.reader.fromServer(bytes);
        hold(link, direction, state.schedule.due(direction, nowNs()), bytes, false);
    }

    void ended(int link, Direction direction) override
    {
        const auto it = m_links.find(link);
        if (it == m_links.end())
            return;
        // The end is due no earlier than the last bytes of its direction and gets a later piece
        // number, so it cannot overtake bytes still held.
        hold(link, direction, it->second.schedule.due(direction, nowNs()), QByteArray(), true);
    }

    Counts counts(int link) const
    {
        QMutexLocker lock(&m_mutex);
        // Links count from 1, which leaves 0 to ask for the sum. A link that was never opened
        // gives zeros.
        if (link > 0)
            return m_counts.value(link);
        Counts total;
        for (const Counts &counts : m_counts)
            total += counts;
        return total;
    }

    QVector<Command> takeCommands()
    {
        QMutexLocker lock(&m_mutex);
        // Swapped under the lock, so each command is handed out once and none recorded meanwhile
        // is lost.
        return std::exchange(m_commands, QVector<Command>());
    }

private:
    struct Link
    {
        explicit Link(qint64 roundTripNs) : schedule(roundTripNs) {}
        Schedule schedule;
        MysqlCommandReader reader;
        bool unreadable = false;
    };
    // The bytes of one read waiting to go out or, with end set, the end of that direction, which
    // carries no bytes.
    struct Piece
    {
        int link;
        Direction direction;
        QByteArray bytes;
        bool end;
    };

    void count(int link, Link &state, const QVector<MysqlCommandReader::Command> &commands)
    {
        QMutexLocker lock(&m_mutex);
        Counts &counts = m_counts[link];
        // Assigned, not added: the reader keeps the running total of its link.
        counts.handshakePackets = state.reader.handshakePackets();
        // Only a client packet can make the reader give up, so it is enough to look here. The
        // link's own flag makes this happen once.
        if (!state.reader.readable() && !state.unreadable) {
            state.unreadable = true;
            counts.unreadable = 1;
        }
        for (const MysqlCommandReader::Command &command : commands) {
            ++(command.answered ? counts.roundTrips : counts.unanswered);
            if (m_record)
                m_commands << Command{link, command.answered, command.text};
        }
    }

    void hold(int link, Direction direction, qint64 due, const QByteArray &bytes, bool end)
    {
        // Nothing held that it could overtake: no delay at all.
        if (m_held.empty() && due <= nowNs()) {
            // With a round trip of 0 a piece is due the moment it was read, so it passes straight
            // through here while the queue is empty.
            deliver(Piece{link, direction, bytes, end});
            return;
        }
        // Pieces of the same moment keep the order they came in.
        m_held.emplace(std::make_pair(due, m_nextPiece++), Piece{link, direction, bytes, end});
        // If another piece is due earlier, the timer is already set for that one, and deliverDue()
        // sets it again for what remains.
        if (m_held.begin()->first.first == due)
            arm();
    }

    void deliver(const Piece &piece)
    {
        if (!piece.end) {
            forward(piece.link, piece.direction, piece.bytes);
            return;
        }
        m_links.erase(piece.link);
        forwardEnd(piece.link, piece.direction);
    }

    void deliverDue()
    {
        // Read once for the whole run. A piece that comes due during the deliveries is left to
        // arm(), whose time is then already past and goes off at once.
        const qint64 now = nowNs();
        if (!m_held.empty()) {
            // How late the thread wakes after the time it was set for, on average.
            const qint64 late = now - (m_held.begin()->first.first - m_wakeLateNs);
            // Each wake moves the average by an eighth of the difference, and the lateness is
            // capped first. At a round trip of 1 ms the cap is 125,000 ns; two wakes 80,000 ns
            // late move the average from 0 to 10,000 and then to 18,750.
            if (late > 0)
                m_wakeLateNs += (qMin(late, qMin(m_roundTripNs / 8, kMostAheadNs)) - m_wakeLateNs) / 8;
        }
        while (!m_held.empty() && m_held.begin()->first.first - m_wakeLateNs <= now) {
            // Copied and erased before delivery, so nothing refers into the map while forward()
            // runs.
            const Piece piece = m_held.begin()->second;
            m_held.erase(m_held.begin());
            deliver(piece);
        }
        if (!m_held.empty())
            arm();
    }

    // The timer goes off when the earliest piece held is due, as early as the thread usually wakes late.
    void arm()
    {
        // Needs at least one piece in the queue; both callers see to that.
        const qint64 due = m_held.begin()->first.first - m_wakeLateNs;
#ifdef Q_OS_LINUX
        if (m_timerFd < 0) {
            // Made at first use, on the proxy's thread, because a notifier works in the event loop
            // of the thread that creates it.
            m_timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
            m_notifier = new QSocketNotifier(m_timerFd, QSocketNotifier::Read);
            QObject::connect(m_notifier, &QSocketNotifier::activated, this, [this] {
                quint64 expirations = 0;
                // The read clears the expiration. Without it the descriptor would stay readable
                // and the notifier would fire again and again.
                if (::read(m_timerFd, &expirations, sizeof expirations) < 0) {
                    // Nothing to read: it went off before it was set again.
                }
                deliverDue();
            });
        }
        // The steady clock is the monotonic one.
        itimerspec when;
        std::memset(&when, 0, sizeof when);
        // The time is absolute and replaces the one set before: 5,250,000,000 ns becomes 5 s and
        // 250,000,000 ns.
        when.it_value.tv_sec = time_t(due / 1000000000);
        when.it_value.tv_nsec = long(due % 1000000000);
        timerfd_settime(m_timerFd, TFD_TIMER_ABSTIME, &when, nullptr);
#else
        // Whole milliseconds only: a round trip is rounded up.
        const qint64 ms = (due - nowNs() + 999999) / 1000000;
        QTimer::singleShot(int(qMax<qint64>(0, ms)), Qt::PreciseTimer, this, [this] { deliverDue(); });
#endif
    }

    const qint64 m_roundTripNs;
    const bool m_record;
    std::map<int, Link> m_links;
    // Sorted by due time, then by arrival number. Without the number, two pieces due in the same
    // nanosecond would share a key and emplace() would drop the second.
    std::map<std::pair<qint64, quint64>, Piece> m_held;
    quint64 m_nextPiece = 0;
    qint64 m_wakeLateNs = 0;
#ifdef Q_OS_LINUX
    int m_timerFd = -1;
    QSocketNotifier *m_notifier = nullptr;
#endif

    // Guards m_counts and m_commands, which other threads read.
    mutable QMutex m_mutex;
    QHash<int, Counts> m_counts;
    QVector<Command> m_commands;
};

// The tap is declared before the proxy and so exists when the proxy is built with it. A round trip
// of 1.5 ms becomes 1,500,000 ns.
LatencyProxy::LatencyProxy(const QString &targetHost, quint16 targetPort, double roundTripMs, bool recordCommands)
    : m_roundTripMs(roundTripMs), m_tap(new Tap(qint64(std::llround(roundTripMs * 1e6)), recordCommands)),
      m_proxy(std::make_unique<TestTcpProxy>(targetHost, targetPort, m_tap))
{
}

LatencyProxy::~LatencyProxy() = default;

bool LatencyProxy::up()
{
    return m_proxy->up();
}

quint16 LatencyProxy::port() const
{
    return m_proxy->port();
}

LatencyProxy::Counts LatencyProxy::counts() const
{
    return m_tap->counts(0);
}

LatencyProxy::Counts LatencyProxy::counts(int connection) const
{
    // The tap takes 0 for the sum, so 0 and negative numbers get empty counts here.
    return connection > 0 ? m_tap->counts(connection) : Counts();
}

QVector<LatencyProxy::Command> LatencyProxy::takeCommands()
{
    return m_tap->takeCommands();
}

bool LatencyProxy::takeOptions(int &argc, char **argv, Options *options, QString *error)
{
    // Arguments not taken move down over the taken ones: "bench --rtt-ms 2 --x" ends as "bench
    // --x" with argc 2. On false argc is unchanged, but entries may have moved and earlier options
    // may be set.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--rtt-log")) {
            options->log = true;
            continue;
        }
        QString value;
        if (arg == QLatin1String("--rtt-ms")) {
            if (i + 1 >= argc) {
                *error = QStringLiteral("--rtt-ms needs a number of milliseconds");
                return false;
            }
            value = QString::fromLocal8Bit(argv[++i]);
        } else if (arg.startsWith(QLatin1String("--rtt-ms="))) {
            value = arg.mid(9);
        } else {
            argv[kept++] = argv[i];
            continue;
        }
        bool ok = false;
        const double ms = value.toDouble(&ok);
        // A nan is neither below 0 nor above 10000, so it takes isfinite() to turn it down.
        if (!ok || !std::isfinite(ms) || ms < 0 || ms > 10000) {
            *error = QStringLiteral("--rtt-ms: \"%1\" is no number of milliseconds from 0 to 10000").arg(value);
            return false;
        }
        options->roundTripMs = ms;
    }
    argc = kept;
    argv[argc] = nullptr;
    return true;
}

double LatencyProxy::msPerRoundTrip(const QString &connectionName, int count)
{
    // With false a closed connection is not opened here; the statement then fails and the result
    // is -1.
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    std::vector<qint64> ns;
    for (int i = 0; i < count; ++i) {
        const qint64 start = nowNs();
        if (!query.exec(QStringLiteral("SELECT 1")))
            return -1;
        ns.push_back(nowNs() - start);
    }
    if (ns.empty())
        return -1;
    // Of an even count this takes the upper of the two middle values: of four times, the third
    // smallest.
    std::nth_element(ns.begin(), ns.begin() + ns.size() / 2, ns.end());
    return double(ns[ns.size() / 2]) / 1e6;
}

void LatencyProxy::printCommands(std::FILE *out, const QVector<Command> &commands, const char *indent)
{
    struct Group
    {
        QString shape;
        bool answered = true;
        int count = 0;
        QHash<QString, int> texts;
    };
    struct Connection
    {
        int number = 0;
        int roundTrips = 0;
        int unanswered = 0;
        QVector<Group> groups;
        QHash<QString, int> groupOf;
    };
    // Whole words of digits only: "t1.id = 42" becomes "t1.id = #", while t1 keeps its digit.
    static const QRegularExpression number(QStringLiteral("\\b\\d+\\b"));
    QVector<Connection> connections;
    QHash<int, int> connectionAt;
    for (const Command &command : commands) {
        // Connections and groups are found by index, since append() may move the elements.
        int at = connectionAt.value(command.connection, -1);
        if (at < 0) {
            at = connections.size();
            connectionAt.insert(command.connection, at);
            connections.append(Connection{command.connection, 0, 0, {}, {}});
        }
        Connection &connection = connections[at];
        ++(command.answered ? connection.roundTrips : connection.unanswered);
        const QString shape = QString(command.text).replace(number, QStringLiteral("#"));
        int group = connection.groupOf.value(shape, -1);
        if (group < 0) {
            group = connection.groups.size();
            connection.groupOf.insert(shape, group);
            connection.groups.append(Group{shape, command.answered, 0, {}});
        }
        ++connection.groups[group].count;
        ++connection.groups[group].texts[command.text];
    }
    for (const Connection &connection : qAsConst(connections)) {
        std::fprintf(out, "%sconnection %d: %d round trips, %d without answer\n", indent, connection.number,
                     connection.roundTrips, connection.unanswered);
        for (const Group &group : connection.groups) {
            // Each distinct text counts from its second time on: a shape asked with 5, 5 and 6 has
            // a count of 3 and 1 more of the same.
            int again = 0;
            for (int count : group.texts)
                again += count - 1;
            std::fprintf(out, "%s  %3d  %s%s%s\n", indent, group.count, qPrintable(group.shape),
                         group.answered ? "" : " [no answer]",
                         again > 0 ? qPrintable(QStringLiteral(" [the same %1 more]").arg(again)) : "");
        }
    }
}
