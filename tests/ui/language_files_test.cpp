// The shipped language files against what the program reads. Keys are found two ways,
// because neither alone sees them all:
// - the sources: every [Message] key ("Msg…" literals, wherever they travel: tables,
//   helpers) and every literal key of Msg/MessageText/Res/ReadLangString calls;
// - a run: a started main window is translated, and every command of the window is
//   triggered with a terminal checked and selected, so that each dialog the commands
//   open is shown (and translated) through ExecDialog; every lookup is recorded.
// Both shipped files must hold every key, the same keys, keep the blanks and the
// placeholders of the built-in texts; English shows no Chinese text; and a change
// Chinese → English → Chinese leaves the window as it was.
#include "ui/DownloadFixture.h"
#include "ui/Screenshot.h"
#include <QDateTime>

#include "core/gui/UnitLogin.h"
#include "core/gui/UnitTranslate.h"
#include "ui/window/MainWindowLink.h"
#include "ui/dialogs/staff/UnitCopyPower.h"
#include "ui/dialogs/staff/UnitEditUser.h"
#include "ui/dialogs/staff/UnitVerifyMode.h"
#include "ui/dialogs/staff/UnitInputDept.h"
#include "ui/dialogs/staff/UnitSdept.h"
#include "ui/dialogs/staff/UnitSetPower.h"
#include "ui/dialogs/terminal/UnitSetRing.h"
#include "ui/dialogs/terminal/UnitSetStatus.h"
#include "ui/dialogs/terminal/UnitSetgroup.h"
#include "ui/dialogs/tools/UDownLoadLog.h"
#include "ui/dialogs/tools/UnitAttPic.h"
#include "ui/dialogs/tools/UnitMessage.h"
#include "ui/dialogs/tools/UnitNetinfo.h"
#include "core/MemTable.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDirIterator>
#include <QGroupBox>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <map>
#include <set>

