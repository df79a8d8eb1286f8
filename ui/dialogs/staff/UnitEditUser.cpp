/*
 * Builds and drives the person editor, a dialog with a basic-data tab and a finger-enrolment tab.
 * FormShow adapts the controls to SysParam.DeviceType, then either sets defaults for a new entry
 * or loads the person named by CurrentUserid. S_OKClick checks the staff number and turns the
 * controls back into a TPerson. It then adds or updates that person, moves fingers enrolled before
 * the first save from a temporary directory into the template folder, and assigns a newly added
 * person to CheckedTerminals. EnrollFinger runs a blocking TFingerEnrolment that Exit and done()
 * can stop. done() closes the scanner, drops pending templates and reports Accepted once anybody
 * was saved.
 */
#include "ui/dialogs/staff/UnitEditUser.h"

#include "core/Language.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "core/UserPowerTable.h"
#include "core/UserinfoTable.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/LangFormat.h"
#include "platform/gui/MessageBox.h"
#include "terminal/WindowLink.h"
#include "terminal/formats/TemplateFile.h"
#include "ui/widgets/DeptTree.h"
#include "ui/dialogs/DialogExec.h"
#include "ui/dialogs/staff/UnitPhoto.h"
#include "ui/dialogs/staff/UnitPicture.h"
#include "ui/dialogs/staff/UnitVerifyMode.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>

namespace {
// Status colours for ShowInfo, which takes them by pointer; a null pointer there keeps the label's
// current colour.
const QColor InfoBlue(Qt::blue);
const QColor InfoRed(Qt::red);

// Families whose staff number has at most 6 digits.
bool ShortNumbers(int deviceType) { return deviceType <= 4 || deviceType == 7; }
// Types 5 and 6 show the verification mode as a raw number in L_bdfs2 instead of an item of
// L_bdfs, and may enrol all ten fingers.
bool ByteVerifyMode(int deviceType) { return deviceType == 5 || deviceType == 6; }
// Types 4 and 7 hide the finger tab, never open the scanner and leave every enroll button
// disabled.
bool NoFingerPage(int deviceType) { return deviceType == 4 || deviceType == 7; }

// A staff number that can name files: digits only, not beginning with 0.
bool UsableStaffNumber(const QString& id)
{
    // Compiled once and anchored at both ends, so the whole text must match: "123" passes, while
    // "0123", "12a" and an empty string fail.
    static const QRegularExpression digits(QStringLiteral("^[1-9][0-9]*$"));
    return digits.match(id).hasMatch();
}
}

// ---- TCheckedDate ------------------------------------------------------------------

TCheckedDate::TCheckedDate(const char* name, QWidget* parent) : QWidget(parent)
{
    // The widget takes the caller's name, and the check box gets that name plus "Check", e.g.
    // "L_csrqCheck".
    setObjectName(name);
    Check = new QCheckBox(this);
    Check->setObjectName(QString::fromLatin1(name) + "Check");
    Edit = new QDateEdit(this);
    Edit->setDisplayFormat("yyyy-MM-dd");
    Edit->setCalendarPopup(true);
    // Starts disabled to agree with the unchecked box; the toggled connection below keeps the two
    // in step from then on.
    Edit->setEnabled(false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(Check);
    row->addWidget(Edit, 1);
    connect(Check, &QCheckBox::toggled, Edit, &QWidget::setEnabled);
}

bool TCheckedDate::Checked() const { return Check->isChecked(); }
void TCheckedDate::SetChecked(bool checked) { Check->setChecked(checked); }
QDate TCheckedDate::Date() const { return Edit->date(); }
void TCheckedDate::SetDate(const QDate& date) { Edit->setDate(date); }
QString TCheckedDate::Text() const { return Checked() ? Date().toString("yyyy-MM-dd") : QString(); }

// ---- the dialog ----------------------------------------------------------------------

TFrmEditUser::TFrmEditUser(QWidget* parent) : TDialogBase("FrmEditUser", "增加/修改人员信息", parent)
{
    // The tab order matters: FormShow retitles tab 0 and tab 1 by index, so BuildBasicPage must
    // run before BuildFingerPage.
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    BuildBasicPage();
    BuildFingerPage();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);
    AddOkExitRow(layout, S_OK, S_Exit, TEnterKey::None, "保存(&S)", "退出(&C)");
    // S_New is never shown and is not placed in the layout; S_OKClick calls S_NewClick directly
    // when the user chooses to keep adding.
    S_New = new QPushButton(this);
    S_New->setObjectName("S_New");
    S_New->hide();
    // The dialog takes the size hint of its layout and cannot be resized, so it grows or shrinks
    // when the device type hides widgets.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(S_OK, &QPushButton::clicked, this, &TFrmEditUser::S_OKClick);
    connect(S_Exit, &QPushButton::clicked, this, &TFrmEditUser::S_ExitClick);
    connect(S_New, &QPushButton::clicked, this, &TFrmEditUser::S_NewClick);
    // editingFinished fires when the field loses focus or Enter is pressed, which checks the
    // number before OK is pressed.
    connect(L_bh, &QLineEdit::editingFinished, this, &TFrmEditUser::SpeedButton4Click);
    connect(L_kh, &QLineEdit::editingFinished, this, &TFrmEditUser::L_khExit);
    connect(SpeedButton1, &QToolButton::clicked, this, &TFrmEditUser::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TFrmEditUser::SpeedButton2Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &TFrmEditUser::SpeedButton3Click);
    OpenVerifyModeOnClick(L_bdfs2, true);
    // f is captured by value, so each of the ten buttons enrols its own finger index 0..9.
    for (int f = 0; f < 10; ++f)
        connect(EnrollButtons[size_t(f)], &QPushButton::clicked, this, [this, f] { EnrollFinger(f); });

    // The tree stays empty when DM is null or closed; SelectDept and SelectedDeptId then fall back
    // to nothing and -1.
    LoadDeptTreeCombo();
    Enrolling = false;
}

