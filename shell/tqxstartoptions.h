#ifndef PELORIN_SHELL_TQXSTARTOPTIONS_H
#define PELORIN_SHELL_TQXSTARTOPTIONS_H

#include <QString>
#include <QStringList>

// The program's command line: "-d"/"--delay" <seconds> delays the start of the views, "-s" <anything> restores
// the saved sessions without asking. What the parser does not understand (any other option, -h and --help
// among them, or an option without its value) is ignored without a word: the program starts as it would
// without it.
class TqxStartOptions
{
public:
    // `arguments` as the application has them, the program's own path first.
    static TqxStartOptions parse(const QStringList &arguments);

    int delaySeconds = 0;   // 0 when absent or not a number; may be negative
    bool restoreSessions = false;
};

#endif