namespace {

const QString kSourceRoot = QStringLiteral(HORVANE_TEST_DATA "/../..");
const QStringList kShippedFiles{"Chinese.ini", "English.ini"};
// The main program's sources (the USB tool has language files of its own).
const QStringList kSourceDirs{"core", "terminal", "ui", "platform"};

struct TKeyUse {
    QString where;   // file:line, or the form that read it
    QString def;     // the built-in text, when known
    bool hasDefault = false;
};
using TKey = std::pair<QString, QString>;   // section, key (as written in the code)
using TKeyUses = std::map<TKey, TKeyUse>;

TKey Folded(const TKey& k) { return {k.first.toLower(), k.second.toLower()}; }

// ---- the sources ------------------------------------------------------------------

struct TToken {
    enum Kind { Ident, String, Punct } kind;
    QString text;
    int line;
};

QString Unescape(const QString& body)
{
    QString out;
    for (int i = 0; i < body.size(); ++i) {
        if (body[i] != '\\' || i + 1 >= body.size()) {
            out += body[i];
            continue;
        }
        const QChar c = body[++i];
        out += c == 'n' ? QChar('\n') : c == 't' ? QChar('\t') : c == 'r' ? QChar('\r') : c;
    }
    return out;
}

// C++ tokens without comments, character literals or preprocessor lines; adjacent
// string literals are joined, prefixes (u8, u, L) dropped.
QList<TToken> Tokenize(const QString& s)
{
    QList<TToken> tokens;
    int line = 1;
    bool lineStart = true;
    for (int i = 0; i < s.size();) {
        const QChar c = s[i];
        if (c == '\n') { ++line; ++i; lineStart = true; continue; }
        if (c.isSpace()) { ++i; continue; }
        if (lineStart && c == '#') {   // a preprocessor line, with its continuations
            while (i < s.size() && !(s[i] == '\n' && s[i - 1] != '\\')) i++;
            continue;
        }
        lineStart = false;
        if (s.mid(i, 2) == "//") { while (i < s.size() && s[i] != '\n') ++i; continue; }
        if (s.mid(i, 2) == "/*") {
            const int end = s.indexOf("*/", i + 2);
            line += s.mid(i, (end < 0 ? s.size() : end) - i).count('\n');
            i = end < 0 ? s.size() : end + 2;
            continue;
        }
        if (c == '\'') {
            for (++i; i < s.size() && s[i] != '\''; ++i) if (s[i] == '\\') ++i;
            ++i;
            continue;
        }
        if (c == '"') {
            int j = i + 1;
            for (; j < s.size() && s[j] != '"'; ++j) if (s[j] == '\\') ++j;
            const QString text = Unescape(s.mid(i + 1, j - i - 1));
            if (!tokens.isEmpty() && tokens.last().kind == TToken::String) tokens.last().text += text;
            else tokens.append({TToken::String, text, line});
            i = j + 1;
            continue;
        }
        if (c.isLetter() || c == '_') {
            int j = i;
            while (j < s.size() && (s[j].isLetterOrNumber() || s[j] == '_')) ++j;
            const QString word = s.mid(i, j - i);
            if (j < s.size() && s[j] == '"' && (word == "u8" || word == "u" || word == "L")) { i = j; continue; }
            if (j < s.size() && s[j] == '"' && word.endsWith('R')) {   // raw string R"d( … )d"
                const int open = s.indexOf('(', j);
                const QString close = ")" + s.mid(j + 1, open - j - 1) + "\"";
                const int end = s.indexOf(close, open);
                tokens.append({TToken::String, s.mid(open + 1, end - open - 1), line});
                line += s.mid(i, end - i).count('\n');
                i = end + close.size();
                continue;
            }
            tokens.append({TToken::Ident, word, line});
            i = j;
            continue;
        }
        if (c.isDigit()) {
            while (i < s.size() && (s[i].isLetterOrNumber() || s[i] == '.' || s[i] == '\'')) ++i;
            continue;
        }
        tokens.append({TToken::Punct, QString(c), line});
        ++i;
    }
    return tokens;
}

struct TSourceScan {
    TKeyUses keys;
    QStringList indirect;   // lookups whose key the scan cannot see
    QStringList forms;      // section names of the forms the sources build
};

// The default that follows a key: "text", QStringLiteral("text"), QString::fromUtf8("text"), U("text").
bool DefaultAt(const QList<TToken>& t, int i, QString* def)
{
    if (i >= t.size() || t[i].text != ",") return false;
    ++i;
    while (i < t.size() && t[i].kind != TToken::String) {
        static const QStringList wrappers{"QStringLiteral", "QString", "fromUtf8", "U", "::", ":", "("};
        if (!wrappers.contains(t[i].text)) return false;
        ++i;
    }
    if (i >= t.size()) return false;
    *def = t[i].text;
    return true;
}

void ScanFile(const QString& path, const QString& shown, TSourceScan* scan)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return;
    const QList<TToken> t = Tokenize(QString::fromUtf8(f.readAll()));
    auto isText = [&](int i, const char* text) { return i < t.size() && t[i].text == QLatin1String(text); };
    auto isString = [&](int i) { return i < t.size() && t[i].kind == TToken::String; };

    // Names bound to a literal in this file (const char* const kSection = "FrmSet").
    QHash<QString, QString> constants;
    for (int i = 0; i + 2 < t.size(); ++i)
        if (t[i].kind == TToken::Ident && t[i + 1].text == "=" && isString(i + 2)) constants[t[i].text] = t[i + 2].text;

    auto add = [&](const QString& section, int keyAt) {
        TKeyUse use{shown + ":" + QString::number(t[keyAt].line), QString(), false};
        use.hasDefault = DefaultAt(t, keyAt + 1, &use.def);
        auto [it, added] = scan->keys.emplace(TKey{section, t[keyAt].text}, use);
        if (!added && !it->second.hasDefault && use.hasDefault) it->second = use;
    };
    static const QRegularExpression messageKey("^Msg[A-Za-z0-9_]*$");
    static const QRegularExpression formName("^Frm[A-Z][A-Za-z0-9_]*$");
    for (int i = 0; i < t.size(); ++i) {
        if (isString(i) && messageKey.match(t[i].text).hasMatch()) add("Message", i);
        if (t[i].kind != TToken::Ident || !isText(i + 1, "(")) continue;
        const bool declaration = i > 0 && t[i - 1].kind == TToken::Ident && t[i - 1].text != "return";
        if (declaration) continue;   // QString Res(const char* key, …)
        const QString& call = t[i].text;
        const int arg = i + 2;
        if ((call == "Msg" || call == "MessageText") && isString(arg)) add("Message", arg);
        if (call == "Res" || call == "UpgradeText") {
            if (isString(arg)) add("Resource", arg);
            else scan->indirect << shown + ":" + QString::number(t[i].line);
        }
        if (call == "ReadLangString" && isText(arg + 1, ",")) {
            QString section = isString(arg) ? t[arg].text : constants.value(t[arg].text);
            if (isString(arg + 2) && !section.isEmpty()) add(section, arg + 2);
        }
        // The forms: a dialog names itself (its section) in its constructor.
        const bool onSelf = i == 0 || (t[i - 1].text != ">" && t[i - 1].text != ".");
        if ((call == "TDialogBase" || (call == "setObjectName" && onSelf)) && arg < t.size()) {
            const QString name = isString(arg) ? t[arg].text : constants.value(t[arg].text);
            if (formName.match(name).hasMatch() && !scan->forms.contains(name)) scan->forms << name;
        }
    }
}