TFrmEditUser::~TFrmEditUser() = default;

void TFrmEditUser::BuildBasicPage()
{
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName("TabSheet1");
    PageControl1->addTab(TabSheet1, U("基本资料"));

    auto label = [this](const char* name, const char* text) {
        auto* l = new QLabel(U(text), TabSheet1);
        l->setObjectName(name);
        return l;
    };
    // A maxLength of 0 leaves Qt's default limit, as for L_bdfs2; digits adds the digit-only
    // validator.
    auto edit = [this](const char* name, int maxLength, bool digits) {
        auto* e = new QLineEdit(TabSheet1);
        e->setObjectName(name);
        if (maxLength) e->setMaxLength(maxLength);
        // A validator also keeps pasted text to digits.
        if (digits) e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
        return e;
    };
    auto combo = [this](const char* name, bool editable, const QStringList& items) {
        auto* c = new QComboBox(TabSheet1);
        c->setObjectName(name);
        c->setEditable(editable);
        c->addItems(items);
        return c;
    };

    Label1 = label("Label1", "人员编号");
    // Twelve digits at most here; SetupForDeviceType lowers this to six for the short-number
    // families.
    L_bh = edit("L_bh", 12, true);
    Label7 = label("Label7", "卡号");
    L_kh = edit("L_kh", 10, true);
    Label2 = label("Label2", "姓名");
    L_xm = edit("L_xm", 50, false);
    Label3 = label("Label3", "密码");
    L_mm = edit("L_mm", 6, true);
    Label4 = label("Label4", "性别");
    L_xb = combo("L_xb", true, {"", U("男"), U("女")});
    Label5 = label("Label5", "部门");
    U_Dept = combo("U_Dept", false, {});
    Label20 = label("Label20", "组号");
    QStringList groups;
    // Seventeen items, "0" to "16". The item index equals the group number, which ShowPerson and
    // PersonFromControls rely on when they use currentIndex as Groupid.
    for (int g = 0; g <= 16; ++g) groups << QString::number(g);
    L_zh = combo("L_zh", false, groups);
    // Group 1 is the default; FormShow and S_NewClick select it again for each new entry.
    L_zh->setCurrentIndex(1);
    Label16 = label("Label16", "用户类型");
    L_yhlx = combo("L_yhlx", false, {U("普通用户"), U("管理员")});
    Label18 = label("Label18", "比对方式");
    // The item index multiplied by a per-type factor becomes UserFlag (see UserFlagFromControls).
    // SetupForDeviceType and FormShow may replace these texts through TranslateList.
    L_bdfs = combo("L_bdfs", false, {U("独立"), U("卡+指纹"), U("密码+指纹"), U("卡+密码")});
    // Read-only and hidden; shown only for the byte-mode types, in the same grid cell as L_bdfs,
    // so only one of the two is visible.
    L_bdfs2 = edit("L_bdfs2", 0, false);
    L_bdfs2->setReadOnly(true);
    L_bdfs2->hide();
    Label6 = label("Label6", "身份证号");
    L_sfzh = edit("L_sfzh", 50, false);
    Label8 = label("Label8", "出生日期");
    L_csrq = new TCheckedDate("L_csrq", TabSheet1);
    // The preset date a user sees after ticking the birth-date box for a person who has none.
    L_csrq->SetDate(QDate(1980, 1, 1));
    Label9 = label("Label9", "民族");
    L_mz = combo("L_mz", true, {});
    Label10 = label("Label10", "聘用日期");
    L_pyrq = new TCheckedDate("L_pyrq", TabSheet1);
    Label11 = label("Label11", "职务");
    L_gzzw = combo("L_gzzw", true, {});
    Label12 = label("Label12", "政治面貌");
    L_zzmm = combo("L_zzmm", true, {"", U("团员"), U("党员")});
    Label13 = label("Label13", "学历");
    L_xl = combo("L_xl", true, {});
    Label14 = label("Label14", "专业");
    L_zy = combo("L_zy", true, {});
    Label15 = label("Label15", "联系电话");
    L_lxdh = edit("L_lxdh", 50, false);
    Label17 = label("Label17", "手机");
    L_sj = edit("L_sj", 50, false);
    Label19 = label("Label19", "籍贯");
    L_jg = edit("L_jg", 50, false);
    Label21 = label("Label21", "联系地址");
    L_lxdz = edit("L_lxdz", 150, false);

    // The department list is a tree shown in the combo's drop-down.
    m_deptTree = new QTreeWidget(U_Dept);
    m_deptTree->setHeaderHidden(true);
    m_deptTree->setColumnCount(1);
    // The combo and the tree share one model, so SelectDept and SelectedDeptId can map tree items
    // to combo indexes and back.
    U_Dept->setModel(m_deptTree->model());
    U_Dept->setView(m_deptTree);

    Img_P = new QLabel(TabSheet1);
    Img_P->setObjectName("Img_P");
    Img_P->setFixedSize(StaffPhotoWidth, StaffPhotoHeight);
    Img_P->setAlignment(Qt::AlignCenter);
    Img_P->setFrameShape(QFrame::Box);
    auto tool = [this](const char* name, const char* hint, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(TabSheet1);
        b->setObjectName(name);
        b->setToolTip(U(hint));
        b->setIcon(style()->standardIcon(icon));
        return b;
    };
    SpeedButton1 = tool("SpeedButton1", "从文件获取照片", QStyle::SP_DirOpenIcon);
    SpeedButton2 = tool("SpeedButton2", "拍照", QStyle::SP_ComputerIcon);
    SpeedButton3 = tool("SpeedButton3", "清除照片", QStyle::SP_TrashIcon);

    auto* grid = new QGridLayout;
    // There are eleven pairs on the left (rows 0–10) and nine on the right (rows 0–8), which
    // leaves row 11 free for the address spanning columns 1 to 3.
    const std::pair<QLabel*, QWidget*> left[] = {{Label1, L_bh},   {Label2, L_xm},    {Label4, L_xb},   {Label5, U_Dept},
                                                 {Label16, L_yhlx}, {Label6, L_sfzh}, {Label9, L_mz},   {Label11, L_gzzw},
                                                 {Label13, L_xl},  {Label15, L_lxdh}, {Label19, L_jg}};
    const std::pair<QLabel*, QWidget*> right[] = {{Label7, L_kh},   {Label3, L_mm},    {Label20, L_zh},  {Label18, L_bdfs},
                                                  {Label8, L_csrq}, {Label10, L_pyrq}, {Label12, L_zzmm}, {Label14, L_zy},
                                                  {Label17, L_sj}};
    int row = 0;
    for (auto [l, w] : left) {
        grid->addWidget(l, row, 0);
        grid->addWidget(w, row++, 1);
    }
    row = 0;
    for (auto [l, w] : right) {
        grid->addWidget(l, row, 2);
        grid->addWidget(w, row, 3);
        if (w == L_bdfs) grid->addWidget(L_bdfs2, row, 3);   // lies over L_bdfs
        ++row;
    }
    grid->addWidget(Label21, 11, 0);
    grid->addWidget(L_lxdz, 11, 1, 1, 3);
    // Minimum widths of the two editor columns, so short fields do not shrink below 160 pixels.
    grid->setColumnMinimumWidth(1, 160);
    grid->setColumnMinimumWidth(3, 160);

    auto* photoTools = new QHBoxLayout;
    for (QToolButton* b : {SpeedButton1, SpeedButton2, SpeedButton3}) photoTools->addWidget(b);
    auto* photo = new QVBoxLayout;
    photo->addWidget(Img_P, 0, Qt::AlignHCenter);
    photo->addLayout(photoTools);
    photo->addStretch(1);
    auto* page = new QHBoxLayout(TabSheet1);
    page->addLayout(grid, 1);
    page->addLayout(photo);
}

