#include "engine/datasources/pxreportsqldialect.h"

#include <QStringList>
#include <QVarLengthArray>
#include <algorithm>

namespace {

bool isLiteral(PXReportSqlDialect::Context context)
{
    return context != PXReportSqlDialect::Code && context != PXReportSqlDialect::LineComment
           && context != PXReportSqlDialect::BlockComment;
}

bool isWordStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_') || c.unicode() >= 0x80;
}

bool isWordPart(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') || c.unicode() >= 0x80;
}

QChar closingDelimiter(QChar open)
{
    switch (open.unicode()) {
    case '[':
        return QLatin1Char(']');
    case '(':
        return QLatin1Char(')');
    case '{':
        return QLatin1Char('}');
    case '<':
        return QLatin1Char('>');
    default:
        return open;
    }
}

// Words of a statement (code only, upper case) with the depth of parentheses each stands at, whether
// it is the first word after an opening parenthesis, and whether it names a function (a parenthesis
// follows).
struct Word
{
    QString text;
    int depth = 0;
    bool opensParenthesis = false;
    bool callsFunction = false;
};

QList<Word> wordsOf(const QString &code)
{
    QList<Word> words;
    int depth = 0;
    bool afterParenthesis = false;
    int i = 0;
    while (i < code.size()) {
        const QChar c = code.at(i);
        if (c == QLatin1Char('(')) {
            ++depth;
            afterParenthesis = true;
            ++i;
        } else if (c == QLatin1Char(')')) {
            depth = qMax(0, depth - 1);
            afterParenthesis = false;
            ++i;
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            int j = i;
            while (j < code.size() && (code.at(j).isLetterOrNumber() || code.at(j) == QLatin1Char('_')))
                ++j;
            int k = j;
            while (k < code.size() && code.at(k).isSpace())
                ++k;
            words.append({code.mid(i, j - i).toUpper(), depth, afterParenthesis,
                          k < code.size() && code.at(k) == QLatin1Char('(')});
            afterParenthesis = false;
            i = j;
        } else {
            if (!c.isSpace())
                afterParenthesis = false;
            ++i;
        }
    }
    return words;
}

} // namespace

PXReportSqlDialect PXReportSqlDialect::primaryOf(QSqlDriver::DbmsType dbms)
{
    return readingsOf(dbms).constFirst();
}

const QList<PXReportSqlDialect> &PXReportSqlDialect::readingsOf(QSqlDriver::DbmsType dbms)
{
    // The first reading of each is the server's default.
    const unsigned mySql = BackQuotes | HashComments | DashCommentNeedsBlank | IntoVariables;
    const unsigned backslashes = BackslashInSingle | BackslashInDouble;
    const unsigned brackets = Brackets | DoubledBrackets;
    static const QList<PXReportSqlDialect> mySqlReadings = {
        // Backslash escapes, executable comments run or not; NO_BACKSLASH_ESCAPES; ANSI_QUOTES ("..." a name).
        PXReportSqlDialect(mySql | backslashes | ExecutableComments), PXReportSqlDialect(mySql | backslashes),
        PXReportSqlDialect(mySql | ExecutableComments), PXReportSqlDialect(mySql),
        PXReportSqlDialect(mySql | BackslashInSingle | ExecutableComments), PXReportSqlDialect(mySql | BackslashInSingle),
        // MariaDB's MSSQL mode reads [...] as a name as well ("]]" a bracket in it), with ANSI_QUOTES or without.
        PXReportSqlDialect(mySql | brackets | BackslashInSingle | ExecutableComments),
        PXReportSqlDialect(mySql | brackets | BackslashInSingle), PXReportSqlDialect(mySql | brackets | ExecutableComments),
        PXReportSqlDialect(mySql | brackets), PXReportSqlDialect(mySql | brackets | backslashes | ExecutableComments),
        PXReportSqlDialect(mySql | brackets | backslashes)};
    // standard_conforming_strings on, and off.
    const unsigned postgreSql = NestedComments | DollarQuotes | EscapeStrings | CrEndsLineComment;
    static const QList<PXReportSqlDialect> postgreSqlReadings = {PXReportSqlDialect(postgreSql),
                                                                 PXReportSqlDialect(postgreSql | BackslashInSingle)};
    static const QList<PXReportSqlDialect> sqliteReadings = {PXReportSqlDialect(BackQuotes | Brackets)};
    const unsigned transactSql = Brackets | DoubledBrackets | NestedComments | SeparatorOptional;
    static const QList<PXReportSqlDialect> transactSqlReadings = {
        PXReportSqlDialect(transactSql), PXReportSqlDialect(transactSql | CrEndsLineComment)};
    static const QList<PXReportSqlDialect> oracleReadings = {PXReportSqlDialect(QuoteOperators | CrEndsLineComment)};
    static const QList<PXReportSqlDialect> standardReadings = {PXReportSqlDialect()};
    static const QList<PXReportSqlDialect> everyReading = standardReadings + mySqlReadings + postgreSqlReadings
                                                          + sqliteReadings + transactSqlReadings + oracleReadings;
    switch (dbms) {
    case QSqlDriver::MySqlServer:
        return mySqlReadings;
    case QSqlDriver::PostgreSQL:
        return postgreSqlReadings;
    case QSqlDriver::SQLite:
        return sqliteReadings;
    case QSqlDriver::MSSqlServer:
    case QSqlDriver::Sybase:
        return transactSqlReadings;
    case QSqlDriver::Oracle:
        return oracleReadings;
    case QSqlDriver::Interbase:
    case QSqlDriver::DB2:
        return standardReadings;
    case QSqlDriver::UnknownDbms:
        break;
    }
    return everyReading;
}

