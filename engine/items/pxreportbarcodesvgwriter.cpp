#include "engine/items/pxreportbarcodesvgwriter.h"

#include <QString>
#include <cmath>
#include <zint.h>

namespace {

constexpr int MaxRows = int(sizeof(zint_symbol::row_height) / sizeof(float));
constexpr int MaxColumns = int(sizeof(zint_symbol::encoded_data[0]) * 8);

// zint 2.11 packs eight modules per byte, least significant bit first, and exports no accessor.
bool isDark(const zint_symbol *symbol, int row, int column)
{
    return (symbol->encoded_data[row][column >> 3] >> (column & 7)) & 1;
}

bool isEanUpc(int symbology)
{
    switch (symbology) {
    case BARCODE_EANX:
    case BARCODE_UPCA:
    case BARCODE_UPCE:
    case BARCODE_ISBNX:
    case BARCODE_EANX_CC:
    case BARCODE_UPCA_CC:
    case BARCODE_UPCE_CC:
        return true;
    default:
        return false;
    }
}

bool isStackable(int symbology)
{
    if (symbology < BARCODE_PDF417)
        return true;
    switch (symbology) {
    case 60: case 69: case 72: case 74: case 75: case 77: case 86: case 87: case 89: case 129:
        return true;
    default:
        return false;
    }
}

// Upper-cases a colour text in place; true when it is exactly six hexadecimal digits.
bool normaliseColour(char *colour, int capacity)
{
    int length = 0;
    for (; length < capacity && colour[length]; ++length) {
        char &c = colour[length];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    if (length != 6)
        return false;
    for (int i = 0; i < 6; ++i) {
        const char c = colour[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

QByteArray f2(double value)
{
    return QByteArray::number(value, 'f', 2);
}

QByteArray f1(double value)
{
    return QByteArray::number(value, 'f', 1);
}

// UTF-8 text as XML character data. The two non-characters an XML reader refuses become the
// replacement character, so that the document stays well formed whatever zint put in its text.
QByteArray xmlText(const QByteArray &utf8)
{
    const QString text = QString::fromUtf8(utf8);
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case 0xFFFE:
        case 0xFFFF:
            out += QChar(QChar::ReplacementCharacter);
            break;
        default:
            out += ch;
        }
    }
    return out.toUtf8();
}

class SvgDocument
{
public:
    explicit SvgDocument(const QByteArray &foreground)
        : m_foreground(foreground)
    {
    }

    void line(const QByteArray &text)
    {
        m_doc += text;
        m_doc += '\n';
    }
    void rect(double x, double y, double width, double height)
    {
        line("      <rect x=\"" + f2(x) + "\" y=\"" + f2(y) + "\" width=\"" + f2(width) + "\" height=\"" + f2(height)
             + "\" />");
    }
    void text(double x, double y, double fontSize, const QByteArray &characters)
    {
        line("      <text x=\"" + f2(x) + "\" y=\"" + f2(y) + "\" text-anchor=\"middle\"");
        line("         font-family=\"Helvetica\" font-size=\"" + f1(fontSize) + "\" fill=\"#" + m_foreground + "\" >");
        line("         " + xmlText(characters));
        line("      </text>");
    }
    void reserve(int bytes) { m_doc.reserve(bytes); }
    QByteArray result() const { return m_doc; }

private:
    QByteArray m_doc;
    QByteArray m_foreground;
};

} // namespace

QByteArray renderBarcodeSvg(zint_symbol *symbol)
{
    if (!symbol || symbol->rows < 1 || symbol->width < 1)
        return QByteArray();
    const int symbology = symbol->symbology;
    const int R = qMin(symbol->rows, MaxRows);
    const int W = qMin(symbol->width, MaxColumns);
    const bool eanUpc = isEanUpc(symbology);
    const bool maxiCode = symbology == BARCODE_MAXICODE;
    const double s = double(symbol->scale);

    // Local text: EAN and UPC keep their layout without the text, as spaces around the "+".
    const QByteArray hrt(reinterpret_cast<const char *>(symbol->text),
                         int(qstrnlen(reinterpret_cast<const char *>(symbol->text), sizeof(symbol->text))));
    QByteArray text;
    if (symbol->show_hrt) {
        text = hrt;
    } else if (eanUpc) {
        text = hrt;
        for (char &c : text) {
            if (c != '+')
                c = ' ';
        }
    }

    const bool foregroundOk = normaliseColour(symbol->fgcolour, int(sizeof(symbol->fgcolour)));
    const bool backgroundOk = normaliseColour(symbol->bgcolour, int(sizeof(symbol->bgcolour)));
    if (!foregroundOk || !backgroundOk)
        return QByteArray();
    const QByteArray foreground(symbol->fgcolour, 6);
    const QByteArray background(symbol->bgcolour, 6);

    if (symbol->height == 0.0f)
        symbol->height = 50.0f;

    // Rows of height 0 share what the others leave of the symbol's height.
    double fixedHeights = 0;
    int sharingRows = 0;
    for (int r = 0; r < R; ++r) {
        if (symbol->row_height[r] == 0.0f)
            ++sharingRows;
        else
            fixedHeights += double(symbol->row_height[r]);
    }
    double F = 0;
    if (sharingRows == 0)
        symbol->height = float(fixedHeights);
    else
        F = (double(symbol->height) - fixedHeights) / sharingRows;
    const double H = double(symbol->height);

    int c = 0;
    while (c < W && !isDark(symbol, R - 1, c))
        ++c;

    // EAN and UPC get their quiet zone, and the add-on starts after the main symbol. For UPC it is
    // found whatever the quiet zone, or its bars would stand full height and its text above the symbol.
    int M = W;
    const int length = text.size();
    if ((symbology == BARCODE_EANX && R == 1) || symbology == BARCODE_EANX_CC || symbology == BARCODE_ISBNX) {
        if (length == 13 || length == 16 || length == 19) {
            if (symbol->whitespace_width == 0)
                symbol->whitespace_width = 10;
            M = 96 + c;
        } else {
            M = 68 + c;
        }
    } else if ((symbology == BARCODE_UPCA && R == 1) || symbology == BARCODE_UPCA_CC) {
        if (symbol->whitespace_width == 0)
            symbol->whitespace_width = 10;
        M = 96 + c;
    } else if ((symbology == BARCODE_UPCE && R == 1) || symbology == BARCODE_UPCE_CC) {
        if (symbol->whitespace_width == 0)
            symbol->whitespace_width = 10;
        M = 51 + c;
    }

    QByteArray addon;
    if (eanUpc) {
        const int plus = text.indexOf('+');
        if (plus >= 0)
            addon = text.mid(plus + 1, 5);
    }
    for (char &ch : text) {
        if (uchar(ch) < 0x20)
            ch = ' ';
    }

    const double T = text.isEmpty() ? 0 : 9;
    const double B = symbol->border_width;
    const double X0 = B + symbol->whitespace_width;
    const bool bind = symbol->output_options & BARCODE_BIND;
    const bool box = symbol->output_options & BARCODE_BOX;
    const double D = ((bind || box ? 2 * B : B) + H + T) * s;

    SvgDocument doc(foreground);
    doc.reserve(1024 + R * W * 8);
    doc.line("<?xml version=\"1.0\" standalone=\"no\"?>");
    doc.line("<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\"");
    doc.line("   \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">");
    const double canvasWidth = maxiCode ? (X0 + 74 + X0) * s : (W + 2 * X0) * s;
    const double canvasHeight = maxiCode ? (B + 72 + B) * s : (H + 2 * B + T) * s;
    const QByteArray width = QByteArray::number(qint64(std::ceil(canvasWidth)));
    const QByteArray height = QByteArray::number(qint64(std::ceil(canvasHeight)));
    doc.line("<svg width=\"" + width + "\" height=\"" + height + "\" version=\"1.1\"");
    doc.line("   xmlns=\"http://www.w3.org/2000/svg\">");
    if (!text.isEmpty() && symbol->show_hrt)
        doc.line("   <desc>" + xmlText(text));
    else
        doc.line("   <desc>PXReport generated symbol");
    doc.line("   </desc>");
    doc.line("");
    doc.line("   <g id=\"barcode\" fill=\"#" + foreground + "\">");
    doc.line("      <rect x=\"0\" y=\"0\" width=\"" + width + "\" height=\"" + height + "\" fill=\"#" + background
             + "\" />");

    if (maxiCode) {
        const double fullWidth = X0 + 74 + X0;
        if (bind || box) {
            doc.rect(0, 0, fullWidth * s, B * s);
            doc.rect(0, (B + 72) * s, fullWidth * s, B * s);
        }
        if (box) {
            doc.rect(0, 0, B * s, (2 * B + 72) * s);
            doc.rect((fullWidth - B) * s, 0, B * s, (2 * B + 72) * s);
        }
        const double cx = (X0 + 35.76) * s;
        const double cy = (B + 35.6) * s;
        const double radii[] = {10.85, 8.97, 7.1, 5.22, 3.31, 1.43};
        for (int i = 0; i < 6; ++i) {
            doc.line("      <circle cx=\"" + f2(cx) + "\" cy=\"" + f2(cy) + "\" r=\"" + f2(radii[i] * s) + "\" fill=\"#"
                     + (i % 2 == 0 ? foreground : background) + "\" />");
        }
        for (int r = 0; r < R; ++r) {
            const double my = r * 2.135 + 1.43;
            for (int i = 0; i < W; ++i) {
                if (!isDark(symbol, r, i))
                    continue;
                const double mx = i * 2.46 + 1.23 + ((r & 1) ? 1.23 : 0);
                const double corners[12] = {X0 + mx,        B + my + 1.0, X0 + mx + 0.86, B + my + 0.5,
                                            X0 + mx + 0.86, B + my - 0.5, X0 + mx,        B + my - 1.0,
                                            X0 + mx - 0.86, B + my - 0.5, X0 + mx - 0.86, B + my + 0.5};
                QByteArray path = "      <path d=\"M ";
                for (int k = 0; k < 12; k += 2) {
                    if (k > 0)
                        path += " L ";
                    path += f2(corners[k] * s) + ' ' + f2(corners[k + 1] * s);
                }
                path += " Z\" />";
                doc.line(path);
            }
        }
    } else {
        double y = B;
        double lastRowTop = B;
        double lastRowHeight = 0;
        bool inAddon = false;
        double Ya = 0;
        for (int r = 0; r < R; ++r) {
            const double h = symbol->row_height[r] == 0.0f ? F : double(symbol->row_height[r]);
            int i = 0;
            while (i < W) {
                const bool dark = isDark(symbol, r, i);
                int j = i + 1;
                while (j < W && isDark(symbol, r, j) == dark)
                    ++j;
                if (!inAddon && r == R - 1 && i > M) {
                    Ya = (y + 8) * s;
                    inAddon = true;
                }
                if (dark) {
                    if (inAddon)
                        doc.rect((X0 + i) * s, (y + 10) * s, (j - i) * s, (h - 5) * s);
                    else
                        doc.rect((X0 + i) * s, y * s, (j - i) * s, h * s);
                }
                i = j;
            }
            lastRowTop = y;
            lastRowHeight = h;
            y += h;
        }

        const double X = X0 + c;
        const double Yg = (lastRowTop + F) * s;
        const auto guard = [&](double k) { doc.rect((X + k) * s, Yg, 1 * s, 5 * s); };
        const auto mainText = [&](double x, double fontSize, const QByteArray &characters) {
            doc.text(x * s, D, fontSize * s, characters);
        };
        const auto addonText = [&](double x) { doc.text(x * s, Ya, 11 * s, addon); };
        bool textDone = false;

        if ((symbology == BARCODE_EANX && R == 1) || symbology == BARCODE_EANX_CC || symbology == BARCODE_ISBNX) {
            if (length == 8 || length == 11 || length == 14) {
                for (double k : {0, 2, 32, 34, 64, 66})
                    guard(k);
                mainText(X + 17, 11, text.mid(0, 4));
                mainText(X + 50, 11, text.mid(4, 4));
                if (addon.size() == 2)
                    addonText(X + 86);
                else if (addon.size() == 5)
                    addonText(X + 100);
                textDone = true;
            } else if (length == 13 || length == 16 || length == 19) {
                for (double k : {0, 2, 46, 48, 92, 94})
                    guard(k);
                mainText(X - 7, 11, text.mid(0, 1));
                mainText(X + 24, 11, text.mid(1, 6));
                mainText(X + 71, 11, text.mid(7, 6));
                if (addon.size() == 2)
                    addonText(X + 114);
                else if (addon.size() == 5)
                    addonText(X + 128);
                textDone = true;
            }
        } else if ((symbology == BARCODE_UPCA && R == 1) || symbology == BARCODE_UPCA_CC) {
            // The outer digits' bars reach down like the guards.
            const auto longBars = [&](int from, int before) {
                bool dark = true;
                int i = from;
                while (i < before && i < W) {
                    const bool state = isDark(symbol, R - 1, i);
                    int j = i + 1;
                    while (j < W && isDark(symbol, R - 1, j) == state)
                        ++j;
                    if (dark)
                        doc.rect((X0 + i) * s, Yg, (j - i) * s, 5 * s);
                    dark = !dark;
                    i = j;
                }
            };
            longBars(c, c + 11);
            guard(46);
            guard(48);
            longBars(c + 85, c + 96);
            mainText(X - 5, 8, text.mid(0, 1));
            mainText(X + 27, 11, text.mid(1, 5));
            mainText(X + 68, 11, text.mid(6, 5));
            mainText(X + 100, 8, text.mid(11, 1));
            if (addon.size() == 2)
                addonText(X + 116);
            else if (addon.size() == 5)
                addonText(X + 130);
            textDone = true;
        } else if ((symbology == BARCODE_UPCE && R == 1) || symbology == BARCODE_UPCE_CC) {
            for (double k : {0, 2, 46, 48, 50})
                guard(k);
            mainText(X - 5, 8, text.mid(0, 1));
            mainText(X + 24, 11, text.mid(1, 6));
            mainText(X + 55, 8, text.mid(7, 1));
            if (addon.size() == 2)
                addonText(X + 70);
            else if (addon.size() == 5)
                addonText(X + 84);
            textDone = true;
        }

        if (bind && R > 1 && isStackable(symbology)) {
            for (int r = 1; r < R; ++r) {
                const double top = (r * lastRowHeight + B - 1) * s;
                if (symbology == BARCODE_CODABLOCKF)
                    doc.rect((X0 + 11) * s, top, (W - 25) * s, 2 * s);
                else
                    doc.rect(X0 * s, top, W * s, 2 * s);
            }
        }
        if (bind || box) {
            if (symbology == BARCODE_CODABLOCKF) {
                doc.rect(X0 * s, 0, W * s, B * s);
                doc.rect(X0 * s, (B + H) * s, W * s, B * s);
            } else {
                doc.rect(0, 0, (W + 2 * X0) * s, B * s);
                doc.rect(0, (B + H) * s, (W + 2 * X0) * s, B * s);
            }
        }
        if (box) {
            doc.rect(0, 0, B * s, (H + 2 * B) * s);
            doc.rect((W + 2 * X0 - B) * s, 0, B * s, (H + 2 * B) * s);
        }
        if (!textDone && !text.isEmpty())
            mainText(X0 + W * 0.5, 8, text);
    }
    if (maxiCode && !text.isEmpty())
        doc.text((X0 + W * 0.5) * s, D, 8 * s, text);

    doc.line("   </g>");
    doc.line("</svg>");
    return doc.result();
}