void TFrmEditUser::BuildFingerPage()
{
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName("TabSheet3");
    PageControl1->addTab(TabSheet3, U("指纹登记"));

    L_Info = new QLabel(U("指纹仪连接提示"), TabSheet3);
    L_Info->setObjectName("L_Info");
    GroupBox2 = new QGroupBox(U("指纹登记情况"), TabSheet3);
    GroupBox2->setObjectName("GroupBox2");
    // Stays disabled until OpenScanner opens the device, so no finger can be enrolled without a
    // scanner.
    GroupBox2->setEnabled(false);
    auto* fingers = new QGridLayout(GroupBox2);
    for (int f = 0; f < 10; ++f) {
        auto* check = new QCheckBox(U("手指%1").arg(f + 1), GroupBox2);
        check->setObjectName(QStringLiteral("CB_Finger%1").arg(f + 1));
        // Display only: checked when the finger's template file exists.
        check->setAttribute(Qt::WA_TransparentForMouseEvents);
        check->setFocusPolicy(Qt::NoFocus);
        auto* button = new QPushButton(U("登记"), GroupBox2);
        button->setObjectName(QStringLiteral("S_Enroll%1").arg(f + 1));
        button->setAutoDefault(false);
        // The first two fingers are offered by default; SetupForDeviceType recomputes this for
        // each button once the device type is known.
        button->setEnabled(f < 2);
        FingerChecks[size_t(f)] = check;
        EnrollButtons[size_t(f)] = button;
        // Fingers 1–5 fill columns 0–1 and fingers 6–10 fill columns 2–3; e.g. f = 7 goes to row
        // 2, with the check in column 2 and the button in column 3.
        fingers->addWidget(check, f % 5, (f / 5) * 2);
        fingers->addWidget(button, f % 5, (f / 5) * 2 + 1);
    }

    // Each panel is 142×162 with a 1-pixel border and holds a 140×160 label at (1,1), so the
    // scaled press image fills the inside of the border. The style sheet selects the panel by its
    // object name, so the border does not pass to the label.
    auto picture = [](const char* panelName, const char* imageName, QWidget* parent, QLabel** image) {
        auto* panel = new QWidget(parent);
        panel->setObjectName(panelName);
        panel->setFixedSize(142, 162);
        panel->setStyleSheet(QStringLiteral("#%1 { border: 1px solid gray; }").arg(panelName));
        *image = new QLabel(panel);
        (*image)->setObjectName(imageName);
        (*image)->setGeometry(1, 1, 140, 160);
        (*image)->setScaledContents(true);
        return panel;
    };
    // Image2 shows the first press and Image3 the second (see ShowPressPicture).
    P_Finger = picture("P_Finger", "Image2", TabSheet3, &Image2);
    Panel2 = picture("Panel2", "Image3", TabSheet3, &Image3);

    auto* pictures = new QHBoxLayout;
    pictures->addWidget(P_Finger);
    pictures->addWidget(Panel2);
    pictures->addStretch(1);
    auto* page = new QVBoxLayout(TabSheet3);
    page->addWidget(L_Info);
    page->addWidget(GroupBox2);
    page->addLayout(pictures);
    page->addStretch(1);
}

void TFrmEditUser::LoadDeptTreeCombo()
{
    // Cleared first, so loading again does not duplicate the departments.
    m_deptTree->clear();
    if (DM && DM->IsOpen()) LoadDeptTree(m_deptTree, *DM);
}

// The tree's items in their order (depth first, as the drop-down lists them).
static QList<QTreeWidgetItem*> TreeItems(QTreeWidget* tree)
{
    // QTreeWidgetItemIterator visits parents before children, in sibling order.
    QList<QTreeWidgetItem*> items;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) items << *it;
    return items;
}

