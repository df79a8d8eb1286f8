#include "ui/dialogs/tools/UnitAttPic.h"

#include "core/Language.h"
#include "core/MemTable.h"
#include "core/SysParam.h"
#include "platform/gui/MessageBox.h"
#include "terminal/LinkLayer.h"
#include "terminal/Photos.h"
#include "ui/widgets/MemGrid.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QStringList GridFields{"Lsh", "Ucode", "Uname", "Utime", "", "USecond"};
constexpr int DownloadedColumn = 4;

class TProgressGauge : public PhotoGauge {
public:
    explicit TProgressGauge(QProgressBar* bar) : m_bar(bar) {}
    void SetMaxValue(int max) override { m_bar->setMaximum(std::max(1, max)); }
    void SetProgress(int progress) override { m_bar->setValue(std::min(progress, m_bar->maximum())); }

private:
    QProgressBar* m_bar;
};

}   // namespace

TFrmAttPic::TFrmAttPic(WindowLink& form, int row, TMemTable& memAttPic, QWidget* parent)
    : TDialogBase("FrmAttPic", "比对图像管理", parent), m_form(form), m_row(row), m_table(memAttPic)
{
    resize(792, 528);
    auto button = [this](const char* name, const char* text) {
        auto* b = new QPushButton(U(text), this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        return b;
    };
    cxGrid1 = MakeMemGrid(this, "cxGrid1", "cxGrid1DBTableView1",
                          {U("序号"), U("编号"), U("姓名"), U("时间"), U("已获取"), U("秒数")});
    cxGrid1->setColumnHidden(5, true);
    cxGrid1->setColumnWidth(0, 50);
    cxGrid1->setColumnWidth(1, 70);
    cxGrid1->setColumnWidth(3, 140);
    cxGrid1->setColumnWidth(4, 60);
    S_ReadInfo = button("S_ReadInfo", "获取比对图像信息");
    S_ReadFile = button("S_ReadFile", "获取选择记录的图像文件");
    S_Delall = button("S_Delall", "删除全部图像");
    S_Delsel = button("S_Delsel", "删除选择的图像");
    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Sunken);
    Image1 = new QLabel(Panel1);
    Image1->setObjectName("Image1");
    Image1->setFixedSize(320, 240);
    Image1->setAlignment(Qt::AlignCenter);
    auto* panelLayout = new QVBoxLayout(Panel1);
    panelLayout->addWidget(Image1, 0, Qt::AlignCenter);
    PB_ = new QProgressBar(this);
    PB_->setObjectName("PB_");
    PB_->setTextVisible(false);
    PB_->setValue(0);

    auto* side = new QVBoxLayout;
    for (QPushButton* b : {S_ReadInfo, S_ReadFile, S_Delall, S_Delsel}) side->addWidget(b);
    side->addWidget(Panel1);
    side->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(cxGrid1, 1);
    top->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(PB_);

    connect(S_ReadInfo, &QPushButton::clicked, this, &TFrmAttPic::S_ReadInfoClick);
    connect(S_ReadFile, &QPushButton::clicked, this, &TFrmAttPic::S_ReadFileClick);
    connect(S_Delall, &QPushButton::clicked, this, &TFrmAttPic::S_DelallClick);
    connect(S_Delsel, &QPushButton::clicked, this, &TFrmAttPic::S_DelselClick);
    connect(cxGrid1, &QTableView::clicked, this, &TFrmAttPic::cxGrid1DBTableView1CellClick);
}

void TFrmAttPic::FormShow()
{
    m_table.Empty();
    m_table.SortOn("Lsh");
    ShowList();
}

void TFrmAttPic::ShowList()
{
    FillMemGrid(cxGrid1, m_table, GridFields);
    QStandardItemModel* model = MemGridModel(cxGrid1);
    const QIcon have = style()->standardIcon(QStyle::SP_DialogApplyButton);
    const QIcon missing = style()->standardIcon(QStyle::SP_DialogCancelButton);
    for (int r = 0; r < model->rowCount(); ++r) {
        TPhotoKey key;
        const bool downloaded = RowKey(r, &key) && QFileInfo::exists(PhotoFilePath(key));
        QStandardItem* mark = model->item(r, DownloadedColumn);
        mark->setIcon(downloaded ? have : missing);
        mark->setData(downloaded, Qt::UserRole);
    }
}

bool TFrmAttPic::ShownAsDownloaded(int gridRow) const
{
    const QStandardItem* mark = static_cast<QStandardItemModel*>(cxGrid1->model())->item(gridRow, DownloadedColumn);
    return mark && mark->data(Qt::UserRole).toBool();
}

bool TFrmAttPic::ReadList()
{
    TProgressGauge gauge(PB_);
    m_table.Empty();
    const bool read = ReadPhotoIndex(m_form, RowCaption(m_form, m_row), CurMachine.DeviceId, m_table, gauge);
    m_table.SortOn("Lsh");
    ShowList();
    Image1->clear();
    if (!read) AppMessageBox(Msg("Msg178", "获取比对图像信息失败"), MsgCaption1, MbNotice, this);
    return read;
}

