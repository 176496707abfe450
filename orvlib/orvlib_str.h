// ORVLIB_STR: small text, number and date functions of the maker's library.
// Positions are counted from 1, as the stored settings and callers expect.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <stdexcept>

// Raised by ParseFloat for a text that is no number after clean-up.
class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const QString &text);
};

// Process-wide number and date formats (set by OrvInit, changed by the
// "CSV_..." settings and reset by ParseDateTime).
struct TFormatSettings {
    QChar DecimalSeparator = QLatin1Char(',');
    QChar ThousandSeparator;  // null: no thousands separator
    QChar ListSeparator = QLatin1Char(';');
    QChar DateSeparator = QLatin1Char('.');
    QChar TimeSeparator = QLatin1Char(':');
    QString ShortDateFormat = QStringLiteral("DD.MM.YYYY");
    QString ShortTimeFormat = QStringLiteral("HH:mm:ss");
};
TFormatSettings &FormatSettings();
// The formats the operating system's regional settings give (C locale here).
void LoadSystemFormats();

// Windows-1252 conversion for settings, language, CRV and log files.
QString FromCp1252(const QByteArray &bytes);
QByteArray ToCp1252(const QString &text);

QString ZeroPad(long long n, int width);
QString FormatTimeMs(const QDateTime &t);
QString DateToYYYYMMDD(const QDateTime &t);
QString DateTimeToStamp12(const QDateTime &t);

double ParseFloat(const QString &text);  // throws EConvertError
QDateTime ParseDateTime(const QString &text);
QString FloatToFixed(double value, int decimals, QChar separator);

// The general number format: up to 15 significant digits, program decimal separator.
QString FloatToStrGeneral(double value);

// Display formats such as ",0 V ", ",0.00 uA;", "#0.0" and "0.000000E+0":
// "0" and "#" digit places, "." decimal point, "," thousands grouping,
// "E+"/"E-" exponent, ";" section separator, quoted or other characters literal.
QString FormatFloat(const QString &format, double value);

bool TextToBool(const QString &text);
QString BoolToText(bool value);
// The four words BoolToText uses and the switch between them (set by PathInit).
struct TBoolWords {
    bool Localized = false;
    QString FalseWord = QStringLiteral("false");
    QString TrueWord = QStringLiteral("true");
    QString FalschWord = QStringLiteral("nein");
    QString WahrWord = QStringLiteral("ja");
};
TBoolWords &BoolWords();

QString BitText16(quint16 value);
QString VisibleControlChars(const QString &text);
QString ControlCharsToBlank(const QString &text);
// Every control character (C0, DEL, C1) as a blank: for texts from outside
// (MES orders, operator fields) that end up in files, names and databases.
// With keepLayout, tabs and line breaks stay.
QString BlankControlChars(const QString &text, bool keepLayout = false);
QString PadRight(const QString &text, int n);
void TrimLeadingBlanks(QString &text);
QString RemoveBlanks(const QString &text);
QString RemoveChar(QChar c, const QString &text);
QString ReplaceFirst(const QString &text, const QString &search, const QString &replacement);
QString ReplaceAll(const QString &text, const QString &search, const QString &replacement);
QString ExtractField(QChar separator, int index, const QString &text);
int FieldAsInteger(const QString &text, int index);
QString SplitQuotedList(const QString &text);

// Path helpers: a separator is "/" or "\" (stored values from Windows stations
// still split correctly).
int LastBackslashPos(const QString &text);
bool SplitAtLastBackslash(const QString &text, QString &folder, QString &name);
QString NormalizeFolder(const QString &text);
QString NormalizeName(const QString &text);
QString MakeTranslationKey(const QString &text);

// One path component from outside text: no separator, no "..", no control
// characters. `changed` tells whether the text had to be altered.
QString SafeFileComponent(const QString &text, bool *changed = nullptr);