void TFrmEditUser::SelectDept(int deptId)
{
    // An empty tree leaves the combo as it is.
    const QList<QTreeWidgetItem*> items = TreeItems(m_deptTree);
    if (items.isEmpty()) return;
    // A department id that is not found, e.g. -1 for a person without one, selects the first item
    // instead.
    QTreeWidgetItem* chosen = items.first();
    for (QTreeWidgetItem* item : items)
        if (DeptIdOf(item) == deptId) {
            chosen = item;
            break;
        }
    // The combo shows one level of the model: point it at the item's level first.
    U_Dept->setRootModelIndex(m_deptTree->indexFromItem(chosen).parent());
    // The row counts only within the item's parent. Resetting the root afterwards lets the
    // drop-down show the whole tree again, and setting the tree's current item gives
    // SelectedDeptId the same answer.
    U_Dept->setCurrentIndex(m_deptTree->indexFromItem(chosen).row());
    U_Dept->setRootModelIndex(QModelIndex());
    m_deptTree->setCurrentItem(chosen);
}

int TFrmEditUser::SelectedDeptId() const
{
    // The view's current index is read rather than the combo's, because the combo's index counts
    // only the top level.
    const QModelIndex current = U_Dept->view()->currentIndex();
    if (current.isValid()) return DeptIdOf(m_deptTree->itemFromIndex(current));
    const QList<QTreeWidgetItem*> items = TreeItems(m_deptTree);
    // Yields -1 only for an empty tree; PersonFromControls then leaves Deptid unset.
    return items.isEmpty() ? -1 : DeptIdOf(items.first());
}

void TFrmEditUser::TranslateList(QComboBox* combo, const char* key, bool leadingEmpty)
{
    // The current texts, joined by newlines, are the fallback for ReadLangString. A leading empty
    // item is left out of the lookup and added back after.
    QStringList items;
    for (int i = leadingEmpty ? 1 : 0; i < combo->count(); ++i) items << combo->itemText(i);
    QStringList translated = ReadLangString("FrmEditUser", QString::fromLatin1(key), items.join('\n')).split('\n');
    while (!translated.isEmpty() && translated.last().isEmpty()) translated.removeLast();
    const int index = combo->currentIndex();
    combo->clear();
    if (leadingEmpty) combo->addItem(QString());
    combo->addItems(translated);
    // The previous selection is kept, but clamped to the new last item when the translation has
    // fewer lines.
    combo->setCurrentIndex(std::min(index, combo->count() - 1));
}

void TFrmEditUser::SetupForDeviceType()
{
    const int type = SysParam.DeviceType;
    // Applied before ShowPerson fills L_bh, so the limit holds for typed numbers; FormShow calls
    // this first.
    L_bh->setMaxLength(ShortNumbers(type) ? 6 : 12);
    QList<QWidget*> disabled;
    const char* listKey = nullptr;
    // Each type disables its own unused fields and picks a type-specific list for L_bdfs. Types
    // without a listKey keep the current items, which FormShow's own L_bdfs translation then uses
    // as its fallback.
    switch (type) {
    case 0:
    case 1:
        disabled = {Label20, L_zh, Label7, L_kh};
        listKey = "L_bdfs.Items.Text1";
        break;
    case 2:
        disabled = {Label20, L_zh};
        listKey = "L_bdfs.Items.Text2";
        break;
    case 3: listKey = "L_bdfs.Items.Text2"; break;
    case 4:
    case 7: listKey = "L_bdfs.Items.Text3"; break;
    case 5: disabled = {Label20, L_zh}; break;
    case 8: disabled = {Label7, L_kh, Label16, L_yhlx, Label18, L_bdfs, L_bdfs2}; break;
    default: break;
    }
    for (QWidget* w : disabled) w->setEnabled(false);
    if (listKey) TranslateList(L_bdfs, listKey, false);
    if (ByteVerifyMode(type)) {
        L_bdfs->hide();
        L_bdfs2->show();
    }
    if (NoFingerPage(type)) PageControl1->setTabVisible(PageControl1->indexOf(TabSheet3), false);
    for (int f = 0; f < 10; ++f) {
        // Example: type 3 offers fingers 1 and 2, types 5 and 6 offer all ten, and types 4 and 7
        // offer none.
        const bool offered = !NoFingerPage(type) && (f < 2 || ByteVerifyMode(type));
        EnrollButtons[size_t(f)]->setEnabled(offered);
    }
}

void TFrmEditUser::FormShow()
{
    // Runs first, so the per-type L_bdfs list and the staff-number limit are in place before the
    // lists are translated and the person is shown.
    SetupForDeviceType();
    // OpenScanner may hide the finger tab again when no scanner is found or it cannot be opened.
    if (!NoFingerPage(SysParam.DeviceType)) OpenScanner();

    PageControl1->setTabText(0, ReadLangString("FrmEditUser", "TabSheet1.Caption", PageControl1->tabText(0)));
    PageControl1->setTabText(1, ReadLangString("FrmEditUser", "TabSheet3.Caption", PageControl1->tabText(1)));
    TranslateList(L_xb, "L_xb.Items.Text", true);
    TranslateList(L_zzmm, "L_zzmm.Items.Text", true);
    TranslateList(L_yhlx, "L_yhlx.Items.Text", false);
    TranslateList(L_bdfs, "L_bdfs.Items.Text", false);

    // Add mode: the hire date is preset to today but unchecked, so nothing is saved unless the box
    // is ticked. The department defaults to the one the caller had selected.
    if (EditMode == 0) {
        L_pyrq->SetDate(currentClock().now().date());
        L_pyrq->SetChecked(false);
        L_bh->setFocus();
        L_zh->setCurrentIndex(1);
        L_yhlx->setCurrentIndex(0);
        if (ByteVerifyMode(SysParam.DeviceType))
            L_bdfs2->setText(QString::number(VerifyModeDefault));
        else
            L_bdfs->setCurrentIndex(0);
        SelectDept(SelectedDeptid);
        return;
    }
    // A stored person's number is fixed in change mode, which also makes SpeedButton4Click skip
    // its check.
    L_bh->setEnabled(false);
    L_xm->setFocus();
    QString error;
    // With no DM, or a read that reports no error, the generic "person missing" text is shown.
    const std::optional<TPerson> person = DM ? ReadPerson(DM->Database(), CurrentUserid, &error) : std::nullopt;
    if (!person) {
        AppMessageBox(error.isEmpty() ? Msg("MsgPersonMissing", "该人员已不存在！") : error, MsgCaption1, MbNotice, this);
        // Queued, so the dialog closes after the current show handling returns rather than in the
        // middle of it.
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
        return;
    }
    ShowPerson(*person);
}

