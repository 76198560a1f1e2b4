/*
 * Builds the dotted version text: the digits of major 228 become "2.2.8", while the minor number
 * is appended whole, so 10 stays "10".
 */
#include "agent/core/tqcversion.h"

QString TqcVersion::versionText() const
{
    return versionText(majorVersion(), minorVersion());
}

QString TqcVersion::versionText(int major, int minor)
{
    const QString digits = QString::number(major);
    QString text;
    for (int i = 0; i < digits.size(); ++i) {
        text += digits.at(i);
        if (i + 1 < digits.size())
            text += QLatin1Char('.');
    }
    return text + QLatin1Char('.') + QString::number(minor);
}
