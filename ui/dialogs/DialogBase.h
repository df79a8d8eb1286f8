#pragma once
// The base of the main window's dialogs. It gives the dialog its component name,
// caption and the design font (with the active language's font), applies the active
// language before the first showing (so the layout sizes the dialog to the texts of
// that language and it opens centred on its parent) and then runs FormShow, and shows
// the notice of a refused entry. A dialog reports back by its result (and its own getters or
// signals); it never reaches into the main window.
//
// A new dialog: class TFrmX : public TDialogBase in ui/dialogs/<family>/UnitX.{h,cpp}, its database
// work in a core/ table module, opened through ExecDialog by the controller of its
// command.
#include "core/UnitDM.h"

#include <QDialog>
#include <QList>
#include <initializer_list>

class QBoxLayout;
class QHBoxLayout;
class QPushButton;

class TDialogBase : public QDialog {
    Q_OBJECT
public:
    // name: the component name (the language file's section); caption: the design caption (UTF-8).
    TDialogBase(const char* name, const char* caption, QWidget* parent);

    // Runs at the first showing, after the language was applied.
    virtual void FormShow() {}
    // Closes as Cancel does, except while its busy work runs.
    void reject() override;

    // Work of the dialog that pumps events between its steps (thousands of persons):
    // for as long as it lives the busy cursor shows, the controls given are disabled,
    // and Escape and the close box do nothing, so that the work never goes on with its
    // dialog gone or starts a second time. While one of its statements waits for another
    // program's lock, the dialog's Cancel (S_Exit) is usable and ends the wait as the
    // window's stop button would (the dialog stands in front of it).
    class TBusyWork {
    public:
        TBusyWork(TDialogBase& dialog, std::initializer_list<QWidget*> controls);
        ~TBusyWork();
        // Told to the opener (the signals below).
        void Progress(qint64 done, qint64 total) { emit m_dialog.BusyWorkProgress(done, total); }
        void Say(const QString& text) { emit m_dialog.BusyWorkText(text); }
        void Saved() { emit m_dialog.BusyWorkSaved(); }
        TBusyWork(const TBusyWork&) = delete;
        TBusyWork& operator=(const TBusyWork&) = delete;

    private:
        TDialogBase& m_dialog;
        QList<QWidget*> m_disabled;
        TLockWaitHooks m_windowHooks;   // the window's, given back at the end
        QMetaObject::Connection m_stopLink;
        bool m_stopped = false;
    };

signals:
    // Busy work began (true) or ended (false). It keeps a transaction open while it pumps
    // events, so the opener holds the window's other runs (timer passes, the scheduled
    // download) off the database meanwhile.
    void BusyWorkChanged(bool running);
    // What the busy work tells the window while it runs: how far it got (done of total),
    // and the line of the step under way.
    void BusyWorkProgress(qint64 done, qint64 total);
    void BusyWorkText(const QString& text);
    // The busy work changed what the window lists: the opener lists it again at once,
    // still under the busy cursor and before any notice that follows.
    void BusyWorkSaved();

protected:
    void setVisible(bool visible) override;
    void showEvent(QShowEvent* e) override;
    // The notice of a refused entry (MbNotice); the focus goes to field when one is
    // given. Returns false, so that a check can end with `return Refuse(...)`.
    bool Refuse(const QString& text, QWidget* field = nullptr);

    // Which button the Enter key presses wherever the focus is.
    enum class TEnterKey { None, Ok };
    // The OK/Exit row that ends most dialogs, added under the rest of layout (when one
    // is given): ok and exit (S_OK and S_Exit, the design's captions) at its right.
    // Returns the row, for a button of the dialog's own at its left.
    QHBoxLayout* AddOkExitRow(QBoxLayout* layout, QPushButton*& ok, QPushButton*& exit,
                              TEnterKey enter = TEnterKey::None, const char* okCaption = "确定(&O)",
                              const char* exitCaption = "取消(&C)");

private:
    bool m_translated = false;
    bool m_shown = false;
    int m_busyWork = 0;
};
