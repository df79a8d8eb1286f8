#pragma once
// The comparison photos of one terminal, over the link that the photos tool keeps
// open while the dialog lives: read the photo list, download the photos of the
// selected rows into AttPic, show a downloaded photo, delete selected photos or all of
// them. Each download is named from the key of its row taken when the download
// started; after a deletion that did not fully succeed the list is read again.
#include "ui/dialogs/DialogBase.h"
#include "terminal/formats/PhotoKey.h"

#include <functional>

class QLabel;
class QFrame;
class QProgressBar;
class QPushButton;
class QTableView;
class TAttPicModel;
class TMemTable;
class WindowLink;

class TFrmAttPic : public TDialogBase {
    Q_OBJECT
public:
    // The list lives in memAttPic (the data module's MemAttPic), emptied on close.
    TFrmAttPic(WindowLink& form, int row, TMemTable& memAttPic, QWidget* parent = nullptr);

    QTableView* cxGrid1;
    QPushButton *S_ReadInfo, *S_ReadFile, *S_Delall, *S_Delsel;
    QFrame* Panel1;
    QLabel* Image1;
    QProgressBar* PB_;

    void FormShow() override;
    void S_ReadInfoClick();
    void S_ReadFileClick();
    void S_DelallClick();
    void S_DelselClick();
    // Exactly one row selected: its downloaded photo (or nothing); else nothing.
    void cxGrid1DBTableView1CellClick();

    // Grid column 4 ("已获取"): whether the photo of each row is in AttPic.
    bool ShownAsDownloaded(int gridRow) const;

protected:
    void done(int result) override;

private:
    // The terminal's list into the table and the grid; false after Msg178.
    bool ReadList();
    void ShowList();
    // The photo key of table row `row`; false when the row names none.
    bool RowKey(int row, TPhotoKey* key) const;
    // The keys of the selected rows, in grid order (rows without a readable key left out).
    QList<TPhotoKey> SelectedKeys() const;
    // Runs step for each key in turn, the progress bar counting, the grid and button off
    // meanwhile; stops at the first failure and says whether every step succeeded.
    bool ForEachKey(const QList<TPhotoKey>& keys, QPushButton* button,
                    const std::function<bool(const QString& caption, const TPhotoKey& key)>& step);
    WindowLink& m_form;
    int m_row;
    TMemTable& m_table;
    TAttPicModel* m_model;
};
