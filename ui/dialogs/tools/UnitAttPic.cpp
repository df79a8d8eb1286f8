/*
 * Manages the comparison photos of one terminal. The photo list is read into the memory table
 * m_table, and TAttPicModel shows it by reading cells straight from that table and taking the
 * downloaded marks from ShowList. ShowList works each mark out by whether the row's photo file
 * exists. Downloading and deleting selected photos go key by key through ForEachKey with the
 * progress bar, and deleting all photos is one command. Every change to the table must be followed
 * by ShowList, because the model's row count comes from the mark vector, not from the table.
 */
#include "ui/dialogs/tools/UnitAttPic.h"

#include "core/Language.h"
#include "core/MemTable.h"
#include "core/SysParam.h"
#include "platform/gui/MessageBox.h"
#include "terminal/LinkLayer.h"
#include "terminal/Photos.h"
#include "ui/dialogs/tools/ToolFailure.h"
#include "ui/widgets/MemGrid.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QIcon>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Table field per grid column; column 4 has no field because its value comes from the downloaded
// marks, and USecond fills hidden column 5.
const QStringList GridFields{"Lsh", "Ucode", "Uname", "Utime", "", "USecond"};
constexpr int DownloadedColumn = 4;

// Lets the photo routines drive the dialog's progress bar through PhotoGauge.
class TProgressGauge : public PhotoGauge {
public:
    explicit TProgressGauge(QProgressBar* bar) : m_bar(bar) {}
    // A maximum of at least 1 keeps a zero count from turning the bar into Qt's busy indicator.
    void SetMaxValue(int max) override { m_bar->setMaximum(std::max(1, max)); }
    // Progress beyond the maximum is clamped; with a maximum of 10, a progress of 12 shows as 10.
    void SetProgress(int progress) override { m_bar->setValue(std::min(progress, m_bar->maximum())); }

private:
    QProgressBar* m_bar;
};

}   // namespace

// The photo list as the grid shows it, read from the table itself: an item per cell
// would cost the 200,000 keys of a lying terminal hundreds of megabytes. Column 4
// marks the rows whose photo is downloaded (its icon; Qt::UserRole true).
class TAttPicModel : public QAbstractTableModel {
public:
    // Keeps a reference to the table and never owns it; icon 0 marks a downloaded photo and icon 1
    // a missing one.
    TAttPicModel(const TMemTable& table, QStringList captions, QIcon have, QIcon missing, QObject* parent)
        : QAbstractTableModel(parent), m_table(table), m_captions(std::move(captions)), m_icons{have, missing}
    {
    }
    // The table's rows as they are now, with the marks of their photos.
    void Show(std::vector<bool> downloaded)
    {
        // A full reset makes the view fetch the row count and every cell again.
        beginResetModel();
        m_downloaded = std::move(downloaded);
        endResetModel();
    }
    // A row outside the mark vector counts as not downloaded.
    bool Downloaded(int row) const { return row >= 0 && size_t(row) < m_downloaded.size() && m_downloaded[size_t(row)]; }

    // The row count follows the mark vector, so rows added to the table stay hidden until Show
    // runs.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_downloaded.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(GridFields.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid()) return {};
        if (index.column() == DownloadedColumn) {
            if (role == Qt::DecorationRole) return m_icons[Downloaded(index.row()) ? 0 : 1];
            if (role == Qt::UserRole) return Downloaded(index.row());
            return {};
        }
        if (role != Qt::DisplayRole) return {};
        // Each cell is read from the table at display time through the row's field name.
        return m_table.Value(index.row(), GridFields[index.column()]).toString();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_captions.size())
            return m_captions[section];
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override
    {
        // Takes horizontal captions set in the edit or display role, and emits headerDataChanged
        // so the view repaints the header.
        if (orientation != Qt::Horizontal || (role != Qt::EditRole && role != Qt::DisplayRole) || section < 0
            || section >= m_captions.size())
            return false;
        m_captions[section] = value.toString();
        emit headerDataChanged(orientation, section, section);
        return true;
    }

