#ifndef PELORIN_AGENT_TQCHOMEVIEW_H
#define PELORIN_AGENT_TQCHOMEVIEW_H

#include <QByteArray>
#include <QString>
#include <QWidget>

// The new-session form (tab "Main"). Its widgets come with the form; this is the part the other views and the
// restore of saved sessions already use.
class TqcHomeView : public QWidget
{
    Q_OBJECT

public:
    explicit TqcHomeView(QWidget *parent = nullptr);

    // Decodes a stored report format's Data and Params blobs (already turned from hexadecimal into bytes).
    // The definition text is set for Data versions 0, 1 and 3 only (otherwise left as it was); the transform
    // number is always set from the third number of Params. Always true.
    static bool decodeFormat(const QByteArray &dataBlob, const QByteArray &paramsBlob, QString &reportDef,
                             int &transformId);
};

#endif
