#ifndef PXREPORTXMLTOKENS_H
#define PXREPORTXMLTOKENS_H

#include <QHash>
#include <QSharedPointer>
#include <QString>
#include <QVector>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>

// A well-formed document as the stream reader gives it, token by token, with the position the reader
// reports after each: a definition reader replays it in place of parsing the same text again. Never
// changed once recorded, so runs on any thread share one.
class PXReportXMLTokens
{
public:
    struct Token
    {
        QXmlStreamReader::TokenType type = QXmlStreamReader::NoToken;
        QString name;
        QString text;
        QXmlStreamAttributes attributes;
        // The same values by name: a reader asks for every attribute an element could have.
        QHash<QString, QString> attributeValues;
        qint64 lineNumber = 0;
        qint64 columnNumber = 0;
    };

    // Null for a text that is no well-formed document: that is read from its text, which reports
    // the fault where it is.
    static QSharedPointer<const PXReportXMLTokens> record(const QString &text);
    // The recording of a text, kept for the process: a session hands the same definition text for
    // every unit. A few dozen texts are kept, the oldest going first; a text is found by its hash
    // and compared in full.
    static QSharedPointer<const PXReportXMLTokens> forText(const QString &text);

    const QVector<Token> &tokens() const { return m_tokens; }

#ifdef PELORIN_TEST_SEAMS
    // How many texts the process keeps, and how many were recorded since the start.
    static int cachedTextCount();
    static int recordingCount();
#endif

private:
    QVector<Token> m_tokens;
};

#endif // PXREPORTXMLTOKENS_H
