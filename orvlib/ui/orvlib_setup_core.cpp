/*
 * Provides the reflection layer behind stored form settings. The stored property names come from
 * the "Properties" section of the settings document. A window's components are its named
 * descendants, minus those excluded by a negative tag or by class. Each object offers its writable
 * Qt properties, plus four geometry edges when it has a QRect geometry. These are turned into text
 * and back by kind. TFormStorage collects object, property and address entries for one window and
 * writes them to, or restores them from, one section of an ini document. Also here are the
 * inspector's filter and separator rules and the designer's edge zones and drag geometry.
 */
#include "orvlib_setup_core.h"

#include "orvlib_update.h"

#include <QMetaEnum>
#include <QMetaObject>
#include <QMetaProperty>

#include <algorithm>

namespace {

const QString kSection = QStringLiteral("Properties");
const QString kKeyPrefix = QStringLiteral("Property");
const char *const kTag = "Tag";

// The designer setting is read lazily once. Calling ReadFormDesignerSetting again rereads it.
bool g_designerRead = false;
bool g_designerEnabled = false;

// Classes of data and report components that never take part.
const char *const kExcludedClasses[] = {"TField", "TppDBPipeline", "TPPViewer", "TDxMasterview",
                                        "TDxMasterviewLevel", "TDxMasterviewColumn"};

// Qt properties that the geometry edges stand for, and ones that make no sense
// to store or edit (the name is the storage address; a locale or icon has no text).
const char *const kHiddenProperties[] = {"objectName", "geometry", "pos", "size", "x", "y",
                                         "width", "height", "locale", "windowIcon"};
// Names of the pseudo-properties put in front of the property list for objects with a geometry.
// Each is stored and edited as a whole number.
const char *const kEdges[] = {"Left", "Top", "Width", "Height"};

bool IsHidden(const char *name)
{
    return std::any_of(std::begin(kHiddenProperties), std::end(kHiddenProperties),
                       [name](const char *h) { return qstrcmp(h, name) == 0; });
}

bool HasGeometry(const QObject *object)
{
    // The property must both exist and hold a QRect, so an object whose "geometry" has another
    // type gets no edges.
    return object->metaObject()->indexOfProperty("geometry") >= 0 &&
           object->property("geometry").userType() == QMetaType::QRect;
}

TPropKind KindOf(const QMetaProperty &p)
{
    // Flag types also report isEnumType, so flags must be tested first, or they would be handled
    // as plain enumerations.
    if (p.isFlagType()) return TPropKind::Set;
    // Bool counts as an enumeration so the inspector can offer a False / True choice, as
    // EnumerationNames returns.
    if (p.isEnumType() || p.userType() == QMetaType::Bool) return TPropKind::Enumeration;
    switch (p.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return TPropKind::Integer;
    case QMetaType::QChar:
    case QMetaType::Char:
        return TPropKind::Char;
    case QMetaType::Double:
    case QMetaType::Float:
        return TPropKind::Float;
    case QMetaType::QString:
        return TPropKind::String;
    // QFont is shown as an object, although it is a value type. InspectorValueText then prints its
    // type name in parentheses.
    case QMetaType::QFont:
        return TPropKind::Object;
    default:
        break;
    }
    if (QMetaType::typeFlags(p.userType()) & QMetaType::PointerToQObject) return TPropKind::Object;
    return TPropKind::Other;
}

int EdgeValue(const QRect &r, const QString &edge)
{
    if (edge == QLatin1String("Left")) return r.x();
    if (edge == QLatin1String("Top")) return r.y();
    if (edge == QLatin1String("Width")) return r.width();
    // Any other edge name, not only "Height", gives the height.
    return r.height();
}

// Whole numbers only: "12", "-3"; not "12a", "1.5" or blanks.
bool ParseWhole(const QString &text, qlonglong *value)
{
    bool ok = false;
    *value = text.trimmed().toLongLong(&ok);
    return ok;
}

bool ParseNumber(const QString &text, double *value)
{
    bool ok = false;
    QString t = text.trimmed();
    // A decimal comma is accepted: "1,5" becomes "1.5" and parses as 1.5.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    *value = t.toDouble(&ok);
    return ok;
}

bool ParseBoolName(const QString &text, bool *value)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
        *value = true;
        return true;
    }
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
        *value = false;
        return true;
    }
    return false;
}

