// The small HTML dialect of operator texts, shown in Qt rich-text labels.
#pragma once

#include <QString>

class QLabel;

// Converts an operator text to Qt rich text:
//   "<BR>" and line breaks      -> line break
//   "<P align="Center">" ..."</P>" -> paragraph with that alignment
//   "<SUB>", "<SUP>", "<B>", "<I>", "<U>" and their end tags
//   "<Font size 10>" / "<FONT size="10" color="clRed" face="Arial">" ... "</FONT>"
// Tags match without regard to case. Anything else that looks like a tag, and
// a "<" without ">", is shown as it stands.
QString OrvHtmlToRichText(const QString &text);

// Puts an operator text into a label as rich text.
void SetOrvHtmlText(QLabel *label, const QString &text);
