/*
 * Translates forms by reading each named component's texts from the language file, with the
 * current text as the default, so a missing key leaves the text unchanged. FormComponents chooses
 * the objects and TranslateKindOf classifies each one. captionOf and setCaption then read and
 * write the text that belongs to that kind: label text, button text, group title, action text or a
 * "caption" property. ApplyLanguage serves dialogs, using a section named after the form.
 * ApplyMainFormLanguage serves the main window from section FrmMain, adding hints, combo items,
 * tree nodes and the title, and updates AppTitle and the message captions.
 */
#include "core/gui/UnitTranslate.h"
#include "core/Language.h"
#include "core/SysParam.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QVariant>

QString AppTitle = QString::fromUtf8("砚湖通 管理软件");

TTranslateKind TranslateKindOf(const QObject* c)
{
    // A barKind property decides on its own: an unlisted value gives None even when the widget's
    // class would match.
    const QVariant barKind = c->property("barKind");
    if (barKind.isValid()) {
        static const QHash<QString, TTranslateKind> kinds{
            {"LargeButton", TTranslateKind::LargeButton}, {"Button", TTranslateKind::BarButton},
            {"Bar", TTranslateKind::Bar}, {"Tab", TTranslateKind::RibbonTab},
            {"DateCombo", TTranslateKind::DateCombo}, {"Combo", TTranslateKind::Combo},
            {"Edit", TTranslateKind::BarEdit}, {"CheckCombo", TTranslateKind::CheckCombo}};
        return kinds.value(barKind.toString(), TTranslateKind::None);
    }
    if (qobject_cast<const QLabel*>(c)) return TTranslateKind::Label;
    if (qobject_cast<const QPushButton*>(c)) return TTranslateKind::Button;
    if (qobject_cast<const QToolButton*>(c)) return TTranslateKind::SpeedButton;
    if (qobject_cast<const QCheckBox*>(c)) return TTranslateKind::CheckBox;
    if (qobject_cast<const QGroupBox*>(c)) return TTranslateKind::GroupBox;
    if (qobject_cast<const QRadioButton*>(c)) return TTranslateKind::RadioButton;
    // A table view without column names is left alone, since it has no keys to look up.
    if (qobject_cast<const QTableView*>(c) && c->property("columnNames").isValid())
        return TTranslateKind::GridView;
    if (qobject_cast<const QTreeWidget*>(c)) return TTranslateKind::TreeView;
    return TTranslateKind::None;
}

QList<QObject*> FormComponents(QWidget* form)
{
    if (auto* owner = dynamic_cast<TComponentOwner*>(form)) return owner->Components();
    QList<QObject*> list;
    // findChildren searches all descendants, not only direct children, so widgets nested in
    // containers take part too.
    for (QObject* o : form->findChildren<QObject*>()) {
        const QString name = o->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_"))) list.append(o);
    }
    return list;
}

void ApplyFontSet(QWidget* widget)
{
    // The substitutions are installed once per process, on the first call, before any font is set.
    static const bool substituted = [] {
        const QStringList cjk{"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Droid Sans Fallback"};
        for (const char* name : {"宋体", "新宋体", "SimSun", "NSimSun", "黑体", "SimHei",
                                 "微软雅黑", "Microsoft YaHei", "細明體", "MingLiU", "Tahoma"})
            QFont::insertSubstitutions(QString::fromUtf8(name), cjk);
        return true;
    }();
    (void)substituted;
    QFont f = widget->font();
    // An empty name keeps the widget's current family; a size of zero or less keeps its current
    // size.
    if (!FontSet.FontName.isEmpty()) f.setFamily(FontSet.FontName);
    if (FontSet.FontSize > 0) f.setPointSize(FontSet.FontSize);
    // The character set (low byte of FontCharSet) has no counterpart in Qt fonts.
    widget->setFont(f);
}

QString StripVersionSuffix(const QString& caption)
{
    const QString suffix = QString::fromUtf16(kVersionSuffix);
    // Removes only one trailing copy; a caption without the suffix comes back unchanged.
    return caption.endsWith(suffix) ? caption.left(caption.size() - suffix.size()) : caption;
}

