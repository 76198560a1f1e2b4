#include "engine/definition/pxreportxmltokens.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <deque>

namespace {

// Enough for every format a plant's sessions print at once; each is about ten times its text.
constexpr size_t KeptTexts = 32;

struct KeptText
{
    uint hash;
    QString text;
    // Null: the text is no well-formed document.
    QSharedPointer<const PXReportXMLTokens> tokens;
};

QMutex g_mutex;
std::deque<KeptText> g_kept;
std::atomic<int> g_recordings{0};

} // namespace

QSharedPointer<const PXReportXMLTokens> PXReportXMLTokens::record(const QString &text)
{
    g_recordings.fetch_add(1, std::memory_order_relaxed);
    QSharedPointer<PXReportXMLTokens> result(new PXReportXMLTokens);
    QXmlStreamReader reader(text);
    while (!reader.atEnd()) {
        Token token;
        token.type = reader.readNext();
        token.name = reader.name().toString();
        token.text = reader.text().toString();
        if (token.type == QXmlStreamReader::StartElement) {
            // Own copies: the reader's buffers go with it.
            const QXmlStreamAttributes attributes = reader.attributes();
            token.attributes.reserve(attributes.size());
            token.attributeValues.reserve(attributes.size());
            for (const QXmlStreamAttribute &attribute : attributes) {
                const QString name = attribute.qualifiedName().toString();
                const QString value = attribute.value().toString();
                token.attributes.append(name, value);
                token.attributeValues.insert(name, value);
            }
        }
        token.lineNumber = reader.lineNumber();
        token.columnNumber = reader.columnNumber();
        result->m_tokens.append(token);
    }
    if (reader.hasError())
        return {};
    result->m_tokens.squeeze();
    return result;
}

QSharedPointer<const PXReportXMLTokens> PXReportXMLTokens::forText(const QString &text)
{
    const uint hash = qHash(text);
    {
        QMutexLocker lock(&g_mutex);
        for (const KeptText &kept : g_kept) {
            if (kept.hash == hash && kept.text == text)
                return kept.tokens;
        }
    }
    // Recorded outside the lock: two threads that meet a new text at once both record it, and one
    // recording is kept.
    QSharedPointer<const PXReportXMLTokens> tokens = record(text);
    QMutexLocker lock(&g_mutex);
    for (const KeptText &kept : g_kept) {
        if (kept.hash == hash && kept.text == text)
            return kept.tokens;
    }
    if (g_kept.size() >= KeptTexts)
        g_kept.pop_front();
    g_kept.push_back(KeptText{hash, text, tokens});
    return tokens;
}

#ifdef PELORIN_TEST_SEAMS
int PXReportXMLTokens::cachedTextCount()
{
    QMutexLocker lock(&g_mutex);
    return int(g_kept.size());
}

int PXReportXMLTokens::recordingCount()
{
    return g_recordings.load(std::memory_order_relaxed);
}
#endif