void TFrmEditUser::ShowPerson(const TPerson& p)
{
    L_bh->setText(p.Userid);
    L_kh->setText(p.Cardnum);
    L_sfzh->setText(p.IDCard);
    L_xm->setText(p.Name);
    // Editable combos take the stored text even when it matches no item.
    L_xb->setCurrentText(p.Sex);
    L_mz->setCurrentText(p.Nation);
    L_zzmm->setCurrentText(p.Polity);
    L_mm->setText(p.Pwd);
    L_zh->setCurrentIndex(p.Groupid);
    // MgFlag 3 selects the second item; any other value selects the first. PersonFromControls
    // writes back 3 or 1.
    L_yhlx->setCurrentIndex(p.MgFlag == 3 ? 1 : 0);
    ShowUserFlag(p.UserFlag);
    SelectDept(p.Deptid.value_or(-1));
    const QDate birthday = QDate::fromString(p.Brithday, "yyyy-MM-dd");
    // An empty or malformed birthday leaves the box unchecked, and the date keeps its previous
    // value.
    L_csrq->SetChecked(birthday.isValid());
    if (birthday.isValid()) L_csrq->SetDate(birthday);
    const QDate employed = QDate::fromString(p.EmployDate, "yyyy-MM-dd");
    // A missing hire date shows today but unchecked, so saving without ticking it keeps it empty.
    L_pyrq->SetDate(employed.isValid() ? employed : currentClock().now().date());
    L_pyrq->SetChecked(employed.isValid());
    L_gzzw->setCurrentText(p.Duty);
    L_xl->setCurrentText(p.Educated);
    L_zy->setCurrentText(p.Specialty);
    L_lxdh->setText(p.Telephone);
    L_sj->setText(p.Mobile);
    L_jg->setText(p.NativePlace);
    L_lxdz->setText(p.Address);
    // The fingers of this person's own files: those of an earlier person of the number are no one's.
    QString error;
    // Starts at 0, so a number that cannot name files shows no fingers and asks nothing. Only a
    // failed FingersOf yields nullopt and a message.
    std::optional<quint16> fingers = 0;
    if (UsableStaffNumber(p.Userid)) fingers = Templates().FingersOf(p.Userid, &error);
    if (!fingers) AppMessageBox(error, MsgCaption1, MbNotice, this);
    // Bit f stands for finger f+1; e.g. a mask of 5 (binary 101) checks fingers 1 and 3.
    for (int f = 0; f < 10; ++f) FingerChecks[size_t(f)]->setChecked(fingers.value_or(0) & (1u << f));
    QImage photo;
    // An empty or unreadable Picture leaves a null image, and SetPhoto then clears the box.
    if (!p.Picture.isEmpty()) photo.loadFromData(p.Picture);
    SetPhoto(photo);
}

void TFrmEditUser::ShowUserFlag(std::optional<int> flag)
{
    const int type = SysParam.DeviceType;
    // Types 8 and 9 have no verification mode to show, and UserFlagFromControls returns nullopt
    // for them.
    if (type == 8 || type == 9) return;
    const int v = flag.value_or(0);
    if (ByteVerifyMode(type)) {
        L_bdfs2->setText(QString::number(v));
        return;
    }
    // Types 0–1 divide by 2, types 4 and 7 by 3, and the rest by 1. Example: type 1 with flag 4
    // selects item 2; type 4 with flag 3 selects item 1.
    const int divisor = type <= 1 ? 2 : (type == 4 || type == 7) ? 3 : 1;
    const int index = v / divisor;
    // A flag beyond the list selects no item (-1), which UserFlagFromControls turns into nullopt.
    L_bdfs->setCurrentIndex(index < L_bdfs->count() ? index : -1);
}

std::optional<int> TFrmEditUser::UserFlagFromControls() const
{
    const int type = SysParam.DeviceType;
    if (type == 8 || type == 9) return std::nullopt;
    // Byte-mode types store the number as typed; text that is not a number gives 0.
    if (ByteVerifyMode(type)) return L_bdfs2->text().toInt();
    // A stored mode that no item stands for is kept as it was.
    if (L_bdfs->currentIndex() < 0) return std::nullopt;
    // The inverse of ShowUserFlag; e.g. type 1 with item 2 gives 4.
    const int factor = type <= 1 ? 2 : (type == 4 || type == 7) ? 3 : 1;
    return L_bdfs->currentIndex() * factor;
}

