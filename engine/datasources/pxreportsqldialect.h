#ifndef PXREPORTSQLDIALECT_H
#define PXREPORTSQLDIALECT_H

#include <QList>
#include <QSqlDriver>
#include <QString>
#include <QStringList>
#include <QVector>

// How one database server reads the text of a statement: where its literals, quoted names and
// comments begin and end, and where one statement ends and the next begins.
//
// A server may read the same text in more than one way, by a setting the client cannot see
// (MySQL's NO_BACKSLASH_ESCAPES and ANSI_QUOTES, whether it runs its executable comments,
// MariaDB's MSSQL mode, PostgreSQL's standard_conforming_strings): readingsOf() gives every reading
// of a DBMS type, and a text counts as one statement that only reads when every one of them says so.
// An unknown type has the readings of all types together.
class PXReportSqlDialect
{
public:
    enum Context {
        Code,
        SingleQuoted,  // '...'
        EscapeQuoted,  // PostgreSQL E'...': backslash escapes whatever the settings
        DoubleQuoted,  // "..."
        BackQuoted,    // `...`
        Bracketed,     // [...]
        DollarQuoted,  // PostgreSQL $tag$...$tag$
        QuoteOperator, // Oracle q'[...]'
        LineComment,
        BlockComment
    };

    struct Scan
    {
        Context context = Code; // where the end of the text stands
        QString closer;         // what ends the dollar-quoted or q-quoted literal standing there
        // The text with comments blanked and every literal or quoted name (quotes included) as
        // apostrophes, so that only code is left to read; empty unless asked for.
        QString shape;
        // The text holds something this reading cannot place for sure (a NUL, a comment inside an
        // executable comment).
        bool unsure = false;
        // The end of the text stands inside an executable comment (its content is code).
        bool executable = false;
    };

    // The standard's reading: '...' and "..." without escapes, "--" and /* */ comments.
    PXReportSqlDialect() : m_rules(CrEndsLineComment) {}

    // The reading the driver's quoting is made for: the one values are spliced by.
    static PXReportSqlDialect primaryOf(QSqlDriver::DbmsType dbms);
    static const QList<PXReportSqlDialect> &readingsOf(QSqlDriver::DbmsType dbms);

    // Whether the text, as every reading of the DBMS type sees it, is one statement (a final ";"
    // with only blanks or comments after it allowed) that begins with SELECT, WITH, SHOW, DESCRIBE,
    // DESC or EXPLAIN after blanks, comments and opening parentheses, and does not change data or
    // files even so.
    static bool isReadOnlyStatement(const QString &text, QSqlDriver::DbmsType dbms);

    // A text that isReadOnlyStatement reads as it reads this one, with every ASCII digit a "0"; the
    // text as it is for a type one of whose readings tells digits apart (the names of PostgreSQL's
    // dollar quotes, the delimiters of Oracle's q-quotes). Statements of one template that differ
    // only in the numbers put into them thus share one shape, and one verdict.
    static QString readingShape(const QString &text, QSqlDriver::DbmsType dbms);

    // What stands between two statements of one request.
    static QString batchSeparator() { return QStringLiteral("\n;\n"); }
    // Whether, as every reading of the DBMS type sees it, the text holds no ";" of its own and nothing
    // unsure, and ends outside every literal, quoted name and block or executable comment: a separator
    // after it then ends the statement there (its line break ends a line comment first), and what
    // follows is read as a statement of its own.
    static bool isBatchMember(const QString &text, QSqlDriver::DbmsType dbms);
    // The texts joined by the separator, when every reading of the DBMS type reads the ";" of those
    // separators, and no other, as the ends of statements, and the last text as ending the request;
    // empty when one does not.
    static QString joinedBatch(const QStringList &texts, QSqlDriver::DbmsType dbms);

    Scan scan(const QString &text, bool withShape = false) const;
    bool isReadOnlyStatement(const QString &text) const;

    bool backslashEscapes(Context context) const;
    bool nestedComments() const { return has(NestedComments); }
    bool operator==(const PXReportSqlDialect &other) const { return m_rules == other.m_rules; }

private:
    // What a reading does; a reading is a set of these.
    enum Rule : unsigned {
        BackslashInSingle = 1u << 0, // '\'' escapes in '...'
        BackslashInDouble = 1u << 1, // and in "..."
        BackQuotes = 1u << 2,
        Brackets = 1u << 3,
        DoubledBrackets = 1u << 4, // "]]" inside [...]
        HashComments = 1u << 5,
        DashCommentNeedsBlank = 1u << 6, // MySQL: "-- " but not "--1"
        CrEndsLineComment = 1u << 7,
        ExecutableComments = 1u << 8, // MySQL, MariaDB: /*! ... */ is code
        NestedComments = 1u << 9,
        DollarQuotes = 1u << 10,
        EscapeStrings = 1u << 11, // E'...'
        QuoteOperators = 1u << 12, // q'[...]'
        IntoVariables = 1u << 13, // SELECT ... INTO names variables (MySQL); elsewhere it makes a table
        SeparatorOptional = 1u << 14 // a statement may follow another without ";" (Transact-SQL)
    };

    explicit PXReportSqlDialect(unsigned rules) : m_rules(rules) {}
    bool has(Rule rule) const { return (m_rules & rule) != 0; }

    bool writesDespiteReadingWord(const QString &code, const QString &firstWord) const;
    // Whether the ";" of the text's code stand at exactly those positions, and the text ends outside
    // any literal, quoted name and block or executable comment.
    bool endsStatementsAt(const QString &text, const QVector<int> &separators) const;
    // The rules that make no difference to the text (it holds no backslash, no comment, ...).
    static unsigned rulesTheTextCannotTell(const QString &text);
    // Whether every reading of the DBMS type that the text can tell apart says so.
    template<typename Says>
    static bool everyReadingSays(const QString &text, QSqlDriver::DbmsType dbms, Says says);

    unsigned m_rules;
};

#endif // PXREPORTSQLDIALECT_H