namespace {

QString captionOf(QObject* c, TTranslateKind kind)
{
    switch (kind) {
    case TTranslateKind::Label: return static_cast<QLabel*>(c)->text();
    case TTranslateKind::Button:
    case TTranslateKind::SpeedButton:
    case TTranslateKind::CheckBox:
    case TTranslateKind::RadioButton: return static_cast<QAbstractButton*>(c)->text();
    case TTranslateKind::GroupBox: return static_cast<QGroupBox*>(c)->title();
    case TTranslateKind::LargeButton:
    case TTranslateKind::BarButton:
        if (auto* a = qobject_cast<QAction*>(c)) return a->text();
        return c->property("caption").toString();
    default: return c->property("caption").toString();
    }
}

QString hintOf(const QObject* c)
{
    if (auto* a = qobject_cast<const QAction*>(c)) return a->toolTip();
    if (auto* w = qobject_cast<const QWidget*>(c)) return w->toolTip();
    return {};
}

void setHint(QObject* c, const QString& hint)
{
    if (auto* a = qobject_cast<QAction*>(c)) a->setToolTip(hint);
    else if (auto* w = qobject_cast<QWidget*>(c)) w->setToolTip(hint);
}

bool isBarItem(TTranslateKind kind)
{
    // Relies on the enum order: LargeButton through CheckCombo are contiguous, and leaving out Bar
    // and RibbonTab leaves six item kinds.
    return kind >= TTranslateKind::LargeButton && kind <= TTranslateKind::CheckCombo && kind != TTranslateKind::Bar &&
           kind != TTranslateKind::RibbonTab;
}

void setCaption(QObject* c, TTranslateKind kind, const QString& text)
{
    // A bar item whose hint repeats its caption (or has none) keeps doing so, also
    // the items that have no hint key of their own.
    if (isBarItem(kind)) {
        // Read before the caption changes, so the comparison is with the old caption. A hint equal
        // to it follows to the new text, while a distinct hint stays.
        const QString hint = hintOf(c);
        if (hint.isEmpty() || hint == captionOf(c, kind)) setHint(c, text);
    }
    switch (kind) {
    case TTranslateKind::Label: static_cast<QLabel*>(c)->setText(text); break;
    case TTranslateKind::Button:
    case TTranslateKind::SpeedButton:
    case TTranslateKind::CheckBox:
    case TTranslateKind::RadioButton: static_cast<QAbstractButton*>(c)->setText(text); break;
    case TTranslateKind::GroupBox: static_cast<QGroupBox*>(c)->setTitle(text); break;
    case TTranslateKind::LargeButton:
    case TTranslateKind::BarButton:
        if (auto* a = qobject_cast<QAction*>(c)) { a->setText(text); break; }
        // A BarButton that is not a QAction keeps its text in the caption property, like the other
        // kinds.
        [[fallthrough]];
    default: c->setProperty("caption", text); break;
    }
}

// An item list as one text: each item followed by a line break, split back the same way.
QString itemsText(const QComboBox* combo)
{
    QString text;
    // Items A and B give A, a line break, B, a line break.
    for (int i = 0; i < combo->count(); ++i) text += combo->itemText(i) + QLatin1Char('\n');
    return text;
}

QStringList splitItemsText(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList items = text.split(QLatin1Char('\n'));
    // Only the empty piece after the final break is dropped. That text splits into A, B and an
    // empty string, and A and B come back. An empty text returns no items, which setItems turns
    // into an empty combo.
    if (!items.isEmpty() && items.last().isEmpty()) items.removeLast();
    return items;
}

// Replaces the items' texts in place where the counts allow, so that item data
// (the language combo keeps each file's name there) and the selection survive.
void setItems(QComboBox* combo, const QStringList& items)
{
    // Signals are blocked so that rewriting texts, adding, removing and reselecting emit no index
    // or text changes.
    const QSignalBlocker block(combo);
    const int current = combo->currentIndex();
    for (int i = 0; i < items.size(); ++i) {
        if (i < combo->count()) combo->setItemText(i, items[i]);
        else combo->addItem(items[i]);
    }
    while (combo->count() > items.size()) combo->removeItem(combo->count() - 1);
    // Example: three items with the third current, and a two-item list. The third item is removed,
    // and index 2 is not below the count 2, so nothing is selected.
    combo->setCurrentIndex(current < combo->count() ? current : -1);
}

void translateGridColumns(const QString& section, QTableView* view)
{
    QAbstractItemModel* model = view->model();
    if (!model) return;
    const QStringList names = view->property("columnNames").toStringList();
    // Stops at the shorter of the names and the model's columns; each header's key is its column
    // name plus .Caption.
    for (int j = 0; j < names.size() && j < model->columnCount(); ++j) {
        const QString current = model->headerData(j, Qt::Horizontal).toString();
        model->setHeaderData(j, Qt::Horizontal, ReadLangString(section, names[j] + ".Caption", current));
    }
}

void translateTree(const QString& section, QTreeWidget* tree)
{
    // Nodes are numbered depth first: a node, its children, then its next sibling.
    int index = 0;
    const QString prefix = tree->objectName() + ".Items[";
    // std::function lets the lambda call itself, and index is shared by all calls. A top item A
    // with children A1 and A2, then B, gives Items[0] to Items[3] in that order.
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        item->setText(0, ReadLangString(section, prefix + QString::number(index++) + "].Text", item->text(0)));
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i));
}

} // namespace