QMetaProperty MetaOf(const QObject *object, const TPublishedProperty &property)
{
    return object->metaObject()->property(property.metaIndex);
}

}  // namespace

// ---------------------------------------------------------------- settings

bool FormDesignerEnabled()
{
    if (!g_designerRead) ReadFormDesignerSetting();
    return g_designerEnabled;
}

void ReadFormDesignerSetting()
{
    g_designerEnabled = IniReadBool(QStringLiteral("Programm"), QStringLiteral("UseFormDesigner"), false);
    g_designerRead = true;
}

QStringList StoredPropertyList()
{
    // ApplySettingsUpdate runs before every read of the list.
    ApplySettingsUpdate();
    QStringList values;
    for (const QString &line : SettingsDocument().sectionLines(kSection)) {
        const int eq = line.indexOf(QLatin1Char('='));
        // A line without '=' still yields an entry, an empty one, so the count of values stays
        // equal to the count of lines.
        values << (eq < 0 ? QString() : line.mid(eq + 1));
    }
    return values;
}

void EnsureBaseProperties()
{
    const QStringList values = StoredPropertyList();
    int count = values.size();
    // Missing names get keys numbered after the current count. With three entries and Width
    // missing, "Property4=Width" is written; if Height is missing too, it becomes Property5.
    for (const char *name : {"Width", "Height", "Left", "Top"}) {
        // The check is case-insensitive, so an existing "width" counts as present.
        if (values.contains(QLatin1String(name), Qt::CaseInsensitive)) continue;
        ++count;
        IniWriteString(kSection, kKeyPrefix + QString::number(count), QLatin1String(name));
    }
}

void AddStoredProperty(const QString &name)
{
    const QStringList values = StoredPropertyList();
    // Unlike EnsureBaseProperties, this check is case-sensitive, so "width" and "Width" can both
    // be added.
    if (values.contains(name, Qt::CaseSensitive)) return;
    IniWriteString(kSection, kKeyPrefix + QString::number(values.size() + 1), name);
}

// ---------------------------------------------------------------- tags

int ComponentTag(const QObject *component)
{
    // A missing "Tag" property reads as an invalid variant, whose toInt is 0.
    return component->property(kTag).toInt();
}

void SetComponentTag(QObject *component, int tag)
{
    component->setProperty(kTag, tag);
}

bool IsExcludedComponent(const QObject *component)
{
    // A negative tag excludes a component no matter what its class is.
    if (ComponentTag(component) < 0) return true;
    for (const QMetaObject *m = component->metaObject(); m; m = m->superClass())
        for (const char *excluded : kExcludedClasses)
            if (qstricmp(m->className(), excluded) == 0) return true;
    return false;
}

std::vector<QObject *> FormComponents(const QObject *window)
{
    std::vector<QObject *> out;
    // findChildren searches recursively, so grandchildren count too. Unnamed objects and names
    // starting with "qt_" are left out, because the object name becomes part of the storage key.
    for (QObject *child : window->findChildren<QObject *>()) {
        const QString name = child->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_"))) out.push_back(child);
    }
    return out;
}

// ---------------------------------------------------------------- properties

std::vector<TPublishedProperty> PublishedProperties(const QObject *object)
{
    std::vector<TPublishedProperty> out;
    if (HasGeometry(object))
        for (const char *edge : kEdges) out.push_back({QLatin1String(edge), TPropKind::Integer, -1});
    const QMetaObject *meta = object->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        // Read-only properties cannot be restored, and hidden ones are covered by the edges or
        // have no text form.
        if (!p.isWritable() || IsHidden(p.name())) continue;
        out.push_back({QLatin1String(p.name()), KindOf(p), i});
    }
    return out;
}

