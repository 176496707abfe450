/*
 * Converts operator texts to Qt rich text in one left-to-right pass. Each "<" with a later ">" is
 * handed to ConvertTag, which splits the tag into words and attributes and returns its
 * replacement, or a null text for unknown tags, which are then escaped and shown as typed. Line
 * breaks become <br>, a blank at a line start or after another blank becomes a non-breaking space,
 * known entities pass unchanged and other markup characters are escaped. Each open FONT span is
 * remembered in a list, closed by its end tag, and any left open are closed at the end of the
 * text.
 */
#include "orvlib_html.h"

#include <QColor>
#include <QLabel>
#include <QStringList>

namespace {

// Splits the inside of a tag into words; "=" is a word of its own and quotes
// group a value.
QStringList TagWords(const QString &inside)
{
    // Example: `FONT size="10" color=clRed` gives FONT, size, =, 10, color, =, clRed.
    QStringList words;
    QString word;
    auto flush = [&] {
        if (!word.isEmpty()) words << word;
        word.clear();
    };
    for (int i = 0; i < inside.size(); ++i) {
        const QChar c = inside.at(i);
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            flush();
            // A quote with no partner takes the rest of the tag as its value.
            const int close = inside.indexOf(c, i + 1);
            const int end = close < 0 ? inside.size() : close;
            // Added directly rather than through flush, so an empty quoted value still counts as a
            // word.
            words << inside.mid(i + 1, end - i - 1);
            i = end;
        } else if (c == QLatin1Char('=')) {
            flush();
            words << QStringLiteral("=");
        } else if (c.isSpace()) {
            flush();
        } else {
            word += c;
        }
    }
    flush();
    return words;
}

// Attributes of a tag; "size 10" and "size=10" and "size="10"" all count.
QList<QPair<QString, QString>> TagAttributes(const QStringList &words)
{
    // Accepts [FONT, size, 10], [FONT, size, =, 10] and [FONT, bold]; the first two give (size,
    // 10), the last (bold, empty). A trailing [align, =] gives (align, empty) and skips both
    // words.
    QList<QPair<QString, QString>> attributes;
    int i = 1;  // words[0] is the tag name
    while (i < words.size()) {
        const QString name = words.at(i).toLower();
        if (i + 2 < words.size() && words.at(i + 1) == QLatin1String("=")) {
            attributes.append({name, words.at(i + 2)});
            i += 3;
        } else if (i + 1 < words.size() && words.at(i + 1) != QLatin1String("=")) {
            attributes.append({name, words.at(i + 1)});
            i += 2;
        } else {
            attributes.append({name, QString()});
            i += (i + 1 < words.size()) ? 2 : 1;  // a name, perhaps with a dangling "="
        }
    }
    return attributes;
}

// Example: "clRed" loses its prefix, becomes "red" and returns "#ff0000"; a name QColor cannot
// parse gives an empty text, so the caller omits the colour.
QString ColorName(const QString &value)
{
    QString v = value.trimmed();
    if (v.startsWith(QLatin1String("cl"), Qt::CaseInsensitive)) v = v.mid(2);
    const QColor color(v.toLower());
    return color.isValid() ? color.name() : QString();
}

// Any other value, including an empty one, falls back to left.
QString CssAlign(const QString &value)
{
    const QString v = value.trimmed().toLower();
    if (v == QLatin1String("center") || v == QLatin1String("right") || v == QLatin1String("justify"))
        return v;
    return QStringLiteral("left");
}

