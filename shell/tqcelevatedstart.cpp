#include "shell/tqcelevatedstart.h"

#include <QDir>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <shellapi.h>
#ifdef _MSC_VER
#pragma comment(lib, "shell32.lib")
#endif
#endif

bool TqcElevatedStart::isSupported()
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

QString TqcElevatedStart::unsupportedText()
{
    return QStringLiteral("The updater can only be started on Windows: this system has no elevated start.");
}

bool TqcElevatedStart::start(const QString &sProgram, QString *sError)
{
#ifdef Q_OS_WIN
    // The wide form: the temporary folder of a user name outside the ANSI code page must still work.
    const QString sNative = QDir::toNativeSeparators(sProgram);
    const HINSTANCE result = ShellExecuteW(nullptr, L"runas", reinterpret_cast<LPCWSTR>(sNative.utf16()), nullptr,
                                           nullptr, SW_SHOWNORMAL);
    const INT_PTR nCode = reinterpret_cast<INT_PTR>(result);
    if (nCode > 32)
        return true;
    if (sError)
        *sError = QStringLiteral("The shell refused to start %1 (code %2).").arg(sNative).arg(qlonglong(nCode));
    return false;
#else
    Q_UNUSED(sProgram)
    if (sError)
        *sError = unsupportedText();
    return false;
#endif
}
