#include "shell/tqxstartoptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

TqxStartOptions TqxStartOptions::parse(const QStringList &arguments)
{
    const QCommandLineOption delay(QStringList{QStringLiteral("d"), QStringLiteral("delay")}, QString(),
                                   QStringLiteral("delay"));
    const QCommandLineOption restore(QStringList{QStringLiteral("s")}, QString(), QStringLiteral("s"));
    QCommandLineParser parser;
    parser.addOption(delay);
    parser.addOption(restore);
    // An unknown option or a missing value does not keep the program from starting; the other options count.
    parser.parse(arguments);

    TqxStartOptions result;
    result.delaySeconds = parser.value(delay).toInt();
    result.restoreSessions = parser.isSet(restore);
    return result;
}
