#pragma once
// Translation of forms from the active language file: ApplyLanguage for dialogs
// (called first thing when a dialog is shown) and ApplyMainFormLanguage for the
// main window (called by its language combo's change handler).
//
// Keys are component names, so only objects with an objectName take part; Qt's
// own unnamed children (spin-box arrows, tab scrollers) are never touched.
#include <QList>
#include <QString>

class QObject;
class QWidget;

// The caption suffix of the main window (the project version); appended exactly once.
inline constexpr char16_t kVersionSuffix[] = u" V" HORVANE_VERSION;

// The application title: "砚湖通 管理软件" at start, then the main window's caption.
extern QString AppTitle;

// What kind of component an object is for translation. Widgets are recognised by
// class (QLabel, QPushButton, QToolButton as speed button, QCheckBox, QGroupBox,
// QRadioButton, a QTableView with a "columnNames" property as grid view, a
// QTreeWidget as tree view); ribbon items carry a "barKind" property with one of
// "LargeButton", "Button" (QActions), "Bar", "Tab", "DateCombo", "Combo", "Edit",
// "CheckCombo" (widgets with a "caption" property; combos are QComboBoxes).
enum class TTranslateKind {
    None, Label, Button, SpeedButton, CheckBox, GroupBox, RadioButton,
    LargeButton, BarButton, Bar, RibbonTab, DateCombo, Combo, BarEdit, CheckCombo,
    GridView, TreeView
};
TTranslateKind TranslateKindOf(const QObject* component);

// A form that lists its components in design order implements this; other forms
// are walked through their named children in creation order.
class TComponentOwner {
public:
    virtual QList<QObject*> Components() const = 0;
protected:
    ~TComponentOwner() = default;
};
QList<QObject*> FormComponents(QWidget* form);

// The font of FontSet given to a widget ("宋体" and other Windows names map to an
// installed CJK font).
void ApplyFontSet(QWidget* widget);

// Dialog translation: font, the form's caption, and the captions of labels, buttons,
// speed buttons, check boxes, group boxes, radio buttons and grid columns, from the
// section named after the form.
void ApplyLanguage(QWidget* form);

// Main-window translation from section "FrmMain": every kind of component, then the
// caption with one version suffix, the application title, MsgCaption1 and MsgCaption2.
void ApplyMainFormLanguage(QWidget* form);

// The caption without a trailing version suffix.
QString StripVersionSuffix(const QString& caption);
