/*
 * Builds the letters from the last one forward by repeated division.
 */
#include "agent/core/tqcsessionnames.h"

QString TqcSessionNames::sessionLetters(int index)
{
    if (index < 0)
        return QString();
    QString letters;
    qint64 n = qint64(index) + 1;   // bijective base 26
    while (n > 0) {
        // Digits run 1 to 26, not 0 to 25: index 26 starts as 27, gives A, leaves 1, gives A
        // again.
        --n;
        letters.prepend(QChar(char('A' + n % 26)));
        n /= 26;
    }
    return letters;
}
