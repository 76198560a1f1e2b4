#ifndef PELORIN_TESTS_STALLMETER_H
#define PELORIN_TESTS_STALLMETER_H

// Header only (Qt Core).
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// The longest time the event loop of the thread it lives on went without running its 20 ms timer.
//
//     StallMeter meter;
//     meter.start();
//     ...                                  // what must never hold the event loop
//     meter.stop();
//     QVERIFY(meter.longestMs() < 200);
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_ticks = 0;
        m_timer.start();
    }
    void stop()
    {
        tick();
        m_timer.stop();
    }
    qint64 longestMs() const { return m_longest; }
    // How often the event loop ran the timer since start.
    int ticks() const { return m_ticks; }

private:
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        m_longest = qMax(m_longest, now - m_last);
        m_last = now;
        ++m_ticks;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    int m_ticks = 0;
};

#endif