bool PXReportSqlDialect::backslashEscapes(Context context) const
{
    switch (context) {
    case SingleQuoted:
        return has(BackslashInSingle);
    case DoubleQuoted:
        return has(BackslashInDouble);
    case EscapeQuoted:
        return true;
    default:
        return false;
    }
}

PXReportSqlDialect::Scan PXReportSqlDialect::scan(const QString &text, bool withShape) const
{
    Scan result;
    if (withShape)
        result.shape = text;
    // Servers differ on where a NUL ends a text or a comment.
    result.unsure = text.contains(QChar(0));
    const int n = text.size();
    auto at = [&text, n](int k) { return k < n ? text.at(k) : QChar(); };
    Context state = Code;
    int depth = 0;
    bool executable = false;
    bool inWord = false;
    int wordStart = 0;
    int i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        const Context before = state;
        const int from = i;
        bool blank = false; // the characters taken are no code, though the state stays Code
        switch (state) {
        case Code:
            if (c == QLatin1Char('\'')) {
                const int prefix = inWord ? i - wordStart : 0;
                const QString word = text.mid(wordStart, prefix).toLower();
                if (has(QuoteOperators) && (word == QLatin1String("q") || word == QLatin1String("nq")) && i + 1 < n
                    && !at(i + 1).isSpace()) {
                    state = QuoteOperator;
                    result.closer = QString(closingDelimiter(at(i + 1))) + QLatin1Char('\'');
                    i += 2;
                } else {
                    state = has(EscapeStrings) && word == QLatin1String("e") ? EscapeQuoted : SingleQuoted;
                    ++i;
                }
            } else if (c == QLatin1Char('"')) {
                state = DoubleQuoted;
                ++i;
            } else if (c == QLatin1Char('`') && has(BackQuotes)) {
                state = BackQuoted;
                ++i;
            } else if (c == QLatin1Char('[') && has(Brackets)) {
                state = Bracketed;
                ++i;
            } else if (c == QLatin1Char('#') && has(HashComments)) {
                state = LineComment;
                ++i;
            } else if (c == QLatin1Char('-') && at(i + 1) == QLatin1Char('-')
                       && (!has(DashCommentNeedsBlank) || i + 2 >= n || at(i + 2).unicode() <= 0x20)) {
                // MySQL wants a blank or a control character after "--"; only plain ASCII ones are
                // taken as such, so that a doubt reads as code.
                state = LineComment;
                i += 2;
            } else if (c == QLatin1Char('/') && at(i + 1) == QLatin1Char('*')) {
                const bool mariaDb = at(i + 2) == QLatin1Char('M') && at(i + 3) == QLatin1Char('!');
                if (executable) {
                    result.unsure = true; // a comment inside an executable comment
                    state = BlockComment;
                    depth = 1;
                    i += 2;
                } else if (has(ExecutableComments) && (at(i + 2) == QLatin1Char('!') || mariaDb)) {
                    // Its content is code; the marker and version number are not.
                    executable = true;
                    blank = true;
                    i += mariaDb ? 4 : 3;
                    while (i < n && at(i).isDigit())
                        ++i;
                } else {
                    state = BlockComment;
                    depth = 1;
                    i += 2;
                }
            } else if (c == QLatin1Char('*') && executable && at(i + 1) == QLatin1Char('/')) {
                executable = false;
                blank = true;
                i += 2;
            } else if (c == QLatin1Char('$') && has(DollarQuotes) && !inWord) {
                int j = i + 1;
                if (j < n && isWordStart(at(j)) && at(j) != QLatin1Char('$')) {
                    while (j < n && isWordPart(at(j)) && at(j) != QLatin1Char('$'))
                        ++j;
                }
                if (at(j) == QLatin1Char('$')) {
                    state = DollarQuoted;
                    result.closer = text.mid(i, j + 1 - i);
                    i = j + 1;
                } else {
                    ++i;
                }
            } else {
                ++i;
            }
            break;
        case SingleQuoted:
        case EscapeQuoted:
        case DoubleQuoted:
        case BackQuoted: {
            const QChar quote = state == DoubleQuoted ? QLatin1Char('"')
                                : state == BackQuoted ? QLatin1Char('`') : QLatin1Char('\'');
            if (c == QLatin1Char('\\') && backslashEscapes(state)) {
                i += 2;
            } else if (c == quote) {
                if (at(i + 1) == quote)
                    i += 2; // a doubled quote stays inside
                else {
                    state = Code;
                    ++i;
                }
            } else {
                ++i;
            }
            break;
        }
        case Bracketed:
            if (c == QLatin1Char(']') && has(DoubledBrackets) && at(i + 1) == QLatin1Char(']')) {
                i += 2;
            } else {
                if (c == QLatin1Char(']'))
                    state = Code;
                ++i;
            }
            break;
        case DollarQuoted:
        case QuoteOperator:
            if (text.midRef(i, result.closer.size()) == result.closer) {
                state = Code;
                i += result.closer.size();
            } else {
                ++i;
            }
            break;
        case LineComment:
            if (c == QLatin1Char('\n') || (c == QLatin1Char('\r') && has(CrEndsLineComment)))
                state = Code; // the line break itself is code again
            else
                ++i;
            break;
        case BlockComment:
            if (c == QLatin1Char('/') && at(i + 1) == QLatin1Char('*') && has(NestedComments)) {
                ++depth;
                i += 2;
            } else if (c == QLatin1Char('*') && at(i + 1) == QLatin1Char('/')) {
                i += 2;
                if (--depth == 0)
                    state = Code;
            } else {
                ++i;
            }
            break;
        }
        i = qMin(i, n);

        if (before == Code && state == Code && !blank) {
            if (inWord && isWordPart(c)) {
                // the word goes on
            } else if (isWordStart(c)) {
                inWord = true;
                wordStart = from;
            } else {
                inWord = false;
            }
        } else {
            inWord = false;
        }
        if (withShape && (before != Code || state != Code || blank)) {
            const bool literal = isLiteral(before) || (before == Code && isLiteral(state));
            const QChar as = literal ? QLatin1Char('\'') : QLatin1Char(' ');
            for (int k = from; k < i; ++k)
                result.shape[k] = as;
        }
    }
    result.context = state;
    result.executable = executable;
    if (state != DollarQuoted && state != QuoteOperator)
        result.closer.clear();
    return result;
}

