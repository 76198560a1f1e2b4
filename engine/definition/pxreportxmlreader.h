#ifndef PXREPORTXMLREADER_H
#define PXREPORTXMLREADER_H

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QHash>
#include <QPen>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringRef>
#include <QVariant>
#include <QSharedPointer>
#include <QXmlStreamReader>
#include <functional>

#include "engine/definition/pxreportxmltokens.h"

class PXReportDef;
class PXReportOptions;
class PXReportSection;
class PXReportItem;
class PXReportFieldItem;
class QIODevice;

// Streaming reader of report-definition documents: attribute readers for everything that reads
// its own attributes, the document loop with its version check, and one virtual step per element
// kind. Steps are entered on their element's start tag and consume it up to its end tag.
class PXReportXMLReader : public QXmlStreamReader
{
    Q_DECLARE_TR_FUNCTIONS(PXReportXMLReader)

public:
    PXReportXMLReader();
    virtual ~PXReportXMLReader();

    PXReportXMLReader(const PXReportXMLReader &) = delete;
    PXReportXMLReader &operator=(const PXReportXMLReader &) = delete;

    // Attribute readers over the current start element. An attribute is present only when it
    // exists and is not empty.
    QString attrib(const QString &name) const;
    QString attribToString(const QString &name) const;
    bool isAttrib(const QString &name) const;
    bool attribToBool(const QString &name) const;
    int attribToInt(const QString &name) const;
    // 0 when absent or no number; a value that is no finite number (NaN, infinite) raises the
    // stream's error naming the attribute and gives 0.
    double attribToReal(const QString &name) const;
    void readColor(const QString &name, QColor &color) const;
    double readLineWidth() const;
    QPointF readPos() const;
    QPointF readFromPos() const;
    QPointF readToPos() const;
    QSizeF readSize() const;
    void readAlignment(int &flags) const;
    void readPen(QPen &pen) const;
    void readBrush(QBrush &brush) const;
    void readFont(QFont &font);
    void readParameterElements(QHash<QString, QVariant> &parameters);
    // Consumes the current element with everything inside it, up to and including its end tag.
    void skipElement();

    // The document loop: reads the device when one is given, else the text.
    virtual bool read(QIODevice *device, const QString &text);
    // The same loop over a recorded document: every step sees what it would see reading its text.
    bool read(const QSharedPointer<const PXReportXMLTokens> &tokens);

    // The stream reader's own operations, which the steps use, over the text or the recording.
    TokenType readNext();
    TokenType tokenType() const;
    bool atEnd() const;
    bool isStartElement() const { return tokenType() == StartElement; }
    bool isEndElement() const { return tokenType() == EndElement; }
    QStringRef name() const;
    QStringRef text() const;
    QXmlStreamAttributes attributes() const;
    QString readElementText(ReadElementTextBehaviour behaviour = ErrorOnUnexpectedElement);
    void skipCurrentElement();
    void raiseError(const QString &message = QString());
    bool hasError() const;
    QString errorString() const;
    qint64 lineNumber() const;
    qint64 columnNumber() const;
    virtual void readParameters();
    virtual void initReader() = 0;
    virtual void readRoot();
    virtual void readOptions();
    virtual void readHtmlText();
    virtual void readPage();
    virtual void readItems(PXReportSection *section);
    virtual void readSectionAttributes(PXReportSection *section);
    virtual void readDataSources();
    virtual void readDataSource();
    virtual void readVariables();
    virtual void readVariable();
    virtual void readScripts();
    virtual void readScript();
    virtual void readPageHeader();
    virtual void readPageFooter();
    virtual void readReportHeader();
    virtual void readReportFooter();
    virtual void readDetails();
    virtual void registerFieldItem(PXReportFieldItem *item);
    virtual void readParameter(QHash<QString, QVariant> &parameters);
    virtual void beforeItemRead(PXReportItem *item);
    virtual void afterItemRead(PXReportItem *item);
    virtual void addItemToSection(PXReportItem *item, PXReportSection *section);
    virtual void itemAdded(PXReportItem *item);
    virtual void defaultFont(QFont &font);

    QString rootElementName() const { return m_rootElementName; }
    PXReportOptions *options() const { return m_options; }
    PXReportDef *reportDef() const { return m_def; }

protected:
    bool readDocument();
    QString attributeValue(const QString &name) const;
    const PXReportXMLTokens::Token *currentToken() const;
    // The loop every step with children runs: the container's end tag ends it; a start element
    // the dispatcher does not take (returns false) is skipped with its content.
    void readContainer(const std::function<bool(const QStringRef &name)> &dispatch);
    // Creates the item of an element name on the definition; null for names that are no item.
    PXReportItem *createItem(const QStringRef &name);

    QString m_rootElementName = QStringLiteral("PXReport");
    // Set while a recording is read; m_at is the current token (-1 before the first).
    QSharedPointer<const PXReportXMLTokens> m_tokens;
    int m_at = -1;
    // A step raised an error into the recording: its current token is no more (as the stream reader's).
    bool m_replayInvalid = false;
    PXReportOptions *m_options = nullptr;
    PXReportDef *m_def = nullptr;
};

#endif // PXREPORTXMLREADER_H