private:
    const TMemTable& m_table;
    QStringList m_captions;
    QIcon m_icons[2];
    std::vector<bool> m_downloaded;
};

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
    const QStringList captions{U("序号"), U("编号"), U("姓名"), U("时间"), U("已获取"), U("秒数")};
    cxGrid1 = MakeMemGrid(this, "cxGrid1", "cxGrid1DBTableView1", captions);
    // The grid comes with its own model; that model is deleted only after setModel has moved the
    // view to TAttPicModel.
    QAbstractItemModel* items = cxGrid1->model();
    m_model = new TAttPicModel(m_table, captions, style()->standardIcon(QStyle::SP_DialogApplyButton),
                               style()->standardIcon(QStyle::SP_DialogCancelButton), this);
    cxGrid1->setModel(m_model);
    delete items;
    // Hidden, but RowKey still reads USecond from the table.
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
    // Each showing starts with an empty list; only the read button fills it.
    m_table.Empty();
    m_table.SortOn("Lsh");
    ShowList();
}

void TFrmAttPic::ShowList()
{
    // A row whose key cannot be formed is marked as not downloaded.
    std::vector<bool> downloaded(size_t(m_table.RecordCount()));
    for (int r = 0; r < m_table.RecordCount(); ++r) {
        TPhotoKey key;
        downloaded[size_t(r)] = RowKey(r, &key) && QFileInfo::exists(PhotoFilePath(key));
    }
    m_model->Show(std::move(downloaded));
}

bool TFrmAttPic::ShownAsDownloaded(int gridRow) const { return m_model->Downloaded(gridRow); }

bool TFrmAttPic::ReadList()
{
    TProgressGauge gauge(PB_);
    m_model->Show({});   // the grid holds no row of the table while it is read again
    m_table.Empty();
    // RowCaption gives the same row caption that the failure and the read use.
    TToolFailure failure(m_form, RowCaption(m_form, m_row));
    bool stopped = false;
    // stopped is set when the read ended early; the rows received so far stay in the table.
    const bool read = ReadPhotoIndex(m_form, RowCaption(m_form, m_row), CurMachine.DeviceId, m_table, gauge, &stopped);
    // Sorted by Lsh and then shown, whether the read succeeded, stopped or failed.
    m_table.SortOn("Lsh");
    ShowList();
    // The shown photo may belong to a row that is gone, so it is cleared.
    Image1->clear();
    // A stop (the stop button, the program's end) ended the read: it did not fail, and
    // the user who stopped it needs no box.
    if (!read && stopped)
        m_form.SetStatusText(Msg("MsgPhotoListStopped", "读取比对图像信息在完成前停止，已列出收到的图像信息"));
    else if (!read)
        failure.Tell(Msg("Msg178", "获取比对图像信息失败"), this);
    return read;
}

void TFrmAttPic::S_ReadInfoClick()
{
    S_ReadInfo->setEnabled(false);
    {
        // The wait cursor lives only inside the braces, so it is restored before the button comes
        // back on.
        TWaitCursor wait;
        ReadList();
    }
    S_ReadInfo->setEnabled(true);
}

bool TFrmAttPic::RowKey(int row, TPhotoKey* key) const
{
    // The key is formed from the Ucode and USecond fields.
    return PhotoKeyFromRow(m_table.Value(row, "Ucode").toString(), m_table.Value(row, "USecond").toString(), key);
}

