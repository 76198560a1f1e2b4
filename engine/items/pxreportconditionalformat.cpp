/*
 * Reads format lines one after the other, resolves the references in their values, runs those that
 * are scripts, and applies the results to a font and two colours. A later line for the same tag
 * overrides an earlier one. Nothing is reset at the start of parse(), so the font, colours and
 * flags carry over from earlier calls on the same object.
 */
#include "engine/items/pxreportconditionalformat.h"

#include <QStringList>

#include "engine/pxreportrendercontext.h"

bool PXReportConditionalFormat::parse(const QString &text, PXReportRenderContext *context)
{
    bool ok = true;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1String("$V{")))
            continue;

        const int colon = line.indexOf(QLatin1Char(':'));
        // A line without a colon is all tag and has no value, so "font-bold" alone changes
        // nothing.
        const QString tag = (colon < 0 ? line : line.left(colon)).trimmed();
        if (tag.isEmpty())
            ok = false;
        QString value;
        if (colon >= 0) {
            const int second = line.indexOf(QLatin1Char(':'), colon + 1);
            // The value ends at a second colon: "color: red: note" gives "red".
            value = (second < 0 ? line.mid(colon + 1) : line.mid(colon + 1, second - colon - 1)).trimmed();
        }

        // Whether the value is a script is decided on the text as written: a value that a
        // reference brings in can never turn a plain value into code.
        const bool isScript = value.startsWith(QLatin1Char('{'));
        if (context) {
            if (isScript) {
                static const int kinds[] = {PXReportRenderContext::DataSourceReference,
                                            PXReportRenderContext::ParameterReference,
                                            PXReportRenderContext::VariableReference};
                for (int kind : kinds)
                    context->evaluateScriptReferences(value, kind);
            } else {
                // One pass over the three kinds: a value put in is never read as a reference.
                context->evaluateAllReferences(value, {PXReportRenderContext::DataSourceReference,
                                                         PXReportRenderContext::ParameterReference,
                                                         PXReportRenderContext::VariableReference});
            }
        }
        // Tested after the references are put in, so a plain value that resolves to nothing leaves
        // the format as it was. Such a line is passed over before its tag is looked up, so an
        // unknown tag without a value does not count as a failure.
        if (value.isEmpty())
            continue;

        // A script's result keeps its own type, whereas a plain value arrives in applyTag() as a
        // string and is converted there.
        QVariant result;
        if (isScript) {
            if (!context || !context->evaluateScript(value, result))
                ok = false;
        } else {
            result = value;
        }
        if (!applyTag(tag, result))
            ok = false;
    }
    return ok;
}

bool PXReportConditionalFormat::applyTag(const QString &tag, const QVariant &value)
{
    const QString name = tag.toLower();
    if (name == QLatin1String("color")) {
        // An unreadable colour clears the flag, even when an earlier line had set a valid one, and
        // the tag still counts as applied.
        m_foregroundColor = QColor(value.toString());
        m_foregroundColorSet = m_foregroundColor.isValid();
    } else if (name == QLatin1String("background-color")) {
        m_backgroundColor = QColor(value.toString());
        m_backgroundColorSet = m_backgroundColor.isValid();
    } else if (name == QLatin1String("font-family")) {
        m_font.setFamily(value.toString());
        m_fontChanged = true;
    } else if (name == QLatin1String("font-bold")) {
        // For a plain string toBool() is false for "0" and "false" in any case, and true for other
        // non-empty text.
        m_font.setWeight(value.toBool() ? QFont::Bold : QFont::Normal);
        m_fontChanged = true;
    } else if (name == QLatin1String("font-italic")) {
        m_font.setItalic(value.toBool());
        m_fontChanged = true;
    } else if (name == QLatin1String("font-underline")) {
        m_font.setUnderline(value.toBool());
        m_fontChanged = true;
    } else if (name == QLatin1String("font-size")) {
        // Text that is no number converts to 0, which leaves the size and the flag alone.
        const int size = value.toInt();
        if (size > 0) {
            m_font.setPointSize(size);
            m_fontChanged = true;
        }
    } else if (name == QLatin1String("font-weight")) {
        const int weight = value.toInt();
        // 75 is taken as it is and 700 is capped to 99; 0 or a negative number is ignored.
        if (weight > 0) {
            // Qt's weights end at 99.
            m_font.setWeight(qMin(weight, 99));
            m_fontChanged = true;
        }
    } else if (name == QLatin1String("font-strikeout")) {
        m_font.setStrikeOut(value.toBool());
        m_fontChanged = true;
    } else if (name == QLatin1String("letter-spacing")) {
        // A percentage of the normal spacing, so 100 leaves the text unchanged.
        m_font.setLetterSpacing(QFont::PercentageSpacing, value.toInt());
        m_fontChanged = true;
    } else if (name == QLatin1String("capitalization")) {
        // Only Qt's five modes; another number is no mode and leaves the font as it is.
        const int mode = value.toInt();
        if (mode >= QFont::MixedCase && mode <= QFont::Capitalize)
            m_font.setCapitalization(QFont::Capitalization(mode));
        m_fontChanged = true;
    } else {
        return false;
    }
    // True tells that the tag is known, not that its value was usable.
    return true;
}
