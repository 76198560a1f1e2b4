/*
 * Walks a report document and turns its elements into calls of overridable steps, either from a
 * live QXmlStreamReader or from a recording of its tokens. read picks the input, readDocument
 * checks the root, readRoot dispatches its children, and readItems creates the items of a section.
 * The stream functions redefined here test m_tokens to choose the input; Qt's own are not virtual,
 * so replay works only for callers that use this type. A step starts on its element's start tag
 * and must finish on the matching end tag. An error makes atEnd true, which ends the loops.
 */
#include "engine/definition/pxreportxmlreader.h"

#include "engine/items/pxreportbarcodeitem.h"
#include "engine/items/pxreportcrosstabitem.h"
#include "engine/items/pxreportellipseitem.h"
#include "engine/items/pxreportfielditem.h"
#include "engine/items/pxreportgraphitem.h"
#include "engine/items/pxreportimageitem.h"
#include "engine/items/pxreportlabelitem.h"
#include "engine/items/pxreportlineitem.h"
#include "engine/items/pxreportrectitem.h"
#include "engine/items/pxreporttableitem.h"
#include "engine/items/pxreporttextitem.h"
#include "engine/definition/pxreportoptions.h"
#include "engine/definition/pxreportsection.h"
#include "engine/pxreportutils.h"

#include <cmath>

PXReportXMLReader::PXReportXMLReader() = default;

PXReportXMLReader::~PXReportXMLReader() = default;

// Common source of the typed attribute readers below. An absent attribute gives an empty string
// for both inputs.
QString PXReportXMLReader::attributeValue(const QString &name) const
{
    if (m_tokens) {
        // The recording's own attributes, not a copy for each look-up.
        const PXReportXMLTokens::Token *token = currentToken();
        return token ? token->attributeValues.value(name) : QString();
    }
    return QXmlStreamReader::attributes().value(name).toString();
}

QString PXReportXMLReader::attrib(const QString &name) const
{
    return attributeValue(name);
}

QString PXReportXMLReader::attribToString(const QString &name) const
{
    return attributeValue(name);
}

// An attribute written with an empty value counts as absent, so a default set earlier stays in
// place.
bool PXReportXMLReader::isAttrib(const QString &name) const
{
    // Asked for every attribute an element could have: answered without a copy of the value.
    if (m_tokens) {
        const PXReportXMLTokens::Token *token = currentToken();
        if (!token)
            return false;
        const auto found = token->attributeValues.constFind(name);
        return found != token->attributeValues.constEnd() && !found->isEmpty();
    }
    return !QXmlStreamReader::attributes().value(name).isEmpty();
}

// The match is exact and in lower case: "TRUE", "yes" and an absent attribute are all false.
bool PXReportXMLReader::attribToBool(const QString &name) const
{
    const QString value = attribToString(name);
    return value == QLatin1String("true") || value == QLatin1String("1");
}

// Text that is no whole decimal number gives 0 without an error: "12.5" as well as an absent
// attribute. Base 10 is fixed, so "010" is 10 and not octal.
int PXReportXMLReader::attribToInt(const QString &name) const
{
    return attribToString(name).toInt(nullptr, 10);
}

// An absent attribute or plain text gives 0, which is finite and raises no error; "nan" and "inf"
// do parse as numbers and are refused. The first error is kept if there is one already.
double PXReportXMLReader::attribToReal(const QString &name) const
{
    const QString text = attribToString(name);
    const double value = text.toDouble();
    if (std::isfinite(value))
        return value;
    // A number no geometry or size can take (NaN, infinite, out of range) stops the read, named.
    if (!hasError())
        const_cast<PXReportXMLReader *>(this)->raiseError(
            tr("The attribute \"%1\" of the element \"%2\" is no finite number: %3").arg(name, this->name().toString(), text));
    // The caller goes on with this value until a loop sees the error, so it has to be a usable
    // number.
    return 0;
}

// Without the attribute the caller's colour is kept.
void PXReportXMLReader::readColor(const QString &name, QColor &color) const
{
    if (isAttrib(name))
        color = QColor(attribToString(name));
}

double PXReportXMLReader::readLineWidth() const
{
    return attribToReal(QStringLiteral("lineWidth"));
}

