// Draws the program's icons and button images into the folders of resources/ (they are kept as PNG files).
// Not part of the build; run it again after changing a drawing:
//   g++ -std=c++17 -fPIC drawicons.cpp $(pkg-config --cflags --libs Qt5Gui) -o /tmp/drawicons
//   QT_QPA_PLATFORM=offscreen /tmp/drawicons <resources folder>
#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QString>
#include <QtMath>

#include <functional>

namespace {

// Both colours stand at namespace scope, so the drawing lambdas in main() can use them without a
// capture.
const QColor kBlue(0x00, 0x63, 0xB1);
const QColor kDark(0x30, 0x30, 0x30);

// Paints one PNG: the callback gets an antialiased painter on a fully transparent w x h image, so
// whatever it leaves unpainted stays see-through in the file. Returns false when the image cannot
// be saved, which is also how a folder that could not be made shows up, as the result of mkpath()
// is not looked at.
bool draw(const QString &path, int w, int h, const std::function<void(QPainter &)> &paint)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter lives in a block of its own, so that it has ended and let go of the image
        // before save() reads it.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        paint(p);
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    return image.save(path, "PNG");
}

void printer(QPainter &p, double s, const QColor &c)
{
    p.setPen(QPen(c, 1.6 * s / 16));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(4 * s / 16, 1.5 * s / 16, 8 * s / 16, 4.5 * s / 16));              // paper in
    p.setBrush(c);
    p.drawRoundedRect(QRectF(1.5 * s / 16, 6 * s / 16, 13 * s / 16, 6 * s / 16), s / 16, s / 16);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4 * s / 16, 10 * s / 16, 8 * s / 16, 4.5 * s / 16));               // paper out
}

} // namespace

