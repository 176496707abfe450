// The station's reference curve: loaded from a CRV file, taken from the
// current R or D curve (written as a CRV file, so it survives a restart), or
// removed; its file is remembered in section "Referenz". Each finished curve
// test of the reference's method is judged against it. Window thread only.
#pragma once

#include "reference.h"

#include <QDateTime>

#include <optional>

class TReferenceStore {
public:
    // Reads section "Referenz" and loads the remembered file. A file that is
    // gone or damaged leaves no reference; `error` says why.
    bool restore(QString *error = nullptr);

    const TReferenzSettings &settings() const { return m_settings; }
    void setSettings(const TReferenzSettings &s) { m_settings = s; }
    bool hasReference() const { return m_ref.usable(); }
    const TReferenceCurve &reference() const { return m_ref; }

    // Loads a CRV file, its values brought back to V and uA. On failure the
    // previous reference stays and `error` says why.
    bool load(const QString &path, QString *error = nullptr);
    // Writes the curve as "Referenz_<date>_<time>_Ur.crv" (or "_Ud.crv") into
    // `folder` and loads it back, so that what is judged is what the file holds.
    bool take(const TKWerte &curve, TCurveId kind, const QString &folder,
              const QDateTime &now = QDateTime::currentDateTime(), QString *error = nullptr);
    void remove();

    // With a reference folder: the reference of a product type, "<type>_Ur.crv"
    // (else "<type>_Ud.crv") in the folder. A type without a file leaves no
    // reference (no verdict) and false with the reason. Without a folder
    // nothing changes (true).
    bool selectType(const QString &type, QString *error = nullptr);
    // The type chosen last (empty: none); F8 stores under its name.
    QString type() const { return m_type; }
    // The file a type's reference of `kind` has in the folder.
    QString typeFile(const QString &type, TCurveId kind) const;
    // Takes the curve as the current type's reference (in the folder, under
    // the type's name); without a folder or type as take() into `folder`.
    bool takeForType(const TKWerte &curve, TCurveId kind, const QString &folder,
                     const QDateTime &now = QDateTime::currentDateTime(), QString *error = nullptr);

    // The comparison of a finished curve of `kind`; none when there is no
    // reference or it is of the other kind.
    std::optional<TComparison> judge(const TKWerte &curve, TCurveId kind) const;

private:
    void remember(const QString &path);

    bool write(const TKWerte &curve, TCurveId kind, const QString &name, const QDateTime &now, QString *error);

    TReferenzSettings m_settings;
    TReferenceCurve m_ref;
    QString m_type;
};

// The curve a test method fills: R for 0 and 2, D for 1 and 3.
TCurveId CurveOfMethod(int pruefmethodeIndex);