TPerson TFrmEditUser::PersonFromControls() const
{
    TPerson p;
    p.Userid = L_bh->text();
    const int dept = SelectedDeptId();
    // No department is stored when the tree offered none (-1).
    if (dept >= 0) p.Deptid = dept;
    p.Cardnum = L_kh->text();
    p.IDCard = L_sfzh->text();
    p.Name = L_xm->text();
    p.Sex = L_xb->currentText();
    p.Nation = L_mz->currentText();
    p.Polity = L_zzmm->currentText();
    p.Groupid = L_zh->currentIndex();
    p.Pwd = L_mm->text();
    p.MgFlag = L_yhlx->currentIndex() == 1 ? 3 : 1;
    p.UserFlag = UserFlagFromControls();
    // The birth and hire dates are empty when their boxes are unchecked, otherwise in "yyyy-MM-dd"
    // form.
    p.Brithday = L_csrq->Text();
    p.EmployDate = L_pyrq->Text();
    p.Duty = L_gzzw->currentText();
    p.Educated = L_xl->currentText();
    p.Specialty = L_zy->currentText();
    p.Telephone = L_lxdh->text();
    p.Mobile = L_sj->text();
    p.NativePlace = L_jg->text();
    p.Address = L_lxdz->text();
    // The photo is encoded as BMP straight into Picture through a QBuffer; a null photo leaves
    // Picture empty.
    if (!m_photo.isNull()) {
        QBuffer buffer(&p.Picture);
        buffer.open(QIODevice::WriteOnly);
        m_photo.save(&buffer, "BMP");
    }
    return p;
}

void TFrmEditUser::S_OKClick()
{
    const QString id = L_bh->text();
    // The validator already keeps the field to digits, so only an empty number and a leading zero
    // remain to refuse.
    if (id.isEmpty()) {
        Refuse(Msg("Msg83", "人员编号不能为空，请输入！"), L_bh);
        return;
    }
    if (id.startsWith(u'0')) {
        Refuse(Msg("Msg159", "人员编号首位不能是0，请重新输入！"), L_bh);
        return;
    }
    if (!DM) return;
    const TPerson person = PersonFromControls();
    QString error;
    const bool adding = EditMode == 0;
    // A new person never takes the number of a stored one by its value: the fingers
    // enrolled for them would replace that person's template files.
    if (adding && RefuseTakenNumber(id)) return;
    // Templates are committed only after the insert succeeded. EditMode then becomes 1, so a
    // second OK updates this person instead of adding them again.
    if (adding) {
        const InsertResult added = AddPerson(DM->Database(), person, &error);
        if (added == InsertResult::Duplicate) {
            Refuse(Msg("Msg84", "输入的人员编号已经存在，请重新输入！"), L_bh);
            return;
        }
        if (added == InsertResult::Error) {
            Refuse(FormatLangText(Msg("MsgPersonSaveFailed", "保存人员失败：%s"), {error}));
            return;
        }
        CommitEnrolledTemplates(id);
        EditMode = 1;
        L_bh->setEnabled(false);
        // Set here and cleared only once AddAssignments succeeds, so a later OK retries the
        // assignment for the same person.
        m_assignmentsPending = true;
    } else if (!UpdatePerson(DM->Database(), person, &error)) {
        // The dialog stays open with what was typed, so nothing is lost.
        Refuse(FormatLangText(Msg("MsgPersonSaveFailed", "保存人员失败：%s"), {error}));
        return;
    }
    // The new person's terminals; a failure is tried again at the next OK (rows already
    // there are not doubled), so the person never ends up silently on no terminal.
    if (m_assignmentsPending) {
        if (!AddAssignments(DM->Database(), id, CheckedTerminals, 0, &error)) {
            Refuse(FormatLangText(Msg("MsgPersonSaveFailed", "保存人员失败：%s"), {error}));
            return;
        }
        m_assignmentsPending = false;
    }
    // Each id is recorded once, however often it is saved.
    if (!m_saved.contains(id)) m_saved << id;
    PageControl1->setCurrentIndex(0);
    L_xm->setFocus();

    // "Continue adding" is offered only after an add. S_NewClick then clears the form, and the
    // dialog stays open.
    if (adding
        && AppMessageBox(Msg("Msg100", "保存人员成功，是否继续添加人员！"), MsgCaption2, MbYesNo, this) == IDYES) {
        S_NewClick();
        return;
    }
    accept();
}

void TFrmEditUser::CommitEnrolledTemplates(const QString& userid)
{
    // A null m_pending means no finger was enrolled for this new person.
    if (!m_pending) return;
    // An unusable number commits nothing; the pending files are then deleted with the directory
    // below.
    if (UsableStaffNumber(userid)) {
        for (int f = 0; f < 10; ++f) {
            const QString pending = EnrolledTemplateFile(f);
            if (!QFile::exists(pending)) continue;
            // Pending files carry the 0-based index; the folder gets finger f+1. A failed finger
            // is reported, and the others are still placed.
            if (QString error; !Templates().Place(userid, f + 1, pending, &error))
                AppMessageBox(FormatLangText(Msg("MsgTemplateWriteFailed", "指纹模板文件无法写入：%s"), {error}),
                              MsgCaption1, MbNotice, this);
        }
    }
    // Deletes the temporary directory and any file that was not placed.
    m_pending.reset();
}

QString TFrmEditUser::EnrolledTemplateFile(int finger)
{
    // Created on the first enrolment, under the Template folder, with a unique name so several
    // dialogs do not collide.
    if (!m_pending) {
        QDir().mkpath(AppPath + "Template");
        m_pending = std::make_unique<QTemporaryDir>(AppPath + "Template/.enrol-XXXXXX");
    }
    // Example: finger index 2 maps to "2.fqt" in the pending directory.
    return m_pending->filePath(QStringLiteral("%1.fqt").arg(finger));
}

TTemplateFolder TFrmEditUser::Templates() const
{
    // A new folder object is made on each call, bound to the owners found in the current database;
    // with no DM an empty QSqlDatabase is passed.
    return TTemplateFolder(AppPath, TemplateOwnersOf(DM ? DM->Database() : QSqlDatabase()));
}

