/*
 * Turns the "options" element of a report document into settings and rejects a page that has no
 * room to print. PXReportOptions::read walks the children once and picks the handler by name: a
 * table of small setters takes the plain texts, readPageSize takes the page size, and other
 * children are skipped. Page size and orientation both go through one static size table, so for a
 * named size either may come first. Failures are raised on the reader, and pageFault judges page
 * and margins together once the whole element is read.
 */
#include "engine/definition/pxreportoptions.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <cmath>
#include <utility>

#include "engine/definition/pxreportxmlreader.h"

namespace {

// One row of the size table. Names must be upper case, because the look-up upper-cases the text it
// searches for. A width or height of -1 means the entry has no size of its own, and the look-up
// then leaves the caller's size alone.
struct PageSizeEntry
{
    const char *name;
    int id;
    double width;
    double height;
};

// Portrait sizes in mm, in search order; the ids are Qt's page-size numbers.
const PageSizeEntry pageSizes[] = {
    {"A0", 5, 841, 1189},      {"A1", 6, 594, 841},      {"A2", 7, 420, 594},       {"A3", 8, 297, 420},
    {"A4", 0, 210, 297},       {"A5", 9, 148, 210},      {"A6", 10, 105, 148},      {"A7", 11, 74, 105},
    {"A8", 12, 52, 74},        {"A9", 13, 37, 52},       {"B0", 14, 1030, 1456},    {"B1", 15, 728, 1030},
    {"B10", 16, 32, 45},       {"B2", 17, 515, 728},     {"B3", 18, 364, 515},      {"B4", 19, 257, 364},
    {"B5", 1, 182, 257},       {"B6", 20, 128, 182},     {"B7", 21, 91, 128},       {"B8", 22, 64, 91},
    {"B9", 23, 45, 64},        {"C5", 24, 163, 229},     {"COMM10E", 25, 105, 241}, {"DLE", 26, 110, 220},
    {"EXECUTIVE", 4, 191, 254}, {"FOLIO", 27, 210, 330}, {"LEDGER", 28, 432, 279},  {"LEGAL", 3, 216, 356},
    {"LETTER", 2, 216, 279},   {"TABLOID", 29, 279, 432}, {"CUSTOM", 30, -1, -1},
};

bool textIsTrue(const QString &text)
{
    // Any other text, such as "1" or "yes", counts as false.
    return text.toLower() == QLatin1String("true");
}

QColor colorFromText(const QString &text)
{
    // An unknown colour gives an invalid QColor, and the "backcolor" setter stores it in place of
    // the earlier colour.
    return QColor::isValidColor(text) ? QColor(text) : QColor();
}

} // namespace

PXReportOptions::PXReportOptions()
    : m_reportName(tr("Untitled"))
    , m_defaultFont(QStringLiteral("Arial"), 10)
{
}

QString PXReportOptions::pageSizeName(int id)
{
    for (const PageSizeEntry &entry : pageSizes) {
        if (entry.id == id)
            return QLatin1String(entry.name);
    }
    // An id that is not in the table gets the name of the entry without a size, so a later look-up
    // by this name keeps the size it is given.
    return QStringLiteral("CUSTOM");
}

void PXReportOptions::pageSizeByName(const QString &name, int orientation, int &id, QSizeF &size)
{
    // Both id and size are in-out values: without a match they keep what the caller passed, apart
    // from the swap below. For example, "a4" with Landscape finds 210 x 297, sets id 0 and returns
    // 297 x 210.
    const QString upper = name.toUpper();
    for (const PageSizeEntry &entry : pageSizes) {
        if (upper == QLatin1String(entry.name)) {
            if (entry.width > 0)
                size.setWidth(entry.width);
            if (entry.height > 0)
                size.setHeight(entry.height);
            id = entry.id;
            break;
        }
    }
    // The swap acts on whatever size now holds, which is how a custom size gets turned. An invalid
    // size of -1 x -1 stays invalid, and readPageSize relies on that.
    if (orientation == Landscape)
        size.transpose();
}

int PXReportOptions::reportKindByName(const QString &name)
{
    if (name.compare(QLatin1String("textdoc"), Qt::CaseInsensitive) == 0)
        return TextDocument;
    if (name.compare(QLatin1String("label"), Qt::CaseInsensitive) == 0)
        return LabelSheet;
    return Report;
}

