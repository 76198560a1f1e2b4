#ifndef PELORIN_SHELL_TQCELEVATEDSTART_H
#define PELORIN_SHELL_TQCELEVATEDSTART_H

#include <QString>

// Starting a program with administrator rights through the platform's shell. Only Windows has such a start
// (the shell's "runas" verb, which asks the operator to allow it); elsewhere every start fails with a text
// that says so.
class TqcElevatedStart
{
public:
    static bool isSupported();
    // Starts the program elevated with no parameters and no working folder, its window shown normally. On
    // failure `sError` (when given) says why.
    static bool start(const QString &sProgram, QString *sError = nullptr);
    // The reason given on systems without an elevated start.
    static QString unsupportedText();
};

#endif
