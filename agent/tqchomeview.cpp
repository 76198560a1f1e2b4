#include "agent/tqchomeview.h"

#include "service/fieldcodec.h"

TqcHomeView::TqcHomeView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TqcHomeView"));
    setWindowTitle(QStringLiteral("Main"));
}

namespace {

// UTF-8 up to the first zero byte, as the field codec reads texts.
QString textUpToZero(const QByteArray &bytes)
{
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

} // namespace

bool TqcHomeView::decodeFormat(const QByteArray &dataBlob, const QByteArray &paramsBlob, QString &reportDef,
                               int &transformId)
{
    QByteArray data = dataBlob;
    const quint32 version = readUInt32(data);
    switch (version) {
    case 3:
        readString32(data);
        readUInt32(data);
        reportDef = textUpToZero(readBytes32(data));
        break;
    case 0:
        readString16(data);
        readUInt32(data);
        reportDef = readString16(data);
        break;
    case 1: {
        readString16(data);
        readUInt32(data);
        const quint32 blocks = readUInt32(data);
        QByteArray joined;
        // A count beyond what the blob holds ends with the blob: each block takes at least its length bytes.
        for (quint32 i = 0; i < blocks && !data.isEmpty(); ++i)
            joined += readBytes16(data);
        reportDef = textUpToZero(joined);
        break;
    }
    default:
        break;   // unknown layout: no definition
    }

    QByteArray params = paramsBlob;
    readUInt32(params);
    readUInt32(params);
    transformId = int(readUInt32(params));
    return true;
}
