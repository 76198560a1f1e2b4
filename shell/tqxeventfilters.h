#ifndef PELORIN_SHELL_TQXEVENTFILTERS_H
#define PELORIN_SHELL_TQXEVENTFILTERS_H

#include <QObject>

// Watches the frameless window (its parent): pointer moves over it or any child drive the edge bands and the
// resizing, activation changes restyle the title bar. Every event still reaches the window.
class TqxEventFilters : public QObject
{
    Q_OBJECT

public:
    explicit TqxEventFilters(QObject *parent = nullptr);
    ~TqxEventFilters() override;

    bool eventFilter(QObject *watched, QEvent *event) override;
};

#endif