TSourceScan ScanSources()
{
    TSourceScan scan;
    for (const QString& dir : kSourceDirs) {
        QDirIterator it(kSourceRoot + "/" + dir, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            ScanFile(path, dir + path.mid(path.indexOf("/" + dir + "/") + dir.size() + 1), &scan);
        }
    }
    return scan;
}

// ---- the shipped files --------------------------------------------------------------

QString ShippedFile(const QString& name) { return kSourceRoot + "/resources/" + name; }

// The keys of a file in its own order: section -> keys (as written).
std::map<QString, QStringList> KeysOf(const QString& path)
{
    std::map<QString, QStringList> keys;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return keys;
    QString section;
    for (const QString& raw : QString::fromUtf8(f.readAll()).split('\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(';')) continue;
        if (line.startsWith('[')) section = line.mid(1, line.indexOf(']') - 1).trimmed();
        else if (line.contains('=')) keys[section] << line.left(line.indexOf('=')).trimmed();
    }
    return keys;
}

// A text as a language file writes it: line breaks as "\\r\\n", quoted when blanks at its
// ends matter (the reader trims unquoted values).
QString FileValue(QString text)
{
    text.replace("\n", "\\r\\n");
    return !text.isEmpty() && (text.front().isSpace() || text.back().isSpace()) ? '"' + text + '"' : text;
}

bool HasHan(const QString& text)
{
    for (const QChar c : text)
        if (c.script() == QChar::Script_Han) return true;
    return false;
}

QStringList Placeholders(const QString& text)
{
    static const QRegularExpression re("%[ds]");
    QStringList out;
    for (auto it = re.globalMatch(text); it.hasNext();) out << it.next().captured();
    return out;
}

// ---- what a window shows ------------------------------------------------------------

// name/what -> text, for every text the user can see in the widget and below it
// (window title, labels, buttons, group titles, tabs, combo items, trees, grid headers,
// actions and their hints, ribbon captions). Data views (the information memo, the
// terminal list, the department tree, grid cells) are left out.
std::map<QString, QString> ShownTexts(QWidget* root, const QSet<QString>& dataViews = {})
{
    std::map<QString, QString> texts;
    auto put = [&](const QObject* o, const QString& what, const QString& text) {
        if (!text.trimmed().isEmpty()) texts[o->objectName() + "/" + what] = text;
    };
    put(root, "title", root->windowTitle());
    QList<QObject*> objects{root};
    objects += root->findChildren<QObject*>();
    for (QObject* o : objects) {
        if (o->objectName().isEmpty() || o->objectName().startsWith("qt_") || dataViews.contains(o->objectName()))
            continue;
        put(o, "caption", o->property("caption").toString());
        if (auto* a = qobject_cast<QAction*>(o)) {
            put(o, "text", a->text());
            put(o, "hint", a->toolTip());
        } else if (auto* w = qobject_cast<QWidget*>(o)) {
            put(o, "hint", w->toolTip());
        }
        if (auto* l = qobject_cast<QLabel*>(o)) put(o, "text", l->text());
        if (auto* b = qobject_cast<QAbstractButton*>(o)) put(o, "text", b->text());
        if (auto* g = qobject_cast<QGroupBox*>(o)) put(o, "title", g->title());
        if (auto* tabs = qobject_cast<QTabWidget*>(o))
            for (int i = 0; i < tabs->count(); ++i) put(o, QString("tab%1").arg(i), tabs->tabText(i));
        if (auto* c = qobject_cast<QComboBox*>(o))
            for (int i = 0; i < c->count(); ++i) put(o, QString("item%1").arg(i), c->itemText(i));
        if (auto* tree = qobject_cast<QTreeWidget*>(o)) {
            int n = 0;
            for (QTreeWidgetItemIterator it(tree); *it; ++it) put(o, QString("node%1").arg(n++), (*it)->text(0));
            if (!tree->isHeaderHidden())
                for (int c = 0; c < tree->columnCount(); ++c)
                    put(o, QString("column%1").arg(c), tree->headerItem()->text(c));
        }
        if (auto* view = qobject_cast<QTableView*>(o); view && view->model())
            for (int c = 0; c < view->model()->columnCount(); ++c)
                put(o, QString("column%1").arg(c), view->model()->headerData(c, Qt::Horizontal).toString());
    }
    return texts;
}

// The main window's views that show data rather than fixed texts.
const QSet<QString> kMainDataViews{"cx_info", "cxListView1", "cxTreeView1", "SB_Text"};

// ---- the run ----------------------------------------------------------------------

struct TRun {
    TKeyUses lookups;                 // every lookup, with the text it replaced
    QStringList notTranslated;        // English run: texts still in Chinese
    QStringList shownForms;           // forms shown through ExecDialog
    QStringList outsideExecDialog;    // modal windows that did not come through ExecDialog
    QStringList layoutFaults;         // texts a dialog cuts off, dialogs not centred on the window
};

// What a shown dialog cuts off: a label, button or group title narrower than its text,
// a title wider than the window's title bar can show; and whether it opened centred
// on the window that owns it.
QStringList LayoutFaults(QDialog& d)
{
    QStringList faults;
    const QString name = d.objectName() + " ";
    auto textWidth = [](const QWidget* w, QString text) {
        text.remove(QRegularExpression("&(?!&)"));
        int widest = 0;
        for (const QString& line : text.split('\n')) widest = std::max(widest, w->fontMetrics().horizontalAdvance(line));
        return widest;
    };
    for (QWidget* c : d.findChildren<QWidget*>()) {
        if (!c->isVisible()) continue;
        QString text;
        int need = 0;
        if (auto* l = qobject_cast<QLabel*>(c); l && !l->text().isEmpty() && l->pixmap().isNull()) {
            text = l->text();
            if (l->wordWrap()) {
                if (l->height() < l->heightForWidth(l->width())) faults << name + l->objectName() + " (wrapped, too low): " + text;
                continue;
            }
            need = textWidth(l, text);
        } else if (auto* b = qobject_cast<QPushButton*>(c); b && !b->text().isEmpty()) {
            text = b->text();
            need = textWidth(b, text) + (b->icon().isNull() ? 0 : b->iconSize().width()) + 4;
        } else if (auto* b = qobject_cast<QAbstractButton*>(c); b && (qobject_cast<QCheckBox*>(c) || qobject_cast<QRadioButton*>(c))) {
            text = b->text();
            need = b->sizeHint().width();
        } else if (auto* g = qobject_cast<QGroupBox*>(c); g && !g->title().isEmpty()) {
            text = g->title();
            need = textWidth(g, text) + 8;
        }
        if (need > c->width())
            faults << name + c->objectName() + " (" + QString::number(c->width()) + " px for " + QString::number(need) + "): " + text;
    }
    QFont bold = d.font();
    bold.setBold(true);
    const int title = QFontMetrics(bold).horizontalAdvance(d.windowTitle());
    if (title + 60 > d.width())
        faults << name + "title (" + QString::number(d.width()) + " px for " + QString::number(title + 60) + "): " + d.windowTitle();
    if (QWidget* owner = d.parentWidget() ? d.parentWidget()->window() : nullptr) {
        const QPoint off = d.frameGeometry().center() - owner->frameGeometry().center();
        const QRect screen = owner->screen()->availableGeometry();
        // A dialog pushed back onto the screen cannot be centred.
        const bool onEdge = d.frameGeometry().left() <= screen.left() || d.frameGeometry().top() <= screen.top() ||
                            d.frameGeometry().right() >= screen.right() || d.frameGeometry().bottom() >= screen.bottom();
        if ((std::abs(off.x()) > 3 || std::abs(off.y()) > 3) && !onEdge)
            faults << name + "not centred on the window (" + QString::number(off.x()) + ", " + QString::number(off.y()) + " off)";
    } else {
        faults << name + "has no owner window";
    }
    return faults;
}

// A main window over a simulated terminal, in the shipped language `language`, whose
// every command is triggered once; dialogs are shown, then closed.
struct CommandSweep : DownloadFixture {
    // The shipped files in the program folder, listed in the language combo as at start-up.
    void OfferShippedLanguages()
    {
        for (const QString& f : kShippedFiles) QFile::copy(ShippedFile(f), folder.file(f));
        const QSignalBlocker block(w->findChild<QComboBox*>("C_Language"));
        w->findChild<QComboBox*>("C_Language")->clear();
        for (const QString& name : ListLanguages()) w->findChild<QComboBox*>("C_Language")->addItem(name, name);
    }

    TRun Run(const QString& language)
    {
        TRun run;
        OfferShippedLanguages();
        SetLangLookupObserver([&](const QString& section, const QString& key, const QString& def) {
            run.lookups.emplace(TKey{section, key}, TKeyUse{"the running " + section, def, true});
        });
        w->findChild<QComboBox*>("C_Language")->setCurrentIndex(w->findChild<QComboBox*>("C_Language")->findText(language));
        const bool english = language == "English";
        auto notChinese = [&](const QString& where, const QString& text) {
            if (english && HasHan(text)) run.notTranslated << where + ": " + text;
        };
        for (const auto& [what, text] : ShownTexts(w.get(), kMainDataViews)) notChinese("FrmMain " + what, text);

        // One terminal on the simulated one, checked and selected; OK to notices,
        // Cancel to every question, so nothing is changed.
        AddSim("1", "Sim");
        Reload();
        w->findChild<QListView*>("cxListView1")->setCurrentIndex(w->findChild<QListView*>("cxListView1")->model()->index(0, 0));
        // One person in the root department, both selected on the staff tab.
        w->show();
        QCoreApplication::processEvents();
        Exec("Insert into Userinfo (Userid, Name, Deptid) values ('1', 'Ann', ?)",
             {Scalar("Select min(Deptid) from Dept")});
        w->findChild<QTabWidget*>("dxRibbon1")->setCurrentIndex(2);
        if (w->findChild<QTreeWidget*>("cxTreeView1")->topLevelItemCount() > 0) w->findChild<QTreeWidget*>("cxTreeView1")->setCurrentItem(w->findChild<QTreeWidget*>("cxTreeView1")->topLevelItem(0));
        w->findChild<QAction*>("S_SearchU")->trigger();
        w->findChild<QTableView*>("cxGrid2")->selectRow(0);
        // The popup menus enable their items as a right-click opens them.
        auto rightClick = [](QAbstractItemView* view, const QModelIndex& index) {
            emit view->customContextMenuRequested(view->visualRect(index).center());
        };
        rightClick(w->findChild<QTreeWidget*>("cxTreeView1"), w->findChild<QTreeWidget*>("cxTreeView1")->model()->index(0, 0));
        rightClick(w->findChild<QTableView*>("cxGrid2"), w->findChild<QTableView*>("cxGrid2")->model()->index(0, 0));
        w->findChild<QTabWidget*>("dxRibbon1")->setCurrentIndex(0);
        rightClick(w->findChild<QListView*>("cxListView1"), w->findChild<QListView*>("cxListView1")->model()->index(0, 0));
        for (QMenu* menu : w->findChildren<QMenu*>()) menu->close();
        boxes.answers.clear();
        SetMessageBoxHook([&](const QString& text, const QString& caption, unsigned flags) {
            notChinese("message box", caption + " | " + text);
            return (flags & 0x0F) == 0x04 ? int(IDNO) : (flags & 0x0F) == 0x01 ? int(IDCANCEL) : int(IDOK);
        });
        auto showForm = [&](QDialog& d) {
            d.show();
            QCoreApplication::processEvents();
            run.shownForms << d.objectName();
            run.layoutFaults << LayoutFaults(d);
            Snapshot(d, qPrintable("dialog-" + language + "-" + d.objectName()));
            // A dialog's hints are not translated (only its captions are).
            for (const auto& [what, text] : ShownTexts(&d))
                if (!what.endsWith("/hint")) notChinese(d.objectName() + " " + what, text);
            d.reject();
            return int(QDialog::Rejected);
        };
        SetDialogExecHook(showForm);
        {   // the login, which start-up shows when a password is set
            TFrmLogin login(w.get());
            showForm(login);
        }
        // Dialogs that no command of the window opens yet (their commands are still
        // being wired), shown directly so that their keys are read too.
        const QStringList person{"1"};
        TMemTable toolTable;
        const std::function<std::unique_ptr<QDialog>()> direct[] = {
            [&] { return std::make_unique<TFrmSetRing>(nullptr, w.get()); },
            [&] { return std::make_unique<TFrmSetGroup>(nullptr, w.get()); },
            [&] { return std::make_unique<TFrmSetStatus>(w->Link(), 0, nullptr, w.get()); },
            [&] { return std::make_unique<TFrmInputDept>(QString(), w.get()); },
            [&] { return std::make_unique<TFrmSdept>(*DM, person, w.get()); },
            [&] { return std::make_unique<TFrmSetPower>(*DM, person, w.get()); },
            [&] { return std::make_unique<TFrmCopyPower>(*DM, person, w.get()); },
            [&] { return std::make_unique<TFrmEditUser>(w.get()); },
            [&] { return std::make_unique<TFrmVerifyMode>(SysParam.DeviceType, true, w.get()); },
            [&] { return std::make_unique<TFrmDownLoadLog>(1, w.get()); },
            [&] { return std::make_unique<TFrmNetinfo>(w->Link(), 0, TNetParams{}, w.get()); },
            [&] { return std::make_unique<TFrmMessage>(w->Link(), 0, toolTable, w.get()); },
            [&] { return std::make_unique<TFrmAttPic>(w->Link(), 0, toolTable, w.get()); },
        };
        for (const auto& make : direct) showForm(*make());
        // A modal loop that did not come through ExecDialog would hang the run: close it.
        QTimer watchdog;
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                run.outsideExecDialog << modal->objectName() + " (" + modal->metaObject()->className() + ")";
                if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
                else modal->close();
            }
        });
        watchdog.start(50);
        const QList<QAction*> actions = w->findChildren<QAction*>(QRegularExpression("^S_"));
        for (QAction* a : actions) {
            if (a->objectName() == "S_Exit" || !a->isEnabled()) continue;
            a->trigger();
            for (int i = 0; i < 20 && (Busy || PortBusy); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        if (QAction* end = w->findChild<QAction*>("S_End"); end && end->isEnabled()) end->trigger();
        notChinese("information memo", w->findChild<QPlainTextEdit*>("cx_info")->toPlainText());
        // The record grid with one record of today, as the user sees it.
        Exec("Insert into Checkinout (Userid, CheckTime, CheckType, Sensorid) values ('1', ?, 'I', '1')",
             {QDateTime::currentDateTime().toString("yyyy-MM-dd 07:08:09")});
        w->findChild<QTabWidget*>("dxRibbon1")->setCurrentIndex(3);
        w->findChild<QAction*>("S_Search")->trigger();
        Snapshot(*w, qPrintable("main-" + language + "-records"));
        if (auto* fields = w->findChild<QComboBox*>("E_Field"); fields && !qgetenv("HORVANE_SCREENSHOTS").isEmpty()) {
            fields->showPopup();
            Snapshot(*fields->view()->window(), qPrintable("main-" + language + "-export-fields"));
            fields->hidePopup();
        }
        SetLangLookupObserver({});
        run.notTranslated.removeDuplicates();
        return run;
    }
};

