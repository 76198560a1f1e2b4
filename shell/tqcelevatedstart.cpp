#include "shell/tqcelevatedstart.h"

#include <QDir>
#include <QProcess>
#include <QStringList>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <shellapi.h>
#ifdef _MSC_VER
#pragma comment(lib, "shell32.lib")
#endif
#endif

namespace {

class PlatformElevatedStart : public TqcElevatedStart
{
public:
    bool start(const QString &sProgram) override
    {
        if (sProgram.isEmpty())
            return false;
#ifdef Q_OS_WIN
        // The wide form: the temporary folder of a user name outside the ANSI code page must still work.
        const QString sNative = QDir::toNativeSeparators(sProgram);
        const HINSTANCE result = ShellExecuteW(nullptr, L"runas", reinterpret_cast<LPCWSTR>(sNative.utf16()),
                                               nullptr, nullptr, SW_SHOWNORMAL);
        // The shell's results up to 32 are its error codes.
        return reinterpret_cast<INT_PTR>(result) > 32;
#else
        // No elevation here: the updater runs with the rights of this program.
        return QProcess::startDetached(sProgram, QStringList(), QString());
#endif
    }
};

} // namespace

TqcElevatedStart::~TqcElevatedStart() = default;

TqcElevatedStart &TqcElevatedStart::platform()
{
    static PlatformElevatedStart form;
    return form;
}