void TFrmEditUser::S_ExitClick()
{
    Enrolling = false;
    // Stop makes a running Enroll return Stopped, which unwinds EnrollFinger while this dialog
    // closes.
    if (m_enrolment) m_enrolment->Stop();
    // The fingers of a person never saved go with the dialog (they were kept aside).
    m_pending.reset();
    reject();
}

void TFrmEditUser::done(int result)
{
    Enrolling = false;
    if (m_enrolment) m_enrolment->Stop();
    // Only a device that OpenScanner actually opened is closed.
    if (ScannerFound) {
        if (TScannerLibrary* scanner = Scanner()) scanner->CloseDevice(0);
        ScannerFound = false;
    }
    // Fingers kept aside for a person who was never saved are discarded with the dialog.
    m_pending.reset();
    // Whoever opened the editor brings its list up to date when anybody was saved,
    // also when the dialog is left through Exit after a "continue adding".
    TDialogBase::done(m_saved.isEmpty() ? result : int(QDialog::Accepted));
}

void TFrmEditUser::S_NewClick()
{
    // Discards pending fingers of the previous entry and returns to add mode. The department, the
    // verification-mode text and the birth date stay as they were.
    EditMode = 0;
    CurrentUserid.clear();
    m_pending.reset();
    PageControl1->setCurrentIndex(0);
    L_bh->setEnabled(true);
    L_bh->clear();
    L_bh->setFocus();
    for (QLineEdit* e : {L_kh, L_xm, L_mm, L_sfzh, L_lxdh, L_jg, L_lxdz, L_sj}) e->clear();
    L_xb->setCurrentIndex(0);
    L_zh->setCurrentIndex(1);
    L_yhlx->setCurrentIndex(0);
    L_bdfs->setCurrentIndex(0);
    // The editable combos get empty text; L_zzmm then selects its empty first item.
    for (QComboBox* c : {L_mz, L_gzzw, L_xl, L_zzmm, L_zy}) c->setCurrentText(QString());
    L_zzmm->setCurrentIndex(0);
    L_csrq->SetChecked(false);
    L_pyrq->SetDate(currentClock().now().date());
    L_pyrq->SetChecked(false);
    SetPhoto(QImage());
    for (QCheckBox* c : FingerChecks) c->setChecked(false);
    // S_New is disabled until the form is reset again.
    S_New->setEnabled(false);
}

void TFrmEditUser::SpeedButton4Click()
{
    const QString id = L_bh->text();
    // The check runs in add mode only (L_bh is disabled in change mode) and skips an empty field;
    // S_OKClick repeats it before saving.
    if (id.isEmpty() || !L_bh->isEnabled()) return;
    if (id.startsWith(u'0')) {
        Refuse(Msg("Msg159", "人员编号首位不能是0，请重新输入！"), L_bh);
        return;
    }
    if (DM) RefuseTakenNumber(id);
}

bool TFrmEditUser::RefuseTakenNumber(const QString& id)
{
    // The check uses a single-number set; a failed lookup leaves its reason in m_lookupError
    // before RefuseTaken reads it.
    const TLookup<QSet<QString>> named = StaffNumbersNamed(DM->Database(), {id});
    if (named.Failed()) m_lookupError = named.Error;
    return RefuseTaken(named.Failed() ? std::nullopt : std::optional<bool>(!named.Value->isEmpty()),
                       Msg("Msg84", "输入的人员编号已经存在，请重新输入！"), L_bh);
}

void TFrmEditUser::L_khExit()
{
    // An empty card number is not checked. The current staff number is passed together with the
    // card.
    if (L_kh->text().isEmpty() || !DM) return;
    RefuseTaken(CardnumTaken(DM->Database(), L_bh->text(), L_kh->text(), &m_lookupError),
                Msg("Msg160", "输入的卡号已经存在，请重新输入！"), L_kh);
}

bool TFrmEditUser::RefuseTaken(std::optional<bool> taken, const QString& takenText, QWidget* field)
{
    // A check the database could not answer lets nothing through as free.
    if (!taken) Refuse(DatabaseErrorText(m_lookupError), field);
    else if (*taken) Refuse(takenText, field);
    // True both for a taken value and for a lookup that failed; e.g. nullopt shows the database
    // error and refuses.
    return !taken || *taken;
}

void TFrmEditUser::SetPhoto(const QImage& photo)
{
    m_photo = photo;
    // A null image clears the pixmap; m_photo is what PersonFromControls saves.
    Img_P->setPixmap(photo.isNull() ? QPixmap() : QPixmap::fromImage(photo));
}

void TFrmEditUser::SpeedButton1Click()
{
    TFrmPicture dialog(this);
    // The current photo is handed to the picture dialog; it is replaced only when that dialog is
    // accepted.
    if (!m_photo.isNull()) dialog.ShowPicture(m_photo);
    if (ExecDialog(dialog) == QDialog::Accepted) SetPhoto(dialog.Photo());
}

void TFrmEditUser::SpeedButton2Click()
{
    TFrmPhoto dialog(this);
    if (ExecDialog(dialog) == QDialog::Accepted) SetPhoto(dialog.Photo());
}

// Saving afterwards stores no picture.
void TFrmEditUser::SpeedButton3Click() { SetPhoto(QImage()); }

// ---- fingerprint enrolment -----------------------------------------------------------

void TFrmEditUser::ShowInfo(const QString& text, const QColor* color)
{
    L_Info->setText(text);
    // Without a colour the text changes but keeps the last colour set.
    if (color) L_Info->setStyleSheet(QStringLiteral("color: %1;").arg(color->name()));
}