struct LanguageFiles : ::testing::Test {
    static const TSourceScan& Sources()
    {
        static const TSourceScan scan = ScanSources();
        return scan;
    }
    // The sweep in English, once for the tests that read it.
    static const TRun& EnglishRun()
    {
        static const TRun run = [] {
            struct Sweep : CommandSweep { void TestBody() override {} } sweep;
            return sweep.Run("English");
        }();
        return run;
    }
    static const TRun& ChineseRun()
    {
        static const TRun run = [] {
            struct Sweep : CommandSweep { void TestBody() override {} } sweep;
            return sweep.Run("Chinese");
        }();
        return run;
    }
};

// A key whose text needs no translation: data (department nodes); item lists that are
// values, not words (the language files themselves, date patterns, the separators
// "Tab" and "Space" that the export reads by their text); a hint, whose default is the
// caption the same file just gave; a text without a letter; or the placeholder
// caption of an item the window never shows (its own name).
bool NeedsNoText(const TKey& key, const TKeyUse& use)
{
    static const QStringList valueLists{"C_Language.Items.Text", "E_DTFormat.Items.Text", "E_Space.Items.Text"};
    if (key.second.startsWith("cxTreeView1.Items[") || key.second.endsWith(".Hint")) return true;
    if (key.first == "FrmMain" && valueLists.contains(key.second)) return true;
    if (!use.hasDefault) return false;
    if (std::none_of(use.def.begin(), use.def.end(), [](QChar c) { return c.isLetter(); })) return true;
    return key.second == use.def + ".Caption" || key.second == use.def + ".Hint";
}

