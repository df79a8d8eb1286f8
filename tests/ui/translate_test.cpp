// Dialog translation: which components take a text, and the key forms.
#include "core/gui/UnitTranslate.h"
#include "ui/GuiTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// A dialog with one named component of each kind that translation knows, and a few it must leave alone.
struct TTestDialog : QDialog {
    QLabel* label = new QLabel("Label text", this);
    // This label has no object name, so FormComponents leaves it out and no key reaches it, not
    // even the empty-name .Caption key in the ini.
    QLabel* unnamed = new QLabel("Unnamed", this);
    QPushButton* button = new QPushButton("Button", this);
    // The tool button starts without text; the constructor gives it Go, which the ini then
    // replaces.
    QToolButton* speed = new QToolButton(this);
    QCheckBox* check = new QCheckBox("Check", this);
    QGroupBox* group = new QGroupBox("Group", this);
    QRadioButton* radio = new QRadioButton("Radio", this);
    QComboBox* combo = new QComboBox(this);
    QTabWidget* tabs = new QTabWidget(this);
    QTableView* grid = new QTableView(this);
    QTreeWidget* tree = new QTreeWidget(this);

    TTestDialog()
    {
        setObjectName("FrmTest");
        setWindowTitle("Test form");
        label->setObjectName("Label1");
        button->setObjectName("S_OK");
        speed->setObjectName("SP_Go");
        speed->setText("Go");
        check->setObjectName("CB1");
        group->setObjectName("GroupBox1");
        radio->setObjectName("RB1");
        combo->setObjectName("C_List");
        combo->addItems({"a", "b"});
        tabs->setObjectName("PageControl1");
        auto* page = new QWidget;
        page->setObjectName("TabSheet1");
        tabs->addTab(page, "Page");
        grid->setObjectName("cxGrid1");
        // The columnNames property gives each header column its key name. Only the second name has
        // a key in the ini, so the first header stays Col 1.
        grid->setProperty("columnNames", QStringList{"cxGrid1DBTableView1Column1", "cxGrid1DBTableView1Column2"});
        auto* model = new QStandardItemModel(0, 2, grid);
        model->setHorizontalHeaderLabels({"Col 1", "Col 2"});
        grid->setModel(model);
        tree->setObjectName("cxTreeView1");
        new QTreeWidgetItem(tree, {"Node"});
    }
};

TEST(Translate, KindsAreTakenFromTheWidgetClass)
{
    TTestDialog d;
    // Kinds follow the widget class: the tool button is SpeedButton and the table view is
    // GridView, while the combo box and tab widget get None.
    const std::pair<QObject*, TTranslateKind> cases[] = {
        {d.label, TTranslateKind::Label}, {d.button, TTranslateKind::Button},
        {d.speed, TTranslateKind::SpeedButton}, {d.check, TTranslateKind::CheckBox},
        {d.group, TTranslateKind::GroupBox}, {d.radio, TTranslateKind::RadioButton},
        {d.grid, TTranslateKind::GridView}, {d.combo, TTranslateKind::None}, {d.tabs, TTranslateKind::None},
        {d.tree, TTranslateKind::TreeView},
    };
    for (const auto& [object, kind] : cases) EXPECT_EQ(TranslateKindOf(object), kind) << object->objectName().toStdString();
    EXPECT_FALSE(FormComponents(&d).contains(d.unnamed));
    EXPECT_TRUE(FormComponents(&d).contains(d.label));
}

TEST(Translate, DialogTakesNamedCaptionsAndColumnsOnly)
{
    TAppFolder folder;
    // Keys are ObjectName.Caption in a section named after the form's object name; \r\n escapes
    // become a line break, as the label check shows.
    folder.write("Test.ini",
                 "[LanguageOptions]\nFontSize=12\n"
                 "[FrmTest]\nFrmTest.Caption=Translated form\nLabel1.Caption=First\\r\\nSecond\n"
                 "S_OK.Caption=OK!\nSP_Go.Caption=Go!\nCB1.Caption=Check!\nGroupBox1.Caption=Group!\n"
                 "RB1.Caption=Radio!\nC_List.Caption=List!\nC_List.Items.Text=x\\r\\ny\nTabSheet1.Caption=Sheet!\n"
                 "cxGrid1DBTableView1Column2.Caption=Second column\ncxTreeView1.Items[0].Text=Tree!\n"
                 ".Caption=Nameless\nCB1.Hint=\n");
    CurrentLanguageName = "Test";
    // FontSet is global, so it is saved here and put back at the end, keeping the font of later
    // tests as it was.
    const TFontSet saved = FontSet;
    FontSet = {"DejaVu Sans", 12, 1};
    TTestDialog d;
    ApplyLanguage(&d);
    EXPECT_EQ(d.windowTitle(), "Translated form");
    EXPECT_EQ(d.label->text(), "First\nSecond");
    EXPECT_EQ(d.button->text(), "OK!");
    EXPECT_EQ(d.speed->text(), "Go!");
    EXPECT_EQ(d.check->text(), "Check!");
    EXPECT_EQ(d.group->title(), "Group!");
    EXPECT_EQ(d.radio->text(), "Radio!");
    EXPECT_EQ(d.grid->model()->headerData(0, Qt::Horizontal).toString(), "Col 1");
    EXPECT_EQ(d.grid->model()->headerData(1, Qt::Horizontal).toString(), "Second column");
    // Not translated here: combo items, tab sheets, trees, unnamed components.
    EXPECT_EQ(d.combo->itemText(0), "a");
    EXPECT_EQ(d.tabs->tabText(0), "Page");
    EXPECT_EQ(d.tree->topLevelItem(0)->text(0), "Node");
    EXPECT_EQ(d.unnamed->text(), "Unnamed");
    EXPECT_EQ(d.font().pointSize(), 12);
    FontSet = saved;
}

TEST(Translate, MissingSectionKeepsTextsButSetsTheFont)
{
    TAppFolder folder;
    folder.write("Other.ini", "[Elsewhere]\nLabel1.Caption=Nope\n");
    CurrentLanguageName = "Other";
    const TFontSet saved = FontSet;
    // With no LanguageOptions or FrmTest section, the texts stay as built, but the font still
    // takes FontSet's size of 14.
    FontSet = {"DejaVu Sans", 14, 1};
    TTestDialog d;
    ApplyLanguage(&d);
    EXPECT_EQ(d.label->text(), "Label text");
    EXPECT_EQ(d.windowTitle(), "Test form");
    EXPECT_EQ(d.font().pointSize(), 14);
    FontSet = saved;
}

TEST(Translate, VersionSuffixIsStrippedOnce)
{
    // Only a trailing version preceded by a space is stripped, and only once: the second case
    // keeps its first V3.8.1, and with no space before the V nothing is removed.
    EXPECT_EQ(StripVersionSuffix(QString::fromUtf8("通讯软件 V3.8.1")), QString::fromUtf8("通讯软件"));
    EXPECT_EQ(StripVersionSuffix("A V3.8.1 V3.8.1"), "A V3.8.1");
    EXPECT_EQ(StripVersionSuffix("AV3.8.1"), "AV3.8.1");
}

} // namespace