void ApplyLanguage(QWidget* form)
{
    ApplyFontSet(form);
    const QString section = form->objectName();
    // The form's own caption uses the key made of its name plus .Caption, in its own section.
    form->setWindowTitle(ReadLangString(section, section + ".Caption", form->windowTitle()));
    for (QObject* c : FormComponents(form)) {
        const TTranslateKind kind = TranslateKindOf(c);
        // Only these kinds and grid views are translated in dialogs; bar items and tree views keep
        // their text here.
        switch (kind) {
        case TTranslateKind::Label:
        case TTranslateKind::Button:
        case TTranslateKind::SpeedButton:
        case TTranslateKind::CheckBox:
        case TTranslateKind::GroupBox:
        case TTranslateKind::RadioButton:
            setCaption(c, kind, ReadLangString(section, c->objectName() + ".Caption", captionOf(c, kind)));
            break;
        case TTranslateKind::GridView:
            translateGridColumns(section, static_cast<QTableView*>(c));
            break;
        default: break;
        }
    }
}

void ApplyMainFormLanguage(QWidget* form)
{
    const QString section = QStringLiteral("FrmMain");
    for (QObject* c : FormComponents(form)) {
        const TTranslateKind kind = TranslateKindOf(c);
        const QString name = c->objectName();
        auto caption = [&] {
            setCaption(c, kind, ReadLangString(section, name + ".Caption", captionOf(c, kind)));
        };
        // The hint's default is the caption just set, so a file that translates
        // only the caption gives the hint the same text.
        auto hint = [&] { setHint(c, ReadLangString(section, name + ".Hint", captionOf(c, kind))); };
        // BarButton, Bar, RibbonTab, DateCombo and the widget kinds reach the default and get only
        // a caption; a BarButton's hint then follows setCaption's rule.
        switch (kind) {
        case TTranslateKind::None: break;
        case TTranslateKind::GridView: translateGridColumns(section, static_cast<QTableView*>(c)); break;
        case TTranslateKind::TreeView: translateTree(section, static_cast<QTreeWidget*>(c)); break;
        case TTranslateKind::LargeButton:
        case TTranslateKind::BarEdit:
            caption();
            hint();
            break;
        case TTranslateKind::Combo:
            caption();
            hint();
            if (auto* combo = qobject_cast<QComboBox*>(c))
                setItems(combo, splitItemsText(ReadLangString(section, name + ".Items.Text", itemsText(combo))));
            break;
        case TTranslateKind::CheckCombo:
            caption();
            if (auto* combo = qobject_cast<QComboBox*>(c)) {
                // Each item of a check combo has its own Description key, and the item count never
                // changes.
                for (int i = 0; i < combo->count(); ++i)
                    combo->setItemText(i, ReadLangString(section, name + ".Items[" + QString::number(i) + "].Description",
                                                         combo->itemText(i)));
            }
            break;
        default: caption(); break;
        }
    }

    // The version suffix is stripped before the lookup and added back once, so repeated language
    // changes never stack it.
    const QString caption =
        ReadLangString(section, "FrmMain.Caption", StripVersionSuffix(form->windowTitle())) + QString::fromUtf16(kVersionSuffix);
    form->setWindowTitle(caption);
    // With a FrmMain.Caption key, AppTitle is the translated text without the suffix; without one,
    // it is the full window caption including the suffix.
    AppTitle = ReadLangString(section, "FrmMain.Caption", caption);
    MsgCaption1 = ReadLangString("Message", "MsgCaption1", QString::fromUtf8("系统提示"));
    MsgCaption2 = ReadLangString("Message", "MsgCaption2", QString::fromUtf8("请确认..."));
}