TEST_F(LanguageFiles, HoldEveryKeyTheCodeReads)
{
    ASSERT_GT(Sources().keys.size(), 100u) << "the source scan found almost nothing: " << kSourceRoot.toStdString();
    EXPECT_TRUE(Sources().indirect.isEmpty())
        << "Res()/UpgradeText() with a key that is not a literal (write the key as a literal, so that this test sees it): "
        << Sources().indirect.join(", ").toStdString();
    TKeyUses keys = Sources().keys;
    for (const auto& [key, use] : EnglishRun().lookups) keys.emplace(key, use);

    for (const QString& file : kShippedFiles) {
        IniFile ini(ShippedFile(file));
        // Listed as lines to add, with the built-in texts, by section.
        std::map<QString, QStringList> missing;
        int count = 0;
        for (const auto& [key, use] : keys) {
            if (NeedsNoText(key, use) || !ini.readString(key.first, key.second).isEmpty()) continue;
            missing[key.first] << "; " + use.where + "\n" + key.second + "=" + FileValue(use.def);
            ++count;
        }
        QString text;
        for (const auto& [section, lines] : missing) text += "[" + section + "]\n" + lines.join('\n') + "\n";
        EXPECT_EQ(count, 0) << "resources/" << file.toStdString() << " lacks these keys (shown with the built-in "
                            << "texts; add them, translated, to every shipped language file):\n" << text.toStdString();
    }
}

