/*
 * Answers the combo box popup hint with 0 whichever widget asks, and leaves every other hint to
 * the base style named by the key.
 */
#include "shell/tqxfusionproxystyle.h"

TqxFusionProxyStyle::TqxFusionProxyStyle(const QString &key) : QProxyStyle(key)
{
}

TqxFusionProxyStyle::~TqxFusionProxyStyle() = default;

int TqxFusionProxyStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                                   QStyleHintReturn *returnData) const
{
    if (hint == QStyle::SH_ComboBox_Popup)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