// A coordinate left out counts as 0, so posX 5 alone gives (5, 0). The other position and size
// readers work the same way.
QPointF PXReportXMLReader::readPos() const
{
    return QPointF(attribToReal(QStringLiteral("posX")), attribToReal(QStringLiteral("posY")));
}

QPointF PXReportXMLReader::readFromPos() const
{
    return QPointF(attribToReal(QStringLiteral("fromX")), attribToReal(QStringLiteral("fromY")));
}

QPointF PXReportXMLReader::readToPos() const
{
    return QPointF(attribToReal(QStringLiteral("toX")), attribToReal(QStringLiteral("toY")));
}

QSizeF PXReportXMLReader::readSize() const
{
    return QSizeF(attribToReal(QStringLiteral("width")), attribToReal(QStringLiteral("height")));
}

// Starts from left, takes a ready-made number from alignment, then lets the named attributes
// refine it. Whatever flags held on entry is lost.
void PXReportXMLReader::readAlignment(int &flags) const
{
    flags = Qt::AlignLeft;
    if (isAttrib(QStringLiteral("alignment")))
        flags = attribToInt(QStringLiteral("alignment"));
    // A known name replaces all the flags, so this must run before the vertical part; an unknown
    // name changes nothing.
    if (isAttrib(QStringLiteral("alignmentH"))) {
        const QString h = attribToString(QStringLiteral("alignmentH"));
        if (h == QLatin1String("left"))
            flags = Qt::AlignLeft;
        else if (h == QLatin1String("right"))
            flags = Qt::AlignRight;
        else if (h == QLatin1String("center"))
            flags = Qt::AlignHCenter;
    }
    // Adds to the flags instead of replacing them: "right" with "bottom" gives AlignRight |
    // AlignBottom.
    if (isAttrib(QStringLiteral("alignmentV"))) {
        const QString v = attribToString(QStringLiteral("alignmentV"));
        if (v == QLatin1String("top"))
            flags |= Qt::AlignTop;
        else if (v == QLatin1String("bottom"))
            flags |= Qt::AlignBottom;
        else if (v == QLatin1String("center"))
            flags |= Qt::AlignVCenter;
    }
}

// Changes only what the element names; the rest of the caller's pen is kept.
void PXReportXMLReader::readPen(QPen &pen) const
{
    if (isAttrib(QStringLiteral("lineColor")))
        pen.setColor(QColor(attribToString(QStringLiteral("lineColor"))));
    if (isAttrib(QStringLiteral("lineStyle"))) {
        static const char *const names[] = {"solid", "dash", "dot", "dashdot", "dashdotdot", "nopen", "no", "none"};
        // Parallel to names: entry i is the style for name i, so the two lists must grow together.
        static const Qt::PenStyle styles[] = {Qt::SolidLine,      Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                              Qt::DashDotDotLine, Qt::NoPen,    Qt::NoPen,   Qt::NoPen};
        const int i = nameIndex(attribToString(QStringLiteral("lineStyle")), names);
        pen.setStyle(i < 0 ? Qt::SolidLine : styles[i]);
    }
}

void PXReportXMLReader::readBrush(QBrush &brush) const
{
    if (isAttrib(QStringLiteral("fillColor")))
        brush.setColor(QColor(attribToString(QStringLiteral("fillColor"))));
    if (isAttrib(QStringLiteral("fillStyle"))) {
        static const char *const names[] = {"solid",  "dense1", "dense2", "dense3", "dense4", "dense5",
                                            "dense6", "dense7", "hor",    "ver",    "cross",  "bdiag",
                                            "fdiag",  "diagcross"};
        // "dense2" is at index 2, and SolidPattern is 1, so the sum 3 is Dense2Pattern. Inserting
        // a name in the middle would shift all that follow.
        const int i = nameIndex(attribToString(QStringLiteral("fillStyle")), names);
        // The names follow Qt's brush styles from SolidPattern on; "no" and unknown names paint nothing.
        brush.setStyle(i < 0 ? Qt::NoBrush : Qt::BrushStyle(Qt::SolidPattern + i));
    }
}