void TFrmAttPic::S_ReadInfoClick()
{
    S_ReadInfo->setEnabled(false);
    {
        TWaitCursor wait;
        ReadList();
    }
    S_ReadInfo->setEnabled(true);
}

bool TFrmAttPic::RowKey(int row, TPhotoKey* key) const
{
    return PhotoKeyFromRow(m_table.Value(row, "Ucode").toString(), m_table.Value(row, "USecond").toString(), key);
}

bool TFrmAttPic::ForEachKey(const QList<TPhotoKey>& keys, QPushButton* button,
                            const std::function<bool(const QString& caption, const TPhotoKey& key)>& step)
{
    PB_->setMaximum(std::max(1, int(keys.size())));
    PB_->setValue(0);
    button->setEnabled(false);
    cxGrid1->setEnabled(false);
    bool done = true;
    {
        TWaitCursor wait;
        const QString caption = RowCaption(m_form, m_row);
        for (const TPhotoKey& key : keys) {
            m_form.PumpEvents();
            if (!step(caption, key)) {
                done = false;
                break;
            }
            PB_->setValue(PB_->value() + 1);
        }
    }
    cxGrid1->setEnabled(true);
    button->setEnabled(true);
    return done;
}

QList<TPhotoKey> TFrmAttPic::SelectedKeys() const
{
    QList<TPhotoKey> keys;
    for (int r : SelectedMemGridRows(cxGrid1)) {
        TPhotoKey key;
        if (RowKey(r, &key)) keys << key;
    }
    return keys;
}

void TFrmAttPic::S_ReadFileClick()
{
    if (SelectedMemGridRows(cxGrid1).isEmpty()) return;
    if (AppMessageBox(Msg("Msg185", " 确定要读取选中记录的图像吗？"), MsgCaption2, MbConfirm, this) != IDOK) return;
    // The keys are taken now: whatever the grid shows meanwhile, each photo is saved
    // under the name of the row it was asked for.
    const bool read = ForEachKey(SelectedKeys(), S_ReadFile, [this](const QString& caption, const TPhotoKey& key) {
        return ReadPhoto(m_form, caption, key, CurMachine.DeviceId);
    });
    ShowList();
    AppMessageBox(read ? Msg("Msg187", "读取图像完成！") : Msg("Msg186", "读取图像失败！"), MsgCaption1,
                  MbNotice, this);
}

void TFrmAttPic::S_DelallClick()
{
    if (AppMessageBox(Msg("Msg181", " 确定要删除所有的图像吗？"), MsgCaption2, MbConfirm, this) != IDOK) return;
    S_Delall->setEnabled(false);
    bool deleted = false;
    {
        TWaitCursor wait;
        deleted = DeletePhoto(m_form, RowCaption(m_form, m_row), AllPhotosKey, CurMachine.DeviceId);
        if (deleted) {
            m_table.Empty();
            ShowList();
            Image1->clear();
        } else {
            ReadList();
        }
    }
    S_Delall->setEnabled(true);
    AppMessageBox(deleted ? Msg("Msg183", "删除图像完成！") : Msg("Msg182", "删除图像失败！"), MsgCaption1, MbNotice,
                  this);
}

void TFrmAttPic::S_DelselClick()
{
    if (SelectedMemGridRows(cxGrid1).isEmpty()) return;
    if (AppMessageBox(Msg("Msg184", " 确定要删除选中的图像吗？"), MsgCaption2, MbConfirm, this) != IDOK) return;
    const QList<TPhotoKey> keys = SelectedKeys();
    const bool deleted = ForEachKey(keys, S_Delsel, [this](const QString& caption, const TPhotoKey& key) {
        return DeletePhoto(m_form, caption, key, CurMachine.DeviceId);
    });
    if (deleted) {
        for (int r = m_table.RecordCount() - 1; r >= 0; --r) {
            TPhotoKey rowKey;
            if (RowKey(r, &rowKey) && keys.contains(rowKey)) m_table.Delete(r);
        }
        ShowList();
        Image1->clear();
    } else {
        TWaitCursor wait;
        ReadList();
    }
    AppMessageBox(deleted ? Msg("Msg183", "删除图像完成！") : Msg("Msg182", "删除图像失败！"), MsgCaption1, MbNotice,
                  this);
}

void TFrmAttPic::cxGrid1DBTableView1CellClick()
{
    const QList<int> rows = SelectedMemGridRows(cxGrid1);
    TPhotoKey key;
    QPixmap photo;
    if (rows.size() == 1 && RowKey(rows[0], &key))
        photo.load(PhotoFilePath(key));
    if (photo.isNull())
        Image1->clear();
    else
        Image1->setPixmap(photo.scaled(Image1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TFrmAttPic::done(int result)
{
    m_table.Close();
    TDialogBase::done(result);
}