bool FindPublishedProperty(const QObject *object, const QString &name, TPublishedProperty *found)
{
    for (const TPublishedProperty &p : PublishedProperties(object)) {
        // The first case-insensitive match wins, so "width" finds the "Width" edge before any Qt
        // property named "width".
        if (p.name.compare(name, Qt::CaseInsensitive) != 0) continue;
        *found = p;
        return true;
    }
    return false;
}

QVariant ReadProperty(const QObject *object, const TPublishedProperty &property)
{
    if (property.isEdge()) return EdgeValue(object->property("geometry").toRect(), property.name);
    return MetaOf(object, property).read(object);
}

bool WriteProperty(QObject *object, const TPublishedProperty &property, const QVariant &value)
{
    if (!property.isEdge()) return MetaOf(object, property).write(object, value);
    // Setting one edge keeps the others. moveLeft and moveTop keep the size, and setWidth and
    // setHeight keep the top-left corner. With geometry (10, 20, 100, 50), Left = 30 gives (30,
    // 20, 100, 50).
    QRect r = object->property("geometry").toRect();
    const int v = value.toInt();
    if (property.name == QLatin1String("Left"))
        r.moveLeft(v);
    else if (property.name == QLatin1String("Top"))
        r.moveTop(v);
    else if (property.name == QLatin1String("Width"))
        r.setWidth(v);
    else
        r.setHeight(v);
    return object->setProperty("geometry", r);
}

bool PropertyToText(const QObject *object, const TPublishedProperty &property, QString *text)
{
    const QVariant v = ReadProperty(object, property);
    if (!property.isEdge()) {
        const QMetaProperty p = MetaOf(object, property);
        // Flags become their key names joined by valueToKeys, and enums become a single key. This
        // is only possible for real Qt properties, never for edges.
        if (p.isFlagType()) {
            *text = QString::fromLatin1(p.enumerator().valueToKeys(v.toInt()));
            return true;
        }
        if (p.isEnumType()) {
            *text = QString::fromLatin1(p.enumerator().valueToKey(v.toInt()));
            return true;
        }
    }
    switch (v.userType()) {
    case QMetaType::Bool:
        *text = v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
        *text = QString::number(v.toDouble(), 'g', 15);
        return true;
    default:
        break;
    }
    // A type with no string conversion gives false, and saveTo then writes no key for it.
    if (!v.canConvert<QString>()) return false;
    *text = v.toString();
    return true;
}

bool PropertyFromText(QObject *object, const TPublishedProperty &property, const QString &text)
{
    switch (property.kind) {
    case TPropKind::Integer: {
        qlonglong n = 0;
        // A value that does not parse is refused before any write, so a bad text leaves the
        // property as it was.
        return ParseWhole(text, &n) && WriteProperty(object, property, n);
    }
    case TPropKind::Float: {
        double d = 0;
        return ParseNumber(text, &d) && WriteProperty(object, property, d);
    }
    case TPropKind::String:
        return WriteProperty(object, property, text);
    case TPropKind::Char:
        // Exactly one character is accepted: empty or longer text fails.
        return text.size() == 1 && WriteProperty(object, property, text.at(0));
    case TPropKind::Enumeration:
    case TPropKind::Set: {
        const QMetaProperty p = MetaOf(object, property);
        // An Enumeration or Set kind without enum type is a bool, as KindOf sets it, so it takes
        // "True" or "False" only.
        if (!p.isEnumType()) {
            bool b = false;
            return ParseBoolName(text, &b) && WriteProperty(object, property, b);
        }
        bool ok = false;
        const QByteArray key = text.trimmed().toLatin1();
        // Flags take several keys joined by '|' through keysToValue, and enums take one key name.
        const int value = p.isFlagType() ? p.enumerator().keysToValue(key.constData(), &ok)
                                         : p.enumerator().keyToValue(key.constData(), &ok);
        return ok && WriteProperty(object, property, value);
    }
    case TPropKind::Object:
    case TPropKind::Other:
        break;
    }
    const int type = MetaOf(object, property).userType();
    QVariant v(text);
    // Empty text is refused before conversion, so the value is kept rather than set to a default.
    if (text.trimmed().isEmpty() || !v.canConvert(type) || !v.convert(type)) return false;
    return WriteProperty(object, property, v);
}