// Settles the family first, because defaultFont may replace the whole font and would wipe out a
// size or weight set before it.
void PXReportXMLReader::readFont(QFont &font)
{
    if (isAttrib(QStringLiteral("fontName")))
        font.setFamily(attribToString(QStringLiteral("fontName")));
    else
        defaultFont(font);
    if (isAttrib(QStringLiteral("fontSize"))) {
        const double size = attribToReal(QStringLiteral("fontSize"));
        // Qt takes no point size of 0 or less, so such a size leaves the font's current one.
        if (size > 0)
            font.setPointSizeF(size);
    }
    if (isAttrib(QStringLiteral("fontWeight"))) {
        static const char *const names[] = {"light", "normal", "demibold", "bold", "black"};
        static const int weights[] = {QFont::Light, QFont::Normal, QFont::DemiBold, QFont::Bold, QFont::Black};
        const int i = nameIndex(attribToString(QStringLiteral("fontWeight")), names);
        // An unknown weight name becomes normal, while an absent attribute leaves the weight of
        // the font passed in or of the default font.
        font.setWeight(i < 0 ? QFont::Normal : weights[i]);
    }
    if (isAttrib(QStringLiteral("fontItalic")))
        font.setItalic(attribToBool(QStringLiteral("fontItalic")));
    if (isAttrib(QStringLiteral("fontUnderline")))
        font.setUnderline(attribToBool(QStringLiteral("fontUnderline")));
    if (isAttrib(QStringLiteral("fontStrikeOut")))
        font.setStrikeOut(attribToBool(QStringLiteral("fontStrikeOut")));
    if (isAttrib(QStringLiteral("letterSpacing")))
        font.setLetterSpacing(QFont::AbsoluteSpacing, attribToReal(QStringLiteral("letterSpacing")));
    if (isAttrib(QStringLiteral("capital"))) {
        // Only Qt's five capitalisation modes; other numbers are no mode and change nothing.
        const int mode = attribToInt(QStringLiteral("capital"));
        if (mode >= QFont::MixedCase && mode <= QFont::Capitalize)
            font.setCapitalization(QFont::Capitalization(mode));
    }
}

// Accepts both spellings of the element; others are skipped. Entries already in the hash stay
// unless an id occurs again.
void PXReportXMLReader::readParameterElements(QHash<QString, QVariant> &parameters)
{
    readContainer([this, &parameters](const QStringRef &name) {
        if (name != QLatin1String("par") && name != QLatin1String("parameter"))
            return false;
        readParameter(parameters);
        return true;
    });
}

// Converts the element text by its type attribute. Text that does not parse, or a number outside
// the type's range, becomes 0 rather than an error.
void PXReportXMLReader::readParameter(QHash<QString, QVariant> &parameters)
{
    const QString type = attribToString(QStringLiteral("type"));
    const QString id = attribToString(QStringLiteral("id"));
    // Moves the reader to the end tag, so type and id have to be fetched before it.
    const QString text = readElementText();
    QVariant value;
    // Any type not named in this chain, including none at all, keeps the text as a string.
    if (type == QLatin1String("int"))
        value = text.toInt(nullptr, 10);
    else if (type == QLatin1String("bool"))
        value = text == QLatin1String("1") || text == QLatin1String("true");
    else if (type == QLatin1String("float"))
        value = text.toFloat();
    else if (type == QLatin1String("double") || type == QLatin1String("numeric"))
        value = text.toDouble();
    else if (type == QLatin1String("long"))
        value = QVariant::fromValue(text.toLong(nullptr, 10));
    else if (type == QLatin1String("longlong"))
        value = text.toLongLong(nullptr, 10);
    else
        value = text;
    // A repeated id overwrites the earlier value.
    parameters.insert(id, value);
}

// Called on a start tag and returns on the matching end tag. For a holding an empty b, depth goes
// 1, 2 at the start of b, 1 at its end and 0 at the end of a.
void PXReportXMLReader::skipElement()
{
    // Counted rather than recursive, so that deeply nested input cannot exhaust the stack.
    int depth = 1;
    // Also ends on an error or at the end of the input, so a document that is cut off cannot keep
    // the loop going.
    while (!atEnd()) {
        const TokenType token = readNext();
        if (token == StartElement) {
            ++depth;
        } else if (token == EndElement) {
            if (--depth == 0)
                return;
        }
    }
}

