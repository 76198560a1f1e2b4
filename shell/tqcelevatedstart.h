#ifndef PELORIN_SHELL_TQCELEVATEDSTART_H
#define PELORIN_SHELL_TQCELEVATEDSTART_H

#include <QString>

// Starts the external updater. The platform's form (platform()) starts it elevated on Windows, through the shell
// with the verb "runas", which asks the operator to allow it; elsewhere there is no such start and it runs the
// program as a detached process of the same user. The update check takes another form where one is put in.
class TqcElevatedStart
{
public:
    virtual ~TqcElevatedStart();

    // Starts the program with no parameters and no working folder, its window shown normally. False when it did
    // not start (on Windows also when the operator refused the elevation).
    virtual bool start(const QString &sProgram) = 0;

    // The form of this platform; lives as long as the program.
    static TqcElevatedStart &platform();
};

#endif