QStringList EnumerationNames(const QObject *object, const TPublishedProperty &property)
{
    if (property.isEdge()) return {};
    const QMetaProperty p = MetaOf(object, property);
    // A bool gets the two names in that order.
    if (!p.isEnumType()) return {QStringLiteral("False"), QStringLiteral("True")};
    const QMetaEnum e = p.enumerator();
    std::vector<std::pair<int, QString>> values;
    for (int i = 0; i < e.keyCount(); ++i) values.emplace_back(e.value(i), QLatin1String(e.key(i)));
    // Keys are sorted by value. The stable sort keeps aliases of one value in declaration order.
    std::stable_sort(values.begin(), values.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList names;
    for (const auto &v : values) names << v.second;
    return names;
}

QString InspectorValueText(const QObject *object, const TPublishedProperty &property)
{
    const QVariant v = ReadProperty(object, property);
    switch (property.kind) {
    case TPropKind::Set:
        return QStringLiteral("(Set...)");
    case TPropKind::Float:
        // Five significant digits for display only, so 3.14159265 shows as "3.1416".
        return QString::number(v.toDouble(), 'g', 5);
    case TPropKind::Object: {
        // A value that is not a QObject pointer, such as a QFont, shows only its type name in
        // parentheses.
        if (!(QMetaType::typeFlags(v.userType()) & QMetaType::PointerToQObject))
            return QLatin1Char('(') + QLatin1String(v.typeName()) + QLatin1Char(')');
        const QObject *ref = v.value<QObject *>();
        const QString cls = QLatin1Char('(') + QLatin1String(MetaOf(object, property).typeName()) +
                            QLatin1Char(')');
        if (!ref) return cls + QStringLiteral(" (Nil)");
        // A referenced object shows its name, or, when unnamed, the declared class in parentheses.
        return ref->objectName().isEmpty() ? cls : ref->objectName();
    }
    default:
        break;
    }
    QString text;
    if (!PropertyToText(object, property, &text)) return QLatin1Char('(') + QLatin1String(v.typeName()) + QLatin1Char(')');
    return text;
}

// ---------------------------------------------------------------- registration

QString FormSection(const QObject *window)
{
    // An unnamed window falls back to its class name, so unnamed windows of one class share a
    // section.
    return window->objectName().isEmpty() ? QString::fromLatin1(window->metaObject()->className())
                                          : window->objectName();
}

void TFormStorage::registerObject(QObject *object, const QStringList &names)
{
    // The address is the upper-case object name, a dot and the published property name. A grid
    // "Grid1" with the edge Width gives "GRID1.Width". Names the object lacks are skipped.
    const QString prefix = object->objectName().toUpper() + QLatin1Char('.');
    for (const QString &name : names) {
        TPublishedProperty p;
        if (!FindPublishedProperty(object, name, &p)) continue;
        m_entries.push_back({object, p, prefix + p.name});
    }
}

void TFormStorage::registerForm(QObject *window, Mode mode, bool clearMarks)
{
    const QStringList names = StoredPropertyList();
    // The window takes the change mark itself, so it counts as changed.
    SetComponentTag(window, kTagChanged);
    // A window's visibility is never stored: it would restore a hidden window.
    QStringList windowNames;
    for (const QString &n : names)
        if (n.compare(QLatin1String("Visible"), Qt::CaseInsensitive) != 0) windowNames << n;
    registerObject(window, windowNames);
    for (QObject *component : FormComponents(window)) {
        if (IsExcludedComponent(component)) continue;
        const bool changed = ComponentTag(component) == kTagChanged;
        // All registers every component, while ChangedOnly registers only those with the change
        // mark.
        if (mode == Mode::All || changed) registerObject(component, names);
        // Only the change mark is cleared; other tags belong to the program.
        if (clearMarks && changed) SetComponentTag(component, 0);
    }
}

void TFormStorage::saveTo(TIniDocument &document, const QString &section) const
{
    for (const Entry &e : m_entries) {
        QString text;
        // Properties with no text form write no key, so the section keeps its previous value for
        // them.
        if (PropertyToText(e.object, e.property, &text)) document.setValue(section, e.address, text);
    }
}

void TFormStorage::restoreFrom(const TIniDocument &document, const QString &section) const
{
    for (const Entry &e : m_entries) {
        bool found = false;
        const QString text = document.value(section, e.address, &found);
        // Missing keys leave the property as it is, and values that fail to parse are skipped
        // without notice.
        if (found) PropertyFromText(e.object, e.property, text);
    }
}

// ---------------------------------------------------------------- inspector rules

bool PassesPropertyFilter(const QString &name, const QStringList &filter)
{
    // An empty filter, or one with a single entry, lets every name pass.
    if (filter.size() < 2) return true;
    const QString upper = name.toUpper();
    // The match is a case-insensitive substring test, so "autoFillBackground" passes on "Auto",
    // and "BorderLeft" would pass on "Left".
    return std::any_of(filter.begin(), filter.end(),
                       [&upper](const QString &entry) { return upper.contains(entry.toUpper()); });
}

int ClampSeparator(int x, int clientWidth)
{
    // Keeps at least 20 pixels on each side. With a width of 300, x = 295 becomes 280. If the
    // width is below 40, the upper limit drops under 20 and the result is 20.
    return std::max(20, std::min(x, clientWidth - 20));
}

// ---------------------------------------------------------------- designer zones

TDesignZone DesignZoneAt(int x, int y, int width, int height)
{
    // Zones are 8-pixel bands along each edge. With a width of 100, x = 95 lies past 92 and so is
    // on the right edge. The corners are where two bands meet.
    const int b = 8;
    if (x < b) {
        if (y < b) return TDesignZone::TopLeft;
        if (y > height - b) return TDesignZone::BottomLeft;
        return TDesignZone::Left;
    }
    if (y < b) return x > width - b ? TDesignZone::TopRight : TDesignZone::Top;
    if (x > width - b) return y > height - b ? TDesignZone::BottomRight : TDesignZone::Right;
    if (y > height - b) return TDesignZone::Bottom;
    return TDesignZone::Middle;
}

int DesignZoneCommand(TDesignZone zone)
{
    switch (zone) {
    case TDesignZone::Left: return 61441;
    case TDesignZone::Right: return 61442;
    case TDesignZone::Top: return 61443;
    case TDesignZone::TopLeft: return 61444;
    case TDesignZone::TopRight: return 61445;
    case TDesignZone::Bottom: return 61446;
    case TDesignZone::BottomLeft: return 61447;
    case TDesignZone::BottomRight: return 61448;
    case TDesignZone::Middle: break;
    }
    // Middle, and any value not in the switch, gives this number.
    return 61458;
}

QRect DragGeometry(const QRect &start, TDesignZone zone, const QPoint &delta)
{
    if (zone == TDesignZone::Middle) return start.translated(delta);
    int left = start.left(), top = start.top(), right = start.right(), bottom = start.bottom();
    const bool moveLeft = zone == TDesignZone::Left || zone == TDesignZone::TopLeft || zone == TDesignZone::BottomLeft;
    const bool moveRight = zone == TDesignZone::Right || zone == TDesignZone::TopRight || zone == TDesignZone::BottomRight;
    const bool moveTop = zone == TDesignZone::Top || zone == TDesignZone::TopLeft || zone == TDesignZone::TopRight;
    const bool moveBottom = zone == TDesignZone::Bottom || zone == TDesignZone::BottomLeft || zone == TDesignZone::BottomRight;
    // Each moving edge is clamped at the opposite edge, so the rectangle never turns inside out.
    // With left 10 and right 50, a Left drag of +60 stops at left = 50.
    if (moveLeft) left = std::min(left + delta.x(), right);
    if (moveRight) right = std::max(right + delta.x(), left);
    if (moveTop) top = std::min(top + delta.y(), bottom);
    if (moveBottom) bottom = std::max(bottom + delta.y(), top);
    return QRect(QPoint(left, top), QPoint(right, bottom));
}
