#include "shell/tqxstartoptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

TqxStartOptions TqxStartOptions::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption delay(QStringList{QStringLiteral("d"), QStringLiteral("delay")},
                                   QStringLiteral("Delay before the views start, in seconds."),
                                   QStringLiteral("delay"));
    const QCommandLineOption restore(QStringList{QStringLiteral("s")},
                                     QStringLiteral("Restore the saved sessions without asking."),
                                     QStringLiteral("s"));
    parser.addOption(delay);
    parser.addOption(restore);
    // Errors (an unknown option, an option without its value) are not the operator's concern at start.
    parser.parse(arguments);

    TqxStartOptions options;
    options.delaySeconds = parser.value(delay).toInt();
    options.restoreSessions = parser.isSet(restore);
    return options;
}