void TFrmEditUser::OpenScanner()
{
    ScannerFound = false;
    TScannerLibrary* scanner = Scanner();
    quint8 buffer[ScannerFindBufferSize] = {};
    // The buffer is zero-filled before the search; a count above 0 means a device was found.
    if (scanner && scanner->FindDevice(buffer) > 0) ScannerFound = true;
    if (!ScannerFound) {
        ShowInfo(Msg("Msg93", "指纹仪未连接！"), &InfoRed);
    } else if (scanner->OpenDevice(0, nullptr) == ScannerOpenFailed) {
        // Our binding draws nothing into a window of ours: no window is handed over.
        ScannerFound = false;
        ShowInfo(Msg("Msg93", "指纹仪未连接！"), nullptr);
    } else {
        ShowInfo(Msg("Msg92", "指纹仪连接正常"), &InfoBlue);
        GroupBox2->setEnabled(true);
    }
    // The finger tab is hidden whenever the scanner was not found or not opened.
    if (!ScannerFound) PageControl1->setTabVisible(PageControl1->indexOf(TabSheet3), false);
    // The template store is loaded once, when 1:N matching is on, the store is not loaded yet, the
    // scanner is open and a WindowLink was given. Errors and unreadable files are logged to it
    // rather than shown.
    if (SysParam.Enable1N && ScannerFound && !SysParam.TemplatesLoaded && Form) {
        const TLoadTemplatesResult loaded = LoadTemplates(*scanner, TemplateStore(), Templates(), AppPath, *Form);
        if (!loaded.Error.isEmpty()) LogLine(*Form, QString(), loaded.Error);
        for (const QString& file : loaded.Unreadable)
            LogLine(*Form, QString(), FormatLangText(Msg("MsgTemplateUnreadable", "指纹模板文件无法读取，已保留：%s"), {file}));
    }
}

void TFrmEditUser::ShowPressPicture(int press, const QString& file)
{
    // Press 0 goes to the first picture and any other to the second; an empty file name clears
    // that picture.
    QLabel* image = press == 0 ? Image2 : Image3;
    if (file.isEmpty())
        image->clear();
    else
        image->setPixmap(QPixmap(file));
}

void TFrmEditUser::EnrollFinger(int finger)
{
    const QString id = L_bh->text();
    if (id.isEmpty()) return;
    TScannerLibrary* scanner = Scanner();
    if (!scanner || !ScannerFound) return;
    // The number names the template file: it must be a staff number, and a new entry
    // must not take the number of a stored person.
    if (!UsableStaffNumber(id)) {
        Refuse(Msg("Msg159", "人员编号首位不能是0，请重新输入！"), L_bh);
        return;
    }
    // Add mode refuses a number held by a stored person before a finger is taken.
    if (EditMode == 0 && DM && RefuseTakenNumber(id)) return;
    // The tabs and OK are disabled during the blocking enrolment, while Exit stays usable to stop
    // it.
    PageControl1->setEnabled(false);
    S_OK->setEnabled(false);
    Enrolling = true;
    TFingerEnrolment enrolment(*scanner, {[this](TFingerEnrolment::Step step) {
                                              switch (step) {
                                              case TFingerEnrolment::Step::FirstPress:
                                                  ShowInfo(Msg("Msg94", "请按手指..."), &InfoBlue);
                                                  break;
                                              case TFingerEnrolment::Step::SecondPress:
                                                  ShowInfo(Msg("Msg150", "请再按手指..."), &InfoBlue);
                                                  break;
                                              case TFingerEnrolment::Step::Mismatch:
                                                  ShowInfo(Msg("Msg151", "两次手指比对失败，需要重新登记！"), &InfoRed);
                                                  break;
                                              case TFingerEnrolment::Step::Duplicate:
                                                  ShowInfo(Msg("Msg152", "指纹重复，需要重新登记！"), &InfoRed);
                                                  break;
                                              case TFingerEnrolment::Step::TimedOut:
                                                  ShowInfo(Msg("Msg149", "登记超时！"), &InfoBlue);
                                                  break;
                                              default: break;
                                              }
                                              // repaint draws the new status at once, because the
                                              // enrolment runs inside this call.
                                              repaint();
                                          },
                                          [this](int press, const QString& file) { ShowPressPicture(press, file); },
                                          [this](int ms) { EnrolWait ? EnrolWait(ms) : PumpSleep(ms); }});
    // Points at the stack object only while Enroll runs, so Stop from done or Exit reaches it; it
    // is cleared before the object goes away.
    m_enrolment = &enrolment;
    // Duplicates are checked only when the 1:N template store is loaded.
    const bool checkDuplicates = SysParam.Enable1N && SysParam.TemplatesLoaded;
    const TFingerEnrolment::Outcome outcome = enrolment.Enroll(id, checkDuplicates ? &TemplateStore() : nullptr);
    m_enrolment = nullptr;
    Enrolling = false;
    // Returns without re-enabling the controls.
    if (outcome == TFingerEnrolment::Outcome::Stopped) return;   // the dialog is closing
    if (outcome == TFingerEnrolment::Outcome::Enrolled) {
        QString error;
        // A stored person's finger goes to its place at once, bound to them; a new
        // person's waits beside until the person is saved.
        const bool written = EditMode == 0
                                 ? SaveFeatureAsTemplateFile(EnrolledTemplateFile(finger), enrolment.Feature(), &error)
                                 : Templates().Write(L_bh->text(), finger + 1,
                                                     TemplatesOfFeature(enrolment.Feature()), &error);
        // The feature joins the in-memory store and the finger is ticked only after its file was
        // written.
        if (written) {
            TemplateStore().Append(id, enrolment.Feature());
            FingerChecks[size_t(finger)]->setChecked(true);
            ShowInfo(Msg("Msg95", "登记成功！"), nullptr);
        } else {
            ShowInfo(FormatLangText(Msg("MsgTemplateWriteFailed", "指纹模板文件无法写入：%s"), {error}), &InfoRed);
        }
    }
    // Reached after every outcome except Stopped, including a mismatch, a duplicate or a timeout,
    // so the user can try again.
    PageControl1->setEnabled(true);
    S_OK->setEnabled(true);
}