// Loops over the direct children of the current element and offers each name to dispatch.
// Returning true means the child was consumed up to its end tag; returning false must leave it
// unread, as it is then skipped here.
void PXReportXMLReader::readContainer(const std::function<bool(const QStringRef &)> &dispatch)
{
    while (!atEnd()) {
        const TokenType token = readNext();
        // Children have consumed their own end tags by now, so this one closes the container. A
        // handler that stopped short would make the loop end too early.
        if (token == EndElement)
            return;
        // The name refers to the reader's current token, so a handler must finish comparing it
        // before it reads on.
        if (token == StartElement && !dispatch(name()))
            skipElement();
    }
}

// Reads live input. The device has precedence over the text; with neither, input already given to
// the stream reader is used.
bool PXReportXMLReader::read(QIODevice *device, const QString &text)
{
    // Without a recording, all stream functions below go to QXmlStreamReader.
    m_tokens.reset();
    // The test is for a null text, not an empty one: an empty text is still handed over.
    if (device)
        setDevice(device);
    else if (!text.isNull())
        addData(text);
    return readDocument();
}

// Replays a recording, which is shared and only read, so one recording can serve several readers.
bool PXReportXMLReader::read(const QSharedPointer<const PXReportXMLTokens> &tokens)
{
    m_tokens = tokens;
    // Before the first token; readNext steps to index 0.
    m_at = -1;
    m_replayInvalid = false;
    return readDocument();
}

// Null before the first token and after an error, so the look-ups built on it then behave as if
// there were no attributes and no text. Call it only with a recording set.
const PXReportXMLTokens::Token *PXReportXMLReader::currentToken() const
{
    if (m_replayInvalid || m_at < 0 || m_at >= m_tokens->tokens().size())
        return nullptr;
    return &m_tokens->tokens().at(m_at);
}

QXmlStreamReader::TokenType PXReportXMLReader::readNext()
{
    if (!m_tokens)
        return QXmlStreamReader::readNext();
    // Past an error, or past the end of what the stream reader gave (a well-formed document is
    // never read past its end), nothing moves.
    if (m_replayInvalid || atEnd())
        return Invalid;
    // atEnd was false, so a further token exists and the index stays within the recording.
    ++m_at;
    return tokenType();
}

// Null from currentToken has two meanings, told apart here: Invalid after an error, NoToken before
// the first step.
QXmlStreamReader::TokenType PXReportXMLReader::tokenType() const
{
    if (!m_tokens)
        return QXmlStreamReader::tokenType();
    const PXReportXMLTokens::Token *token = currentToken();
    return token ? token->type : (m_replayInvalid ? Invalid : NoToken);
}

// With five tokens this is true from index 4 on. An empty recording is at its end at once, since
// -1 >= -1.
bool PXReportXMLReader::atEnd() const
{
    if (!m_tokens)
        return QXmlStreamReader::atEnd();
    // The stream reader ends at the token it was recorded to end at, or at an error.
    return QXmlStreamReader::hasError() || m_at >= m_tokens->tokens().size() - 1;
}

// Looks at the index directly rather than through currentToken, which gives null after an error.
// The reference points into the recording.
QStringRef PXReportXMLReader::name() const
{
    if (!m_tokens)
        return QXmlStreamReader::name();
    // The stream reader keeps the name of the last token past an error.
    if (m_at < 0 || m_at >= m_tokens->tokens().size())
        return QStringRef();
    return QStringRef(&m_tokens->tokens().at(m_at).name);
}

QStringRef PXReportXMLReader::text() const
{
    if (!m_tokens)
        return QXmlStreamReader::text();
    const PXReportXMLTokens::Token *token = currentToken();
    return token ? QStringRef(&token->text) : QStringRef();
}

QXmlStreamAttributes PXReportXMLReader::attributes() const
{
    if (!m_tokens)
        return QXmlStreamReader::attributes();
    const PXReportXMLTokens::Token *token = currentToken();
    return token ? token->attributes : QXmlStreamAttributes();
}