// A key written twice in one section leaves one of its texts unread, whichever that is.
TEST_F(LanguageFiles, BothHoldTheSameKeysEachOnce)
{
    std::set<TKey> folded[2];
    std::map<TKey, TKey> written;
    for (int f = 0; f < 2; ++f) {
        QStringList twice;
        for (const auto& [section, keys] : KeysOf(ShippedFile(kShippedFiles[f])))
            for (const QString& key : keys) {
                if (!folded[f].insert(Folded({section, key})).second) twice << "  [" + section + "] " + key;
                written[Folded({section, key})] = {section, key};
            }
        EXPECT_TRUE(twice.isEmpty()) << "resources/" << kShippedFiles[f].toStdString() << " holds these keys twice:\n"
                                     << twice.join('\n').toStdString();
    }
    for (int f = 0; f < 2; ++f) {
        QStringList missing;
        for (const TKey& k : folded[1 - f])
            if (!folded[f].count(k)) missing << "  [" + written[k].first + "] " + written[k].second;
        EXPECT_TRUE(missing.isEmpty()) << "resources/" << kShippedFiles[f].toStdString() << " lacks what resources/"
                                       << kShippedFiles[1 - f].toStdString() << " holds:\n"
                                       << missing.join('\n').toStdString();
    }
}