void PXReportOptions::setPageSize(int id, int orientation)
{
    m_pageSizeId = id;
    m_orientation = orientation;
    // The id is written a second time by the look-up, which normalises it: 99 has no entry,
    // becomes "CUSTOM" and ends as 30, with the present width and height kept.
    pageSizeByName(pageSizeName(id), orientation, m_pageSizeId, m_pageSize);
}

QSizeF PXReportOptions::printableSize() const
{
    // With the defaults this is 210 - 20 - 20 = 170 by 297 - 15 - 15 = 267 mm. The result can be
    // negative after the margin setters, which check nothing.
    return QSizeF(m_pageSize.width() - m_leftMargin - m_rightMargin,
                  m_pageSize.height() - m_topMargin - m_bottomMargin);
}

void PXReportOptions::readPageSize(PXReportXMLReader *reader)
{
    // The attributes are fetched first, because reading the text moves the reader past the start
    // tag that carries them.
    const QSizeF given(reader->attribToReal(QStringLiteral("width")), reader->attribToReal(QStringLiteral("height")));
    const QString text = reader->readElementText();
    // A custom size is taken as written, whatever orientation is already stored; an "orientation"
    // child that comes later does turn it for landscape.
    if (text == QLatin1String("CUSTOM")) {
        m_pageSizeId = CustomPageSize;
        m_pageSize = given;
        return;
    }
    int id = m_pageSizeId;
    // Starts invalid so that the test below can tell whether the table supplied a size. "custom"
    // in small letters matches an entry without one, stays invalid and so also ends with the given
    // size.
    QSizeF size(-1, -1);
    pageSizeByName(text, m_orientation, id, size);
    if (size.isValid()) {
        m_pageSizeId = id;
        m_pageSize = size;
    } else {
        // A name the table does not know: the given size, as written.
        m_pageSizeId = CustomPageSize;
        m_pageSize = given;
    }
}

