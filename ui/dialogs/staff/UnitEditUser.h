#pragma once
// The person editor: adds a person to Userinfo or changes one, with the photo, the
// verification mode of the terminal family and the fingers enrolled on the desktop
// scanner. The caller sets EditMode (0 add, 1 change CurrentUserid), the department
// selected in its tree and the checked terminals (a new person is assigned to them),
// shows it through ExecDialog and brings its staff list up to date when it is
// accepted: a person was saved (SavedUserids()).
//
// Fingers enrolled for a new person are kept aside until the person is saved, so an
// abandoned entry never touches the template files of a stored person of that number.
#include "terminal/QvkScanner.h"
#include "terminal/formats/TemplateFolder.h"
#include "ui/dialogs/DialogBase.h"

#include <QDate>
#include <QImage>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTemporaryDir;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class WindowLink;
struct TPerson;

// A date picker with a check box: unchecked means no date.
class TCheckedDate : public QWidget {
    Q_OBJECT
public:
    explicit TCheckedDate(const char* name, QWidget* parent);
    QCheckBox* Check;
    QDateEdit* Edit;
    bool Checked() const;
    void SetChecked(bool checked);
    QDate Date() const;
    void SetDate(const QDate& date);
    // "yyyy-MM-dd" when checked, else empty.
    QString Text() const;
};

class TFrmEditUser : public TDialogBase {
    Q_OBJECT
public:
    explicit TFrmEditUser(QWidget* parent = nullptr);
    ~TFrmEditUser() override;

    // Set by the caller before showing.
    int EditMode = 0;                 // 0 add, 1 change CurrentUserid
    QString CurrentUserid;
    int SelectedDeptid = -1;          // the main window's department node; -1 none
    QStringList CheckedTerminals;     // machine numbers a new person is assigned to
    WindowLink* Form = nullptr;       // status and Busy for loading the template store
    // How the enrolment waits between readings of the scanner (tests move their clock).
    std::function<void(int ms)> EnrolWait;

    // The persons saved while the dialog was open.
    const QStringList& SavedUserids() const { return m_saved; }

    QTabWidget* PageControl1;
    QWidget *TabSheet1, *TabSheet3;
    QPushButton *S_OK, *S_Exit, *S_New;

    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9, *Label10, *Label11,
        *Label12, *Label13, *Label14, *Label15, *Label16, *Label17, *Label18, *Label19, *Label20, *Label21;
    QLineEdit *L_bh, *L_kh, *L_xm, *L_mm, *L_bdfs2, *L_sfzh, *L_lxdh, *L_sj, *L_jg, *L_lxdz;
    QComboBox *L_xb, *U_Dept, *L_zh, *L_yhlx, *L_bdfs, *L_mz, *L_gzzw, *L_zzmm, *L_xl, *L_zy;
    TCheckedDate *L_csrq, *L_pyrq;
    QLabel* Img_P;
    QToolButton *SpeedButton1, *SpeedButton2, *SpeedButton3;

    // Fingerprint page.
    QLabel* L_Info;
    QGroupBox* GroupBox2;
    QWidget *P_Finger, *Panel2;
    QLabel *Image2, *Image3;
    std::array<QPushButton*, 10> EnrollButtons{};
    std::array<QCheckBox*, 10> FingerChecks{};
    bool ScannerFound = false;
    bool Enrolling = false;

    void FormShow() override;
    void SetupForDeviceType();
    void SelectDept(int deptId);
    int SelectedDeptId() const;
    void S_OKClick();
    void S_ExitClick();
    void S_NewClick();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();   // the staff-number check, run when L_bh is left
    void L_khExit();
    void EnrollFinger(int finger);   // 0..9

    // The photo box: a null image removes the photo.
    void SetPhoto(const QImage& photo);
    const QImage& Photo() const { return m_photo; }

    // Where a new person's enrolled finger waits until the person is saved.
    QString EnrolledTemplateFile(int finger);
    // The template folder, bound to the persons of the database.
    TTemplateFolder Templates() const;

    void done(int result) override;

private:
    // Refuses a staff number or card that is taken, or whose check failed (with the
    // reason in m_lookupError). True when refused.
    bool RefuseTaken(std::optional<bool> taken, const QString& takenText, QWidget* field);
    // Refuses id (Msg84) when a stored person's number has its value ("0123", stored by
    // another program, holds the template files of 123), or when the check failed.
    bool RefuseTakenNumber(const QString& id);
    QString m_lookupError;
    void BuildBasicPage();
    void BuildFingerPage();
    void LoadDeptTreeCombo();
    void ShowPerson(const TPerson& person);
    TPerson PersonFromControls() const;
    std::optional<int> UserFlagFromControls() const;
    void ShowUserFlag(std::optional<int> flag);
    void OpenScanner();
    void ShowInfo(const QString& text, const QColor* color);
    // Moves the fingers enrolled for the new person into the template folder.
    void CommitEnrolledTemplates(const QString& userid);
    void TranslateList(QComboBox* combo, const char* key, bool leadingEmpty);
    void ShowPressPicture(int press, const QString& file);

    QImage m_photo;
    QStringList m_saved;
    bool m_assignmentsPending = false;   // a person added whose terminals are not stored yet
    QTreeWidget* m_deptTree = nullptr;
    std::unique_ptr<QTemporaryDir> m_pending;   // templates of a person not yet saved
    TFingerEnrolment* m_enrolment = nullptr;
};
