#ifndef PXREPORTCONDITIONALFORMAT_H
#define PXREPORTCONDITIONALFORMAT_H

#include <QColor>
#include <QFont>
#include <QString>
#include <QVariant>

class PXReportRenderContext;

// The tag-and-value lines of a label's code block ("color: red", "font-bold: {expr}"), evaluated
// for one record into a font and colours the label then takes.
class PXReportConditionalFormat
{
public:
    PXReportConditionalFormat() = default;

    // Applies every format line; false when a line had an empty tag, a failing script or an unknown
    // tag (the lines after it are still applied). Variable lines are passed over.
    bool parse(const QString &text, PXReportRenderContext *context);
    // One tag (any letter case); false for a tag that is not known.
    bool applyTag(const QString &tag, const QVariant &value);

    bool isFontChanged() const { return m_fontChanged; }
    QFont font() const { return m_font; }
    void setFont(const QFont &font) { m_font = font; }
    bool isForegroundColorSet() const { return m_foregroundColorSet; }
    QColor foregroundColor() const { return m_foregroundColor; }
    bool isBackgroundColorSet() const { return m_backgroundColorSet; }
    QColor backgroundColor() const { return m_backgroundColor; }

private:
    bool m_fontChanged = false;
    bool m_foregroundColorSet = false;
    bool m_backgroundColorSet = false;
    QFont m_font;
    QColor m_backgroundColor;
    QColor m_foregroundColor;
};

#endif // PXREPORTCONDITIONALFORMAT_H