void PXReportOptions::read(PXReportXMLReader *reader)
{
    using Setter = void (*)(PXReportOptions &, const QString &);
    // Children that hold a text, by name; every other child is skipped with its content.
    static const QHash<QString, Setter> setters = {
        {QStringLiteral("encoding"), [](PXReportOptions &o, const QString &t) { o.m_encoding = t; }},
        {QStringLiteral("htmlHead"), [](PXReportOptions &o, const QString &t) { o.m_htmlHead = t; }},
        {QStringLiteral("customdata"), [](PXReportOptions &o, const QString &t) { o.m_customData = t; }},
        {QStringLiteral("tocFile"), [](PXReportOptions &o, const QString &t) { o.m_tocFile = t; }},
        {QStringLiteral("htmlOpt"), [](PXReportOptions &o, const QString &t) { o.m_htmlBodyStyle = t; }},
        {QStringLiteral("htmlBodyStyle"), [](PXReportOptions &o, const QString &t) { o.m_htmlBodyStyle = t; }},
        {QStringLiteral("language"),
         [](PXReportOptions &o, const QString &t) {
             // An empty text falls back to "00". The current language survives if its code occurs
             // anywhere in the new text; otherwise the first two characters replace it. With
             // "ende", a current "de" stays, while "00" becomes "en".
             o.m_language = t.isEmpty() ? QStringLiteral("00") : t;
             if (!o.m_language.contains(o.m_currentLanguage))
                 o.m_currentLanguage = o.m_language.left(2);
         }},
        {QStringLiteral("langrole"), [](PXReportOptions &o, const QString &t) { o.m_languageRole = t != QLatin1String("0"); }},
        {QStringLiteral("orientation"),
         [](PXReportOptions &o, const QString &t) {
             // Only the exact text "portrait" gives portrait; every other text gives landscape.
             o.m_orientation = t == QLatin1String("portrait") ? Portrait : Landscape;
             // A named size is reset and turned; a custom one keeps its size and is turned for landscape.
             pageSizeByName(pageSizeName(o.m_pageSizeId), o.m_orientation, o.m_pageSizeId, o.m_pageSize);
         }},
        {QStringLiteral("topmargin"), [](PXReportOptions &o, const QString &t) { o.m_topMargin = t.toDouble(); }},
        {QStringLiteral("bottommargin"), [](PXReportOptions &o, const QString &t) { o.m_bottomMargin = t.toDouble(); }},
        {QStringLiteral("leftmargin"), [](PXReportOptions &o, const QString &t) { o.m_leftMargin = t.toDouble(); }},
        {QStringLiteral("rightmargin"), [](PXReportOptions &o, const QString &t) { o.m_rightMargin = t.toDouble(); }},
        {QStringLiteral("columnspace"), [](PXReportOptions &o, const QString &t) { o.m_columnSpace = t.toDouble(); }},
        {QStringLiteral("zoneSpacing"), [](PXReportOptions &o, const QString &t) { o.m_zoneSpacing = t.toDouble(); }},
        {QStringLiteral("labelHGap"), [](PXReportOptions &o, const QString &t) { o.m_labelHGap = t.toDouble(); }},
        {QStringLiteral("labelVGap"), [](PXReportOptions &o, const QString &t) { o.m_labelVGap = t.toDouble(); }},
        {QStringLiteral("labelWidth"), [](PXReportOptions &o, const QString &t) { o.m_labelSize.setWidth(t.toDouble()); }},
        {QStringLiteral("labelHeight"), [](PXReportOptions &o, const QString &t) { o.m_labelSize.setHeight(t.toDouble()); }},
        {QStringLiteral("columns"), [](PXReportOptions &o, const QString &t) { o.m_columns = t.toInt(); }},
        {QStringLiteral("labelRowCount"), [](PXReportOptions &o, const QString &t) { o.m_labelRowCount = t.toInt(); }},
        {QStringLiteral("labelColumnCount"), [](PXReportOptions &o, const QString &t) { o.m_labelColumnCount = t.toInt(); }},
        {QStringLiteral("backcolor"), [](PXReportOptions &o, const QString &t) { o.m_backgroundColor = colorFromText(t); }},
        {QStringLiteral("fontname"), [](PXReportOptions &o, const QString &t) { o.m_defaultFont.setFamily(t); }},
        {QStringLiteral("fontsize"),
         [](PXReportOptions &o, const QString &t) {
             // A text that is no whole number, such as "12.5", converts to 0 and leaves the font
             // size unchanged.
             const int size = t.toInt();
             if (size > 0) // Qt refuses sizes of 0 and below anyway
                 o.m_defaultFont.setPointSize(size);
         }},
        {QStringLiteral("fontstyle"),
         [](PXReportOptions &o, const QString &t) {
             // The weight is set either way, so a text without B makes the font normal. The
             // letters I, U and S only switch their style on, and a style that is already on stays
             // on. "BI" gives bold italic.
             o.m_defaultFont.setWeight(t.contains(QLatin1Char('B')) ? QFont::Bold : QFont::Normal);
             if (t.contains(QLatin1Char('I')))
                 o.m_defaultFont.setItalic(true);
             if (t.contains(QLatin1Char('U')))
                 o.m_defaultFont.setUnderline(true);
             if (t.contains(QLatin1Char('S')))
                 o.m_defaultFont.setStrikeOut(true);
         }},
        {QStringLiteral("doublePass"), [](PXReportOptions &o, const QString &t) { o.m_doublePass = textIsTrue(t); }},
        {QStringLiteral("zoneBreak"), [](PXReportOptions &o, const QString &t) { o.m_zoneBreak = textIsTrue(t); }},
        {QStringLiteral("subReportOnNewPage"), [](PXReportOptions &o, const QString &t) { o.m_subReportOnNewPage = textIsTrue(t); }},
        {QStringLiteral("dataTrimming"), [](PXReportOptions &o, const QString &t) { o.m_dataTrimming = textIsTrue(t); }},
        {QStringLiteral("updateOnlyCurrentDataSourceVariables"),
         [](PXReportOptions &o, const QString &t) { o.m_updateOnlyCurrentDataSourceVariables = textIsTrue(t); }},
        {QStringLiteral("varErrorAlert"), [](PXReportOptions &o, const QString &t) { o.m_varErrorAlert = textIsTrue(t); }},
        {QStringLiteral("tocGen"), [](PXReportOptions &o, const QString &t) { o.m_tocGen = textIsTrue(t); }},
        {QStringLiteral("tocReset"), [](PXReportOptions &o, const QString &t) { o.m_tocReset = textIsTrue(t); }},
        {QStringLiteral("endless"), [](PXReportOptions &o, const QString &t) { o.m_endless = textIsTrue(t); }},
        {QStringLiteral("tocSectionTypes"),
         [](PXReportOptions &o, const QString &t) {
             // The new list replaces the old one instead of adding to it: "1,3" gives 1 and 3. A
             // piece that is no number is kept as 0.
             o.m_tocSectionTypes.clear();
             const QStringList pieces = t.split(QLatin1Char(','));
             for (const QString &piece : pieces)
                 o.m_tocSectionTypes.append(piece.toInt());
         }},
        {QStringLiteral("labelDirection"),
         [](PXReportOptions &o, const QString &t) { o.m_labelDirection = t == QLatin1String("horizontal") ? 0 : 1; }},
    };

    // Children whose text is a length: a text that is no finite number stops the read.
    static const QSet<QString> realElements = {
        QStringLiteral("topmargin"),  QStringLiteral("bottommargin"), QStringLiteral("leftmargin"),
        QStringLiteral("rightmargin"), QStringLiteral("columnspace"), QStringLiteral("zoneSpacing"),
        QStringLiteral("labelHGap"),  QStringLiteral("labelVGap"),    QStringLiteral("labelWidth"),
        QStringLiteral("labelHeight")};

    // Double pass is on only if this element says so. The other settings keep their earlier values
    // when their child is absent.
    m_doublePass = false;
    while (!reader->atEnd()) {
        reader->readNext();
        // Each branch below consumes its child up to and including the end tag, so an end tag seen
        // here belongs to the "options" element itself. A new branch must do the same, or the loop
        // would stop too early.
        if (reader->isEndElement())
            break;
        if (!reader->isStartElement())
            continue;

        const QString name = reader->name().toString();
        // The page size is handled apart because it needs attributes as well as its text. For a
        // name that is not in the table, value() returns a null Setter, which leads to the skip
        // branch.
        if (name == QLatin1String("pagesize")) {
            readPageSize(reader);
        } else if (const Setter setter = setters.value(name)) {
            const QString text = reader->readElementText();
            if (realElements.contains(name) && !std::isfinite(text.toDouble())) {
                // Returning here leaves the former value in place and bypasses the page check, so
                // this message is the one reported.
                reader->raiseError(tr("The element \"%1\" holds no finite number: %2").arg(name, text));
                return;
            }
            setter(*this, text);
        } else {
            reader->skipElement();
        }
    }
    // A page that has no room for anything would print blank pages and pass for a report.
    const QString fault = pageFault();
    // The check waits until all children are read, since page and margins can come in any order.
    // An error the reader already has is not overwritten.
    if (!fault.isEmpty() && !reader->hasError())
        reader->raiseError(fault);
}

