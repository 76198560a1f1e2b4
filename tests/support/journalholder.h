#ifndef PELORIN_TESTS_JOURNALHOLDER_H
#define PELORIN_TESTS_JOURNALHOLDER_H

#include <QProcess>
#include <QString>

// Another program that holds a unit journal's file, as another tool of the plant might: an exclusive SQLite
// lock, kept past any busy time-out until it is released, so that no write of the journal goes through meanwhile.
// The other program is the test program itself, started again: its main() asks holdIfAsked first.
//
//     int main(int argc, char **argv)
//     {
//         const int held = JournalHolder::holdIfAsked(argc, argv);
//         if (held >= 0)
//             return held;
//         ...
//     }
//
//     JournalHolder holder;
//     QVERIFY2(holder.hold(journal.path(), &error), qPrintable(error));
//     ...
//     holder.release();   // the destructor releases it too
class JournalHolder
{
public:
    JournalHolder() = default;
    ~JournalHolder();
    JournalHolder(const JournalHolder &) = delete;
    JournalHolder &operator=(const JournalHolder &) = delete;

    // In the started process: holds the file named on the command line until its standard input ends, and gives
    // the exit code. -1 in any other process.
    static int holdIfAsked(int argc, char **argv);

    // Starts the process and waits until it holds the file.
    bool hold(const QString &path, QString *error);
    void release();

private:
    QProcess m_process;
};

#endif