// Draws the images one after another below the folder given as first argument, or below the
// current folder without one. Results are gathered with &=, which does not short-circuit: after a
// failed save the remaining images are still drawn, and the exit code is 1.
int main(int argc, char **argv)
{
    // Qt needs the application object before fonts can be used, and several images contain text.
    QGuiApplication app(argc, argv);
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    bool ok = true;
    auto at = [&](const QString &name) { return root + QLatin1Char('/') + name; };

    // Program icon: a blue tile with a white P.
    ok &= draw(at("logo/tpxico.png"), 64, 64, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
        QFont f(QStringLiteral("DejaVu Sans"));
        // A size in pixels rather than points keeps the letter independent of the screen's
        // resolution.
        f.setPixelSize(44);
        f.setBold(true);
        p.setFont(f);
        // Text is drawn with the pen, which was switched off for the tile so that it got no
        // outline.
        p.setPen(Qt::white);
        p.drawText(QRectF(2, 2, 60, 60), Qt::AlignCenter, QStringLiteral("P"));
    });
    // Title-bar logo, white on the blue title bar.
    ok &= draw(at("logo/qmglogo.png"), 155, 28, [](QPainter &p) {
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(4, 4, 20, 20));
        p.setBrush(Qt::white);
        // The dot shares its centre (14, 14) with the ring. The 2 px pen is still set, so the dot
        // comes out 10 px across instead of 8.
        p.drawEllipse(QRectF(10, 10, 8, 8));
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(17);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(32, 0, 123, 28), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Pelorin"));
    });

    const int m = 32;   // menu icons, drawn at 32 px and shown smaller
    ok &= draw(at("menu/options.png"), m, m, [](QPainter &p) {
        // With the origin in the middle of the image, the gear's teeth can be made by rotation
        // alone.
        p.translate(16, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(kDark);
        // Eight turns of 45 degrees make a full circle. A tooth reaches from 14 to 7 units off the
        // centre, so the disc of radius 10 drawn next covers its inner end.
        for (int i = 0; i < 8; ++i) {
            p.drawRect(QRectF(-2.5, -14, 5, 7));
            p.rotate(45);
        }
        p.drawEllipse(QPointF(0, 0), 10, 10);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(0, 0), 4, 4);
    });
    ok &= draw(at("menu/print.png"), m, m, [](QPainter &p) { printer(p, 32, kDark); });
    ok &= draw(at("menu/updatev.png"), m, m, [](QPainter &p) {
        p.setPen(QPen(kBlue, 4, Qt::SolidLine, Qt::FlatCap));
        // drawArc() counts in sixteenths of a degree, counter-clockwise from three o'clock: from
        // 60 degrees over 280 to 340, which leaves a gap of 80 degrees on the right. The arrow
        // head then covers the end at 60 degrees.
        p.drawArc(QRectF(5, 5, 22, 22), 60 * 16, 280 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        QPainterPath head;
        head.moveTo(16, 1);
        head.lineTo(25, 7);
        head.lineTo(16, 13);
        head.closeSubpath();
        p.drawPath(head);
    });
    ok &= draw(at("menu/import.png"), m, m, [](QPainter &p) {
        p.setPen(QPen(kDark, 3));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(4, 18), QPointF(4, 28), QPointF(28, 28), QPointF(28, 18)}));
        p.setPen(QPen(kBlue, 4, Qt::SolidLine, Qt::FlatCap));
        // The shaft runs to y = 17 while the head starts at y = 14; the overlap avoids a seam
        // between them.
        p.drawLine(QPointF(16, 2), QPointF(16, 17));
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawPolygon(QPolygonF({QPointF(8, 14), QPointF(24, 14), QPointF(16, 24)}));
    });
    ok &= draw(at("menu/log.png"), m, m, [](QPainter &p) {
        p.setPen(QPen(kDark, 2));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(6, 2, 20, 28));
        p.setPen(QPen(kBlue, 2));
        // Gives four text lines, at y = 9, 14, 19 and 24.
        for (int y = 9; y <= 24; y += 5)
            p.drawLine(QPointF(10, y), QPointF(22, y));
    });
    ok &= draw(at("menu/exit.png"), m, m, [](QPainter &p) {
        p.setPen(QPen(kDark, 3));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(16, 4), QPointF(4, 4), QPointF(4, 28), QPointF(16, 28)}));
        p.setPen(QPen(QColor(199, 0, 0), 4, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(11, 16), QPointF(24, 16));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(199, 0, 0));
        p.drawPolygon(QPolygonF({QPointF(22, 8), QPointF(31, 16), QPointF(22, 24)}));
    });
    ok &= draw(at("menu/abouttqm.png"), m, m, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawEllipse(QRectF(2, 2, 28, 28));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(16, 9), 2.5, 2.5);
        p.drawRoundedRect(QRectF(13.5, 13, 5, 13), 2, 2);
    });
    ok &= draw(at("menu/aboutqt.png"), m, m, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(65, 150, 60));
        p.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(18);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(2, 2, 28, 28), Qt::AlignCenter, QStringLiteral("Q"));
    });

    // Session view's reprint button.
    ok &= draw(at("btns/print.png"), 24, 24, [](QPainter &p) { printer(p, 24, kBlue); });

    // Scroll arrows of the tab bar, white on the blue header.
    ok &= draw(at("tabs/left.png"), 12, 12, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // The tip is at x = 2; the right arrow is the same triangle mirrored about x = 6 (9
        // becomes 3, 2 becomes 10).
        p.drawPolygon(QPolygonF({QPointF(9, 1), QPointF(9, 11), QPointF(2, 6)}));
    });
    ok &= draw(at("tabs/right.png"), 12, 12, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({QPointF(3, 1), QPointF(3, 11), QPointF(10, 6)}));
    });

    // Arrows of the combo boxes and spin boxes, drawn row by row so that they stay sharp, at 1x and 2x; grey for
    // a disabled box.
    const struct { const char *suffix; QColor colour; } arrows[] = {{"", kDark},
                                                                    {"-disabled", QColor(0x8C, 0x8C, 0x8C)}};
    for (const auto &a : arrows) {
        for (const int scale : {1, 2}) {
            const QColor colour = a.colour;
            const int w = 9 * scale;
            const int h = 5 * scale;
            const QString ratio = scale == 1 ? QString() : QStringLiteral("@%1x").arg(scale);
            for (const bool up : {false, true}) {
                const QString name = QStringLiteral("stls/arrow-%1%2%3.png")
                                         .arg(up ? QLatin1String("up") : QLatin1String("down"),
                                              QLatin1String(a.suffix), ratio);
                ok &= draw(at(name), w, h, [=](QPainter &p) {
                    // A row is 2 px narrower than the one before: 9, 7, 5, 3, 1 at 1x. At 2x the
                    // widths go from 18 down to 2 in nine rows; the second condition ends the loop
                    // before row 9, whose width would be 0. For an up arrow the widest row is put
                    // at the bottom.
                    for (int row = 0; row < h && row <= w - 1 - row; ++row)
                        p.fillRect(QRect(row, up ? h - 1 - row : row, w - 2 * row, 1), colour);
                });
            }
        }
    }

    // Minimize button of the title bar, three states ("a": the active window).
    const struct { const char *state; QColor back; } states[] = {
        {"normal", Qt::transparent}, {"hover", QColor(11, 116, 202)}, {"pressed", QColor(0, 72, 130)}};
    for (const auto &s : states) {
        const QColor back = s.back;
        ok &= draw(at(QStringLiteral("a-minimize-%1.png").arg(QLatin1String(s.state))), 46, 38, [back](QPainter &p) {
            // For the normal state the fill is transparent and changes nothing, so the title bar
            // shows through behind the line.
            p.fillRect(QRect(0, 0, 46, 38), back);
            p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::FlatCap));
            // A 2 px line centred on y = 20 fills pixel rows 19 and 20 exactly, and the flat caps
            // end it at x = 18 and 28, so it stays sharp.
            p.drawLine(QPointF(18, 20), QPointF(28, 20));
        });
    }
    return ok ? 0 : 1;
}