bool PXReportSqlDialect::writesDespiteReadingWord(const QString &code, const QString &firstWord) const
{
    const QList<Word> words = wordsOf(code);
    static const QStringList changingWords = {QStringLiteral("INSERT"), QStringLiteral("UPDATE"),
                                              QStringLiteral("DELETE"), QStringLiteral("MERGE")};
    // Statements of Transact-SQL that change data, the schema or the session, or run other text.
    static const QStringList transactSqlWords = {
        QStringLiteral("INSERT"),     QStringLiteral("UPDATE"),   QStringLiteral("DELETE"),
        QStringLiteral("MERGE"),      QStringLiteral("DROP"),     QStringLiteral("CREATE"),
        QStringLiteral("ALTER"),      QStringLiteral("TRUNCATE"), QStringLiteral("EXEC"),
        QStringLiteral("EXECUTE"),    QStringLiteral("GRANT"),    QStringLiteral("REVOKE"),
        QStringLiteral("DENY"),       QStringLiteral("DECLARE"),  QStringLiteral("SET"),
        QStringLiteral("USE"),        QStringLiteral("BACKUP"),   QStringLiteral("RESTORE"),
        QStringLiteral("SHUTDOWN"),   QStringLiteral("KILL"),     QStringLiteral("DBCC"),
        QStringLiteral("BULK"),       QStringLiteral("RECONFIGURE"), QStringLiteral("BEGIN"),
        QStringLiteral("COMMIT"),     QStringLiteral("ROLLBACK"), QStringLiteral("SAVE"),
        QStringLiteral("OPENQUERY"),  QStringLiteral("OPENROWSET"), QStringLiteral("OPENDATASOURCE")};
    for (int w = 0; w < words.size(); ++w) {
        const QString &word = words.at(w).text;
        const bool lockClause = word == QLatin1String("UPDATE") && w > 0
                                && (words.at(w - 1).text == QLatin1String("FOR")
                                    || words.at(w - 1).text == QLatin1String("KEY"));
        // SELECT ... INTO OUTFILE/DUMPFILE writes a file; outside MySQL SELECT ... INTO makes a table.
        if (word == QLatin1String("INTO")) {
            const QString next = w + 1 < words.size() ? words.at(w + 1).text : QString();
            if (!has(IntoVariables) || next == QLatin1String("OUTFILE") || next == QLatin1String("DUMPFILE"))
                return true;
        }
        // A statement that changes rows as a subquery or common table expression (PostgreSQL); not
        // MySQL's string function INSERT(...).
        if (words.at(w).opensParenthesis && !words.at(w).callsFunction && changingWords.contains(word))
            return true;
        if (has(SeparatorOptional) && transactSqlWords.contains(word) && !lockClause)
            return true;
    }
    // EXPLAIN ANALYZE runs the statement it explains.
    static const QStringList explainWords = {QStringLiteral("EXPLAIN"), QStringLiteral("DESCRIBE"),
                                             QStringLiteral("DESC")};
    if (explainWords.contains(firstWord)) {
        for (const Word &word : words) {
            if (word.text == QLatin1String("ANALYZE") || word.text == QLatin1String("ANALYSE"))
                return true;
        }
    }
    // WITH ... followed by INSERT, UPDATE, DELETE, REPLACE or MERGE.
    if (firstWord == QLatin1String("WITH")) {
        static const QStringList mainWords = {QStringLiteral("SELECT"), QStringLiteral("INSERT"),
                                              QStringLiteral("UPDATE"), QStringLiteral("DELETE"),
                                              QStringLiteral("REPLACE"), QStringLiteral("MERGE")};
        for (int w = 1; w < words.size(); ++w) {
            if (words.at(w).depth == 0 && mainWords.contains(words.at(w).text))
                return words.at(w).text != QLatin1String("SELECT");
        }
    }
    return false;
}