// As the stream reader does it.
QString PXReportXMLReader::readElementText(ReadElementTextBehaviour behaviour)
{
    // Qt's own version would call Qt's readNext and pass the recording by, so the loop is repeated
    // here for replay.
    if (!m_tokens)
        return QXmlStreamReader::readElementText(behaviour);
    // Away from a start tag nothing is read and the position stays.
    if (!isStartElement())
        return QString();
    QString result;
    forever {
        switch (readNext()) {
        case Characters:
        case EntityReference:
            result += text();
            break;
        case EndElement:
            return result;
        // Comments and processing instructions add nothing and do not break up the text around
        // them.
        case ProcessingInstruction:
        case Comment:
            break;
        case StartElement:
            if (behaviour == SkipChildElements) {
                // Ends on the child's end tag, so the loop does not take it for the end of this
                // element.
                skipCurrentElement();
                break;
            }
            if (behaviour == IncludeChildElements) {
                // The nested call consumes the child's end tag as well, and its text lands in
                // document order.
                result += readElementText(behaviour);
                break;
            }
            Q_FALLTHROUGH();
        default:
            // A child element under ErrorOnUnexpectedElement gets here by falling through. For x
            // followed by a child b, the error is raised and "x" is returned.
            if (hasError() || behaviour == ErrorOnUnexpectedElement) {
                if (!hasError())
                    raiseError(QCoreApplication::translate("QXmlStream", "Expected character data."));
                return result;
            }
        }
    }
}

// Must be called on a start tag; it stops at the matching end tag.
void PXReportXMLReader::skipCurrentElement()
{
    if (!m_tokens) {
        QXmlStreamReader::skipCurrentElement();
        return;
    }
    int depth = 1;
    // Invalid comes back after an error or at the end of the recording, so the loop ends even when
    // tags are unbalanced.
    while (depth && readNext() != Invalid) {
        if (isEndElement())
            --depth;
        else if (isStartElement())
            ++depth;
    }
}

void PXReportXMLReader::raiseError(const QString &message)
{
    // The stream reader keeps the error (and words an empty message) for both kinds of input.
    QXmlStreamReader::raiseError(message);
    // From here on the current token is hidden and readNext stays put, while name and the position
    // still refer to the element that failed.
    if (m_tokens)
        m_replayInvalid = true;
}

bool PXReportXMLReader::hasError() const
{
    return QXmlStreamReader::hasError();
}

QString PXReportXMLReader::errorString() const
{
    return QXmlStreamReader::errorString();
}

qint64 PXReportXMLReader::lineNumber() const
{
    if (!m_tokens)
        return QXmlStreamReader::lineNumber();
    return m_at < 0 ? 1 : m_tokens->tokens().at(qMin(m_at, m_tokens->tokens().size() - 1)).lineNumber;
}

qint64 PXReportXMLReader::columnNumber() const
{
    if (!m_tokens)
        return QXmlStreamReader::columnNumber();
    return m_at < 0 ? 0 : m_tokens->tokens().at(qMin(m_at, m_tokens->tokens().size() - 1)).columnNumber;
}

// Skips what comes before the root element, hands the root to readRoot, then runs on to the end of
// the document. True means no error was raised.
bool PXReportXMLReader::readDocument()
{
    while (!atEnd()) {
        readNext();
        if (!isStartElement())
            continue;
        // Compared as text: "2.1" passes and "1.9" does not. An absent version is an empty string,
        // which sorts before "2.0" and is refused.
        if (name() == m_rootElementName
            && attributes().value(QLatin1String("version")).toString() >= QLatin1String("2.0"))
            readRoot();
        else
            raiseError(tr("Uncompatible %1 file version.").arg(m_rootElementName));
    }
    return !hasError();
}

// Steps that need a definition consume their element unread here.
void PXReportXMLReader::readParameters()
{
    skipElement();
}

void PXReportXMLReader::readRoot()
{
    // Taken while the reader is on the root tag. Without options the name and type are passed
    // over.
    if (m_options) {
        m_options->setReportName(attribToString(QStringLiteral("name")));
        m_options->setReportKind(PXReportOptions::reportKindByName(attribToString(QStringLiteral("type"))));
    }
    // Children are handled in document order and may repeat. An unknown name returns false and is
    // skipped, so extra elements do no harm to the read.
    readContainer([this](const QStringRef &name) {
        if (name == QLatin1String("options"))
            readOptions();
        else if (name == QLatin1String("datasources"))
            readDataSources();
        else if (name == QLatin1String("parameters"))
            readParameters();
        else if (name == QLatin1String("variables"))
            readVariables();
        else if (name == QLatin1String("scripts"))
            readScripts();
        else if (name == QLatin1String("pageheader"))
            readPageHeader();
        else if (name == QLatin1String("pagefooter"))
            readPageFooter();
        else if (name == QLatin1String("reportheader"))
            readReportHeader();
        else if (name == QLatin1String("reportfooter"))
            readReportFooter();
        else if (name == QLatin1String("details"))
            readDetails();
        else if (name == QLatin1String("htmltext"))
            readHtmlText();
        else if (name == QLatin1String("page"))
            readPage();
        else
            return false;
        return true;
    });
}

