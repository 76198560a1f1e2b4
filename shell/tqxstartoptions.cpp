#include "shell/tqxstartoptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace {

const QString kProgram = QStringLiteral("TormelTPX");

// In the order the help lists them.
const QList<QCommandLineOption> &declaredOptions()
{
    static const QList<QCommandLineOption> options{
        QCommandLineOption(QStringList{QStringLiteral("d"), QStringLiteral("delay")},
                           QStringLiteral("Wait this many seconds after start before opening the database and the "
                                          "sessions (by default a tenth of a second)."),
                           QStringLiteral("delay")),
        QCommandLineOption(QStringList{QStringLiteral("s")},
                           QStringLiteral("Restore the saved sessions without asking; the value is ignored."),
                           QStringLiteral("s")),
        QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                           QStringLiteral("Print this help and end.")),
        QCommandLineOption(QStringList{QStringLiteral("version")},
                           QStringLiteral("Print the program's version and end.")),
    };
    return options;
}

enum Option { Delay, Restore, Help, Version };

} // namespace

TqxStartOptions TqxStartOptions::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QList<QCommandLineOption> &options = declaredOptions();
    for (const QCommandLineOption &option : options)
        parser.addOption(option);
    // An unknown option or a missing value does not keep the program from starting; the other options count.
    parser.parse(arguments);

    TqxStartOptions result;
    result.delaySeconds = parser.value(options.at(Delay)).toInt();
    result.restoreSessions = parser.isSet(options.at(Restore));
    result.showHelp = parser.isSet(options.at(Help));
    result.showVersion = parser.isSet(options.at(Version));
    return result;
}

QString TqxStartOptions::helpText()
{
    QStringList names;
    QStringList descriptions;
    int width = 0;
    for (const QCommandLineOption &option : declaredOptions()) {
        QStringList forms;
        for (const QString &name : option.names())
            forms << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        QString written = forms.join(QLatin1String(", "));
        if (!option.valueName().isEmpty())
            written += QStringLiteral(" <%1>").arg(option.valueName());
        width = qMax(width, written.size());
        names << written;
        descriptions << option.description();
    }
    QString text = QStringLiteral("Usage: %1 [options]\n"
                                  "Pelorin, the print agent of the Quarrix refurbishing and data-erasure system.\n\n"
                                  "Options:\n")
                       .arg(kProgram);
    for (int i = 0; i < names.size(); ++i)
        text += QStringLiteral("  %1  %2\n").arg(names.at(i).leftJustified(width), descriptions.at(i));
    return text;
}
