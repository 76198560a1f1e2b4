#ifndef PELORIN_AGENT_CORE_TQCSESSIONNAMES_H
#define PELORIN_AGENT_CORE_TQCSESSIONNAMES_H

#include <QString>

// Session names are "Session " and the letters of their index: Session A to Session AZ.
class TqcSessionNames
{
public:
    // Spreadsheet-column letters of a 0-based index: 0 "A", 25 "Z", 26 "AA".
    static QString sessionLetters(int index);
};

#endif