// A text whose leading or trailing blank matters is quoted in the file (the reader
// trims unquoted values), and a translation keeps the placeholders of the built-in
// text in their order (they are filled in that order).
TEST_F(LanguageFiles, KeepBlanksAndPlaceholdersOfTheBuiltInTexts)
{
    for (const QString& file : kShippedFiles) {
        IniFile ini(ShippedFile(file));
        QStringList faults;
        for (const auto& [key, use] : Sources().keys) {
            const QString value = ini.readString(key.first, key.second);
            if (!use.hasDefault || value.isEmpty()) continue;
            const QString def = ExpandLangLineBreaks(use.def), text = ExpandLangLineBreaks(value);
            const QString where = "  [" + key.first + "] " + key.second + ": ";
            if ((def.front().isSpace() && !text.front().isSpace()) || (def.back().isSpace() && !text.back().isSpace()))
                faults << where + "\"" + text + "\" lost a blank at its ends that the built-in text \"" + def +
                              "\" has (quote the value)";
            if (Placeholders(def) != Placeholders(text))
                faults << where + "placeholders " + Placeholders(text).join(' ') + " instead of " +
                              Placeholders(def).join(' ');
        }
        EXPECT_TRUE(faults.isEmpty()) << "resources/" << file.toStdString() << ":\n" << faults.join('\n').toStdString();
    }
}