bool PXReportSqlDialect::isReadOnlyStatement(const QString &text) const
{
    static const QStringList readingWords = {QStringLiteral("SELECT"), QStringLiteral("WITH"), QStringLiteral("SHOW"),
                                             QStringLiteral("DESCRIBE"), QStringLiteral("DESC"),
                                             QStringLiteral("EXPLAIN")};
    const Scan scanned = scan(text, true);
    // A literal left open means the text is not read the way the server reads it.
    if (scanned.unsure || isLiteral(scanned.context))
        return false;
    const QString &code = scanned.shape;
    int end = code.indexOf(QLatin1Char(';'));
    if (end < 0) {
        end = code.size();
    } else {
        for (int k = end + 1; k < code.size(); ++k) {
            if (!code.at(k).isSpace())
                return false; // a second statement
        }
    }
    int i = 0;
    while (i < end && (code.at(i).isSpace() || code.at(i) == QLatin1Char('(')))
        ++i;
    int wordEnd = i;
    while (wordEnd < end && (code.at(wordEnd).isLetter() || code.at(wordEnd) == QLatin1Char('_')))
        ++wordEnd;
    if (wordEnd < end && (code.at(wordEnd).isLetterOrNumber() || code.at(wordEnd) == QLatin1Char('$')))
        return false; // a longer word, as SELECT1 or SELECT$
    const QString word = code.mid(i, wordEnd - i).toUpper();
    return readingWords.contains(word) && !writesDespiteReadingWord(code.left(end), word);
}