// pos is at the "&"; the five named entities match without regard to case, and numeric ones need
// decimal digits and a ";": "&#65;" passes, "&#;" and "&#65" fail.
bool IsEntity(const QString &text, int pos)
{
    static const QStringList names = {QStringLiteral("amp;"), QStringLiteral("lt;"), QStringLiteral("gt;"),
                                      QStringLiteral("nbsp;"), QStringLiteral("quot;")};
    for (const QString &name : names) {
        if (text.midRef(pos + 1, name.size()).compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    if (pos + 2 < text.size() && text.at(pos + 1) == QLatin1Char('#')) {
        int i = pos + 2;
        while (i < text.size() && text.at(i).isDigit()) ++i;
        return i > pos + 2 && i < text.size() && text.at(i) == QLatin1Char(';');
    }
    return false;
}

// The Qt rich-text form of one tag, or a null text when the tag is not part
// of the dialect.
QString ConvertTag(const QString &inside, QStringList &openFonts)
{
    const QStringList words = TagWords(inside);
    // A tag with nothing inside, as in "<>", is not part of the dialect.
    if (words.isEmpty()) return QString();
    const QString name = words.first().toUpper();

    static const QStringList simple = {QStringLiteral("SUB"), QStringLiteral("SUP"), QStringLiteral("B"),
                                       QStringLiteral("I"), QStringLiteral("U")};
    // Both "<BR/>" and "<br />" end up here, the latter because "/" becomes a word of its own.
    if (name == QLatin1String("BR") || name == QLatin1String("BR/")) return QStringLiteral("<br>");
    // Attributes on these simple tags are ignored.
    if (simple.contains(name)) return QLatin1Char('<') + name.toLower() + QLatin1Char('>');
    if (name.startsWith(QLatin1Char('/')) && simple.contains(name.mid(1)))
        return QStringLiteral("</") + name.mid(1).toLower() + QLatin1Char('>');

    if (name == QLatin1String("P")) {
        QString align = QStringLiteral("left");
        for (const auto &attribute : TagAttributes(words)) {
            if (attribute.first == QLatin1String("align")) align = CssAlign(attribute.second);
        }
        return QStringLiteral("<div align=\"%1\">").arg(align);
    }
    if (name == QLatin1String("/P")) return QStringLiteral("</div>");

    if (name == QLatin1String("FONT")) {
        QStringList style;
        for (const auto &attribute : TagAttributes(words)) {
            if (attribute.first == QLatin1String("size")) {
                bool ok = false;
                const int size = attribute.second.toInt(&ok);
                if (ok && size > 0) style << QStringLiteral("font-size:%1pt").arg(size);
            } else if (attribute.first == QLatin1String("color")) {
                const QString color = ColorName(attribute.second);
                if (!color.isEmpty()) style << QStringLiteral("color:%1").arg(color);
            } else if (attribute.first == QLatin1String("face")) {
                QString face = attribute.second;
                face.remove(QLatin1Char('\'')).remove(QLatin1Char('"')).remove(QLatin1Char(';'));
                if (!face.isEmpty()) style << QStringLiteral("font-family:'%1'").arg(face);
            }
        }
        // Pushed even when no attribute was usable, in which case the span has an empty style.
        openFonts << QStringLiteral("</span>");
        return QStringLiteral("<span style=\"%1\">").arg(style.join(QLatin1Char(';')));
    }
    if (name == QLatin1String("/FONT")) {
        // An empty but non-null text: an unmatched end tag vanishes instead of being shown.
        if (openFonts.isEmpty()) return QStringLiteral("");
        openFonts.removeLast();
        return QStringLiteral("</span>");
    }
    // Null, unlike the empty text above, so the caller shows the tag literally.
    return QString();
}

}  // namespace

QString OrvHtmlToRichText(const QString &text)
{
    QString out;
    QStringList openFonts;
    // True at the start, so a blank that opens the text becomes a non-breaking space.
    bool lineStart = true;
    bool lastWasSpace = false;
    auto appendEscaped = [&](QChar c) {
        switch (c.unicode()) {
            case '<':
                out += QStringLiteral("&lt;");
                break;
            case '>':
                out += QStringLiteral("&gt;");
                break;
            case '&':
                out += QStringLiteral("&amp;");
                break;
            case '"':
                out += QStringLiteral("&quot;");
                break;
            default:
                out += c;
        }
    };

    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('<')) {
            const int close = text.indexOf(QLatin1Char('>'), i + 1);
            // indexOf gives -1 when no ">" follows; then the "<" is escaped and shown.
            if (close > i) {
                const QString converted = ConvertTag(text.mid(i + 1, close - i - 1), openFonts);
                if (!converted.isNull()) {
                    out += converted;
                    // After a break or a paragraph start, the next blank counts as a line start.
                    lineStart =
                        converted == QLatin1String("<br>") || converted.startsWith(QLatin1String("<div"));
                    lastWasSpace = false;
                    i = close;
                    continue;
                }
            }
            appendEscaped(c);
            lineStart = lastWasSpace = false;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // CRLF makes one break; a lone CR or LF makes one each.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) ++i;
            out += QStringLiteral("<br>");
            lineStart = true;
            lastWasSpace = false;
        } else if (c == QLatin1Char(' ')) {
            // Rich text folds runs of blanks; keep them as the operator text has them.
            out += (lineStart || lastWasSpace) ? QStringLiteral("&nbsp;") : QStringLiteral(" ");
            // Example: "a   b" becomes "a &nbsp;&nbsp;b".
            lastWasSpace = true;
            lineStart = false;
        } else if (c == QLatin1Char('&') && IsEntity(text, i)) {
            // Only a recognised entity keeps its raw "&"; any other "&" is escaped to "&amp;".
            out += c;
            lineStart = lastWasSpace = false;
        } else {
            appendEscaped(c);
            lineStart = lastWasSpace = false;
        }
    }
    while (!openFonts.isEmpty()) out += openFonts.takeLast();
    // Every FONT still open has been closed just above, one "</span>" per entry, so the label
    // never gets an unbalanced span.
    return out;
}

void SetOrvHtmlText(QLabel *label, const QString &text)
{
    // The format is set explicitly so Qt does not have to guess whether the text is rich.
    label->setTextFormat(Qt::RichText);
    label->setText(OrvHtmlToRichText(text));
}
