#pragma once
// The communication settings: reply time-outs, the network port, stopping a batch on a
// failed exchange, speaking real-time records and clearing records after a download.
// OK keeps them in SysParam and the settings file and applies them at once.
#include "ui/dialogs/DialogBase.h"

#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// What OK applies outside the settings (the window's link, speech and server).
struct TCommSettingsHooks {
    std::function<void(int ms)> SetNetReadTimeout;   // a time-out changed
    std::function<void(bool on)> SetSpeech;          // the speech box changed
    std::function<bool(int port)> RestartServer;     // the port changed; false when it cannot listen
};

class TFrmBaseSet : public TDialogBase {
    Q_OBJECT
public:
    explicit TFrmBaseSet(TCommSettingsHooks hooks, QWidget* parent = nullptr);

    QGroupBox* GroupBox1;
    QLabel *Label1, *Label2, *Label3;
    QLineEdit *E_ComOut, *E_NetOut, *E_Port;
    QCheckBox *CB1, *CB2, *CB3;
    QPushButton *S_OK, *S_Exit;

    void FormShow() override;
    // Refuses a value out of its range with a message and keeps the dialog open.
    void S_OKClick();
    void S_ExitClick();

private:
    TCommSettingsHooks m_hooks;
};
