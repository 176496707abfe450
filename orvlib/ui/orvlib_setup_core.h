// The headless half of the form customisation: the stored-property list, the
// published properties of a component (the meta-object system plus the edges
// Left/Top/Width/Height of a widget's geometry), their text forms, the change
// marks in `Tag` and the registration of a window's properties for
// "Forms.ini". QtCore only; windows use it through orvlib_setup.h.
#pragma once

#include "orvlib_ini.h"

#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

// ---------------------------------------------------------------- settings

// "UseFormDesigner" of section "Programm", read on the first call and kept;
// ReadFormDesignerSetting reads it again.
bool FormDesignerEnabled();
void ReadFormDesignerSetting();

// The values of section "Properties" in their order.
QStringList StoredPropertyList();
// Adds "Width", "Height", "Left" and "Top" where missing (case ignored).
void EnsureBaseProperties();
// Puts a property name on the list unless it is there already (exact case).
void AddStoredProperty(const QString &name);

// ---------------------------------------------------------------- tags

constexpr int kTagChanged = 99;
constexpr int kTagLoaded = -1;
// `Tag` of a component: the integer property of our widgets or a dynamic
// property on plain Qt ones; 0 when it has none.
int ComponentTag(const QObject *component);
void SetComponentTag(QObject *component, int tag);

// A negative Tag or a class (or ancestor class) of the excluded list.
bool IsExcludedComponent(const QObject *component);
// The named components below a window in creation order (Qt's own internal
// children, "qt_...", are not components).
std::vector<QObject *> FormComponents(const QObject *window);

// ---------------------------------------------------------------- properties

enum class TPropKind { Integer, Char, Enumeration, Float, String, Set, Object, Other };

struct TPublishedProperty {
    QString name;
    TPropKind kind = TPropKind::Other;
    int metaIndex = -1;  // -1 for the geometry edges
    bool isEdge() const { return metaIndex < 0; }
};

// The published properties in order; the geometry edges come first.
std::vector<TPublishedProperty> PublishedProperties(const QObject *object);
// The property of that name, compared without regard to case.
bool FindPublishedProperty(const QObject *object, const QString &name, TPublishedProperty *found);

QVariant ReadProperty(const QObject *object, const TPublishedProperty &property);
bool WriteProperty(QObject *object, const TPublishedProperty &property, const QVariant &value);

// The stored text form; false when the type has none (nothing is stored).
bool PropertyToText(const QObject *object, const TPublishedProperty &property, QString *text);
// Applies a text; false (property unchanged) when it does not fit the type.
bool PropertyFromText(QObject *object, const TPublishedProperty &property, const QString &text);

// Names of an enumeration property's values from the lowest to the highest;
// booleans are "False", "True".
QStringList EnumerationNames(const QObject *object, const TPublishedProperty &property);
// The text the inspector shows for a property row.
QString InspectorValueText(const QObject *object, const TPublishedProperty &property);

// ---------------------------------------------------------------- registration

// The properties of one window registered for loading or saving.
class TFormStorage {
public:
    enum class Mode { All, ChangedOnly };
    struct Entry {
        QObject *object;
        TPublishedProperty property;
        QString address;  // upper-case component name, ".", property name
    };

    // Registers the window and its components. `clearMarks`: a registered
    // component loses its change mark (the snapshot leaves marks alone).
    void registerForm(QObject *window, Mode mode, bool clearMarks = true);
    const std::vector<Entry> &entries() const { return m_entries; }
    void clear() { m_entries.clear(); }

    // Values go to / come from the window's section of a forms document.
    void saveTo(TIniDocument &document, const QString &section) const;
    void restoreFrom(const TIniDocument &document, const QString &section) const;

private:
    void registerObject(QObject *object, const QStringList &names);
    std::vector<Entry> m_entries;
};

// The section of a window in "Forms.ini".
QString FormSection(const QObject *window);

// ---------------------------------------------------------------- inspector rules

// Fewer than two entries show everything; otherwise the upper-case name must
// contain one upper-case entry.
bool PassesPropertyFilter(const QString &name, const QStringList &filter);
// The separator stays 20 pixels away from either side.
int ClampSeparator(int x, int clientWidth);

// ---------------------------------------------------------------- designer zones

enum class TDesignZone { TopLeft, BottomLeft, Left, TopRight, Top, BottomRight, Right, Bottom, Middle };
// The zone of a point in a control's client coordinates (8-pixel border).
TDesignZone DesignZoneAt(int x, int y, int width, int height);
// The window-system command of a zone (sizing 61440 + edge, moving 61458).
int DesignZoneCommand(TDesignZone zone);
// The new geometry when the zone is dragged by `delta` (sizes stay >= 1).
QRect DragGeometry(const QRect &start, TDesignZone zone, const QPoint &delta);
