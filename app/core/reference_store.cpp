/*
 * Holds the current reference curve and its settings. It restores them from the INI file, loads a
 * CRV file into a reference in V and uA, writes a measured curve as a new reference file, picks a
 * reference for each product type from the configured folder, and judges curves against the loaded
 * reference. Each successful load, and each removal, records the file path in the INI file through
 * remember, so restore reopens the same file later. write ends by loading what it wrote, so the
 * reference held is always what reading that file gives.
 */
#include "reference_store.h"

#include "crv.h"
#include "orvlib_fil.h"
#include "orvlib_ini.h"
#include "orvlib_str.h"
#include "orvlib_translate.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>

bool TReferenceStore::restore(QString *error)
{
    m_settings = ReadReferenzSettings();
    // The reference is cleared first, so a failed load leaves none behind.
    m_ref = TReferenceCurve();
    // An empty or blank file name means there is no reference, which is not an error.
    if (m_settings.Datei.trimmed().isEmpty()) return true;
    return load(m_settings.Datei, error);
}

bool TReferenceStore::load(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = TranslateText(QStringLiteral("Datei kann nicht gelesen werden")) + QStringLiteral(": ") + path;
        return false;
    }
    TCrvContent content;
    QString why;
    // At most 64 MiB of the file is read.
    if (!ParseCrvFile(f.read(64 * 1024 * 1024), content, &why)) {
        if (error) *error = why + QStringLiteral(" (") + path + QLatin1Char(')');
        return false;
    }
    // The file holds V and A; the chart shows V and uA.
    const double fx = 1.0 / CrvXFactor(QStringLiteral("V")), fy = 1.0 / CrvYFactor(QStringLiteral("uA"));
    for (double &x : content.X) x *= fx;
    for (double &y : content.Y) y *= fy;
    TReferenceCurve ref = MakeReference(content.X.constData(), content.Y.constData(), content.X.size(),
                                        content.ReverseCurve ? TCurveId::R : TCurveId::D);
    // Fewer than two distinct finite points are rejected; the held reference and the stored path
    // stay unchanged.
    if (!ref.usable()) {
        if (error)
            *error = TranslateText(QStringLiteral("Die Datei enthält keine Kennlinie")) + QStringLiteral(": ") + path;
        return false;
    }
    ref.Path = path;
    m_ref = ref;
    remember(path);
    return true;
}

bool TReferenceStore::take(const TKWerte &curve, TCurveId kind, const QString &folder, const QDateTime &now,
                           QString *error)
{
    return write(curve, kind,
                 CrvFileName(folder, QStringLiteral("Referenz_") + now.toString(QStringLiteral("yyyyMMdd_HHmmss")),
                             kind != TCurveId::D),
                 now, error);
}

bool TReferenceStore::write(const TKWerte &curve, TCurveId kind, const QString &name, const QDateTime &now,
                            QString *error)
{
    TKennlinienDaten data;
    // n is the smallest of Count and the two array lengths, and never negative.
    const int n = std::max(0, std::min({curve.Count, int(curve.X.size()), int(curve.Y.size())}));
    data.X = QVector<double>(curve.X.begin(), curve.X.begin() + n);
    data.Y = QVector<double>(curve.Y.begin(), curve.Y.begin() + n);
    data.Count = n;
    if (!curve.XUnit.isEmpty()) data.XUnit = curve.XUnit;
    if (!curve.YUnit.isEmpty()) data.YUnit = curve.YUnit;
    // The same usability test that load applies is run before anything is written.
    if (MakeReference(data.X.constData(), data.Y.constData(), n, kind).count() < 2) {
        if (error) *error = TranslateText(QStringLiteral("Keine Kennlinie als Referenz vorhanden"));
        return false;
    }
    const bool reverse = kind != TCurveId::D;
    QString why;
    // mkpath creates any missing folders before the file is written atomically.
    if (!QDir().mkpath(QFileInfo(name).absolutePath()) ||
        !WriteFileAtomic(name, BuildCrvFile(data, QStringLiteral("Referenz"), reverse, now.date()), &why)) {
        if (error)
            *error = TranslateText(QStringLiteral("Datei kann nicht geschrieben werden")) + QStringLiteral(": ") +
                     name + (why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')'));
        return false;
    }
    // Loading the new file sets the held reference and records its path.
    return load(name, error);
}

QString TReferenceStore::typeFile(const QString &type, TCurveId kind) const
{
    // The type is trimmed and passed through SafeFileComponent before it becomes part of the file
    // name.
    return CrvFileName(m_settings.Ordner, SafeFileComponent(type.trimmed()), kind != TCurveId::D);
}

bool TReferenceStore::selectType(const QString &type, QString *error)
{
    // Without a folder, nothing changes: the single reference and m_type stay as they are.
    if (m_settings.Ordner.trimmed().isEmpty()) return true;
    m_type = type.trimmed();
    // R is tried before D, and the first file that exists is loaded; its result is returned even
    // when that load fails.
    for (const TCurveId kind : {TCurveId::R, TCurveId::D}) {
        const QString file = typeFile(m_type, kind);
        // An empty type never matches a file.
        if (!m_type.isEmpty() && QFileInfo::exists(file)) return load(file, error);
    }
    // No reference for this type: nothing to judge against.
    m_ref = TReferenceCurve();
    remember(QString());
    if (error)
        *error = TranslateText(QStringLiteral("Keine Referenz für")) + QLatin1Char(' ') +
                 (m_type.isEmpty() ? TranslateText(QStringLiteral("manuell")) : m_type) + QStringLiteral(" (") +
                 m_settings.Ordner + QLatin1Char(')');
    return false;
}

bool TReferenceStore::takeForType(const TKWerte &curve, TCurveId kind, const QString &folder, const QDateTime &now,
                                  QString *error)
{
    // Without a folder or a selected type, the curve is saved as a time-stamped reference in the
    // folder given.
    if (m_settings.Ordner.trimmed().isEmpty() || m_type.isEmpty()) return take(curve, kind, folder, now, error);
    return write(curve, kind, typeFile(m_type, kind), now, error);
}

void TReferenceStore::remove()
{
    m_ref = TReferenceCurve();
    remember(QString());
}

std::optional<TComparison> TReferenceStore::judge(const TKWerte &curve, TCurveId kind) const
{
    // There is no verdict when no reference is held or the curve kind differs from the
    // reference's.
    if (!hasReference() || kind != m_ref.Kind) return std::nullopt;
    const int n = std::max(0, std::min({curve.Count, int(curve.X.size()), int(curve.Y.size())}));
    return CompareWithReference(curve.X.data(), curve.Y.data(), n, m_ref, m_settings);
}

void TReferenceStore::remember(const QString &path)
{
    m_settings.Datei = path;
    IniWriteString(QLatin1String(kSectionReferenz), QStringLiteral("Datei"), path);
}

TCurveId CurveOfMethod(int pruefmethodeIndex)
{
    // Method indices 1 and 3 map to D; every other index maps to R.
    return pruefmethodeIndex == 1 || pruefmethodeIndex == 3 ? TCurveId::D : TCurveId::R;
}