// The five groups of a terminal have one name wherever they show: the terminal tree, the
// new-terminal dialog and the rights dialog.
TEST_F(LanguageFiles, TheGroupsHaveOneName)
{
    for (const QString& file : kShippedFiles) {
        IniFile ini(ShippedFile(file));
        const QStringList fromNew = ExpandLangLineBreaks(ini.readString("FrmNew", "E_Group.Items.Text")).split('\n');
        ASSERT_EQ(fromNew.size(), 5) << file.toStdString();
        for (int i = 0; i < 5; ++i) {
            const QString tree = ini.readString("FrmMain", QString("cxTreeView2.Items[%1].Text").arg(i + 1));
            EXPECT_EQ(ini.readString("FrmSetPower", QString("cxTreeView1.Items[%1].Text").arg(i)), tree)
                << file.toStdString();
            EXPECT_EQ(fromNew[i], tree) << file.toStdString();
        }
    }
}

TEST_F(LanguageFiles, EnglishShowsNoChineseText)
{
    const TRun& run = EnglishRun();
    EXPECT_TRUE(run.notTranslated.isEmpty()) << "texts not taken from English.ini:\n  "
                                             << run.notTranslated.join("\n  ").toStdString();
    EXPECT_TRUE(run.outsideExecDialog.isEmpty())
        << "modal windows not opened through ExecDialog: " << run.outsideExecDialog.join(", ").toStdString();
}

// Every form the sources build was shown by some command of the run, so that its keys
// were read; a form no command opens there needs a way in here.
TEST_F(LanguageFiles, TheRunShowsEveryDialog)
{
    QStringList notShown;
    for (const QString& form : Sources().forms)
        if (form != "FrmMain" && !EnglishRun().shownForms.contains(form)) notShown << form;
    EXPECT_TRUE(notShown.isEmpty()) << "no command of the main window showed " << notShown.join(", ").toStdString()
                                    << " through ExecDialog with one terminal checked and selected: "
                                    << "wire its command, or show it directly in CommandSweep::Run";
}

// Every dialog the run showed, in both languages: no text cut off, opened centred on
// the main window.
TEST_F(LanguageFiles, DialogsFitTheirTextsAndOpenCentred)
{
    for (const TRun* run : {&EnglishRun(), &ChineseRun()}) {
        QStringList faults = run->layoutFaults;
        faults.removeDuplicates();
        EXPECT_TRUE(faults.isEmpty()) << (run == &EnglishRun() ? "English" : "Chinese") << ":\n  "
                                      << faults.join("\n  ").toStdString();
    }
}

struct LanguageRoundTrip : CommandSweep {};

TEST_F(LanguageRoundTrip, ChineseEnglishChineseLeavesEveryTextAsItWas)
{
    OfferShippedLanguages();
    auto choose = [&](const char* language) {
        w->findChild<QComboBox*>("C_Language")->setCurrentIndex(w->findChild<QComboBox*>("C_Language")->findText(language));
        return ShownTexts(w.get(), kMainDataViews);
    };
    const auto first = choose("Chinese");
    const auto english = choose("English");
    const auto again = choose("Chinese");
    QStringList differ;
    for (const auto& [what, text] : first) {
        const auto it = again.find(what);
        const QString now = it == again.end() ? QString("(none)") : it->second;
        if (now != text) differ << what + ": \"" + text + "\" became \"" + now + "\"";
    }
    EXPECT_TRUE(differ.isEmpty()) << differ.join("\n").toStdString();
    EXPECT_EQ(first.size(), again.size());
    EXPECT_TRUE(first != english) << "choosing English changed nothing";
}

} // namespace
