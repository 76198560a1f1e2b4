#ifndef PELORIN_SHELL_TQXFUSIONPROXYSTYLE_H
#define PELORIN_SHELL_TQXFUSIONPROXYSTYLE_H

#include <QProxyStyle>

// The program's style: a named base style (start-up passes "fusion") whose combo boxes open a plain list
// instead of a menu-like popup.
class TqxFusionProxyStyle : public QProxyStyle
{
    Q_OBJECT

public:
    explicit TqxFusionProxyStyle(const QString &key);
    ~TqxFusionProxyStyle() override;

    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
};

#endif