void PXReportXMLReader::readOptions()
{
    // The options object reads the element itself and so has to stop at its end tag, like any
    // other step.
    if (m_options)
        m_options->read(this);
    else
        skipElement();
}

// No content of these is used, but they are consumed whole so that the elements after them read.
void PXReportXMLReader::readHtmlText()
{
    skipElement();
}

void PXReportXMLReader::readPage()
{
    skipElement();
}

// Returns a new item that the caller must take over, or null for an unknown name. Nothing is read
// here; the item reads its element later.
PXReportItem *PXReportXMLReader::createItem(const QStringRef &name)
{
    if (name == QLatin1String("label"))
        return new PXReportLabelItem(PXReportItem::LabelType, m_def);
    if (name == QLatin1String("field"))
        return new PXReportFieldItem(m_def);
    if (name == QLatin1String("text"))
        return new PXReportTextItem(m_def);
    if (name == QLatin1String("line"))
        return new PXReportLineItem(m_def);
    if (name == QLatin1String("rectangle"))
        return new PXReportRectItem(m_def);
    if (name == QLatin1String("ellipse"))
        return new PXReportEllipseItem(m_def);
    if (name == QLatin1String("image"))
        return new PXReportImageItem(m_def);
    if (name == QLatin1String("barcode"))
        return new PXReportBarcodeItem(m_def);
    if (name == QLatin1String("graph"))
        return new PXReportGraphItem(m_def);
    if (name == QLatin1String("crosstab"))
        return new PXReportCrossTabItem(m_def);
    if (name == QLatin1String("table"))
        return new PXReportTableItem(m_def);
    return nullptr;
}

// Without a section the element is still consumed, which keeps the reader in step with its
// caller's loop.
void PXReportXMLReader::readItems(PXReportSection *section)
{
    if (!section) {
        skipElement();
        return;
    }
    readContainer([this, section](const QStringRef &name) {
        // Consumed without making an item.
        if (name == QLatin1String("chart")) {
            skipElement();
            return true;
        }
        PXReportItem *item = createItem(name);
        // Returning false lets readContainer skip the unknown element, which is still unread.
        if (!item)
            return false;
        // The cast relies on FieldType being reported by field items only. Fields are registered
        // before their attributes are read.
        if (item->itemType() == PXReportItem::FieldType)
            registerFieldItem(static_cast<PXReportFieldItem *>(item));
        beforeItemRead(item);
        // Must end on the item's end tag, or the next child would be misread.
        item->read(this);
        afterItemRead(item);
        // No error is tested before this, so an item that failed to read still gets an owner that
        // deletes it.
        addItemToSection(item, section);
        itemAdded(item);
        return true;
    });
}

