#pragma once
// The terminal parameter dialog. When shown it reads the parameters of the first
// checked terminal (or, when that terminal cannot be read, the values last written,
// from MachineInfo.dat). OK runs the parameter batch over every checked terminal;
// while it runs, the dialog's controls are the values each terminal is given, and a
// terminal that took every write stores them in the cache.
#include "core/MachineInfoCache.h"
#include "terminal/ParamWrite.h"
#include "ui/dialogs/BatchRoutine.h"
#include "ui/dialogs/DialogBase.h"

#include <QHash>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TFrmSet : public TDialogBase {
    Q_OBJECT
public:
    // Runs the parameter batch over the checked terminals with the given routine.
    using BatchRunner = std::function<void(const TBatchRoutine& routine)>;
    // form: the window as the routines see it; row: the first checked row (-1 none).
    TFrmSet(WindowLink& form, int row, BatchRunner batchSetParams, QWidget* parent = nullptr);
    ~TFrmSet() override;

    QLabel *Label1, *Label2, *Label3, *Label5, *Label6, *Label7, *Label8, *Label9, *Label10, *Label11, *Label12,
        *Label13, *Label14, *Label15, *Label16, *Label17, *Label18, *Label19, *Label20;
    QLineEdit *E_pass, *E_Sleep, *E_vol, *E_wghead, *E_Locktime, *E_Record, *E_Space, *L_bdfs2, *EdtMagnetic,
        *Edit1, *Edit2;
    QComboBox *E_DTFormat, *E_TTFormat, *E_ver, *E_Wiegand, *E_Workcode, *E_RealTime, *E_Update, *E_Ring;
    QPushButton *S_OK, *S_Exit, *S_default;

    // Translation, then ApplyDeviceType and LoadParamsToForm (run once, at the first show).
    void FormShow() override;
    void ApplyDeviceType();
    void LoadParamsToForm();
    void S_OKClick();
    void S_ExitClick();
    void S_defaultClick();
    void E_WiegandChange();

    // The controls as the parameter writer takes them, and as the cache keeps them.
    TParamFormValues Values() const;
    TKMParam KMParamFromForm() const;
    // Writes the cache from the controls; false with the reason in *error.
    bool SaveKMParam(QString* error = nullptr);
    // The batch routine that writes the controls to one terminal and, when it took
    // every write, caches them (a failed cache write is logged; the write stands).
    TBatchRoutine Routine();

private:
    // The fields whose wrong values the terminal would refuse: false after a notice, the
    // focus on the field and the dialog open.
    bool CheckValues();
    void LoadFromCache();
    // Notes the numeric edits' texts as read: a field still holding its text was not
    // typed, is not checked and goes back to the terminal as read.
    void NoteAsRead();
    bool Typed(const QLineEdit* edit) const;
    // Selects the item of a value read from a terminal or the cache, and notes the value:
    // while the list shows what it showed then, the value goes back as read, also one
    // that matches no item. unset is the value that means "never set" on the wire (it
    // and values beyond it go back as no selection).
    static constexpr int ByteUnset = 0xFF, NibbleUnset = 0x0F;
    void SelectRead(QComboBox* list, int value, int unset = ByteUnset);
    // The list's value for the writer and the cache: the value read while the user left
    // the list alone, else the chosen index (-1: none).
    int ListValue(const QComboBox* list) const;
    // The list sized to show its longest item in the current language.
    static void FitItems(QComboBox* list);
    QHash<const QLineEdit*, QString> m_asRead;
    struct TListRead {
        int Shown;   // the index selected for it (-1: it matched no item)
        int Value;
    };
    QHash<const QComboBox*, TListRead> m_listsAsRead;
    WindowLink& m_form;
    int m_row;
    BatchRunner m_batchSetParams;
};
