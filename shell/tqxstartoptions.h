#ifndef PELORIN_SHELL_TQXSTARTOPTIONS_H
#define PELORIN_SHELL_TQXSTARTOPTIONS_H

#include <QString>
#include <QStringList>

// The program's command line: "-d"/"--delay" <seconds> delays the start of the views, "-s" <anything> restores
// the saved sessions without asking; "-h"/"--help" and "--version" ask for the help or the version only.
// What the parser does not understand (an unknown option, an option without its value) is ignored without a
// word: the program starts as it would without it.
class TqxStartOptions
{
public:
    // `arguments` as the application has them, the program's own path first.
    static TqxStartOptions parse(const QStringList &arguments);
    // The help that --help prints: the usage line and every option.
    static QString helpText();

    int delaySeconds = 0;   // 0 when absent or not a number; may be negative
    bool restoreSessions = false;
    bool showHelp = false;
    bool showVersion = false;
};

#endif