QString PXReportOptions::pageFault() const
{
    // Written as "not above 0" so that NaN fails too, which a plain "<= 0" test would let through.
    if (!(m_pageSize.width() > 0) || !(m_pageSize.height() > 0))
        return tr("The element \"pagesize\" gives a page of %1 x %2 mm (attributes \"width\" and \"height\"): a page "
                  "needs a width and a height above 0.")
            .arg(m_pageSize.width())
            .arg(m_pageSize.height());
    const std::pair<const char *, double> margins[] = {
        {"topmargin", m_topMargin}, {"bottommargin", m_bottomMargin}, {"leftmargin", m_leftMargin}, {"rightmargin", m_rightMargin}};
    // The names are those of the elements, so the message points to the place to correct. The
    // first negative margin in this order is reported; 0 is allowed.
    for (const auto &margin : margins) {
        if (margin.second < 0)
            return tr("The element \"%1\" holds a negative margin: %2 mm.").arg(QLatin1String(margin.first)).arg(margin.second);
    }
    // Margins that exactly fill the width count as no room: on 210 mm, 105 + 105 is a fault, while
    // 105 + 104 leaves 1 mm and passes.
    if (m_leftMargin + m_rightMargin >= m_pageSize.width())
        return tr("The margins of the elements \"leftmargin\" and \"rightmargin\" (%1 and %2 mm) leave no room on a page "
                  "%3 mm wide.")
            .arg(m_leftMargin)
            .arg(m_rightMargin)
            .arg(m_pageSize.width());
    // The height is that of the page as turned, so for landscape A4 the two margins must stay
    // below 210 mm, not 297.
    if (m_topMargin + m_bottomMargin >= m_pageSize.height())
        return tr("The margins of the elements \"topmargin\" and \"bottommargin\" (%1 and %2 mm) leave no room on a page "
                  "%3 mm high.")
            .arg(m_topMargin)
            .arg(m_bottomMargin)
            .arg(m_pageSize.height());
    return QString();
}
