#ifndef PELORIN_SHELL_TQXRESOURCES_H
#define PELORIN_SHELL_TQXRESOURCES_H

// The program's icons, button images and style sheets (resources/pelorin.qrc) are compiled into the shell's
// static library; a library's resources register only when something asks for them.
class TqxResources
{
public:
    // Registers them; calling it again does nothing.
    static void ensureLoaded();
};

#endif