unsigned PXReportSqlDialect::rulesTheTextCannotTell(const QString &text)
{
    unsigned rules = 0;
    if (!text.contains(QLatin1Char('\\')))
        rules |= BackslashInSingle | BackslashInDouble | EscapeStrings;
    if (!text.contains(QLatin1String("/*")))
        rules |= ExecutableComments | NestedComments;
    if (!text.contains(QLatin1Char('\r')))
        rules |= CrEndsLineComment;
    if (!text.contains(QLatin1Char('$')))
        rules |= DollarQuotes;
    if (!text.contains(QLatin1Char('[')))
        rules |= Brackets | DoubledBrackets;
    return rules;
}

QString PXReportSqlDialect::readingShape(const QString &text, QSqlDriver::DbmsType dbms)
{
    // Outside dollar-quote names and q-quote delimiters, every step of the check treats the ten
    // ASCII digits alike: none is a quote, a comment or statement mark, a blank, a bracket, a
    // letter or a word start; each is a part of a word (isWordPart, isLetterOrNumber) and a digit
    // (the version of an executable comment); upper and lower case leave it as it is; and a word
    // holding one never equals a word the check looks for, none of which has a digit ("q", "e",
    // SELECT, INTO, OUTFILE, ...). So the check cannot tell two texts apart that differ only in
    // which ASCII digits stand where.
    for (const PXReportSqlDialect &reading : readingsOf(dbms)) {
        if (reading.has(DollarQuotes) || reading.has(QuoteOperators))
            return text;
    }
    QString shape = text;
    for (QChar &c : shape) {
        if (c >= QLatin1Char('1') && c <= QLatin1Char('9'))
            c = QLatin1Char('0');
    }
    return shape;
}

template<typename Says>
bool PXReportSqlDialect::everyReadingSays(const QString &text, QSqlDriver::DbmsType dbms, Says says)
{
    // Readings that come to the same for this text are read once: what the text does not hold cannot
    // make them differ.
    const unsigned untold = rulesTheTextCannotTell(text);
    QVarLengthArray<PXReportSqlDialect, 32> read;
    for (const PXReportSqlDialect &reading : readingsOf(dbms)) {
        const PXReportSqlDialect effective((reading.m_rules & ~untold) | (untold & CrEndsLineComment));
        if (std::find(read.cbegin(), read.cend(), effective) != read.cend())
            continue;
        if (!says(effective))
            return false;
        read.append(effective);
    }
    return true;
}

bool PXReportSqlDialect::isReadOnlyStatement(const QString &text, QSqlDriver::DbmsType dbms)
{
    return everyReadingSays(text, dbms, [&text](const PXReportSqlDialect &reading) {
        return reading.isReadOnlyStatement(text);
    });
}

bool PXReportSqlDialect::isBatchMember(const QString &text, QSqlDriver::DbmsType dbms)
{
    return everyReadingSays(text, dbms, [&text](const PXReportSqlDialect &reading) {
        return reading.endsStatementsAt(text, {});
    });
}

bool PXReportSqlDialect::endsStatementsAt(const QString &text, const QVector<int> &separators) const
{
    // A separator's line break ends a line comment a statement ends in; nothing else may be open.
    const Scan scanned = scan(text, true);
    if (scanned.unsure || scanned.executable || (scanned.context != Code && scanned.context != LineComment))
        return false;
    int next = 0;
    for (int i = scanned.shape.indexOf(QLatin1Char(';')); i >= 0; i = scanned.shape.indexOf(QLatin1Char(';'), i + 1)) {
        if (next >= separators.size() || separators.at(next) != i)
            return false;
        ++next;
    }
    return next == separators.size();
}

QString PXReportSqlDialect::joinedBatch(const QStringList &texts, QSqlDriver::DbmsType dbms)
{
    if (texts.isEmpty())
        return QString();
    const QString separator = batchSeparator();
    const int semicolon = separator.indexOf(QLatin1Char(';'));
    int size = 0;
    for (const QString &text : texts)
        size += text.size() + separator.size();
    QString joined;
    joined.reserve(size);
    QVector<int> separators;
    separators.reserve(texts.size());
    for (int i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            separators.append(joined.size() + semicolon);
            joined += separator;
        }
        joined += texts.at(i);
    }
    // The proof is the joined text's own reading: the members' checks only spare the requests it refuses.
    const bool agreed = everyReadingSays(joined, dbms, [&joined, &separators](const PXReportSqlDialect &reading) {
        return reading.endsStatementsAt(joined, separators);
    });
    return agreed ? joined : QString();
}