bool TFrmAttPic::ForEachKey(const QList<TPhotoKey>& keys, QPushButton* button,
                            const std::function<bool(const QString& caption, const TPhotoKey& key)>& step)
{
    // An empty key list still gets a maximum of 1.
    PB_->setMaximum(std::max(1, int(keys.size())));
    PB_->setValue(0);
    button->setEnabled(false);
    cxGrid1->setEnabled(false);
    bool done = true;
    {
        TWaitCursor wait;
        const QString caption = RowCaption(m_form, m_row);
        for (const TPhotoKey& key : keys) {
            // Lets the form handle events between commands, so the window stays responsive during
            // long runs.
            m_form.PumpEvents();
            // The first failing step ends the run; the later keys are not tried, and the bar shows
            // how many succeeded.
            if (!step(caption, key)) {
                done = false;
                break;
            }
            PB_->setValue(PB_->value() + 1);
        }
    }
    // Turned back on whether or not every step succeeded.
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
    // With nothing selected, the click does nothing and asks nothing.
    if (SelectedMemGridRows(cxGrid1).isEmpty()) return;
    if (AppMessageBox(Msg("Msg185", " 确定要读取选中记录的图像吗？"), MsgCaption2, MbConfirm, this) != IDOK) return;
    // The keys are taken now: whatever the grid shows meanwhile, each photo is saved
    // under the name of the row it was asked for.
    // A photo that came but could not be saved is told as such, with its file and reason.
    QString notSaved;
    const bool read =
        ForEachKey(SelectedKeys(), S_ReadFile, [this, &notSaved](const QString& caption, const TPhotoKey& key) {
            // notSaved receives the text for a photo that arrived but could not be saved.
            return ReadPhoto(m_form, caption, key, CurMachine.DeviceId, &notSaved);
        });
    // Recomputes the marks, so the photos saved in this run get their icon.
    ShowList();
    // Full success gives Msg187; a failure that left a save text shows that text; any other
    // failure gives Msg186.
    AppMessageBox(read                 ? Msg("Msg187", "读取图像完成！")
                  : notSaved.isEmpty() ? Msg("Msg186", "读取图像失败！")
                                       : notSaved,
                  MsgCaption1, MbNotice, this);
}

void TFrmAttPic::S_DelallClick()
{
    if (AppMessageBox(Msg("Msg181", " 确定要删除所有的图像吗？"), MsgCaption2, MbConfirm, this) != IDOK) return;
    S_Delall->setEnabled(false);
    bool deleted = false;
    {
        TWaitCursor wait;
        // Deletes every photo with a single command through AllPhotosKey.
        deleted = DeletePhoto(m_form, RowCaption(m_form, m_row), AllPhotosKey, CurMachine.DeviceId);
        if (deleted) {
            // On success the list is emptied locally, without reading the terminal again.
            m_table.Empty();
            ShowList();
            Image1->clear();
        } else {
            // On failure the list is read again, because what the terminal still holds is not
            // known.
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
    // Taken before the deletion, so the same keys later decide which rows are removed.
    const QList<TPhotoKey> keys = SelectedKeys();
    const bool deleted = ForEachKey(keys, S_Delsel, [this](const QString& caption, const TPhotoKey& key) {
        return DeletePhoto(m_form, caption, key, CurMachine.DeviceId);
    });
    if (deleted) {
        const QSet<TPhotoKey> gone(keys.begin(), keys.end());
        // Removes only the rows whose key is in the deleted set; rows without a readable key stay.
        m_table.DeleteIf([&](int r) {
            TPhotoKey rowKey;
            return RowKey(r, &rowKey) && gone.contains(rowKey);
        });
        ShowList();
        Image1->clear();
    } else {
        TWaitCursor wait;
        // Some photos may already be deleted, so the terminal's list is read again.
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
    // Exactly one selected row with a key loads its file; any other selection leaves photo null.
    if (rows.size() == 1 && RowKey(rows[0], &key))
        photo.load(PhotoFilePath(key));
    // A photo that was never downloaded does not load, so the image is cleared.
    if (photo.isNull())
        Image1->clear();
    else
        Image1->setPixmap(photo.scaled(Image1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TFrmAttPic::done(int result)
{
    // The table is closed on every way out of the dialog.
    m_table.Close();
    TDialogBase::done(result);
}
