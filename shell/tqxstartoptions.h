#ifndef PELORIN_SHELL_TQXSTARTOPTIONS_H
#define PELORIN_SHELL_TQXSTARTOPTIONS_H

#include <QStringList>

// The program's command line: "-d"/"--delay" <seconds> delays the start of the views, "-s" <anything> restores
// the saved sessions without asking. Anything the parser does not understand is ignored without a word.
class TqxStartOptions
{
public:
    // `arguments` as the application has them, the program's own path first.
    static TqxStartOptions parse(const QStringList &arguments);

    int delaySeconds = 0;   // 0 when absent or not a number; may be negative
    bool restoreSessions = false;
};

#endif