// Must run on the section's start tag. Apart from tag name and height, a property is touched only
// when its attribute has a value, so the section's defaults and a preset id survive.
void PXReportXMLReader::readSectionAttributes(PXReportSection *section)
{
    if (!section)
        return;
    section->setTagName(name().toString());
    // Set without a test: a section with no height attribute gets 0, not the default of 10.
    section->setHeight(attribToReal(QStringLiteral("height")));
    if (isAttrib(QStringLiteral("id")))
        section->setId(attribToString(QStringLiteral("id")));
    if (isAttrib(QStringLiteral("autoHeight")))
        section->setAutoHeight(attribToBool(QStringLiteral("autoHeight")));
    if (isAttrib(QStringLiteral("hideIfBlank")))
        section->setHideIfBlank(attribToBool(QStringLiteral("hideIfBlank")));
    // Other names leave the break role as it is.
    if (isAttrib(QStringLiteral("breakRole"))) {
        const QString role = attribToString(QStringLiteral("breakRole"));
        if (role == QLatin1String("spd"))
            section->setBreakRole(PXReportSection::BreakSpd);
        else if (role == QLatin1String("so"))
            section->setBreakRole(PXReportSection::BreakSo);
    }
    if (isAttrib(QStringLiteral("orphanedTolerance"))) {
        const double tolerance = attribToReal(QStringLiteral("orphanedTolerance"));
        section->setOrphanedTolerance(tolerance);
        // Comes after breakRole and overrides it: "so" with a tolerance of 5 ends as
        // BreakOrphaned. A tolerance of 0 keeps the role.
        if (tolerance > 0)
            section->setBreakRole(PXReportSection::BreakOrphaned);
    }
    if (isAttrib(QStringLiteral("printWhen")))
        section->setPrintCondition(attribToString(QStringLiteral("printWhen")));
    if (isAttrib(QStringLiteral("startsOnNewPage")))
        section->setStartsOnNewPage(attribToBool(QStringLiteral("startsOnNewPage")));
    if (isAttrib(QStringLiteral("anchorToPageFooter")))
        section->setAnchorToPageFooter(attribToBool(QStringLiteral("anchorToPageFooter")));
    if (isAttrib(QStringLiteral("notAlone")))
        section->setNotAlone(attribToBool(QStringLiteral("notAlone")));
    if (isAttrib(QStringLiteral("htmlOpt")))
        section->setHtmlOptions(attribToString(QStringLiteral("htmlOpt")));
    if (isAttrib(QStringLiteral("descriptor")))
        section->setDescriptor(attribToString(QStringLiteral("descriptor")));
    if (isAttrib(QStringLiteral("altBackRowMode"))) {
        static const char *const modes[] = {"disabled", "odd", "even"};
        // The index is stored as the mode, so the names must follow the AltBackRowMode order; an
        // unknown name keeps the current mode.
        const int mode = nameIndex(attribToString(QStringLiteral("altBackRowMode")), modes);
        if (mode >= 0)
            section->setAltBackRowMode(mode);
    }
    if (isAttrib(QStringLiteral("altBackRowColor"))) {
        QColor color = section->altBackRowColor();
        readColor(QStringLiteral("altBackRowColor"), color);
        section->setAltBackRowColor(color);
    }
    if (isAttrib(QStringLiteral("useDefaultAltBackRowColor")))
        section->setUseDefaultAltBackRowColor(attribToBool(QStringLiteral("useDefaultAltBackRowColor")));
}

// This and the stubs after it must consume the element even though they use nothing of it;
// otherwise readRoot's loop would run into its children and stop at the wrong end tag.
void PXReportXMLReader::readDataSources()
{
    skipElement();
}

void PXReportXMLReader::readDataSource()
{
    skipElement();
}

void PXReportXMLReader::readVariables()
{
    skipElement();
}

void PXReportXMLReader::readVariable()
{
    skipElement();
}

void PXReportXMLReader::readScripts()
{
    skipElement();
}

void PXReportXMLReader::readScript()
{
    skipElement();
}

void PXReportXMLReader::readPageHeader()
{
    skipElement();
}

void PXReportXMLReader::readPageFooter()
{
    skipElement();
}

void PXReportXMLReader::readReportHeader()
{
    skipElement();
}

void PXReportXMLReader::readReportFooter()
{
    skipElement();
}

void PXReportXMLReader::readDetails()
{
    skipElement();
}

void PXReportXMLReader::registerFieldItem(PXReportFieldItem *)
{
}

// Hook between creating an item and reading its element; the item has no attributes from the
// document yet.
void PXReportXMLReader::beforeItemRead(PXReportItem *)
{
}

// Hook after the element is read but before the item joins its section.
void PXReportXMLReader::afterItemRead(PXReportItem *)
{
}

// The section's itemAdded runs first, so at that moment the item is not yet in the section's list.
// The section must not be null; readItems has checked it.
void PXReportXMLReader::addItemToSection(PXReportItem *item, PXReportSection *section)
{
    section->itemAdded(item, true);
    section->addItem(item);
}

// Hook at the very end, when the item already belongs to its section.
void PXReportXMLReader::itemAdded(PXReportItem *)
{
}

// Leaves the font alone, so without an override readFont builds on the font its caller passed in.
void PXReportXMLReader::defaultFont(QFont &)
{
}
